// The search's index: the unflagged entries of each frame side ordered by
// shape into blocks and groups, their log codes, the entries by total for
// the gain-0 trial, the flat order, and the copy of the prepared table that
// a table prepared again is compared with.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include "cpu/hugepages.h"
#include "cpu/workerpool.h"
#include "matcher/search.h"
#include "matcher/search_index.h"
#include "matcher/sortinpieces.h"

namespace matcher::detail {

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

namespace {
// The least whole number of each code: c is the code of v >= 1 exactly when
// 2^(c / kLogSteps) <= v < 2^((c + 1) / kLogSteps), which is what LogCode's
// corrections settle on; with the powers taken as LogCode takes them, the
// whole numbers of code c start at the ceiling of its power.
constexpr int kCountCodes = kLogSteps * 31 + 1;  // up to 2^31
struct CodeStarts {
  std::int64_t start[kCountCodes + 1];
  CodeStarts() {
    for (int c = 0; c <= kCountCodes; ++c) {
      start[c] = static_cast<std::int64_t>(std::ceil(std::exp2(static_cast<long double>(c) / kLogSteps)));
    }
  }
};
const CodeStarts& Starts() {
  static const CodeStarts starts;
  return starts;
}
}  // namespace

std::int16_t LogCodeOfCount(std::int64_t v) {
  if (v < 1) return kZeroCode;
  const std::int64_t* s = Starts().start;
  return static_cast<std::int16_t>(std::upper_bound(s, s + kCountCodes + 1, v) - s - 1);
}

const std::uint8_t* StoredCodes() {
  static const std::vector<std::uint8_t> codes = [] {
    std::vector<std::uint8_t> c(65536, 0);
    const std::int64_t* s = Starts().start;
    int code = 0;
    for (std::int64_t v = 1; v < 65536; ++v) {
      while (s[code + 1] <= v) ++code;
      c[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(code + kCodeBias);
    }
    return c;
  }();
  return codes.data();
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

// A stop of the build: the thread that started it asks the caller's
// question; every thread sees the answer between its pieces of work.
class BuildStop {
 public:
  explicit BuildStop(const BuildStopQuery& ask) : ask_(ask), owner_(std::this_thread::get_id()) {}
  bool Requested() {
    // Relaxed: the pool's end of a job orders everything the threads did.
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!ask_ || std::this_thread::get_id() != owner_ || !ask_()) return false;
    stopped_.store(true, std::memory_order_relaxed);
    return true;
  }

 private:
  const BuildStopQuery& ask_;
  const std::thread::id owner_;
  std::atomic<bool> stopped_{false};
};

// Orders a side's entries so that consecutive ones have close codes: halves
// recursively on the code that spreads most (judged on a sample of the set).
// `codes` holds each entry's 64 stored codes, in the order of `list`'s
// original entries (index = position in the side's list).
//
// One halving: returns where the second half begins, 0 for a range too
// small to halve.
std::size_t HalveRange(std::vector<std::int32_t>& list, std::size_t begin, std::size_t end,
                       const std::int16_t* codes) {
  if (end - begin <= static_cast<std::size_t>(kBlockLanes)) return 0;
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
  // The keys gathered beside their entries first: the selection then reads
  // one small array instead of a code scattered through 30 MiB per
  // comparison. It makes the same comparisons and moves as on the list, so
  // the order is the same.
  std::vector<std::pair<std::int32_t, std::int32_t>> keyed(n);
  for (std::size_t i = 0; i < n; ++i) keyed[i] = {key(list[begin + i], dim), list[begin + i]};
  std::nth_element(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(half), keyed.end(),
                   [](const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b) {
                     return a.first != b.first ? a.first < b.first : a.second < b.second;
                   });
  for (std::size_t i = 0; i < n; ++i) list[begin + i] = keyed[i].second;
  return begin + half;
}

// A stop leaves the range half-ordered; the build then throws it away.
void OrderRange(std::vector<std::int32_t>& list, std::size_t begin, std::size_t end, const std::int16_t* codes,
                BuildStop& stop) {
  if (stop.Requested()) return;
  const std::size_t middle = HalveRange(list, begin, end, codes);
  if (middle == 0) return;
  OrderRange(list, begin, middle, codes, stop);
  OrderRange(list, middle, end, codes, stop);
}

// The same order on the pool's threads: the first levels of halving one
// level at a time, each level's ranges shared out, then the ranges left
// ordered whole, each by one thread. The halves are disjoint, so the order
// is the one OrderRange gives, at any thread count.
void OrderInParallel(cpu::WorkerPool* pool, std::vector<std::int32_t>& list, const std::int16_t* codes,
                     BuildStop& stop) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, list.size()}};
  const std::size_t enough = pool == nullptr ? 1 : 8 * static_cast<std::size_t>(pool->Size());
  while (ranges.size() < enough && pool != nullptr && pool->Size() > 1) {
    std::vector<std::size_t> middles(ranges.size());
    cpu::ForEach(pool, static_cast<std::int64_t>(ranges.size()), 1, [&](std::int64_t first, std::int64_t end) {
      if (stop.Requested()) return;
      for (std::int64_t i = first; i < end; ++i) {
        const auto [b, e] = ranges[static_cast<std::size_t>(i)];
        middles[static_cast<std::size_t>(i)] = HalveRange(list, b, e, codes);
      }
    });
    std::vector<std::pair<std::size_t, std::size_t>> next;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (middles[i] == 0) continue;  // too small: already in order
      next.emplace_back(ranges[i].first, middles[i]);
      next.emplace_back(middles[i], ranges[i].second);
    }
    if (next.empty() || stop.Requested()) return;
    ranges = std::move(next);
  }
  cpu::ForEach(pool, static_cast<std::int64_t>(ranges.size()), 1, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = first; i < end; ++i) {
      OrderRange(list, ranges[static_cast<std::size_t>(i)].first, ranges[static_cast<std::size_t>(i)].second, codes,
                 stop);
    }
  });
}

