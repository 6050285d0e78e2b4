#include "shell/runprotocol.h"

#include <new>
#include <system_error>
#include <utility>

#include "shell/safewrite.h"
#include "shell/wholefile.h"

namespace shell {

std::int32_t g_busy = 0;
std::int32_t g_cancel = 0;
platform::ProgressWindow* g_progressWnd = nullptr;
double g_progressValue = 0.0;

namespace {

// The kind of text the current progress window builds; set by BeginRun.
ProgressStyle g_progressStyle = ProgressStyle::kPercent;

// v truncated toward zero to a signed 32-bit integer; 0 for what does not fit.
std::int32_t TruncateToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(v);
}

// Whatever way the progress window goes (its own Cancel, StopRun, EndRun),
// the run is marked stopped and the window forgotten.
void OnProgressWindowGone() {
  g_cancel = 1;
  g_progressWnd = nullptr;
}

// Hands every pending event to the pump. A quit request taken here is posted
// again, so that the main loop still receives it once the run has returned.
void PumpPendingEvents(platform::Platform& ui) {
  while (ui.HasPendingEvents()) {
    if (!ui.PumpOneEvent()) {
      ui.PostQuit();
      break;
    }
  }
}

}  // namespace

std::string PercentText(double v) {
  const std::int32_t n = TruncateToInt32(v);
  const std::int32_t thousandths = TruncateToInt32((v - n) * 1000.0) + 1000;
  // For a fraction in [0, 1) the sum has four digits, the first a 1.
  const std::string fraction = std::to_string(thousandths).substr(1);
  return "進行率 " + std::to_string(n) + "." + fraction + "%";
}

std::string SecondsLeftText(double v) {
  return "残り時間約" + std::to_string(TruncateToInt32(v)) + "秒";
}

std::string ProgressText(ProgressStyle style, double v) {
  return style == ProgressStyle::kPercent ? PercentText(v) : SecondsLeftText(v);
}

std::string TrimTrailingWhiteSpace(const std::string& field) {
  const auto end = field.find_last_not_of(" \t\n\v\f\r");
  return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

bool HasWavExtension(const std::string& path) {
  std::string tail = path.size() <= 4 ? path : path.substr(path.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".wav";
}

void BeginRun(platform::Platform& ui, const RunFlavour& flavour, std::int32_t* lastTick) {
  g_progressStyle = flavour.progress;
  g_progressWnd = ui.CreateProgressWindow(&OnProgressWindowGone);
  g_cancel = 0;
  g_busy = 1;
  *lastTick = ui.ElapsedMilliseconds();
}

bool ProgressTick(platform::Platform& ui, std::int32_t* lastTick, double value) {
  // The time since the last tick, taken modulo 2^32 so that the comparison
  // stays right when the 32-bit clock wraps (after 24.8 days).
  const auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(ui.ElapsedMilliseconds()) -
                                               static_cast<std::uint32_t>(*lastTick));
  if (!(since > 100)) return false;

  if (g_cancel != 0) {
    // Whoever set g_cancel also ended the progress window.
    AllocTracked(0);
    ui.ShowMessage(kCancelledText, platform::Icon::kNone);
    g_busy = 0;
    return true;
  }

  g_progressValue = value;
  if (g_progressWnd != nullptr) {
    g_progressWnd->SetText(ProgressText(g_progressStyle, g_progressValue));
  }
  PumpPendingEvents(ui);
  // Time spent in handlers (a file dialog, say) does not count.
  *lastTick = ui.ElapsedMilliseconds();
  return false;
}

bool OutputIsAnInput(const std::string& output, std::initializer_list<std::string> inputs) {
  for (const std::string& input : inputs) {
    if (SameFile(output, input)) return true;
  }
  return false;
}

bool EndIfStoppedFromOutside(platform::Platform& ui) {
  if (!ui.ExternalStopPending()) return false;
  if (!ui.PumpOneEvent()) ui.PostQuit();  // the request itself
  if (g_progressWnd != nullptr) ui.DestroyProgressWindow(g_progressWnd);
  g_progressWnd = nullptr;
  AllocTracked(0);
  ui.ShowMessage(kCancelledText, platform::Icon::kNone);
  g_busy = 0;
  return true;
}

void EndRun(platform::Platform& ui, const RunFlavour& flavour, std::string message) {
  if (g_progressWnd != nullptr) ui.DestroyProgressWindow(g_progressWnd);
  g_progressWnd = nullptr;
  AllocTracked(0);
  if (message.empty()) message = flavour.completionText;
  ui.ShowMessage(message, platform::Icon::kNone);
  g_busy = 0;
}

RunOutcome EndRunOnMemoryShortage(platform::Platform& ui, const RunFlavour& flavour,
                                  const std::function<RunOutcome()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error& e) {
    // std::thread's way of saying the system would not start one.
    if (e.code() != std::errc::resource_unavailable_try_again) throw;
  }
  EndRun(ui, flavour, kNoMemoryMessage);
  return RunOutcome::kFailed;
}

void StopRun(platform::Platform& ui) {
  g_cancel = 1;
  if (g_progressWnd != nullptr) ui.DestroyProgressWindow(g_progressWnd);
  g_progressWnd = nullptr;
}

}  // namespace shell
