// The window driven as a user drives it: menu commands, the open dialog,
// clicks and double-clicks, message boxes answered from a script.
#include "demo/Application.h"
#include "demo/Readzip.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString& S, std::ostream* Os) {
  *Os << '"' << S.toStdString() << '"';
}

namespace {

// Starts with the six GIF signature bytes and pads with Fill up to Size, so Gif(300, 'a') is 6
// signature bytes plus 294 'a'. A Size below 6 still yields the full signature, so Gif(0) is 6
// bytes long.
std::vector<uint8_t> Gif(size_t Size, char Fill) {
  std::vector<uint8_t> B{'G', 'I', 'F', '8', '9', 'a'};
  B.resize(std::max<size_t>(Size, B.size()), uint8_t(Fill));
  return B;
}

// Returns one string per column of top-level row Row. The row must exist, because Item is used
// without a null check.
QStringList RowTexts(const QTreeWidget* List, int Row) {
  QStringList T;
  const QTreeWidgetItem* Item = List->topLevelItem(Row);
  for (int I = 0; I < List->columnCount(); ++I) T << Item->text(I);
  return T;
}

QStringList Captions(const QTreeWidget* List) {
  QStringList T;
  for (int I = 0; I < List->columnCount(); ++I) T << List->headerItem()->text(I);
  return T;
}

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

// Sets HOME for the window's stored directory and restores it afterwards.
class THome {
public:
  // Remembers HOME only when it was set. The destructor then restores it, or unsets it if it was
  // unset, so a test's scratch HOME never reaches later tests.
  explicit THome(const fs::path& P) {
    if (const char* Old = std::getenv("HOME")) FOld = Old;
    ::setenv("HOME", P.c_str(), 1);
  }
  ~THome() {
    if (FOld)
      ::setenv("HOME", FOld->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

private:
  std::optional<std::string> FOld;
};

// Member order matters here. Home and Work are built before HomeEnv points HOME at Home, and Form
// is created in SetUp after that, so the form's user folder lies under the scratch HOME.
// Destruction runs in reverse, so HOME is restored only after the form is gone.
class DemoWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The window is shown and exposed before any test runs, so geometry, focus and click tests see
    // a mapped window with its final layout.
    Form = std::make_unique<TForm1>();
    // After the window: replaces the window's Qt boxes, restores them at the end.
    Dialogs = std::make_unique<TScriptedDialogs>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  void TearDown() override {
    // Teardown runs in the reverse of SetUp's order: the scripted boxes go first, while the form
    // still exists, and the form goes after.
    Dialogs.reset();
    Form.reset();
  }

  // This is the component's stored ExtractDir under the scratch HOME, as
  // StoredLayoutMenusAndSettings checks. Listing an archive creates the folder.
  std::string HoldDir() const { return (Home.Path() / "hold1").string(); }
  std::string Hold(const std::string& Name) const { return HoldDir() + "/" + Name; }

  // The next Open answers the dialog with Path (or cancels with an empty one).
  void Answer(const std::string& Path) {
    // Path is captured by value because the handler is called later, from inside the form's Open
    // handler. Returning false is how the form learns the dialog was cancelled.
    Form->OpenDialog1.SetExecuteHandler([Path](TOpenDialog& D) {
      if (Path.empty()) return false;
      D.FileName = Q(Path);
      return true;
    });
  }
  // Goes through the menu action, so the form's own open handler runs, including its error boxes
  // and the window caption.
  void Open(const std::string& Path) {
    Answer(Path);
    Form->Open1->trigger();
  }
  // The row is scrolled into view first, so its centre lies inside the viewport when clicked. Rows
  // such as row 40 in ProgressBarCoversTheWholeExtraction start out of sight.
  void ClickRow(int Row) {
    QTreeWidget* L = Form->ListView1;
    L->scrollToItem(L->topLevelItem(Row));
    QTest::mouseClick(L->viewport(), Qt::LeftButton, {},
                      L->visualItemRect(L->topLevelItem(Row)).center());
  }
  int Rows() const { return Form->ListView1->topLevelItemCount(); }

  // GIF and text files in a real archive: a.gif and sub/c.gif stored,
  // empty.gif of size 0, b.gif deflated (or stored), two text files.
  // Leaves the path in GifZip, or GifZip empty when the test cannot go on.
  void MakeGifArchive(bool DeflateB = true) {
    // If zip is missing, GifZip is never set. That is why each caller returns when GifZip is
    // empty, since leaving this helper does not end the test.
    SKIP_WITHOUT_TOOL("zip");
    const std::string Src = Work / "src";
    fs::create_directories(Src + "/sub");
    WriteFileBytes(Src + "/a.gif", Gif(300, 'a'));
    WriteFileBytes(Src + "/sub/c.gif", Gif(77, 'c'));
    WriteFileBytes(Src + "/empty.gif", {});
    WriteFileBytes(Src + "/b.gif", Gif(4000, 'b'));
    WriteFileText(Src + "/notes.txt", "some notes\n");
    WriteFileText(Src + "/readme.TXT", "read me\n");
    const std::string Zip = Work / "gifs.zip";
    // touch gives every file one fixed time, so the Date and Time columns are predictable, and -X
    // leaves out extra fields. a.gif, sub/c.gif and empty.gif are stored first, in that order;
    // then b.gif is added, deflated only when DeflateB is set; then the text files. The last step
    // sets the archive comment.
    const std::string Cmd =
        "cd " + ShellQuote(Src) +
        " && touch -d '2021-03-04 05:06:07' a.gif sub/c.gif empty.gif b.gif notes.txt readme.TXT"
        " && zip -q -X -0 ../gifs.zip a.gif sub/c.gif empty.gif"
        " && zip -q -X " +
        std::string(DeflateB ? "-9" : "-0") +
        " ../gifs.zip b.gif && zip -q -X -9 ../gifs.zip notes.txt readme.TXT"
        " && printf 'Made for the window' | zip -q -z ../gifs.zip";
    // An ASSERT here returns only from this helper. GifZip then stays empty and the caller stops.
    ASSERT_EQ(RunCommand(Cmd), 0);
    GifZip = Zip;
  }

  std::string GifZip;
  TScratchDir Home, Work;
  THome HomeEnv{Home.Path()};
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TScriptedDialogs> Dialogs;
};

// Compressed size of one entry as Info-ZIP's lister reports it.
int CompressedSizeByZipinfo(const std::string& Zip, const std::string& Name) {
  std::string Out;
  RunCommand("unzip -Zl " + ShellQuote(Zip) + " " + ShellQuote(Name), &Out);
  const QStringList F = Q(Out).simplified().split(' ');
  return F.size() > 5 ? F[5].toInt() : -1;
}

TEST_F(DemoWindow, StoredLayoutMenusAndSettings) {
  EXPECT_EQ(Form->windowTitle(), "TKivZip demo");
  EXPECT_EQ(Form->centralWidget()->width(), 581);
  EXPECT_EQ(Form->centralWidget()->height(), 284);
  EXPECT_FALSE(Form->windowIcon().isNull());

  // ListView1 is docked to the top: it follows the window's width.
  EXPECT_EQ(Form->ListView1->geometry(), QRect(0, 0, 581, 157));
  // Only the width changes. qWait(0) lets the pending resize and layout events run before the
  // geometry is read.
  Form->resize(700, Form->height());
  QTest::qWait(0);
  EXPECT_EQ(Form->ListView1->geometry(), QRect(0, 0, 700, 157));
  EXPECT_EQ(Form->ListView2->geometry(), QRect(6, 236, 223, 41));
  EXPECT_EQ(Form->Memo1->geometry(), QRect(240, 188, 329, 89));
  EXPECT_EQ(Form->lblFileSpec->geometry(), QRect(88, 176, 137, 16));
  EXPECT_EQ(Form->Label1->pos(), QPoint(240, 168));
  EXPECT_EQ(Form->Label2->pos(), QPoint(12, 216));
  EXPECT_EQ(Form->Label3->pos(), QPoint(8, 176));
  EXPECT_EQ(Form->Label1->text(), "Archive Comment:");
  EXPECT_EQ(Form->Label2->text(), "Archive Totals:");
  EXPECT_EQ(Form->Label3->text(), "FileSpec =");
  EXPECT_TRUE(Form->Label1->font().bold());
  EXPECT_EQ(Form->ListView1->font().family(), "Arial");

  EXPECT_EQ(Captions(Form->ListView1),
            QStringList({"FileName", "", "Date", "Time", "Packed", "UnPacked", "Ratio", "Method",
                         "Directory", "File Comment"}));
  const QHeaderView* H = Form->ListView1->header();
  // The first six columns have designed widths. Column 1 is zero wide but, as the next line
  // checks, not hidden.
  const int Widths[] = {100, 0, 60, 60, 80, 80};
  for (int I = 0; I < 6; ++I) EXPECT_EQ(H->sectionSize(I), Widths[I]) << "column " << I;
  EXPECT_FALSE(H->isSectionHidden(1));
  // Columns 6 to 8 have no designed width and are expected at their size hint.
  for (int I = 6; I < 9; ++I) EXPECT_EQ(H->sectionSize(I), H->sectionSizeHint(I)) << I;
  // Only the Packed and UnPacked captions, columns 4 and 5, are right-aligned.
  for (int I = 0; I < 10; ++I)
    EXPECT_EQ(bool(Form->ListView1->headerItem()->textAlignment(I) & Qt::AlignRight),
              I == 4 || I == 5)
        << I;
  EXPECT_EQ(Captions(Form->ListView2), QStringList({"", "Packed", "UnPacked", "Ratio"}));
  EXPECT_EQ(Form->ListView2->header()->sectionSize(0), 0);
  EXPECT_EQ(Form->ListView2->header()->sectionSize(1), 80);

  EXPECT_TRUE(Form->Memo1->isReadOnly());
  EXPECT_EQ(Form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(Form->Memo1->focusPolicy() & Qt::TabFocus);

  auto Texts = [](const QMenu* M) {
    QStringList T;
    for (const QAction* A : M->actions()) T << A->text();
    return T;
  };
  QStringList Top;
  for (const QAction* A : Form->MainMenu1->actions()) Top << A->text();
  EXPECT_EQ(Top, QStringList({"&File", "Extract"}));
  EXPECT_EQ(Texts(Form->File1), QStringList({"&Open", "E&xit"}));
  EXPECT_EQ(Texts(Form->Extract2),
            QStringList({"All (*.*)", "Hilited (by List Index)", "Hilited (by Filename)"}));
  EXPECT_EQ(Texts(Form->PopupMenu1), QStringList({"&Extract", "&Open", "E&xit"}));
  EXPECT_EQ(Form->PopupMenu1->defaultAction(), Form->Extract1);
  EXPECT_TRUE(Form->Extract1->font().bold());
  // No command in any of the three menus carries a keyboard shortcut.
  for (const QMenu* M : {Form->File1, Form->Extract2, Form->PopupMenu1})
    for (const QAction* A : M->actions()) EXPECT_TRUE(A->shortcut().isEmpty());
  for (QWidget* W : {static_cast<QWidget*>(Form->ListView1), static_cast<QWidget*>(Form->ListView2),
                     static_cast<QWidget*>(Form->Memo1)})
    EXPECT_EQ(W->contextMenuPolicy(), Qt::CustomContextMenu);

  // Filter alternates captions and patterns separated by '|', seven pairs in all. NameFilters
  // turns each pair into Qt's form, "caption (patterns)", with the ';' between patterns replaced
  // by spaces.
  EXPECT_EQ(Form->OpenDialog1.Filter,
            "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)|*.arc;*.arj;*.exe;*.lzh;*.pak;"
            "*.zip|ARC_Files (*.arc)|*.arc|ARJ_Files (*.arj)|*.arj|EXE (*.exe)|*.exe|LZH "
            "(*.lzh)|*.lzh|PAK (*.pak)|*.pak|ZIP (*.zip)|*.zip");
  // FilterIndex counts from 1, so 1 is the All_Archives filter. Choosing the seventh filter later
  // gives 7.
  EXPECT_EQ(Form->OpenDialog1.FilterIndex, 1);
  EXPECT_EQ(Form->OpenDialog1.NameFilters().first(),
            "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip) (*.arc *.arj *.exe *.lzh *.pak "
            "*.zip)");
  EXPECT_EQ(Form->OpenDialog1.FilterCaptions().size(), 7);

  // Stored settings of the component, applied in streaming order.
  EXPECT_EQ(Form->KivZip1->ExtractType(), dirUserDef);
  EXPECT_EQ(Form->KivZip1->FileSpec(), "*.gif");
  EXPECT_EQ(Form->KivZip1->ExtractDir(), HoldDir());
  EXPECT_EQ(Form->KivZip1->Owner(), static_cast<TComponent*>(Form.get()));

  // Tab order: ListView2, then ListView1; the memo is no tab stop.
  Form->ListView2->setFocus();
  // One Tab from ListView2 lands on ListView1, which shows the tab order ListView2 then ListView1
  // with the memo skipped.
  QTest::keyClick(Form->ListView2, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form->ListView1);
}

TEST_F(DemoWindow, LabelShowsStoredFileSpecWhenActivated) {
  // Activating the window is what fills the file spec label from the component's stored FileSpec.
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_EQ(Form->lblFileSpec->text(), "*.gif");
}

TEST_F(DemoWindow, ListsOnlyGifEntriesWithTheirColumnsTotalsAndComment) {
  // Lists the real archive and checks every column of each row, the totals and the comment.
  MakeGifArchive();
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  // gtest evaluates the streamed message only when the expectation fails, so front() is never
  // called on an empty list.
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
  EXPECT_EQ(Form->windowTitle(), Q(Zip));

  const int PackedB = CompressedSizeByZipinfo(Zip, "b.gif");
  ASSERT_GT(PackedB, 0);
  const QString Dir = Q(HoldDir() + "/");
  // The ratio is 100 minus packed as a percent of unpacked, rounded. For example, 100 packed of
  // 4000 gives 100 − 2.5 = 97.5, which rounds to "98%". Stored entries show 0%.
  const QString RatioB = QString::number(qRound(100.0 - PackedB * 100.0 / 4000)) + QLatin1Char('%');
  // Only three rows appear: the two text files fail *.gif, and empty.gif passes but gets no row.
  ASSERT_EQ(Rows(), 3);
  // sub/c.gif is listed under its bare name, and the Directory column shows the folder it would be
  // written to, with a trailing slash.
  EXPECT_EQ(RowTexts(Form->ListView1, 0),
            QStringList({"a.gif", "", "03-04-21", "05:06", "300", "300", "0%", "Stored", Dir, ""}));
  EXPECT_EQ(RowTexts(Form->ListView1, 1),
            QStringList({"c.gif", "", "03-04-21", "05:06", "77", "77", "0%", "Stored", Dir, ""}));
  EXPECT_EQ(RowTexts(Form->ListView1, 2),
            QStringList({"b.gif", "", "03-04-21", "05:06", QString::number(PackedB), "4000", RatioB,
                         "Deflated", Dir, ""}));
  EXPECT_EQ(Form->ListView1->topLevelItem(0)->textAlignment(4) & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  // Listing creates the user directory.
  EXPECT_TRUE(fs::is_directory(HoldDir()));

  // Totals count the empty entry too, and the text files not at all.
  const int Packed = 300 + 77 + PackedB, Unpacked = 300 + 77 + 4000;
  // The zero-byte entry adds nothing to either sum. For example, with PackedB = 100 the totals are
  // 477 packed and 4377 unpacked, and the ratio is round(100 − 10.90) = 89%.
  ASSERT_EQ(Form->ListView2->topLevelItemCount(), 1);
  EXPECT_EQ(RowTexts(Form->ListView2, 0),
            QStringList({"", QString::number(Packed), QString::number(Unpacked),
                         QString::number(qRound(100.0 - Packed * 100.0 / Unpacked)) + "%"}));
  EXPECT_EQ(Form->Memo1->toPlainText(), "Made for the window");
}

TEST_F(DemoWindow, CancellingTheDialogChangesNothing) {
  // Nothing open yet: no box, nothing listed.
  Open("");
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Form->ListView2->topLevelItemCount(), 0);
  EXPECT_EQ(Form->windowTitle(), "TKivZip demo");

  MakeGifArchive();
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  ASSERT_EQ(Rows(), 3);
  std::vector<QStringList> Before;
  for (int I = 0; I < 3; ++I) Before.push_back(RowTexts(Form->ListView1, I));
  const QStringList Totals = RowTexts(Form->ListView2, 0);
  // Not even the archive's file is read again.
  fs::remove(Zip);
  // The archive was deleted before these cancels, so any re-read would fail and empty the list.
  // Rows that stay unchanged through two cancels in a row show that a cancel reads nothing.
  for (int Cancels = 1; Cancels <= 2; ++Cancels) {
    Open("");
    EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
    ASSERT_EQ(Rows(), 3) << Cancels;
    for (int I = 0; I < 3; ++I) EXPECT_EQ(RowTexts(Form->ListView1, I), Before[size_t(I)]);
    ASSERT_EQ(Form->ListView2->topLevelItemCount(), 1);
    EXPECT_EQ(RowTexts(Form->ListView2, 0), Totals);
    EXPECT_EQ(Form->Memo1->toPlainText(), "Made for the window");
    EXPECT_EQ(Form->windowTitle(), Q(Zip));
  }
}

// A file that cannot be listed leaves no totals of the archive before it.
TEST_F(DemoWindow, TotalsBelongToTheListShown) {
  // first.zip holds one 90-byte GIF, so its totals row reads 90 and 90 with a 0% ratio.
  WriteFileBytes(Work / "first.zip", BuildZip({{.Name = "x.gif", .Data = Gif(90, 'x')}}, "first"));
  WriteFileText(Work / "text.txt", "plain text, no archive at all");
  // The two bytes "PK" make a file far too short to be an archive. It is refused with an FOpen
  // box, unlike the text file's Unsupported.
  WriteFileText(Work / "tiny.zip", "PK");
  const struct {
    const char* File;
    const char* Box;
  } Cases[] = {{"text.txt", "Error: Unsupported"}, {"tiny.zip", "Error: FOpen"}};
  // Each case first lists first.zip, so there are rows, totals and a comment for the failed open
  // to clear.
  for (const auto& C : Cases) {
    Open(Work / "first.zip");
    ASSERT_EQ(Rows(), 1);
    ASSERT_EQ(RowTexts(Form->ListView2, 0), QStringList({"", "90", "90", "0%"}));
    // The boxes are cleared first, so Texts().back() is the failed open's box.
    Dialogs->Clear();
    Open(Work / C.File);
    ASSERT_FALSE(Dialogs->Texts().empty()) << C.File;
    EXPECT_EQ(Dialogs->Texts().back(), C.Box);
    EXPECT_EQ(Rows(), 0) << C.File;
    EXPECT_EQ(Form->ListView2->topLevelItemCount(), 0) << C.File;
    EXPECT_EQ(Form->Memo1->toPlainText(), "") << C.File;
    // The caption takes the new path even though that file could not be listed.
    EXPECT_EQ(Form->windowTitle(), Q(Work / C.File));
  }
}

TEST_F(DemoWindow, RefusalsAreShownAsErrorBoxes) {
  // A program without a ZIP directory: no rows, a totals row of zeros.
  std::vector<uint8_t> Program{'M', 'Z'};
  Program.resize(600, 0x90);
  WriteFileBytes(Work / "plain.exe", Program);
  Open(Work / "plain.exe");
  // Unlike the refusals in TotalsBelongToTheListShown, this refusal leaves one totals row of
  // zeros, not an empty totals list.
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{"Error: InvalidZip"});
  ASSERT_EQ(Dialogs->Shown().size(), 1u);
  EXPECT_EQ(Dialogs->Shown()[0].Type, mtInformation);
  EXPECT_EQ(Dialogs->Shown()[0].Buttons, mbOK);
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(Form->ListView2->topLevelItemCount(), 1);
  EXPECT_EQ(RowTexts(Form->ListView2, 0), QStringList({"", "0", "0", "0%"}));
}

TEST_F(DemoWindow, ColumnHeaderClickShowsTheColumnIndex) {
  const struct {
    int Column;
    const char* Shown;
  } Cases[] = {{6, "6"}, {0, "0"}, {4, "4"}};
  QHeaderView* H = Form->ListView1->header();
  for (const auto& C : Cases) {
    Dialogs->Clear();
    // Clicks the middle of each section at half the header's height. The form answers with a
    // warning box whose text is the column index.
    QTest::mouseClick(H->viewport(), Qt::LeftButton, {},
                      QPoint(H->sectionViewportPosition(C.Column) + H->sectionSize(C.Column) / 2,
                             H->height() / 2));
    ASSERT_EQ(Dialogs->Shown().size(), 1u) << C.Column;
    EXPECT_EQ(Dialogs->Shown()[0].Text, C.Shown);
    EXPECT_EQ(Dialogs->Shown()[0].Type, mtWarning);
    EXPECT_EQ(Dialogs->Shown()[0].Buttons, mbOK);
  }
}

TEST_F(DemoWindow, ExtractCommandsWithoutSelection) {
  // An empty list: by name does nothing, by index asks for a selection.
  Form->Hilited2->trigger();
  // With an empty list, extracting by name does nothing at all, while by index asks for a
  // selection. The two commands are tried in that order.
  EXPECT_TRUE(Dialogs->Shown().empty());
  Form->Hilited1->trigger();
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{"Select a file to extract."});
  EXPECT_EQ(Dialogs->Shown()[0].Type, mtInformation);

