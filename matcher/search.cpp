// The searcher: the gain ladder and the gain band, the searcher's making
// and its table checks, and the search of a single frame, which may share
// the frame's groups among the pool's threads. Runs of frames are in
// search_frames.cpp, the index in search_index.cpp.
#include "matcher/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "cpu/cpucount.h"
#include "cpu/workerpool.h"
#include "matcher/search_index.h"
#include "matcher/searcher_state.h"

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

}  // namespace detail

Searcher::Searcher(const std::uint16_t* compact, const std::int32_t* oddFlag,
                   const std::int32_t* entryTotal, std::size_t entryCount, cpu::Isa isa, int threads,
                   const BuildStopQuery& stopRequested)
    : index_(new Index) {
  index_->isa = cpu::ResolveIsa(isa);
  UseThreads(threads);
  index_->buildStopped = !detail::BuildSearchIndex(compact, oddFlag, entryTotal, entryCount, &index_->index,
                                                   index_->pool.get(), stopRequested);
  index_->hasCandidates = !index_->index.blocks[0].empty() || !index_->index.blocks[1].empty();
}

Searcher::~Searcher() = default;

bool Searcher::HasCandidates() const { return index_->hasCandidates; }

bool Searcher::BuildStopped() const { return index_->buildStopped; }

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

// (No more than 4096 frames, 4 MiB of spectra, however many threads.)
std::size_t Searcher::FramesPerCall() const { return 64 * static_cast<std::size_t>(std::clamp(Threads(), 2, 64)); }

int Searcher::Threads() const { return index_->pool->Size(); }

void Searcher::UseThreads(int threads) {
  if (threads <= 0) threads = cpu::UsableCpus();
  if (index_->pool != nullptr && index_->pool->Size() == threads) return;
  index_->pool.reset();  // its threads end before the new ones start
  index_->pool = std::make_unique<cpu::WorkerPool>(threads);
  index_->hints.resize(static_cast<std::size_t>(index_->pool->Size()));
  index_->searches = 0;
  index_->meanSeconds[0] = index_->meanSeconds[1] = 0;
}

const std::uint16_t* Searcher::PreparedValues() const { return index_->index.values.data(); }

// A single frame goes through the run-of-frames path, a run of one, so
// that the memo of frames met again is kept in one place.
Match Searcher::FindBestMatch(const FrameSpectra& frame) const {
  Match m;
  FindBestMatches(1, [&](std::size_t) { return frame; }, &m);
  return m;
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
  cpu::WorkerPool* pool = parallel ? ix.pool.get() : nullptr;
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
