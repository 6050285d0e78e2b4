// Frame analyses over several threads. Every frame of a voice is analysed on
// its own (a window around it), so the frames can be dealt out in contiguous
// blocks to as many threads as the process gets and the result is the same,
// byte for byte, whatever the count: a block that needs the frames before it
// to fill its analysis window (yin's sliding buffer) reads them itself.
// The threads are cpu/'s pool, kept for the whole analysis, so a signal read
// a stretch at a time is analysed without starting threads per stretch.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace cpu {
class WorkerPool;
}

namespace voice {

class FrameBlocks {
 public:
  // threads: 1 or more, or 0 or less for as many as the process may use
  // (cpu/cpucount.h); no more are started than `frames` (the most the
  // analysis will deal out at once) has blocks of minBlock. A thread the
  // system will not start only costs speed.
  FrameBlocks(int threads, std::size_t frames, std::size_t minBlock);
  ~FrameBlocks();
  FrameBlocks(const FrameBlocks&) = delete;
  FrameBlocks& operator=(const FrameBlocks&) = delete;

  // The threads that run blocks, the caller's included: worker indices are
  // 0 .. Workers() - 1, so a caller gives each thread state of its own (an
  // FFT, a detector), made before ForEach.
  int Workers() const;

  // Calls block(worker, begin, end) over [first, end) in contiguous blocks
  // of at least minBlock frames (the last may be shorter); with one worker
  // or a single block all on the caller. A worker's blocks follow on from
  // one another while its share lasts. Returns when every block is done;
  // the first exception a block throws is rethrown here once all have
  // stopped.
  void ForEach(std::size_t first, std::size_t end, std::size_t minBlock,
               const std::function<void(int worker, std::size_t begin, std::size_t end)>& block);

 private:
  std::unique_ptr<cpu::WorkerPool> pool_;
};

// Throws std::bad_alloc unless `bytes` of memory can be had right now (they
// are given back at once). Called before making a worker's objects with a
// library that does not check its own allocations (aubio's detectors and
// FFTs dereference what malloc refused), so that a low address-space limit
// gives a message instead of a crash inside the library.
void EnsureMemoryAtHand(std::size_t bytes = std::size_t{1} << 20);

} // namespace voice