  MakeGifArchive(false);
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  Dialogs->Clear();
  Form->Hilited1->trigger();
  Form->Hilited2->trigger();
  EXPECT_EQ(Dialogs->Texts(),
            std::vector<std::string>({"Select a file to extract.", "Select a file to extract."}));
  // The user folder exists once listing has created it, and neither command wrote anything into
  // it.
  EXPECT_TRUE(fs::is_empty(HoldDir()));
}

TEST_F(DemoWindow, ExtractCommandsWriteTheSelectedOrAllEntries) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  ASSERT_EQ(Rows(), 3);
  // Clean empties the user folder between steps, so each step's checks see only what that step
  // wrote.
  const auto Clean = [&] {
    fs::remove_all(HoldDir());
    fs::create_directory(HoldDir());
  };

  // By position: row 2 is b.gif, behind the empty entry that has no row.
  ClickRow(2);
  // By index maps the row to its entry. Row 2 is b.gif, the fourth entry in the archive, because
  // the zero-size empty.gif has no row.
  Form->Hilited1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("b.gif")), Gif(4000, 'b'));
  EXPECT_FALSE(fs::exists(Hold("empty.gif")));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));

  // By name, from the menu and by double-click.
  Clean();
  // By name extracts the entry named by the selected row's caption.
  ClickRow(1);
  Form->Hilited2->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));
  Clean();
  QTreeWidget* L = Form->ListView1;
  // A double-click is a click followed by the double-click event.
  ClickRow(0);
  // The double-click arrives after ClickRow's single click, as it would from a real mouse, and
  // extracts the clicked row's entry.
  QTest::mouseDClick(L->viewport(), Qt::LeftButton, {},
                     L->visualItemRect(L->topLevelItem(0)).center());
  EXPECT_EQ(ReadFileBytes(Hold("a.gif")), Gif(300, 'a'));
  EXPECT_FALSE(fs::exists(Hold("c.gif")));

  // The caption names the entry, also after it has been edited; only the
  // caption can be edited.
  Clean();
  QTreeWidgetItem* First = L->topLevelItem(0);
  // Asking to edit column 1 must open no editor, because only the caption column can be edited.
  L->editItem(First, 1);
  EXPECT_TRUE(L->viewport()->findChildren<QLineEdit*>().isEmpty());
  L->editItem(First, 0);
  QLineEdit* Editor = L->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(Editor, nullptr);
  Editor->setText("c.gif");
  QTest::keyClick(Editor, Qt::Key_Return);
  QCoreApplication::processEvents(); // the view takes the text in a posted call
  // Once edited, row 0 reads c.gif, and by name then extracts c.gif, not the a.gif the row was
  // listed for.
  EXPECT_EQ(First->text(0), "c.gif");
  ClickRow(0);
  Form->Hilited2->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));

  // All: every entry that passes FileSpec, the empty one included.
  Clean();
  // All goes by FileSpec, not by rows, so empty.gif is written at zero length. sub/c.gif lands
  // directly in the user folder as c.gif.
  Form->All1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("a.gif")), Gif(300, 'a'));
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_EQ(ReadFileBytes(Hold("b.gif")), Gif(4000, 'b'));
  EXPECT_TRUE(fs::exists(Hold("empty.gif")));
  EXPECT_EQ(fs::file_size(Hold("empty.gif")), 0u);
  EXPECT_FALSE(fs::exists(Hold("notes.txt")));
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
}

