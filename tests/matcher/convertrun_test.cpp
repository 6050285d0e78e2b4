// The conversion run, step by step, through the scripted front end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "matcher/convertrun.h"
#include "matcher/wavcheck.h"
#include "shell/runprotocol.h"
#include "shell/wholefile.h"
#include "tests/support/inputs.h"
#include "tests/support/scripted_platform.h"

namespace runs_test {
namespace {

using shell::RunOutcome;
constexpr const char* kNotFound = "ファイルが見つかりません : file not found";

class ConvertRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(MakeTempDir("convertrun"));
    table_ = new Bytes(SyntheticTable(11, 1024));
    WriteBytes(*dir_ / "fm_table2.dat", *table_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete table_;
  }

  void SetUp() override {
    ASSERT_EQ(shell::g_busy, 0);
    work_ = *dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_);
    options_.tablePath = (*dir_ / "fm_table2.dat").string();
  }
  void TearDown() override { fs::remove_all(work_); }

  // Writes name.wav with `frames` frames plus `extra` samples, and name.dat
  // with `pitchRecords` records; returns the WAV's path.
  std::string MakeInput(const std::string& name, int frames, int extra, int pitchRecords) {
    samples_ = TestSignal(static_cast<std::size_t>(frames) * 735 + extra, 3);
    std::vector<std::uint16_t> pitches;
    for (int n = 0; n < pitchRecords; ++n) pitches.push_back(static_cast<std::uint16_t>(120 + 7 * n));
    track_ = PitchTrack(pitches);
    WriteBytes(work_ / (name + ".wav"), CanonicalWav(samples_));
    WriteBytes(work_ / (name + ".dat"), track_);
    return (work_ / (name + ".wav")).string();
  }

  // The names in the test's folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The program after any run: idle, nothing tracked, no window.
  void ExpectIdle() {
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_EQ(shell::g_progressWnd, nullptr);
    EXPECT_EQ(shell::g_trackedCount, 0);
    EXPECT_FALSE(ui_.WindowOpen());
  }

  static fs::path* dir_;
  static Bytes* table_;
  fs::path work_;
  matcher::ConvertOptions options_;
  std::vector<std::int16_t> samples_;
  Bytes track_;
  ScriptedPlatform ui_;
};
fs::path* ConvertRunTest::dir_ = nullptr;
Bytes* ConvertRunTest::table_ = nullptr;

TEST_F(ConvertRunTest, WritesTheCoreFunctionsRecordsAndShowsTheProgressOfEveryFrame) {
  // 20 frames and a partial one; the pitch track stops 3 records short, so
  // frames 17..19 read pitch 0.
  const std::string wav = MakeInput("voice", 20, 100, 17);
  ui_.clockStep = 101;  // every tick fires
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);

  const Bytes written = ReadBytes(work_ / "voice.bin");
  EXPECT_EQ(written.size(), 20u * 16);
  EXPECT_EQ(written, ExpectedResultFile(*table_, track_, samples_));

  std::vector<std::string> expectedTexts;
  for (int n = 0; n < 20; ++n) expectedTexts.push_back(shell::PercentText(n * 735.0 / (21 * 735.0) * 100.0));
  EXPECT_EQ(ui_.texts, expectedTexts);
  EXPECT_EQ(ui_.texts[9], "進行率 42.857%");
  EXPECT_EQ(ui_.texts[0], "進行率 0.000%");
  EXPECT_EQ(ui_.messages.back().text, "終了しました");
  EXPECT_EQ(ui_.messages.back().icon, platform::Icon::kNone);
  EXPECT_EQ(ui_.log.front(), "window");
  ExpectIdle();
}

TEST_F(ConvertRunTest, TrailingSpacesAndUpperCaseExtensionNameTheSiblingFiles) {
  samples_ = TestSignal(3 * 735 + 100, 5);
  track_ = PitchTrack({200, 210, 220});
  WriteBytes(work_ / "Voice.WAV", CanonicalWav(samples_));
  WriteBytes(work_ / "Voice.dat", track_);
  const std::string field = (work_ / "Voice.WAV").string() + "  \t";
  EXPECT_EQ(matcher::OnConvert(ui_, field, options_), RunOutcome::kCompleted);
  EXPECT_EQ(ReadBytes(work_ / "Voice.bin"), ExpectedResultFile(*table_, track_, samples_));
  EXPECT_EQ(ReadBytes(work_ / "Voice.bin").size(), 48u);
}

