// The demonstration window: lists an archive chosen in the open dialog, shows
// totals and the archive comment, and extracts all entries or the selected one.
#pragma once

#include "archive/KivZip.h"
#include "demo/QtDialogs.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressDialog;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class TForm1;
}

// The window owns its components, as a form does: KivZip1 lives as long as
// the window.
class TForm1 : public QMainWindow, public TComponent {
  Q_OBJECT

public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // The stored parts, named as the form names them.
  QTreeWidget* ListView1;
  QLabel* Label1;
  QPlainTextEdit* Memo1;
  QLabel* Label3;
  QLabel* lblFileSpec;
  QLabel* Label2;
  QTreeWidget* ListView2;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* Open1;
  QAction* Exit1;
  QMenu* Extract2;
  QAction* All1;
  QAction* Hilited1;
  QAction* Hilited2;
  QMenu* PopupMenu1;
  QAction* Extract1;
  QAction* Open2;
  QAction* Exit2;
  TOpenDialog OpenDialog1;
  TKivZip* KivZip1;

  // Event handlers.
  void FormActivate();
  void Open1Click();
  void KivZip1Activate(TObject*& Sender);
  void KivZip1Read(TObject*& Sender);
  void KivZip1Totals(TObject*& Sender, int32_t NumFiles);
  void ListView1ColumnClick(int Column);
  void ListView1Changing(QTreeWidgetItem* Item, int Column);
  void ListView1KeyEnter();
  void Exit1Click();
  void Hilited1Click();
  void Hilited2Click();
  void All1Click();
  void KivZip1ExtractErr(TObject*& Sender, const std::string& Filename, const std::string& ErrStr,
                         TKivError ErrNum, bool& Action);
  void KivZip1Progress(TObject*& Sender, int64_t Done, int64_t Total);
  void ProgressCancel();

  // Lists Path as if it had been chosen in the open dialog (a path given on
  // the command line).
  void OpenArchive(const QString& Path);

  // An extraction shows its progress once it has run this long.
  int ProgressDelayMs = 500;
  // The progress box of the running extraction, null otherwise.
  QProgressDialog* Progress() const { return FProgress; }

protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  void ApplyStoredSettings();
  void ConnectHandlers();
  // Anchored parts follow the client area's size; see the form's Anchors.
  void DockControls();
  // Columns cut off at the designed widths take what the list has to spare.
  void FitColumns();
  QTreeWidgetItem* SelectedRow() const;
  // The folder the files go to can take new files; otherwise says why in one
  // box and returns false.
  bool TargetFolderWritable();
  // Runs one extraction command with progress and repainting. First and Last
  // are the entries (by position among those listed) the command goes
  // through; 0 when not known beforehand.
  template <class F> void RunExtraction(int32_t First, int32_t Last, F&& Command);

  std::unique_ptr<Ui::TForm1> Ui;
  TMessageHandler FPreviousMessageHandler;
  bool FCentred = false;
  bool FBusy = false;
  bool FCloseWhenDone = false;          // closed during an extraction
  QProgressDialog* FProgress = nullptr; // lives in RunExtraction
  QElapsedTimer FRepaintClock;
  // Yes to All or No to All given during the running extraction.
  TModalResult FOverwriteAll = mrNone;
  // Progress weight of the listed entries, summed: FListedWeight[k] covers
  // entries 1..k. An entry weighs its compressed size plus one, so that
  // many small files move the bar as much as their count says.
  std::vector<int64_t> FListedWeight{0};
  int32_t FProgressFirst = 0, FProgressLast = 0;
  // Parts anchored to the client area, with their designed places.
  std::vector<std::pair<QWidget*, QRect>> FDesigned;
  std::vector<int> FDesignedColumns;
  QSize FDesignedClient;
};