TEST_F(DemoWindow, ExistingTargetIsOverwrittenOnlyWhenAnsweredYes) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  const struct {
    TModalResult Answer;
    bool Replaced;
  } Cases[] = {{mrNo, false}, {mrYes, true}};
  for (const auto& C : Cases) {
    // Each case puts "old" in a.gif again, so there is always an existing target to ask about.
    WriteFileText(Hold("a.gif"), "old");
    Dialogs->Clear();
    Dialogs->Answer(C.Answer);
    ClickRow(0);
    Form->Hilited2->trigger();
    ASSERT_EQ(Dialogs->Shown().size(), 1u);
    // The box shows the full target path followed by "...exists, Overwrite?", as a warning with
    // the yes, no and all buttons.
    EXPECT_EQ(Dialogs->Shown()[0].Text, Hold("a.gif") + "...exists, Overwrite?");
    EXPECT_EQ(Dialogs->Shown()[0].Type, mtWarning);
    EXPECT_EQ(Dialogs->Shown()[0].Buttons, mbYesNoAll);
    if (C.Replaced)
      EXPECT_EQ(ReadFileBytes(Hold("a.gif")), Gif(300, 'a'));
    else
      EXPECT_EQ(ReadFileBytes(Hold("a.gif")), std::vector<uint8_t>({'o', 'l', 'd'}));
  }
}

