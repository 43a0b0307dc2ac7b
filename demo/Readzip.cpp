#include "demo/Readzip.h"

#include "demo/Application.h"
#include "demo/ArchiveText.h"
#include "platform/FileSystem.h"
#include "ui_Readzip.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {
// Per row: the entry's name bytes as stored, and its position among the
// entries that pass FileSpec (what Extract counts).
constexpr int kStoredNameRole = Qt::UserRole;
constexpr int kEntryIndexRole = Qt::UserRole + 1;

// Only a row's caption can be edited, as in a report list.
class TCaptionOnlyDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override {
    return Index.column() == 0 ? QStyledItemDelegate::createEditor(Parent, Option, Index) : nullptr;
  }
};

QList<int> IntList(const QVariant& V) {
  QList<int> Out;
  for (const QString& S : V.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
    Out << S.trimmed().toInt();
  return Out;
}

// Column widths as stored; "fit to header" columns take their caption's width,
// the last of them whatever is left of the list's width as well.
void ApplyStoredColumns(QTreeWidget* List) {
  QHeaderView* H = List->header();
  H->setMinimumSectionSize(0);
  // Column headers are buttons, as in a report list.
  H->setSectionsClickable(true);
  // Qt numbers the columns that the form leaves without a caption.
  for (int I = 0; I < List->columnCount(); ++I) {
    bool Numbered = false;
    List->headerItem()->text(I).toInt(&Numbered);
    if (Numbered) List->headerItem()->setText(I, QString());
  }
  const QList<int> Widths = IntList(List->property("ColumnWidths"));
  for (int I = 0; I < Widths.size() && I < List->columnCount(); ++I) H->resizeSection(I, Widths[I]);
  const QList<int> Fit = IntList(List->property("FitToHeader"));
  for (int I : Fit)
    if (I >= 0 && I < List->columnCount()) H->resizeSection(I, H->sectionSizeHint(I));
  if (!Fit.isEmpty() && Fit.last() == List->columnCount() - 1) H->setStretchLastSection(true);
}

QString Num(int64_t V) {
  return QString::number(V);
}

std::string LocalPath(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

// The list keeps at least this height when the window is made small, so
// that its header and a few rows stay in sight.
constexpr int kMinListHeight = 84;

// While an extraction runs the window repaints but takes no input, so that a
// click cannot start another operation in the middle of this one; the
// progress box and the questions asked meanwhile are windows of their own
// and stay usable.
class TInputBlocker : public QObject {
public:
  explicit TInputBlocker(QWidget* Window) : FWindow(Window) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      if (Watched->isWidgetType() && static_cast<QWidget*>(Watched)->window() == FWindow)
        return true;
      break;
    default:
      break;
    }
    return false;
  }

private:
  QWidget* FWindow;
};
} // namespace

TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent), TComponent(nullptr), Ui(new Ui::TForm1) {
  Q_INIT_RESOURCE(Readzip);
  Ui->setupUi(this);
  ListView1 = Ui->ListView1;
  Label1 = Ui->Label1;
  Memo1 = Ui->Memo1;
  Label3 = Ui->Label3;
  lblFileSpec = Ui->lblFileSpec;
  Label2 = Ui->Label2;
  ListView2 = Ui->ListView2;
  MainMenu1 = Ui->MainMenu1;
  File1 = Ui->File1;
  Open1 = Ui->Open1;
  Exit1 = Ui->Exit1;
  Extract2 = Ui->Extract2;
  All1 = Ui->All1;
  Hilited1 = Ui->Hilited1;
  Hilited2 = Ui->Hilited2;
  PopupMenu1 = Ui->PopupMenu1;
  Extract1 = Ui->Extract1;
  Open2 = Ui->Open2;
  Exit2 = Ui->Exit2;

  FPreviousMessageHandler = SetMessageHandler(QtMessageBox);

  resize(property("ClientWidth").toInt(),
         MainMenu1->sizeHint().height() + property("ClientHeight").toInt());
  for (QLabel* L : {Label1, Label2, Label3})
    if (L->property("AutoSize").toBool()) L->adjustSize();
  ApplyStoredColumns(ListView1);
  ApplyStoredColumns(ListView2);
  for (int I = 0; I < ListView1->columnCount(); ++I)
    FDesignedColumns.push_back(ListView1->header()->sectionSize(I));
  ListView1->setItemDelegate(new TCaptionOnlyDelegate(ListView1));
  PopupMenu1->setDefaultAction(Extract1);

  // The stored places are those of the designed size, which the window
  // starts with; the anchored parts move and grow from there. The smallest
  // size still shows every part in full and a few rows of the list.
  FDesignedClient = QSize(property("ClientWidth").toInt(), property("ClientHeight").toInt());
  int ListShrink = 0;
  for (QWidget* W : centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!W->property("Anchors").isValid()) continue;
    FDesigned.emplace_back(W, W->geometry());
    if (W->property("Anchors").toString().contains(QStringLiteral("akTop")) &&
        W->property("Anchors").toString().contains(QStringLiteral("akBottom")))
      ListShrink = std::max(ListShrink, W->height() - kMinListHeight);
  }
  centralWidget()->setMinimumSize(FDesignedClient.width(), FDesignedClient.height() - ListShrink);
  centralWidget()->installEventFilter(this);
  ListView1->viewport()->installEventFilter(this);
  ListView1->installEventFilter(this);

  KivZip1 = new TKivZip(this);
  ApplyStoredSettings();
  KivZip1->OnActivate = TOnActivate::Bind(this, &TForm1::KivZip1Activate);
  KivZip1->OnExtractErr = TOnExtractErr::Bind(this, &TForm1::KivZip1ExtractErr);
  KivZip1->OnRead = TOnRead::Bind(this, &TForm1::KivZip1Read);
  KivZip1->OnTotals = TOnTotals::Bind(this, &TForm1::KivZip1Totals);
  KivZip1->OnProgress = TOnProgress::Bind(this, &TForm1::KivZip1Progress);
  // Encrypted entries: the password is asked for in a dialog, never shown.
  KivZip1->OnPassword = [this](TObject*&, const std::string& Name, std::string& Password,
                               bool& Cancel) {
    bool Ok = false;
    const QString Text =
        QInputDialog::getText(this, tr("Password"), tr("Password for %1:").arg(ArchiveText(Name)),
                              QLineEdit::Password, QString(), &Ok);
    if (Ok && !Text.isEmpty())
      Password = Text.toStdString();
    else
      Cancel = true;
  };
  ConnectHandlers();
}

TForm1::~TForm1() {
  SetMessageHandler(std::move(FPreviousMessageHandler));
}

// Settings of the non-visual parts are stored on the form as "Part.Setting",
// in streaming order; "~/" stands for the user's home directory.
void TForm1::ApplyStoredSettings() {
  std::vector<TStoredProperty> KivZipSettings;
  for (const QByteArray& Name : dynamicPropertyNames()) {
    const QString Key = QString::fromLatin1(Name);
    const QVariant Value = property(Name.constData());
    if (Key.startsWith(QStringLiteral("KivZip1."))) {
      QString S = Value.toString();
      if (S.startsWith(QStringLiteral("~/"))) S = QDir::homePath() + S.mid(1);
      KivZipSettings.push_back({Key.mid(8).toStdString(), LocalPath(S)});
    } else if (Key == QStringLiteral("OpenDialog1.Filter")) {
      OpenDialog1.Filter = Value.toString().toStdString();
    } else if (Key == QStringLiteral("OpenDialog1.FilterIndex")) {
      OpenDialog1.FilterIndex = Value.toInt();
    }
  }
  ReadComponentSettings(*KivZip1, KivZipSettings);
}

