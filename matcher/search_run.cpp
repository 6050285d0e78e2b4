// The per-frame search around the block test: the frame's sides and their
// windows, the order of work, the threads. Compiled once; only the block
// test (search_kernel.inc) is compiled per vector width.
//
// Exactness: the result is the lexicographic minimum of (distance, entry,
// gain index) over every trial of the written search. A trial can tie or
// beat the best distance d found so far only if each of its 64 terms is at
// most d, that is |d_m| <= r = floor(cbrt(d)) in every bin m, which confines
// its gain to a window per bin:
//   (F_m - 8r) 4096 <= C_m L  and  C_m L < (F_m + 8r + 8) 4096.
// The block test intersects these windows and the entry's gain band for a
// vector of entries at once, on a logarithmic scale (kLogSteps codes per
// octave, one byte per compact value) with every rounding taken outwards;
// narrower windows for d/2, d/4, ... then bound how many bins may be far
// off. It only ever drops trials that cannot tie or beat d; the trials left
// are scored with the exact integer steps, a survivor's gains by halves
// (a trial bounds every gain on either side of it). The order of work
// (recent winners first, groups of blocks skipped by their code and shape
// ranges, the threads each from its own span of groups) changes how fast d falls, never the
// result. Flat sides (pitch 0) instead walk the entries by a key that bounds
// all their trials from below, and stop where it passes d (search_flat.cpp).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "matcher/search_index.h"
#include "matcher/search_kernel.h"
#include "cpu/workerpool.h"