TEST_F(DemoWindow, FailingEntryShowsItsPathNumberAndErrorTextThenGoesOn) {
  // BadCrc declares a CRC its data does not have, and Unknown declares method 99, which has no
  // decoder.
  TZipEntrySpec BadCrc{.Name = "bad.gif", .Data = Gif(50, 'x'), .Crc = 0x12345678};
  TZipEntrySpec Unknown{.Name = "odd.gif", .Data = Gif(40, 'y'), .Method = 99, .Crc = 1};
  TZipEntrySpec Good{.Name = "good.gif", .Data = Gif(60, 'g')};
  WriteFileBytes(Work / "faults.zip", BuildZip({BadCrc, Unknown, Good}));
  Open(Work / "faults.zip");
  ASSERT_EQ(Rows(), 3);
  Dialogs->Clear();
  Form->All1->trigger();
  // Each box joins the target path, "Error: " with the numeric code, the code's name and a detail,
  // with \r between the parts. QtFacesOfTheDialogSeams shows each \r drawn as a line break.
  // good.gif causes no box, and extraction goes on past each failure.
  EXPECT_EQ(Dialogs->Texts(),
            std::vector<std::string>(
                {Hold("bad.gif") + "\rError: 11\rBadBlock\rCRC mismatch",
                 Hold("odd.gif") + "\rError: 6\rUnknownCompression\rno decoder for this method"}));
  for (const auto& S : Dialogs->Shown()) {
    EXPECT_EQ(S.Type, mtInformation);
    EXPECT_EQ(S.Buttons, mbOK);
  }
  EXPECT_EQ(ReadFileBytes(Hold("good.gif")), Gif(60, 'g'));
}

// Because the zero-size first entry has no row, row 0 must extract one.gif and not zero.gif.
TEST_F(DemoWindow, ByIndexExtractsTheSelectedRowsEntryWhenEmptyEntriesHaveNoRow) {
  WriteFileBytes(Work / "gaps.zip", BuildZip({{.Name = "zero.gif", .Data = {}},
                                              {.Name = "one.gif", .Data = Gif(10, '1')},
                                              {.Name = "two.gif", .Data = Gif(20, '2')}}));
  Open(Work / "gaps.zip");
  ASSERT_EQ(Rows(), 2);
  ClickRow(0);
  Form->Hilited1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("one.gif")), Gif(10, '1'));
  EXPECT_FALSE(fs::exists(Hold("zero.gif")));
  // Rows listed a second time name the same entries.
  Open(Work / "gaps.zip");
  // Listing again must rebuild the row-to-entry mapping rather than add to it, so row 1 still
  // names two.gif.
  ASSERT_EQ(Rows(), 2);
  ClickRow(1);
  Form->Hilited1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("two.gif")), Gif(20, '2'));
}

TEST_F(DemoWindow, NamesAndCommentsInUtf8OrCodePage437ShowAsText) {
  const std::string Cp437Name = "caf\x82.gif"; // e acute in code page 437
  // The first name is stored without the UTF-8 flag, the second with flag bit 0x800, and the third
  // without the flag although its bytes are valid UTF-8. The expectations below give the text each
  // is to show.
  WriteFileBytes(Work / "names.zip",
                 BuildZip({{.Name = Cp437Name, .Data = Gif(11, 'c'), .Comment = "\x9c 5"},
                           {.Name = "na\xc3\xafve.gif", .Data = Gif(12, 'n'), .Flags = 0x800},
                           {.Name = "\xe6\x97\xa5.gif", .Data = Gif(13, 'j')}},
                          "\xc9\xcd\xbb\r\n\xc8\xcd\xbc"));
  Open(Work / "names.zip");
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Form->ListView1->topLevelItem(0)->text(0), QString::fromUtf8("café.gif"));
  EXPECT_EQ(Form->ListView1->topLevelItem(0)->text(9), QString::fromUtf8("£ 5"));
  EXPECT_EQ(Form->ListView1->topLevelItem(1)->text(0), QString::fromUtf8("naïve.gif"));
  EXPECT_EQ(Form->ListView1->topLevelItem(2)->text(0), QString::fromUtf8("日.gif"));
  EXPECT_EQ(Form->Memo1->toPlainText(), QString::fromUtf8("╔═╗\n╚═╝"));
  // No column of any row may contain U+FFFD, the replacement character.
  for (int R = 0; R < Rows(); ++R)
    for (int C = 0; C < 10; ++C)
      EXPECT_FALSE(Form->ListView1->topLevelItem(R)->text(C).contains(QChar(0xFFFD)));

  // By name still finds the entry by its stored bytes.
  ClickRow(0);
  // By name matches the entry by its stored bytes, so the file written carries the raw name bytes
  // and not the shown text.
  Form->Hilited2->trigger();
  EXPECT_EQ(ReadFileBytes(Hold(Cp437Name)), Gif(11, 'c'));
}

