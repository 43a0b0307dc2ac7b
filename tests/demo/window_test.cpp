// The window driven as a user drives it: menu commands, the open dialog,
// clicks and double-clicks, message boxes answered from a script.
#include "demo/Application.h"
#include "demo/Readzip.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// Readable failure messages.
void PrintTo(const QString& S, std::ostream* Os) {
  *Os << '"' << S.toStdString() << '"';
}

namespace {

std::vector<uint8_t> Gif(size_t Size, char Fill) {
  std::vector<uint8_t> B{'G', 'I', 'F', '8', '9', 'a'};
  B.resize(std::max<size_t>(Size, B.size()), uint8_t(Fill));
  return B;
}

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

class DemoWindow : public ::testing::Test {
protected:
  void SetUp() override {
    Form = std::make_unique<TForm1>();
    // After the window: replaces the window's Qt boxes, restores them at the end.
    Dialogs = std::make_unique<TScriptedDialogs>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  void TearDown() override {
    Dialogs.reset();
    Form.reset();
  }

  std::string HoldDir() const { return (Home.Path() / "hold1").string(); }
  std::string Hold(const std::string& Name) const { return HoldDir() + "/" + Name; }

  // The next Open answers the dialog with Path (or cancels with an empty one).
  void Answer(const std::string& Path) {
    Form->OpenDialog1.SetExecuteHandler([Path](TOpenDialog& D) {
      if (Path.empty()) return false;
      D.FileName = Q(Path);
      return true;
    });
  }
  void Open(const std::string& Path) {
    Answer(Path);
    Form->Open1->trigger();
  }
  void ClickRow(int Row) {
    QTreeWidget* L = Form->ListView1;
    QTest::mouseClick(L->viewport(), Qt::LeftButton, {},
                      L->visualItemRect(L->topLevelItem(Row)).center());
  }
  int Rows() const { return Form->ListView1->topLevelItemCount(); }

  // GIF and text files in a real archive: a.gif and sub/c.gif stored,
  // empty.gif of size 0, b.gif deflated (or stored), two text files.
  // Leaves the path in GifZip, or GifZip empty when the test cannot go on.
  void MakeGifArchive(bool DeflateB = true) {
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
    const std::string Cmd =
        "cd " + ShellQuote(Src) +
        " && touch -d '2021-03-04 05:06:07' a.gif sub/c.gif empty.gif b.gif notes.txt readme.TXT"
        " && zip -q -X -0 ../gifs.zip a.gif sub/c.gif empty.gif"
        " && zip -q -X " +
        std::string(DeflateB ? "-9" : "-0") +
        " ../gifs.zip b.gif && zip -q -X -9 ../gifs.zip notes.txt readme.TXT"
        " && printf 'Made for the window' | zip -q -z ../gifs.zip";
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
  const int Widths[] = {100, 0, 60, 60, 80, 80};
  for (int I = 0; I < 6; ++I) EXPECT_EQ(H->sectionSize(I), Widths[I]) << "column " << I;
  EXPECT_FALSE(H->isSectionHidden(1));
  for (int I = 6; I < 9; ++I) EXPECT_EQ(H->sectionSize(I), H->sectionSizeHint(I)) << I;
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
  for (const QMenu* M : {Form->File1, Form->Extract2, Form->PopupMenu1})
    for (const QAction* A : M->actions()) EXPECT_TRUE(A->shortcut().isEmpty());
  for (QWidget* W : {static_cast<QWidget*>(Form->ListView1), static_cast<QWidget*>(Form->ListView2),
                     static_cast<QWidget*>(Form->Memo1)})
    EXPECT_EQ(W->contextMenuPolicy(), Qt::CustomContextMenu);

  EXPECT_EQ(Form->OpenDialog1.Filter,
            "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)|*.arc;*.arj;*.exe;*.lzh;*.pak;"
            "*.zip|ARC_Files (*.arc)|*.arc|ARJ_Files (*.arj)|*.arj|EXE (*.exe)|*.exe|LZH "
            "(*.lzh)|*.lzh|PAK (*.pak)|*.pak|ZIP (*.zip)|*.zip");
  EXPECT_EQ(Form->OpenDialog1.FilterIndex, 1);
  EXPECT_EQ(Form->OpenDialog1.NameFilters().first(),
            "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip) (*.arc *.arj *.exe *.lzh *.pak "
            "*.zip)");
  EXPECT_EQ(Form->OpenDialog1.FilterCaptions().size(), 7);

  // Stored settings of the component, applied in streaming order.
  EXPECT_EQ(Form->KivZip1->ExtractType(), dirUserDef);
  EXPECT_EQ(Form->KivZip1->FileSpec(), "*.gif");
  EXPECT_EQ(Form->KivZip1->ExtractDir(), HoldDir());
  // Beyond the designed form: ARJ and LZH archives extract too.
  EXPECT_TRUE(Form->KivZip1->ExtractAnyKind());
  EXPECT_EQ(Form->KivZip1->Owner(), static_cast<TComponent*>(Form.get()));

  // Tab order: ListView2, then ListView1; the memo is no tab stop.
  Form->ListView2->setFocus();
  QTest::keyClick(Form->ListView2, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form->ListView1);
}

TEST_F(DemoWindow, LabelShowsStoredFileSpecWhenActivated) {
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_EQ(Form->lblFileSpec->text(), "*.gif");
}

TEST_F(DemoWindow, ListsOnlyGifEntriesWithTheirColumnsTotalsAndComment) {
  MakeGifArchive();
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  EXPECT_TRUE(Dialogs->Shown().empty()) << Dialogs->Texts().front();
  EXPECT_EQ(Form->windowTitle(), Q(Zip));

  const int PackedB = CompressedSizeByZipinfo(Zip, "b.gif");
  ASSERT_GT(PackedB, 0);
  const QString Dir = Q(HoldDir() + "/");
  const QString RatioB = QString::number(qRound(100.0 - PackedB * 100.0 / 4000)) + QLatin1Char('%');
  ASSERT_EQ(Rows(), 3);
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
  ASSERT_EQ(Form->ListView2->topLevelItemCount(), 1);
  EXPECT_EQ(RowTexts(Form->ListView2, 0),
            QStringList({"", QString::number(Packed), QString::number(Unpacked),
                         QString::number(qRound(100.0 - Packed * 100.0 / Unpacked)) + "%"}));
  EXPECT_EQ(Form->Memo1->toPlainText(), "Made for the window");
}

TEST_F(DemoWindow, CancellingTheDialogListsTheCurrentArchiveAgain) {
  MakeGifArchive();
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  ASSERT_EQ(Rows(), 3);
  Open("");
  EXPECT_TRUE(Dialogs->Shown().empty());
  ASSERT_EQ(Rows(), 6);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(RowTexts(Form->ListView1, I + 3), RowTexts(Form->ListView1, I));
  EXPECT_EQ(Form->ListView2->topLevelItemCount(), 1);
  EXPECT_EQ(Form->Memo1->toPlainText(), "Made for the window");
  EXPECT_EQ(Form->windowTitle(), Q(Zip));
}

TEST_F(DemoWindow, RefusalsAreShownAsErrorBoxes) {
  // Nothing chosen yet and the dialog cancelled.
  Open("");
  ASSERT_EQ(Dialogs->Shown().size(), 1u);
  EXPECT_EQ(Dialogs->Shown()[0].Text, "Error: FName");
  EXPECT_EQ(Dialogs->Shown()[0].Type, mtInformation);
  EXPECT_EQ(Dialogs->Shown()[0].Buttons, mbOK);
  EXPECT_EQ(Form->ListView2->topLevelItemCount(), 0);

  // A program without a ZIP directory: no rows, a totals row of zeros.
  Dialogs->Clear();
  std::vector<uint8_t> Program{'M', 'Z'};
  Program.resize(600, 0x90);
  WriteFileBytes(Work / "plain.exe", Program);
  Open(Work / "plain.exe");
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>{"Error: InvalidZip"});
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
  EXPECT_TRUE(fs::is_empty(HoldDir()));
}

TEST_F(DemoWindow, ExtractCommandsWriteTheSelectedOrAllEntries) {
  MakeGifArchive(false);
  if (GifZip.empty()) return;
  const std::string Zip = GifZip;
  Open(Zip);
  ASSERT_EQ(Rows(), 3);
  const auto Clean = [&] {
    fs::remove_all(HoldDir());
    fs::create_directory(HoldDir());
  };

  // By position: row 2 is b.gif, behind the empty entry that has no row.
  ClickRow(2);
  Form->Hilited1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("b.gif")), Gif(4000, 'b'));
  EXPECT_FALSE(fs::exists(Hold("empty.gif")));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));

  // By name, from the menu and by double-click.
  Clean();
  ClickRow(1);
  Form->Hilited2->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));
  Clean();
  QTreeWidget* L = Form->ListView1;
  // A double-click is a click followed by the double-click event.
  ClickRow(0);
  QTest::mouseDClick(L->viewport(), Qt::LeftButton, {},
                     L->visualItemRect(L->topLevelItem(0)).center());
  EXPECT_EQ(ReadFileBytes(Hold("a.gif")), Gif(300, 'a'));
  EXPECT_FALSE(fs::exists(Hold("c.gif")));

  // The caption names the entry, also after it has been edited; only the
  // caption can be edited.
  Clean();
  QTreeWidgetItem* First = L->topLevelItem(0);
  L->editItem(First, 1);
  EXPECT_TRUE(L->viewport()->findChildren<QLineEdit*>().isEmpty());
  L->editItem(First, 0);
  QLineEdit* Editor = L->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(Editor, nullptr);
  Editor->setText("c.gif");
  QTest::keyClick(Editor, Qt::Key_Return);
  QCoreApplication::processEvents(); // the view takes the text in a posted call
  EXPECT_EQ(First->text(0), "c.gif");
  ClickRow(0);
  Form->Hilited2->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("c.gif")), Gif(77, 'c'));
  EXPECT_FALSE(fs::exists(Hold("a.gif")));

  // All: every entry that passes FileSpec, the empty one included.
  Clean();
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
    WriteFileText(Hold("a.gif"), "old");
    Dialogs->Clear();
    Dialogs->Answer(C.Answer);
    ClickRow(0);
    Form->Hilited2->trigger();
    ASSERT_EQ(Dialogs->Shown().size(), 1u);
    EXPECT_EQ(Dialogs->Shown()[0].Text, Hold("a.gif") + "...exists, Overwrite?");
    EXPECT_EQ(Dialogs->Shown()[0].Type, mtWarning);
    EXPECT_EQ(Dialogs->Shown()[0].Buttons, mbYesNo);
    if (C.Replaced)
      EXPECT_EQ(ReadFileBytes(Hold("a.gif")), Gif(300, 'a'));
    else
      EXPECT_EQ(ReadFileBytes(Hold("a.gif")), std::vector<uint8_t>({'o', 'l', 'd'}));
  }
}

