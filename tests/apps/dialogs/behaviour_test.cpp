// The main dialogs' own handling: Enter and Escape, the browse button and its
// file dialog, the checks made before a run loads anything, quit and close
// when idle, and how the programs start.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "shell/runprotocol.h"
#include "tests/apps/dialogs/dialogs.h"
#include "tests/platform/qt/modal_answerer.h"

namespace {

using qt_test::BastrelDialog;
using qt_test::KorvelDialog;

void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The names the file dialog lists in its current folder, once it has read it.
QStringList ListedNames(QFileDialog* dialog, int expectedCount) {
  auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
  if (view == nullptr) return {};
  QStringList names;
  if (!QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= expectedCount; }, 3000)) {
    ADD_FAILURE() << "the file dialog listed fewer files than expected";
  }
  QTest::qWait(50);  // late arrivals that should not be there
  for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
  }
  names.sort();
  return names;
}

template <class T>
class BehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog_));
  }
  typename T::Dialog dialog_;
  qt_test::ModalAnswerer answerer_;
};
using Dialogs = ::testing::Types<KorvelDialog, BastrelDialog>;
TYPED_TEST_SUITE(BehaviourTest, Dialogs);

// Enter and Escape on every control: no run starts (an empty path field would
// get a warning), no button reacts, the dialog stays open.
TYPED_TEST(BehaviourTest, EnterAndEscapeNeverReachTheDialog) {
  QWidget* controls[] = {qt_test::PathField(&this->dialog_), qt_test::Button(&this->dialog_, 1001),
                         qt_test::Button(&this->dialog_, 1002), qt_test::Button(&this->dialog_, 1003)};
  for (QWidget* control : controls) {
    control->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(control, key);
      QTest::qWait(5);
    }
  }
  EXPECT_TRUE(this->dialog_.isVisible());
  EXPECT_EQ(this->dialog_.result(), 0);
  EXPECT_TRUE(this->answerer_.boxes.empty());
  EXPECT_EQ(this->answerer_.fileDialogs, 0);
  EXPECT_EQ(shell::g_busy, 0);
  // The keys were swallowed, not lost before the controls: Space still presses.
  qt_test::Button(&this->dialog_, 1002)->setFocus();
  QTest::keyClick(qt_test::Button(&this->dialog_, 1002), Qt::Key_Space);
  ASSERT_EQ(this->answerer_.boxes.size(), 1u);
  EXPECT_EQ(this->answerer_.boxes[0].text, QString::fromUtf8(TypeParam::kNotWavText));
}

TYPED_TEST(BehaviourTest, BrowseFillsThePathFieldOnlyWhenAFileIsChosen) {
  QLineEdit* field = qt_test::PathField(&this->dialog_);
  QTest::keyClicks(field, QStringLiteral("typed by hand.wav"));
  QString filterShown;
  this->answerer_.onFileDialog = [&](QFileDialog* files) {
    filterShown = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
    files->reject();
  };
  QTest::mouseClick(qt_test::Button(&this->dialog_, 1001), Qt::LeftButton);
  EXPECT_EQ(this->answerer_.fileDialogs, 1);
  EXPECT_EQ(field->text(), QStringLiteral("typed by hand.wav"));
  EXPECT_EQ(filterShown, QString::fromUtf8(TypeParam::kFilterText));

  QTemporaryDir folder;
  const QString chosen = QDir(folder.path()).filePath(QStringLiteral("ym2413_tone.wav"));
  Touch(chosen);
  this->answerer_.onFileDialog = [&](QFileDialog* files) {
    files->setDirectory(folder.path());
    files->selectFile(QStringLiteral("ym2413_tone.wav"));
    static_cast<QDialog*>(files)->accept();  // as the Open button does
  };
  QTest::mouseClick(qt_test::Button(&this->dialog_, 1001), Qt::LeftButton);
  EXPECT_EQ(this->answerer_.fileDialogs, 2);
  EXPECT_EQ(field->text(), chosen);
  EXPECT_TRUE(QFileInfo(field->text()).isAbsolute());
  EXPECT_TRUE(this->answerer_.boxes.empty());
}

