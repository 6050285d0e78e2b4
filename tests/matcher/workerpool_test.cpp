#include "matcher/workerpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

using matcher::detail::TwoEnds;
using matcher::detail::WorkerPool;

TEST(TwoEnds, EveryItemGoesOnceAndEachThreadKeepsToItsEnd) {
  struct Case {
    std::int64_t items, most;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 1}, {7, 2}, {100, 3}, {5, 8}, {10000, 1}};
  WorkerPool pool(2);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.items) + " items, " + std::to_string(c.most) + " at a time";
    TwoEnds ends(c.items);
    std::vector<std::atomic<int>> taken(static_cast<std::size_t>(c.items));
    std::vector<std::int64_t> order[2];
    pool.Run([&](int w) {
      std::int64_t first, end;
      while (ends.Claim(w == 0, c.most, &first, &end)) {
        ASSERT_LT(first, end) << what;
        ASSERT_LE(end - first, c.most) << what;
        for (std::int64_t i = first; i < end; ++i) {
          taken[static_cast<std::size_t>(i)].fetch_add(1);
          order[w].push_back(i);
        }
      }
    });
    for (std::int64_t i = 0; i < c.items; ++i) {
      EXPECT_EQ(1, taken[static_cast<std::size_t>(i)].load()) << what << ", item " << i;
    }
    // The front goes up from 0, the back down from the last item, in claims.
    EXPECT_TRUE(order[0].empty() || order[0].front() == 0) << what;
    EXPECT_TRUE(std::is_sorted(order[0].begin(), order[0].end())) << what;
    if (!order[1].empty()) {
      EXPECT_EQ(c.items - 1, *std::max_element(order[1].begin(), order[1].end())) << what;
      EXPECT_LT(order[0].empty() ? -1 : order[0].back(), *std::min_element(order[1].begin(), order[1].end())) << what;
    }
  }
}

TEST(WorkerPool, RunsEveryPartAndReturnsWhenAllHaveFinished) {
  for (int threads : {1, 2, 3}) {
    WorkerPool pool(threads);
    for (int job = 0; job < 200; ++job) {
      std::vector<std::atomic<int>> ran(static_cast<std::size_t>(pool.Size()));
      pool.Run([&](int w) { ran[static_cast<std::size_t>(w)].fetch_add(1); });
      for (int w = 0; w < pool.Size(); ++w) {
        ASSERT_EQ(1, ran[static_cast<std::size_t>(w)].load()) << threads << " threads, job " << job << ", part " << w;
      }
    }
  }
}

}  // namespace
