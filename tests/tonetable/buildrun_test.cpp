// The table build run, step by step, through the scripted front end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shell/runprotocol.h"
#include "shell/wholefile.h"
#include "tests/support/inputs.h"
#include "tests/support/scripted_platform.h"
#include "tonetable/buildrun.h"

namespace runs_test {
namespace {

using shell::RunOutcome;
using tonetable::kRecordingMinBytes;

class BuildRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(shell::g_busy, 0);
    dir_ = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    options_.outputPath = (dir_ / "fm_table2.dat").string();
    // One thread: each tone timed alone, as the estimates below expect.
    options_.threads = 1;
    ui_.title = "bastrel";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void ExpectIdle() {
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_EQ(shell::g_progressWnd, nullptr);
    EXPECT_EQ(shell::g_trackedCount, 0);
    EXPECT_FALSE(ui_.WindowOpen());
  }

  fs::path dir_;
  tonetable::BuildOptions options_;
  ScriptedPlatform ui_;
};

TEST(BuildRunArithmeticTest, CounterTicksBecomeWholeMicroseconds) {
  struct Case {
    std::int64_t ticks, frequency;
  };
  const Case cases[] = {{0, 1'000'000}, {1499, 1'000'000}, {1, 1'000'000'000},
                        {999, 1'000'000'000}, {123'456'789, 1'000'000'000},
                        {7, 3}, {3'579'545 * 2 + 17, 3'579'545},
                        // 3 hours in nanoseconds: the plain product overflows.
                        {10'800'000'000'000, 1'000'000'000}};
  for (const Case c : cases) {
    const __int128 literal = static_cast<__int128>(c.ticks) * 1000000 / c.frequency;
    EXPECT_EQ(tonetable::TicksToMicroseconds(c.ticks, c.frequency),
              static_cast<std::int64_t>(literal))
        << c.ticks << " / " << c.frequency;
  }
}

TEST(BuildRunArithmeticTest, SecondsLeftCountsTheToneJustDone) {
  EXPECT_EQ(tonetable::SecondsLeftAfterTone(0, 1500.0), (16384.0 * 1500.0 + 999999.0) / 1000000.0);
  // After the last tone about one second is left, although no tone is.
  EXPECT_EQ(tonetable::SecondsLeftAfterTone(16383, 1500.0), (1500.0 + 999999.0) / 1000000.0);
  EXPECT_EQ(shell::SecondsLeftText(tonetable::SecondsLeftAfterTone(16383, 1500.0)),
            "残り時間約1秒");
  EXPECT_EQ(shell::SecondsLeftText(tonetable::SecondsLeftAfterTone(16000, 2000.0)),
            "残り時間約1秒");  // 384 * 2 ms + 0.999999 s
}

TEST_F(BuildRunTest, ChecksBeforeLoadingWarnAndOpenNothing) {
  const std::string missing = (dir_ / "nothing.wav").string();
  struct Case {
    std::string field;
    bool hasCounter;
    const char* message;
  };
  const Case cases[] = {
      {missing, false, "時間の計測ができません（高分解能パフォーマンスカウンタがサポートされていません）"},
      {missing + "e", true, "wavファイルを指定して下さい"},
      {"", true, "wavファイルを指定して下さい"},
      {"wav", true, "wavファイルを指定して下さい"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform ui;
    ui.hasCounter = c.hasCounter;
    EXPECT_EQ(tonetable::OnBuild(ui, c.field, options_), RunOutcome::kRefused) << c.field;
    EXPECT_EQ(ui.log, (std::vector<std::string>{std::string("warning ") + c.message})) << c.field;
  }
  ExpectIdle();
}

TEST_F(BuildRunTest, RecordingThatCannotBeUsedEndsTheRunWithoutAWindow) {
  WriteBytes(dir_ / "empty.wav", {});
  WriteBytes(dir_ / "short.wav", Recording(kRecordingMinBytes - 1, {0, 16383}, 1));
  struct Case {
    std::string field;
    const char* message;
  };
  const Case cases[] = {
      {(dir_ / "none.WAV").string() + "  ", "ファイルが見つかりません"},
      {(dir_ / "nofolder" / "a.wav").string(), "ファイルをオープンできません"},
      // Empty is short, not a lack of memory.
      {(dir_ / "empty.wav").string(), "ファイルのサイズが足りません"},
      {(dir_ / "short.wav").string(), "ファイルのサイズが足りません"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform ui;
    EXPECT_EQ(tonetable::OnBuild(ui, c.field, options_), RunOutcome::kFailed) << c.field;
    EXPECT_EQ(ui.log, (std::vector<std::string>{std::string("message ") + c.message})) << c.field;
    ExpectIdle();
  }
  EXPECT_FALSE(fs::exists(options_.outputPath));
}

TEST_F(BuildRunTest, RecordingThatShrinksWhileLoadedIsAReadError) {
  const std::string recording = (dir_ / "tone.wav").string();
  WriteBytes(recording, Recording(tonetable::kRecordingBytes, {}, 9));
  RunOutcome outcome;
  {
    ShrinkWhileLoading shrink(recording);
    outcome = tonetable::OnBuild(ui_, recording, options_);
  }
  EXPECT_EQ(outcome, RunOutcome::kFailed);
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"message 読込エラー"}));
  EXPECT_FALSE(fs::exists(options_.outputPath));
  ExpectIdle();
}

TEST_F(BuildRunTest, StoppedRunWritesNothingAndTheNextStartsFromToneZero) {
  WriteBytes(dir_ / "tone.wav", Recording(tonetable::kRecordingBytes, {0, 1, 2}, 2));
  const Bytes earlier{1, 2, 3, 4, 5};
  WriteBytes(options_.outputPath, earlier);
  ui_.clockStep = 101;          // every tick fires
  ui_.counterStep = 1'000'000;  // every tone takes 1 s
  ui_.onText = [&](int n) {
    if (n == 3) ui_.QueueProgressCancel();
  };
  EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_),
            RunOutcome::kCancelled);
  EXPECT_EQ(ui_.texts, (std::vector<std::string>{"残り時間約16384秒", "残り時間約16383秒",
                                                 "残り時間約16382秒"}));
  EXPECT_EQ(ui_.messages.back().text, "中止しました");
  EXPECT_EQ(ReadBytes(options_.outputPath), earlier);
  ExpectIdle();

  // The quit button during the first tick of the next run.
  MainWindow main{ui_};
  ui_.texts.clear();
  ui_.onText = [&](int n) {
    if (n == 1) ui_.QueueHandler([&] { main.Quit(); });
  };
  EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_),
            RunOutcome::kCancelled);
  EXPECT_EQ(ui_.texts, (std::vector<std::string>{"残り時間約16384秒"}));
  EXPECT_EQ(ui_.messages.back().text, "中止しました");
  EXPECT_FALSE(main.ended);
  EXPECT_EQ(ReadBytes(options_.outputPath), earlier);
  ExpectIdle();
}