TEST_F(ConvertRunTest, LessThanOneFrameWritesAnEmptyFileAfterOpeningTheWindow) {
  const std::string wav = MakeInput("short", 0, 734, 1);
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);
  EXPECT_TRUE(fs::exists(work_ / "short.bin"));
  EXPECT_EQ(fs::file_size(work_ / "short.bin"), 0u);
  EXPECT_EQ(ui_.log, (std::vector<std::string>{"window", "gone", "message 終了しました"}));
  ExpectIdle();
}

TEST_F(ConvertRunTest, ChecksBeforeLoadingWarnAndOpenNothing) {
  struct Case {
    const char* field;
    bool hasCounter;
    const char* message;
  };
  const Case cases[] = {
      {"a.wav", false, "時間の計測ができません（高分解能パフォーマンスカウンタがサポートされていません）"},
      {"C:\\a\\b.wave", true, "WAVEファイルを指定して下さい"},
      {"", true, "WAVEファイルを指定して下さい"},
      {"wav", true, "WAVEファイルを指定して下さい"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform ui;
    ui.hasCounter = c.hasCounter;
    // A table path that must not be opened: it is a folder.
    matcher::ConvertOptions options{work_.string()};
    EXPECT_EQ(matcher::OnConvert(ui, c.field, options), RunOutcome::kRefused) << c.field;
    EXPECT_EQ(ui.log, (std::vector<std::string>{std::string("warning ") + c.message})) << c.field;
    EXPECT_EQ(shell::g_busy, 0);
  }
}

TEST_F(ConvertRunTest, LoadFailuresNameTheFirstMissingFileInTableTrackWavOrder) {
  const std::string wav = MakeInput("voice", 2, 0, 2);
  const std::string base = (work_ / "voice").string();
  const std::string nowhere = (work_ / "none").string();
  WriteBytes(work_ / "empty.dat", {});
  ASSERT_EQ(chdir(work_.c_str()), 0);  // no fm_table2.dat here

  struct Case {
    std::string field;
    std::string table;
    std::string message;
  };
  const Case cases[] = {
      // The default table name, from the current folder; the missing track
      // and WAV are never reached.
      {nowhere + ".wav", "fm_table2.dat", std::string("fm_table2.dat") + kNotFound},
      {nowhere + ".wav", options_.tablePath, nowhere + ".dat" + kNotFound},
      {base + ".WAV", options_.tablePath, base + ".WAV" + kNotFound},  // voice.dat exists
      {wav, (work_ / "nofolder" / "t.dat").string(), "ファイルをオープンできません"},
      // An empty table has the wrong size (not a lack of memory: it asks
      // for none).
      {wav, (work_ / "empty.dat").string(), (work_ / "empty.dat").string() + matcher::kTableSizeText},
  };
  for (const Case& c : cases) {
    ScriptedPlatform ui;
    EXPECT_EQ(matcher::OnConvert(ui, c.field, {c.table}), RunOutcome::kFailed) << c.field;
    EXPECT_EQ(ui.log, (std::vector<std::string>{"message " + c.message})) << c.field;
    ExpectIdle();
  }
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_FALSE(fs::exists(work_ / "voice.bin"));
}

// The table is read in pieces, the WAV whole: either, cut short while it
// is read, is a read error.
TEST_F(ConvertRunTest, FileThatShrinksWhileLoadedIsAReadError) {
  const std::string wav = MakeInput("voice", 2, 0, 2);
  WriteBytes(work_ / "table.dat", *table_);
  options_.tablePath = (work_ / "table.dat").string();
  for (const std::string& shrinking : {wav, options_.tablePath}) {
    SCOPED_TRACE(shrinking);
    ui_.log.clear();
    RunOutcome outcome;
    {
      ShrinkWhileLoading shrink(shrinking);
      outcome = matcher::OnConvert(ui_, wav, options_);
    }
    EXPECT_EQ(outcome, RunOutcome::kFailed);
    EXPECT_EQ(ui_.log, (std::vector<std::string>{"message 読込エラー"}));
    EXPECT_FALSE(fs::exists(work_ / "voice.bin"));
    ExpectIdle();
  }
}

// The records are the same whatever the number of threads (odd counts
// too): enough frames that every thread gets a span of them in each run of
// frames, a stretch of silence and pitch-0 frames that the memo of frames
// met again answers. Between the counts a run on another table replaces the
// kept searcher, so that each count searches afresh.
TEST_F(ConvertRunTest, RecordsAreTheSameAtEveryThreadCount) {
  constexpr int kFrames = 700;
  samples_ = TestSignal(static_cast<std::size_t>(kFrames) * 735, 5);
  std::fill(samples_.begin() + 300 * 735, samples_.begin() + 340 * 735, std::int16_t{0});
  std::vector<std::uint16_t> pitches;
  for (int n = 0; n < kFrames; ++n) pitches.push_back(n % 97 < 20 ? 0 : static_cast<std::uint16_t>(90 + n % 150));
  track_ = PitchTrack(pitches);
  WriteBytes(work_ / "voice.wav", CanonicalWav(samples_));
  WriteBytes(work_ / "voice.dat", track_);
  WriteBytes(work_ / "other.dat", SyntheticTable(12, 1024));
  const Bytes expected = ExpectedResultFile(*table_, track_, samples_);
  const std::string wav = (work_ / "voice.wav").string();
  for (int threads : {1, 2, 3, 7, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    matcher::ConvertOptions other = options_;
    other.tablePath = (work_ / "other.dat").string();
    other.threads = threads;
    ASSERT_EQ(matcher::OnConvert(ui_, wav, other), RunOutcome::kCompleted);
    fs::remove(work_ / "voice.bin");
    matcher::ConvertOptions options = options_;
    options.threads = threads;
    ui_.texts.clear();
    ui_.clockStep = 101;  // every tick fires
    ASSERT_EQ(matcher::OnConvert(ui_, wav, options), RunOutcome::kCompleted);
    EXPECT_EQ(ui_.texts.size(), static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(ReadBytes(work_ / "voice.bin") == expected);
    ExpectIdle();
  }
}

// A stop with several threads is taken between runs of frames, with the
// other threads idle: nothing is written, an earlier result stays.
TEST_F(ConvertRunTest, StopWithSeveralThreadsWritesNothing) {
  const std::string wav = MakeInput("voice", 600, 0, 600);
  const Bytes earlier{9, 8, 7};
  WriteBytes(work_ / "voice.bin", earlier);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    matcher::ConvertOptions options = options_;
    options.threads = threads;
    ui_.texts.clear();
    ui_.clockStep = 101;
    ui_.onText = [&](int n) {
      if (n == 200) ui_.QueueProgressCancel();
    };
    EXPECT_EQ(matcher::OnConvert(ui_, wav, options), RunOutcome::kCancelled);
    EXPECT_EQ(ui_.texts.size(), 200u);
    EXPECT_EQ(ui_.messages.back().text, "中止しました");
    EXPECT_EQ(ReadBytes(work_ / "voice.bin"), earlier);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"voice.bin", "voice.dat", "voice.wav"})) << "no temporary left";
    ExpectIdle();
  }
}

