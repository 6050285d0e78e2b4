#include "matcher/prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "literal.h"

namespace {

struct Prepared {
  std::vector<std::uint16_t> table;
  std::vector<std::int32_t> odd, total;
};

Prepared RunFast(std::vector<std::uint16_t> raw) {
  const std::size_t n = raw.size() / 128;
  Prepared p{std::move(raw), std::vector<std::int32_t>(n, -7), std::vector<std::int32_t>(n, -7)};
  matcher::PrepareToneTable(p.table.data(), n, p.odd.data(), p.total.data());
  return p;
}

Prepared RunLiteral(std::vector<std::uint16_t> raw) {
  const std::size_t n = raw.size() / 128;
  Prepared p{std::move(raw), std::vector<std::int32_t>(n, -7), std::vector<std::int32_t>(n, -7)};
  literal::PrepareToneTable(p.table.data(), n, p.odd.data(), p.total.data());
  return p;
}

void ExpectSameAsLiteral(const std::vector<std::uint16_t>& raw) {
  const Prepared want = RunLiteral(raw), got = RunFast(raw);
  ASSERT_EQ(want.odd, got.odd);
  ASSERT_EQ(want.total, got.total);
  // The compact half is the result; the leftovers behind it are never read.
  const std::size_t n = raw.size() / 128;
  for (std::size_t i = 0; i < n * 64; ++i) ASSERT_EQ(want.table[i], got.table[i]) << "value " << i;
}

// One raw entry with the given bins set.
std::vector<std::uint16_t> Entry(std::initializer_list<std::pair<int, int>> bins) {
  std::vector<std::uint16_t> e(128, 0);
  for (auto [k, v] : bins) e[k] = static_cast<std::uint16_t>(v);
  return e;
}

TEST(PrepareToneTable, FlagTotalAndTiltExamples) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> raw;
    int odd, total;
    std::vector<std::pair<int, int>> compact;  // (m, value) checks
  };
  const Case cases[] = {
      {"all zero", Entry({}), 0, 0, {{0, 0}, {8, 0}, {63, 0}}},
      {"oddSum 10 vs evenSum 160", Entry({{2, 100}, {40, 60}, {3, 10}}), 0, 170, {{1, 100}, {20, 240}}},
      {"oddSum 11 vs evenSum 160", Entry({{2, 100}, {40, 60}, {3, 11}}), 1, 171, {{1, 100}}},
      {"bin 0 counts in the total, not in evenSum", Entry({{0, 5000}, {1, 1}}), 1, 5001, {{0, 5000}}},
      {"bin 126 capped", Entry({{126, 65535}}), 0, 65535, {{63, 65535}}},
      {"bin 20 truncated", Entry({{20, 3}}), 0, 3, {{10, 4}}},
      {"bin 16 unchanged, bin 24 doubled", Entry({{16, 999}, {24, 1000}}), 0, 1999, {{8, 999}, {12, 2000}}},
      {"tilt ignored by flag and total", Entry({{100, 4000}, {101, 249}, {127, 1}}), 0, 4250, {{50, 46000}}},
      {"bins 0..15 untouched", Entry({{14, 65535}, {15, 65535}}), 1, 131070, {{7, 65535}}},
  };
  for (const Case& c : cases) {
    const Prepared p = RunFast(c.raw);
    EXPECT_EQ(c.odd, p.odd[0]) << c.what;
    EXPECT_EQ(c.total, p.total[0]) << c.what;
    for (auto [m, v] : c.compact) EXPECT_EQ(v, p.table[m]) << c.what << " m=" << m;
    ExpectSameAsLiteral(c.raw);
  }
}

TEST(PrepareToneTable, CompactsInPlaceWithEntryOneWhereEntryZerosUpperBinsWere) {
  std::vector<std::uint16_t> raw(3 * 128);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>(i * 37 % 500);
  const Prepared p = RunFast(raw);
  for (int m = 0; m < 64; ++m) {
    for (int e = 0; e < 3; ++e) {
      const int k = 2 * m;
      int v = raw[e * 128 + k];
      if (k >= 16) v = std::min(65535, v * (2 * k - 16) / 16);
      ASSERT_EQ(v, p.table[e * 64 + m]) << e << " " << m;
    }
  }
  ExpectSameAsLiteral(raw);
}

TEST(PrepareToneTable, RandomTablesMatchTheLiteral) {
  std::mt19937 rng(5);
  for (std::size_t n : {1u, 2u, 15u, 16u, 17u, 257u, 5000u}) {
    std::vector<std::uint16_t> raw(n * 128);
    std::uniform_int_distribution<int> any(0, 65535), small(0, 300), pick(0, 3);
    for (std::size_t e = 0; e < n; ++e) {
      const int kind = pick(rng);  // full range, small, sparse, odd-heavy
      for (int k = 0; k < 128; ++k) {
        int v = kind == 0 ? any(rng) : kind == 1 ? small(rng) : (kind == 2 ? (any(rng) < 4000 ? any(rng) : 0) : ((k & 1) ? small(rng) / 20 : small(rng)));
        raw[e * 128 + k] = static_cast<std::uint16_t>(v);
      }
    }
    ExpectSameAsLiteral(raw);
  }
}

TEST(PrepareToneTable, PiecesPreparedAsideGiveTheWholeTable) {
  // A table read a piece at a time is prepared into another buffer: any
  // split gives what the literal gives for the whole table at once.
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> any(0, 65535), small(0, 300);
  const std::size_t n = 3001;
  std::vector<std::uint16_t> raw(n * 128);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>(i % 3 == 0 ? any(rng) : small(rng));
  const Prepared want = RunLiteral(raw);
  for (const std::size_t piece : {1u, 7u, 1024u, 3001u}) {
    std::vector<std::uint16_t> out(n * 64, 0xdead);
    std::vector<std::int32_t> odd(n, -7), total(n, -7);
    for (std::size_t first = 0; first < n; first += piece) {
      const std::size_t count = std::min(piece, n - first);
      matcher::PrepareToneEntries(raw.data() + first * 128, count, out.data() + first * 64, odd.data() + first,
                                  total.data() + first);
    }
    EXPECT_EQ(odd, want.odd) << piece;
    EXPECT_EQ(total, want.total) << piece;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), want.table.begin())) << piece;
  }
}

}  // namespace