TEST_F(BuildRunTest, BuildPressedDuringTheRunChangesNothing) {
  WriteBytes(dir_ / "tone.wav", Recording(tonetable::kRecordingBytes, {}, 3));
  ui_.clockStep = 101;
  RunOutcome second = RunOutcome::kCompleted;
  std::int32_t cancelAfter = -1;
  ui_.onText = [&](int n) {
    if (n == 1) {
      ui_.QueueHandler([&] {
        second = tonetable::OnBuild(ui_, "x.wav", options_);
        cancelAfter = shell::g_cancel;
      });
    }
    if (n == 2) ui_.QueueProgressCancel();
  };
  EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_),
            RunOutcome::kCancelled);
  EXPECT_EQ(second, RunOutcome::kIgnored);
  EXPECT_EQ(cancelAfter, 0);
  EXPECT_EQ(ui_.messages.size(), 1u);
  ExpectIdle();
}

// A full build: 16384 tones. The recording ends right after the last used
// sample of tone 16383; a few tones are loud, the rest silent.
TEST_F(BuildRunTest, CompletedBuildWritesTheCoreFunctionsTableAndShowsTheEstimates) {
  const std::vector<int> loud{0, 1, 4321, 16383};
  const Bytes recording = Recording(kRecordingMinBytes, loud, 4);
  WriteBytes(dir_ / "tone.wav", recording);
  WriteBytes(options_.outputPath, Bytes{7, 7, 7});
  // Whatever an earlier run left is overwritten.
  ASSERT_NE(tonetable::ToneTable(), nullptr);
  std::fill(tonetable::g_toneTable, tonetable::g_toneTable + tonetable::kTableElements, 0x5A5A);

  ui_.clockStep = 101;          // every tick fires
  ui_.counterStep = 1'000'000;  // every tone takes 1 s
  EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string() + " ", options_),
            RunOutcome::kCompleted);
  EXPECT_EQ(ui_.messages.back().text, "終了しました : ended");
  ASSERT_EQ(ui_.texts.size(), 16384u);
  EXPECT_EQ(ui_.texts.front(), "残り時間約16384秒");
  EXPECT_EQ(ui_.texts[100], "残り時間約16284秒");
  EXPECT_EQ(ui_.texts.back(), "残り時間約1秒");
  EXPECT_EQ(shell::g_progressValue, 1.999999);
  ExpectIdle();

  const Bytes table = ReadBytes(options_.outputPath);
  ASSERT_EQ(table.size(), static_cast<std::size_t>(tonetable::kTableBytes));
  const std::vector<std::uint16_t> expected = ExpectedTable(recording, loud);
  EXPECT_TRUE(std::memcmp(table.data(), expected.data(), table.size()) == 0);
  // Silent tones give silent entries, loud ones do not.
  EXPECT_NE(expected[16383 * 2048], 0);
}

