// Seams for the tests of the whole-file services; the programs never use them.
#pragma once

#include <cstdint>

namespace shell::testing {

// Called by LoadWholeFile with the opened file's descriptor after the length
// has been taken and before the read, so a test can make the file change in
// between (for instance become shorter). Null (the default) for none.
using AfterSizingHook = void (*)(int fd);
void SetAfterSizingHook(AfterSizingHook hook);

// What the wait for a held file (SetHeldFileWait) reads and does, so that a
// test decides when time passes and who holds the file: the clock in
// milliseconds, the holder of the file's lock, and the pause between two
// tries. Null (the default) for the system's.
struct HeldFileWaitHooks {
  std::int64_t (*now)();
  std::int64_t (*holder)(int fd);
  void (*pause)(long milliseconds);
};
void SetHeldFileWaitHooks(const HeldFileWaitHooks* hooks);

}  // namespace shell::testing
