#include "tonetable/tonespectra_bounded.h"

#include <algorithm>
#include <cmath>

#include "tonetable/tonespectra_decide.h"
#include "tonetable/tonespectra_direct.h"

// Why the bound holds
// -------------------
// Notation: N = 512, u = 2^-53 (unit roundoff), gamma_n = n u / (1 - n u).
// For one variant (multiplier m, amplitude a) at position p, the literal
// computation forms x_n = fl(fl(a y_j(n)) + y_n) with j(n) = (m n + 64 p) mod N
// and re_L = sequential sum of fl(C_n x_n), C_n = cos of the running angle of
// bin k at point n (likewise im_L with the sines S_n).
//
// Exact reference: x*_n = a y_j(n) + y_n (a and the y_n are doubles, taken as
// exact reals), theta_n = 2 pi k n / N, Z* = sum x*_n e^(i theta_n). With
// Y[j] = sum_n y_n e^(2 pi i j n / N), the transform of the copy is
//   W[k] = sum over j with m j = k (mod N) of Y[j] e^(-i pi j p / 4),
// (expand y in its inverse transform; the sum over n vanishes unless
// m j = k mod N), so Z* = a W[k] + Y[k] exactly. For m = 3 there is one such j
// (3 * 171 = 1 mod 512); for m = 2 and 4 there are m of them when m divides k
// and none otherwise.
//
// Let B = sum |y_n|, A_m = sum_n |y_j(n)|, Sx = a A_m + B, Ym = max |y_n|.
// A_m does not depend on p (64 p is a multiple of 4): A_3 = B (n -> 3 n is a
// permutation), A_2 = 2 (sum over even j of |y_j|), A_4 = 4 (sum over j = 0
// mod 4). These sums are taken in any order: their rounding (relative error
// below 512 u) is covered by the widening below.
//  (1) Inner product in any order: |re_L - sum C_n x_n| <= gamma_N sum |x_n|,
//      since |C_n| <= 1.
//  (2) |x_n - x*_n| <= gamma_2 (|a y_j(n)| + |y_n|), so
//      sum |x_n| <= (1 + gamma_2) Sx and |sum cos(theta_n)(x_n - x*_n)| <= gamma_2 Sx.
//  (3) Table against true trigonometry: Delta_k = max_n |C_n - cos theta_n|
//      (and the same for the sines) is measured once from the running-angle
//      tables against reference values T of error at most mu (below), so
//      |sum (C_n - cos theta_n) x_n| <= Delta_k (1 + gamma_2) Sx.
//  (4) The computed Y~ (radix-2 transform, 9 stages): with twiddles of error
//      mu per component, conventional complex products (error at most
//      sqrt2 gamma_2 relative, Higham, Lemma 3.5) and the butterfly sums, the
//      stage error obeys e_l <= (2 + eta) e_(l-1) + eta 2^(l-1) Ym with
//      eta = sqrt2 mu + 2 sqrt2 gamma_2 + 2.1 u, e_0 = 0, since the exact stage
//      values are at most 2^l Ym in modulus. Hence every component of Y~ is
//      within eY = 1.001 eta 9 2^8 Ym of Y.
//  (5) Forming W~ and Z~ = fl(fl(a W~) + Y~[k]): each |Y[j]| <= B; a rotation
//      by an eighth root costs at most 4 u |Y| per component, and at most four
//      rotated terms are summed, so each component of W~ is within
//      4 sqrt2 eY + 29 u B of W and at most 4.1 B; the product and the sum add
//      4.1 u a B and u (4.1 a + 1.01) B.
// Altogether, for re and for im:
//   E = (gamma_N + Delta_k + gamma_2)(1 + gamma_2) Sx + (1 + 6 a) eY + u B (38 a + 2).
// The decision widens E by a factor 2, which covers the rounding of E itself
// and of its inputs B and A_m, and of the interval ends (at most
// u |re~| <= E / 512 each).
//
// Deciding: Quantize is non-decreasing in |re| and in |im| (each of its
// roundings is monotone), so with |re_L| in [|re~| - E, |re~| + E] and
// |im_L| likewise, the literal value lies between Quantize at the two corners.
// When they agree it is decided; otherwise the literal sums are evaluated.
//
// mu: T[j] = cos and sin of fl(j * fl(2 pi) / 512). The argument is within
// (u * 2 pi + 2.5e-16) <= 9.5e-16 of 2 pi j / 512, cos and sin are
// 1-Lipschitz and the C library is within one ulp (<= 2.3e-16), so
// mu = 2e-15 is safe.

