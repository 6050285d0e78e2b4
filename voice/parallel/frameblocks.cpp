/*
 * Splits a range of frames into blocks and runs them on a worker pool that the object owns. The
 * pool is sized once, at construction, and ForEach derives its block size from it.
 */
#include "voice/parallel/frameblocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "cpu/workerpool.h"

namespace voice {
namespace {

// Blocks per worker: a few, so that a thread slowed by the machine's other
// load leaves its last blocks to the others.
constexpr std::size_t kBlocksPerWorker = 4;

} // namespace

FrameBlocks::FrameBlocks(int threads, std::size_t frames, std::size_t minBlock) {
  const std::size_t step = std::max<std::size_t>(minBlock, 1);
  // Rounded up: 100 frames with minBlock 30 make 4 blocks, so the pool gets at most 4 workers.
  const std::size_t blocks = std::max<std::size_t>(1, (frames + step - 1) / step);
  pool_ = std::make_unique<cpu::WorkerPool>(static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(cpu::ThreadsOrUsable(threads)), blocks)));
}

FrameBlocks::~FrameBlocks() = default;

int FrameBlocks::Workers() const { return pool_->Size(); }

void FrameBlocks::ForEach(
    std::size_t first, std::size_t end, std::size_t minBlock,
    const std::function<void(int, std::size_t, std::size_t)>& block) {
  if (end <= first) return;
  const std::size_t count = end - first;
  const std::size_t blocks = static_cast<std::size_t>(Workers()) * kBlocksPerWorker;
  // 1000 frames on 4 workers aim at 16 blocks, so 63 frames each unless minBlock is larger.
  const std::size_t size = std::max<std::size_t>(std::max<std::size_t>(minBlock, 1),
                                                 (count + blocks - 1) / blocks);
  cpu::ForEachOnWorker(pool_.get(), static_cast<std::int64_t>(count), static_cast<std::int64_t>(size),
                       [&](int worker, std::int64_t b, std::int64_t e) {
                         // The pool counts from 0; `first` shifts its bounds back to frame
                         // numbers.
                         block(worker, first + static_cast<std::size_t>(b),
                               first + static_cast<std::size_t>(e));
                       });
}

// Tries the size in one piece and frees it at once, so nothing stays reserved.
void EnsureMemoryAtHand(std::size_t bytes) {
  void *room = std::malloc(bytes);
  if (room == nullptr)
    throw std::bad_alloc();
  std::free(room);
}

} // namespace voice
