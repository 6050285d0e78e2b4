// What a Searcher holds (internal to the matcher): the index, the threads
// and what it keeps from frame to frame. Shared by the single-frame path
// (search.cpp) and the runs of frames (search_frames.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cpu/isa.h"
#include "cpu/workerpool.h"
#include "matcher/search.h"
#include "matcher/search_index.h"

namespace matcher {

struct Searcher::Index {
  detail::SearchIndex index;
  cpu::Isa isa = cpu::Isa::kBaseline;
  bool hasCandidates = false;
  bool buildStopped = false;
  std::unique_ptr<cpu::WorkerPool> pool;
  // Recent winners, one set per thread of the pool ([0] also for single
  // frames); they never change a result.
  mutable std::vector<detail::SearchHints> hints;
  // Sharing one frame's search pays only while the other cores are free:
  // when another program keeps them busy, waiting for the workers costs
  // more than they give. So the single-frame search keeps a running mean of
  // its time per frame with and without them, uses the faster, and now and
  // then re-times the other. (The result never depends on it.)
  mutable double meanSeconds[2] = {0, 0};  // [0] alone, [1] with the workers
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

}  // namespace matcher
