/*
 * Qt versions of the dialog seam. QtMessageBox maps the message type and button set to a
 * QMessageBox and maps the pressed button back to a modal result. TOpenDialog turns its "|"-joined
 * filter string into Qt name filters, shows Qt's own file dialog and writes back the chosen file
 * and the 1-based filter index. An installed handler replaces the dialog entirely.
 */
#include "demo/QtDialogs.h"

#include "demo/ArchiveText.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

TModalResult QtMessageBox(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  QMessageBox::Icon Icon = QMessageBox::Information;
  QString Caption = QStringLiteral("Information");
  // The type picks both the icon and the caption; information keeps the defaults.
  switch (Type) {
  case mtWarning:
    Icon = QMessageBox::Warning;
    Caption = QStringLiteral("Warning");
    break;
  case mtError:
    Icon = QMessageBox::Critical;
    Caption = QStringLiteral("Error");
    break;
  case mtConfirmation:
    Icon = QMessageBox::Question;
    Caption = QStringLiteral("Confirm");
    break;
  case mtInformation:
    break;
  }
  // The component's own boxes can carry names straight from an archive.
  QMessageBox::StandardButtons Shown = QMessageBox::Ok;
  if (Buttons == mbYesNo) Shown = QMessageBox::Yes | QMessageBox::No;
  // Any button set other than these two shows a single OK.
  if (Buttons == mbYesNoAll)
    Shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll;
  QMessageBox Box(Icon, Caption, WithLineFeeds(ArchiveText(Text)), Shown,
                  QApplication::activeWindow());
  Box.setTextFormat(Qt::PlainText);
  // For question boxes, Enter gives Yes, and Escape or closing the box gives No.
  if (Buttons != mbOK) {
    Box.setDefaultButton(QMessageBox::Yes);
    Box.setEscapeButton(QMessageBox::No);
  }
  switch (Box.exec()) {
  case QMessageBox::Ok:
    return mrOk;
  case QMessageBox::Yes:
    return mrYes;
  case QMessageBox::YesToAll:
    return mrYesToAll;
  case QMessageBox::NoToAll:
    return mrNoToAll;
  default:
    // A closed box is No, or OK when only OK was offered.
    return Buttons == mbOK ? mrOk : mrNo;
  }
}

namespace {
QStringList FilterParts(const std::string& Filter) {
  return QString::fromStdString(Filter).split(QLatin1Char('|'));
}
} // namespace

QStringList TOpenDialog::NameFilters() const {
  const QStringList Parts = FilterParts(Filter);
  QStringList Out;
  // Walks caption/pattern pairs; a trailing caption with no patterns is dropped. For example,
  // "Zip|*.zip;*.ZIP" gives "Zip (*.zip *.ZIP)".
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Patterns = Parts[I + 1];
    Patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the last parentheses; the shown text keeps
    // its own, and HideNameFilterDetails hides the added ones.
    Out << Parts[I] + QStringLiteral(" (") + Patterns + QLatin1Char(')');
  }
  return Out;
}

QStringList TOpenDialog::FilterCaptions() const {
  const QStringList Parts = FilterParts(Filter);
  QStringList Out;
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) Out << Parts[I];
  return Out;
}

bool TOpenDialog::Execute(QWidget* Parent) {
  // The handler's result is returned as is, with FileName and FilterIndex as it leaves them.
  if (FHandler) return FHandler(*this);
  QFileDialog Dialog(Parent);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog shows the filter texts exactly as given.
  Dialog.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog);
  const QStringList Filters = NameFilters();
  Dialog.setNameFilters(Filters);
  // An index outside 1..count leaves Qt's own first filter selected.
  if (FilterIndex >= 1 && FilterIndex <= Filters.size())
    Dialog.selectNameFilter(Filters[FilterIndex - 1]);
  if (!FileName.isEmpty()) Dialog.selectFile(FileName);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  FileName = Dialog.selectedFiles().constFirst();
  // The dialog names the chosen filter by what it shows.
  const QString Chosen = Dialog.selectedNameFilter();
  // Captions are matched first, then full filters. If neither matches, FilterIndex keeps its old
  // value.
  qsizetype I = FilterCaptions().indexOf(Chosen);
  if (I < 0) I = Filters.indexOf(Chosen);
  if (I >= 0) FilterIndex = int(I) + 1;
  return true;
}