// Returns the side's entries in block order. scratch: room for 64 16-bit
// values per entry (the shapes the ordering compares), overwritten.
//
// Entries are ordered by shape: their codes less the code of their total,
// which is what a gain leaves unchanged. A group of like shapes at any
// levels then has narrow shape ranges, and its test (GroupOpen in
// search_run.cpp) can shut it for every gain at once.
std::vector<std::int32_t> OrderForGroups(cpu::WorkerPool* pool, const std::vector<std::int32_t>& entries,
                                         const std::uint16_t* compact, const std::int32_t* entryTotal,
                                         const std::uint8_t* code, std::int16_t* scratch,
                                         BuildStop& stop) {
  std::int16_t* codes = scratch;
  cpu::ForEach(pool, static_cast<std::int64_t>(entries.size()), 4096, [&](std::int64_t first, std::int64_t end) {
    if (stop.Requested()) return;
    for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
      const std::uint16_t* v = compact + static_cast<std::size_t>(entries[i]) * 64;
      const int t = LogCodeOfCount(entryTotal[entries[i]]);
      for (int m = 0; m < 64; ++m) codes[i * 64 + m] = static_cast<std::int16_t>(code[v[m]] - t);
    }
  });
  std::vector<std::int32_t> positions(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) positions[i] = static_cast<std::int32_t>(i);
  if (stop.Requested()) return positions;
  OrderInParallel(pool, positions, codes, stop);
  for (std::size_t i = 0; i < entries.size(); ++i) positions[i] = entries[positions[i]];
  return positions;
}

