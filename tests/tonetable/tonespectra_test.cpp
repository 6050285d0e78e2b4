// The optimised tone spectra against the literal computation, bit for bit,
// on every selectable path, plus the values the table format promises.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "literal_tonespectra.h"
#include "tone_cases.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"
#include "tonetable/tonespectra_paths.h"
#include "tonetable/tonespectra_steps.h"

namespace tonetable {
namespace {

using testing::ToneCase;
using Entries = std::array<std::uint16_t, kVariantCount * kBinCount>;

Entries Literal(const std::vector<std::int16_t>& samples) {
  Entries out{};
  testing::LiteralToneSpectra(samples.data(), out.data());
  return out;
}

Entries OnPath(SpectraPath path, const std::vector<std::int16_t>& samples) {
  Entries out;
  out.fill(0xBEEF);  // every element must be written
  ComputeToneSpectraOn(path, samples.data(), out.data());
  return out;
}

Entries Public(const std::vector<std::int16_t>& samples) {
  Entries out;
  out.fill(0xBEEF);
  ComputeToneSpectra(samples.data(), out.data());
  return out;
}

// Reports the first differing bins rather than 2048 lines.
::testing::AssertionResult SameEntries(const Entries& expected, const Entries& actual) {
  int differing = 0;
  std::string where;
  for (int e = 0; e < kVariantCount * kBinCount; ++e) {
    if (expected[e] != actual[e]) {
      if (++differing <= 5) {
        where += " [variant " + std::to_string(e / kBinCount) + " bin " +
                 std::to_string(e % kBinCount) + ": " + std::to_string(expected[e]) +
                 " vs " + std::to_string(actual[e]) + "]";
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " bins differ:" << where;
}

void ExpectAllPathsMatchLiteral(const std::vector<ToneCase>& tones) {
  for (const ToneCase& tone : tones) {
    SCOPED_TRACE(tone.name);
    const Entries literal = Literal(tone.samples);
    EXPECT_TRUE(SameEntries(literal, Public(tone.samples))) << "ComputeToneSpectra";
    for (SpectraPath path : AvailableSpectraPaths()) {
      EXPECT_TRUE(SameEntries(literal, OnPath(path, tone.samples))) << SpectraPathName(path);
    }
  }
}

TEST(ToneSpectra, EdgeTonesMatchLiteralOnEveryPath) {
  ExpectAllPathsMatchLiteral(testing::EdgeTones());
}

TEST(ToneSpectra, SampledRandomTonesMatchLiteralOnEveryPath) {
  ExpectAllPathsMatchLiteral(testing::SampledRandomTones());
}

TEST(ToneSpectra, ZeroToneGivesZeroEntries) {
  const std::vector<std::int16_t> zero(kSamplesPerTone, 0);
  // Silent where it is read, loud where it is not; and one sample short of
  // silent.
  std::vector<std::int16_t> zeroThenLoud = zero, lastUsedSet = zero;
  for (int i = kUsedSamplesPerTone; i < kSamplesPerTone; ++i) zeroThenLoud[i] = 30000;
  lastUsedSet[kUsedSamplesPerTone - 1] = -1;
  for (SpectraPath path : AvailableSpectraPaths()) {
    SCOPED_TRACE(SpectraPathName(path));
    Entries expected{};
    EXPECT_TRUE(SameEntries(expected, OnPath(path, zero)));
    EXPECT_TRUE(SameEntries(expected, OnPath(path, zeroThenLoud)));
    EXPECT_TRUE(SameEntries(Literal(lastUsedSet), OnPath(path, lastUsedSet)));
  }
}

// bin 0 of a constant level c is 2|c| times (1 + a), truncated; bins 1..127 are 0.
TEST(ToneSpectra, ConstantToneBinZeroScalesWithAmplitude) {
  struct Case {
    int level;
    std::array<int, 6> binZeroByAmplitude;  // a = 0, 1, 0.707, 0.5, 0.354, 0.25
  };
  const Case cases[] = {
      {1000, {2000, 4000, 3414, 3000, 2708, 2500}},
      {-1000, {2000, 4000, 3414, 3000, 2708, 2500}},
      {1, {2, 4, 3, 3, 2, 2}},
      {12345, {24690, 49380, 42145, 37035, 33430, 30862}},
      // 131068 and 65536 per position are clamped to 65535.
      {32767, {65534, 65535, 65535, 65535, 65535, 65535}},
      {-32768, {65535, 65535, 65535, 65535, 65535, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const std::vector<std::int16_t> tone(kSamplesPerTone, static_cast<std::int16_t>(c.level));
    for (SpectraPath path : AvailableSpectraPaths()) {
      SCOPED_TRACE(SpectraPathName(path));
      const Entries out = OnPath(path, tone);
      for (int v = 0; v < kVariantCount; ++v) {
        const double amplitudes[6] = {0.0, 1.0, 0.707, 0.5, 0.354, 0.25};
        int expectedIndex = -1;
        for (int i = 0; i < 6; ++i) {
          if (amplitudes[i] == kVariants[v].amplitude) expectedIndex = i;
        }
        ASSERT_GE(expectedIndex, 0);
        EXPECT_EQ(out[v * kBinCount], c.binZeroByAmplitude[expectedIndex]) << "variant " << v;
        for (int k = 1; k < kBinCount; ++k) {
          ASSERT_EQ(out[v * kBinCount + k], 0) << "variant " << v << " bin " << k;
        }
      }
    }
  }
}

TEST(ToneSpectra, SamplesFrom238OnAreIgnored) {
  for (const ToneCase& tone : testing::SampledRandomTones()) {
    SCOPED_TRACE(tone.name);
    std::vector<std::int16_t> changed = tone.samples;
    for (int i = kUsedSamplesPerTone; i < kSamplesPerTone; ++i) {
      changed[i] = static_cast<std::int16_t>(changed[i] ^ 0x5A5A);
    }
    ASSERT_NE(changed, tone.samples);
    for (SpectraPath path : AvailableSpectraPaths()) {
      EXPECT_TRUE(SameEntries(OnPath(path, tone.samples), OnPath(path, changed)))
          << SpectraPathName(path);
    }
  }
}

// Repeated calls give the same result: no state survives a call.
TEST(ToneSpectra, RepeatedAndInterleavedCallsAgree) {
  const std::vector<ToneCase> tones = testing::SampledRandomTones();
  std::vector<Entries> first;
  for (const ToneCase& tone : tones) first.push_back(Public(tone.samples));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = tones.size(); i-- > 0;) {
      EXPECT_TRUE(SameEntries(first[i], Public(tones[i].samples))) << tones[i].name;
    }
  }
}

// The tables behind the kernels are built on first use; calls from several
// threads at once, the first ones included, give the single-threaded results.
TEST(ToneSpectra, ConcurrentCallsAgreeWithSequentialOnes) {
  const std::vector<ToneCase> tones = testing::SampledRandomTones();
  std::vector<Entries> concurrent(tones.size());
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&tones, &concurrent, t] {
        for (std::size_t i = t; i < tones.size(); i += 3) concurrent[i] = Public(tones[i].samples);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_TRUE(SameEntries(Public(tones[i].samples), concurrent[i])) << tones[i].name;
  }
}

TEST(ToneSpectraSteps, WeightedMeanTruncates) {
  using spectra::WeightedMean;
  EXPECT_EQ(WeightedMean(10, 11, 12, 13, 14), 12);
  EXPECT_EQ(WeightedMean(0, 0, 0, 0, 7), 0);
  EXPECT_EQ(WeightedMean(7, 7, 7, 7, 7), 7);
  EXPECT_EQ(WeightedMean(65535, 65535, 65535, 65535, 65535), 65535);
  EXPECT_EQ(WeightedMean(65535, 0, 0, 0, 65535), 16383);
}

TEST(ToneSpectraSteps, QuantizeTruncatesAndClamps) {
  using spectra::Quantize;
  // |z| / 128 for bins 1..127, |z| / 256 for bin 0.
  EXPECT_EQ(Quantize(128.0 * 7, 0.0, 5), 7);
  EXPECT_EQ(Quantize(128.0 * 7 - 1e-9, 0.0, 5), 6);
  EXPECT_EQ(Quantize(-128.0 * 3, 128.0 * 4, 1), 5);
  EXPECT_EQ(Quantize(256.0 * 7, 0.0, 0), 7);
  EXPECT_EQ(Quantize(128.0 * 65535, 0.0, 3), 65535);
  EXPECT_EQ(Quantize(128.0 * 65536, 0.0, 3), 65535);
  EXPECT_EQ(Quantize(1e9, 1e9, 3), 65535);
}

}  // namespace
}  // namespace tonetable
