// The window's tests run inside the program object the window runs in, on
// the offscreen platform unless told otherwise.
#include "demo/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TApplication App(argc, argv);
  App.SetTitle(QStringLiteral("TKivZip Demo"));
  return RUN_ALL_TESTS();
}
