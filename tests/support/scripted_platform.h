// A front end for the tests: the clock, the counter and the events are set by
// the test, and everything the runs show is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "shell/runprotocol.h"

namespace runs_test {

class ScriptedPlatform : public platform::Platform {
 public:
  // An event waiting for the pump; returns false when it is the quit request.
  using Event = std::function<bool()>;

  struct Message {
    std::string text;
    platform::Icon icon;
  };

  // --- The script -------------------------------------------------------
  std::string title = "korvel";
  // Each reading of the millisecond clock returns `now`, then adds `clockStep`.
  std::int32_t now = 0;
  std::int32_t clockStep = 0;
  // The high-resolution counter: each reading returns `counter`, then adds
  // `counterStep`.
  bool hasCounter = true;
  std::int64_t frequency = 1'000'000;
  std::int64_t counter = 0;
  std::int64_t counterStep = 0;
  // Whether CreateProgressWindow fails.
  bool progressWindowFails = false;
  // Called after every text the progress window receives, with how many it
  // has received so far (all windows together): where a test queues events
  // for the pump of that tick.
  std::function<void(int textCount)> onText;
  // What the file dialog answers.
  std::optional<std::string> chosenFile;
  // Whether a stop from outside the windows is pending (a signal on the
  // command line); none when unset.
  std::function<bool()> externalStop;

  // Queues an event for the pump.
  void Queue(Event event) { events_.push_back(std::move(event)); }
  // A handler of the main window, dispatched by the pump.
  void QueueHandler(std::function<void()> handler) {
    Queue([h = std::move(handler)] {
      h();
      return true;
    });
  }
  // The quit request.
  void QueueQuit() {
    Queue([] { return false; });
  }
  // A click on the progress window's Cancel button (nothing if it is gone).
  void QueueProgressCancel() {
    QueueHandler([this] {
      if (window_) DestroyProgressWindow(window_.get());
    });
  }

  // --- What happened -------------------------------------------------------
  std::vector<Message> messages;
  std::vector<std::string> texts;  // every progress text, in order
  // "window", "text <t>", "gone", "message <t>", "warning <t>", "pump", "quit posted"
  std::vector<std::string> log;
  int windowsCreated = 0;
  int pumped = 0;       // events taken by the pump
  int clockReads = 0;

  bool WindowOpen() const { return window_ != nullptr; }
  // Events left for the main loop once the run has returned.
  std::size_t PendingCount() const { return events_.size(); }
  // Takes the next pending event, as the main loop would; false for quit.
  bool RunNextPending() { return PumpOneEvent(); }

  // --- platform::Platform ---------------------------------------------------
  std::string ApplicationTitle() const override { return title; }

  void ShowMessage(const std::string& text, platform::Icon icon) override {
    messages.push_back({text, icon});
    log.push_back((icon == platform::Icon::kWarning ? "warning " : "message ") + text);
  }

  platform::ProgressWindow* CreateProgressWindow(std::function<void()> onGone) override {
    if (progressWindowFails || window_) return nullptr;
    ++windowsCreated;
    window_ = std::make_unique<Window>(this, std::move(onGone));
    log.push_back("window");
    return window_.get();
  }

  void DestroyProgressWindow(platform::ProgressWindow* window) override {
    if (window == nullptr || window != window_.get()) return;
    std::unique_ptr<Window> gone = std::move(window_);
    log.push_back("gone");
    if (gone->onGone) gone->onGone();
  }

  bool ExternalStopPending() override { return externalStop ? externalStop() : false; }
  bool HasPendingEvents() override { return !events_.empty(); }

  bool PumpOneEvent() override {
    if (events_.empty()) return true;
    Event event = std::move(events_.front());
    events_.pop_front();
    ++pumped;
    log.push_back("pump");
    return event();
  }

  void PostQuit() override {
    log.push_back("quit posted");
    QueueQuit();
  }

  std::int32_t ElapsedMilliseconds() override {
    ++clockReads;
    const std::int32_t reading = now;
    now += clockStep;
    return reading;
  }

  bool CounterFrequency(std::int64_t* countsPerSecond) override {
    if (!hasCounter) return false;
    *countsPerSecond = frequency;
    return true;
  }

  std::int64_t CounterValue() override {
    const std::int64_t reading = counter;
    counter += counterStep;
    return reading;
  }

  std::optional<std::string> ChooseOpenFile(const platform::FileFilter&) override {
    return chosenFile;
  }

 private:
  struct Window : platform::ProgressWindow {
    Window(ScriptedPlatform* owner, std::function<void()> gone)
        : owner(owner), onGone(std::move(gone)) {}
    void SetText(const std::string& text) override {
      owner->texts.push_back(text);
      owner->log.push_back("text " + text);
      if (owner->onText) owner->onText(static_cast<int>(owner->texts.size()));
    }
    ScriptedPlatform* owner;
    std::function<void()> onGone;
  };

  std::unique_ptr<Window> window_;
  std::deque<Event> events_;
};

// The main window's handlers that may run inside a tick: the quit button
// and the close box, as both programs' main windows do them.
struct MainWindow {
  explicit MainWindow(platform::Platform& ui) : ui(ui) {}
  // The quit button: stops a busy run, else ends the window.
  void Quit() {
    if (shell::g_busy != 0) {
      shell::StopRun(ui);
    } else {
      ended = true;
    }
  }
  // The close box: stops a busy run, and ends the window in any case.
  void Close() {
    if (shell::g_busy != 0) shell::StopRun(ui);
    ended = true;
  }

  platform::Platform& ui;
  bool ended = false;
};

}  // namespace runs_test