TEST_F(DemoWindow, FailingEntryShowsItsPathNumberAndErrorTextThenGoesOn) {
  TZipEntrySpec BadCrc{.Name = "bad.gif", .Data = Gif(50, 'x'), .Crc = 0x12345678};
  TZipEntrySpec Unknown{.Name = "odd.gif", .Data = Gif(40, 'y'), .Method = 99, .Crc = 1};
  TZipEntrySpec Good{.Name = "good.gif", .Data = Gif(60, 'g')};
  WriteFileBytes(Work / "faults.zip", BuildZip({BadCrc, Unknown, Good}));
  Open(Work / "faults.zip");
  ASSERT_EQ(Rows(), 3);
  Dialogs->Clear();
  Form->All1->trigger();
  EXPECT_EQ(Dialogs->Texts(),
            std::vector<std::string>({Hold("bad.gif") + "\rError: 11\rBadBlock",
                                      Hold("odd.gif") + "\rError: 6\rUnknownCompression"}));
  for (const auto& S : Dialogs->Shown()) {
    EXPECT_EQ(S.Type, mtInformation);
    EXPECT_EQ(S.Buttons, mbOK);
  }
  EXPECT_EQ(ReadFileBytes(Hold("good.gif")), Gif(60, 'g'));
}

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
  Open("");
  ASSERT_EQ(Rows(), 4);
  ClickRow(3);
  Form->Hilited1->trigger();
  EXPECT_EQ(ReadFileBytes(Hold("two.gif")), Gif(20, '2'));
}