void TForm1::ConnectHandlers() {
  auto On = [this](QAction* A, void (TForm1::*Handler)()) {
    connect(A, &QAction::triggered, this,
            [this, Handler] { RunHandler([&] { (this->*Handler)(); }); });
  };
  On(Open1, &TForm1::Open1Click);
  On(Open2, &TForm1::Open1Click);
  On(Exit1, &TForm1::Exit1Click);
  On(Exit2, &TForm1::Exit1Click);
  On(All1, &TForm1::All1Click);
  On(Hilited1, &TForm1::Hilited1Click);
  On(Hilited2, &TForm1::Hilited2Click);
  // The popup's bold default item does what a double-click does.
  On(Extract1, &TForm1::Hilited2Click);
  connect(ListView1->header(), &QHeaderView::sectionClicked, this,
          [this](int Column) { RunHandler([&] { ListView1ColumnClick(Column); }); });
  connect(ListView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
    RunHandler([&] { ListView1Changing(Item, Column); });
  });
  for (QWidget* W : {static_cast<QWidget*>(ListView1), static_cast<QWidget*>(ListView2),
                     static_cast<QWidget*>(Memo1)}) {
    auto* Area = static_cast<QAbstractScrollArea*>(W);
    connect(Area, &QWidget::customContextMenuRequested, this, [this, Area](const QPoint& Pos) {
      PopupMenu1->popup(Area->viewport()->mapToGlobal(Pos));
    });
  }
}

