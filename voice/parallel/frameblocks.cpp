#include "voice/parallel/frameblocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cpu/cpucount.h"

namespace voice {
namespace {

// Blocks per worker: a few, so that a thread slowed by the machine's other
// load leaves its last blocks to the others.
constexpr std::size_t kBlocksPerWorker = 4;

std::size_t BlockSize(std::size_t count, int workers, std::size_t minBlock) {
  const std::size_t blocks =
      static_cast<std::size_t>(workers) * kBlocksPerWorker;
  return std::max<std::size_t>(std::max<std::size_t>(minBlock, 1),
                               (count + blocks - 1) / blocks);
}

} // namespace

int DefaultAnalysisThreads() { return cpu::UsableCpus(); }

int AnalysisThreads(int threads) {
  return threads > 0 ? threads : DefaultAnalysisThreads();
}

int Workers(std::size_t count, int threads, std::size_t minBlock) {
  const std::size_t most = std::max<std::size_t>(
      1, (count + std::max<std::size_t>(minBlock, 1) - 1) /
             std::max<std::size_t>(minBlock, 1));
  return static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(AnalysisThreads(threads)), most));
}

void ForEachFrameBlock(
    std::size_t count, int threads, std::size_t minBlock,
    const std::function<void(int, std::size_t, std::size_t)> &block) {
  if (count == 0)
    return;
  const int workers = Workers(count, threads, minBlock);
  if (workers <= 1) {
    block(0, 0, count);
    return;
  }
  const std::size_t size = BlockSize(count, workers, minBlock);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto work = [&](int worker) {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t begin = next.fetch_add(size);
      if (begin >= count)
        break;
      try {
        block(worker, begin, std::min(count, begin + size));
      } catch (...) {
        const std::lock_guard<std::mutex> lock(errorMutex);
        if (!error)
          error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int w = 1; w < workers; ++w) {
    // A thread the system will not start (no memory for its stack) only
    // costs speed: the blocks are shared out among those that run.
    try {
      pool.emplace_back(work, w);
    } catch (const std::system_error &) {
      break;
    }
  }
  work(0);
  for (std::thread &t : pool)
    t.join();
  if (error)
    std::rethrow_exception(error);
}

void EnsureMemoryAtHand(std::size_t bytes) {
  void *room = std::malloc(bytes);
  if (room == nullptr)
    throw std::bad_alloc();
  std::free(room);
}

} // namespace voice
