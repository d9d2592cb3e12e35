// The window tests need a QApplication before any widget exists. Without a display they run on
// the offscreen platform, which is also what CI has. Every window of the run keeps its settings
// and resume positions in folders of its own, never in the home of whoever runs the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_window/main_window.h"
#include "support/scoped_user_directories.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setFont(mm::WindowFont());
  testing::InitGoogleTest(&argc, argv);
  mm::test::ScopedUserDirectories userFolders;
  return RUN_ALL_TESTS();
}
