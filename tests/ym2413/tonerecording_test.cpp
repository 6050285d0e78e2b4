// The default tone recording: its instruments, its pitch, its resampling, and
// the complete file written by make_tone_recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"
#include "voice/recording/recordingvoice.h"
#include "voice/recording/tonerecording.h"
#include "ym2413/resample.h"

namespace {

namespace fs = std::filesystem;
using tonerecording::InstrumentRegisters;

constexpr int Tone(int carrierMult, int modulatorMult, int modulatorLevel) {
  return carrierMult + 16 * modulatorMult + 256 * modulatorLevel;
}

TEST(ToneRecordingVoice, ToneNumberNamesTheMultiplesAndModulatorLevel) {
  using Regs = std::array<std::uint8_t, 8>;
  EXPECT_EQ(InstrumentRegisters(0), (Regs{0x20, 0x20, 0x00, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(InstrumentRegisters(1), (Regs{0x20, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(InstrumentRegisters(16), (Regs{0x21, 0x20, 0x00, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(InstrumentRegisters(256), (Regs{0x20, 0x20, 0x01, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(InstrumentRegisters(10289), (Regs{0x23, 0x21, 40, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(InstrumentRegisters(16383), (Regs{0x2F, 0x2F, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
}

TEST(ToneRecordingVoice, ClockPutsFNumber246Block4OnTwoPeriodsOfTheSpan) {
  EXPECT_NEAR(tonerecording::kRecordingClockHz, 3575639.0, 1.0);
  // F-number x fsam x 2^(block-1) / 2^18 against 512 points of 207/448 sample.
  const double hz = 246 * (tonerecording::kRecordingClockHz / 72) * 8 / 262144;
  EXPECT_NEAR(hz * (512.0 * 207 / 448) / 44100, 2.0, 1e-12);
}

// The 828 kept samples hold exactly seven periods of a carrier at MULT 1, so
// a transform over them shows the tone in bin 7 with no leakage at all.
TEST(ToneRecording, ToneIsExactlySevenPeriodsLong) {
  const tonerecording::ToneResampler resampler;
  const auto tone = tonerecording::RenderTone(Tone(1, 1, 63), resampler);
  auto bin = [&](int k) {
    double re = 0, im = 0;
    for (int i = 0; i < tonetable::kSamplesPerTone; ++i) {
      re += tone[i] * std::cos(2 * M_PI * k * i / tonetable::kSamplesPerTone);
      im += tone[i] * std::sin(2 * M_PI * k * i / tonetable::kSamplesPerTone);
    }
    return 2 * std::hypot(re, im) / tonetable::kSamplesPerTone;
  };
  EXPECT_NEAR(bin(7), 255.0, 3.0);
  for (int k : {5, 6, 8, 9}) EXPECT_LT(bin(k), 0.05) << "bin " << k;
}

TEST(ToneRecording, ResamplingMatchesLibsamplerateDirectly) {
  const tonerecording::ToneResampler resampler;
  ym2413::Resampler direct(tonerecording::kRecordingClockHz / 72.0, tonerecording::kOutputRate);
  for (int h : {Tone(1, 1, 63), Tone(3, 7, 0), Tone(15, 0, 12), Tone(0, 9, 33)}) {
    const auto block = tonerecording::RenderChipBlock(h);
    ASSERT_EQ(block.size(), static_cast<std::size_t>(tonerecording::ChipBlockLength()));
    const auto viaMatrix = resampler.apply(block);
    const auto reference = tonerecording::ResampleDirect(direct, block);
    double worst = 0, peak = 0;
    for (std::size_t i = 0; i < viaMatrix.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(viaMatrix[i] - reference[i])));
      peak = std::max(peak, static_cast<double>(std::fabs(reference[i])));
    }
    EXPECT_GT(peak, 100.0) << "tone " << h;
    EXPECT_LT(worst, peak * 1e-5) << "tone " << h;
  }
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int RunTool(const std::string& arguments) {
  const std::string command = std::string("'") + YV_TONE_RECORDER + "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ToneRecordingFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tonerecording_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    exitCode_ = RunTool("-q '" + (dir_ / "ym2413_tone.wav").string() + "'");
    bytes_ = ReadAll(dir_ / "ym2413_tone.wav");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::int16_t Sample(int tone, int i) {
    return tonetable::ToneSample(bytes_.data(), tone, i);
  }

  static inline fs::path dir_;
  static inline int exitCode_ = -1;
  static inline std::vector<std::uint8_t> bytes_;
};

TEST_F(ToneRecordingFile, HasTheExactLayout) {
  ASSERT_EQ(exitCode_, 0);
  ASSERT_EQ(static_cast<std::int64_t>(bytes_.size()), tonetable::kRecordingBytes);
  const std::uint8_t header[44] = {
      'R', 'I', 'F', 'F', 0x24, 0x00, 0x9E, 0x01, 'W', 'A', 'V', 'E',  // 27131940
      'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,                     // PCM, mono
      0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0,                           // 44100, 88200
      2, 0, 16, 0, 'd', 'a', 't', 'a', 0x00, 0x00, 0x9E, 0x01};        // 27131904
  EXPECT_TRUE(std::equal(std::begin(header), std::end(header), bytes_.begin()));
  // Only the recording itself: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ToneRecordingFile, OneGainMakesTheLoudestSampleFullScale) {
  ASSERT_EQ(static_cast<std::int64_t>(bytes_.size()), tonetable::kRecordingBytes);
  int peak = 0;
  for (int h = 0; h < tonetable::kToneCount; ++h) {
    for (int i = 0; i < tonetable::kSamplesPerTone; ++i) peak = std::max(peak, std::abs(int{Sample(h, i)}));
  }
  EXPECT_EQ(peak, 32767);
  // Every tone is the rendered tone times the same gain.
  const tonerecording::ToneResampler resampler;
  double gain = 0;
  for (int h : {Tone(1, 1, 63), Tone(7, 2, 10), Tone(0, 0, 0), Tone(12, 15, 50)}) {
    const auto tone = tonerecording::RenderTone(h, resampler);
    const auto loudest = std::max_element(tone.begin(), tone.end(),
                                          [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const int at = static_cast<int>(loudest - tone.begin());
    if (gain == 0) gain = Sample(h, at) / static_cast<double>(*loudest);
    for (int i = 0; i < tonetable::kSamplesPerTone; ++i) {
      ASSERT_NEAR(Sample(h, i), tone[i] * gain, 1.0 + std::fabs(tone[i] * gain) * 1e-4)
          << "tone " << h << " sample " << i;
    }
  }
}

// The table builder's spectra of the recording's tones: the 512 points span
// two periods of a carrier at MULT 1, so a tone whose components are whole
// multiples of that carrier lies in the even bins, its carrier in bin
// 2 x multiple; a carrier at MULT 0 (one half) sits in bin 1.
TEST_F(ToneRecordingFile, TableEntriesPutCarriersInTheirBins) {
  ASSERT_EQ(static_cast<std::int64_t>(bytes_.size()), tonetable::kRecordingBytes);
  std::vector<std::uint16_t> entries(tonetable::kVariantCount * tonetable::kBinCount);
  auto variant0 = [&](int h) {
    tonetable::ComputeToneSpectra(
        reinterpret_cast<const std::int16_t*>(bytes_.data() + tonetable::ToneOffset(h)), entries.data());
    return std::vector<int>(entries.begin(), entries.begin() + tonetable::kBinCount);
  };
  // ComputeToneSpectra reads 16-bit samples in place: the recording's samples
  // start at byte 44, which keeps them 2-byte aligned.
  static_assert(tonetable::kRecordingHeaderBytes % 2 == 0);

  struct Case {
    int carrierMult, modulatorMult, modulatorLevel, strongestBin;
  };
  const Case cases[] = {
      {1, 1, 63, 2}, {1, 2, 50, 2}, {1, 5, 40, 2}, {1, 15, 45, 2}, {1, 0, 63, 2},
      {2, 1, 50, 4}, {3, 3, 40, 6}, {10, 4, 63, 20}, {11, 4, 63, 20}, {15, 1, 55, 30},
      {0, 1, 63, 1},
  };
  for (const Case& c : cases) {
    const int h = Tone(c.carrierMult, c.modulatorMult, c.modulatorLevel);
    const auto bins = variant0(h);
    int strongest = 1;
    for (int k = 1; k < tonetable::kBinCount; ++k) {
      if (bins[k] > bins[strongest]) strongest = k;
    }
    EXPECT_EQ(strongest, c.strongestBin) << "tone " << h;
  }
  // Whole multiples of the carrier frequency only: the odd bins stay near
  // zero. (With a deep, fast modulator the chip's own output folds components
  // above half its sample rate back onto other frequencies, as the chip does;
  // these cases keep the spectrum below that: a full modulator swings the
  // carrier's phase by 25 rad, so the levels here start at TL 18.)
  const int odd[][2] = {{1, 18}, {1, 38}, {3, 18}, {3, 48}, {5, 28}, {7, 38}, {9, 48}, {15, 63}};
  for (const auto& [modulatorMult, level] : odd) {
    {
      const int h = Tone(1, modulatorMult, level);
      const auto bins = variant0(h);
      long even = 0, odd = 0;
      for (int k = 1; k < tonetable::kBinCount; ++k) (k % 2 ? odd : even) += bins[k];
      EXPECT_LT(odd, even / 50) << "tone " << h;
    }
  }
}

TEST(ToneRecordingTool, BadArgumentsAndUnwritableOutputFailCleanly) {
  EXPECT_EQ(RunTool(""), 64);  // bad usage, as for every program of ours
  EXPECT_EQ(RunTool("--threads 0 out.wav"), 64);
  const fs::path missing = fs::temp_directory_path() / "no_such_dir_for_tone_recording" / "x.wav";
  EXPECT_EQ(RunTool("-q '" + missing.string() + "'"), 1);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace
