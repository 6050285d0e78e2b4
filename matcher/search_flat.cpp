// The flat frames' order of the index (see FlatOrder in search_index.h).
//
// A flat side has F_0 = 0 and F_m = v for m = 1..63. With y_m = C_m L / 4096 - v
// the exact term of bin m is |e_m|^3 with e_m = floor((floor(C_m L / 4096) - v) / 8)
// = y_m / 8 - delta_m, 0 <= delta_m < 9/8. So |e_m| >= |y_m| / 8 - 9/8, and by
// Minkowski's inequality over the 63 bins (bin 0's term only adds),
//   D^(1/3) >= ||y / 8||_3 - (9/8) 63^(1/3) >= (v / 8) H(lambda)^(1/3) - kFlatSlack,
// with lambda = L / (4096 v) and H(lambda) = sum_m |C_m lambda - 1|^3. An entry's
// key is a lower bound of H over every lambda its trials can take on any flat
// frame, so no trial of an entry whose key exceeds FlatKeyLimit(d, v) can
// tie or beat d.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "matcher/search.h"
#include "matcher/search_index.h"

namespace matcher::detail {
namespace {

// The gains a trial can take on a flat frame (v >= kFlatMinValue,
// 127 v <= S <= 128 v), as lambda = L / (4096 v):
//  - above: a gain g > 2 needs T L[g] < 8192 S <= 8192 * 128 v, so
//    lambda < 256 / T; gains 1 and 2 give lambda <= 2 / 4096;
//  - below: a gain g < 253 needs T L[g+1] >= 2048 (S + 1) > 2048 * 127 v, so
//    L[g+1] > 260096 kFlatMinValue / T and lambda > 63.5 / (rho T), rho the
//    largest L[g+1] / L[g] among those gains (the ladder's first steps are
//    steep, which is why small values are left to the blocks); a gain g >= 253 gives
//    lambda >= L[253] / (4096 v), which is at least 63.5 / T while
//    260096 v <= T L[253] (FlatOrder::maxValue keeps the walk to such v).
void LambdaRange(std::int32_t total, double* lo, double* hi) {
  const auto& L = GainLadder();
  // rhoFrom[g]: the largest L[h+1] / L[h] over h >= g (the ladder rises, so
  // the gains with L[g+1] above a bound are those from some g on).
  static const auto rhoFrom = [&] {
    std::array<double, kGainSteps> r{};
    for (int g = kGainSteps - 2; g >= 1; --g) {
      r[g] = std::max(g + 2 < kGainSteps ? r[g + 1] : 0.0, static_cast<double>(L[g + 1]) / L[g]);
    }
    return r;
  }();
  const double T = total;
  *hi = std::max(256.0 / T, 2.0 / 4096.0);
  // The first g with L[g+1] > 260096 kFlatMinValue / T (or the last, when none is).
  const auto first = std::upper_bound(L.begin() + 2, L.end(), 260096.0 * kFlatMinValue / T,
                                      [](double x, std::int32_t l) { return x < l; });
  const int g = std::min<int>(static_cast<int>(first - L.begin()) - 1, kGainSteps - 2);
  const double rho = std::max(1.0, rhoFrom[g]);
  *lo = 63.5 / (rho * T);
}

// H and its derivative in the form of one stretch between breakpoints:
// with A_k = sum over C lambda >= 1 of C^k minus the sum over the rest,
//   H = A3 l^3 - 3 A2 l^2 + 3 A1 l - A0,  H' = 3 A3 l^2 - 6 A2 l + 3 A1.
struct Cubic {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  double H(double l) const { return ((a3 * l - 3 * a2) * l + 3 * a1) * l - a0; }
  double Slope(double l) const { return (3 * a3 * l - 6 * a2) * l + 3 * a1; }
  void MoveUp(double c) {  // c's term turns from (1 - c l)^3 to (c l - 1)^3
    a0 += 2;
    a1 += 2 * c;
    a2 += 2 * c * c;
    a3 += 2 * c * c * c;
  }
};

}  // namespace

double FlatKey(const std::uint16_t* ascending, std::int32_t total) {
  if (total <= 0) return 0;  // no useful range: never pruned
  double lo, hi;
  LambdaRange(total, &lo, &hi);
  // Start with every value below: then each breakpoint 1 / C, from the
  // largest C down, moves one value up.
  Cubic f;
  for (int m = 0; m < 63; ++m) {
    const double c = ascending[m];
    f.a0 -= 1;
    f.a1 -= c;
    f.a2 -= c * c;
    f.a3 -= c * c * c;
  }
  int next = 62;  // the largest value not yet moved up
  const auto moveUpTo = [&](double l) {
    while (next >= 0 && ascending[next] > 0 && ascending[next] * l >= 1) f.MoveUp(ascending[next--]);
  };
  const auto margin = [&](double l) {
    double s = 63;
    for (int m = 0; m < 63; ++m) {
      const double t = ascending[m] * l;
      s += t * t * t + 3 * t * t + 3 * t;
    }
    return 1e-9 * s;
  };
  moveUpTo(lo);
  double a = lo;
  if (f.Slope(a) >= 0) return std::max(0.0, f.H(a) - margin(a));  // rising from the start
  // Walk the stretches between breakpoints until the slope turns.
  while (true) {
    const double b = next >= 0 && ascending[next] > 0 ? std::min(hi, 1.0 / ascending[next]) : hi;
    if (f.Slope(b) >= 0) {
      // The least lies in [a, b]: narrow it down by halves, then bound it
      // from below by the tangent at the left end (H is convex).
      double p = a, q = b;
      for (int i = 0; i < 60 && q - p > 1e-15 * q; ++i) {
        const double mid = 0.5 * (p + q);
        (f.Slope(mid) < 0 ? p : q) = mid;
      }
      const double bound = f.H(p) + std::min(0.0, f.Slope(p)) * (q - p);
      return std::max(0.0, bound - margin(q));
    }
    if (b >= hi) return std::max(0.0, f.H(hi) - margin(hi));  // falling to the end
    // Past the breakpoint of the value at `next` (1 / C times C may round
    // below 1, so it moves up by name), and of any equal to it.
    a = b;
    f.MoveUp(ascending[next--]);
    moveUpTo(b);
  }
}

double FlatKeyLimit(std::int64_t d, std::int32_t v) {
  // Keys above this cannot give a distance of d or less; the slack makes up
  // for every rounding of this arithmetic.
  const double root = std::cbrt(static_cast<double>(d));
  const double h = (root * (1 + 1e-9) + kFlatSlack + 1e-6) * 8.0 / v;
  return h * h * h * (1 + 1e-9);
}

}  // namespace matcher::detail
