// Program start: title and help file, the window from its stored form, an
// archive named on the command line listed at once, then the message loop.
#include "demo/Application.h"
#include "demo/Readzip.h"

#include <QTimer>

int main(int argc, char** argv) {
  TApplication Application(argc, argv);
  Application.SetTitle(QStringLiteral("TKivZip Demo"));
  Application.SetHelpFile(QStringLiteral("Tkivzip.hlp"));
  Application.setDesktopFileName(QStringLiteral("kivzip-demo"));
  TForm1 Form1;
  Form1.show();
  // The main window starts active, with or without a window manager.
  Form1.activateWindow();
  // A file manager passes the archive to open as the first argument.
  const QStringList Args = Application.arguments();
  if (Args.size() > 1) {
    const QString Path = Args.at(1);
    QTimer::singleShot(0, &Form1, [&Form1, Path] { Form1.OpenArchive(Path); });
  }
  return Application.exec();
}
