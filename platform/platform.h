// The few window-system operations that the runs need. Each front end (the
// Qt dialogs, the terminal, the scripted one in the tests) implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class Icon {
  kNone,
  kWarning,  // for the checks made before anything is loaded
};

// A small modeless window that shows one line of text, with a Cancel button
// and a close box.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // Replaces the text; the window shows it when the call returns.
  virtual void SetText(const std::string& text) = 0;
};

// One entry of an open-file dialog's filter list.
struct FileFilter {
  std::string description;       // e.g. "WAVE File  （ *.wav ）"
  std::string pattern;           // e.g. "*.wav", or an exact file name
  std::string defaultExtension;  // e.g. "wav"
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The program file's name without its extension: every message's caption.
  virtual std::string ApplicationTitle() const = 0;

  // Modal message with an OK button, owned by the main window; returns when
  // it is closed. Texts are UTF-8.
  virtual void ShowMessage(const std::string& text, Icon icon) = 0;

  // Creates and shows the progress window (its text empty), owned by the main
  // window; null when it cannot be created. onGone is called exactly once,
  // when the window goes away by whatever path: the user's Cancel button or
  // close box (which destroy it during PumpOneEvent) or DestroyProgressWindow.
  virtual ProgressWindow* CreateProgressWindow(std::function<void()> onGone) = 0;
  // Destroys a window from CreateProgressWindow (calls its onGone first).
  virtual void DestroyProgressWindow(ProgressWindow* window) = 0;

  // Whether a stop request from outside the windows (a terminal's Ctrl-C,
  // SIGTERM, SIGHUP) waits to be taken. The runs honour it even between
  // ticks, before they write anything. A window system has none.
  virtual bool ExternalStopPending() { return false; }

  // Whether an event is waiting; removes nothing and never waits.
  virtual bool HasPendingEvents() = 0;
  // Removes and handles one pending event (the main window's key filter
  // applies). Returns false when the event taken was the quit request.
  virtual bool PumpOneEvent() = 0;
  // Posts the quit request, to be taken by a later pump or by the main loop.
  virtual void PostQuit() = 0;

  // Elapsed wall-clock milliseconds since program start (not processor time).
  virtual std::int32_t ElapsedMilliseconds() = 0;
  // The high-resolution counter: false when the machine has none.
  virtual bool CounterFrequency(std::int64_t* countsPerSecond) = 0;
  virtual std::int64_t CounterValue() = 0;

  // Modal open-file dialog: the chosen full path, or nothing when cancelled.
  virtual std::optional<std::string> ChooseOpenFile(const FileFilter& filter) = 0;
};

}  // namespace platform
