// Answers the modal windows the dialogs open (message boxes, file dialogs)
// from inside their own event loops, and records what they showed.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QFileDialog;

namespace qt_test {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  bool progressWindowOpen;  // a visible progress window existed meanwhile
};

class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  ModalAnswerer();

  // Each message box is recorded and closed with its OK button.
  std::vector<SeenBox> boxes;
  // Called with each file dialog; it must close the dialog. Unset: cancelled.
  std::function<void(QFileDialog*)> onFileDialog;
  int fileDialogs = 0;

 private:
  void Poll();

  QTimer timer_;
  bool inPoll_ = false;
};

// Whether a visible progress window ("Dialog" with a "キャンセル" button) exists.
bool ProgressWindowVisible();

}  // namespace qt_test
