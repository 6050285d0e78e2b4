/*
 * Keeps threads waiting for jobs and deals items out among them. Run publishes a job by raising
 * generation_, takes part itself as index 0 and waits until running_ is back at zero; in Loop a
 * worker waits for a generation it has not seen, calls the job and counts itself off.
 * ForEachOnWorker joins the two halves: its job claims pieces from a Dealer until none is left.
 * The pool holds one job at a time, so calls of Run on one pool must not overlap or nest.
 */
#include "cpu/workerpool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "cpu/cpucount.h"

namespace cpu {

namespace {
// About a tenth of a millisecond of polling before sleeping.
constexpr int kSpins = 20000;
inline void Pause() { __builtin_ia32_pause(); }
}  // namespace

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    // A thread the system refuses only costs speed: the others do its part.
    try {
      workers_.emplace_back([this, i] { Loop(i); });
    } catch (const std::system_error&) {
      // Stopping at the first refusal keeps the indexes without gaps, 0 to Size() - 1, which
      // callers rely on for their objects per thread.
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // Workers wait for a new generation, not for stop_, so without this step they would sleep on
    // and the joins would hang.
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

void WorkerPool::Run(const std::function<void(int)>& job) {
  if (workers_.empty()) {
    job(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the address is kept; the job stays alive because Run does not return before the workers
    // are done with it.
    job_ = &job;
    // Set before the generation rises, so that no worker can count itself off before the count is
    // in place.
    running_.store(static_cast<int>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  job(0);
  for (int i = 0; i < kSpins && running_.load(std::memory_order_acquire) != 0; ++i) Pause();
  if (running_.load(std::memory_order_acquire) != 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_.load(std::memory_order_acquire) == 0; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  job_ = nullptr;
}

void WorkerPool::Loop(int index) {
  long seen = 0;
  for (;;) {
    for (int i = 0; i < kSpins && generation_.load(std::memory_order_acquire) == seen; ++i) Pause();
    const std::function<void(int)>* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
      if (stop_) return;
      seen = generation_.load(std::memory_order_acquire);
      job = job_;
    }
    (*job)(index);
    {
      // The count drops under the mutex so that it cannot reach zero between the caller's check
      // and its going to sleep, which would lose the wake-up.
      std::lock_guard<std::mutex> lock(mutex_);
      running_.fetch_sub(1, std::memory_order_acq_rel);
    }
    done_.notify_one();
  }
}

Dealer::Dealer(std::int64_t n, int workers) : spans_(new Span[std::max(1, workers)]), count_(std::max(1, workers)) {
  for (int w = 0; w < count_; ++w) {
    // Ten items over four workers give 0-2, 2-5, 5-7 and 7-10, ends excluded: neighbours share a
    // border, so no item is lost or dealt twice.
    const std::int64_t front = n * w / count_, back = n * (w + 1) / count_;
    spans_[w].ends.store((front << 32) | back, std::memory_order_relaxed);
  }
}

bool Dealer::Take(Span& span, bool fromFront, std::int64_t most, std::int64_t* first, std::int64_t* end) {
  std::int64_t cur = span.ends.load(std::memory_order_relaxed);
  for (;;) {
    const std::int64_t front = cur >> 32, back = cur & 0xffffffff;
    if (front >= back) return false;
    const std::int64_t n = std::min(most, back - front);
    // From a span 5-10 with `most` 2, the front gives items 5 and 6 and leaves 7-10; the back
    // gives 8 and 9 and leaves 5-8.
    const std::int64_t next = fromFront ? ((front + n) << 32) | back : (front << 32) | (back - n);
    // A failed exchange reloads cur, and the loop works out the piece afresh. Relaxed order is
    // enough, as the word carries nothing but the indexes themselves.
    if (span.ends.compare_exchange_weak(cur, next, std::memory_order_relaxed)) {
      *first = fromFront ? front : back - n;
      *end = fromFront ? front + n : back;
      return true;
    }
  }
}

bool Dealer::Claim(int worker, std::int64_t most, std::int64_t* first, std::int64_t* end) {
  if (worker >= 0 && worker < count_ && Take(spans_[worker], true, most, first, end)) return true;
  for (;;) {
    int fullest = -1;
    std::int64_t left = 0;
    for (int w = 0; w < count_; ++w) {
      const std::int64_t e = spans_[w].ends.load(std::memory_order_relaxed);
      const std::int64_t n = (e & 0xffffffff) - (e >> 32);
      if (n > left) {
        left = n;
        fullest = w;
      }
    }
    // Spans only ever shrink, so once a scan finds them all empty there is nothing left to wait
    // for.
    if (fullest < 0) return false;
    // Another thief may have emptied it meanwhile: look again.
    if (Take(spans_[fullest], false, most, first, end)) return true;
  }
}

void ForEach(WorkerPool* pool, std::int64_t n, std::int64_t chunk,
             const std::function<void(std::int64_t first, std::int64_t end)>& body) {
  ForEachOnWorker(pool, n, chunk, [&](int, std::int64_t first, std::int64_t end) { body(first, end); });
}

void ForEachOnWorker(WorkerPool* pool, std::int64_t n, std::int64_t chunk,
                     const std::function<void(int worker, std::int64_t first, std::int64_t end)>& body) {
  if (n <= 0) return;
  // Here the single piece may be longer than chunk, and an exception goes straight to the caller.
  if (pool == nullptr || pool->Size() == 1 || n <= chunk) {
    body(0, 0, n);
    return;
  }
  Dealer dealer(n, pool->Size());
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  pool->Run([&](int w) {
    std::int64_t first, end;
    while (!failed.load(std::memory_order_relaxed) && dealer.Claim(w, chunk, &first, &end)) {
      try {
        body(w, first, end);
      } catch (...) {
        // An exception must not leave a worker's thread (that would end
        // the process): the caller gets the first one.
        const std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  });
  // Read without the lock: Run has returned, so no worker touches it any more.
  if (error) std::rethrow_exception(error);
}

int ThreadsOrUsable(int threads) { return threads > 0 ? threads : UsableCpus(); }

}  // namespace cpu