// Only the tones are read: a recording with much more behind its last tone
// builds the table of the tones alone (and takes no more memory), and the
// file is held only while it is read, not through the build.
TEST_F(BuildRunTest, BytesPastTheLastToneAreNeitherReadNorHeld) {
  const std::vector<int> loud{0, 16383};
  const Bytes complete = Recording(tonetable::kRecordingBytes, loud, 6);
  Bytes longer = complete;
  for (int i = 0; i < (1 << 20); ++i) longer.push_back(static_cast<std::uint8_t>(i * 31 + 7));
  WriteBytes(dir_ / "tone.wav", longer);
  const std::string path = (dir_ / "tone.wav").string();
  options_.threads = 3;
  ui_.clockStep = 101;
  bool heldDuringTheBuild = false;
  ui_.onText = [&](int n) {
    if (n != 100) return;
    const int fd = ::open(path.c_str(), O_RDONLY);
    heldDuringTheBuild = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // drops the lock it took
  };
  ASSERT_EQ(tonetable::OnBuild(ui_, path, options_), RunOutcome::kCompleted);
  EXPECT_FALSE(heldDuringTheBuild);
  const Bytes table = ReadBytes(options_.outputPath);
  ASSERT_EQ(table.size(), static_cast<std::size_t>(tonetable::kTableBytes));
  const std::vector<std::uint16_t> expected = ExpectedTable(complete, loud);
  EXPECT_TRUE(std::memcmp(table.data(), expected.data(), table.size()) == 0);
  ExpectIdle();
}

// The table is the same whatever the number of threads (odd counts too);
// each tone still gets its tick, in order, and the estimate counts the
// threads: a tone's share of its batch's time.
TEST_F(BuildRunTest, TableIsTheSameAtEveryThreadCount) {
  const std::vector<int> loud{0, 1, 2, 31, 32, 33, 95, 96, 4321, 16382, 16383};
  const Bytes recording = Recording(kRecordingMinBytes, loud, 6);
  WriteBytes(dir_ / "tone.wav", recording);
  ui_.clockStep = 101;  // every tick fires
  Bytes first;
  for (int threads : {1, 2, 3, 7, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    if (tonetable::g_toneTable != nullptr) {
      std::fill(tonetable::g_toneTable, tonetable::g_toneTable + tonetable::kTableElements, 0x5A5A);
    }
    fs::remove(options_.outputPath);
    ui_.texts.clear();
    options_.threads = threads;
    ui_.counterStep = 1'000'000;  // a second between two readings
    ASSERT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_), RunOutcome::kCompleted);
    EXPECT_EQ(ui_.messages.back().text, "終了しました : ended");
    EXPECT_EQ(ui_.texts.size(), 16384u);
    if (threads == 1) {
      EXPECT_EQ(ui_.texts.front(), "残り時間約16384秒");
    } else if (threads != 0) {
      // Readings before and after each batch of 256 tones per thread.
      const int share = 1'000'000 / (256 * threads);
      const double left = (16384.0 * share + 999999.0) / 1000000.0;
      EXPECT_EQ(ui_.texts.front(), "残り時間約" + std::to_string(static_cast<int>(left)) + "秒");
    }
    ExpectIdle();
    const Bytes table = ReadBytes(options_.outputPath);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(tonetable::kTableBytes));
    if (first.empty()) {
      first = table;
      const std::vector<std::uint16_t> expected = ExpectedTable(recording, loud);
      EXPECT_TRUE(std::memcmp(table.data(), expected.data(), table.size()) == 0);
    } else {
      EXPECT_TRUE(table == first);
    }
  }
}

// A stop with several threads is taken between batches, with the other
// threads idle: nothing is written and the next run starts afresh.
TEST_F(BuildRunTest, StopWithSeveralThreadsWritesNothing) {
  WriteBytes(dir_ / "tone.wav", Recording(tonetable::kRecordingBytes, {0, 1, 2}, 2));
  const Bytes earlier{1, 2, 3, 4, 5};
  WriteBytes(options_.outputPath, earlier);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    options_.threads = threads;
    ui_.clockStep = 101;
    ui_.texts.clear();
    ui_.onText = [&](int n) {
      if (n == 40) ui_.QueueProgressCancel();
    };
    EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_), RunOutcome::kCancelled);
    EXPECT_EQ(ui_.texts.size(), 40u);
    EXPECT_EQ(ui_.messages.back().text, "中止しました");
    EXPECT_EQ(ReadBytes(options_.outputPath), earlier);
    ExpectIdle();
  }
}

TEST_F(BuildRunTest, UnwritableOutputIsReportedAfterTheBuild) {
  WriteBytes(dir_ / "tone.wav", Recording(tonetable::kRecordingBytes, {}, 5));
  options_.outputPath = (dir_ / "nofolder" / "fm_table2.dat").string();
  EXPECT_EQ(tonetable::OnBuild(ui_, (dir_ / "tone.wav").string(), options_),
            RunOutcome::kFailed);
  EXPECT_EQ(ui_.log.front(), "window");
  EXPECT_EQ(ui_.log.back(), "message ファイルの書込に失敗しました");
  ExpectIdle();
}

}  // namespace
}  // namespace runs_test
