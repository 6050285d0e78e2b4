// The exit statuses of every program of ours, command lines and helpers.
#pragma once

namespace shell {

inline constexpr int kExitSuccess = 0;      // done
inline constexpr int kExitFailure = 1;      // refused or failed (its message is shown)
inline constexpr int kExitUsage = 64;       // bad usage (sysexits EX_USAGE)
inline constexpr int kExitCancelled = 130;  // stopped: 128 + the signal (SIGINT 130,
                                            // SIGTERM 143, SIGHUP 129)

// The line every --help ends with.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done, 1 refused or failed, 64 bad usage, 130/143/129 stopped by\n"
    "SIGINT (Ctrl-C)/SIGTERM/SIGHUP.";

}  // namespace shell
