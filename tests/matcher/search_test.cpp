#include "matcher/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/workerpool.h"
#include "literal.h"
#include "matcher/prepare.h"
#include "matcher/search_index.h"
#include "matcher/sortinpieces.h"
#include "testdata.h"

namespace {

using matcher::FrameSpectra;
using matcher::Match;

std::string Show(const Match& m) {
  return "(entry " + std::to_string(m.entry) + ", gain " + std::to_string(m.gainIndex) + ", pitch " +
         std::to_string(m.pitch) + ")";
}

// Searches with every available path and checks they agree with the literal
// search; returns the literal's result.
Match SearchAllPaths(const testdata::Table& t, const FrameSpectra& f, const std::string& what = "") {
  const Match want = literal::FindBestMatch(f, t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
  for (cpu::Isa isa : cpu::AvailableIsas()) {
    for (int threads : {1, 2, 3, 7}) {
      matcher::Searcher s(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, isa, threads);
      const Match got = s.FindBestMatch(f);
      EXPECT_TRUE(want.entry == got.entry && want.gainIndex == got.gainIndex && want.pitch == got.pitch)
          << what << " " << cpu::IsaName(isa) << " threads " << threads << ": literal " << Show(want)
          << ", fast " << Show(got);
    }
  }
  return want;
}

testdata::Table EmptyTable(std::size_t n) {
  testdata::Table t;
  t.count = n;
  t.compact.assign(n * 64, 0);
  t.oddFlag.assign(n, 0);
  t.total.assign(n, 0);
  return t;
}

FrameSpectra FlatFrame(int bin, int total, int pitch = 100) {
  FrameSpectra f;
  f.pitch = pitch;
  for (int k = 0; k < 128; ++k) f.atPitch[k] = f.atDoublePitch[k] = bin;
  f.totalAtPitch = f.totalAtDoublePitch = total;
  return f;
}

TEST(GainLadder, KnownValuesAndShape) {
  const auto& L = matcher::GainLadder();
  const std::pair<int, int> known[] = {{0, 0},     {11, 11},    {12, 13},    {50, 55},   {100, 132},
                                       {150, 342}, {200, 1313}, {235, 4036}, {236, 4172}, {254, 7656},
                                       {255, 7922}};
  for (auto [i, v] : known) EXPECT_EQ(v, L[i]) << "L[" << i << "]";
  for (int i = 0; i <= 11; ++i) EXPECT_EQ(i, L[i]);
  for (int i = 1; i < 256; ++i) EXPECT_LT(L[i - 1], L[i]);
  const auto lit = literal::GainLadder();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lit[i], L[i]) << i;
}

TEST(FindBestMatch, GainBandExamples) {
  struct Case {
    std::int32_t T, S;
    int lo, hi;
  };
  // Silent frame: total <= 682 or >= 2048 gives band 0..0 or 0..2, 683..1023 gives 2..2,
  // 1024..2047 gives 1..2; total 0 in a frame with S > 0 gives 253..255.
  const Case cases[] = {{0, 0, 0, 0},        {682, 0, 0, 0},     {683, 0, 2, 2},     {1023, 0, 2, 2},
                        {1024, 0, 1, 2},     {2047, 0, 1, 2},    {2048, 0, 0, 2},    {8388480, 0, 0, 2},
                        {0, 1, 253, 255},    {0, 4194304, 253, 255}, {100000, 50000, -1, -1},
                        {8388480, 4194304, -1, -1}, {1, 4194304, -1, -1}};
  for (const Case& c : cases) {
    int lo, hi;
    literal::GainBand(c.T, c.S, &lo, &hi);
    if (c.lo >= 0) {
      EXPECT_EQ(c.lo, lo) << c.T << " " << c.S;
      EXPECT_EQ(c.hi, hi) << c.T << " " << c.S;
    }
    // An all-zero entry scores alike at every gain in a zero frame: the
    // search reports the band's first index.
    auto t = EmptyTable(1);
    t.total[0] = c.T;
    const Match low = SearchAllPaths(t, FlatFrame(0, c.S), "band low");
    EXPECT_EQ(lo, low.gainIndex) << c.T << " " << c.S;
    // Values of 32768 against a frame of 32768: while L <= 4096 each step
    // up brings every bin strictly nearer, so the band's last index wins.
    if (matcher::GainLadder()[hi] <= 4096) {
      std::fill(t.compact.begin(), t.compact.end(), 32768);
      const Match high = SearchAllPaths(t, FlatFrame(32768, c.S), "band high");
      EXPECT_EQ(hi, high.gainIndex) << c.T << " " << c.S;
    }
  }
}

TEST(GainBand, EqualsTheWrittenScansAtEveryEdge) {
  // The band comes from two quotients; the scans it stands for are checked
  // where each of their tests turns, at every ladder step, and at random.
  const auto& L = matcher::GainLadder();
  const std::int64_t totals[] = {0, 1, 2, 3, 682, 683, 1023, 1024, 2047, 2048, 2049, 8191, 8192, 12345,
                                 65535, 1000003, 4194240, 4194304, 8388480};
  std::vector<std::pair<std::int64_t, std::int64_t>> cases;
  for (std::int64_t T : totals) {
    for (int g = 0; g < 256; ++g) {
      const std::int64_t low = (T * L[g]) >> 11, high = (T * L[g]) >> 13;
      for (std::int64_t S : {low - 1, low, low + 1, high - 1, high, high + 1}) {
        if (S >= 0) cases.emplace_back(T, S);
      }
    }
  }
  std::mt19937 rng(8);
  std::uniform_int_distribution<std::int64_t> total(0, 8388480), side(0, 4194304);
  for (int k = 0; k < 20000; ++k) cases.emplace_back(total(rng), side(rng) >> (k % 23));
  for (const auto& [T, S] : cases) {
    int lo, hi, wantLo, wantHi;
    matcher::detail::GainBand(T, S, &lo, &hi);
    literal::GainBand(T, S, &wantLo, &wantHi);
    ASSERT_TRUE(lo == wantLo && hi == wantHi) << "T " << T << ", S " << S << ": " << lo << ".." << hi
                                              << ", scans " << wantLo << ".." << wantHi;
  }
}

// Builds a compact entry whose trial at gain L[2] = 2 (C >> 11 in every bin)
// against a frame of 24 in every bin gives the differences `diff`.
std::vector<std::uint16_t> EntryWithDifferences(const std::vector<int>& diff) {
  std::vector<std::uint16_t> c(64);
  for (int m = 0; m < 64; ++m) c[m] = static_cast<std::uint16_t>((24 + diff[m % diff.size()]) << 11);
  return c;
}

// An entry of the same kind whose distance is exactly r, from per-bin costs 0, 1, 8 and 27.
std::vector<std::uint16_t> EntryWithDistance(std::int64_t r) {
  for (int n3 = 0; n3 <= 64; ++n3) {
    for (int n2 = 0; n3 + n2 <= 64; ++n2) {
      const std::int64_t n1 = r - 27 * n3 - 8 * n2;
      if (n1 < 0 || n3 + n2 + n1 > 64) continue;
      std::vector<int> diff(64, 0);
      int m = 0;
      for (int i = 0; i < n3; ++i) diff[m++] = -24;
      for (int i = 0; i < n2; ++i) diff[m++] = -16;
      for (int i = 0; i < n1; ++i) diff[m++] = -8;
      return EntryWithDifferences(diff);
    }
  }
  ADD_FAILURE() << "no entry of distance " << r;
  return {};
}

TEST(FindBestMatch, ScoresCoarsenedDifferencesByTheirCubes) {
  struct Case {
    std::vector<int> diff;
    std::int64_t score;
  };
  const Case cases[] = {
      {{0}, 0},  {{1}, 0},   {{5}, 0},   {{7}, 0}, {{0, 1, 2, 3, 4, 5, 6, 7}, 0}, {{-1}, 64},
      {{-8}, 64}, {{-9}, 512}, {{-24}, 1728}, {{-24, 0}, 864}, {{-1, 0}, 32},  {{7, -17, 3, -2}, 16 * 27 + 16},
  };
  // Entries 0 and 1 share tone 0, so both meet the same frame; the frame total
  // 0 and entry totals of 700 give the single gain step 2.
  for (const Case& c : cases) {
    auto test = EntryWithDifferences(c.diff);
    const FrameSpectra f = FlatFrame(24, 0);
    EXPECT_EQ(c.score, literal::TrialDistance(test.data(), 2, f.atDoublePitch));
    for (std::int64_t r : {c.score, c.score - 1}) {
      if (r < 0 || r == 1727) continue;  // 1727 cannot be made from 64 cubes of 0..3
      auto t = EmptyTable(2);
      t.total = {700, 700};
      std::copy(test.begin(), test.end(), t.compact.begin());
      auto ref = EntryWithDistance(r);
      std::copy(ref.begin(), ref.end(), t.compact.begin() + 64);
      const Match m = SearchAllPaths(t, f, "score");
      // The test entry keeps the lead on a tie and loses to anything smaller.
      EXPECT_EQ(r == c.score ? 0 : 1, m.entry) << "expected score " << c.score;
      EXPECT_EQ(2, m.gainIndex);
    }
  }
}

TEST(FindBestMatch, TiesGoToTheLowestEntryThenTheLowestGain) {
  std::mt19937 rng(3);
  auto t = EmptyTable(64);
  std::uniform_int_distribution<int> v(0, 20000);
  for (auto& x : t.compact) x = static_cast<std::uint16_t>(v(rng));
  for (auto& x : t.total) x = 2000000;
  // Entries 40 and 45 are identical; 45 is also identical to the frame at some gain.
  for (int m = 0; m < 64; ++m) t.compact[45 * 64 + m] = t.compact[40 * 64 + m];
  FrameSpectra f = testdata::FrameNearEntry(rng, t, 40, 4000, 0, 150);
  f.totalAtPitch = f.totalAtDoublePitch = 1000000;
  EXPECT_EQ(40, SearchAllPaths(t, f, "tie").entry);
  t.oddFlag[40] = 1;  // flagged entries are skipped
  EXPECT_EQ(45, SearchAllPaths(t, f, "flagged").entry);
  // Total 0 in a loud frame: three alike trials, 253 reported.
  auto z = EmptyTable(3);
  z.oddFlag = {1, 0, 0};
  const Match m = SearchAllPaths(z, FlatFrame(500, 64000), "zero total");
  EXPECT_EQ(1, m.entry);
  EXPECT_EQ(253, m.gainIndex);
}

TEST(FindBestMatch, DoublePitchForToneIndicesThatAreMultiplesOf16) {
  std::mt19937 rng(8);
  auto t = testdata::ShapedTable(rng, 600, 6, 30000, 0.0, 0);
  for (int best : {0, 15, 16, 255, 256, 271, 272, 511, 512, 599}) {
    for (int pitch : {0, 1, 137, 65535}) {
      FrameSpectra f = testdata::FrameNearEntry(rng, t, best, 3000, 0, pitch);
      f.totalAtPitch = f.totalAtDoublePitch = static_cast<std::int32_t>(std::int64_t{t.total[best]} * 3000 / 4096);
      // Make the chosen entry unique and unbeatable: an exact image of the frame.
      const Match m = SearchAllPaths(t, f, "pitch");
      const bool doubled = (m.entry / 16) % 16 == 0;
      EXPECT_EQ(doubled ? 2 * pitch : pitch, m.pitch) << m.entry;
    }
  }
}

TEST(FindBestMatch, NoCandidatesWhenEveryEntryIsFlagged) {
  auto t = EmptyTable(40);
  t.oddFlag.assign(40, 1);
  matcher::Searcher s(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
  EXPECT_FALSE(s.HasCandidates());
  Match got[3] = {{5, 6, 7}, {5, 6, 7}, {5, 6, 7}};
  s.FindBestMatches(3, [](std::size_t) { return FlatFrame(10, 1280); }, got);
  for (const Match& m : got) EXPECT_TRUE(m.entry == 0 && m.gainIndex == 0 && m.pitch == 0) << Show(m);
  t.oddFlag[39] = 0;
  matcher::Searcher s2(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
  EXPECT_TRUE(s2.HasCandidates());
}

TEST(FindBestMatch, RandomShapedTablesMatchTheLiteral) {
  std::mt19937 rng(2024);
  struct Shape {
    std::size_t count;
    int shapes, maxValue, jitter, noise;
    double flagged;
  };
  const Shape shapes[] = {{300, 3, 2000, 1, 2, 0.1},    {1000, 5, 40000, 3, 8, 0.3},
                          {2048, 20, 65535, 0, 0, 0.0}, {4096, 8, 12000, 2, 30, 0.5},
                          {777, 2, 300, 0, 1, 0.05},    {3000, 40, 65535, 200, 500, 0.2},
                          {40000, 60, 65535, 1, 4, 0.6}};
  std::uniform_int_distribution<int> gain(0, 255);
  const auto& L = matcher::GainLadder();
  for (const Shape& s : shapes) {
    const auto t = testdata::ShapedTable(rng, s.count, s.shapes, s.maxValue, s.flagged, s.jitter);
    std::vector<std::unique_ptr<matcher::Searcher>> searchers;
    for (auto isa : cpu::AvailableIsas()) {
      for (int threads : {1, 2, 3, 7}) {
        searchers.push_back(std::make_unique<matcher::Searcher>(t.compact.data(), t.oddFlag.data(),
                                                                t.total.data(), t.count, isa, threads));
      }
    }
    std::uniform_int_distribution<int> level(0, 3000);
    for (int i = 0; i < 32; ++i) {
      std::uniform_int_distribution<std::size_t> pick(0, t.count - 1);
      FrameSpectra f = testdata::FrameNearEntry(rng, t, pick(rng), L[gain(rng)], s.noise, 100 + i);
      if (i >= 24) {
        // A pitch-0 frame: one value in every bin, bin 0 zeroed, totals as analysed.
        const int v = i == 24 ? 0 : level(rng);
        f = FlatFrame(v, 127 * v + v / 2, 0);
        f.atPitch[0] = f.atDoublePitch[0] = 0;
      }
      const Match want = literal::FindBestMatch(f, t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
      for (std::size_t k = 0; k < searchers.size(); ++k) {
        const Match got = searchers[k]->FindBestMatch(f);
        ASSERT_TRUE(want.entry == got.entry && want.gainIndex == got.gainIndex && want.pitch == got.pitch)
            << "table " << s.count << " frame " << i << " path " << k << ": literal " << Show(want)
            << ", fast " << Show(got);
      }
    }
  }
}

TEST(FindBestMatch, FramesMetAgainInSequenceAndInRuns) {
  // One searcher over a run of frames, as the conversion uses it: frames
  // repeat (silence, pitch-0 frames of one level), recent winners are tried
  // first; none of that may change a result. Frames come one call each, or
  // in runs shared out among the threads: then every frame's result must be
  // the literal one whatever the run's length, its repeats (within the run
  // and from earlier runs) and the thread that took it, and each frame must
  // be asked for exactly once.
  std::mt19937 rng(31);
  const auto t = testdata::ShapedTable(rng, 2500, 12, 50000, 0.2, 2);
  std::vector<FrameSpectra> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(testdata::FrameNearEntry(rng, t, (i * 397) % t.count, 1000 + 300 * i, 20, 90 + i));
  frames.push_back(FlatFrame(0, 0, 0));
  frames.push_back(FlatFrame(37, 37 * 127 + 18, 0));
  const int order[] = {0, 1, 0, 10, 11, 2, 11, 3, 3, 10, 4, 5, 6, 0, 7, 8, 9, 11, 1, 1, 2, 10};
  constexpr std::size_t kCount = std::size(order);
  std::vector<Match> want;
  for (int i : order) {
    want.push_back(literal::FindBestMatch(frames[i], t.compact.data(), t.oddFlag.data(), t.total.data(), t.count));
  }
  const auto expectWanted = [&](const std::vector<Match>& got, const std::string& what) {
    for (std::size_t k = 0; k < kCount; ++k) {
      EXPECT_TRUE(want[k].entry == got[k].entry && want[k].gainIndex == got[k].gainIndex &&
                  want[k].pitch == got[k].pitch)
          << what << ", frame " << k << ": literal " << Show(want[k]) << ", fast " << Show(got[k]);
    }
  };
  for (auto isa : cpu::AvailableIsas()) {
    {
      matcher::Searcher s(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, isa);
      std::vector<Match> got;
      for (int i : order) {
        FrameSpectra copy = frames[i];
        got.push_back(s.FindBestMatch(copy));
      }
      expectWanted(got, std::string(cpu::IsaName(isa)) + " one call per frame");
    }
    for (int threads : {1, 2, 3, 7}) {
      for (std::size_t run : {std::size_t{1}, std::size_t{2}, std::size_t{5}, kCount}) {
        const std::string what = std::string(cpu::IsaName(isa)) + " threads " + std::to_string(threads) +
                                 " runs of " + std::to_string(run);
        matcher::Searcher s(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, isa, threads);
        std::vector<Match> got(kCount);
        std::atomic<int> asked[kCount] = {};
        for (std::size_t first = 0; first < kCount; first += run) {
          const std::size_t n = std::min(run, kCount - first);
          s.FindBestMatches(
              n,
              [&](std::size_t i) {
                asked[first + i].fetch_add(1);
                return frames[order[first + i]];
              },
              got.data() + first);
        }
        for (std::size_t k = 0; k < kCount; ++k) EXPECT_EQ(1, asked[k].load()) << what << ", frame " << k;
        expectWanted(got, what);
      }
    }
  }
}

TEST(FindBestMatch, PreparedRandomTablesAgainstAnalysedFrames) {
  // The whole chain on small data: raw entries -> prepared table; frames -> spectra.
  std::mt19937 rng(77);
  const std::size_t n = 1536;
  std::vector<std::uint16_t> raw(n * 128);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t e = 0; e < n; ++e) {
    const double peak = 200 + u(rng) * 60000, decay = 0.02 + u(rng) * 0.3;
    for (int k = 0; k < 128; ++k) {
      const double odd = (k & 1) ? u(rng) * 0.05 : 1.0;
      raw[e * 128 + k] = static_cast<std::uint16_t>(peak * std::exp(-decay * k) * odd * (0.5 + u(rng)));
    }
  }
  testdata::Table t;
  t.count = n;
  t.oddFlag.resize(n);
  t.total.resize(n);
  matcher::PrepareToneTable(raw.data(), n, t.oddFlag.data(), t.total.data());
  t.compact.assign(raw.begin(), raw.begin() + n * 64);
  for (int i = 0; i < 16; ++i) {
    const std::uint16_t pitch = static_cast<std::uint16_t>(i == 0 ? 0 : 80 + 20 * i);
    const auto bytes = testdata::VoicedFrame(rng, pitch ? pitch : 110, 500 + 2000 * i);
    SearchAllPaths(t, matcher::ComputeFrameSpectra(bytes.data(), pitch), "analysed " + std::to_string(i));
  }
}

}  // namespace

namespace {

// Everything an index holds, compared byte for byte (Block and Group have no padding).
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
bool SameIndex(const matcher::detail::SearchIndex& a, const matcher::detail::SearchIndex& b) {
  bool same = a.entryCount == b.entryCount && SameBytes(a.values, b.values) && SameBytes(a.oddFlag, b.oddFlag) &&
              SameBytes(a.total, b.total);
  for (int c = 0; c < 2; ++c) {
    same = same && SameBytes(a.blocks[c], b.blocks[c]) && SameBytes(a.groups[c], b.groups[c]) &&
           SameBytes(a.byTotal[c].total, b.byTotal[c].total) &&
           SameBytes(a.byTotal[c].lowestEntry, b.byTotal[c].lowestEntry) &&
           a.byTotal[c].lowestUpTo682 == b.byTotal[c].lowestUpTo682 && SameBytes(a.flat[c].key, b.flat[c].key) &&
           SameBytes(a.flat[c].offset, b.flat[c].offset) && a.flat[c].maxValue == b.flat[c].maxValue;
  }
  return same;
}

// A stop that the build's k-th question finds ends it there on every
// thread (no question after it), leaves nothing of the index, and a build
// afterwards gives the index a build never stopped gives. With one thread
// every question comes in one order, so each is tried; with more, the
// calling thread's share of the pieces varies, but the first questions,
// between the build's steps, always come.
TEST(BuildSearchIndex, AStopEndsTheBuildAtTheQuestionThatFindsItAndLeavesNothing) {
  namespace d = matcher::detail;
  std::mt19937 rng(9);
  const auto t = testdata::ShapedTable(rng, 3000, 10, 40000, 0.25, 2);
  const auto build = [&](d::SearchIndex* ix, cpu::WorkerPool* pool, const matcher::BuildStopQuery& stop) {
    return d::BuildSearchIndex(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, ix, pool, stop);
  };
  d::SearchIndex reference;
  ASSERT_TRUE(build(&reference, nullptr, {}));
  int questions = 0;
  {
    cpu::WorkerPool one(1);
    d::SearchIndex ix;
    ASSERT_TRUE(build(&ix, &one, [&] {
      ++questions;
      return false;
    }));
    EXPECT_TRUE(SameIndex(ix, reference));
  }
  constexpr int kStepQuestions = 7;  // the start and side 0's steps
  ASSERT_GT(questions, 100) << "the ordering asks as it halves";
  for (int threads : {1, 2, 3, 7}) {
    cpu::WorkerPool pool(threads);
    const int last = threads == 1 ? questions : kStepQuestions;
    for (int k = 1; k <= last; ++k) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stop at question " + std::to_string(k));
      d::SearchIndex ix;
      int asked = 0;
      ASSERT_FALSE(build(&ix, &pool, [&] { return ++asked >= k; }));
      EXPECT_EQ(asked, k);
      EXPECT_TRUE(SameIndex(ix, d::SearchIndex{})) << "nothing half-built is left";
      ASSERT_TRUE(build(&ix, &pool, [] { return false; }));
      EXPECT_TRUE(SameIndex(ix, reference));
    }
  }
  // Through the searcher: a stopped one has nothing to search or to match.
  matcher::Searcher stopped(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, cpu::Isa::kAuto, 3,
                            [] { return true; });
  EXPECT_TRUE(stopped.BuildStopped());
  EXPECT_FALSE(stopped.HasCandidates());
  EXPECT_FALSE(stopped.Matches(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count));
  matcher::Searcher whole(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count, cpu::Isa::kAuto, 3,
                          [] { return false; });
  EXPECT_FALSE(whole.BuildStopped());
  EXPECT_TRUE(whole.Matches(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count));
}

// The index's codes come from a table of where each code starts: every
// value gets the code that LogCode's own search for it gives.
TEST(LogCodes, TheTablesGiveLogCodesOwnCodes) {
  namespace d = matcher::detail;
  const std::uint8_t* stored = d::StoredCodes();
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(stored[v], d::StoredCode(static_cast<std::uint16_t>(v))) << v;
    ASSERT_EQ(d::LogCodeOfCount(v), d::LogCode(v)) << v;
  }
  // Beyond: every code's first whole number, its neighbours, and a spread.
  std::vector<std::int64_t> values = {0, -5, 8388480, 2147483647};
  for (int c = 0; c <= 15 * 31; ++c) {
    const auto start = static_cast<std::int64_t>(std::ceil(std::exp2(static_cast<long double>(c) / 15)));
    for (std::int64_t v : {start - 1, start, start + 1}) values.push_back(v);
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int64_t>(rng() % 2147483647u));
  for (std::int64_t v : values) {
    if (v > 2147483647) continue;
    ASSERT_EQ(d::LogCodeOfCount(v), d::LogCode(static_cast<double>(v))) << v;
  }
}

// The index's sorts: std::sort's order at every thread count, and a stop
// that ends them between pieces of some milliseconds, never later.
TEST(SortInPieces, SortsAsStdSortAndAStopEndsItAtTheNextPiece) {
  std::mt19937 rng(4);
  const auto less = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, matcher::detail::kSortPiece,
                              matcher::detail::kSortPiece + 1, std::size_t{100000}}) {
    std::vector<std::pair<int, int>> input(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = {static_cast<int>(rng() % 500), static_cast<int>(i)};
    std::shuffle(input.begin(), input.end(), rng);
    auto want = input;
    std::sort(want.begin(), want.end(), less);
    for (int threads : {1, 2, 3, 7}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", threads " + std::to_string(threads));
      cpu::WorkerPool pool(threads);
      auto got = input;
      std::atomic<int> asked{0};
      matcher::detail::SortInPieces(&pool, got.data(), n, less, [&] {
        ++asked;
        return false;
      });
      EXPECT_TRUE(got == want);
      // At least one question per piece: no step sorts much more than a piece.
      EXPECT_GE(static_cast<std::size_t>(asked.load()), (n + matcher::detail::kSortPiece - 1) / matcher::detail::kSortPiece);
      if (threads == 1 && n > 2 * matcher::detail::kSortPiece) {
        // On one thread, stopped at each question: no question after the yes,
        // and the elements are all still there.
        for (int k = 1; k <= asked.load(); ++k) {
          auto stopped = input;
          int questions = 0;
          matcher::detail::SortInPieces(&pool, stopped.data(), n, less, [&] { return ++questions >= k; });
          EXPECT_EQ(questions, k);
          std::sort(stopped.begin(), stopped.end(), less);
          EXPECT_TRUE(stopped == want) << k;
        }
      }
    }
  }
}

