// The program object: title, help file name, and the box that shows an
// exception escaping an event handler while the window stays usable.
#pragma once

#include <QApplication>
#include <exception>

class TApplication : public QApplication {
public:
  TApplication(int& Argc, char** Argv);

  QString Title() const;
  void SetTitle(const QString& Value);
  QString HelpFile() const;
  void SetHelpFile(const QString& Value);

  // Exceptions must not unwind through Qt's own frames.
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows E in an error box through the message seam.
void HandleException(std::exception_ptr E);

// Runs a handler; whatever it throws is shown and swallowed.
template <class F> void RunHandler(F&& Handler) {
  try {
    Handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
}
