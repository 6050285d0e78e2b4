// Cross-check of our pitch tracker against SPTK's RAPT on speech made by
// espeak-ng. On frames both call voiced we measure the disagreement in cents.
//
// Measured (espeak-ng 1.51, SPTK 3.9, this tracker's defaults) on the two
// sentences below:
//   voice en:     median 10.8 cents, 95th percentile 47 cents, 1 gross
//                 (>700 cents, RAPT's own octave jump) of 136 common frames
//   voice en+f3:  median 12.6 cents, 95th percentile 77 cents, 3 gross of
//                 166 common frames
// Voicing: ours 139 / RAPT 163 frames (en), 168 / 190 (en+f3).
// The bounds keep a wide margin over these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "tests/support/external.h"
#include "shell/toolmain.h"
#include "voice/audio/audiofile.h"
#include "voice/pitch/pitchtracker.h"
#include "resample/resample.h"

namespace {

using voicetest::Quote;
using voicetest::Run;

std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> v;
  float f;
  while (in.read(reinterpret_cast<char*>(&f), sizeof f)) v.push_back(f);
  return v;
}

struct Agreement {
  std::size_t ours = 0, rapt = 0, both = 0, gross = 0;
  double medianCents = 0, p95Cents = 0;
};

Agreement Compare(const std::string& voiceName, const std::string& text) {
  voicetest::ScratchDir dir("yv_rapt");
  const std::string wav = dir / "speech.wav";
  const std::string raw = dir / "speech.f32";
  const std::string f0 = dir / "rapt.f32";
  EXPECT_TRUE(Run("espeak-ng -v " + voiceName + " -w " + Quote(wav) + " " + Quote(text)))
      << "espeak-ng is needed (scripts/install-deps.sh installs it)";
  const voice::MonoAudio audio =
      voice::DecodeMonoAudio(shell::ReadInput(wav, voice::kMaxSoundFileBytes), wav);
  const std::vector<float> x = resample::Resample(audio.samples, audio.sampleRate, 44100);
  const std::vector<std::uint16_t> ours = voice::TrackPitch(x);

  {
    // RAPT reads floats on the 16-bit scale.
    std::ofstream out(raw, std::ios::binary);
    for (float s : x) {
      const float scaled = s * 32768.0f;
      out.write(reinterpret_cast<const char*>(&scaled), sizeof scaled);
    }
  }
  EXPECT_TRUE(Run("sptk pitch -a 0 -s 44.1 -p 735 -L 50 -H 600 -o 1 " + Quote(raw) + " > " +
                  Quote(f0)))
      << "SPTK is needed (scripts/install-deps.sh installs it)";
  const std::vector<float> rapt = ReadFloats(f0);
  EXPECT_GE(rapt.size(), ours.size());

  Agreement a;
  std::vector<double> cents;
  for (std::size_t n = 0; n < ours.size() && n < rapt.size(); ++n) {
    a.ours += ours[n] > 0;
    a.rapt += rapt[n] > 0;
    if (ours[n] > 0 && rapt[n] > 0) {
      ++a.both;
      const double c = std::abs(1200.0 * std::log2(ours[n] / static_cast<double>(rapt[n])));
      cents.push_back(c);
      a.gross += c > 700;
    }
  }
  std::sort(cents.begin(), cents.end());
  if (!cents.empty()) {
    a.medianCents = cents[cents.size() / 2];
    a.p95Cents = cents[cents.size() * 95 / 100];
  }
  std::printf("%s: ours %zu voiced, RAPT %zu, both %zu; median %.1f cents, p95 %.1f, gross %zu\n",
              voiceName.c_str(), a.ours, a.rapt, a.both, a.medianCents, a.p95Cents, a.gross);
  return a;
}

void ExpectAgreement(const Agreement& a) {
  ASSERT_GT(a.both, 50u);
  // Where both hear a pitch, they agree to a fraction of a semitone...
  EXPECT_LT(a.medianCents, 30.0);
  EXPECT_LT(a.p95Cents, 120.0);
  // ...with octave-sized disagreements rare.
  EXPECT_LE(a.gross * 20, a.both);
  // Voicing: most of RAPT's voiced frames are voiced here too, and nearly
  // everything we call voiced RAPT calls voiced.
  EXPECT_GE(a.both * 10, a.rapt * 7);
  EXPECT_GE(a.both * 10, a.ours * 9);
}

constexpr char kSentence[] =
    "The quick brown fox jumps over the lazy dog. Hello, how are you today?";

TEST(RaptCrossCheck, MaleVoice) {
  const Agreement a = Compare("en", kSentence);
  ::testing::Test::RecordProperty("median_cents", std::to_string(a.medianCents));
  ExpectAgreement(a);
}

TEST(RaptCrossCheck, FemaleVoice) {
  const Agreement a = Compare("en+f3", kSentence);
  ::testing::Test::RecordProperty("median_cents", std::to_string(a.medianCents));
  ExpectAgreement(a);
}

}  // namespace