TEST_F(DemoWindow, CommentLineBreaksShowAsTheyDoOnTheClassicDesktop) {
  const struct {
    const char* Stored;
    const char* Shown;
  } Cases[] = {{"one\r\ntwo", "one\ntwo"},
               {"one\r\r\ntwo", "one\ntwo"},
               {"one\rtwo", "one\ntwo"},
               {"one\ntwo", "one\ntwo"},
               {"one\r\n\r\ntwo", "one\n\ntwo"}};
  // The cases cover CR LF, CR CR LF, a lone CR and a lone LF, each shown as one line break. Two CR
  // LF pairs give a blank line between.
  for (const auto& C : Cases) {
    WriteFileBytes(Work / "c.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}, C.Stored));
    Open(Work / "c.zip");
    EXPECT_EQ(Form->Memo1->toPlainText(), C.Shown) << C.Stored;
  }
}

// The real dialogs, answered by a timer as a person would answer them.
TEST_F(DemoWindow, QtFacesOfTheDialogSeams) {
  // Each case gives the box's text, type and buttons; the button the timer clicks and the result
  // expected; and the title, shown text and icon the real QMessageBox must have.
  const struct {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    QMessageBox::StandardButton Click;
    TModalResult Result;
    QString Title, Shown;
    QMessageBox::Icon Icon;
  } Cases[] = {
      {"a.gif...exists, Overwrite?", mtWarning, mbYesNo, QMessageBox::Yes, mrYes, "Warning",
       "a.gif...exists, Overwrite?", QMessageBox::Warning},
      {"x", mtWarning, mbYesNo, QMessageBox::No, mrNo, "Warning", "x", QMessageBox::Warning},
      {"y", mtWarning, mbYesNoAll, QMessageBox::YesToAll, mrYesToAll, "Warning", "y",
       QMessageBox::Warning},
      {"n", mtWarning, mbYesNoAll, QMessageBox::NoToAll, mrNoToAll, "Warning", "n",
       QMessageBox::Warning},
      {"e", mtWarning, mbYesNoAll, QMessageBox::Yes, mrYes, "Warning", "e", QMessageBox::Warning},
      {"p\rError: 11\rBadBlock", mtInformation, mbOK, QMessageBox::Ok, mrOk, "Information",
       "p\nError: 11\nBadBlock", QMessageBox::Information},
      {"caf\x82", mtError, mbOK, QMessageBox::Ok, mrOk, "Error", QString::fromUtf8("café"),
       QMessageBox::Critical},
  };
  for (const auto& C : Cases) {
    QString Title, Shown;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    qsizetype Offered = 0;
    // A zero-delay timer fires once the box's own event loop runs, so the box is the active modal
    // widget by then. The ASSERT inside the lambda returns only from the lambda.
    QTimer::singleShot(0, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(Box, nullptr);
      Title = Box->windowTitle();
      Shown = Box->text();
      Icon = Box->icon();
      Offered = Box->buttons().size();
      Box->button(C.Click)->click();
    });
    EXPECT_EQ(QtMessageBox(C.Text, C.Type, C.Buttons), C.Result) << C.Text;
    // One button is offered for OK, two for yes/no, and four for the all variant: yes, no, yes to
    // all and no to all.
    EXPECT_EQ(Offered, C.Buttons == mbOK ? 1 : C.Buttons == mbYesNo ? 2 : 4) << C.Text;
    EXPECT_EQ(Title, C.Title);
    EXPECT_EQ(Shown, C.Shown);
    EXPECT_EQ(Icon, C.Icon);
  }

  // The open dialog offers the seven filters, the first selected, and
  // returns the chosen file.
  WriteFileBytes(Work / "pick.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}));
  // The form's dialog is copied and its handler removed, so Execute shows a real QFileDialog.
  TOpenDialog Dialog = Form->OpenDialog1;
  Dialog.SetExecuteHandler(nullptr);
  QStringList Offered;
  QString Selected;
  QTimer::singleShot(0, [&] {
    auto* D = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->fileMode(), QFileDialog::ExistingFile);
    // The filter combo is found by its object name. If it is not found, Offered stays empty and
    // the check below fails.
    if (auto* Types = D->findChild<QComboBox*>("fileTypeCombo"))
      for (int I = 0; I < Types->count(); ++I) Offered << Types->itemText(I);
    Selected = D->selectedNameFilter();
    // Choosing the last of the seven filters makes FilterIndex 7, because the index counts from 1.
    D->selectNameFilter(Dialog.NameFilters().last());
    D->selectFile(Q(Work / "pick.zip"));
    static_cast<QDialog*>(D)->accept(); // as the Open button does
  });
  // Execute must report acceptance, and the chosen file and filter must both be read back from the
  // dialog.
  ASSERT_TRUE(Dialog.Execute(Form.get()));
  EXPECT_EQ(Dialog.FileName, Q(Work / "pick.zip"));
  EXPECT_EQ(Offered, QStringList({"All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)",
                                  "ARC_Files (*.arc)", "ARJ_Files (*.arj)", "EXE (*.exe)",
                                  "LZH (*.lzh)", "PAK (*.pak)", "ZIP (*.zip)"}));
  EXPECT_EQ(Selected, "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)");
  EXPECT_EQ(Dialog.FilterIndex, 7);
}

TEST_F(DemoWindow, ExceptionFromAHandlerIsShownAndTheWindowStaysUsable) {
  // The exception leaves the menu's handler and ends up as an error box with the exception's text.
  // The test then shows the window still opens archives afterwards.
  Form->OpenDialog1.SetExecuteHandler([](TOpenDialog&) -> bool { throw EInOutError(5); });
  Form->Open1->trigger();
  ASSERT_EQ(Dialogs->Shown().size(), 1u);
  EXPECT_EQ(Dialogs->Shown()[0].Text, "I/O error 5");
  EXPECT_EQ(Dialogs->Shown()[0].Type, mtError);

  // An exception from any event reaches the program object's box too.
  struct TThrower : QObject {
    bool event(QEvent*) override { throw std::runtime_error("from an event"); }
  } Thrower;
  Dialogs->Clear();
  // The box's text is the exception's message alone, with nothing added before or after it.
  QCoreApplication::sendEvent(&Thrower, new QEvent(QEvent::User));
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{"from an event"});

  WriteFileBytes(Work / "one.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}));
  Dialogs->Clear();
  Open(Work / "one.zip");
  EXPECT_TRUE(Dialogs->Shown().empty());
  EXPECT_EQ(Rows(), 1);
}

TEST_F(DemoWindow, ArchiveGivenAtStartIsListedAsIfChosen) {
  WriteFileBytes(Work / "start.zip", BuildZip({{.Name = "s.gif", .Data = Gif(9, 's')}}));
  // TChdir changes the working folder for this scope, so the relative name resolves against Work.
  // The caption still shows the full path.
  TChdir In(Work.Path());
  Form->OpenArchive("start.zip");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Form->windowTitle(), Q(Work / "start.zip"));
  // The dialog is the user's again afterwards.
  EXPECT_FALSE(Form->OpenDialog1.ExecuteHandler());
}

