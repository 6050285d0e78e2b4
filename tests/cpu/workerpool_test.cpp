/*
 * Runs work on real threads and checks that none of it is lost, repeated or handed to the wrong
 * worker. Dealer hands out ranges of items, WorkerPool runs one part for each worker, and
 * ForEachOnWorker passes a callback such ranges together with a worker index. The callbacks count
 * into atomics or into slots owned by one worker, and the totals are read once the call has
 * returned, when no part is still running.
 */
#include "cpu/workerpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/cpucount.h"

namespace {

using cpu::Dealer;
using cpu::WorkerPool;

// Every item goes to exactly one claim; a worker's claims from its own span
// come first, in rising order from the span's start; no claim is empty or
// larger than asked. Odd worker counts and items fewer than workers too.
TEST(Dealer, EveryItemGoesOnceAndEachWorkerStartsOnItsOwnSpan) {
  struct Case {
    std::int64_t items, most;
    int workers;
  };
  // Worker w's span runs from items * w / workers to items * (w + 1) / workers, rounded down. Five
  // items over three workers give 0-1, 1-3 and 3-5; two items over three leave worker 0 an empty
  // span.
  const Case cases[] = {{0, 1, 1}, {1, 1, 1},   {7, 2, 1},   {0, 1, 2},    {1, 1, 2},   {2, 1, 2},
                        {7, 1, 2}, {100, 3, 2}, {5, 8, 3},   {2, 1, 3},    {100, 4, 3}, {10000, 1, 4},
                        {3, 1, 7}, {97, 4, 7},  {1000, 2, 8}, {10000, 4, 15}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.items) + " items, " + std::to_string(c.most) + " at a time, " +
                             std::to_string(c.workers) + " workers";
    WorkerPool pool(c.workers);
    ASSERT_EQ(c.workers, pool.Size()) << what;
    Dealer dealer(c.items, c.workers);
    // Atomic, because a range dealt twice would have two threads counting the same item. The
    // claims lists can be plain vectors: worker w appends to entry w alone, and the outer vector
    // is sized before the run.
    std::vector<std::atomic<int>> taken(static_cast<std::size_t>(c.items));
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> claims(static_cast<std::size_t>(c.workers));
    pool.Run([&](int w) {
      std::int64_t first, end;
      while (dealer.Claim(w, c.most, &first, &end)) {
        ASSERT_LT(first, end) << what;
        ASSERT_LE(end - first, c.most) << what;
        for (std::int64_t i = first; i < end; ++i) taken[static_cast<std::size_t>(i)].fetch_add(1);
        claims[static_cast<std::size_t>(w)].emplace_back(first, end);
      }
    });
    for (std::int64_t i = 0; i < c.items; ++i) {
      EXPECT_EQ(1, taken[static_cast<std::size_t>(i)].load()) << what << ", item " << i;
    }
    for (int w = 0; w < c.workers; ++w) {
      const std::int64_t spanStart = c.items * w / c.workers, spanEnd = c.items * (w + 1) / c.workers;
      const auto& mine = claims[static_cast<std::size_t>(w)];
      // The claims within the worker's own span come first and follow on.
      std::int64_t expect = spanStart;
      for (const auto& [first, end] : mine) {
        // The first claim outside the span ends the walk, as the order is only checked for the
        // worker's own leading claims. A worker with no claims passes, since others may have
        // emptied its span.
        if (first < spanStart || first >= spanEnd) break;
        EXPECT_EQ(expect, first) << what << ", worker " << w;
        expect = end;
      }
    }
  }
}

TEST(WorkerPool, RunsEveryPartAndReturnsWhenAllHaveFinished) {
  // Asking for 0 threads still gives a pool of one.
  for (int threads : {0, 1, 2, 3, 7}) {
    WorkerPool pool(threads);
    EXPECT_EQ(std::max(1, threads), pool.Size());
    for (int job = 0; job < 200; ++job) {
      // Fresh counters for each of the 200 jobs: a part skipped shows as 0 and one run twice as 2.
      // The parts hold a reference to this vector, so Run must not return before they are done
      // with it.
      std::vector<std::atomic<int>> ran(static_cast<std::size_t>(pool.Size()));
      pool.Run([&](int w) { ran[static_cast<std::size_t>(w)].fetch_add(1); });
      for (int w = 0; w < pool.Size(); ++w) {
        ASSERT_EQ(1, ran[static_cast<std::size_t>(w)].load()) << threads << " threads, job " << job << ", part " << w;
      }
    }
  }
}

// ForEachOnWorker: every item once, each call on the worker it names (so
// per-thread state is never shared), and the first exception comes back to
// the caller after every thread has stopped, with the pool usable again.
TEST(ForEachOnWorker, EveryItemOnceOnTheWorkerNamedAndExceptionsComeBack) {
  for (int threads : {1, 2, 3, 7}) {
    WorkerPool pool(threads);
    for (std::int64_t items : {0, 1, 5, 1000}) {
      std::vector<std::atomic<int>> taken(static_cast<std::size_t>(items));
      // fetch_add returns the value before the addition, so anything but 0 means two calls were
      // using the same worker index at once.
      std::vector<std::atomic<int>> busy(static_cast<std::size_t>(pool.Size()));
      cpu::ForEachOnWorker(&pool, items, 3, [&](int w, std::int64_t first, std::int64_t end) {
        ASSERT_GE(w, 0);
        ASSERT_LT(w, pool.Size());
        EXPECT_EQ(busy[static_cast<std::size_t>(w)].fetch_add(1), 0) << "worker " << w << " twice at once";
        for (std::int64_t i = first; i < end; ++i) taken[static_cast<std::size_t>(i)].fetch_add(1);
        busy[static_cast<std::size_t>(w)].fetch_sub(1);
      });
      for (std::int64_t i = 0; i < items; ++i) {
        EXPECT_EQ(1, taken[static_cast<std::size_t>(i)].load()) << threads << " threads, item " << i;
      }
    }
    // With one item to a claim, just the claim of item 400 throws. The range test would also hold
    // for larger claims.
    EXPECT_THROW(cpu::ForEachOnWorker(&pool, 1000, 1,
                                      [&](int, std::int64_t first, std::int64_t end) {
                                        if (first <= 400 && 400 < end) throw std::runtime_error("item 400");
                                      }),
                 std::runtime_error)
        << threads << " threads";
    // The same pool is used again after the exception; the claim lengths must add up to all 100
    // items.
    std::atomic<int> after{0};
    cpu::ForEachOnWorker(&pool, 100, 1, [&](int, std::int64_t first, std::int64_t end) {
      after.fetch_add(static_cast<int>(end - first));
    });
    EXPECT_EQ(after.load(), 100);
  }
  // A null pool is accepted too: the callback still runs and its exception reaches the caller.
  EXPECT_THROW(cpu::ForEachOnWorker(nullptr, 10, 1, [](int, std::int64_t, std::int64_t) { throw std::logic_error("x"); }),
               std::logic_error);
}

// Zero and negative counts both mean the usable CPUs.
TEST(ThreadsOrUsable, AnAskedCountOrTheUsableCpus) {
  EXPECT_EQ(cpu::ThreadsOrUsable(3), 3);
  EXPECT_EQ(cpu::ThreadsOrUsable(0), cpu::UsableCpus());
  EXPECT_EQ(cpu::ThreadsOrUsable(-2), cpu::UsableCpus());
}

}  // namespace
