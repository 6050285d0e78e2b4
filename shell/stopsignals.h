// How a program of ours meets the signals that end it.
//
// - SIGXFSZ is ignored: a write beyond the file size limit (ulimit -f) then
//   fails as a full disk does, and the program says so.
// - SIGINT, SIGTERM and SIGHUP stop it. The command lines of korvel and
//   bastrel take them as requests their runs act on (the terminal face);
//   every other program (the helpers, the dialogs) ends at once, as the
//   signal does, after removing the temporary files it was writing. A
//   signal the parent chose to ignore (a background job, nohup) stays
//   ignored.
#pragma once

namespace shell {

// SIGXFSZ ignored.
void IgnoreFileSizeSignal();

// For a program that does not take stop requests itself: each stop signal
// removes the temporaries being written, prints "<title>: stopped" on
// standard error (nothing when title is null) and ends the process by the
// signal, so that the shell reports 128 + its number (130, 143, 129).
void EndOnStopSignals(const char* title);

}  // namespace shell
