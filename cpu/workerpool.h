// Running one job over several threads, the caller's included, and dealing
// its items out among them. Used inside a single call, so callers see no
// concurrency: the call returns when every part of the job has finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cpu {

class WorkerPool {
 public:
  // threads: total threads including the caller's (1 or less: no thread is
  // started, and Run calls the job on the caller alone).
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
  // Jobs come back to back (a run of frames, a batch of tones): workers and
  // the caller spin a little before they sleep, which saves a wake-up per job.
  std::atomic<long> generation_{0};
  std::atomic<int> running_{0};
  bool stop_ = false;
};

// Items 0 .. n - 1 dealt out to `workers` threads: each worker owns one
// contiguous span of them (span w goes to worker w) and takes from its front,
// a few at a time; a worker whose span is used up takes from the back of the
// span that has most left. So each worker keeps to consecutive items
// (neighbouring frames of speech, nearby groups of an index) for as long as
// there are any, and none waits while an item is left. With two workers it
// is two threads meeting from the two ends.
class Dealer {
 public:
  Dealer(std::int64_t n, int workers);  // 0 <= n < 2^31, workers >= 1
  // Claims up to `most` items, [*first, *end), for worker `worker`; false
  // once none is left anywhere.
  bool Claim(int worker, std::int64_t most, std::int64_t* first, std::int64_t* end);

 private:
  // A span's front in the high half and its back in the low half, claimed
  // together; each on a cache line of its own, as different threads take
  // from different spans.
  struct alignas(64) Span {
    std::atomic<std::int64_t> ends{0};
  };
  bool Take(Span& span, bool fromFront, std::int64_t most, std::int64_t* first, std::int64_t* end);

  std::unique_ptr<Span[]> spans_;
  int count_;
};

// Calls body(first, end) over items 0 .. n - 1 in pieces of up to `chunk`
// consecutive items, shared out among the pool's threads (pool null: all on
// the caller). Each item goes to exactly one call; body must not throw.
void ForEach(WorkerPool* pool, std::int64_t n, std::int64_t chunk,
             const std::function<void(std::int64_t first, std::int64_t end)>& body);

// ForEach for bodies that keep state per thread and may fail: body also gets
// the index of the thread that calls it (0 .. pool->Size() - 1, 0 without a
// pool), so that a caller can give each thread an object of its own (an FFT,
// a detector) made beforehand. A worker's pieces follow one another in order
// for as long as its own span lasts. The first exception a call throws stops
// the dealing (pieces not yet claimed are never started) and is rethrown here
// once every thread has returned.
void ForEachOnWorker(WorkerPool* pool, std::int64_t n, std::int64_t chunk,
                     const std::function<void(int worker, std::int64_t first, std::int64_t end)>& body);

// `threads` when it is 1 or more, else UsableCpus(): the count a computation
// uses when it is not told one.
int ThreadsOrUsable(int threads);

}  // namespace cpu