TEST_F(DemoWindow, NamesAndCommentsInUtf8OrCodePage437ShowAsText) {
  const std::string Cp437Name = "caf\x82.gif"; // e acute in code page 437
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
  for (int R = 0; R < Rows(); ++R)
    for (int C = 0; C < 10; ++C)
      EXPECT_FALSE(Form->ListView1->topLevelItem(R)->text(C).contains(QChar(0xFFFD)));

  // By name still finds the entry by its stored bytes.
  ClickRow(0);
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
  for (const auto& C : Cases) {
    WriteFileBytes(Work / "c.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}, C.Stored));
    Open(Work / "c.zip");
    EXPECT_EQ(Form->Memo1->toPlainText(), C.Shown) << C.Stored;
  }
}

// The real dialogs, answered by a timer as a person would answer them.
TEST_F(DemoWindow, QtFacesOfTheDialogSeams) {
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
      {"p\rError: 11\rBadBlock", mtInformation, mbOK, QMessageBox::Ok, mrOk, "Information",
       "p\nError: 11\nBadBlock", QMessageBox::Information},
      {"caf\x82", mtError, mbOK, QMessageBox::Ok, mrOk, "Error", QString::fromUtf8("café"),
       QMessageBox::Critical},
  };
  for (const auto& C : Cases) {
    QString Title, Shown;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(Box, nullptr);
      Title = Box->windowTitle();
      Shown = Box->text();
      Icon = Box->icon();
      Box->button(C.Click)->click();
    });
    EXPECT_EQ(QtMessageBox(C.Text, C.Type, C.Buttons), C.Result) << C.Text;
    EXPECT_EQ(Title, C.Title);
    EXPECT_EQ(Shown, C.Shown);
    EXPECT_EQ(Icon, C.Icon);
  }

  // The open dialog offers the seven filters, the first selected, and
  // returns the chosen file.
  WriteFileBytes(Work / "pick.zip", BuildZip({{.Name = "x.gif", .Data = Gif(9, 'x')}}));
  TOpenDialog Dialog = Form->OpenDialog1;
  Dialog.SetExecuteHandler(nullptr);
  QStringList Offered;
  QString Selected;
  QTimer::singleShot(0, [&] {
    auto* D = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->fileMode(), QFileDialog::ExistingFile);
    if (auto* Types = D->findChild<QComboBox*>("fileTypeCombo"))
      for (int I = 0; I < Types->count(); ++I) Offered << Types->itemText(I);
    Selected = D->selectedNameFilter();
    D->selectNameFilter(Dialog.NameFilters().last());
    D->selectFile(Q(Work / "pick.zip"));
    static_cast<QDialog*>(D)->accept(); // as the Open button does
  });
  ASSERT_TRUE(Dialog.Execute(Form.get()));
  EXPECT_EQ(Dialog.FileName, Q(Work / "pick.zip"));
  EXPECT_EQ(Offered, QStringList({"All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)",
                                  "ARC_Files (*.arc)", "ARJ_Files (*.arj)", "EXE (*.exe)",
                                  "LZH (*.lzh)", "PAK (*.pak)", "ZIP (*.zip)"}));
  EXPECT_EQ(Selected, "All_Archives (*.arc,*.arj,*.exe,*.lzh,*.pak,*.zip)");
  EXPECT_EQ(Dialog.FilterIndex, 7);
}

