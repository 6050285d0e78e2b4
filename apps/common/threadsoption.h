// How many threads a computing program uses: --threads N on the command
// line, YV_THREADS in the environment (the dialogs have no command line),
// otherwise every CPU this process may use (cpu::UsableCpus: its affinity
// mask and cgroup quota). Results never depend on it.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace apps {

inline constexpr int kMaxThreads = 1024;
inline constexpr const char* kThreadsVariable = "YV_THREADS";

// A thread count as typed: a whole number from 1 to kMaxThreads; none for
// anything else.
std::optional<int> ParseThreads(const std::string& text);

// The count when no option gives one: YV_THREADS when set, else
// cpu::UsableCpus(). A YV_THREADS that is not a count is told on standard
// error once and not used.
int DefaultThreads();

// Adds the option (names as CLI11 takes them: "--threads", or "-j,--threads"
// for a program that always had -j) to app, filling *threads, which starts
// as DefaultThreads(). `what` says what runs in parallel.
void AddThreadsOption(CLI::App& app, int* threads, const std::string& names = "--threads",
                      const std::string& what = "threads that compute, this one included; 1 runs no other thread");

}  // namespace apps
