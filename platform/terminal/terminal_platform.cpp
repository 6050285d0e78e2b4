#include "platform/terminal/terminal_platform.h"

#include <csignal>
#include <utility>

#include "platform/clock.h"

namespace platform {
namespace {

volatile std::sig_atomic_t g_interruptPending = 0;
volatile std::sig_atomic_t g_stopSignal = 0;  // the signal of the last stop request
void (*volatile g_lastWords)() noexcept = nullptr;

extern "C" void OnStopSignal(int signo) {
  if (g_interruptPending != 0) {
    // Nobody pumped the first one: end as the signal would, after the last
    // words (the removal of half-written files).
    if (g_lastWords != nullptr) g_lastWords();
    std::signal(signo, SIG_DFL);
    std::raise(signo);  // delivered when the handler returns
    return;
  }
  g_stopSignal = signo;
  g_interruptPending = 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

// The progress window: one line of text, redrawn in place.
class TerminalPlatform::Line : public ProgressWindow {
 public:
  Line(std::FILE* out, bool draw, std::function<void()> onGone)
      : out_(out), draw_(draw), onGone_(std::move(onGone)) {}

  void SetText(const std::string& text) override {
    if (!draw_) return;
    // Carriage return, the text, then erase whatever a longer text left.
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    std::fflush(out_);
    drawn_ = true;
  }

  // Called once, when the window goes away.
  void Gone() {
    if (drawn_) {
      std::fputs("\r\x1b[K", out_);
      std::fflush(out_);
    }
    if (onGone_) onGone_();
  }

 private:
  std::FILE* out_;
  bool draw_;
  bool drawn_ = false;
  std::function<void()> onGone_;
};

TerminalPlatform::TerminalPlatform(std::string title, std::FILE* out, bool drawProgress)
    : title_(std::move(title)), out_(out), drawProgress_(drawProgress) {}

TerminalPlatform::~TerminalPlatform() = default;

void TerminalPlatform::InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signo : kStopSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = SA_RESTART;
  for (const int signo : kStopSignals) {
    // A signal the parent chose to ignore (a background job, nohup) stays
    // ignored.
    struct sigaction current;
    if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
}

void TerminalPlatform::SetLastWords(void (*lastWords)() noexcept) { g_lastWords = lastWords; }

int TerminalPlatform::StopSignal() { return g_stopSignal != 0 ? g_stopSignal : SIGINT; }

bool TerminalPlatform::InterruptPending() { return g_interruptPending != 0; }

bool TerminalPlatform::TakeInterrupt() {
  const bool pending = g_interruptPending != 0;
  g_interruptPending = 0;
  return pending;
}

void TerminalPlatform::SetInterruptHandler(std::function<void()> handler) {
  onInterrupt_ = std::move(handler);
}

std::string TerminalPlatform::ApplicationTitle() const { return title_; }

void TerminalPlatform::ShowMessage(const std::string& text, Icon /*icon*/) {
  if (subject_.empty()) {
    std::fprintf(out_, "%s: %s\n", title_.c_str(), text.c_str());
  } else {
    std::fprintf(out_, "%s: %s: %s\n", title_.c_str(), subject_.c_str(), text.c_str());
  }
  std::fflush(out_);
}

ProgressWindow* TerminalPlatform::CreateProgressWindow(std::function<void()> onGone) {
  if (progress_) return nullptr;  // one progress window at a time
  progress_ = std::make_unique<Line>(out_, drawProgress_, std::move(onGone));
  return progress_.get();
}

void TerminalPlatform::DestroyProgressWindow(ProgressWindow* window) {
  if (window == nullptr || window != progress_.get()) return;
  std::unique_ptr<Line> line = std::move(progress_);
  line->Gone();
}

bool TerminalPlatform::ExternalStopPending() { return InterruptPending() || stopTaken_; }

bool TerminalPlatform::HasPendingEvents() { return InterruptPending() || quitPosted_; }

bool TerminalPlatform::PumpOneEvent() {
  if (TakeInterrupt()) {
    stopTaken_ = true;
    if (onInterrupt_) onInterrupt_();
    return true;
  }
  if (quitPosted_) {
    quitPosted_ = false;
    return false;
  }
  return true;
}

void TerminalPlatform::PostQuit() { quitPosted_ = true; }

std::int32_t TerminalPlatform::ElapsedMilliseconds() { return MillisecondsSinceStart(); }

bool TerminalPlatform::CounterFrequency(std::int64_t* countsPerSecond) {
  *countsPerSecond = kCounterFrequency;
  return true;
}

std::int64_t TerminalPlatform::CounterValue() { return SteadyCounterValue(); }

std::optional<std::string> TerminalPlatform::ChooseOpenFile(const FileFilter& /*filter*/) {
  return std::nullopt;
}

std::string TitleFromArgv0(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "";
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  return name;
}

}  // namespace platform
