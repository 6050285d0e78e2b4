#include "matcher/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include "matcher/search_index.h"
#include "matcher/workerpool.h"

namespace matcher {

const std::array<std::int32_t, kGainSteps>& GainLadder() {
  static const std::array<std::int32_t, kGainSteps> ladder = [] {
    std::array<std::int32_t, kGainSteps> l{};
    l[0] = 0;
    for (int i = 1; i < kGainSteps; ++i) {
      l[i] = static_cast<std::int32_t>(std::pow(1.0357, i) + i - 0.5);
    }
    return l;
  }();
  return ladder;
}

namespace detail {

namespace {

// The first gain index whose ladder value is at least v, for v in
// 0 .. L[255]; 256 above.
int FirstGainAtLeast(std::int64_t v) {
  static const std::vector<std::uint8_t> first = [] {
    const auto& L = GainLadder();
    std::vector<std::uint8_t> f(static_cast<std::size_t>(L[kGainSteps - 1]) + 1);
    int g = 0;
    for (std::size_t x = 0; x < f.size(); ++x) {
      while (L[g] < static_cast<std::int64_t>(x)) ++g;
      f[x] = static_cast<std::uint8_t>(g);
    }
    return f;
  }();
  if (v <= 0) return 0;
  return v < static_cast<std::int64_t>(first.size()) ? first[static_cast<std::size_t>(v)] : kGainSteps;
}

}  // namespace

void GainBand(std::int64_t T, std::int64_t S, int* lo, int* hi) {
  // The two scans of the written search, over a rising ladder:
  //  - lower: the first i < 254 with (T L[i]) >> 11 > S, else 254; for
  //    T > 0 that is T L[i] >= 2048 (S + 1), L[i] >= ceil(2048 (S + 1) / T);
  //  - upper: the last j > 2 with (T L[j]) >> 13 < S, else 2; for T > 0
  //    that is T L[j] < 8192 S, L[j] < ceil(8192 S / T).
  // So each is where the ladder first reaches a quotient: one division and
  // one look-up instead of a scan (or a bisection, whose branches a
  // processor cannot foresee).
  int i, j;
  if (T == 0) {
    i = 254;
    j = S > 0 ? 255 : 2;
  } else {
    i = std::min(FirstGainAtLeast((2048 * (S + 1) + T - 1) / T), 254);
    j = std::max(FirstGainAtLeast((8192 * S + T - 1) / T) - 1, 2);
  }
  int l = i - 1 < 0 ? 0 : i - 1;
  if (l > j) l = j = 0;
  *lo = l;
  *hi = j;
}

std::int16_t LogCode(double v) {
  if (v < 1) return kZeroCode;
  // In long double, so that the floor is right unless v lies within 1e-18
  // (relative) of a power 2^(c / kLogSteps), which no integer of this range does.
  const long double x = static_cast<long double>(v);
  auto c = static_cast<int>(std::floor(kLogSteps * std::log2(x)));
  while (c > 0 && std::exp2(static_cast<long double>(c) / kLogSteps) > x) --c;
  while (std::exp2(static_cast<long double>(c + 1) / kLogSteps) <= x) ++c;
  return static_cast<std::int16_t>(c);
}

std::uint8_t StoredCode(std::uint16_t v) {
  return v == 0 ? 0 : static_cast<std::uint8_t>(LogCode(v) + kCodeBias);
}

SearchHints::SearchHints() { std::fill(std::begin(recent), std::end(recent), -1); }

void SearchHints::Remember(std::int32_t place) {
  for (int i = 0; i < kRecentWinners; ++i) {
    if (recent[i] == place) {
      for (int k = i; k > 0; --k) recent[k] = recent[k - 1];
      recent[0] = place;
      return;
    }
  }
  for (int k = kRecentWinners - 1; k > 0; --k) recent[k] = recent[k - 1];
  recent[0] = place;
}

namespace {

// Orders a side's entries so that consecutive ones have close codes: halves
// recursively on the code that spreads most (judged on a sample of the set).
// `codes` holds each entry's 64 stored codes, in the order of `list`'s
// original entries (index = position in the side's list).
void OrderRange(std::vector<std::int32_t>& list, std::size_t begin, std::size_t end, const std::int16_t* codes) {
  if (end - begin <= static_cast<std::size_t>(kBlockLanes)) return;
  const auto key = [&](std::int32_t i, int m) { return codes[static_cast<std::size_t>(i) * 64 + m]; };
  const std::size_t n = end - begin;
  const std::size_t stride = std::max<std::size_t>(1, n / 128);
  int dim = 0, spread = -1;
  for (int m = 0; m < 64; ++m) {
    int lo = 1 << 30, hi = -(1 << 30);
    for (std::size_t i = begin; i < end; i += stride) {
      lo = std::min<int>(lo, key(list[i], m));
      hi = std::max<int>(hi, key(list[i], m));
    }
    if (hi - lo > spread) {
      spread = hi - lo;
      dim = m;
    }
  }
  // Halves on a multiple of the block size, so blocks never straddle.
  std::size_t half = (n / 2 + kBlockLanes - 1) / kBlockLanes * kBlockLanes;
  if (half >= n) half = n / 2;
  std::nth_element(list.begin() + begin, list.begin() + begin + half, list.begin() + end,
                   [&](std::int32_t a, std::int32_t b) {
                     const int ka = key(a, dim), kb = key(b, dim);
                     return ka != kb ? ka < kb : a < b;
                   });
  OrderRange(list, begin, begin + half, codes);
  OrderRange(list, begin + half, end, codes);
}

// Returns the side's entries in block order. scratch: room for 64 16-bit
// values per entry (the shapes the ordering compares), overwritten.
//
// Entries are ordered by shape: their codes less the code of their total,
// which is what a gain leaves unchanged. A group of like shapes at any
// levels then has narrow shape ranges, and its test (GroupOpen in
// search_run.cpp) can shut it for every gain at once.
std::vector<std::int32_t> OrderForGroups(const std::vector<std::int32_t>& entries, const std::uint16_t* compact,
                                         const std::int32_t* entryTotal, const std::vector<std::uint8_t>& code,
                                         std::int16_t* scratch) {
  std::int16_t* codes = scratch;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint16_t* v = compact + static_cast<std::size_t>(entries[i]) * 64;
    const int t = LogCode(entryTotal[entries[i]]);
    for (int m = 0; m < 64; ++m) codes[i * 64 + m] = static_cast<std::int16_t>(code[v[m]] - t);
  }
  std::vector<std::int32_t> positions(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) positions[i] = static_cast<std::int32_t>(i);
  OrderRange(positions, 0, positions.size(), codes);
  for (std::size_t i = 0; i < entries.size(); ++i) positions[i] = entries[positions[i]];
  return positions;
}

// Entries by falling total: only where the lowest entry changes, since the
// lowest entry among those of total >= x is that of the last such change at
// a total >= x.
void BuildByTotal(const std::vector<std::int32_t>& entries, const std::int32_t* entryTotal, ByTotal* t) {
  std::vector<std::pair<std::int32_t, std::int32_t>> sorted;
  sorted.reserve(entries.size());
  for (std::int32_t e : entries) sorted.emplace_back(entryTotal[e], e);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  for (const auto& [total, e] : sorted) {
    if (e < lowest) {
      lowest = e;
      t->total.push_back(total);
      t->lowestEntry.push_back(lowest);
    }
    if (total <= 682 && (t->lowestUpTo682 < 0 || e < t->lowestUpTo682)) t->lowestUpTo682 = e;
  }
}

}  // namespace

void BuildSearchIndex(const std::uint16_t* compact, const std::int32_t* oddFlag,
                      const std::int32_t* entryTotal, std::size_t entryCount, SearchIndex* index) {
  index->entryCount = entryCount;
  // Sized before they are filled, and the ordering's scratch inside the
  // values' own room: the build leaves few holes in the heap behind it.
  index->values.resize(entryCount * 64);
  std::size_t sideCount[2] = {0, 0};
  for (std::size_t e = 0; e < entryCount; ++e) {
    if (oddFlag[e] == 0) ++sideCount[(e / 16) % 16 == 0 ? 1 : 0];
  }
  std::vector<std::int32_t> side[2];
  for (int c = 0; c < 2; ++c) side[c].reserve(sideCount[c]);
  for (std::size_t e = 0; e < entryCount; ++e) {
    if (oddFlag[e] != 0) continue;
    side[(e / 16) % 16 == 0 ? 1 : 0].push_back(static_cast<std::int32_t>(e));
  }
  // A compact value's code depends only on the value: one table for all.
  static const std::vector<std::uint8_t> code = [] {
    std::vector<std::uint8_t> c(65536);
    for (int v = 0; v < 65536; ++v) c[v] = StoredCode(static_cast<std::uint16_t>(v));
    return c;
  }();
  for (int c = 0; c < 2; ++c) {
    // Before the big arrays, so that its scratch leaves no hole among them.
    BuildByTotal(side[c], entryTotal, &index->byTotal[c]);
    const std::size_t blockCount = (side[c].size() + kBlockLanes - 1) / kBlockLanes;
    const auto list =
        OrderForGroups(side[c], compact, entryTotal, code, reinterpret_cast<std::int16_t*>(index->values.data()));
    auto& blocks = index->blocks[c];
    blocks.assign(blockCount, Block{});
    // Flat keys by offset, rounded down to floats (a smaller key only prunes less).
    std::vector<float> flatKey(blockCount * kBlockLanes, 0.0f);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      Block& k = blocks[b];
      for (int l = 0; l < kBlockLanes; ++l) {
        const std::size_t i = b * kBlockLanes + l;
        if (i < list.size()) {
          const std::int32_t e = list[i];
          const std::uint16_t* v = compact + static_cast<std::size_t>(e) * 64;
          for (int m = 0; m < 64; ++m) k.code[m][l] = code[v[m]];
          // Codes rise with values, so the extreme values carry the extreme codes.
          std::uint16_t sorted[63];
          std::copy(v + 1, v + 64, sorted);
          std::sort(sorted, sorted + 63);
          const double key = FlatKey(sorted, entryTotal[e]);
          float down = static_cast<float>(key);
          if (down > key) down = std::nextafter(down, 0.0f);
          flatKey[i] = down;
          for (int r = 0; r < kOrderRows; ++r) {
            k.low[r][l] = code[sorted[r]];
            k.high[r][l] = code[sorted[62 - r]];
          }
          k.entry[l] = e;
          k.total[l] = entryTotal[e];
          k.totalCode[l] = LogCode(entryTotal[e]);
        } else {
          for (int m = 0; m < 64; ++m) k.code[m][l] = 0;
          for (int r = 0; r < kOrderRows; ++r) k.low[r][l] = k.high[r][l] = 0;
          k.entry[l] = -1;
          k.total[l] = 0;
          k.totalCode[l] = 8192;  // makes the gain window empty
        }
      }
    }
    FlatOrder& flat = index->flat[c];
    flat.offset.resize(list.size());
    std::iota(flat.offset.begin(), flat.offset.end(), 0);
    std::sort(flat.offset.begin(), flat.offset.end(), [&](std::int32_t a, std::int32_t b) {
      return flatKey[a] != flatKey[b] ? flatKey[a] < flatKey[b] : a < b;
    });
    flat.key.resize(list.size());
    std::int64_t leastTotal = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::int32_t offset = flat.offset[i];
      flat.key[i] = flatKey[offset];
      leastTotal = std::min<std::int64_t>(leastTotal, blocks[offset / kBlockLanes].total[offset % kBlockLanes]);
    }
    flatKey = {};
    // Up to this value every gain at the top of the ladder stays within the
    // range the keys cover (see search_flat.cpp).
    flat.maxValue = static_cast<std::int32_t>(std::max<std::int64_t>(0, leastTotal) * GainLadder()[253] / 260096);
    auto& groups = index->groups[c];
    for (std::size_t b0 = 0; b0 < blocks.size(); b0 += kGroupBlocks) {
      Group g{};
      g.firstBlock = static_cast<std::int32_t>(b0);
      g.endBlock = static_cast<std::int32_t>(std::min(blocks.size(), b0 + kGroupBlocks));
      std::fill(std::begin(g.codeMin), std::end(g.codeMin), std::numeric_limits<std::int16_t>::max());
      std::fill(std::begin(g.codeMax), std::end(g.codeMax), std::numeric_limits<std::int16_t>::min());
      std::fill(std::begin(g.shapeMin), std::end(g.shapeMin), std::numeric_limits<std::int16_t>::max());
      std::fill(std::begin(g.shapeMax), std::end(g.shapeMax), std::numeric_limits<std::int16_t>::min());
      g.totalCodeMin = std::numeric_limits<std::int16_t>::max();
      g.totalCodeMax = std::numeric_limits<std::int16_t>::min();
      g.minEntry = std::numeric_limits<std::int32_t>::max();
      for (std::int32_t b = g.firstBlock; b < g.endBlock; ++b) {
        for (int l = 0; l < kBlockLanes; ++l) {
          if (blocks[b].entry[l] < 0) continue;
          for (int m = 0; m < 64; ++m) {
            g.codeMin[m] = std::min<std::int16_t>(g.codeMin[m], blocks[b].code[m][l]);
            g.codeMax[m] = std::max<std::int16_t>(g.codeMax[m], blocks[b].code[m][l]);
            const auto shape = static_cast<std::int16_t>(blocks[b].code[m][l] - blocks[b].totalCode[l]);
            g.shapeMin[m] = std::min(g.shapeMin[m], shape);
            g.shapeMax[m] = std::max(g.shapeMax[m], shape);
          }
          g.totalCodeMin = std::min(g.totalCodeMin, blocks[b].totalCode[l]);
          g.totalCodeMax = std::max(g.totalCodeMax, blocks[b].totalCode[l]);
          g.minEntry = std::min(g.minEntry, blocks[b].entry[l]);
        }
      }
      groups.push_back(g);
    }
  }
  std::copy(compact, compact + entryCount * 64, index->values.begin());
  index->oddFlag.assign(oddFlag, oddFlag + entryCount);
  index->total.assign(entryTotal, entryTotal + entryCount);
}

