#include "demo/Application.h"

#include "platform/Dialogs.h"

#include <QVariant>
#include <stdexcept>

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

QString TApplication::Title() const {
  return property("Title").toString();
}

void TApplication::SetTitle(const QString& Value) {
  setProperty("Title", Value);
  // Not the display name: that would be appended to every window caption.
  setApplicationName(Value);
}

QString TApplication::HelpFile() const {
  return property("HelpFile").toString();
}

void TApplication::SetHelpFile(const QString& Value) {
  setProperty("HelpFile", Value);
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void HandleException(std::exception_ptr E) {
  std::string Text = "Unknown exception";
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& X) {
    Text = X.what();
  } catch (...) {
  }
  try {
    MessageDlg(Text, mtError, mbOK);
  } catch (...) {
    // The box itself failed; nothing is left to tell the user with.
  }
}