namespace matcher::detail {
namespace {

constexpr int kPrefetchAhead = 2;  // blocks
// A flat walk pays while it scores at most this share of a side's entries.
constexpr std::size_t kFlatWalkShare = 8;
constexpr int kPrefetchRows = 10;

struct Gains {
  GainTables tables;
  double logL[256];  // kLogSteps * log2(L[g]) for g >= 1
  double rho;        // largest L[i] / L[i-1] for i >= 13
  Gains() {
    const std::int32_t* L = tables.L;
    for (int g = 0; g < 256; ++g) tables.L[g] = GainLadder()[g];
    for (int g = 1; g < 256; ++g) logL[g] = kLogSteps * std::log2(static_cast<double>(L[g]));
    logL[0] = -1e9;
    tables.q13 = static_cast<std::int16_t>(LogCode(L[255]) + 2);
    tables.q253 = LogCode(L[253]);
    rho = 0;
    for (int i = 13; i < 256; ++i) rho = std::max(rho, static_cast<double>(L[i]) / L[i - 1]);
    for (int q = 0; q < kGainPositions; ++q) {
      int g = 1;
      while (g < 256 && logL[g] < q - 1e-6) ++g;
      tables.first[q] = static_cast<std::uint8_t>(std::min(g, 255));  // 256 never occurs: q13 < kGainPositions
      g = 255;
      while (g >= 1 && logL[g] > q + 1e-6) --g;
      tables.last[q] = static_cast<std::uint8_t>(g);
    }
  }
};
const Gains& Ladder() {
  static const Gains gains;
  return gains;
}

std::int64_t CubeRootFloor(std::int64_t d) {
  auto r = static_cast<std::int64_t>(std::cbrt(static_cast<double>(d)));
  const auto cube = [](std::int64_t x) { return static_cast<__int128>(x) * x * x; };
  while (r > 0 && cube(r) > d) --r;
  while (cube(r + 1) <= d) ++r;
  return r;
}

// Code positions rounded outwards, for the frame's side of a window: at most
// and at least kLogSteps log2(v). (The margin dwarfs the error of log2.)
int CodeDown(double v) { return static_cast<int>(std::floor(kLogSteps * std::log2(v) - 1e-9)); }
int CodeUp(double v) { return static_cast<int>(std::ceil(kLogSteps * std::log2(v) + 1e-9)); }

// The window of a bin whose frame value is f, for |d| <= r:
//   kLogSteps log2 L >= kLogSteps log2(low) - kLogSteps log2 C > CodeDown(low) - (code + 1),
//   kLogSteps log2 L <  kLogSteps log2(high) - kLogSteps log2 C <= CodeUp(high) - code.
// The edges carry kCodeBias, so that the stored codes subtract directly.
void Window(double f, std::int64_t r, std::int16_t* lower, std::int16_t* upper) {
  const double low = (f - 8.0 * static_cast<double>(r)) * 4096.0;
  *lower = low >= 1 ? static_cast<std::int16_t>(CodeDown(low) - 1 + kCodeBias) : std::int16_t{-30000};
  const double high = (f + 8.0 * static_cast<double>(r) + 8.0) * 4096.0;
  *upper = high < 1e15 ? static_cast<std::int16_t>(std::min(CodeUp(high) + kCodeBias, kNoLimit))
                       : static_cast<std::int16_t>(kNoLimit);
}

void MakeWindows(Side& s, std::int64_t d, std::int64_t r) {
  s.r = r;
  for (int u = 0; u < 64; ++u) Window(s.F[u], r, &s.lower[u], &s.upper[u]);
  // Narrower windows: at most 2^t - 1 bins can have |d_m|^3 > d / 2^t.
  for (int t = 0; t < kTighter; ++t) {
    const std::int64_t rt = CubeRootFloor(d >> (t + 1));
    for (int u = 0; u < kTightBins; ++u) Window(s.F[u], rt, &s.tightLower[t][u], &s.tightUpper[t][u]);
    Window(s.F[1], rt, &s.flatTightLower[t], &s.flatTightUpper[t]);
  }
  Window(s.F[1], r, &s.flatLower, &s.flatUpper);
  Window(s.F[0], r, &s.zeroLower, &s.zeroUpper);
}

// The gain band's edges in code positions, per entry of total code q:
//  - upper: the band's last gain L satisfies T L < 8192 S (or is L[2] = 2),
//    so its position is below max(kLogSteps, LogCode(8192 S) + 1 - q);
//  - lower (gains >= 1 only; the gain-0 trial is handled apart): when
//    X = 2048 (S + 1) / T > 13, the first gain of the band is at least X / rho
//    (or L[253]); the test q < lowThreshold makes sure X > 13.
void BandEdges(Side& s, const Gains& g) {
  if (s.S == 0) {
    s.bandHigh = static_cast<std::int16_t>(kLogSteps + 1);
  } else {
    s.bandHigh = static_cast<std::int16_t>(std::min<int>(CodeUp(8192.0 * s.S), kNoLimit));
  }
  const double x = 2048.0 * static_cast<double>(s.S + 1);
  s.bandLow = static_cast<std::int16_t>(CodeDown(x / g.rho) - 1);
  s.lowThreshold = static_cast<std::int16_t>(CodeDown(x / 13.0));
}

// The exact distance of one trial, term by term as written.
std::int64_t Distance(const std::uint16_t* c, std::int32_t gain, const std::int32_t* F) {
  std::int64_t acc = 0;
  for (int m = 0; m < 64; ++m) {
    std::int32_t d = ((static_cast<std::int32_t>(c[m]) * gain) >> 12) - F[m];
    d >>= 3;
    const std::int32_t a = d < 0 ? -d : d;
    acc += static_cast<std::int64_t>(a * a) * a;
  }
  return acc;
}

bool Offer(BestTrial& b, std::int64_t dist, std::int32_t entry, std::int32_t gain, std::int32_t pitch,
           std::int32_t place) {
  if (dist < b.d || (dist == b.d && (entry < b.e || (entry == b.e && gain < b.g)))) {
    b = {dist, entry, gain, pitch, place};
    return true;
  }
  return false;
}

constexpr BestTrial kNoTrial = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(),
                                0, 0, -1};

class Run {
 public:
  Run(const SearchIndex& index, const FrameSpectra& frame, BlockKernel kernel, EntryKernel entryKernel,
      SearchStats& st)
      : ix_(index), gains_(Ladder()), kernel_(kernel), entryKernel_(entryKernel), st_(st) {
    for (int c = 0; c < 2; ++c) {
      const std::int32_t* bins = c == 0 ? frame.atPitch : frame.atDoublePitch;
      Side& s = sides_[c];
      s.S = c == 0 ? frame.totalAtPitch : frame.totalAtDoublePitch;
      s.pitch = c == 0 ? frame.pitch : 2 * frame.pitch;
      for (int m = 0; m < 64; ++m) s.F[m] = bins[2 * m];
      s.flat = std::all_of(s.F + 1, s.F + 64, [&](std::int32_t f) { return f == s.F[1]; });
      s.r = -1;
      s.checkedD = std::numeric_limits<std::int64_t>::max();
      BandEdges(s, gains_);
      for (int u = 0; u < 64; ++u) {
        s.lower[u] = -30000;
        s.upper[u] = kNoLimit;
      }
    }
  }

