// The terminal face: the progress line, messages, Ctrl-C as a pending event,
// and the clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/terminal/terminal_platform.h"

namespace {

using platform::TerminalPlatform;

// Captures what the face writes.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Flushes first so that buffered writes reach the file, then reads it from the start, so the
  // result is everything written so far.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value; the Japanese texts contain
    // bytes above 0x7F.
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(TerminalPlatformTest, ProgressLineIsRewrittenInPlaceAndClearedWhenGone) {
  for (const bool draw : {true, false}) {
    Capture out;
    TerminalPlatform ui("bastrel", out.file(), draw);
    // Counts runs of the window's callback, which must come exactly once, whether or not the line
    // is drawn.
    int gone = 0;
    platform::ProgressWindow* w = ui.CreateProgressWindow([&] { ++gone; });
    ASSERT_NE(w, nullptr);
    w->SetText("残り時間約120秒");
    // Shorter than the text before it, so rewriting alone would leave the old tail on screen.
    w->SetText("残り時間約9秒");
    ui.DestroyProgressWindow(w);
    ui.ShowMessage("終了しました : ended", platform::Icon::kNone);
    EXPECT_EQ(gone, 1);
    if (draw) {
      // Each text is a carriage return, the text and ESC[K, which erases to the end of the line;
      // destroying the window sends the same pair without text, so the message starts on an empty
      // line.
      EXPECT_EQ(out.Text(),
                "\r残り時間約120秒\x1b[K\r残り時間約9秒\x1b[K\r\x1b[Kbastrel: 終了しました : ended\n");
    } else {
      EXPECT_EQ(out.Text(), "bastrel: 終了しました : ended\n");
    }
    // A new window can follow.
    EXPECT_NE(ui.CreateProgressWindow([] {}), nullptr);
  }
}

TEST(TerminalPlatformTest, MessagesNameTheFileWhenASubjectIsSet) {
  Capture out;
  TerminalPlatform ui("korvel", out.file(), false);
  ui.ShowMessage("WAVEファイルを指定して下さい", platform::Icon::kWarning);
  ui.SetSubject("a.txt");
  ui.ShowMessage("WAVEファイルを指定して下さい", platform::Icon::kWarning);
  EXPECT_EQ(out.Text(),
            "korvel: WAVEファイルを指定して下さい\nkorvel: a.txt: WAVEファイルを指定して下さい\n");
}

TEST(TerminalPlatformTest, CtrlCIsAPendingEventHandledByThePump) {
  Capture out;
  TerminalPlatform ui("korvel", out.file(), false);
  int interrupts = 0;
  ui.SetInterruptHandler([&] { ++interrupts; });
  // Static, because a signal handler belongs to the whole process, while the counting callback
  // belongs to ui.
  TerminalPlatform::InstallInterruptHandler();
  EXPECT_FALSE(ui.HasPendingEvents());
  // raise returns only after the handler has run, so the event can be checked at once without
  // waiting.
  std::raise(SIGINT);
  EXPECT_TRUE(ui.HasPendingEvents());
  // The signal only marks the event; the callback waits for the pump.
  EXPECT_EQ(interrupts, 0);
  EXPECT_TRUE(ui.PumpOneEvent());
  EXPECT_EQ(interrupts, 1);
  EXPECT_FALSE(ui.HasPendingEvents());
  // The quit request is an event of its own.
  ui.PostQuit();
  EXPECT_TRUE(ui.HasPendingEvents());
  // False reports the quit request, which is used up by this call.
  EXPECT_FALSE(ui.PumpOneEvent());
  EXPECT_FALSE(ui.HasPendingEvents());
}

TEST(TerminalPlatformDeathTest, SecondCtrlCBeforeThePumpEndsTheProcess) {
  // The statement runs in a child process, so the signal spares the test runner; reaching exit(0)
  // would fail the case.
  EXPECT_EXIT(
      {
        TerminalPlatform::InstallInterruptHandler();
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(TerminalPlatformTest, ClockCountsWallTimeNotProcessorTime) {
  TerminalPlatform ui("korvel", stderr, false);
  std::int64_t frequency = 0;
  ASSERT_TRUE(ui.CounterFrequency(&frequency));
  EXPECT_EQ(frequency, 1'000'000'000);
  const std::int32_t ms0 = ui.ElapsedMilliseconds();
  const std::int64_t c0 = ui.CounterValue();
  // Sleeping uses no processor time; clock() would barely move.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_GE(ui.ElapsedMilliseconds() - ms0, 120);
  // 120 ms at 1'000'000'000 counts a second is 120'000'000 counts.
  EXPECT_GE(ui.CounterValue() - c0, 120'000'000);
  EXPECT_GE(ms0, 0);
}

TEST(TerminalPlatformTest, TitleIsTheProgramFileNameWithoutExtension) {
  struct Case {
    const char* argv0;
    const char* title;
  };
  // A dot in a folder name or at the start of the file name does not begin an extension.
  for (const Case c : {Case{"/usr/bin/korvel", "korvel"}, Case{"bastrel", "bastrel"},
                       Case{"./build/korvel.exe", "korvel"}, Case{"dir.d/bastrel", "bastrel"},
                       Case{".hidden", ".hidden"}}) {
    EXPECT_EQ(platform::TitleFromArgv0(c.argv0), c.title) << c.argv0;
  }
}

}  // namespace