// Entries by falling total: only where the lowest entry changes, since the
// lowest entry among those of total >= x is that of the last such change at
// a total >= x.
// (Ties by entry, so that the order is one whatever the sort's pieces.)
void BuildByTotal(cpu::WorkerPool* pool, const std::vector<std::int32_t>& entries, const std::int32_t* entryTotal,
                  ByTotal* t, BuildStop& stop) {
  std::vector<std::pair<std::int32_t, std::int32_t>> sorted;
  sorted.reserve(entries.size());
  for (std::int32_t e : entries) sorted.emplace_back(entryTotal[e], e);
  SortInPieces(
      pool, sorted.data(), sorted.size(),
      [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; },
      [&] { return stop.Requested(); });
  if (stop.Requested()) return;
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

bool BuildSearchIndex(const std::uint16_t* compact, const std::int32_t* oddFlag,
                      const std::int32_t* entryTotal, std::size_t entryCount, SearchIndex* index,
                      cpu::WorkerPool* pool, const BuildStopQuery& stopRequested) {
  BuildStop stop(stopRequested);
  // Given up: the index is left empty, so nothing can take it for the table's.
  const auto stopped = [&] {
    *index = SearchIndex{};
    return false;
  };
  if (stop.Requested()) return stopped();
  index->entryCount = entryCount;
  // Sized before they are filled, and the ordering's scratch inside the
  // values' own room: the build leaves few holes in the heap behind it.
  // The blocks and the values are read all over in every frame: on huge
  // pages (asked for before the first write) they cost far fewer page walks.
  cpu::ReserveOnHugePages(index->values, entryCount * 64);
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
  const std::uint8_t* code = StoredCodes();
  for (int c = 0; c < 2; ++c) {
    if (stop.Requested()) return stopped();
    // Before the big arrays, so that its scratch leaves no hole among them.
    BuildByTotal(pool, side[c], entryTotal, &index->byTotal[c], stop);
    const std::size_t blockCount = (side[c].size() + kBlockLanes - 1) / kBlockLanes;
    if (stop.Requested()) return stopped();
    const auto list = OrderForGroups(pool, side[c], compact, entryTotal, code,
                                     reinterpret_cast<std::int16_t*>(index->values.data()), stop);
    if (stop.Requested()) return stopped();
    auto& blocks = index->blocks[c];
    cpu::ReserveOnHugePages(blocks, blockCount);
    blocks.assign(blockCount, Block{});
    // Flat keys by offset, rounded down to floats (a smaller key only prunes less).
    std::vector<float> flatKey(blockCount * kBlockLanes, 0.0f);
    // Each block on its own, shared out among the threads.
    const auto blockTotal = static_cast<std::int64_t>(blocks.size());
    cpu::ForEach(pool, blockTotal, 64, [&](std::int64_t firstBlock, std::int64_t endBlock) {
      if (stop.Requested()) return;
      for (auto b = static_cast<std::size_t>(firstBlock); b < static_cast<std::size_t>(endBlock); ++b) {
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
            k.totalCode[l] = LogCodeOfCount(entryTotal[e]);
          } else {
            for (int m = 0; m < 64; ++m) k.code[m][l] = 0;
            for (int r = 0; r < kOrderRows; ++r) k.low[r][l] = k.high[r][l] = 0;
            k.entry[l] = -1;
            k.total[l] = 0;
            k.totalCode[l] = 8192;  // makes the gain window empty
          }
        }
      }
    });
    if (stop.Requested()) return stopped();
    FlatOrder& flat = index->flat[c];
    flat.offset.resize(list.size());
    std::iota(flat.offset.begin(), flat.offset.end(), 0);
    SortInPieces(
        pool, flat.offset.data(), flat.offset.size(),
        [&](std::int32_t a, std::int32_t b) { return flatKey[a] != flatKey[b] ? flatKey[a] < flatKey[b] : a < b; },
        [&] { return stop.Requested(); });
    if (stop.Requested()) return stopped();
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
    groups.assign((blocks.size() + kGroupBlocks - 1) / kGroupBlocks, Group{});
    const auto groupTotal = static_cast<std::int64_t>(groups.size());
    if (stop.Requested()) return stopped();
    cpu::ForEach(pool, groupTotal, 16, [&](std::int64_t firstGroup, std::int64_t endGroup) {
      if (stop.Requested()) return;
      for (auto gi = static_cast<std::size_t>(firstGroup); gi < static_cast<std::size_t>(endGroup); ++gi) {
        const std::size_t b0 = gi * kGroupBlocks;
        Group& g = groups[gi];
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
      }
    });
  }
  if (stop.Requested()) return stopped();
  // The copy of the prepared table, shared out too (32 MiB on the default table).
  index->oddFlag.resize(entryCount);
  index->total.resize(entryCount);
  cpu::ForEach(pool, static_cast<std::int64_t>(entryCount), 8192, [&](std::int64_t first, std::int64_t end) {
    if (stop.Requested()) return;
    const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(end);
    std::copy(compact + a * 64, compact + b * 64, index->values.begin() + static_cast<std::ptrdiff_t>(a * 64));
    std::copy(oddFlag + a, oddFlag + b, index->oddFlag.begin() + static_cast<std::ptrdiff_t>(a));
    std::copy(entryTotal + a, entryTotal + b, index->total.begin() + static_cast<std::ptrdiff_t>(a));
  });
  if (stop.Requested()) return stopped();
  return true;
}

bool IndexEntriesMatch(const SearchIndex& index, std::size_t first, std::size_t end, const std::uint16_t* values,
                       const std::int32_t* oddFlag, const std::int32_t* total) {
  if (first > end || end > index.entryCount) return false;
  const std::size_t n = end - first;
  return std::memcmp(index.oddFlag.data() + first, oddFlag, n * sizeof *oddFlag) == 0 &&
         std::memcmp(index.total.data() + first, total, n * sizeof *total) == 0 &&
         std::memcmp(index.values.data() + first * 64, values, n * 64 * sizeof *values) == 0;
}

}  // namespace matcher::detail
