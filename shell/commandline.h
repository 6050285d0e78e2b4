// The command line both programs share: parsing with its help and usage
// texts, the exit statuses, and the terminal face the runs use, on which
// Ctrl-C acts as closing the main window. A program states only its
// description, its options and what it runs.
#pragma once

#include "platform/terminal/terminal_platform.h"
#include "shell/exitstatus.h"
#include "shell/runprotocol.h"

namespace CLI {
class App;
}

namespace shell {

// The exit status a run's outcome stands for: kExitSuccess, kExitCancelled,
// or kExitFailure for the rest (a run ignored, refused or failed).
// CommandLine::Main turns kExitCancelled into 128 + the stop signal's number.
int ExitStatus(RunOutcome outcome);

// One program's command line. The program's class describes its options,
// bound to its own members, and runs on the parsed arguments.
class CommandLine {
 public:
  virtual ~CommandLine() = default;

  // Parses the arguments and, when they are good, runs the program on a
  // terminal face whose messages go to standard error in UTF-8, with the
  // progress line when standard error is a terminal. Returns the exit status:
  // "--help" shows the help on standard output and returns 0; bad arguments
  // show the error on standard error and return kExitUsage; a run stopped by
  // SIGINT, SIGTERM or SIGHUP gives 130, 143 or 129.
  int Main(int argc, char** argv);

  // The usage text on standard error; returns kExitUsage.
  int ShowUsage(const char* argv0);

 protected:
  // Adds the program's description and options to app.
  virtual void Describe(CLI::App& app) = 0;
  // Does what the parsed arguments ask for on ui; returns the exit status.
  virtual int Run(platform::TerminalPlatform& ui) = 0;
  // Whether Ctrl-C has closed the program; the busy run, if any, was stopped
  // then too. No further run should start.
  bool closed() const { return closed_; }

 private:
  bool closed_ = false;
};

}  // namespace shell