namespace tonetable::spectra {

namespace {

constexpr double kU = 0x1p-53;
constexpr double kGamma2 = 2 * kU / (1 - 2 * kU);
constexpr double kGammaN = kPoints * kU / (1 - kPoints * kU);
constexpr double kMu = 2e-15;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kEta = kSqrt2 * kMu + 2 * kSqrt2 * kGamma2 + 2.1 * kU;
constexpr double kTransformErrorPerYm = 1.001 * kEta * 9 * 256;
constexpr int kInverseOf3 = 171;  // 3 * 171 = 1 mod 512

struct ReferenceTables {
  double twiddleCos[kPoints];
  double twiddleSin[kPoints];
  double slope[kBinCount];  // (gamma_N + Delta_k + mu + gamma_2)(1 + gamma_2)
  int bitReverse[kPoints];
};

ReferenceTables* BuildReferenceTables() {
  auto* t = new ReferenceTables;
  const double twoPi = 6.283185307179586;
  for (int j = 0; j < kPoints; ++j) {
    const double angle = j * (twoPi / 512.0);
    t->twiddleCos[j] = std::cos(angle);
    t->twiddleSin[j] = std::sin(angle);
    int r = 0;
    for (int b = 0; b < 9; ++b) r |= ((j >> b) & 1) << (8 - b);
    t->bitReverse[j] = r;
  }
  const RunningTrig& trig = RunningTrigTable();
  for (int k = 0; k < kBinCount; ++k) {
    double worst = 0.0;
    for (int n = 0; n < kPoints; ++n) {
      const int j = (k * n) & (kPoints - 1);
      worst = std::max(worst, std::fabs(trig.cos[k][n] - t->twiddleCos[j]));
      worst = std::max(worst, std::fabs(trig.sin[k][n] - t->twiddleSin[j]));
    }
    t->slope[k] = (kGammaN + (worst + kMu) + kGamma2) * (1 + kGamma2);
  }
  return t;
}

const ReferenceTables& References() {
  static const ReferenceTables* const tables = BuildReferenceTables();
  return *tables;
}

// The per-tone data every variant derives from.
struct ToneTransform {
  double y[kPoints];
  double yRe[kPoints];  // Y~
  double yIm[kPoints];
  double sumAbs;        // B
  double copySumAbs[5]; // A_m for m = 2, 3, 4
  double transformError;  // eY
};

void TransformTone(const std::int16_t* samples, ToneTransform* t) {
  const ReferenceTables& ref = References();
  Resample(samples, t->y);
  // Sums of |y_j| over the residues j mod 4, in four independent chains.
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  double ym = 0.0;
  for (int n = 0; n < kPoints; n += 4) {
    for (int r = 0; r < 4; ++r) {
      const double magnitude = std::fabs(t->y[n + r]);
      part[r] += magnitude;
      ym = std::max(ym, magnitude);
    }
  }
  t->sumAbs = (part[0] + part[1]) + (part[2] + part[3]);
  t->copySumAbs[2] = 2.0 * (part[0] + part[2]);
  t->copySumAbs[3] = t->sumAbs;
  t->copySumAbs[4] = 4.0 * part[0];
  t->transformError = kTransformErrorPerYm * ym;

  double* re = t->yRe;
  double* im = t->yIm;
  for (int n = 0; n < kPoints; ++n) {
    re[ref.bitReverse[n]] = t->y[n];
    im[n] = 0.0;
  }
  for (int len = 2; len <= kPoints; len <<= 1) {
    const int half = len / 2;
    const int stride = kPoints / len;
    for (int start = 0; start < kPoints; start += len) {
      for (int j = 0; j < half; ++j) {
        const double wr = ref.twiddleCos[j * stride];
        const double wi = ref.twiddleSin[j * stride];
        const int ia = start + j;
        const int ib = ia + half;
        const double tr = wr * re[ib] - wi * im[ib];
        const double ti = wr * im[ib] + wi * re[ib];
        const double ar = re[ia];
        const double ai = im[ia];
        re[ia] = ar + tr;
        im[ia] = ai + ti;
        re[ib] = ar - tr;
        im[ib] = ai - ti;
      }
    }
  }
}

// W~[k] for bins 0..127 of the copy read m times as fast at position p.
void CopyTransform(const ToneTransform& t, int m, int p, double* wRe, double* wIm) {
  constexpr double h = 0.7071067811865476;
  // e^(-i pi r / 4), r = 0..7
  static constexpr double rootCos[8] = {1, h, 0, -h, -1, -h, 0, h};
  static constexpr double rootSin[8] = {0, -h, -1, -h, 0, h, 1, h};
  for (int k = 0; k < kBinCount; ++k) {
    double sr = 0.0, si = 0.0;
    int first, count, spacing;
    if (m == 3) {
      first = (k * kInverseOf3) % kPoints, count = 1, spacing = 0;
    } else if (k % m == 0) {
      first = k / m, count = m, spacing = kPoints / m;
    } else {
      count = 0, first = 0, spacing = 0;
    }
    for (int c = 0; c < count; ++c) {
      const int j = first + c * spacing;
      const int r = (j * p) & 7;
      const double yr = t.yRe[j];
      const double yi = t.yIm[j];
      sr = sr + (yr * rootCos[r] - yi * rootSin[r]);
      si = si + (yr * rootSin[r] + yi * rootCos[r]);
    }
    wRe[k] = sr;
    wIm[k] = si;
  }
}

double FixedBound(const ToneTransform& t, double a) {
  return (1 + 6 * a) * t.transformError + kU * t.sumAbs * (38 * a + 2);
}

SignalInputs Inputs(const ToneTransform& t, int m, double a, const double* wRe,
                    const double* wIm) {
  return SignalInputs{wRe,    wIm, t.yRe, t.yIm, a, a * t.copySumAbs[m] + t.sumAbs,
                      FixedBound(t, a), References().slope};
}

using DecideFn = int (*)(const SignalInputs&, int*, double*);

// The builder has no SSE4.2 kernel: its bins gain nothing from it.
DecideFn DecideFor(cpu::Isa width) {
  switch (width) {
    case cpu::Isa::kAvx512:
      return avx512::DecideBins;
    case cpu::Isa::kAvx2:
      return avx2::DecideBins;
    case cpu::Isa::kAuto:
    case cpu::Isa::kBaseline:
    case cpu::Isa::kSse42:
      break;
  }
  return baseline::DecideBins;
}

constexpr double kZeroBins[kBinCount] = {};

}  // namespace

void EstimateSpectra(const std::int16_t* samples, SpectraEstimates* out) {
  ToneTransform t;
  TransformTone(samples, &t);
  double wRe[kBinCount], wIm[kBinCount];
  for (int v = 0; v < kVariantCount; ++v) {
    const Variant& variant = kVariants[v];
    for (int p = 0; p < kPositions; ++p) {
      CopyTransform(t, variant.multiplier, p, wRe, wIm);
      const SignalInputs in = Inputs(t, variant.multiplier, variant.amplitude, wRe, wIm);
      for (int k = 0; k < kBinCount; ++k) {
        out->re[v][p][k] = in.amplitude * in.wRe[k] + in.yRe[k];
        out->im[v][p][k] = in.amplitude * in.wIm[k] + in.yIm[k];
        out->bound[v][p][k] = in.slope[k] * in.sumAbs + in.fixed;
      }
    }
  }
}

int ComputeBounded(const std::int16_t* samples, std::uint16_t* entries, cpu::Isa width) {
  // A silent tone: every resampled point and every layered sum is 0, so is
  // every bin. (Recordings pad with silence; it costs nothing then.)
  bool silent = true;
  for (int i = 0; i < kUsedSamplesPerTone; ++i) silent = silent && samples[i] == 0;
  if (silent) {
    for (int i = 0; i < kVariantCount * kBinCount; ++i) entries[i] = 0;
    return 0;
  }
  const DecideFn decide = DecideFor(width);
  ToneTransform t;
  TransformTone(samples, &t);
  double wRe[kPositions][kBinCount], wIm[kPositions][kBinCount];
  double x[kPoints];
  int q[kPositions][kBinCount];
  double undecided[kBinCount];
  int fallbacks = 0;
  int wMultiplier = 0;
  for (int v = 0; v < kVariantCount; ++v) {
    const Variant& variant = kVariants[v];
    const int m = variant.multiplier;
    // With amplitude 0 the copy adds exactly nothing: one position serves all.
    const int positions = variant.amplitude == 0.0 ? 1 : kPositions;
    if (positions > 1 && wMultiplier != m) {
      for (int p = 0; p < kPositions; ++p) CopyTransform(t, m, p, wRe[p], wIm[p]);
      wMultiplier = m;
    }
    for (int p = 0; p < positions; ++p) {
      const SignalInputs in =
          positions > 1 ? Inputs(t, m, variant.amplitude, wRe[p], wIm[p])
                        : Inputs(t, m, 0.0, kZeroBins, kZeroBins);
      if (decide(in, q[p], undecided) == 0) continue;
      Layer(t.y, m, variant.amplitude, p, x);
      for (int k = 0; k < kBinCount; ++k) {
        if (undecided[k] == 0.0) continue;
        double literalRe, literalIm;
        DirectBin(x, k, &literalRe, &literalIm);
        q[p][k] = Quantize(literalRe, literalIm, k);
        ++fallbacks;
      }
    }
    for (int p = positions; p < kPositions; ++p) {
      for (int k = 0; k < kBinCount; ++k) q[p][k] = q[0][k];
    }
    std::uint16_t* entry = entries + v * kBinCount;
    for (int k = 0; k < kBinCount; ++k) {
      entry[k] = WeightedMean(q[0][k], q[1][k], q[2][k], q[3][k], q[4][k]);
    }
  }
  return fallbacks;
}

}  // namespace tonetable::spectra
