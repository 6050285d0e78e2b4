#include "shell/commandline.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "shell/wholefile.h"
#include "shell/safewrite.h"

namespace shell {

namespace {

// How long a command line waits for one other process of ours that keeps
// loading or writing a file; the time starts afresh when another one takes
// its turn (see SetHeldFileWait).
constexpr std::int32_t kHeldFileWaitMs = 5000;

std::string g_title;

void TellWaiting(const std::string& path, std::int32_t milliseconds) {
  std::fprintf(stderr, "%s: %s: 他のプロセスが使用中です。順番を待ちます（一つのプロセスが%d秒を超えて使い続けると諦めます）\n", g_title.c_str(), path.c_str(),
               static_cast<int>(milliseconds / 1000));
  std::fflush(stderr);
}

// The runs say only "ファイルの書込に失敗しました"; the command line adds why.
void TellWriteFailure(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", g_title.c_str(), path.c_str(), reason.c_str());
  std::fflush(stderr);
}

}  // namespace

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCompleted:
      return kExitSuccess;
    case RunOutcome::kCancelled:
      return kExitCancelled;
    case RunOutcome::kIgnored:
    case RunOutcome::kRefused:
    case RunOutcome::kFailed:
      break;
  }
  return kExitFailure;
}

int CommandLine::ShowUsage(const char* argv0) {
  CLI::App app{"", platform::TitleFromArgv0(argv0)};
  Describe(app);
  app.footer(kExitStatusHelp);
  std::cerr << app.help();
  return kExitUsage;
}

int CommandLine::Main(int argc, char** argv) {
  platform::TerminalPlatform::InstallInterruptHandler();
  // A second stop signal ends the process at once: without a half-written file.
  platform::TerminalPlatform::SetLastWords(&RemoveOwnTemporaries);
  // One that comes while a file is written keeps the earlier file.
  SetStopRequestCheck(&platform::TerminalPlatform::InterruptPending);
  const std::string title = platform::TitleFromArgv0(argv[0]);

  CLI::App app{"", title};
  Describe(app);
  app.footer(kExitStatusHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);  // the help on standard output, status 0
  } catch (const CLI::ParseError& e) {
    app.exit(e, std::cerr, std::cerr);
    return kExitUsage;
  }

  // Batches of processes share one table: a file that another one holds
  // while loading it is waited for, not refused at once as in the dialogs.
  g_title = title;
  // A stop signal ends the wait at once.
  SetHeldFileWait(kHeldFileWaitMs, TellWaiting, &platform::TerminalPlatform::InterruptPending);
  SetWriteFailureNotice(TellWriteFailure);

  platform::TerminalPlatform ui(title, stderr, isatty(STDERR_FILENO) == 1);
  // Ctrl-C acts as closing the main window: it stops a busy run, and the
  // program ends after it.
  ui.SetInterruptHandler([&] {
    if (g_busy != 0) StopRun(ui);
    closed_ = true;
  });
  int status;
  try {
    status = Run(ui);
  } catch (const std::bad_alloc&) {
    // Outside a run (which says so itself): parsing, messages.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), kNoMemoryMessage);
    return kExitFailure;
  }
  return status == kExitCancelled ? 128 + platform::TerminalPlatform::StopSignal() : status;
}

}  // namespace shell