  // Every trial of the entry at `place` in the index (see SearchHints).
  // Gain 0 is left to GainZero: its trial scores the same for every entry,
  // and GainZero offers it with the lowest entry that can take it.
  void ScoreEntry(std::int32_t place) { entryKernel_(ScanOf(place % 2), place / 2, 1, kGainSteps - 1); }

  // The gain-0 trial scores the same for every entry: only the lowest entry
  // whose band holds gain 0 can matter. Gain 0 is in the band when
  // T >= 2048 (S + 1) (the lower scan stops at 1), or, for S = 0, when the
  // band collapses to 0..0 (T <= 682).
  void GainZero(int side) {
    const Side& s = sides_[side];
    const ByTotal& t = ix_.byTotal[side];
    const std::int64_t threshold = s.S == 0 ? 2048 : 2048 * (s.S + 1);
    const auto n = std::upper_bound(t.total.begin(), t.total.end(), threshold,
                                    [](std::int64_t v, std::int32_t x) { return v > x; }) -
                   t.total.begin();
    std::int32_t e = n > 0 ? t.lowestEntry[n - 1] : -1;
    if (s.S == 0 && t.lowestUpTo682 >= 0 && (e < 0 || t.lowestUpTo682 < e)) e = t.lowestUpTo682;
    if (e < 0) return;
    static const std::uint16_t zeros[64] = {};
    ++st_.trials;
    Offer(best_, Distance(zeros, 0, s.F), e, 0, s.pitch, -1);
  }

  // A flat side searched in its flat order (see FlatOrder): false when the
  // side is not one, or when too much of the order lies under the current
  // bound for the walk to pay; the blocks then search it.
  bool FlatWalk(int side) {
    const Side& s = sides_[side];
    const FlatOrder& order = ix_.flat[side];
    const std::int32_t v = s.F[1];
    if (!s.flat || s.F[0] != 0 || v < kFlatMinValue || v > order.maxValue || s.S < 127LL * v || s.S > 128LL * v) return false;
    double limit = FlatKeyLimit(best_.d, v);
    const auto reach = std::upper_bound(order.key.begin(), order.key.end(), limit) - order.key.begin();
    if (static_cast<std::size_t>(reach) > order.key.size() / kFlatWalkShare) return false;
    const BlockScan scan = ScanOf(side);
    std::int64_t limitD = best_.d;
    for (std::size_t i = 0; i < order.key.size(); ++i) {
      if (best_.d != limitD) {
        limitD = best_.d;
        limit = FlatKeyLimit(limitD, v);
      }
      if (order.key[i] > limit) break;
      // The kernel keeps to the entry's gain band itself.
      entryKernel_(scan, order.offset[i], 1, kGainSteps - 1);
    }
    return true;
  }

  // What comes before the groups: the gain-0 trials, the recent winners,
  // and flat sides walked in their own order (walked[side]: done).
  void Begin(const SearchHints* hints, bool walked[2]) {
    for (int c = 0; c < 2; ++c) {
      if (!ix_.blocks[c].empty()) GainZero(c);
    }
    if (hints) Hints(*hints);
    for (int c = 0; c < 2; ++c) walked[c] = FlatWalk(c);
  }

