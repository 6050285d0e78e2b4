#include "apps/common/threadsoption.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cpu/cpucount.h"

namespace {

TEST(ThreadsOption, CountsAreWholeNumbersFromOne) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"1", 1},           {"2", 2},           {"7", 7},     {"1024", 1024}, {"0", std::nullopt},
      {"-1", std::nullopt}, {"1025", std::nullopt}, {"", std::nullopt}, {"3x", std::nullopt},
      {" 3", std::nullopt}, {"2.5", std::nullopt}, {"99999999999", std::nullopt}, {"four", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(want, apps::ParseThreads(text)) << "'" << text << "'";
}

// Without the option, the count is YV_THREADS or else the usable CPUs
// (ctest gives this test an empty YV_THREADS, which counts as unset). The
// option itself is tried through the programs (tests/apps/cli_test.cpp).
TEST(ThreadsOption, DefaultIsTheUsableCpus) { EXPECT_EQ(apps::DefaultThreads(), cpu::UsableCpus()); }

}  // namespace