TEST_F(DemoWindow, LongExtractionShowsProgressRepaintsAndKeepsEventOrder) {
  const std::vector<uint8_t> Big1 = Gif(600000, '1'), Big2 = Gif(400000, '2');
  WriteFileBytes(Work / "big.zip", BuildZip({{.Name = "big1.gif", .Data = Big1},
                                             {.Name = "big2.gif", .Data = Big2}}));
  Open(Work / "big.zip");
  ASSERT_EQ(Rows(), 2);
  // Existing targets make the component ask once per entry, which puts "ask" lines into the log.
  WriteFileText(Hold("big1.gif"), "old");
  WriteFileText(Hold("big2.gif"), "old");

  std::vector<std::string> Log;
  bool Visible = false;
  // SetMessageHandler returns the handler it replaces, here the scripted boxes, which are put back
  // after the run. Each question is logged by the file name before "..."; for example,
  // ".../hold1/big1.gif...exists, Overwrite?" logs as "ask big1.gif".
  const TMessageHandler Scripted =
      SetMessageHandler([&](const std::string& Text, TMsgDlgType, TMsgDlgButtons) {
        Log.push_back("ask " + fs::path(Text.substr(0, Text.find("..."))).filename().string());
        return mrYes;
      });
  const TOnProgress Shown = Form->KivZip1->OnProgress;
  // Wraps the form's own progress handler. A "progress name" line is logged only when the last log
  // line differs, so a run of calls for one entry logs once until something else is logged.
  Form->KivZip1->OnProgress = [&](TObject*& Sender, int64_t Done, int64_t Total) {
    const std::string Name = fs::path(Form->KivZip1->EntryName).filename().string();
    if (Log.empty() || Log.back() != "progress " + Name) Log.push_back("progress " + Name);
    Shown(Sender, Done, Total);
    // Visible becomes true if the progress dialog was visible at any progress call.
    if (QProgressDialog* P = Form->Progress()) Visible = Visible || P->isVisible();
  };
  // With no delay, the progress dialog appears at the first progress call.
  Form->ProgressDelayMs = 0;
  // The timer is posted before the extraction starts, so it can fire only if the extraction lets
  // events run.
  QTimer::singleShot(0, Form.get(), [&] { Log.push_back("timer"); });
  Form->All1->trigger();
  SetMessageHandler(Scripted);

  // The timer ran while the first entry was being written, and the events
  // came in the component's order.
  ASSERT_GE(Log.size(), 5u);
  EXPECT_EQ(Log[0], "ask big1.gif");
  EXPECT_EQ(Log[1], "progress big1.gif");
  EXPECT_EQ(Log[2], "timer");
  // "progress big1.gif" appears a second time because the timer's line came between two progress
  // calls for the same entry. That proves events ran in the middle of the first entry.
  EXPECT_EQ(std::vector<std::string>(Log.begin() + 3, Log.end()),
            std::vector<std::string>({"progress big1.gif", "ask big2.gif", "progress big2.gif"}));
  EXPECT_TRUE(Visible);
  // The progress dialog is gone once the run ends.
  EXPECT_EQ(Form->Progress(), nullptr);
  EXPECT_EQ(ReadFileBytes(Hold("big1.gif")), Big1);
  EXPECT_EQ(ReadFileBytes(Hold("big2.gif")), Big2);
}

TEST_F(DemoWindow, ExitClosesTheWindow) {
  const struct {
    const char* Name;
    QAction* TForm1::*Item;
  } Cases[] = {{"Exit1", &TForm1::Exit1}, {"Exit2", &TForm1::Exit2}};
  for (const auto& C : Cases) {
    Form->show();
    ASSERT_TRUE(Form->isVisible());
    (Form.get()->*C.Item)->trigger();
    EXPECT_FALSE(Form->isVisible()) << C.Name;
  }
  // The popup's Open lists as the menu's does.
  Form->show();
  WriteFileBytes(Work / "one.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}));
  Answer(Work / "one.zip");
  // The popup's Open uses the same answered dialog and must list the archive and set the caption
  // as the menu's Open does.
  Form->Open2->trigger();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Form->windowTitle(), Q(Work / "one.zip"));
}

TEST_F(DemoWindow, PopupDefaultItemExtractsTheRowClicked) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  Open(GifZip);
  ASSERT_EQ(Rows(), 3);
  QTreeWidget* L = Form->ListView1;
  const QPoint At = L->visualItemRect(L->topLevelItem(1)).center();
  // Press, context-menu event and release follow a real right-click. The press selects row 1,
  // c.gif, which the popup's default item then extracts.
  QTest::mousePress(L->viewport(), Qt::RightButton, {}, At);
  QContextMenuEvent Menu(QContextMenuEvent::Mouse, At, L->viewport()->mapToGlobal(At));
  QCoreApplication::sendEvent(L->viewport(), &Menu);
  QTest::mouseRelease(L->viewport(), Qt::RightButton, {}, At);
  ASSERT_TRUE(Form->PopupMenu1->isVisible());
  ASSERT_EQ(Form->PopupMenu1->defaultAction(), Form->Extract1);
  QTest::mouseClick(Form->PopupMenu1, Qt::LeftButton, {},
                    Form->PopupMenu1->actionGeometry(Form->Extract1).center());
  EXPECT_FALSE(Form->PopupMenu1->isVisible());
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));
  EXPECT_FALSE(fs::exists(Hold("b.gif")));
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
}

// A folder no file can be written to is named once, with the reason, and
// nothing is tried; a single entry that fails keeps its own boxes.
TEST_F(DemoWindow, UnwritableFolderGivesOneBoxThatNamesIt) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  Open(GifZip);
  ASSERT_EQ(Rows(), 3);
  // Turns an errno value into the message std::error_code gives for it, to match the text the box
  // ends with.
  const auto Reason = [](int Errno) {
    return std::error_code(Errno, std::generic_category()).message();
  };
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Spoil;
    std::string Reason;
    bool NeedsNonRoot;
  } Cases[] = {
      {"a file where the folder should be",
       [](const std::string& D) {
         // The user folder is replaced by a plain file at the same path.
         fs::remove_all(D);
         WriteFileText(D, "not a folder");
       },
       Reason(ENOTDIR), false},
      {"a read-only folder",
       [](const std::string& D) {
         // Write permission on the folder is removed, leaving read and search.
         fs::permissions(D, fs::perms::owner_read | fs::perms::owner_exec);
       },
       Reason(EACCES), true},
  };
  for (const auto& C : Cases) {
    if (C.NeedsNonRoot && ::geteuid() == 0) continue; // root writes there anyway
    fs::remove_all(HoldDir());
    fs::create_directory(HoldDir());
    C.Spoil(HoldDir());
    // Both All and by name must give exactly one error box for the folder, and write no file.
    for (QAction* Command : {Form->All1, Form->Hilited2}) {
      ClickRow(0);
      Dialogs->Clear();
      Command->trigger();
      ASSERT_EQ(Dialogs->Shown().size(), 1u) << C.Name << ": " << Dialogs->Texts().back();
      EXPECT_EQ(Dialogs->Shown()[0].Text, "Cannot extract into " + HoldDir() + "/: " + C.Reason)
          << C.Name;
      EXPECT_EQ(Dialogs->Shown()[0].Type, mtError);
      EXPECT_FALSE(fs::exists(Hold("a.gif"))) << C.Name;
    }
    // Write permission comes back, so the next case's remove_all and the scratch cleanup can
    // delete the folder.
    fs::permissions(HoldDir(), fs::perms::owner_all, fs::perm_options::add);
  }

  // The folder is fine, one entry's target is not: the designed boxes, and
  // the other entries are written.
  fs::remove_all(HoldDir());
  // A folder named a.gif stands where that target file should go, so only this entry fails with
  // FOpen.
  fs::create_directories(Hold("a.gif"));
  Dialogs->Clear();
  Form->All1->trigger();
  ASSERT_FALSE(Dialogs->Shown().empty());
  EXPECT_EQ(Dialogs->Texts().back(), Hold("a.gif") + "\rError: 2\rFOpen\rcannot create the file");
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_EQ(ReadFileBytes(Hold("b.gif")), Gif(4000, 'b'));
}