TEST(Searcher, MatchesOnlyExactlyTheContentsItWasBuiltFrom) {
  // A searcher kept from one table serves an equal table in another buffer
  // (the first one gone) with the literal results; any change in a flag, a
  // total or a compact value must be noticed.
  std::mt19937 rng(5);
  const auto t = testdata::ShapedTable(rng, 3000, 10, 40000, 0.25, 2);
  auto kept = std::make_unique<testdata::Table>(t);
  matcher::Searcher s(kept->compact.data(), kept->oddFlag.data(), kept->total.data(), kept->count);
  kept.reset();
  EXPECT_TRUE(s.Matches(t.compact.data(), t.oddFlag.data(), t.total.data(), t.count));
  for (int i = 0; i < 6; ++i) {
    const FrameSpectra f = testdata::FrameNearEntry(rng, t, (i * 577) % t.count, 900 + 400 * i, 10, 120 + i);
    const Match want = literal::FindBestMatch(f, t.compact.data(), t.oddFlag.data(), t.total.data(), t.count);
    const Match got = s.FindBestMatch(f);
    EXPECT_TRUE(want.entry == got.entry && want.gainIndex == got.gainIndex && want.pitch == got.pitch)
        << i << ": literal " << Show(want) << ", kept " << Show(got);
  }
  std::size_t unflagged = 0, flagged = 0;
  while (t.oddFlag[unflagged] != 0) ++unflagged;
  while (t.oddFlag[flagged] == 0) ++flagged;
  struct Change {
    const char* what;
    std::function<void(testdata::Table&)> apply;
  };
  const Change changes[] = {
      {"a compact value", [&](testdata::Table& c) { c.compact[unflagged * 64 + 63] ^= 1; }},
      {"a flagged entry's value", [&](testdata::Table& c) { c.compact[flagged * 64 + 5] ^= 1; }},
      {"a total", [&](testdata::Table& c) { c.total[unflagged] += 1; }},
      {"a flag set", [&](testdata::Table& c) { c.oddFlag[unflagged] = 1; }},
      {"a flag cleared", [&](testdata::Table& c) { c.oddFlag[flagged] = 0; }},
      {"one entry fewer", [&](testdata::Table& c) { c.count -= 1; }},
  };
  // Stretch by stretch (a table compared as it is read): only the stretch
  // that holds the change differs, and what the searcher holds is the table.
  const auto stretchesDiffering = [&](const testdata::Table& c) {
    std::vector<std::size_t> differing;
    for (std::size_t first = 0; first < c.count; first += 700) {
      const std::size_t end = std::min(c.count, first + 700);
      if (!s.EntriesMatch(first, end, c.compact.data() + first * 64, c.oddFlag.data() + first, c.total.data() + first))
        differing.push_back(first / 700);
    }
    return differing;
  };
  EXPECT_EQ(s.EntryCount(), t.count);
  EXPECT_TRUE(stretchesDiffering(t).empty());
  EXPECT_EQ(std::memcmp(s.PreparedValues(), t.compact.data(), t.count * 64 * sizeof(std::uint16_t)), 0);
  EXPECT_FALSE(s.EntriesMatch(t.count - 5, t.count + 1, t.compact.data(), t.oddFlag.data(), t.total.data()))
      << "a stretch past the end";
  for (const Change& change : changes) {
    testdata::Table c = t;
    change.apply(c);
    EXPECT_FALSE(s.Matches(c.compact.data(), c.oddFlag.data(), c.total.data(), c.count)) << change.what;
    if (c.count == t.count) {
      const std::size_t changed = std::string(change.what).find("flagged") != std::string::npos ? flagged : unflagged;
      EXPECT_EQ(stretchesDiffering(c), std::vector<std::size_t>{changed / 700}) << change.what;
    }
  }
}

}  // namespace
