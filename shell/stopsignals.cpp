#include "shell/stopsignals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "shell/safewrite.h"

namespace shell {
namespace {

// "<title>: stopped\n", made before any signal can come.
char g_stoppedLine[256];
std::size_t g_stoppedLength = 0;

extern "C" void EndByStopSignal(int signo) {
  RemoveOwnTemporaries();
  if (g_stoppedLength > 0) (void)!::write(STDERR_FILENO, g_stoppedLine, g_stoppedLength);
  ::signal(signo, SIG_DFL);
  ::raise(signo);  // delivered when the handler returns
}

}  // namespace

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void EndOnStopSignals(const char* title) {
  g_stoppedLength = 0;
  if (title != nullptr) {
    const std::size_t room = sizeof g_stoppedLine - sizeof ": stopped\n";
    const std::size_t n = std::min(std::strlen(title), room);
    std::memcpy(g_stoppedLine, title, n);
    std::memcpy(g_stoppedLine + n, ": stopped\n", sizeof ": stopped\n" - 1);
    g_stoppedLength = n + sizeof ": stopped\n" - 1;
  }
  struct sigaction action {};
  action.sa_handler = EndByStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signo);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    if (::sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signo, &action, nullptr);
  }
}

}  // namespace shell
