// Runs of frames: their spectra made on the pool's threads, frames met
// again answered from the memo, and the others dealt out among the threads,
// a few frames searched together at a time.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "cpu/workerpool.h"
#include "matcher/search.h"
#include "matcher/search_index.h"
#include "matcher/searcher_state.h"

namespace matcher {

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

void Searcher::FindBestMatches(std::size_t count, const std::function<FrameSpectra(std::size_t)>& frame,
                               Match* out) const {
  Index& ix = *index_;
  if (count == 0) return;
  if (!ix.hasCandidates) {
    std::fill(out, out + count, Match{});
    return;
  }
  if (ix.memo.empty()) ix.memo.resize(Index::kMemoSlots);
  cpu::WorkerPool& pool = *ix.pool;
  auto& frames = ix.runFrames;
  frames.resize(count);
  if (count == 1) {
    frames[0] = frame(0);  // not worth waking the workers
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
    // The frames are dealt out in spans, one per thread: each goes from
    // frames to their neighbours, whose winners it has just found (its
    // hints), a few frames together, and then helps the others from the
    // back ends of their spans; none waits for another.
    cpu::Dealer dealer(static_cast<std::int64_t>(toSearch.size()), pool.Size());
    pool.Run([&](int w) {
      std::int64_t first, end;
      while (dealer.Claim(w, detail::kFramesTogether, &first, &end)) {
        const FrameSpectra* frameOf[detail::kFramesTogether];
        Match found[detail::kFramesTogether];
        const int n = static_cast<int>(end - first);
        for (int k = 0; k < n; ++k) frameOf[k] = &frames[toSearch[static_cast<std::size_t>(first + k)].frame];
        detail::SearchWidthTogether(ix.isa, ix.index, frameOf, n, &ix.hints[static_cast<std::size_t>(w)], found);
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

}  // namespace matcher
