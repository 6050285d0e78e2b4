// Runs started from the dialogs, with real inputs, watched from inside their
// ticks: what the progress window shows, what the dialogs' handlers do when a
// tick dispatches them, and how each run ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>

#include "platform/clock.h"
#include "platform/qt/progresswindow.h"
#include "shell/runprotocol.h"
#include "tests/apps/dialogs/dialogs.h"
#include "tests/platform/qt/modal_answerer.h"
#include "tests/support/inputs.h"

namespace {

using qt_test::Button;
using qt_test::PathField;
namespace fs = std::filesystem;

// A voice of under seven seconds for korvel against a table in which only a
// sparse set of entries can match, so that each frame stays quick.
constexpr int kFrames = 400;
// The runs read a clock that gains this much at every reading besides the
// real time, so that they tick every few frames however fast the machine.
constexpr std::int32_t kClockStepMs = 25;
constexpr int kCandidateEvery = 512;

// Wakes up every millisecond, which it can only do while events are pumped:
// inside a run, that is inside its ticks. Each wake-up inside a tick is
// recorded and runs the next queued action.
class TickProbe : public QObject {
 public:
  explicit TickProbe(platform::qt::QtPlatform& ui) : ui_(ui) {
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] { Wake(); });
    timer_.start();
  }
  std::vector<std::int32_t> times;
  QStringList texts;
  std::deque<std::function<void()>> actions;

  int outsidePump = 0;  // wake-ups not inside the platform's tick pump

  // The wake-ups grouped by the progress text they saw (each tick shows a
  // new one): how many ticks, and whether each began at least 100 ms after
  // the previous one ended, as the run protocol's cadence demands.
  int Ticks() const { return static_cast<int>(Starts().size()); }
  bool TicksAtLeast100msApart() const {
    const std::vector<std::size_t> starts = Starts();
    for (std::size_t g = 1; g < starts.size(); ++g) {
      if (times[starts[g]] - times[starts[g] - 1] < 100) return false;
    }
    return true;
  }

 private:
  std::vector<std::size_t> Starts() const {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (i == 0 || texts[i] != texts[i - 1]) starts.push_back(i);
    }
    return starts;
  }
  void Wake() {
    if (shell::g_busy == 0 || QApplication::activeModalWidget() != nullptr) return;
    platform::qt::ProgressWindow* window = ui_.progressWindow();
    if (!ui_.pumping()) {
      // The final message box's own loop may wake us as it closes, when it is
      // no longer the active modal widget; while the progress window is still
      // there, no loop but a tick's pump may run.
      if (window != nullptr) ++outsidePump;
      return;
    }
    times.push_back(ui_.ElapsedMilliseconds());
    texts << (window != nullptr ? window->textControl()->text() : QString());
    if (!actions.empty()) {
      std::function<void()> action = std::move(actions.front());
      actions.pop_front();
      action();
    }
  }
  platform::qt::QtPlatform& ui_;
  QTimer timer_;
};

class KorvelRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new QTemporaryDir;
    const fs::path dir = folder_->path().toStdString();
    runs_test::WriteBytes(dir / "fm_table2.dat", runs_test::SyntheticTable(7, kCandidateEvery));
    runs_test::WriteBytes(dir / "voice.wav", runs_test::CanonicalWav(runs_test::TestSignal(kFrames * 735 + 300, 9)));
    runs_test::WriteBytes(dir / "voice.dat", runs_test::PitchTrack(std::vector<std::uint16_t>(kFrames, 180)));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    dialog_.platform().SetClock([this] {
      gained_ += kClockStepMs;
      return platform::MillisecondsSinceStart() + gained_;
    });
    previous_ = QDir::currentPath();
    QDir::setCurrent(folder_->path());
    QFile::remove(Bin());
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
    PathField(&dialog_)->setText(Wav());
  }
  void TearDown() override {
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_EQ(dialog_.platform().progressWindow(), nullptr);
    QDir::setCurrent(previous_);
  }
  static QString Wav() { return QDir(folder_->path()).filePath(QStringLiteral("voice.wav")); }
  static QString Bin() { return QDir(folder_->path()).filePath(QStringLiteral("voice.bin")); }
  QStringList BoxTexts() const {
    QStringList texts;
    for (const qt_test::SeenBox& box : answerer_.boxes) texts << box.text;
    return texts;
  }
  void Convert() { QTest::mouseClick(Button(&dialog_, 1002), Qt::LeftButton); }

  static QTemporaryDir* folder_;
  std::int32_t gained_ = 0;
  QString previous_;
  korvel::CConverterDlg dialog_;
  qt_test::ModalAnswerer answerer_;
  TickProbe probe_{dialog_.platform()};
};
QTemporaryDir* KorvelRunTest::folder_ = nullptr;

TEST_F(KorvelRunTest, CompletesWithPercentagesPumpingOnlyInTicks) {
  const QString other = QDir(folder_->path()).filePath(QStringLiteral("other.wav"));
  answerer_.onFileDialog = [&](QFileDialog* files) {
    files->selectFile(other);
    static_cast<QDialog*>(files)->accept();  // as the Open button does
  };
  bool windowAtOrigin = false;
  std::int32_t cancelAfterSecondPress = -1;
  probe_.actions.push_back([&] {
    platform::qt::ProgressWindow* window = dialog_.platform().progressWindow();
    windowAtOrigin = window && window->isVisible() && window->pos() == dialog_.mapToGlobal(QPoint(0, 0));
  });
  // A second press of the convert button does nothing at all.
  probe_.actions.push_back([&] {
    Convert();
    cancelAfterSecondPress = shell::g_cancel;
  });
  // Browsing during the run: the chosen path waits for a later run.
  probe_.actions.push_back([&] { QTest::mouseClick(Button(&dialog_, 1001), Qt::LeftButton); });
  Convert();

  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("終了しました")});
  EXPECT_EQ(answerer_.boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_FALSE(answerer_.boxes[0].progressWindowOpen);
  EXPECT_EQ(QFileInfo(Bin()).size(), 16 * kFrames);
  EXPECT_TRUE(probe_.actions.empty());
  EXPECT_TRUE(windowAtOrigin);
  EXPECT_EQ(cancelAfterSecondPress, 0);
  EXPECT_EQ(answerer_.fileDialogs, 1);
  EXPECT_EQ(PathField(&dialog_)->text(), other);
  EXPECT_TRUE(dialog_.isVisible());

  // Several ticks, each at least 100 ms after the previous one, and nothing
  // handled between them.
  EXPECT_GE(probe_.Ticks(), 2);
  EXPECT_TRUE(probe_.TicksAtLeast100msApart());
  EXPECT_EQ(probe_.outsidePump, 0);
  const QRegularExpression percent(QStringLiteral("^進行率 (\\d+)\\.\\d{3}%$"));
  ASSERT_FALSE(probe_.texts.isEmpty());
  int last = -1;
  for (const QString& text : probe_.texts) {
    if (text.isEmpty()) continue;  // the window went away in that tick
    const QRegularExpressionMatch match = percent.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 100);
    EXPECT_GE(match.captured(1).toInt(), last);
    last = match.captured(1).toInt();
  }
}

TEST_F(KorvelRunTest, CancelButtonAndCloseBoxStopTheRunAndANewRunStartsAfresh) {
  probe_.actions.push_back([&] {
    QTest::mouseClick(dialog_.platform().progressWindow()->cancelButton(), Qt::LeftButton);
  });
  Convert();
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("中止しました")});
  EXPECT_FALSE(QFile::exists(Bin()));
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(PathField(&dialog_)->text(), Wav());

  bool freshWindow = false;
  probe_.actions.push_back([&] {
    platform::qt::ProgressWindow* window = dialog_.platform().progressWindow();
    freshWindow = window != nullptr && window->isVisible() && shell::g_cancel == 0;
    window->close();
  });
  Convert();
  EXPECT_TRUE(freshWindow);
  EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("中止しました"), QStringLiteral("中止しました")}));
  EXPECT_FALSE(QFile::exists(Bin()));
}