// The WAV and the pitch track are read a run of frames at a time: one that
// shrinks meanwhile ends the run with the read error, in the frame loop,
// and the records made so far go nowhere.
TEST_F(ConvertRunTest, AnInputThatShrinksDuringTheFrameLoopEndsTheRunWritingNothing) {
  for (const char* shrinking : {"voice.wav", "voice.dat"}) {
    SCOPED_TRACE(shrinking);
    const std::string wav = MakeInput("voice", 400, 0, 400);
    const Bytes earlier{9, 8, 7};
    WriteBytes(work_ / "voice.bin", earlier);
    matcher::ConvertOptions options = options_;
    options.threads = 1;  // runs of 128 frames: the second is read after the shrink
    ui_ = ScriptedPlatform{};
    ui_.clockStep = 101;
    ui_.onText = [&](int n) {
      if (n == 10) fs::resize_file(work_ / shrinking, 1000);
    };
    EXPECT_EQ(matcher::OnConvert(ui_, wav, options), RunOutcome::kFailed);
    EXPECT_EQ(ui_.messages.back().text, "読込エラー");
    EXPECT_GE(ui_.texts.size(), 10u);
    EXPECT_LT(ui_.texts.size(), 400u);
    EXPECT_EQ(ReadBytes(work_ / "voice.bin"), earlier);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"voice.bin", "voice.dat", "voice.wav"})) << "no temporary left";
    ExpectIdle();
  }
}

