// The dialogs' tests run under Qt's offscreen platform: no display needed.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/qt/application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::qt::Application application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
