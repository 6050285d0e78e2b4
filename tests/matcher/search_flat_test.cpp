// Flat frames (pitch 0) are searched in an order of their own, by a key that
// must bound every trial from below. These tests check the bound itself on
// entries chosen to strain it, and the searches that rely on it against the
// literal search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "literal.h"
#include "matcher/search.h"
#include "matcher/search_index.h"
#include "testdata.h"

namespace {

using matcher::FrameSpectra;
using matcher::Match;

// The distance of one trial on a flat side of value v, term by term.
std::int64_t FlatDistance(const std::uint16_t* c, std::int32_t gain, std::int32_t v) {
  std::int64_t d = 0;
  for (int m = 0; m < 64; ++m) {
    std::int32_t e = ((static_cast<std::int32_t>(c[m]) * gain) >> 12) - (m == 0 ? 0 : v);
    e >>= 3;
    const std::int64_t a = std::abs(e);
    d += a * a * a;
  }
  return d;
}

FrameSpectra Flat(std::int32_t v, std::int32_t total) {
  FrameSpectra f;
  f.pitch = 0;
  for (int k = 1; k < 128; ++k) f.atPitch[k] = f.atDoublePitch[k] = v;
  f.totalAtPitch = f.totalAtDoublePitch = total;
  return f;
}

TEST(FlatKey, BoundsEveryTrialTheEntryCanTake) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(0, 65535);
  struct Entry {
    std::string what;
    std::vector<std::uint16_t> values;  // 64, bin 0 first
  };
  std::vector<Entry> entries;
  const auto make = [&](const std::string& what, auto value) {
    Entry e{what, std::vector<std::uint16_t>(64)};
    for (int m = 0; m < 64; ++m) e.values[m] = static_cast<std::uint16_t>(value(m));
    entries.push_back(e);
  };
  make("all equal", [](int) { return 1000; });
  make("all largest", [](int) { return 65535; });
  make("one spike", [](int m) { return m == 7 ? 60000 : 3; });
  make("zeros and largest", [](int m) { return m % 2 ? 65535 : 0; });
  make("falling", [](int m) { return 40000 >> (m / 8); });
  make("rising", [](int m) { return 100 * m; });
  make("mostly zero", [](int m) { return m < 3 ? 20000 : 0; });
  for (int i = 0; i < 40; ++i) {
    std::uniform_real_distribution<double> u(0, 1);
    const double decay = u(rng) * 0.3, peak = 100 + u(rng) * 65000;
    make("random " + std::to_string(i), [&](int m) {
      return std::min(65535.0, peak * std::exp(-decay * m) * (0.2 + u(rng)) * (u(rng) < 0.2 ? 0 : 1));
    });
  }
  const auto& L = matcher::GainLadder();
  int trials = 0;
  for (const auto& e : entries) {
    std::int64_t sum = 0;
    for (auto x : e.values) sum += x;
    std::uint16_t sorted[63];
    std::copy(e.values.begin() + 1, e.values.end(), sorted);
    std::sort(sorted, sorted + 63);
    // Totals as the table gives them (about twice the compact sum), and the
    // extremes of what it can give.
    for (std::int64_t total : {sum, 2 * sum + 17, std::int64_t{33000}, std::int64_t{296000}, std::int64_t{8388480}}) {
      if (total <= 0) continue;
      const double key = matcher::detail::FlatKey(sorted, static_cast<std::int32_t>(total));
      const std::int64_t maxValue = total * L[253] / 260096;
      for (std::int64_t v : {16, 17, 31, 100, 333, 947, 2000, 9000, 32768}) {
        if (v > maxValue) continue;
        for (std::int64_t S : {127 * v, 127 * v + v / 2, 128 * v}) {
          int lo, hi;
          matcher::detail::GainBand(total, S, &lo, &hi);
          for (int g = std::max(lo, 1); g <= hi; ++g) {
            const std::int64_t d = FlatDistance(e.values.data(), L[g], static_cast<std::int32_t>(v));
            ++trials;
            ASSERT_LE(key, matcher::detail::FlatKeyLimit(d, static_cast<std::int32_t>(v)))
                << e.what << ", total " << total << ", v " << v << ", S " << S << ", gain " << g << ": distance " << d;
          }
        }
      }
    }
  }
  EXPECT_GT(trials, 10000);  // the cases above reach many gains
}