TYPED_TEST(BehaviourTest, QuitEndsTheIdleDialogAndSoDoesTheCloseBox) {
  QTest::mouseClick(qt_test::Button(&this->dialog_, 1003), Qt::LeftButton);
  EXPECT_FALSE(this->dialog_.isVisible());
  EXPECT_EQ(this->dialog_.result(), QDialog::Accepted);

  this->dialog_.setResult(0);
  this->dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&this->dialog_));
  this->dialog_.close();
  EXPECT_FALSE(this->dialog_.isVisible());
  EXPECT_EQ(this->dialog_.result(), QDialog::Rejected);
  EXPECT_TRUE(this->answerer_.boxes.empty());
}

TEST(FileFilterTest, EachProgramListsOnlyItsFiles) {
  QTemporaryDir folder;
  for (const char* name : {"ym2413_tone.wav", "other.wav", "a_ym2413_tone.wav", "ym2413_tone.wav.bak", "notes.txt"}) {
    Touch(QDir(folder.path()).filePath(QString::fromUtf8(name)));
  }
  struct Case {
    QWidget* dialog;
    QStringList expected;
  };
  korvel::CConverterDlg korvelDialog;
  bastrel::CTableBuilderDlg bastrelDialog;
  const Case cases[] = {
      {&korvelDialog, {"a_ym2413_tone.wav", "other.wav", "ym2413_tone.wav"}},
      {&bastrelDialog, {"ym2413_tone.wav"}},
  };
  for (const Case& c : cases) {
    qt_test::ModalAnswerer answerer;
    QStringList listed;
    answerer.onFileDialog = [&](QFileDialog* files) {
      files->setDirectory(folder.path());
      listed = ListedNames(files, static_cast<int>(c.expected.size()));
      files->reject();
    };
    c.dialog->show();
    QTest::mouseClick(qt_test::Button(c.dialog, 1001), Qt::LeftButton);
    EXPECT_EQ(listed, c.expected) << c.dialog->windowTitle().toStdString();
    c.dialog->hide();
  }
}

// The refusals and failures that come before any progress window: the text,
// the icon and the caption of the one message box, and no progress window.
struct RefusalCase {
  QString field;
  QString text;
  QMessageBox::Icon icon;
};

template <class Dialog>
void ExpectRefusals(const std::vector<RefusalCase>& cases) {
  QTemporaryDir folder;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());  // no fm_table2.dat here
  const QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.field.toStdString());
    Dialog dialog;
    dialog.show();
    qt_test::ModalAnswerer answerer;
    qt_test::PathField(&dialog)->setText(c.field);
    QTest::mouseClick(qt_test::Button(&dialog, 1002), Qt::LeftButton);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, c.text);
    EXPECT_EQ(answerer.boxes[0].icon, c.icon);
    EXPECT_EQ(answerer.boxes[0].title, title);
    EXPECT_FALSE(answerer.boxes[0].progressWindowOpen);
    EXPECT_EQ(shell::g_busy, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(qt_test::PathField(&dialog)->text(), c.field);
  }
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
  QDir::setCurrent(previous);
}

TEST(RefusalTest, KorvelChecksThePathThenLoadsTheTableFirst) {
  const QString notWav = QStringLiteral("WAVEファイルを指定して下さい");
  ExpectRefusals<korvel::CConverterDlg>({
      {"", notWav, QMessageBox::Warning},
      {"wav", notWav, QMessageBox::Warning},
      {"voice.wave", notWav, QMessageBox::Warning},
      {"voice.WAV  ", QStringLiteral("fm_table2.datファイルが見つかりません : file not found"), QMessageBox::NoIcon},
  });
}

TEST(RefusalTest, BastrelChecksThePathThenLoadsTheRecording) {
  const QString notWav = QStringLiteral("wavファイルを指定して下さい");
  ExpectRefusals<bastrel::CTableBuilderDlg>({
      {"", notWav, QMessageBox::Warning},
      {".wa", notWav, QMessageBox::Warning},
      {"ym2413_tone.wav.txt", notWav, QMessageBox::Warning},
      {"ym2413_tone.Wav ", QStringLiteral("ファイルが見つかりません"), QMessageBox::NoIcon},
  });
}

// The programs themselves: without arguments and without a display they say
// so and exit with the usage code; with a display they open the dialog.
TEST(StartUpTest, WithoutArgumentsTheDialogNeedsADisplay) {
  for (const char* program : {KORVEL_BIN, BASTREL_BIN}) {
    SCOPED_TRACE(program);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(program), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 64);
    EXPECT_TRUE(process.readAllStandardError().contains("no display"));

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(program), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The dialog waits for its user: the program does not end by itself.
    EXPECT_FALSE(process.waitForFinished(1500));
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace
