// The Qt face of the platform on its own: the tick pump, the quit request,
// the progress window and the message boxes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

#include "platform/qt/dialogtemplate.h"
#include "platform/qt/progresswindow.h"
#include "platform/qt/qtplatform.h"
#include "tests/platform/qt/modal_answerer.h"

namespace {

using platform::qt::QtPlatform;

// Counts the events it receives; optionally posts one more from inside the
// first, as a handler dispatched in a tick may.
class Receiver : public QObject {
 public:
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  int received = 0;
  bool repostOnce = false;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != Type()) return QObject::event(e);
    ++received;
    if (repostOnce) {
      repostOnce = false;
      QCoreApplication::postEvent(this, new QEvent(Type()));
    }
    return true;
  }
};

// The loop a run's tick makes over the pending events; returns how often
// the quit request was taken.
int PumpLikeATick(QtPlatform& ui) {
  int quits = 0;
  while (ui.HasPendingEvents()) {
    if (!ui.PumpOneEvent()) {
      ++quits;
      ui.PostQuit();
      break;
    }
  }
  return quits;
}

class QtPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = std::make_unique<QWidget>();
    owner_->resize(300, 200);
    owner_->move(40, 30);
    owner_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner_.get()));
    ui_ = std::make_unique<QtPlatform>(owner_.get());
    // Whatever showing the owner left pending is not this test's concern.
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    ui_.reset();
    owner_.reset();
  }
  std::unique_ptr<QWidget> owner_;
  std::unique_ptr<QtPlatform> ui_;
};

TEST_F(QtPlatformTest, TickPumpHandlesPendingAndNewlyPostedEventsThenStops) {
  Receiver receiver;
  receiver.repostOnce = true;
  for (int i = 0; i < 3; ++i) QCoreApplication::postEvent(&receiver, new QEvent(Receiver::Type()));
  EXPECT_EQ(PumpLikeATick(*ui_), 0);
  // The three pending ones and the one a handler posted meanwhile.
  EXPECT_EQ(receiver.received, 4);
  // The next tick starts with a fresh round; nothing left to handle.
  ASSERT_TRUE(ui_->HasPendingEvents());
  ui_->PumpOneEvent();
  EXPECT_EQ(receiver.received, 4);
}

TEST_F(QtPlatformTest, QuitRequestIsReportedByThePumpAndReachesTheMainLoopOtherwise) {
  int quitHandled = 0;
  ui_->SetQuitHandler([&] { ++quitHandled; });
  Receiver receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(Receiver::Type()));
  ui_->PostQuit();
  // Two ticks: each takes the request, posts it again and stops pumping.
  EXPECT_EQ(PumpLikeATick(*ui_), 1);
  EXPECT_EQ(receiver.received, 1);
  EXPECT_EQ(PumpLikeATick(*ui_), 1);
  EXPECT_EQ(quitHandled, 0);
  // Outside a tick the main loop takes the re-posted request.
  QCoreApplication::processEvents();
  EXPECT_EQ(quitHandled, 1);
  EXPECT_EQ(PumpLikeATick(*ui_), 0);
}

TEST_F(QtPlatformTest, ProgressWindowFollowsItsTemplate) {
  int gone = 0;
  platform::ProgressWindow* created = ui_->CreateProgressWindow([&] { ++gone; });
  ASSERT_NE(created, nullptr);
  platform::qt::ProgressWindow* window = ui_->progressWindow();
  ASSERT_EQ(static_cast<platform::ProgressWindow*>(window), created);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Dialog"));
  EXPECT_EQ(window->parentWidget(), owner_.get());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->pos(), owner_->mapToGlobal(QPoint(0, 0)));

  const platform::qt::DialogUnits units(window->font());
  EXPECT_EQ(window->size(), units.Size(186, 60));
  EXPECT_EQ(window->textControl()->geometry(), units.Rect(7, 7, 150, 12));
  EXPECT_EQ(window->textControl()->text(), QString());
  EXPECT_EQ(window->cancelButton()->text(), QStringLiteral("キャンセル"));
  EXPECT_EQ(window->cancelButton()->geometry(), units.Rect(129, 33, 50, 20));
  EXPECT_EQ(window->focusWidget(), window->cancelButton());

  created->SetText("進行率 12.500%");
  EXPECT_EQ(window->textControl()->text(), QStringLiteral("進行率 12.500%"));
  ui_->DestroyProgressWindow(created);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(ui_->progressWindow(), nullptr);
}

// Each way the user ends the window: it disappears at once, onGone is called
// exactly once, and the object goes at the next pump.
TEST_F(QtPlatformTest, CancelButtonCloseBoxAndSpaceEndTheWindowOnce) {
  struct Case {
    const char* name;
    std::function<void(platform::qt::ProgressWindow*)> act;
  };
  const Case cases[] = {
      {"Cancel click", [](auto* w) { QTest::mouseClick(w->cancelButton(), Qt::LeftButton); }},
      {"close box", [](auto* w) { w->close(); }},
      {"space on Cancel", [](auto* w) { QTest::keyClick(w->cancelButton(), Qt::Key_Space); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int gone = 0;
    ui_->CreateProgressWindow([&] { ++gone; });
    QPointer<platform::qt::ProgressWindow> window = ui_->progressWindow();
    ASSERT_TRUE(window);
    c.act(window.data());
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui_->progressWindow(), nullptr);
    PumpLikeATick(*ui_);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(gone, 1);
  }
}

TEST_F(QtPlatformTest, EnterAndEscapeDoNothingInTheProgressWindow) {
  int gone = 0;
  ui_->CreateProgressWindow([&] { ++gone; });
  platform::qt::ProgressWindow* window = ui_->progressWindow();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab}) {
    QTest::keyClick(window->cancelButton(), key);
    QTest::keyClick(window, key);
  }
  EXPECT_EQ(gone, 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->focusWidget(), window->cancelButton());
  ui_->DestroyProgressWindow(window);
  EXPECT_EQ(gone, 1);
}

TEST_F(QtPlatformTest, MessagesAreModalCaptionedWithTheProgramNameAndCarryTheAskedIcon) {
  qt_test::ModalAnswerer answerer;
  ui_->ShowMessage("wavファイルを指定して下さい", platform::Icon::kWarning);
  ui_->ShowMessage("終了しました : ended", platform::Icon::kNone);
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  EXPECT_EQ(QString::fromStdString(ui_->ApplicationTitle()), program);
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[0].title, program);
  EXPECT_EQ(answerer.boxes[0].text, QStringLiteral("wavファイルを指定して下さい"));
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.boxes[1].title, program);
  EXPECT_EQ(answerer.boxes[1].text, QStringLiteral("終了しました : ended"));
  EXPECT_EQ(answerer.boxes[1].icon, QMessageBox::NoIcon);
}

TEST_F(QtPlatformTest, ClockAndCounterMeasureElapsedTime) {
  std::int64_t frequency = 0;
  ASSERT_TRUE(ui_->CounterFrequency(&frequency));
  EXPECT_GT(frequency, 0);
  const std::int32_t ms0 = ui_->ElapsedMilliseconds();
  const std::int64_t c0 = ui_->CounterValue();
  QTest::qSleep(30);
  const std::int32_t ms1 = ui_->ElapsedMilliseconds();
  const std::int64_t c1 = ui_->CounterValue();
  EXPECT_GE(ms1 - ms0, 29);
  EXPECT_GE(c1 - c0, frequency * 29 / 1000);
}

}  // namespace