bool IndexEntriesMatch(const SearchIndex& index, std::size_t first, std::size_t end, const std::uint16_t* values,
                       const std::int32_t* oddFlag, const std::int32_t* total) {
  if (first > end || end > index.entryCount) return false;
  const std::size_t n = end - first;
  return std::memcmp(index.oddFlag.data() + first, oddFlag, n * sizeof *oddFlag) == 0 &&
         std::memcmp(index.total.data() + first, total, n * sizeof *total) == 0 &&
         std::memcmp(index.values.data() + first * 64, values, n * 64 * sizeof *values) == 0;
}

}  // namespace detail

struct Searcher::Index {
  detail::SearchIndex index;
  Isa isa = Isa::kBaseline;
  bool hasCandidates = false;
  // Recent winners, one set per thread of a run of frames ([0] also for
  // single frames); they never change a result.
  mutable detail::SearchHints hints[2];
  std::unique_ptr<detail::WorkerPool> pool;
  // Two threads pay only while the second core is free: when another
  // program keeps it busy, waiting for the worker costs more than it does.
  // So the search keeps a running mean of its time per frame with and
  // without the worker, uses the faster, and now and then re-times the
  // other. (The result never depends on it.)
  mutable double meanSeconds[2] = {0, 0};  // [0] alone, [1] with the worker
  mutable long searches = 0;
  // Results of recent frames, by the frame's whole content: a frame met
  // again (a pitch-0 frame of the same level, a stretch of silence) gets its
  // result back without a search. A slot is only used on an exact match.
  struct Remembered {
    FrameSpectra frame;
    Match match;
    bool used = false;
    // In a run of frames: the frame, by its number in the run, whose search
    // will give the match (kNoFrame once it has).
    std::size_t pending = kNoFrame;
  };
  static constexpr std::size_t kMemoSlots = 1024;
  static constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);
  mutable std::vector<Remembered> memo;
  // A run of frames' spectra, the frames it searches and, for a frame met
  // earlier in the run, that frame's number (scratch, kept between runs).
  mutable std::vector<FrameSpectra> runFrames;
  struct ToSearch {
    std::size_t frame, slot;
  };
  mutable std::vector<ToSearch> toSearch;
  mutable std::vector<std::size_t> sameAs;
};

