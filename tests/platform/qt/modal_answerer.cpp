#include "tests/platform/qt/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>

#include "platform/qt/progresswindow.h"

namespace qt_test {

ModalAnswerer::ModalAnswerer() {
  timer_.setInterval(2);
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
  timer_.start();
}

void ModalAnswerer::Poll() {
  if (inPoll_) return;
  inPoll_ = true;
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), ProgressWindowVisible()});
    box->button(QMessageBox::Ok)->click();
  } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && files->isVisible()) {
    ++fileDialogs;
    if (onFileDialog) {
      onFileDialog(files);
    } else {
      files->reject();
    }
  }
  inPoll_ = false;
}

bool ProgressWindowVisible() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<platform::qt::ProgressWindow*>(widget) && widget->isVisible()) return true;
  }
  return false;
}

}  // namespace qt_test
