// The command-line face of the platform: messages and the progress line on a
// stream (standard error), Ctrl-C (and SIGTERM, SIGHUP) as the request to
// stop.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

class TerminalPlatform : public Platform {
 public:
  // title: the caption put before every message ("korvel: 終了しました").
  // out: where messages and the progress line go.
  // drawProgress: whether the progress window is drawn, as one line that is
  // rewritten in place; true only when out is a terminal.
  TerminalPlatform(std::string title, std::FILE* out, bool drawProgress);
  ~TerminalPlatform() override;

  // Makes SIGINT (Ctrl-C), SIGTERM and SIGHUP a pending event of this face,
  // taken by the pump like any window event. A second one while the first is
  // still pending ends the process at once, as the signal does by default,
  // after the last words (SetLastWords), for a program that does not pump.
  // A signal inherited as ignored (a background job, nohup) stays ignored.
  // Async-signal-safe: the handler only sets flags.
  static void InstallInterruptHandler();
  // Called by the handler before it ends the process; must be
  // async-signal-safe. Null for none.
  static void SetLastWords(void (*lastWords)() noexcept);
  // The signal of the last stop request (SIGINT when there was none).
  static int StopSignal();
  // Whether a stop request waits to be pumped; TakeInterrupt also removes it.
  static bool InterruptPending();
  static bool TakeInterrupt();

  // What the pump does with a Ctrl-C: the program's close handler.
  void SetInterruptHandler(std::function<void()> handler);
  // Names what the next messages are about ("korvel: a.wav: 終了しました"),
  // for a program given several files; empty for none.
  void SetSubject(std::string subject) { subject_ = std::move(subject); }
  // Whether a quit request is posted and not yet taken.
  bool QuitPosted() const { return quitPosted_; }

  std::string ApplicationTitle() const override;
  void ShowMessage(const std::string& text, Icon icon) override;
  ProgressWindow* CreateProgressWindow(std::function<void()> onGone) override;
  void DestroyProgressWindow(ProgressWindow* window) override;
  // A stop signal waiting to be pumped, or one the pump has taken: the
  // program is then closed (no further run starts), so a run that had no
  // tick left to act on it, its last one having taken it, still stops
  // before it writes.
  bool ExternalStopPending() override;
  bool HasPendingEvents() override;
  bool PumpOneEvent() override;
  void PostQuit() override;
  std::int32_t ElapsedMilliseconds() override;
  bool CounterFrequency(std::int64_t* countsPerSecond) override;
  std::int64_t CounterValue() override;
  // A terminal has no file dialog: always cancelled.
  std::optional<std::string> ChooseOpenFile(const FileFilter& filter) override;

 private:
  class Line;

  std::string title_;
  std::string subject_;
  std::FILE* out_;
  bool drawProgress_;
  bool quitPosted_ = false;
  bool stopTaken_ = false;
  std::function<void()> onInterrupt_;
  std::unique_ptr<Line> progress_;
};

// The program's title as the platform states it: the file name of argv[0]
// without folders and without its extension.
std::string TitleFromArgv0(const char* argv0);

}  // namespace platform
