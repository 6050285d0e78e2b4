// A fixed set of threads that run one job together, the caller included
// (internal to the matcher). Used inside a single call, so callers see no
// concurrency: the call returns when every part of the job has finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace matcher::detail {

class WorkerPool {
 public:
  // threads: total threads including the caller's (1 means no extra thread).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls job(0) on the calling thread and job(i) on worker i, 1 <= i < Size(),
  // and returns when all have returned.
  void Run(const std::function<void(int)>& job);

 private:
  void Loop(int index);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  // Jobs come one per frame, back to back: workers and the caller spin a
  // little before they sleep, which saves a wake-up per frame.
  std::atomic<long> generation_{0};
  std::atomic<int> running_{0};
  bool stop_ = false;
};

// Items 0 .. n - 1 handed to two threads from the two ends: one takes from
// the front, the other from the back, a few at a time, until they meet.
// Neither waits for the other, and each keeps to its end: consecutive items
// (groups of blocks, frames of speech) stay with one thread.
class TwoEnds {
 public:
  explicit TwoEnds(std::int64_t n) : ends_(n) {}  // 0 <= n < 2^31
  // Claims up to `most` items, [*first, *end), from the front or the back;
  // false once none is left.
  bool Claim(bool fromFront, std::int64_t most, std::int64_t* first, std::int64_t* end);

 private:
  std::atomic<std::int64_t> ends_;  // front in the high half, back in the low half, claimed together
};

}  // namespace matcher::detail
