// GoogleTest main for tests that need a Qt application: real windows on the
// offscreen platform unless another one is asked for.

#include <QApplication>

#include <gtest/gtest.h>

#include "printdesk/core/broken_pipe.h"

int main(int argc, char** argv) {
  // As the program does at start: a printer that goes away fails a write.
  printdesk::IgnoreBrokenPipeSignal();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
