#include "demo/Readzip.h"

#include "demo/Application.h"
#include "demo/ArchiveText.h"
#include "ui_Readzip.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdint>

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
  ListView1->setItemDelegate(new TCaptionOnlyDelegate(ListView1));
  PopupMenu1->setDefaultAction(Extract1);
  centralWidget()->installEventFilter(this);
  ListView1->viewport()->installEventFilter(this);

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
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::DockControls() {
  for (QWidget* W : centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (W->property("Align").toString() == QStringLiteral("alTop"))
      W->setGeometry(0, 0, centralWidget()->width(), W->height());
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
  ListView2->setFocus();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // The window repaints during a long extraction; it must not go away then.
  if (FBusy)
    Event->ignore();
  else
    QMainWindow::closeEvent(Event);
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
  const TKivError R = KivZip1->Activate();
  if (R != errNone) MessageDlg("Error: " + KivZip1->ErrorName(), mtInformation, mbOK);
}

void TForm1::KivZip1Activate(TObject*&) {
  if (!OpenDialog1.Execute(this)) return;
  ListView1->clear();
  Memo1->clear();
  setWindowTitle(OpenDialog1.FileName);
  KivZip1->SetFileName(LocalPath(OpenDialog1.FileName));
}

void TForm1::KivZip1Read(TObject*&) {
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

template <class F> void TForm1::RunExtraction(F&& Command) {
  FBusy = true;
  QProgressDialog Box(this);
  Box.setWindowTitle(QCoreApplication::applicationName());
  Box.setCancelButton(nullptr);
  Box.setAutoClose(false);
  Box.setAutoReset(false);
  Box.setMinimumDuration(ProgressDelayMs);
  Box.setValue(0);
  FProgress = &Box;
  FRepaintClock.start();
  struct TDone {
    TForm1* Form;
    ~TDone() {
      Form->FProgress = nullptr;
      Form->FBusy = false;
    }
  } Done{this};
  Command();
}

void TForm1::KivZip1Progress(TObject*&, int64_t Done, int64_t Total) {
  if (!FProgress) return;
  const QString Name = ArchiveText(KivZip1->EntryName);
  if (FProgress->labelText() != Name) FProgress->setLabelText(Name);
  // The bar counts in int: entries past 2 GiB are shown in coarser steps.
  int Shift = 0;
  while ((std::max<int64_t>(0, Total) >> Shift) > INT32_MAX) ++Shift;
  const int Max = int(std::max<int64_t>(0, Total) >> Shift);
  if (FProgress->maximum() != Max) FProgress->setMaximum(Max);
  FProgress->setValue(int(std::clamp<int64_t>(Done >> Shift, 0, Max)));
  // Repaint now and then, but take no input: a click must not start another
  // operation in the middle of this one.
  if (FRepaintClock.elapsed() >= 30 || ProgressDelayMs == 0) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
    if (Index < 1 || Index > UINT16_MAX) {
      MessageDlg(std::string("Error: ") + KivErrorText(errIndexOutOfRange), mtInformation, mbOK);
      return;
    }
    RunExtraction([&] { KivZip1->Extract("", uint16_t(Index)); });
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
    RunExtraction([&] { KivZip1->Extract(Name, 0); });
  } else {
    MessageDlg("Select a file to extract.", mtInformation, mbOK);
  }
}

void TForm1::All1Click() {
  RunExtraction([&] { KivZip1->Extract("*.*", 0); });
}

void TForm1::KivZip1ExtractErr(TObject*&, const std::string& Filename, const std::string&,
                               TKivError ErrNum, bool& Action) {
  if (ErrNum == errFExists) {
    if (MessageDlg(Filename + "...exists, Overwrite?", mtWarning, mbYesNo) == mrYes) Action = true;
  } else if (ErrNum != errNone) {
    MessageDlg(Filename + "\rError: " + std::to_string(unsigned(ErrNum)) + "\r" +
                   KivZip1->ErrorName(),
               mtInformation, mbOK);
  }
}