TEST_F(DemoWindow, ExceptionFromAHandlerIsShownAndTheWindowStaysUsable) {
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
  TChdir In(Work.Path());
  Form->OpenArchive("start.zip");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Form->windowTitle(), Q(Work / "start.zip"));
  // The dialog is the user's again afterwards.
  Open("");
  EXPECT_EQ(Rows(), 2);
}

TEST_F(DemoWindow, LongExtractionShowsProgressRepaintsAndKeepsEventOrder) {
  const std::vector<uint8_t> Big1 = Gif(600000, '1'), Big2 = Gif(400000, '2');
  WriteFileBytes(Work / "big.zip", BuildZip({{.Name = "big1.gif", .Data = Big1},
                                             {.Name = "big2.gif", .Data = Big2}}));
  Open(Work / "big.zip");
  ASSERT_EQ(Rows(), 2);
  WriteFileText(Hold("big1.gif"), "old");
  WriteFileText(Hold("big2.gif"), "old");

  std::vector<std::string> Log;
  int Maximum1 = 0, Maximum2 = 0;
  bool Visible = false;
  const TMessageHandler Scripted =
      SetMessageHandler([&](const std::string& Text, TMsgDlgType, TMsgDlgButtons) {
        Log.push_back("ask " + fs::path(Text.substr(0, Text.find("..."))).filename().string());
        return mrYes;
      });
  const TOnProgress Shown = Form->KivZip1->OnProgress;
  bool StayedOpen = true;
  Form->KivZip1->OnProgress = [&](TObject*& Sender, int64_t Done, int64_t Total) {
    const std::string Name = fs::path(Form->KivZip1->EntryName).filename().string();
    if (Log.empty() || Log.back() != "progress " + Name) Log.push_back("progress " + Name);
    Shown(Sender, Done, Total);
    // Closing is refused while the extraction runs.
    StayedOpen = StayedOpen && !Form->close() && Form->isVisible();
    if (QProgressDialog* P = Form->Progress()) {
      Visible = Visible || P->isVisible();
      (Name == "big1.gif" ? Maximum1 : Maximum2) = P->maximum();
    }
  };
  Form->ProgressDelayMs = 0;
  QTimer::singleShot(0, Form.get(), [&] { Log.push_back("timer"); });
  Form->All1->trigger();
  SetMessageHandler(Scripted);

  // The timer ran while the first entry was being written, and the events
  // came in the component's order.
  ASSERT_GE(Log.size(), 5u);
  EXPECT_EQ(Log[0], "ask big1.gif");
  EXPECT_EQ(Log[1], "progress big1.gif");
  EXPECT_EQ(Log[2], "timer");
  EXPECT_EQ(std::vector<std::string>(Log.begin() + 3, Log.end()),
            std::vector<std::string>({"progress big1.gif", "ask big2.gif", "progress big2.gif"}));
  EXPECT_TRUE(Visible);
  EXPECT_TRUE(StayedOpen);
  EXPECT_EQ(Maximum1, int(Big1.size()));
  EXPECT_EQ(Maximum2, int(Big2.size()));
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
  Open("");
  Form->Open2->trigger();
  EXPECT_EQ(Dialogs->Texts(), std::vector<std::string>({"Error: FName", "Error: FName"}));
}

} // namespace
