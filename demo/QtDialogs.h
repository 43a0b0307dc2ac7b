// Qt faces of the dialog seams: message boxes behind MessageDlg, and the
// open-file dialog, whose Execute tests can answer instead of a person.
#pragma once

#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

// A modal box: warning, error, information or question icon; OK, Yes/No, or
// Yes/No with Yes to All and No to All.
TModalResult QtMessageBox(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons);

class TOpenDialog {
public:
  using TExecuteHandler = std::function<bool(TOpenDialog& Dialog)>;

  // Pairs of shown text and patterns, all joined by "|"; patterns are
  // separated by ";".
  std::string Filter;
  int FilterIndex = 1; // 1-based
  QString FileName;    // the chosen path once Execute returns true

  // Shows the dialog (or asks the installed handler); false when cancelled.
  // The path and the file must exist; the file name box is editable.
  bool Execute(QWidget* Parent);
  void SetExecuteHandler(TExecuteHandler Handler) { FHandler = std::move(Handler); }
  const TExecuteHandler& ExecuteHandler() const { return FHandler; }

  // The filter as Qt name filters, "Shown (patterns)", in order.
  QStringList NameFilters() const;
  // The shown texts alone, in order.
  QStringList FilterCaptions() const;

private:
  TExecuteHandler FHandler;
};