// Runs in one process keep the searcher of the last table and compare each
// new table with it as it is read: every run must still give its own
// table's results, whether the tables are equal, differ in the first
// piece read, or only in the last (the entries before it then come from
// the kept searcher).
TEST_F(ConvertRunTest, RunsOneAfterAnotherGiveTheResultsOfTheirOwnTable) {
  const std::string wav = MakeInput("voice", 12, 0, 12);
  const Bytes first = ExpectedResultFile(*table_, track_, samples_);
  matcher::ResultRecord winner;
  std::memcpy(&winner, first.data(), sizeof winner);
  const std::size_t winnerAt = static_cast<std::size_t>(winner.tone * 16 + winner.variant) * tonetable::kEntryBytes;
  const std::size_t lastEntryAt = static_cast<std::size_t>(tonetable::kTableBytes - tonetable::kEntryBytes);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  const Case cases[] = {
      {"the table", [](Bytes&) {}},
      {"the same table again", [](Bytes&) {}},
      {"the last entry's odd bin changed", [&](Bytes& t) { Put16(t, lastEntryAt + 2, 3); }},
      {"the first frame's winner flagged", [&](Bytes& t) { Put16(t, winnerAt + 2, 60000); }},
      {"the first entry made a candidate", [&](Bytes& t) { Put16(t, 2, 0); Put16(t, 4, 900); }},
      {"the table once more", [](Bytes&) {}},
  };
  for (const Case& c : cases) {
    Bytes table = *table_;
    c.change(table);
    WriteBytes(work_ / "table.dat", table);
    options_.tablePath = (work_ / "table.dat").string();
    ASSERT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted) << c.what;
    const Bytes want = ExpectedResultFile(table, track_, samples_);
    EXPECT_EQ(ReadBytes(work_ / "voice.bin"), want) << c.what;
    if (std::string(c.what) == "the first frame's winner flagged") {
      EXPECT_NE(want, first) << "the change must show in the results";
    }
    ExpectIdle();
  }
}

TEST_F(ConvertRunTest, RefusalsAfterLoadingEndTheRunBeforeTheFrameLoop) {
  const std::string wav = MakeInput("voice", 2, 0, 2);
  // A stereo file: ValidateWav's own refusal.
  const Bytes stereo = CanonicalWav(TestSignal(4 * 735, 1), 2);
  WriteBytes(work_ / "stereo.wav", stereo);
  WriteBytes(work_ / "stereo.dat", track_);
  matcher::WavData unused;
  const std::string stereoMessage =
      matcher::ValidateWav(stereo.data(), static_cast<std::int32_t>(stereo.size()), &unused);
  ASSERT_FALSE(stereoMessage.empty());

  const fs::path shortTable = work_ / "short_table.dat";
  WriteBytes(shortTable, Bytes(1000, 0));
  const fs::path longTable = work_ / "long_table.dat";
  Bytes longer = *table_;
  longer.push_back(0);
  WriteBytes(longTable, longer);
  const fs::path oddTable = work_ / "odd_table.dat";
  WriteBytes(oddTable, SyntheticTable(1, 0));

  struct Case {
    std::string field;
    std::string table;
    std::string message;
  };
  const Case cases[] = {
      {(work_ / "stereo.wav").string(), options_.tablePath, stereoMessage},
      {wav, shortTable.string(), shortTable.string() + "ファイルのサイズが正しくありません"},
      {wav, longTable.string(), longTable.string() + "ファイルのサイズが正しくありません"},
      {wav, oddTable.string(), oddTable.string() + "ファイルに比較できる音色がありません"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform ui;
    EXPECT_EQ(matcher::OnConvert(ui, c.field, {c.table}), RunOutcome::kFailed) << c.table;
    EXPECT_EQ(ui.log, (std::vector<std::string>{"message " + c.message})) << c.table;
    ExpectIdle();
  }
  EXPECT_FALSE(fs::exists(work_ / "voice.bin"));
  EXPECT_FALSE(fs::exists(work_ / "stereo.bin"));
}

TEST_F(ConvertRunTest, ReadOnlyResultFileFailsAfterTheWholeAnalysis) {
  const std::string wav = MakeInput("voice", 3, 0, 3);
  WriteBytes(work_ / "voice.bin", Bytes{1, 2, 3});
  fs::permissions(work_ / "voice.bin", fs::perms::owner_read | fs::perms::group_read);
  ui_.clockStep = 101;
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kFailed);
  EXPECT_EQ(ui_.texts.size(), 3u);
  EXPECT_EQ(ui_.log.back(), "message ファイルの書込に失敗しました");
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), (Bytes{1, 2, 3}));
  ExpectIdle();
}

TEST_F(ConvertRunTest, CancelledRunLeavesTheEarlierResultFileAndANewRunStartsClean) {
  const std::string wav = MakeInput("voice", 6, 0, 6);
  const Bytes earlier{9, 8, 7, 6};
  WriteBytes(work_ / "voice.bin", earlier);
  ui_.clockStep = 101;
  ui_.onText = [&](int n) {
    if (n == 2) ui_.QueueProgressCancel();
  };
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCancelled);
  EXPECT_EQ(ui_.messages.back().text, "中止しました");
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), earlier);
  ExpectIdle();

  std::vector<std::int32_t> cancelSeen;
  ui_.onText = [&](int) { cancelSeen.push_back(shell::g_cancel); };
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);
  EXPECT_EQ(cancelSeen, std::vector<std::int32_t>(6, 0));
  EXPECT_EQ(ui_.windowsCreated, 2);
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), ExpectedResultFile(*table_, track_, samples_));
}