  void Hints(const SearchHints& h) {
    for (std::int32_t place : h.recent) {
      if (place < 0 || static_cast<std::size_t>(place / 2) >= ix_.blocks[place % 2].size() * kBlockLanes) continue;
      ScoreEntry(place);
    }
  }

  // The group test: the least lower edge and the greatest upper edge any
  // entry of the group can have; if even those leave no gain, none can.
  bool GroupOpen(const Side& s, const Group& g) const { return ShapesOpen(s, g) && CodesOpen(s, g); }

  // The same on the scale of Q = q + the entry's total code, where a lane's
  // windows depend on its shape only, and the gain band's edges nearly not
  // at all: a group of like shapes closes for every level at once.
  bool ShapesOpen(const Side& s, const Group& g) const {
    // Each lane's band window [lo, hi] (BandWindow in search_kernel.inc),
    // moved by its total code t and widened to hold every lane's.
    const int q13 = gains_.tables.q13, q253 = gains_.tables.q253;
    int hi = std::min(std::max<int>(s.bandHigh, kLogSteps + g.totalCodeMax), q13 + g.totalCodeMax);
    int lo = g.totalCodeMin;
    if (g.totalCodeMax < s.lowThreshold) lo = std::max<int>(lo, std::min<int>(s.bandLow, q253 + g.totalCodeMin));
    return WindowsMeet(s, g.shapeMin, g.shapeMax, lo, hi);
  }

  bool CodesOpen(const Side& s, const Group& g) const {
    int hi = s.bandHigh - g.totalCodeMin;
    hi = std::min<int>(std::max(hi, kLogSteps), gains_.tables.q13);
    int lo = 0;
    if (g.totalCodeMax < s.lowThreshold) lo = std::clamp<int>(s.bandLow - g.totalCodeMax, 0, gains_.tables.q253);
    return WindowsMeet(s, g.codeMin, g.codeMax, lo, hi);
  }

  // Whether some gain position in [lo, hi] lies within every bin's window
  // for every value of the bin's range [least, most] (codes or shapes):
  // whether the greatest lower edge less most[k] lies at or below the least
  // upper edge less least[k]. Lane-wide, in 32 bits so that no difference of
  // 16-bit values wraps; lo only rises and hi only falls, so testing at the
  // end shuts what a test after every bin would.
  static bool WindowsMeet(const Side& s, const std::int16_t* least, const std::int16_t* most, int lo, int hi) {
    typedef std::int16_t V8 __attribute__((vector_size(16)));
    typedef std::int32_t V8W __attribute__((vector_size(32)));
    V8W a = V8W{} + lo, z = V8W{} + hi;
    for (int k = 0; k < 64; k += 8) {
      V8 lower, upper, mk, lk;
      std::memcpy(&lower, s.lower + k, sizeof lower);
      std::memcpy(&upper, s.upper + k, sizeof upper);
      std::memcpy(&mk, most + k, sizeof mk);
      std::memcpy(&lk, least + k, sizeof lk);
      const V8W dl = __builtin_convertvector(lower, V8W) - __builtin_convertvector(mk, V8W);
      const V8W du = __builtin_convertvector(upper, V8W) - __builtin_convertvector(lk, V8W);
      a = a > dl ? a : dl;
      z = z < du ? z : du;
    }
    for (int i = 0; i < 8; ++i) {
      lo = std::max<int>(lo, a[i]);
      hi = std::min<int>(hi, z[i]);
    }
    return lo <= hi;
  }

  Match Result() const { return {best_.e, best_.g, best_.pitch}; }
  std::int32_t BestPlace() const { return best_.place; }
  const BestTrial& BestSoFar() const { return best_; }
  // Starts from another run's best (the seeds), sharing distances through `shared`.
  void Continue(const BestTrial& seed, std::atomic<std::int64_t>* shared) {
    best_ = seed;
    shared_ = shared;
  }
  void Merge(const BestTrial& other) { Offer(best_, other.d, other.e, other.g, other.pitch, other.place); }

