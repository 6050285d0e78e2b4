// The bounded kernel's estimates against the literal sums: the proven bound
// must hold for every variant, position and bin, and undecided bins take the
// literal sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bound_check.h"
#include "literal_tonespectra.h"
#include "tone_cases.h"
#include "cpu/isa.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra_bounded.h"
#include "tonetable/tonespectra_direct.h"
#include "tonetable/tonespectra_paths.h"
#include "tonetable/tonespectra_steps.h"

namespace tonetable {
namespace {

using spectra::kPoints;
using spectra::kPositions;
using testing::ToneCase;
using Entries = std::array<std::uint16_t, kVariantCount * kBinCount>;

// The table sums are the literal sums, bit for bit (same cos and sin values,
// same order), which lets the larger checks below use the faster ones.
TEST(BoundedSpectra, TableSumsEqualLiteralSums) {
  for (const ToneCase& tone : {testing::EdgeTones()[3], testing::SampledRandomTones()[0],
                               testing::SampledRandomTones()[5]}) {
    SCOPED_TRACE(tone.name);
    double x[kPoints];
    for (int v : {0, 1, 7, 15}) {
      testing::LiteralLayered(tone.samples.data(), v, 3, x);
      for (int k = 0; k < kBinCount; ++k) {
        double literalRe, literalIm, tableRe, tableIm;
        testing::LiteralBin(x, k, &literalRe, &literalIm);
        spectra::DirectBin(x, k, &tableRe, &tableIm);
        ASSERT_EQ(literalRe, tableRe) << "variant " << v << " bin " << k;
        ASSERT_EQ(literalIm, tableIm) << "variant " << v << " bin " << k;
      }
    }
  }
}

TEST(BoundedSpectra, BoundHoldsAgainstLiteralSums) {
  std::vector<ToneCase> tones = testing::EdgeTones();
  for (const ToneCase& t : testing::SampledRandomTones()) tones.push_back(t);
  double worst = 0.0;
  for (std::size_t i = 0; i < tones.size(); i += 2) {
    worst = std::max(worst, testing::WorstBoundUse(tones[i], testing::LiteralBin));
  }
  std::printf("largest share of the bound used: %.3g\n", worst);
}

// Tones whose samples follow the sign of the table's deviation from the true
// cosine of one bin, so that the deviations add up instead of cancelling: the
// part of the bound that the running angle's drift accounts for is used most.
TEST(BoundedSpectra, BoundHoldsForTonesAlignedWithTableDeviations) {
  const spectra::RunningTrig& trig = spectra::RunningTrigTable();
  double worst = 0.0;
  for (int k : {1, 37, 64, 101, 127}) {
    for (bool useSine : {false, true}) {
      ToneCase tone{"aligned" + std::to_string(k) + (useSine ? "sin" : "cos"),
                    std::vector<std::int16_t>(kSamplesPerTone, 0)};
      for (int i = 0; i < kUsedSamplesPerTone; ++i) {
        const int n = std::min(kPoints - 1, static_cast<int>(std::lround(i / 0.46205357142857145)));
        const double angle = 2.0 * M_PI * ((k * n) % kPoints) / kPoints;
        const double deviation =
            useSine ? trig.sin[k][n] - std::sin(angle) : trig.cos[k][n] - std::cos(angle);
        tone.samples[i] = deviation >= 0 ? 32767 : -32768;
      }
      worst = std::max(worst, testing::WorstBoundUse(tone, spectra::DirectBin));
    }
  }
  std::printf("largest share of the bound used: %.3g\n", worst);
}

// Constant tones put bin 0 exactly on an integer: the bound cannot decide it
// and the literal sums must be taken.
TEST(BoundedSpectra, UndecidedBinsFallBackToLiteralSums) {
  for (int level : {1000, -1000, 32767, 7}) {
    SCOPED_TRACE(level);
    const std::vector<std::int16_t> tone(kSamplesPerTone, static_cast<std::int16_t>(level));
    Entries literal;
    testing::LiteralToneSpectra(tone.data(), literal.data());
    for (cpu::Isa width : cpu::AvailableIsas()) {
      Entries bounded;
      EXPECT_GT(spectra::ComputeBounded(tone.data(), bounded.data(), width), 0);
      EXPECT_EQ(bounded, literal) << "width " << static_cast<int>(width);
    }
  }
}

}  // namespace
}  // namespace tonetable
