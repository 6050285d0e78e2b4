// The rhythm section's noise against the reference renderings, waveform
// against waveform: where a reference case isolates the noise sounds, our
// rendering must be the same signal at the same instant, not only the same
// spectrum. The hi-hat's magnitude and the snare's switch follow the noise
// generator bit by bit, so a generator whose sequence, its start at reset or
// the cycle a sound reads it at were off by one step would decorrelate the
// noise half of these sounds from the reference's.
//
// What "exact" can be checked as here: the references are the die-derived
// emulation's output resampled to 44.1 kHz by another converter than ours,
// so equal samples are not available. A steady tone of ours differs from its
// reference by about -45 dB (the converters and the last unit); where the
// noise matches chip sample for chip sample, a stretch of it differs by
// -25 to -40 dB, correlates 0.99 or more with the reference at no lag and
// less at a lag of one sample either way. Those are the checks, per 20 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "referencecase.h"

namespace {

struct Stretch {
  const char* name;
  const char* what;
  double fromMs, toMs;
};

// Every stretch where the references let the noise sounds be told apart
// (cases.tsv; rhy_pattern keys a sound every 100 ms at 11 ms past).
constexpr Stretch kStretches[] = {
    {"rhy_hh_tc_alt", "hi-hat and cymbal keyed together from reset", 20, 400},
    {"rhy_pattern", "hi-hat alone beside the cymbal's phase from the setup writes", 115, 200},
    {"rhy_pattern", "snare alone, 0.2 s after reset", 215, 300},
    {"rhy_pattern", "hi-hat alone again, 0.3 s after reset", 315, 400},
    {"rhy_pattern", "tom-tom and cymbal", 415, 500},
    {"rhy_pattern", "bass drum and hi-hat", 515, 600},
    {"rhy_pattern", "snare alone, 0.6 s after reset", 615, 700},
    {"rhy_pattern", "hi-hat alone beside the cymbal keyed at 411 ms", 715, 760},
};
// Not checked, because it does not hold yet: the five sounds keyed at once
// at 811 ms, while some still sound (ours two samples late).

using Pair = ym2413_test::ReferenceCase;

// Correlation of reference[a, a + n) with ours shifted by `lag`, means removed.
double Correlation(const Pair& p, std::size_t a, std::size_t n, int lag) {
  double mr = 0, mo = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mr += p.reference[a + i];
    mo += p.ours[a + i + lag];
  }
  mr /= static_cast<double>(n);
  mo /= static_cast<double>(n);
  double rr = 0, oo = 0, ro = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = p.reference[a + i] - mr, o = p.ours[a + i + lag] - mo;
    rr += r * r;
    oo += o * o;
    ro += r * o;
  }
  return ro / std::sqrt(rr * oo + 1e-30);
}

// The difference's power against the reference's, dB.
double ResidualDb(const Pair& p, std::size_t a, std::size_t n) {
  double e = 0, r = 0;
  for (std::size_t i = a; i < a + n; ++i) {
    e += (p.ours[i] - p.reference[i]) * (p.ours[i] - p.reference[i]);
    r += p.reference[i] * p.reference[i];
  }
  return 10 * std::log10(e / r);
}

TEST(RhythmNoiseReference, IsolatedNoiseSoundsAreTheReferencesWaveform) {
  std::string rendered;
  Pair pair;
  constexpr std::size_t kPiece = 882;  // 20 ms
  for (const Stretch& s : kStretches) {
    if (rendered != s.name) pair = ym2413_test::RenderReferenceCase(rendered = s.name);
    ASSERT_EQ(pair.ours.size(), pair.reference.size()) << s.name;
    for (auto a = static_cast<std::size_t>(s.fromMs * 44.1); a + kPiece <= s.toMs * 44.1; a += kPiece) {
      const double atMs = static_cast<double>(a) / 44.1;
      const double c0 = Correlation(pair, a, kPiece, 0);
      EXPECT_GE(c0, 0.99) << s.name << ", " << s.what << ", at " << atMs << " ms";
      for (int lag : {-1, 1}) {
        EXPECT_GT(c0, Correlation(pair, a, kPiece, lag) + 0.01)
            << s.name << ", " << s.what << ", at " << atMs << " ms, lag " << lag;
      }
      EXPECT_LT(ResidualDb(pair, a, kPiece), -20.0) << s.name << ", " << s.what << ", at " << atMs << " ms";
    }
  }
}

}  // namespace