TEST(FlatKey, IsCloseToTheLeastOverTheGainsItCovers) {
  // A key far below the true least would be correct but useless: compare it
  // with the least of H over a fine grid of the range it covers.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 50; ++i) {
    std::uint16_t v[63];
    const double decay = u(rng) * 0.2, peak = 1000 + u(rng) * 60000;
    std::int64_t sum = 0;
    for (int m = 0; m < 63; ++m) {
      v[m] = static_cast<std::uint16_t>(peak * std::exp(-decay * m) * (0.5 + u(rng)));
      sum += v[m];
    }
    std::sort(v, v + 63);
    const auto total = static_cast<std::int32_t>(2 * sum);
    const double key = matcher::detail::FlatKey(v, total);
    // The range the key covers lies within [63.5 / (1.2 T), 256 / T] and
    // contains [63.5 / T, 256 / T].
    const auto least = [&](double a, double b) {
      double h = 1e300;
      for (int j = 0; j <= 4000; ++j) {
        const double l = a * std::pow(b / a, j / 4000.0);
        double sum = 0;
        for (double c : v) sum += std::pow(std::fabs(c * l - 1), 3);
        h = std::min(h, sum);
      }
      return h;
    };
    EXPECT_LE(key, least(63.5 / total, 256.0 / total)) << i;
    EXPECT_GE(key, 0.5 * least(63.5 / (1.2 * total), 256.0 / total)) << i;
  }
}

TEST(FindBestMatch, FlatFramesInTheirOwnOrderMatchTheLiteral) {
  // Tables with totals like real ones (never zero), flat frames of many
  // values in a row, as silence and noise give them: the searches that walk
  // the flat order and those that fall back to the blocks must all give the
  // literal result, and the walk must have been taken.
  std::mt19937 rng(8);
  for (int variant = 0; variant < 3; ++variant) {
    auto t = testdata::ShapedTable(rng, 3000 + 1000 * variant, 6 + 10 * variant, 65535, 0.1 * variant, 2);
    std::uniform_real_distribution<double> u(0, 1);
    for (std::size_t e = 0; e < t.count; ++e) {
      std::int64_t sum = 0;
      for (int m = 0; m < 64; ++m) sum += t.compact[e * 64 + m];
      t.total[e] = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum * (1 + u(rng) * 1.5), 40000, 8388480));
    }
    // A few entries near a flat shape, so that the best distances are small.
    for (int k = 0; k < 20; ++k) {
      const std::size_t e = static_cast<std::size_t>(u(rng) * t.count);
      const int level = 500 + static_cast<int>(u(rng) * 20000);
      for (int m = 0; m < 64; ++m) t.compact[e * 64 + m] = static_cast<std::uint16_t>(level * (0.8 + 0.4 * u(rng)));
    }
    matcher::detail::SearchIndex ix;
    matcher::detail::BuildSearchIndex(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, &ix);
    std::vector<FrameSpectra> frames;
    for (int v : {16, 17, 40, 100, 250, 700, 900, 5, 0, 1500, 60}) {
      frames.push_back(Flat(v, 127 * v + v / 2));
      frames.push_back(Flat(v, 127 * v));
      frames.push_back(Flat(v, 128 * v));
      frames.push_back(Flat(v, 128 * v + 1));  // outside what the analysis gives: the blocks search it
    }
    for (cpu::Isa isa : cpu::AvailableIsas()) {
      matcher::detail::SearchHints hints;
      int walked = 0;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameSpectra& f = frames[i];
        matcher::detail::SearchStats stats;
        const Match got = matcher::detail::SearchWidth(isa, ix, f, &hints, &stats);
        const Match want = literal::FindBestMatch(f, t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
        ASSERT_TRUE(want.entry == got.entry && want.gainIndex == got.gainIndex && want.pitch == got.pitch)
            << "table " << variant << ", frame " << i << " (value " << f.atPitch[1] << ", total " << f.totalAtPitch
            << "), " << cpu::IsaName(isa) << ": literal entry " << want.entry << " gain " << want.gainIndex
            << ", fast entry " << got.entry << " gain " << got.gainIndex;
        walked += stats.groups == 0 && stats.survivors > 0;
      }
      EXPECT_GT(walked, 0) << "table " << variant << ", " << cpu::IsaName(isa);
    }
  }
}

}  // namespace