TEST_F(DemoWindow, OverwriteQuestionOffersYesNoAndToAll) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  Open(GifZip);
  ASSERT_EQ(Rows(), 3);
  // These are the targets in archive order, which is the order the questions come in. empty.gif is
  // asked about too.
  const std::vector<std::string> Names{"a.gif", "c.gif", "empty.gif", "b.gif"};
  const struct {
    const char* Name;
    std::vector<TModalResult> Answers;
    size_t Asked;
    std::vector<bool> Replaced; // in Names' order
  } Cases[] = {
      {"yes to all", {mrYesToAll}, 1, {true, true, true, true}},
      {"no to all", {mrNoToAll}, 1, {false, false, false, false}},
      {"no, then yes to all", {mrNo, mrYesToAll}, 2, {false, true, true, true}},
      {"yes, then no to all", {mrYes, mrNoToAll}, 2, {true, false, false, false}},
      {"one by one", {mrNo, mrYes, mrNo, mrYes}, 4, {false, true, false, true}},
  };
  for (const auto& C : Cases) {
    for (const auto& N : Names) WriteFileText(Hold(N), "old");
    Dialogs->Clear();
    // Answers are queued and used in order, one per box.
    for (TModalResult A : C.Answers) Dialogs->Answer(A);
    Form->All1->trigger();
    // A yes-to-all or no-to-all answer stops the questions, so fewer boxes are shown than there
    // are files.
    ASSERT_EQ(Dialogs->Shown().size(), C.Asked) << C.Name;
    for (size_t I = 0; I < C.Asked; ++I) {
      EXPECT_EQ(Dialogs->Shown()[I].Text, Hold(Names[I]) + "...exists, Overwrite?") << C.Name;
      EXPECT_EQ(Dialogs->Shown()[I].Buttons, mbYesNoAll);
      EXPECT_EQ(Dialogs->Shown()[I].Type, mtWarning);
    }
    for (size_t I = 0; I < Names.size(); ++I)
      EXPECT_EQ(ReadFileBytes(Hold(Names[I])) != std::vector<uint8_t>({'o', 'l', 'd'}),
                C.Replaced[I])
          << C.Name << " " << Names[I];
  }
}

// Three stored entries large enough to report progress many times.
class DemoWindowLongRun : public DemoWindow {
protected:
  void SetUp() override {
    DemoWindow::SetUp();
    // The three entries are 300,000, 400,000 and 500,000 bytes, filled with '1', '2' and '3'.
    for (int I = 0; I < 3; ++I) Big.push_back(Gif(size_t(300000 + 100000 * I), char('1' + I)));
    WriteFileBytes(Work / "big.zip", BuildZip({{.Name = "big1.gif", .Data = Big[0]},
                                               {.Name = "big2.gif", .Data = Big[1]},
                                               {.Name = "big3.gif", .Data = Big[2]}}));
    Open(Work / "big.zip");
    ASSERT_EQ(Rows(), 3);
    Form->ProgressDelayMs = 0;
  }
  // Runs Step once, while the first entry is half written.
  void DuringFirstEntry(std::function<void()> Step) {
    const TOnProgress Shown = Form->KivZip1->OnProgress;
    // Done is a copy inside this wrapper only, so Step runs at most once: at the first progress
    // call whose Done value is at least half of Total.
    Form->KivZip1->OnProgress = [this, Shown, Step, Done = false](TObject*& Sender, int64_t D,
                                                                  int64_t T) mutable {
      Shown(Sender, D, T);
      if (!Done && D * 2 >= T) {
        Done = true;
        Step();
      }
    };
  }
  void ExpectOnlyTheFirstWritten() {
    EXPECT_EQ(ReadFileBytes(Hold("big1.gif")), Big[0]); // finished, not cut off
    EXPECT_FALSE(fs::exists(Hold("big2.gif")));
    EXPECT_FALSE(fs::exists(Hold("big3.gif")));
    EXPECT_EQ(Form->Progress(), nullptr);
    // The stop request is cleared once the run ends, so the next command is not stopped by it.
    EXPECT_FALSE(Form->KivZip1->StopRequested());
  }
  std::vector<std::vector<uint8_t>> Big;
};

TEST_F(DemoWindowLongRun, ProgressCancelStopsAfterTheCurrentEntry) {
  bool Clicked = false;
  DuringFirstEntry([&] {
    QProgressDialog* P = Form->Progress();
    ASSERT_NE(P, nullptr);
    // The progress dialog's Cancel button is taken as the first QPushButton it contains.
    QPushButton* Cancel = P->findChild<QPushButton*>();
    ASSERT_NE(Cancel, nullptr) << "no Cancel button";
    EXPECT_EQ(Cancel->text(), "Cancel");
    QTest::mouseClick(Cancel, Qt::LeftButton);
    Clicked = true;
  });
  Form->All1->trigger();
  EXPECT_TRUE(Clicked);
  ExpectOnlyTheFirstWritten();
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
  EXPECT_TRUE(Form->isVisible());

  // The next command runs in full.
  Form->KivZip1->OnProgress = TOnProgress::Bind(Form.get(), &TForm1::KivZip1Progress);
  // big1.gif is removed, and big2.gif and big3.gif were never written, so the full run asks no
  // questions.
  fs::remove(Hold("big1.gif"));
  Form->All1->trigger();
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(ReadFileBytes(Hold("big" + std::to_string(I + 1) + ".gif")), Big[size_t(I)]);
}

TEST_F(DemoWindowLongRun, ClosingDuringAnExtractionStopsItThenCloses) {
  bool Refused = false;
  // close() must refuse and leave the window shown while the extraction runs. The extraction then
  // stops after the first entry, and the window closes.
  DuringFirstEntry([&] { Refused = !Form->close() && Form->isVisible(); });
  Form->All1->trigger();
  EXPECT_TRUE(Refused) << "the window went away in the middle of the extraction";
  ExpectOnlyTheFirstWritten();
  EXPECT_FALSE(Form->isVisible());
}

