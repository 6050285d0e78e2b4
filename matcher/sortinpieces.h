// A sort that a stop can end within milliseconds, on a pool's threads (for
// the search index's build, internal to the matcher).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/workerpool.h"

namespace matcher::detail {

// Pieces of about this many elements are sorted whole, a millisecond or two
// each; they are then merged pairwise.
inline constexpr std::size_t kSortPiece = 16384;

// Sorts [data, data + n) by less, a strict total order, so that the result
// is std::sort's at every thread count. The pieces are sorted each whole,
// then merged pairwise round by round, on the pool's threads (null: the
// caller's alone). stopped() is called before every piece and every merge,
// on whichever thread takes it (it must be safe there), until it says yes:
// then no further step starts, and the range is left in some order of its
// elements, for the caller to throw away.
template <typename T, typename Less, typename Stopped>
void SortInPieces(cpu::WorkerPool* pool, T* data, std::size_t n, Less less, Stopped stopped) {
  // The first yes is kept: the question is not asked again after it.
  std::atomic<bool> halted{false};
  const auto stop = [&] {
    if (halted.load(std::memory_order_relaxed)) return true;
    if (!stopped()) return false;
    halted.store(true, std::memory_order_relaxed);
    return true;
  };
  std::size_t pieces = 1;
  while (pieces * kSortPiece < n) pieces *= 2;
  const std::size_t width = (n + pieces - 1) / pieces;
  cpu::ForEach(pool, static_cast<std::int64_t>(pieces), 1, [&](std::int64_t first, std::int64_t end) {
    for (auto p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(end); ++p) {
      if (stop()) return;
      const std::size_t a = std::min(n, p * width), b = std::min(n, a + width);
      std::sort(data + a, data + b, less);
    }
  });
  if (pieces == 1 || stop()) return;
  std::vector<T> other(n);
  T* from = data;
  T* to = other.data();
  for (std::size_t run = width; run < n; run *= 2) {
    const std::size_t merges = (n + 2 * run - 1) / (2 * run);
    cpu::ForEach(pool, static_cast<std::int64_t>(merges), 1, [&](std::int64_t first, std::int64_t end) {
      for (auto m = static_cast<std::size_t>(first); m < static_cast<std::size_t>(end); ++m) {
        if (stop()) return;
        const std::size_t a = m * 2 * run, b = std::min(n, a + run), c = std::min(n, a + 2 * run);
        std::merge(from + a, from + b, from + b, from + c, to + a, less);
      }
    });
    if (stop()) return;
    std::swap(from, to);
  }
  if (from != data) {
    cpu::ForEach(pool, static_cast<std::int64_t>(n), std::int64_t{1} << 16, [&](std::int64_t first, std::int64_t end) {
      if (stop()) return;
      std::copy(from + first, from + end, data + first);
    });
  }
}

}  // namespace matcher::detail
