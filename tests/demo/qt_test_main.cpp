// The window's tests run inside the program object the window runs in, on
// the offscreen platform unless told otherwise.
#include "demo/Application.h"

#include <gtest/gtest.h>

namespace {
QtMessageHandler DefaultHandler = nullptr;

// The offscreen platform warns about every window it shows.
void QuietHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Text.contains(QStringLiteral("does not support propagateSizeHints"))) return;
  DefaultHandler(Type, Context, Text);
}
} // namespace

int main(int argc, char** argv) {
  DefaultHandler = qInstallMessageHandler(QuietHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TApplication App(argc, argv);
  App.SetTitle(QStringLiteral("TKivZip Demo"));
  return RUN_ALL_TESTS();
}