namespace {

std::uint64_t FrameHash(const FrameSpectra& f) {
  // FNV-1a over the frame's bytes (the struct has no padding: 259 int32).
  static_assert(sizeof(FrameSpectra) == 259 * sizeof(std::int32_t));
  const auto* p = reinterpret_cast<const unsigned char*>(&f);
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < sizeof f; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool SameFrame(const FrameSpectra& a, const FrameSpectra& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

Searcher::Searcher(const std::uint16_t* compact, const std::int32_t* oddFlag,
                   const std::int32_t* entryTotal, std::size_t entryCount, Isa isa, int threads)
    : index_(new Index) {
  index_->isa = ResolveIsa(isa);
  if (threads <= 0) threads = static_cast<int>(std::min(2u, std::max(1u, std::thread::hardware_concurrency())));
  index_->pool = std::make_unique<detail::WorkerPool>(std::min(threads, 2));
  detail::BuildSearchIndex(compact, oddFlag, entryTotal, entryCount, &index_->index);
  index_->hasCandidates = !index_->index.blocks[0].empty() || !index_->index.blocks[1].empty();
}

Searcher::~Searcher() = default;

bool Searcher::HasCandidates() const { return index_->hasCandidates; }

bool Searcher::Matches(const std::uint16_t* compact, const std::int32_t* oddFlag, const std::int32_t* entryTotal,
                       std::size_t entryCount) const {
  return entryCount == index_->index.entryCount &&
         detail::IndexEntriesMatch(index_->index, 0, entryCount, compact, oddFlag, entryTotal);
}

std::size_t Searcher::EntryCount() const { return index_->index.entryCount; }

bool Searcher::EntriesMatch(std::size_t first, std::size_t end, const std::uint16_t* values,
                            const std::int32_t* oddFlag, const std::int32_t* total) const {
  return detail::IndexEntriesMatch(index_->index, first, end, values, oddFlag, total);
}

const std::uint16_t* Searcher::PreparedValues() const { return index_->index.values.data(); }

Match Searcher::FindBestMatch(const FrameSpectra& frame) const {
  Match m;
  FindBestMatches(1, [&](std::size_t) { return frame; }, &m);
  return m;
}

void Searcher::FindBestMatches(std::size_t count, const std::function<FrameSpectra(std::size_t)>& frame,
                               Match* out) const {
  Index& ix = *index_;
  if (count == 0) return;
  if (!ix.hasCandidates) {
    std::fill(out, out + count, Match{});
    return;
  }
  if (ix.memo.empty()) ix.memo.resize(Index::kMemoSlots);
  detail::WorkerPool& pool = *ix.pool;
  auto& frames = ix.runFrames;
  frames.resize(count);
  if (count == 1) {
    frames[0] = frame(0);  // not worth waking the worker
  } else {
    std::atomic<std::size_t> next{0};
    pool.Run([&](int) {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) frames[i] = frame(i);
    });
  }
  // Frames met before, in this run or an earlier one, are searched once.
  auto& toSearch = ix.toSearch;
  auto& sameAs = ix.sameAs;
  toSearch.clear();
  sameAs.assign(count, Index::kNoFrame);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = FrameHash(frames[i]) % Index::kMemoSlots;
    Index::Remembered& slot = ix.memo[at];
    if (slot.used && SameFrame(slot.frame, frames[i])) {
      if (slot.pending != Index::kNoFrame) {
        sameAs[i] = slot.pending;
      } else {
        out[i] = slot.match;
      }
      continue;
    }
    slot.frame = frames[i];
    slot.used = true;
    slot.pending = i;
    toSearch.push_back({i, at});
  }
  if (toSearch.size() == 1) {
    out[toSearch[0].frame] = Search(frames[toSearch[0].frame]);
  } else if (!toSearch.empty()) {
    // Thread 0 searches from the first frame on, thread 1 from the last one
    // back, a few frames together, until they meet: each goes from frames to
    // their neighbours, whose winners it has just found (the hints), and
    // neither waits for the other.
    detail::TwoEnds ends(static_cast<std::int64_t>(toSearch.size()));
    pool.Run([&](int w) {
      if (w > 1) return;
      std::int64_t first, end;
      while (ends.Claim(w == 0, detail::kFramesTogether, &first, &end)) {
        const FrameSpectra* frameOf[detail::kFramesTogether];
        Match found[detail::kFramesTogether];
        const int n = static_cast<int>(end - first);
        for (int k = 0; k < n; ++k) frameOf[k] = &frames[toSearch[static_cast<std::size_t>(first + k)].frame];
        detail::SearchWidthTogether(ix.isa, ix.index, frameOf, n, &ix.hints[w], found);
        for (int k = 0; k < n; ++k) out[toSearch[static_cast<std::size_t>(first + k)].frame] = found[k];
      }
    });
  }
  // A slot taken again later in the run keeps the later frame's match.
  for (const auto& t : toSearch) {
    Index::Remembered& slot = ix.memo[t.slot];
    if (slot.pending == t.frame) {
      slot.match = out[t.frame];
      slot.pending = Index::kNoFrame;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (sameAs[i] != Index::kNoFrame) out[i] = out[sameAs[i]];
  }
}

void Searcher::ForgetFrames() {
  for (auto& slot : index_->memo) slot.used = false;
}

Match Searcher::Search(const FrameSpectra& frame) const {
  Index& ix = *index_;
  bool parallel = false;
  if (ix.pool->Size() > 1) {
    const long n = ix.searches++;
    if (n < 8) {
      parallel = n < 4;  // time each way first
    } else {
      const bool faster = ix.meanSeconds[1] <= ix.meanSeconds[0];
      parallel = n % 64 < 2 ? !faster : faster;  // re-time the other way now and then
    }
  }
  detail::WorkerPool* pool = parallel ? ix.pool.get() : nullptr;
  const auto start = std::chrono::steady_clock::now();
  const Match m = detail::SearchWidth(ix.isa, ix.index, frame, &ix.hints[0], nullptr, pool);
  if (ix.pool->Size() > 1) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double& mean = ix.meanSeconds[parallel ? 1 : 0];
    mean = mean == 0 ? seconds : 0.75 * mean + 0.25 * seconds;
  }
  return m;
}

}  // namespace matcher
