#include "apps/common/threadsoption.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "cpu/cpucount.h"

namespace apps {

std::optional<int> ParseThreads(const std::string& text) {
  int n = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, n);
  if (text.empty() || error != std::errc() || at != end || n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

int DefaultThreads() {
  static const int threads = [] {
    if (const char* v = std::getenv(kThreadsVariable); v != nullptr && *v != '\0') {
      if (const auto n = ParseThreads(v)) return *n;
      std::fprintf(stderr, "%s=%s is not a thread count (1 to %d); using the %d CPUs this process may use\n",
                   kThreadsVariable, v, kMaxThreads, cpu::UsableCpus());
    }
    return cpu::UsableCpus();
  }();
  return threads;
}

void AddThreadsOption(CLI::App& app, int* threads, const std::string& names, const std::string& what) {
  *threads = DefaultThreads();
  app.add_option(names, *threads,
                 what + " (default: " + kThreadsVariable + " if set, else the CPUs this process may use, " +
                     std::to_string(cpu::UsableCpus()) + " here; the result is the same)")
      ->check(CLI::Range(1, kMaxThreads))
      ->type_name("N");
}

}  // namespace apps