// A stop from outside (a signal on the command line) that comes while the
// index is built ends the build at the next of its questions and the run as
// stopped, before its progress window: nothing is written. The next runs in
// the process build afresh: no half-built index serves their table.
TEST_F(ConvertRunTest, AStopDuringTheIndexBuildEndsTheRunAndLeavesNothingToReuse) {
  const std::string wav = MakeInput("voice", 12, 0, 12);
  const Bytes earlier{9, 8, 7};
  WriteBytes(work_ / "voice.bin", earlier);
  const Bytes other = SyntheticTable(12, 1024);
  WriteBytes(work_ / "other.dat", other);
  matcher::ConvertOptions otherTable = options_;
  otherTable.tablePath = (work_ / "other.dat").string();
  ASSERT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);  // keeps this table's index
  WriteBytes(work_ / "voice.bin", earlier);
  for (int threads : {1, 2, 3, 7}) {
    // Question 1 is the run's own, after the loads; the build's follow.
    for (int stopAt : {2, 3, 5, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stop at question " + std::to_string(stopAt));
      int asked = 0;
      ui_.externalStop = [&] { return ++asked >= stopAt; };
      otherTable.threads = threads;
      const int windows = ui_.windowsCreated;
      EXPECT_EQ(matcher::OnConvert(ui_, wav, otherTable), RunOutcome::kCancelled);
      EXPECT_EQ(asked, stopAt + 1) << "the build asks no more, the run takes the stop once";
      EXPECT_EQ(ui_.messages.back().text, "中止しました");
      EXPECT_EQ(ui_.windowsCreated, windows);
      EXPECT_EQ(ReadBytes(work_ / "voice.bin"), earlier);
      ExpectIdle();
    }
  }
  ui_.externalStop = nullptr;
  otherTable.threads = 3;
  ASSERT_EQ(matcher::OnConvert(ui_, wav, otherTable), RunOutcome::kCompleted);
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), ExpectedResultFile(other, track_, samples_));
  ASSERT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), ExpectedResultFile(*table_, track_, samples_));
  ExpectIdle();
}

TEST_F(ConvertRunTest, ConvertPressedDuringTheFrameLoopDoesNothing) {
  const std::string wav = MakeInput("voice", 4, 0, 4);
  ui_.clockStep = 101;
  RunOutcome second = RunOutcome::kCompleted;
  std::int32_t cancelAfter = -1;
  ui_.onText = [&](int n) {
    if (n == 1) {
      ui_.QueueHandler([&] {
        second = matcher::OnConvert(ui_, "other.wav", options_);
        cancelAfter = shell::g_cancel;
      });
    }
  };
  EXPECT_EQ(matcher::OnConvert(ui_, wav, options_), RunOutcome::kCompleted);
  EXPECT_EQ(second, RunOutcome::kIgnored);
  EXPECT_EQ(cancelAfter, 0);
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.windowsCreated, 1);
  EXPECT_EQ(ReadBytes(work_ / "voice.bin"), ExpectedResultFile(*table_, track_, samples_));
}

TEST_F(ConvertRunTest, StopInTheLastTickIsIgnoredButInTheOneBeforeIsNot) {
  for (const int stopAt : {4, 5}) {
    SCOPED_TRACE(stopAt);
    const std::string wav = MakeInput("voice" + std::to_string(stopAt), 5, 0, 5);
    ScriptedPlatform ui;
    MainWindow main{ui};
    ui.clockStep = 101;
    ui.onText = [&](int n) {
      if (n == stopAt) ui.QueueHandler([&] { main.Quit(); });
    };
    const RunOutcome outcome = matcher::OnConvert(ui, wav, options_);
    const fs::path bin = work_ / ("voice" + std::to_string(stopAt) + ".bin");
    if (stopAt == 5) {
      EXPECT_EQ(outcome, RunOutcome::kCompleted);
      EXPECT_EQ(ui.messages.back().text, "終了しました");
      EXPECT_EQ(ReadBytes(bin), ExpectedResultFile(*table_, track_, samples_));
    } else {
      EXPECT_EQ(outcome, RunOutcome::kCancelled);
      EXPECT_EQ(ui.messages.back().text, "中止しました");
      EXPECT_FALSE(fs::exists(bin));
    }
    EXPECT_FALSE(main.ended);
    ExpectIdle();
  }
}

}  // namespace
}  // namespace runs_test