bool TForm1::event(QEvent* Event) {
  if (Event->type() == QEvent::WindowActivate) RunHandler([&] { FormActivate(); });
  return QMainWindow::event(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == centralWidget() && Event->type() == QEvent::Resize) {
    DockControls();
  } else if (Watched == ListView1->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
    // Anywhere in the list, as a list's double-click is; the first click
    // has selected the row already.
    RunHandler([&] { Hilited2Click(); });
  } else if (Watched == ListView1 && Event->type() == QEvent::KeyPress && ListView1->hasFocus()) {
    // With the focus elsewhere the key comes from a caption being edited.
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
      RunHandler([&] { ListView1KeyEnter(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::DockControls() {
  const int Dw = centralWidget()->width() - FDesignedClient.width();
  const int Dh = centralWidget()->height() - FDesignedClient.height();
  for (const auto& [W, R] : FDesigned) {
    const QString A = W->property("Anchors").toString();
    const bool Left = A.contains(QStringLiteral("akLeft")),
               Top = A.contains(QStringLiteral("akTop"));
    const bool Right = A.contains(QStringLiteral("akRight"));
    const bool Bottom = A.contains(QStringLiteral("akBottom"));
    QRect G = R;
    if (Right && Left)
      G.setWidth(R.width() + Dw);
    else if (Right)
      G.moveLeft(R.left() + Dw);
    if (Bottom && Top)
      G.setHeight(R.height() + Dh);
    else if (Bottom)
      G.moveTop(R.top() + Dh);
    W->setGeometry(G);
  }
  FitColumns();
}

void TForm1::FitColumns() {
  QHeaderView* H = ListView1->header();
  const int Last = ListView1->columnCount() - 1;
  int Spare = ListView1->viewport()->width();
  for (int W : FDesignedColumns) Spare -= W;
  // Left to right, never below the stored width; the last column stretches.
  for (int I = 0; I < Last && I < int(FDesignedColumns.size()); ++I) {
    const int Designed = FDesignedColumns[size_t(I)];
    if (Designed == 0) continue; // a hidden column stays hidden
    // Public in the base class only.
    const int Content = static_cast<const QAbstractItemView*>(ListView1)->sizeHintForColumn(I);
    const int Needed = std::max(Content, H->sectionSizeHint(I));
    const int Extra = std::clamp(Needed - Designed, 0, std::max(Spare, 0));
    Spare -= Extra;
    if (H->sectionSize(I) != Designed + Extra) H->resizeSection(I, Designed + Extra);
  }
}

void TForm1::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FCentred) return;
  FCentred = true;
  if (const QScreen* S = screen()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(S->availableGeometry().center());
    move(Frame.topLeft());
  }
  // The list of entries is what the keys work on.
  ListView1->setFocus();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // The extraction unwinds through this window: it stops after the entry it
  // is on, and the window closes then.
  if (FBusy) {
    KivZip1->StopExtract();
    FCloseWhenDone = true;
    Event->ignore();
  } else {
    QMainWindow::closeEvent(Event);
  }
}

void TForm1::OpenArchive(const QString& Path) {
  const TOpenDialog::TExecuteHandler Saved = OpenDialog1.ExecuteHandler();
  const QString Absolute = QFileInfo(Path).absoluteFilePath();
  OpenDialog1.SetExecuteHandler([Absolute](TOpenDialog& D) {
    D.FileName = Absolute;
    return true;
  });
  RunHandler([&] { Open1Click(); });
  OpenDialog1.SetExecuteHandler(Saved);
}

QTreeWidgetItem* TForm1::SelectedRow() const {
  const QList<QTreeWidgetItem*> Sel = ListView1->selectedItems();
  return Sel.isEmpty() ? nullptr : Sel.constFirst();
}

// ---- Handlers ----

void TForm1::FormActivate() {
  lblFileSpec->setText(QString::fromStdString(KivZip1->FileSpec()));
}

void TForm1::Open1Click() {
  // Cancel leaves everything as it is: the archive shown is not listed again.
  if (!OpenDialog1.Execute(this)) return;
  const TKivError R = KivZip1->Activate();
  if (R != errNone) MessageDlg("Error: " + KivZip1->ErrorName(), mtInformation, mbOK);
}

void TForm1::KivZip1Activate(TObject*&) {
  ListView1->clear();
  // The totals go with the rows: a file that cannot be listed shows none.
  ListView2->clear();
  Memo1->clear();
  FListedWeight.assign(1, 0);
  setWindowTitle(OpenDialog1.FileName);
  KivZip1->SetFileName(LocalPath(OpenDialog1.FileName));
}

void TForm1::KivZip1Read(TObject*&) {
  const auto Entry = size_t(std::max<int32_t>(0, KivZipUnit().MatchCount));
  if (Entry >= FListedWeight.size()) FListedWeight.resize(Entry + 1, FListedWeight.back());
  FListedWeight[Entry] =
      FListedWeight[Entry - (Entry > 0)] + std::max<int64_t>(0, int64_t(KivZip1->PackedSize)) + 1;
  // Directories and empty files get no row.
  if (KivZip1->UnpackedSize <= 0) return;
  auto* Item = new QTreeWidgetItem;
  Item->setText(0, ArchiveText(KivZip1->EntryName));
  Item->setText(1, QString());
  Item->setText(2, QString::fromStdString(FormatDateTime("mm-dd-yy", KivZip1->FileDate)));
  Item->setText(3, QString::fromStdString(FormatDateTime("hh:mm", KivZip1->FileDate)));
  Item->setText(4, Num(KivZip1->PackedSize));
  Item->setText(5, Num(KivZip1->UnpackedSize));
  Item->setText(6, Num(KivZip1->Ratio) + QLatin1Char('%'));
  Item->setText(7, ArchiveText(MethodLabel(*KivZip1)));
  Item->setText(8, ArchiveText(KivZip1->ExtractDir()));
  Item->setText(9, ArchiveText(KivZip1->FileComment));
  Item->setData(0, kStoredNameRole, QByteArray::fromStdString(KivZip1->EntryName));
  Item->setData(0, kEntryIndexRole, KivZipUnit().MatchCount);
  const QTreeWidgetItem* Header = ListView1->headerItem();
  for (int I = 0; I < ListView1->columnCount(); ++I)
    Item->setTextAlignment(I, Qt::Alignment(Header->textAlignment(I)));
  Item->setFlags(Item->flags() | Qt::ItemIsEditable);
  ListView1->addTopLevelItem(Item);
}

void TForm1::KivZip1Totals(TObject*&, int32_t) {
  ListView2->clear();
  auto* Item = new QTreeWidgetItem;
  Item->setText(0, QString());
  Item->setText(1, Num(KivZip1->PackedSize));
  Item->setText(2, Num(KivZip1->UnpackedSize));
  Item->setText(3, Num(KivZip1->Ratio) + QLatin1Char('%'));
  const QTreeWidgetItem* Header = ListView2->headerItem();
  for (int I = 0; I < ListView2->columnCount(); ++I)
    Item->setTextAlignment(I, Qt::Alignment(Header->textAlignment(I)));
  ListView2->addTopLevelItem(Item);
  Memo1->setPlainText(WithLineFeeds(ArchiveText(KivZip1->ArchiveComment)));
  FitColumns();
  // The focus mark on the first row, nothing selected yet.
  if (ListView1->topLevelItemCount() > 0 && !ListView1->currentIndex().isValid())
    ListView1->selectionModel()->setCurrentIndex(ListView1->model()->index(0, 0),
                                                 QItemSelectionModel::NoUpdate);
}

void TForm1::ListView1ColumnClick(int Column) {
  MessageDlg(std::to_string(Column), mtWarning, mbOK);
}

void TForm1::ListView1Changing(QTreeWidgetItem*, int) {
  // Every change is allowed.
}

void TForm1::Exit1Click() {
  close();
}

bool TForm1::TargetFolderWritable() {
  const std::string Folder = KivZip1->ExtractType() == dirUserDef && !KivZip1->ExtractDir().empty()
                                 ? KivZip1->ExtractDir()
                                 : GetCurrentDir();
  std::string Path = Folder;
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  std::error_code Ec;
  const auto Type = std::filesystem::status(Path, Ec).type();
  if (Type == std::filesystem::file_type::not_found) {
    // Made as the extraction itself would make it.
    std::filesystem::create_directories(Path, Ec);
  } else if (!Ec && Type != std::filesystem::file_type::directory) {
    Ec = std::make_error_code(std::errc::not_a_directory);
  } else if (!Ec && ::access(Path.c_str(), W_OK | X_OK) != 0) {
    Ec.assign(errno, std::generic_category());
  }
  if (!Ec) return true;
  MessageDlg("Cannot extract into " + Folder + ": " + Ec.message(), mtError, mbOK);
  return false;
}

template <class F> void TForm1::RunExtraction(int32_t First, int32_t Last, F&& Command) {
  // Every entry would fail alike; one box says why instead.
  if (!TargetFolderWritable()) return;
  FBusy = true;
  FOverwriteAll = mrNone;
  FProgressFirst = First;
  FProgressLast = Last;
  QProgressDialog Box(this);
  Box.setWindowTitle(QCoreApplication::applicationName());
  Box.setWindowModality(Qt::WindowModal);
  Box.setAutoClose(false);
  Box.setAutoReset(false);
  Box.setMinimumDuration(ProgressDelayMs);
  Box.setValue(0);
  connect(&Box, &QProgressDialog::canceled, this, [this] { ProgressCancel(); });
  FProgress = &Box;
  TInputBlocker Blocker(this);
  qApp->installEventFilter(&Blocker);
  FRepaintClock.start();
  {
    struct TDone {
      TForm1* Form;
      TInputBlocker* Blocker;
      ~TDone() {
        qApp->removeEventFilter(Blocker);
        Form->FProgress = nullptr;
        Form->FBusy = false;
      }
    } Done{this, &Blocker};
    Command();
  }
  if (FCloseWhenDone) {
    FCloseWhenDone = false;
    close();
  }
}

void TForm1::ProgressCancel() {
  KivZip1->StopExtract();
}

void TForm1::KivZip1Progress(TObject*&, int64_t Done, int64_t Total) {
  if (!FProgress) return;
  if (!FProgress->wasCanceled()) {
    const QString Name = ArchiveText(KivZip1->EntryName);
    if (FProgress->labelText() != Name) FProgress->setLabelText(Name);
    // The whole extraction when the listing tells its entries, else this
    // entry alone.
    const int32_t Entry = KivZipUnit().MatchCount;
    int64_t Before = 0, Size = std::max<int64_t>(0, Total), All = Size;
    if (FProgressFirst > 0 && FProgressLast < int32_t(FListedWeight.size()) &&
        Entry >= FProgressFirst && Entry <= FProgressLast) {
      Before = FListedWeight[size_t(Entry - 1)] - FListedWeight[size_t(FProgressFirst - 1)];
      All = FListedWeight[size_t(FProgressLast)] - FListedWeight[size_t(FProgressFirst - 1)];
      Size = FListedWeight[size_t(Entry)] - FListedWeight[size_t(Entry - 1)];
    }
    const int64_t Here =
        Total > 0
            ? int64_t(double(std::clamp<int64_t>(Done, 0, Total)) / double(Total) * double(Size))
            : 0;
    // The bar counts in ints: large totals are scaled down.
    const int64_t Scale = All / INT32_MAX + 1;
    const int Max = int(All / Scale);
    if (FProgress->maximum() != Max) FProgress->setMaximum(Max);
    FProgress->setValue(int(std::clamp<int64_t>((Before + Here) / Scale, 0, Max)));
  }
  // Repaint and let the progress box take its Cancel now and then.
  if (FRepaintClock.elapsed() >= 30 || ProgressDelayMs == 0) {
    QCoreApplication::processEvents();
    FRepaintClock.restart();
  }
}

void TForm1::Hilited1Click() {
  QTreeWidgetItem* Row = SelectedRow();
  const int I = Row ? ListView1->indexOfTopLevelItem(Row) + 1 : 0;
  if (I > 0) {
    // The row's own entry: rows are missing for empty entries, so the row
    // number alone can name another entry.
    const int Index = Row->data(0, kEntryIndexRole).toInt();
    if (Index < 1) {
      MessageDlg(std::string("Error: ") + KivErrorText(errIndexOutOfRange), mtInformation, mbOK);
      return;
    }
    RunExtraction(Index, Index, [&] { KivZip1->Extract("", Index); });
  } else {
    MessageDlg("Select a file to extract.", mtInformation, mbOK);
  }
}

void TForm1::Hilited2Click() {
  if (ListView1->topLevelItemCount() == 0) return;
  if (QTreeWidgetItem* Row = SelectedRow()) {
    // The stored bytes, unless the caption was edited since.
    const std::string Stored = Row->data(0, kStoredNameRole).toByteArray().toStdString();
    const std::string Name =
        ArchiveText(Stored) == Row->text(0) ? Stored : Row->text(0).toStdString();
    // How many entries bear the name is not known beforehand.
    RunExtraction(0, 0, [&] { KivZip1->Extract(Name, 0); });
  } else {
    MessageDlg("Select a file to extract.", mtInformation, mbOK);
  }
}

void TForm1::All1Click() {
  RunExtraction(1, int32_t(FListedWeight.size()) - 1, [&] { KivZip1->Extract("*.*", 0); });
}

void TForm1::ListView1KeyEnter() {
  // Enter on a row extracts it, as a double-click does.
  Hilited2Click();
}

void TForm1::KivZip1ExtractErr(TObject*&, const std::string& Filename, const std::string&,
                               TKivError ErrNum, bool& Action) {
  if (ErrNum == errFExists) {
    // One answer can settle the rest of this extraction.
    if (FOverwriteAll == mrNone) {
      const TModalResult R = MessageDlg(Filename + "...exists, Overwrite?", mtWarning, mbYesNoAll);
      if (R == mrYesToAll || R == mrNoToAll) FOverwriteAll = R;
      if (R == mrYes) Action = true;
    }
    if (FOverwriteAll == mrYesToAll) Action = true;
  } else if (ErrNum != errNone) {
    std::string Text =
        Filename + "\rError: " + std::to_string(unsigned(ErrNum)) + "\r" + KivZip1->ErrorName();
    if (!KivZip1->ErrorDetail.empty()) Text += "\r" + KivZip1->ErrorDetail;
    MessageDlg(Text, mtInformation, mbOK);
  }
}
