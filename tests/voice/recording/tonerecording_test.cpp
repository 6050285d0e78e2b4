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
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"
#include "voice/chip/recordinglevel.h"
#include "voice/recording/recordingvoice.h"
#include "voice/recording/tonerecording.h"
#include "resample/resample.h"

namespace {

namespace fs = std::filesystem;
using tonerecording::InstrumentFields;
using tonerecording::ToneSet;

const ToneSet& Default() { return tonerecording::DefaultToneSet(); }

// The default set's tone with these fields (the test fails if it has none).
int Tone(const InstrumentFields& fields) {
  const int h = Default().ToneOf(fields);
  EXPECT_GE(h, 0) << "the default set has no tone with carrier MULT " << fields.carrierMult
                  << ", modulator TL " << fields.modulatorLevel;
  return std::max(h, 0);
}

// Carrier MULT c (sine), modulator MULT 1 sine without feedback at TL level.
InstrumentFields Plain(int carrierMult, int level) {
  return {.carrierMult = carrierMult, .modulatorMult = 1, .modulatorLevel = level};
}

// What the chip sounds for a MULT register: twice the multiple (the
// application manual's table: 0 is one half; 11, 13 and 14 repeat 10, 12, 15).
constexpr int kMultTimes2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

TEST(ToneSet, DefaultToneNumbersNameTheDocumentedFields) {
  struct Case {
    int tone;
    InstrumentFields fields;
  };
  const Case cases[] = {
      {0, {.carrierMult = 0, .modulatorMult = 1, .modulatorLevel = 8}},
      {1, {.carrierMult = 1, .modulatorMult = 1, .modulatorLevel = 8}},
      {12, {.carrierMult = 15, .modulatorMult = 1, .modulatorLevel = 8}},
      {13, {.carrierMult = 1, .carrierHalfSine = true, .modulatorMult = 1, .modulatorLevel = 8}},
      {16 * 5 + 3, {.carrierMult = 3, .modulatorMult = 1, .modulatorLevel = 8, .feedback = 5}},
      {16 * 8 + 2,
       {.carrierMult = 2, .modulatorMult = 1, .modulatorHalfSine = true, .modulatorLevel = 8}},
      {256 * 40 + 16 * 15 + 14,
       {.carrierMult = 2, .carrierHalfSine = true, .modulatorMult = 1, .modulatorHalfSine = true,
        .modulatorLevel = 48, .feedback = 7}},
      {12287,
       {.carrierMult = 3, .carrierHalfSine = true, .modulatorMult = 1, .modulatorHalfSine = true,
        .modulatorLevel = 55, .feedback = 7}},
      {12288, {.carrierMult = 0, .modulatorMult = 2, .modulatorLevel = 12}},
      {12288 + 16 * 5 + 4,
       {.carrierMult = 4, .modulatorMult = 2, .modulatorHalfSine = true, .modulatorLevel = 12,
        .feedback = 3}},
      {14336 + 128 * 15 + 16 * 3 + 7,
       {.carrierMult = 7, .modulatorMult = 3, .modulatorLevel = 42, .feedback = 7}},
      {16383,
       {.carrierMult = 3, .carrierHalfSine = true, .modulatorMult = 3, .modulatorHalfSine = true,
        .modulatorLevel = 42, .feedback = 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(Default().Fields(c.tone), c.fields) << "tone " << c.tone;
  using Regs = tonerecording::InstrumentBytes;
  EXPECT_EQ(tonerecording::InstrumentRegisters(0), (Regs{0x21, 0x20, 0x08, 0x00, 0xF0, 0xF0, 0x0F, 0x0F}));
  EXPECT_EQ(tonerecording::InstrumentRegisters(16383),
            (Regs{0x23, 0x23, 0x2A, 0x1F, 0xF0, 0xF0, 0x0F, 0x0F}));
}

// Every tone of every named set: its bytes give back its fields, and every
// field a set does not choose holds the steady instrument's value.
TEST(ToneSet, RegistersRoundTripAndFixTheRest) {
  for (const ToneSet* set : tonerecording::ToneSets()) {
    for (int h = 0; h < tonetable::kToneCount; ++h) {
      const tonerecording::InstrumentBytes b = set->Registers(h);
      ASSERT_EQ(tonerecording::DecodeInstrument(b), set->Fields(h)) << set->name() << " tone " << h;
      ASSERT_EQ(b[0] & 0xF0, 0x20) << set->name() << " tone " << h;  // sustained; no AM, VIB, KSR
      ASSERT_EQ(b[1] & 0xF0, 0x20) << set->name() << " tone " << h;
      ASSERT_EQ(b[2] & 0xC0, 0) << set->name() << " tone " << h;     // KSL 0
      ASSERT_EQ(b[3] & 0xE0, 0) << set->name() << " tone " << h;
      ASSERT_EQ(b[4], 0xF0);
      ASSERT_EQ(b[5], 0xF0);
      ASSERT_EQ(b[6], 0x0F);
      ASSERT_EQ(b[7], 0x0F);
    }
  }
}

// The default set spends no tone twice: no two tones sound alike, counting
// the MULT values the chip repeats. The comparison sets show what is meant:
// the first recording's repeated multiples, and the octave set's slot 0 that
// repeats slot 1 (matched at twice the pitch) on purpose.
TEST(ToneSet, DistinctSoundingTones) {
  auto sounding = [](const InstrumentFields& f) {
    return std::array<int, 6>{kMultTimes2[f.carrierMult], f.carrierHalfSine,
                              kMultTimes2[f.modulatorMult], f.modulatorHalfSine,
                              f.modulatorLevel, f.feedback};
  };
  const std::pair<std::string, std::size_t> cases[] = {
      {"speech", 16384}, {"speech-octave", 16384 - 1024}, {"mult-grid", 13 * 13 * 64}};
  for (const auto& [name, expected] : cases) {
    const ToneSet* set = tonerecording::FindToneSet(name);
    ASSERT_NE(set, nullptr) << name;
    std::set<std::array<int, 6>> distinct;
    for (int h = 0; h < tonetable::kToneCount; ++h) distinct.insert(sounding(set->Fields(h)));
    EXPECT_EQ(distinct.size(), expected) << name;
  }
  EXPECT_EQ(&Default(), tonerecording::FindToneSet("speech"));
  EXPECT_EQ(tonerecording::FindToneSet("no such set"), nullptr);
}

TEST(ToneSet, FamiliesFollowOneAnotherInToneNumbers) {
  using tonerecording::CarrierChoice;
  std::array<CarrierChoice, 16> carriers{};
  for (int i = 0; i < 16; ++i) carriers[i] = {i, i >= 12};
  const ToneSet set{"two", "test",
                    {{carriers, tonerecording::Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7}),
                      tonerecording::Levels(0, 1, 48)},
                     {carriers, tonerecording::Modulators({2, 3}, {false}, {0, 2, 4, 6}),
                      tonerecording::Levels(10, 1, 32)}}};
  struct Case {
    int tone;
    InstrumentFields fields;
  };
  const Case cases[] = {
      {0, {.carrierMult = 0}},
      {16 * 9 + 5, {.carrierMult = 5, .modulatorHalfSine = true, .feedback = 1}},
      {12287, {.carrierMult = 15, .carrierHalfSine = true, .modulatorHalfSine = true,
               .modulatorLevel = 47, .feedback = 7}},
      {12288, {.carrierMult = 0, .modulatorMult = 2, .modulatorLevel = 10}},
      {12288 + 16 * 5 + 13, {.carrierMult = 13, .carrierHalfSine = true, .modulatorMult = 3,
                             .modulatorLevel = 10, .feedback = 2}},
      {12288 + 16 * 8 * 3 + 1, {.carrierMult = 1, .modulatorMult = 2, .modulatorLevel = 13}},
      {16383, {.carrierMult = 15, .carrierHalfSine = true, .modulatorMult = 3,
               .modulatorLevel = 41, .feedback = 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(set.Fields(c.tone), c.fields) << "tone " << c.tone;
  EXPECT_EQ(set.ToneOf(set.Fields(12288 + 77)), 12288 + 77);
  EXPECT_THROW(set.Fields(-1), std::out_of_range);
  EXPECT_THROW(set.Fields(16384), std::out_of_range);
}

TEST(ToneSet, RefusesSetsThatDoNotHoldExactly16384ValidTones) {
  using tonerecording::Carriers;
  using tonerecording::Levels;
  using tonerecording::Modulators;
  const auto carriers = Carriers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  const auto sixteen = Modulators({1}, {false, true}, {0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_NO_THROW(ToneSet("ok", "", {{carriers, sixteen, Levels(0, 1, 64)}}));
  EXPECT_THROW(ToneSet("short", "", {{carriers, sixteen, Levels(0, 1, 63)}}), std::invalid_argument);
  EXPECT_THROW(ToneSet("long", "", {{carriers, sixteen, Levels(0, 1, 64)},
                                    {carriers, sixteen, Levels(0, 1, 1)}}),
               std::invalid_argument);
  EXPECT_THROW(ToneSet("level", "", {{carriers, sixteen, Levels(1, 1, 64)}}), std::invalid_argument);
  EXPECT_THROW(ToneSet("feedback", "", {{carriers, Modulators({1}, {false, true}, {1, 2, 3, 4, 5, 6, 7, 8}),
                                         Levels(0, 1, 64)}}),
               std::invalid_argument);
  EXPECT_THROW(ToneSet("mult", "", {{Carriers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}),
                                     sixteen, Levels(0, 1, 64)}}),
               std::invalid_argument);
  EXPECT_THROW(ToneSet("empty", "", {{carriers, {}, Levels(0, 1, 64)}}), std::invalid_argument);
  EXPECT_THROW(tonerecording::EncodeInstrument({.modulatorLevel = 64}), std::invalid_argument);
  EXPECT_THROW(tonerecording::EncodeInstrument({.carrierMult = -1}), std::invalid_argument);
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
  const auto tone =
      tonerecording::RenderTone(tonerecording::EncodeInstrument(Plain(1, 63)), resampler);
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

TEST(ToneRecording, ResamplingMatchesTheConverterDirectly) {
  const tonerecording::ToneResampler resampler;
  resample::Resampler direct(tonerecording::kRecordingClockHz / 72.0, tonerecording::kOutputRate);
  const InstrumentFields instruments[] = {
      Plain(1, 63),
      {.carrierMult = 3, .modulatorMult = 7, .modulatorLevel = 0},
      {.carrierMult = 15, .modulatorMult = 1, .modulatorHalfSine = true, .modulatorLevel = 12,
       .feedback = 7},
      {.carrierMult = 0, .carrierHalfSine = true, .modulatorMult = 9, .modulatorLevel = 33}};
  for (int h = 0; h < static_cast<int>(std::size(instruments)); ++h) {
    const InstrumentFields& fields = instruments[h];
    const auto block = tonerecording::RenderChipBlock(tonerecording::EncodeInstrument(fields));
    ASSERT_EQ(block.size(), static_cast<std::size_t>(tonerecording::ChipBlockLength()));
    const auto viaMatrix = resampler.apply(block);
    const auto reference = tonerecording::ResampleDirect(direct, block);
    double worst = 0, peak = 0;
    for (std::size_t i = 0; i < viaMatrix.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(viaMatrix[i] - reference[i])));
      peak = std::max(peak, static_cast<double>(std::fabs(reference[i])));
    }
    EXPECT_GT(peak, 100.0) << "instrument " << h;
    EXPECT_LT(worst, peak * 1e-5) << "instrument " << h;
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
  for (int h : {1 + 256 * 47, 16 * 2 + 7 + 256 * 10, 0, 12 + 16 * 15 + 256 * 40, 16383}) {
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
// 2 x multiple; the half multiple of slot 0 sits in bin 1. Feedback and the
// half-sine waves keep the components on whole multiples, so the relation
// holds for every tone of the default set outside slot 0.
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
    InstrumentFields fields;
    int strongestBin;
  };
  const Case cases[] = {
      {Plain(1, 55), 2},
      {Plain(2, 50), 4},
      {{.carrierMult = 3, .modulatorMult = 1, .modulatorLevel = 40, .feedback = 3}, 6},
      {{.carrierMult = 4, .modulatorMult = 1, .modulatorHalfSine = true, .modulatorLevel = 45}, 8},
      {Plain(10, 55), 20},
      {Plain(12, 55), 24},
      {{.carrierMult = 15, .modulatorMult = 1, .modulatorLevel = 55, .feedback = 7}, 30},
      {{.carrierMult = 2, .carrierHalfSine = true, .modulatorMult = 1, .modulatorLevel = 55}, 4},
      {{.carrierMult = 5, .modulatorMult = 2, .modulatorLevel = 42, .feedback = 3}, 10},
      {{.carrierMult = 8, .modulatorMult = 3, .modulatorHalfSine = true, .modulatorLevel = 40}, 16},
      {Plain(0, 55), 1},
  };
  for (const Case& c : cases) {
    const int h = Tone(c.fields);
    const auto bins = variant0(h);
    int strongest = 1;
    for (int k = 1; k < tonetable::kBinCount; ++k) {
      if (bins[k] > bins[strongest]) strongest = k;
    }
    EXPECT_EQ(strongest, c.strongestBin) << "tone " << h;
  }
  // Whole multiples only: the odd bins stay near zero, whatever the
  // waveforms and the feedback. (With a deep modulator the chip's own output
  // folds components above half its sample rate back onto other
  // frequencies, as the chip does, and strong feedback on a loud modulator
  // turns it aperiodic, noise-like; these cases keep clear of both. The
  // converter skips such tones by their odd bins.)
  struct Modulator {
    int feedback;
    std::vector<int> levels;
  };
  const Modulator modulators[] = {{0, {16, 30, 50}}, {3, {16, 30, 50}}, {5, {24, 40}}, {7, {30, 50}}};
  for (int carrier : {1, 3, 7}) {
    for (bool carrierHalf : {false, true}) {
      for (bool modulatorHalf : {false, true}) {
        for (const auto& [feedback, levels] : modulators) {
          for (int level : levels) {
            if (carrierHalf && carrier > 3) continue;
            const int h = Tone({.carrierMult = carrier, .carrierHalfSine = carrierHalf,
                                .modulatorMult = 1, .modulatorHalfSine = modulatorHalf,
                                .modulatorLevel = level, .feedback = feedback});
            const auto bins = variant0(h);
            long even = 0, odd = 0;
            for (int k = 1; k < tonetable::kBinCount; ++k) (k % 2 ? odd : even) += bins[k];
            EXPECT_LT(odd, even / 50) << "tone " << h;
          }
        }
      }
    }
  }
}

// Slot 0 (tone numbers that are multiples of 16, matched at twice the
// pitch) holds the half multiple, which lies in the odd bins: the converter
// skips such an entry when its odd bins exceed a sixteenth of its even ones,
// so the preview is not sent an octave up by these tones.
TEST_F(ToneRecordingFile, SlotZeroTonesAreSkippedByTheConverter) {
  ASSERT_EQ(static_cast<std::int64_t>(bytes_.size()), tonetable::kRecordingBytes);
  std::vector<std::uint16_t> entries(tonetable::kVariantCount * tonetable::kBinCount);
  int skipped = 0, tried = 0;
  // Every seventh slot-0 tone: all modulators and levels in turn.
  for (int tone = 0; tone < tonetable::kToneCount; tone += 16 * 7) {
    ASSERT_EQ(Default().Fields(tone).carrierMult, 0);
    tonetable::ComputeToneSpectra(
        reinterpret_cast<const std::int16_t*>(bytes_.data() + tonetable::ToneOffset(tone)),
        entries.data());
    long even = 0, odd = 0;
    for (int k = 1; k < tonetable::kBinCount; ++k) (k % 2 ? odd : even) += entries[k];
    skipped += odd * 16 > even;
    ++tried;
  }
  EXPECT_GE(skipped, tried * 95 / 100) << skipped << " of " << tried;
}

// The preview's level comes from the recording, checked against the tones of
// the set it is told: a recording of another set is refused.
TEST_F(ToneRecordingFile, PreviewLevelKnowsTheRecordingsToneSet) {
  ASSERT_EQ(static_cast<std::int64_t>(bytes_.size()), tonetable::kRecordingBytes);
  const std::string path = (dir_ / "ym2413_tone.wav").string();
  const double gain = voice::RecordingGain(bytes_, path, Default());
  EXPECT_GT(gain, 1.0);
  EXPECT_THROW(voice::RecordingGain(bytes_, path, *tonerecording::FindToneSet("mult-grid")),
               std::runtime_error);
}

TEST(ToneRecordingTool, BadArgumentsAndUnwritableOutputFailCleanly) {
  EXPECT_EQ(RunTool(""), 64);  // bad usage, as for every program of ours
  EXPECT_EQ(RunTool("--threads 0 out.wav"), 64);
  EXPECT_EQ(RunTool("--tone-set no-such-set out.wav"), 64);
  const fs::path missing = fs::temp_directory_path() / "no_such_dir_for_tone_recording" / "x.wav";
  EXPECT_EQ(RunTool("-q '" + missing.string() + "'"), 1);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace
