// The run protocol driven by the scripted front end, around a run of plain
// steps built the way the programs' runs are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/runprotocol.h"
#include "shell/wholefile.h"
#include "tests/support/scripted_platform.h"

namespace runs_test {
namespace {

using shell::RunOutcome;

// A run of `steps` steps: a tracked block loaded before BeginRun, the value
// 10 * step shown, an "output" written only when the loop completes.
struct StepRun {
  int steps = 5;
  bool written = false;
  std::vector<std::int32_t> cancelAtTexts;  // g_cancel as seen by each text

  RunOutcome operator()(ScriptedPlatform& ui) {
    if (shell::g_busy != 0) return RunOutcome::kIgnored;
    if (shell::AllocTracked(64) == nullptr) return RunOutcome::kFailed;
    std::int32_t lastTick = 0;
    shell::BeginRun(ui, shell::kConverterFlavour, &lastTick);
    for (int i = 0; i < steps; ++i) {
      if (shell::ProgressTick(ui, &lastTick, 10.0 * i)) return RunOutcome::kCancelled;
    }
    written = true;
    shell::EndRun(ui, shell::kConverterFlavour, "");
    return RunOutcome::kCompleted;
  }
};

class RunProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(shell::g_busy, 0);
    ASSERT_EQ(shell::g_progressWnd, nullptr);
    shell::AllocTracked(0);
  }
  // Every end of a run leaves the program idle with nothing tracked.
  void ExpectIdle() {
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_EQ(shell::g_progressWnd, nullptr);
    EXPECT_EQ(shell::g_trackedCount, 0);
    EXPECT_FALSE(ui.WindowOpen());
  }

  ScriptedPlatform ui;
  MainWindow main{ui};
  StepRun run;
};

TEST(ProgressTextTest, PercentTruncatesToThreeDecimalsAndSecondsTruncate) {
  struct Case {
    double v;
    const char* percent;
    const char* seconds;
  };
  const Case cases[] = {
      {0.0, "進行率 0.000%", "残り時間約0秒"},
      {12.5, "進行率 12.500%", "残り時間約12秒"},
      {99.9999, "進行率 99.999%", "残り時間約99秒"},
      {7.25, "進行率 7.250%", "残り時間約7秒"},
      {9.0 / 21.0 * 100.0, "進行率 42.857%", "残り時間約42秒"},
      {0.0009999, "進行率 0.000%", "残り時間約0秒"},
      {0.7, "進行率 0.700%", "残り時間約0秒"},
      // 42.9 - 42 is 0.89999..., whose thousandths truncate to 899.
      {42.9, "進行率 42.899%", "残り時間約42秒"},
      {16384.999999, "進行率 16384.999%", "残り時間約16384秒"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::ProgressText(shell::ProgressStyle::kPercent, c.v), c.percent) << c.v;
    EXPECT_EQ(shell::ProgressText(shell::ProgressStyle::kSecondsLeft, c.v), c.seconds) << c.v;
  }
}

TEST_F(RunProtocolTest, RunEndingWithin100MsNeverTicks) {
  ui.clockStep = 1;  // 5 steps: the clock never passes 100
  ui.QueueHandler([] { FAIL() << "no event may be handled"; });
  EXPECT_EQ(run(ui), RunOutcome::kCompleted);
  EXPECT_TRUE(run.written);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"window", "gone", "message 終了しました"}));
  EXPECT_EQ(ui.pumped, 0);
  EXPECT_EQ(ui.PendingCount(), 1u);
  ExpectIdle();
}

TEST_F(RunProtocolTest, TickFiresOnlyPast100MsAfterTheLastTickEnded) {
  // BeginRun reads 0; the ticks read 100 (not past), 200 (fires, ends at
  // 300), 400 (not past 400), 500 (fires, ends at 600), 700, 800 (fires).
  ui.clockStep = 100;
  run.steps = 6;
  EXPECT_EQ(run(ui), RunOutcome::kCompleted);
  EXPECT_EQ(ui.texts, (std::vector<std::string>{"進行率 10.000%", "進行率 30.000%",
                                                "進行率 50.000%"}));
  EXPECT_EQ(shell::g_progressValue, 50.0);
}

TEST_F(RunProtocolTest, TicksGoOnWhenTheMillisecondClockWraps) {
  std::int32_t lastTick = 0;
  ui.now = 2147483647 - 50;
  shell::BeginRun(ui, shell::kConverterFlavour, &lastTick);
  ui.now = -2147483647 - 1 + 49;  // 100 ms later, past the wrap
  EXPECT_FALSE(shell::ProgressTick(ui, &lastTick, 1.0));
  EXPECT_TRUE(ui.texts.empty());
  ui.now = -2147483647 - 1 + 50;  // 101 ms later
  EXPECT_FALSE(shell::ProgressTick(ui, &lastTick, 2.0));
  EXPECT_EQ(ui.texts, (std::vector<std::string>{"進行率 2.000%"}));
  shell::EndRun(ui, shell::kConverterFlavour, "");
  ExpectIdle();
}

TEST_F(RunProtocolTest, TimeSpentInHandlersDoesNotCountTowardTheNextTick) {
  ui.clockStep = 101;  // every tick fires...
  run.steps = 4;
  ui.onText = [&](int n) {
    // ...but a modal dialog opened in the first tick takes 5 s.
    if (n == 1) ui.QueueHandler([&] { ui.now += 5000; });
  };
  EXPECT_EQ(run(ui), RunOutcome::kCompleted);
  EXPECT_EQ(ui.texts.size(), 4u);
}

TEST_F(RunProtocolTest, StopIsActedOnAtTheNextTickUnlessTheLoopEndsFirst) {
  struct Case {
    int stopAtText;  // the tick whose pumping presses the quit button
    RunOutcome outcome;
  };
  for (const Case c : {Case{1, RunOutcome::kCancelled}, Case{4, RunOutcome::kCancelled},
                       Case{5, RunOutcome::kCompleted}}) {
    SCOPED_TRACE(c.stopAtText);
    ScriptedPlatform ui;
    MainWindow main{ui};
    StepRun run;
    ui.clockStep = 101;  // every tick fires
    ui.onText = [&](int n) {
      if (n == c.stopAtText) ui.QueueHandler([&] { main.Quit(); });
    };
    EXPECT_EQ(run(ui), c.outcome);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, platform::Icon::kNone);
    if (c.outcome == RunOutcome::kCancelled) {
      EXPECT_FALSE(run.written);
      EXPECT_EQ(ui.messages[0].text, "中止しました");
      // Stopped in tick n, cancelled in tick n + 1: the window went first.
      EXPECT_EQ(ui.texts.size(), static_cast<std::size_t>(c.stopAtText));
      EXPECT_EQ(ui.log.back(), "message 中止しました");
      EXPECT_EQ(ui.log[ui.log.size() - 2], "gone");
    } else {
      // The stop came in the last tick: the output is written all the same.
      EXPECT_TRUE(run.written);
      EXPECT_EQ(ui.messages[0].text, "終了しました");
    }
    EXPECT_FALSE(main.ended);
    ExpectIdle();
  }
}

TEST_F(RunProtocolTest, QuitDuringRunStopsItAndQuitWhenIdleEndsTheWindow) {
  ui.clockStep = 101;
  run.steps = 50;
  ui.onText = [&](int n) {
    if (n == 2) ui.QueueHandler([&] { main.Quit(); });
  };
  EXPECT_EQ(run(ui), RunOutcome::kCancelled);
  EXPECT_FALSE(main.ended);
  EXPECT_EQ(ui.log.back(), "message 中止しました");
  ExpectIdle();
  main.Quit();
  EXPECT_TRUE(main.ended);
}

TEST_F(RunProtocolTest, ClosingDuringRunStopsItThenTheWindowEnds) {
  ui.clockStep = 101;
  run.steps = 50;
  ui.onText = [&](int n) {
    if (n == 1) ui.QueueHandler([&] { main.Close(); });
  };
  EXPECT_EQ(run(ui), RunOutcome::kCancelled);
  EXPECT_TRUE(main.ended);
  EXPECT_EQ(ui.messages.back().text, "中止しました");
  ExpectIdle();
}

TEST_F(RunProtocolTest, ProgressCancelThenANewRunStartsCleanWithAFreshWindow) {
  ui.clockStep = 101;
  run.steps = 50;
  ui.onText = [&](int n) {
    if (n == 3) ui.QueueProgressCancel();
  };
  EXPECT_EQ(run(ui), RunOutcome::kCancelled);
  EXPECT_EQ(shell::g_cancel, 1);
  ExpectIdle();

  std::vector<std::int32_t> cancelSeen;
  ui.onText = [&](int) { cancelSeen.push_back(shell::g_cancel); };
  StepRun second;
  second.steps = 3;
  EXPECT_EQ(second(ui), RunOutcome::kCompleted);
  EXPECT_EQ(ui.windowsCreated, 2);
  EXPECT_EQ(cancelSeen, (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(ui.messages.back().text, "終了しました");
  ExpectIdle();
}

TEST_F(RunProtocolTest, QuitRequestDuringRunIsPostedAgainAndTakenAfterTheRun) {
  ui.clockStep = 101;
  run.steps = 4;
  int handled = 0;
  ui.onText = [&](int n) {
    if (n == 2) {
      ui.QueueHandler([&] { ++handled; });
      ui.QueueQuit();
      ui.QueueHandler([&] { handled += 10; });
    }
  };
  EXPECT_EQ(run(ui), RunOutcome::kCompleted);
  EXPECT_TRUE(run.written);
  // Tick 2 handled the first event, took the quit and posted it again, and
  // left the rest; tick 3 handled the rest and met the quit again; so did 4.
  EXPECT_EQ(handled, 11);
  EXPECT_EQ(ui.messages.back().text, "終了しました");
  ExpectIdle();
  ASSERT_EQ(ui.PendingCount(), 1u);
  EXPECT_FALSE(ui.RunNextPending()) << "the main loop receives the quit request";
}

TEST_F(RunProtocolTest, RunGoesOnWithoutAProgressWindow) {
  ui.progressWindowFails = true;
  ui.clockStep = 101;
  run.steps = 50;
  int pumpedBeforeStop = -1;
  // No texts to hook: stop through the main window after a few ticks.
  ui.QueueHandler([&] { ui.QueueHandler([&] {
    pumpedBeforeStop = ui.pumped;
    main.Quit();
  }); });
  EXPECT_EQ(run(ui), RunOutcome::kCancelled);
  EXPECT_EQ(pumpedBeforeStop, 2);
  EXPECT_TRUE(ui.texts.empty());
  EXPECT_EQ(ui.windowsCreated, 0);
  EXPECT_EQ(ui.messages.back().text, "中止しました");
  ExpectIdle();
}

TEST_F(RunProtocolTest, EndRunBeforeBeginRunShowsTheFailureAndFreesBlocks) {
  ASSERT_NE(shell::AllocTracked(16), nullptr);
  shell::EndRun(ui, shell::kBuilderFlavour, "読込エラー");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"message 読込エラー"}));
  ExpectIdle();
  shell::EndRun(ui, shell::kBuilderFlavour, "");
  EXPECT_EQ(ui.messages.back().text, "終了しました : ended");
}

TEST_F(RunProtocolTest, ValueReachesTheWindowOnlyWhenTheTickFires) {
  ui.clockStep = 0;
  std::int32_t lastTick = 0;
  shell::g_progressValue = -1.0;
  shell::BeginRun(ui, shell::kBuilderFlavour, &lastTick);
  EXPECT_FALSE(shell::ProgressTick(ui, &lastTick, 7.0));
  EXPECT_EQ(shell::g_progressValue, -1.0);
  ui.now = lastTick + 101;
  EXPECT_FALSE(shell::ProgressTick(ui, &lastTick, 42.9));
  EXPECT_EQ(shell::g_progressValue, 42.9);
  EXPECT_EQ(ui.texts, (std::vector<std::string>{"残り時間約42秒"}));
  EXPECT_EQ(lastTick, ui.now);
  shell::EndRun(ui, shell::kBuilderFlavour, "");
  EXPECT_EQ(ui.messages.back().text, "終了しました : ended");
  ExpectIdle();
}

TEST(PathFieldTest, TrailingWhiteSpaceGoesAndTheExtensionIsTestedInAnyCase) {
  EXPECT_EQ(shell::TrimTrailingWhiteSpace("  C:\\a\\b.WAV \t\r\n\v\f"), "  C:\\a\\b.WAV");
  EXPECT_EQ(shell::TrimTrailingWhiteSpace(" \t "), "");
  struct Case {
    const char* path;
    bool wav;
  };
  for (const Case c : {Case{"a.wav", true}, Case{"b.WAV", true}, Case{".Wav", true},
                       Case{"x.wave", false}, Case{"", false}, Case{"wav", false},
                       Case{"a.wa", false}, Case{"a.wav.txt", false}}) {
    EXPECT_EQ(shell::HasWavExtension(c.path), c.wav) << c.path;
  }
}

}  // namespace
}  // namespace runs_test