  void Group(int side, const Group& grp) {
    Side& s = sides_[side];
    if (best_.d == 0 && grp.minEntry > best_.e) return;
    Refresh(s);
    ++st_.groups;
    if (!GroupOpen(s, grp)) return;
    const auto& blocks = ix_.blocks[side];
    const BlockScan scan = ScanOf(side);
    for (std::int32_t bi = grp.firstBlock; bi < grp.endBlock; ++bi) {
      if (bi + kPrefetchAhead < static_cast<std::int32_t>(blocks.size())) Prefetch(blocks[bi + kPrefetchAhead]);
      if (bi != grp.firstBlock) Refresh(s);
      kernel_(scan, bi);
    }
  }

  // The lines of a block that its test reads first.
  static void Prefetch(const Block& b) {
    __builtin_prefetch(b.totalCode);
    for (int k = 0; k < kPrefetchRows; ++k) __builtin_prefetch(b.code[k]);
  }

 private:
  // What the kernels read and write for one side.
  BlockScan ScanOf(int side) {
    return {&sides_[side], side, ix_.blocks[side].data(), ix_.values.data(), &gains_.tables, &best_, &st_};
  }

  // Sharper windows once the best distance has dropped enough to matter.
  void Refresh(Side& s) {
    // Another thread's best bounds this one's as well: a trial above it
    // cannot win, and windows from it still keep every tie.
    std::int64_t d = best_.d;
    if (shared_) {
      const std::int64_t other = shared_->load(std::memory_order_relaxed);
      if (other < d) d = other;
      if (best_.d < other) Publish();
    }
    if (d == s.checkedD) return;
    s.checkedD = d;
    const std::int64_t r = CubeRootFloor(d);
    if (s.r < 0 || r * 100 < s.r * 97) {
      ++st_.limitUpdates;
      MakeWindows(s, d, r);
    }
  }

  void Publish() {
    std::int64_t cur = shared_->load(std::memory_order_relaxed);
    while (best_.d < cur && !shared_->compare_exchange_weak(cur, best_.d, std::memory_order_relaxed)) {
    }
  }

