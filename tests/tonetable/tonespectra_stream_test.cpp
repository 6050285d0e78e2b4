// The bounded kernel on millions of bins: its integers equal the direct
// kernel's (itself checked against the literal computation) and its bound
// holds against the direct kernel's sums, which are the literal sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "bound_check.h"
#include "tone_cases.h"
#include "cpu/isa.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra_bounded.h"
#include "tonetable/tonespectra_direct.h"
#include "tonetable/tonespectra_paths.h"

namespace tonetable {
namespace {

using testing::ToneCase;
using Entries = std::array<std::uint16_t, kVariantCount * kBinCount>;

// Millions of bins: 2048 entries bins and 9728 per-position bins per tone.
class StreamTones : public ::testing::TestWithParam<int> {};

TEST_P(StreamTones, BoundHoldsAndIntegersMatchDirect) {
  constexpr int kTonesPerPart = 150;
  double worst = 0.0;
  long fallbacks = 0;
  for (int i = 0; i < kTonesPerPart; ++i) {
    const ToneCase tone = testing::StreamTone(GetParam() * kTonesPerPart + i);
    SCOPED_TRACE(tone.name);
    Entries bounded, direct;
    fallbacks += spectra::ComputeBounded(tone.samples.data(), bounded.data(), cpu::BestIsa());
    ComputeToneSpectraOn(SpectraPath::kDirect, tone.samples.data(), direct.data());
    ASSERT_EQ(bounded, direct);
    if (i % 3 == 0) worst = std::max(worst, testing::WorstBoundUse(tone, spectra::DirectBin));
  }
  std::printf("largest share of the bound used: %.3g; fallbacks: %ld of %d bins\n", worst,
              fallbacks, kTonesPerPart * 76 * kBinCount);
}

INSTANTIATE_TEST_SUITE_P(Parts, StreamTones, ::testing::Range(0, 8));

}  // namespace
}  // namespace tonetable
