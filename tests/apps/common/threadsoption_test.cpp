#include "apps/common/threadsoption.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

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
// (ctest gives this test no YV_THREADS); the option overrides either.
TEST(ThreadsOption, OptionOverridesTheDefault) {
  const int fallback = apps::DefaultThreads();
  EXPECT_EQ(fallback, cpu::UsableCpus());
  for (const auto& [args, want] : {std::pair<std::vector<std::string>, int>{{}, fallback},
                                   {{"--threads", "3"}, 3},
                                   {{"-j", "1"}, 1}}) {
    CLI::App app;
    int threads = -1;
    apps::AddThreadsOption(app, &threads, "-j,--threads", "test");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
    EXPECT_EQ(want, threads);
  }
}

}  // namespace