  const SearchIndex& ix_;
  const Gains& gains_;
  BlockKernel kernel_;
  EntryKernel entryKernel_;
  SearchStats& st_;
  Side sides_[2];
  BestTrial best_ = kNoTrial;
  std::atomic<std::int64_t>* shared_ = nullptr;
};

Match Search(BlockKernel kernel, EntryKernel entryKernel, const SearchIndex& index, const FrameSpectra& frame,
             SearchHints* hints, SearchStats* stats, cpu::WorkerPool* pool) {
  const int threads = pool ? pool->Size() : 1;
  std::vector<SearchStats> local(static_cast<std::size_t>(threads));
  Run run(index, frame, kernel, entryKernel, local[0]);
  bool walked[2];
  run.Begin(hints, walked);
  const std::size_t groups0 = walked[0] ? 0 : index.groups[0].size();
  const std::size_t groupCount = groups0 + (walked[1] ? 0 : index.groups[1].size());
  const auto group = [&](std::size_t i) -> std::pair<int, const Group*> {
    return i < groups0 ? std::pair{0, &index.groups[0][i]} : std::pair{1, &index.groups[1][i - groups0]};
  };
  if (threads > 1 && groupCount >= 2) {
    // The groups are dealt out in spans, one per thread, each thread taking
    // from its own a few at a time and then helping the others from their
    // back ends: each keeps to its part of the index from frame to frame
    // (its rows stay in its core's cache) and none waits for another. The
    // best of each is merged in (distance, entry, gain) order, so the result
    // does not depend on who did what.
    constexpr std::int64_t kChunk = 2;
    cpu::Dealer dealer(static_cast<std::int64_t>(groupCount), threads);
    std::atomic<std::int64_t> shared{run.BestSoFar().d};
    std::vector<std::optional<Run>> others(static_cast<std::size_t>(threads));
    for (int w = 1; w < threads; ++w) {
      others[static_cast<std::size_t>(w)].emplace(index, frame, kernel, entryKernel, local[static_cast<std::size_t>(w)]);
      others[static_cast<std::size_t>(w)]->Continue(run.BestSoFar(), &shared);
    }
    run.Continue(run.BestSoFar(), &shared);
    pool->Run([&](int w) {
      Run& r = w == 0 ? run : *others[static_cast<std::size_t>(w)];
      std::int64_t first, last;
      while (dealer.Claim(w, kChunk, &first, &last)) {
        for (std::int64_t i = first; i < last; ++i) {
          const auto [side, g] = group(static_cast<std::size_t>(i));
          r.Group(side, *g);
        }
      }
    });
    for (int w = 1; w < threads; ++w) run.Merge(others[static_cast<std::size_t>(w)]->BestSoFar());
  } else {
    for (std::size_t i = 0; i < groupCount; ++i) {
      const auto [side, g] = group(i);
      run.Group(side, *g);
    }
  }
  if (stats) {
    for (const auto& l : local) {
      stats->groups += l.groups;
      stats->blocks += l.blocks;
      stats->rows += l.rows;
      stats->survivors += l.survivors;
      stats->trials += l.trials;
      stats->limitUpdates += l.limitUpdates;
    }
  }
  if (hints && run.BestPlace() >= 0) hints->Remember(run.BestPlace());
  return run.Result();
}

// Frames searched together on one thread, each exactly as alone: the runs
// take each group in turn, so that the rows the first reads from memory are
// in cache for the others. What they lose is one another's winners as hints;
// the recent winners of earlier frames still seed every one.
void SearchTogether(BlockKernel kernel, EntryKernel entryKernel, const SearchIndex& index,
                    const FrameSpectra* const* frames, int count, SearchHints* hints, Match* out) {
  SearchStats stats;
  std::optional<Run> runs[kFramesTogether];
  bool walked[kFramesTogether][2];
  for (int f = 0; f < count; ++f) runs[f].emplace(index, *frames[f], kernel, entryKernel, stats).Begin(hints, walked[f]);
  for (int c = 0; c < 2; ++c) {
    for (const Group& g : index.groups[c]) {
      for (int f = 0; f < count; ++f) {
        if (!walked[f][c]) runs[f]->Group(c, g);
      }
    }
  }
  for (int f = 0; f < count; ++f) {
    out[f] = runs[f]->Result();
    if (hints && runs[f]->BestPlace() >= 0) hints->Remember(runs[f]->BestPlace());
  }
}

// The block test and the entry scorer of one vector width.
struct Kernels {
  BlockKernel block;
  EntryKernel entry;
};

Kernels KernelsFor(cpu::Isa isa) {
  switch (isa) {
    case cpu::Isa::kAvx512: return {ScanBlockAvx512, ScoreEntryAvx512};
    case cpu::Isa::kAvx2: return {ScanBlockAvx2, ScoreEntryAvx2};
    case cpu::Isa::kSse42: return {ScanBlockSse42, ScoreEntrySse42};
    default: return {ScanBlockBaseline, ScoreEntryBaseline};
  }
}

}  // namespace

Match SearchWidth(cpu::Isa isa, const SearchIndex& index, const FrameSpectra& frame, SearchHints* hints,
                  SearchStats* stats, cpu::WorkerPool* pool) {
  const Kernels k = KernelsFor(isa);
  return Search(k.block, k.entry, index, frame, hints, stats, pool);
}

void SearchWidthTogether(cpu::Isa isa, const SearchIndex& index, const FrameSpectra* const* frames, int count,
                         SearchHints* hints, Match* out) {
  const Kernels k = KernelsFor(isa);
  SearchTogether(k.block, k.entry, index, frames, count, hints, out);
}

}  // namespace matcher::detail