TEST_F(KorvelRunTest, QuitDuringARunOnlyStopsItThenQuitEndsTheDialog) {
  QFile earlier(Bin());
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier result");
  earlier.close();
  bool windowGoneAtOnce = false;
  probe_.actions.push_back([&] {
    QTest::mouseClick(Button(&dialog_, 1003), Qt::LeftButton);
    windowGoneAtOnce = dialog_.platform().progressWindow() == nullptr && shell::g_cancel == 1;
  });
  Convert();
  EXPECT_TRUE(windowGoneAtOnce);
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("中止しました")});
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), 0);
  QFile kept(Bin());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("earlier result"));

  QTest::mouseClick(Button(&dialog_, 1003), Qt::LeftButton);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
}

// Runs the dialog modally, as the program does, pressing convert from inside
// its loop; returns what exec() returned.
int ExecWithRun(korvel::CConverterDlg& dialog) {
  QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(Button(&dialog, 1002), Qt::LeftButton); });
  return dialog.exec();
}

TEST_F(KorvelRunTest, ClosingDuringARunStopsItShowsTheStopThenEndsTheProgram) {
  bool hiddenAtOnce = false;
  probe_.actions.push_back([&] {
    dialog_.close();
    hiddenAtOnce = !dialog_.isVisible() && shell::g_cancel == 1;
  });
  EXPECT_EQ(ExecWithRun(dialog_), QDialog::Rejected);
  EXPECT_TRUE(hiddenAtOnce);
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("中止しました")});
  EXPECT_FALSE(QFile::exists(Bin()));
}

TEST_F(KorvelRunTest, QuitRequestDuringARunWaitsForItsEndThenEndsTheProgram) {
  probe_.actions.push_back([&] { dialog_.platform().PostQuit(); });
  std::size_t ticksAfterQuit = 0;
  probe_.actions.push_back([&] { ticksAfterQuit = probe_.times.size(); });
  EXPECT_EQ(ExecWithRun(dialog_), QDialog::Rejected);
  EXPECT_GT(ticksAfterQuit, 0u);
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("終了しました")});
  EXPECT_EQ(QFileInfo(Bin()).size(), 16 * kFrames);
}

TEST(BastrelRunTest, ShowsSecondsLeftAndTheCloseBoxStopsTheBuild) {
  QTemporaryDir folder;
  const fs::path dir = folder.path().toStdString();
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  runs_test::WriteBytes(dir / "ym2413_tone.wav",
                        runs_test::Recording(tonetable::kRecordingBytes, {0, 1, 2, 3, 100, 200, 300}, 5));
  runs_test::WriteBytes(dir / "fm_table2.dat", runs_test::Bytes{1, 2, 3});

  bastrel::CTableBuilderDlg dialog;
  std::int32_t gained = 0;
  dialog.platform().SetClock([&gained] {
    gained += kClockStepMs;
    return platform::MillisecondsSinceStart() + gained;
  });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  qt_test::ModalAnswerer answerer;
  TickProbe probe(dialog.platform());
  QString shown;
  probe.actions.push_back([&] {
    shown = dialog.platform().progressWindow()->textControl()->text();
    dialog.platform().progressWindow()->close();
  });
  PathField(&dialog)->setText(QDir(folder.path()).filePath(QStringLiteral("ym2413_tone.wav")));
  QTest::mouseClick(Button(&dialog, 1002), Qt::LeftButton);

  EXPECT_TRUE(QRegularExpression(QStringLiteral("^残り時間約\\d+秒$")).match(shown).hasMatch()) << shown.toStdString();
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].text, QStringLiteral("中止しました"));
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(runs_test::ReadBytes(dir / "fm_table2.dat"), (runs_test::Bytes{1, 2, 3}));
  EXPECT_EQ(shell::g_busy, 0);
  EXPECT_TRUE(dialog.isVisible());
  QDir::setCurrent(previous);
}

}  // namespace