// The bar goes once from empty to full over all entries extracted, whatever
// their sizes, and over the one entry for one row.
TEST_F(DemoWindow, ProgressBarCoversTheWholeExtraction) {
  std::vector<TZipEntrySpec> Entries;
  // Forty 300-byte files and one 400,000-byte file, so the small files make up about 3% of all the
  // bytes.
  for (int I = 0; I < 40; ++I)
    Entries.push_back({.Name = "s" + std::to_string(I) + ".gif", .Data = Gif(300, 's')});
  Entries.push_back({.Name = "large.gif", .Data = Gif(400000, 'L')});
  WriteFileBytes(Work / "many.zip", BuildZip(Entries));
  Open(Work / "many.zip");
  ASSERT_EQ(Rows(), 41);
  Form->ProgressDelayMs = 0;
  struct TSeen {
    std::string Entry;
    int Value, Maximum;
  };
  std::vector<TSeen> Seen;
  const TOnProgress Shown = Form->KivZip1->OnProgress;
  Form->KivZip1->OnProgress = [&](TObject*& Sender, int64_t Done, int64_t Total) {
    Shown(Sender, Done, Total);
    if (QProgressDialog* P = Form->Progress())
      Seen.push_back(
          {fs::path(Form->KivZip1->EntryName).filename().string(), P->value(), P->maximum()});
  };
  const struct {
    const char* Name;
    int Row; // -1: All
    size_t Entries;
  } Cases[] = {
      {"all", -1, 41}, {"by index, the large one", 40, 1}, {"by index, a small one", 3, 1}};
  for (const auto& C : Cases) {
    fs::remove_all(HoldDir());
    Seen.clear();
    if (C.Row < 0) {
      Form->All1->trigger();
    } else {
      ClickRow(C.Row);
      Form->Hilited1->trigger();
    }
    ASSERT_FALSE(Seen.empty()) << C.Name;
    std::set<std::string> Entries;
    for (size_t I = 0; I < Seen.size(); ++I) {
      Entries.insert(Seen[I].Entry);
      // Within one run the maximum never changes, the value never goes down, and the last value
      // reached equals the maximum.
      EXPECT_EQ(Seen[I].Maximum, Seen[0].Maximum) << C.Name << " at " << Seen[I].Entry;
      if (I > 0) {
        EXPECT_GE(Seen[I].Value, Seen[I - 1].Value) << C.Name << " at " << Seen[I].Entry;
      }
    }
    EXPECT_EQ(Entries.size(), C.Entries) << C.Name;
    EXPECT_GT(Seen[0].Maximum, 0);
    EXPECT_EQ(Seen.back().Value, Seen.back().Maximum) << C.Name;
    if (C.Row < 0) {
      // Forty small files are a small part of the whole.
      const auto Large = std::find_if(Seen.begin(), Seen.end(),
                                      [](const TSeen& S) { return S.Entry == "large.gif"; });
      ASSERT_NE(Large, Seen.end());
      EXPECT_GT(Large->Value, 0);
      // By large.gif's first progress call, the forty small files' 12,000 bytes should show as
      // well under a fifth of the bar.
      EXPECT_LT(Large->Value, Large->Maximum / 5);
    }
  }
}

TEST_F(DemoWindow, ErrorBoxAddsTheComponentsWordsForTheFailure) {
  const struct {
    TZipEntrySpec Entry;
    std::string Shown;
  } Cases[] = {
      {{.Name = "crc.gif", .Data = Gif(50, 'x'), .Crc = 0x12345678},
       "\rError: 11\rBadBlock\rCRC mismatch"},
      {{.Name = "short.gif", .Data = Gif(50, 'y'), .Unpacked = 70},
       "\rError: 11\rBadBlock\rsize differs from the declared size"},
  };
  for (const auto& C : Cases) {
    WriteFileBytes(Work / "one.zip", BuildZip({C.Entry}));
    Open(Work / "one.zip");
    ASSERT_EQ(Rows(), 1);
    Dialogs->Clear();
    ClickRow(0);
    Form->Hilited2->trigger();
    EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{Hold(C.Entry.Name) + C.Shown});
  }
}

// The list takes what the window grows by; the totals, the file spec and the
// comment keep their distance to the bottom; the smallest size shows them all.
TEST_F(DemoWindow, ResizingGivesTheListTheRoomAndKeepsTheRestAtTheBottom) {
  MakeGifArchive();
  if (GifZip.empty()) return;
  Open(GifZip);
  ASSERT_EQ(Rows(), 3);
  QWidget* Client = Form->centralWidget();
  QHeaderView* H = Form->ListView1->header();
  const struct {
    int Width, Height;
    bool Smallest;
  } Cases[] = {{1200, 600, false}, {581 + 8, 284 + 40, false}, {300, 180, true}, {0, 0, false}};
  for (const auto& C : Cases) {
    if (C.Width == 0) {
      // Back to the designed size, which the window starts with.
      Form->resize(Form->width() - Client->width() + 581, Form->height() - Client->height() + 284);
    } else {
      Form->resize(C.Width, C.Height);
    }
    QTest::qWait(0);
    // Dh is what the client area gained in height. Every part anchored to the bottom moves down by
    // it, and the list grows by it.
    const int W = Client->width(), Dh = Client->height() - 284;
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(Client->height()));
    if (C.Smallest) {
      // At the smallest size the client area sits at its minimum, and the list still keeps at
      // least 80 pixels of height.
      EXPECT_EQ(Client->size(), Client->minimumSize());
      EXPECT_GE(Form->ListView1->height(), 80);
    }
    EXPECT_GE(W, 581);
    EXPECT_EQ(Form->ListView1->geometry(), QRect(0, 0, W, 157 + Dh));
    EXPECT_EQ(Form->ListView2->geometry(), QRect(6, 236 + Dh, 223, 41));
    EXPECT_EQ(Form->Memo1->geometry(), QRect(240, 188 + Dh, 329, 89));
    EXPECT_EQ(Form->lblFileSpec->geometry(), QRect(88, 176 + Dh, 137, 16));
    EXPECT_EQ(Form->Label1->pos(), QPoint(240, 168 + Dh));
    EXPECT_EQ(Form->Label2->pos(), QPoint(12, 216 + Dh));
    EXPECT_EQ(Form->Label3->pos(), QPoint(8, 176 + Dh));
    for (QWidget* Part :
         {static_cast<QWidget*>(Form->ListView1), static_cast<QWidget*>(Form->ListView2),
          static_cast<QWidget*>(Form->Memo1), static_cast<QWidget*>(Form->Label1),
          static_cast<QWidget*>(Form->Label2), static_cast<QWidget*>(Form->lblFileSpec)})
      EXPECT_TRUE(Client->rect().contains(Part->geometry())) << Part->objectName().toStdString();
    if (W >= 1200) {
      // Room enough: no column is cut off.
      for (int I : {0, 4, 5, 6, 7, 8})
        EXPECT_GE(H->sectionSize(I),
                  static_cast<QAbstractItemView*>(Form->ListView1)->sizeHintForColumn(I))
            << "column " << I;
    }
    // Back at the designed size, the first six columns return to their designed widths.
    if (Dh == 0 && W == 581) {
      const int Designed[] = {100, 0, 60, 60, 80, 80};
      for (int I = 0; I < 6; ++I) EXPECT_EQ(H->sectionSize(I), Designed[I]) << "column " << I;
    }
  }
}

TEST_F(DemoWindow, KeyboardStartsOnTheEntriesAndEnterExtracts) {
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // Focus starts on the entries list, even though the tab order begins at ListView2.
  EXPECT_EQ(QApplication::focusWidget(), Form->ListView1);
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  Open(GifZip);
  QTreeWidget* L = Form->ListView1;
  ASSERT_EQ(Rows(), 3);
  // The focus mark sits on the first row; nothing is chosen yet.
  EXPECT_EQ(L->currentItem(), L->topLevelItem(0));
  EXPECT_TRUE(L->selectedItems().isEmpty());
  // Return with a current row but nothing selected asks for a selection and extracts nothing.
  QTest::keyClick(L, Qt::Key_Return);
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{"Select a file to extract."});
  const struct {
    Qt::Key Key;
    int Down;
    const char* Written;
  } Cases[] = {{Qt::Key_Return, 1, "c.gif"}, {Qt::Key_Enter, 1, "b.gif"}};
  for (const auto& C : Cases) {
    fs::remove_all(HoldDir());
    // Down moves the current row and selects it. The first case goes from row 0 to c.gif, and the
    // second from row 1 to b.gif.
    for (int I = 0; I < C.Down; ++I) QTest::keyClick(L, Qt::Key_Down);
    QTest::keyClick(L, C.Key);
    EXPECT_TRUE(fs::exists(Hold(C.Written))) << C.Written;
    // Exactly one file is written by each key press.
    EXPECT_EQ(std::distance(fs::directory_iterator(HoldDir()), fs::directory_iterator()), 1);
  }
}

} // namespace
