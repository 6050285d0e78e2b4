// The preview as heard: pitch, loudness steps, silence, length, and no
// clicks where frames change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>
#include <vector>

#include "voice/chip/chipprogram.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/resultprogram.h"
#include "voice/chip/schedule.h"
#include "voice/recording/recordingvoice.h"

namespace {

// Carrier MULT 1, modulator MULT 1 at TL 55 (41 dB down, 0.2 rad): nearly a
// sine at the base frequency, whose pitch is easy to measure.
const int kPlainTone = tonerecording::DefaultToneSet().ToneOf(
    {.carrierMult = 1, .modulatorMult = 1, .modulatorLevel = 55});

double Rms(const std::vector<float>& x, std::size_t frame) {
  double e = 0;
  for (std::size_t i = frame * 735; i < (frame + 1) * 735; ++i) e += x[i] * x[i];
  return std::sqrt(e / 735);
}

// Frequency from upward zero crossings over frames [first, last).
double MeasuredHz(const std::vector<float>& x, std::size_t first, std::size_t last) {
  std::size_t a = 0, b = 0;
  int crossings = 0;
  for (std::size_t i = first * 735 + 1; i < last * 735; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (crossings == 0) a = i;
      b = i;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * 44100.0 / static_cast<double>(b - a) : 0;
}

// The preview and the VGM export play tone h as the instrument the recording
// of the same tone set played: the tone's bytes with the preview's attack and
// release.
TEST(Preview, PlaysTheRecordingsInstrumentForTheTone) {
  for (const tonerecording::ToneSet* set : tonerecording::ToneSets()) {
    for (int tone : {1, 16 * 9 + 13, 256 * 30 + 16 * 3 + 5, 16383}) {
      const std::vector<formats::FrameChoice> frames(3, {tone, 150, 3000, 0});
      const ym2413::WriteSequence program =
          voice::ProgramForResult(frames, voice::WriteTiming::kFrameStarts, {}, *set);
      const tonerecording::InstrumentBytes expected =
          voice::WithPreviewEnvelope(set->Registers(tone));
      std::array<int, 8> written;
      written.fill(-1);
      for (const ym2413::TimedWrite& t : program.writes) {
        if (t.sample < 735 && t.write.address < 8) written[t.write.address] = t.write.data;
      }
      for (int a = 0; a < 8; ++a) {
        // Registers still at their reset value 0 need no write.
        EXPECT_EQ(written[a] < 0 ? 0 : written[a], expected[a])
            << set->name() << " tone " << tone << " register " << a;
      }
    }
  }
  // Sets differ in what a tone number means.
  EXPECT_NE(tonerecording::FindToneSet("mult-grid")->Registers(16 * 9 + 13),
            tonerecording::DefaultToneSet().Registers(16 * 9 + 13));
}

TEST(Preview, FollowsThePitchFrameByFrameAtTheRecordsLength) {
  std::vector<formats::FrameChoice> frames;
  const int pitches[] = {98, 131, 196, 262, 440};
  for (int p : pitches) {
    for (int n = 0; n < 12; ++n) frames.push_back({kPlainTone, p, 2000, 0});
  }
  const std::vector<float> y = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
  ASSERT_EQ(y.size(), frames.size() * 735);
  for (std::size_t k = 0; k < std::size(pitches); ++k) {
    // Frames 3..11 of each stretch (the pitch change settles within a period).
    EXPECT_NEAR(MeasuredHz(y, 12 * k + 3, 12 * k + 12), pitches[k], pitches[k] * 0.004)
        << pitches[k];
  }
}

// The preview written a piece at a time is the held rendering, sample for
// sample, pieces in order and as many samples as the program plays.
TEST(Preview, StreamedIsTheHeldRenderingSampleForSample) {
  std::vector<formats::FrameChoice> frames;
  for (int n = 0; n < 150; ++n) frames.push_back({kPlainTone + n % 7, 110 + n, n % 9 == 0 ? 0 : 2500, n % 2});
  const ym2413::WriteSequence program = voice::ProgramForResult(frames);
  const std::vector<float> held = voice::RenderAsPlayed(program);
  std::vector<float> streamed;
  std::size_t pieces = 0;
  voice::StreamAsPlayed(program, [&](std::span<const float> piece) {
    streamed.insert(streamed.end(), piece.begin(), piece.end());
    ++pieces;
  });
  EXPECT_GT(pieces, 1u);
  ASSERT_EQ(streamed.size(), program.samples);
  EXPECT_EQ(streamed, held);
}

TEST(Preview, GainStepsAreThreeDecibelsAndGainZeroFallsSilent) {
  std::vector<formats::FrameChoice> frames;
  const int gains[] = {4096, 2048, 1024, 4096, 0};  // 0, -6, -12, 0 dB, silent
  for (int g : gains) {
    for (int n = 0; n < 10; ++n) frames.push_back({kPlainTone, 200, g, 0});
  }
  const std::vector<float> y = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
  const double full = Rms(y, 5);
  EXPECT_GT(full, 0.1 * 255 / 32768.0);
  EXPECT_NEAR(20 * std::log10(Rms(y, 15) / full), -6.0, 0.5);
  EXPECT_NEAR(20 * std::log10(Rms(y, 25) / full), -12.0, 0.5);
  EXPECT_NEAR(20 * std::log10(Rms(y, 35) / full), 0.0, 0.5);
  // The release has run its 46.5 dB after three frames (its last units,
  // with the negative half's step, some 35 dB down); from then on nothing
  // sounds.
  EXPECT_LT(Rms(y, 43), full * 0.03);
  EXPECT_LT(Rms(y, 44), full * 1e-6);
  for (std::size_t i = 45 * 735; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

TEST(Preview, ParkingComesAfterTheReleaseHasEndedEvenForLowNotes) {
  // Parked while still sounding, a carrier stops in its phase and may sit a
  // few units off zero until its release ends, then step back: the release
  // must be over, the chip silent, before the parking frame. The converter
  // filters by FFT blocks, whose rounding leaves some 1e-20 of full scale
  // for a few hundred samples after the sound has ended (some 400 dB down);
  // a unit off zero would be 2e-3.
  for (int pitch : {50, 60, 80, 110, 200}) {
    std::vector<formats::FrameChoice> frames(10, {kPlainTone, pitch, 4096, 0});
    frames.resize(frames.size() + voice::kFramesBeforeParking + 4, {kPlainTone, 0, 0, 0});
    const std::vector<float> y = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
    const std::size_t parking = (10 + voice::kFramesBeforeParking) * 735;
    for (std::size_t i = parking; i < y.size(); ++i) {
      ASSERT_LT(std::fabs(y[i]), 1e-15f) << pitch << " Hz, sample " << i;
    }
  }
}

TEST(Preview, TheVariantsCopySoundsAtItsMultiplierAndAmplitude) {
  // Variant 3: multiplier 2 at amplitude 0.5 (6 dB down) on channel 1.
  std::vector<formats::FrameChoice> alone(20, {kPlainTone, 150, 3000, 0});
  std::vector<formats::FrameChoice> layered(20, {kPlainTone, 150, 3000, 3});
  const std::vector<float> a = voice::RenderPreview(voice::ProgramForResult(alone), 44100);
  const std::vector<float> b = voice::RenderPreview(voice::ProgramForResult(layered), 44100);
  // The difference is the copy alone: an octave up, 6 dB below the tone.
  std::vector<float> copy(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) copy[i] = b[i] - a[i];
  EXPECT_NEAR(MeasuredHz(copy, 4, 19), 300, 2);
  EXPECT_NEAR(20 * std::log10(Rms(copy, 10) / Rms(a, 10)), -6.0, 0.5);
}

// Largest sample-to-sample step of the output, a direct sign of clicks.
double LargestStep(const std::vector<float>& y) {
  double m = 0;
  for (std::size_t i = 1; i < y.size(); ++i) m = std::max(m, std::abs(double{y[i]} - y[i - 1]));
  return m;
}

TEST(Preview, ChangesAtPeriodStartsDoNotClick) {
  // Tone, volume and pitch change every frame while the sound goes on. The
  // tones are those of the first recording (carrier MULT 1 or 4, modulator
  // MULT 0..2 at TL 0 or 20), whatever the default set is.
  const tonerecording::ToneSet& set = *tonerecording::FindToneSet("mult-grid");
  std::vector<formats::FrameChoice> frames;
  for (int n = 0; n < 60; ++n) {
    const int tone = (n % 2 ? 4 : 1) + 16 * (n % 3) + 256 * (n % 4 ? 0 : 20);
    frames.push_back({tone, 110 + (n % 5), n % 2 ? 4096 : 1448, 0});
  }
  // The same sounds held steady: the smoothest the chip makes them.
  std::set<int> tones;
  for (const formats::FrameChoice& f : frames) tones.insert(f.tone);
  std::vector<formats::FrameChoice> steady;
  for (int tone : tones) {
    for (int n = 0; n < 12; ++n) steady.push_back({tone, 112, 4096, 0});
  }
  const voice::MappingSettings settings = voice::SettingsForResult(frames);
  const voice::ChipProgram program = voice::BuildChipProgram(
      frames, [&set](int tone) { return voice::PreviewInstrumentIn(set, tone); }, settings);
  const double atPeriods = LargestStep(voice::RenderPreview(
      voice::ScheduleAtPeriodStarts(program, settings.chipSampleRate), 44100));
  const double atFrames =
      LargestStep(voice::RenderPreview(voice::ScheduleAtFrameStarts(program), 44100));
  const double held = LargestStep(voice::RenderPreview(
      voice::ProgramForResult(steady, voice::WriteTiming::kPeriodStarts, {}, set), 44100));
  std::printf("largest step: changes at period starts %.4f, at frame starts %.4f, steady %.4f\n",
              atPeriods, atFrames, held);
  EXPECT_LE(atPeriods, held * 1.1);
  EXPECT_GT(atFrames, atPeriods * 1.5);
}

}  // namespace
