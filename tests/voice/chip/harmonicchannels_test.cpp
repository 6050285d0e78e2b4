// The voice's upper harmonics on channels of their own: where, how loud and
// when they sound. (That the preview with them is the exported VGM played:
// tests/voice/chip/soundpath_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "voice/chip/harmonicchannels.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/resultprogram.h"
#include "voice/unvoiced/bandlevels.h"

namespace {

constexpr int kPlainTone = 63 * 256 + 1 * 16 + 1;
constexpr int kSlotZeroTone = 63 * 256 + 1 * 16;  // reported at twice the pitch
constexpr double kInputOverChip = 17.0;

// 40 voiced frames of `tone` at `pitch` (as the result reports it), then 30
// unvoiced, silent ones.
std::vector<formats::FrameChoice> VoicedThenSilent(int tone, int pitch) {
  std::vector<formats::FrameChoice> frames;
  for (int n = 0; n < 70; ++n) {
    const bool voiced = n < 40;
    frames.push_back({tone, voiced ? pitch : 0, voiced ? 3000 : 0, 0});
  }
  return frames;
}

// The track of a sound kInputOverChip dB louder than the chip's voice, with
// the given harmonics in every voiced frame, their levels given relative to
// the frame's.
std::vector<formats::NoiseFrame> TrackWith(const std::vector<formats::FrameChoice>& frames,
                                           const std::vector<formats::HarmonicPeak>& peaks) {
  const std::vector<float> y = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
  voice::BandAnalyzer analyzer(735, 44100);
  std::vector<formats::NoiseFrame> track(frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const voice::BandLevels chip = analyzer.Levels(std::span<const float>(y).subspan(n * 735, 735));
    track[n].levelDb = chip.levelDb + kInputOverChip;
    for (int b = 0; b < formats::kNoiseBands; ++b)
      track[n].bandDb[b] = chip.bandDb[b] + kInputOverChip;
    if (frames[n].pitch == 0) continue;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      track[n].peaks[k] = {peaks[k].harmonic, track[n].levelDb + peaks[k].levelDb};
    }
  }
  return track;
}

// The amplitude (dB re full scale) at `hz` in frame n of y (Hann window).
double LevelAt(const std::vector<float>& y, std::size_t n, double hz) {
  std::complex<double> sum = 0;
  double windowSum = 0;
  for (int i = 0; i < 735; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / 735);
    sum += w * y[n * 735 + static_cast<std::size_t>(i)] *
           std::polar(1.0, -2 * std::numbers::pi * hz * i / 44100);
    windowSum += w;
  }
  return 20 * std::log10(2 * std::abs(sum) / windowSum + 1e-12);
}

double TrackPeak(const formats::NoiseFrame& f, int harmonic) {
  for (const formats::HarmonicPeak& p : f.peaks) {
    if (p.harmonic == harmonic) return p.levelDb;
  }
  ADD_FAILURE() << "no harmonic " << harmonic;
  return 0;
}

struct HarmonicCase {
  const char* name;
  int tone;
  int reportedPitch;
  std::vector<formats::HarmonicPeak> peaks;  // levels relative to the voice's
  std::vector<double> hz;                  // where each should sound
};

class HarmonicChannels : public testing::TestWithParam<HarmonicCase> {};

TEST_P(HarmonicChannels, SoundAtTheirHarmonicAndLevelWhileVoicedAndReleaseAfter) {
  const HarmonicCase& c = GetParam();
  const std::vector<formats::FrameChoice> frames = VoicedThenSilent(c.tone, c.reportedPitch);
  const std::vector<formats::NoiseFrame> track = TrackWith(frames, c.peaks);
  const std::vector<float> voiceOnly = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
  const std::vector<float> y = voice::RenderPreview(
      voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track), 44100);
  std::vector<float> added(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) added[i] = y[i] - voiceOnly[i];
  for (std::size_t k = 0; k < c.hz.size(); ++k) {
    // Frames 3..39: the attack is over; volume steps are 3 dB (within 1.5
    // dB), the flute's slow decay and the measure's window add a little.
    for (std::size_t n = 3; n < 40; ++n) {
      const double target = TrackPeak(track[n], c.peaks[k].harmonic) - kInputOverChip;
      EXPECT_NEAR(LevelAt(added, n, c.hz[k]), target, 2.5) << "harmonic " << k << " frame " << n;
    }
    // Released once the voice stops: 40 dB down within 15 frames.
    const double target = TrackPeak(track[39], c.peaks[k].harmonic) - kInputOverChip;
    for (std::size_t n = 55; n < 70; ++n) {
      EXPECT_LT(LevelAt(added, n, c.hz[k]), target - 40) << "harmonic " << k << " frame " << n;
    }
  }
  // Where the input is silent the preview is digitally silent, once the
  // releases have run (the harmonics' within three frames; the voice's
  // channels park after theirs): no parked channel sits a few units off
  // zero. (The resampler's ringing of the releases' end lasts into frame
  // 44, far under a unit of 16-bit output.)
  for (std::size_t i = 45 * 735; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Results, HarmonicChannels,
    testing::Values(
        HarmonicCase{"OneHarmonic", kPlainTone, 150, {{12, -10.0}}, {1800}},
        HarmonicCase{"ThreeAtTheirOwnLevels", kPlainTone, 120,
                     {{20, -20.0}, {9, -6.0}, {31, -30.0}}, {2400, 1080, 3720}},
        // The result reports twice the pitch for this tone: harmonic 12 of
        // the pitch track's 150 Hz is 1800 Hz.
        HarmonicCase{"TwicePitchReported", kSlotZeroTone, 300, {{12, -10.0}}, {1800}}),
    [](const testing::TestParamInfo<HarmonicCase>& info) { return std::string(info.param.name); });

TEST(HarmonicChannels, OnlyTheirChannelsAreWritten) {
  const std::vector<formats::FrameChoice> frames = VoicedThenSilent(kPlainTone, 150);
  const ym2413::WriteSequence without = voice::ProgramForResult(frames);
  const ym2413::WriteSequence with = voice::ProgramForResult(
      frames, voice::WriteTiming::kPeriodStarts, TrackWith(frames, {{12, -20.0}, {20, -30.0}}));
  // Removing the writes to channels 2-4 leaves the voice's program.
  ym2413::WriteSequence stripped{{}, with.samples};
  for (const ym2413::TimedWrite& t : with.writes) {
    const int low = t.write.address & 0x0F;
    const bool harmonicChannel = t.write.address >= 0x10 && low >= 2 && low <= 4;
    if (!harmonicChannel) stripped.writes.push_back(t);
  }
  EXPECT_EQ(stripped, without);
  EXPECT_NE(with, without);
}

TEST(HarmonicChannels, HarmonicsWhereTheResultHasNoPitchAreRefused) {
  const std::vector<formats::FrameChoice> frames = VoicedThenSilent(kPlainTone, 150);
  std::vector<formats::NoiseFrame> track = TrackWith(frames, {{12, -20.0}});
  track[50].peaks[0] = {12, -20.0};
  EXPECT_THROW(voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track),
               std::runtime_error);
}

}  // namespace
