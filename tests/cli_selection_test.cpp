// What the command-line tool selects, counts and prints: entries without a
// dot, names with a directory part, names that match nothing, rows and
// indexes, kinds it cannot extract, control characters in names, folders
// whose names end in spaces.
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {
// Each test gets its own scratch folder Dir, and every archive and output folder the tool is
// pointed at lives under it.
class CliSelectionTest : public ::testing::Test {
protected:
  // Builds a ZIP from the entry specs E, with Comment as its archive comment, writes it to
  // Dir/Name and returns the full path, ready to be shell-quoted into a command line.
  std::string Zip(const std::string& Name, const std::vector<TZipEntrySpec>& E,
                  const std::string& Comment = "") {
    WriteFileBytes(Dir / Name, BuildZip(E, Comment));
    return Dir / Name;
  }
  TScratchDir Dir;
};
} // namespace

// A bare run names no entries, so the default selection must still reach README, Makefile and
// src/LICENSE, which have no extension; the 4 in both the list total and the test summary shows
// none of the four entries was dropped.
TEST_F(CliSelectionTest, EntriesWithoutADotAreSelectedByDefault) {
  const std::string A = Zip("a.zip", {{"README", Bytes("read")},
                                      {"Makefile", Bytes("all:")},
                                      {"src/LICENSE", Bytes("free")},
                                      {"x.txt", Bytes("x")}});
  const TCliRun L = RunKivzip("list " + ShellQuote(A));
  EXPECT_EQ(L.Rc, 0) << L.Err;
  for (const char* N : {"README", "Makefile", "src/LICENSE", "x.txt"}) EXPECT_TRUE(Has(L.Out, N)) << N;
  EXPECT_TRUE(Has(L.Out, "4 files")) << L.Out;

  const TCliRun E = RunKivzip("extract -d " + ShellQuote(Dir / "out") + " " + ShellQuote(A));
  EXPECT_EQ(E.Rc, 0) << E.Err;
  EXPECT_EQ(ReadFileText(Dir / "out/README"), "read");
  EXPECT_EQ(ReadFileText(Dir / "out/Makefile"), "all:");
  EXPECT_EQ(ReadFileText(Dir / "out/src/LICENSE"), "free");

  const TCliRun T = RunKivzip("test " + ShellQuote(A));
  EXPECT_EQ(T.Rc, 0) << T.Err;
  EXPECT_TRUE(Has(T.Out, "OK    README")) << T.Out;
  EXPECT_TRUE(Has(T.Out, "4 entries sound")) << T.Out;
}

TEST_F(CliSelectionTest, NamesWithADirectoryMatchTheWholeStoredPath) {
  const std::string A = Zip("t.zip", {{"a/readme.txt", Bytes("in a")},
                                      {"b/readme.txt", Bytes("in b")},
                                      {"a/sub/readme.txt", Bytes("deeper")},
                                      {"a/notes.md", Bytes("notes")}});
  struct Case {
    std::string Names;
    std::vector<std::string> Written, NotWritten;
  } Cases[] = {
      {"a/readme.txt", {"a/readme.txt"}, {"b/readme.txt", "a/sub/readme.txt"}},
      {"A/README.TXT", {"a/readme.txt"}, {"b/readme.txt"}}, // as the component, any case
      {"'a/*.txt'", {"a/readme.txt"}, {"b/readme.txt", "a/sub/readme.txt", "a/notes.md"}},
      {"'*/readme.txt'", {"a/readme.txt", "b/readme.txt"}, {"a/sub/readme.txt"}},
      {"readme.txt", {"a/readme.txt", "b/readme.txt", "a/sub/readme.txt"}, {"a/notes.md"}},
  };
  int N = 0;
  for (const auto& C : Cases) {
    // Each case writes into a fresh folder o0, o1, and so on, so files left by an earlier case
    // cannot satisfy a later case's checks.
    const std::string Out = Dir / ("o" + std::to_string(N++));
    const TCliRun R =
        RunKivzip("extract -d " + ShellQuote(Out) + " " + ShellQuote(A) + " " + C.Names);
    EXPECT_EQ(R.Rc, 0) << C.Names << ": " << R.Err;
    for (const auto& W : C.Written) EXPECT_TRUE(fs::exists(Out + "/" + W)) << C.Names << " " << W;
    for (const auto& W : C.NotWritten)
      EXPECT_FALSE(fs::exists(Out + "/" + W)) << C.Names << " " << W;
  }
  EXPECT_EQ(ReadFileText(Dir / "o0/a/readme.txt"), "in a");
  // With --flat the chosen path decides which of the same-named files lands.
  const TCliRun F = RunKivzip("extract --flat -d " + ShellQuote(Dir / "flat") + " " +
                              ShellQuote(A) + " b/readme.txt");
  EXPECT_EQ(F.Rc, 0) << F.Err;
  // --flat drops folders, so a/readme.txt, b/readme.txt and a/sub/readme.txt would all land at
  // flat/readme.txt; naming b/readme.txt selects only that entry, and its bytes are the ones found
  // there.
  EXPECT_EQ(ReadFileText(Dir / "flat/readme.txt"), "in b");
}

TEST_F(CliSelectionTest, EveryNameThatMatchedNothingIsNamedAndFails) {
  const std::string A = Zip("a.zip", {{"x.txt", Bytes("x")}, {"d/y.txt", Bytes("y")}});
  // Unmatched lists each name that must be reported on stderr, and Written says whether x.txt is
  // still extracted. nope/y.txt is reported although d/y.txt exists, so a name with a directory
  // must match the whole path.
  struct Case {
    std::string Names;
    std::vector<std::string> Unmatched;
    bool Written;
  } Cases[] = {
      {"x.txt missing.txt", {"missing.txt"}, true},
      {"x.txt nope/y.txt '*.none'", {"nope/y.txt", "*.none"}, true},
      {"gone.txt", {"gone.txt"}, false},
  };
  int N = 0;
  for (const auto& C : Cases) {
    const std::string Out = Dir / ("o" + std::to_string(N++));
    const TCliRun R =
        RunKivzip("extract --flat -d " + ShellQuote(Out) + " " + ShellQuote(A) + " " + C.Names);
    EXPECT_EQ(R.Rc, 2) << C.Names;
    for (const auto& U : C.Unmatched) EXPECT_TRUE(Has(R.Err, U)) << C.Names << ": " << R.Err;
    EXPECT_FALSE(Has(R.Err, "x.txt")) << R.Err; // the names that matched are not named
    // In the first two rows x.txt matched and is written despite the failure; in the last row no
    // name matched, and nothing is written.
    EXPECT_EQ(fs::exists(Out + "/x.txt"), C.Written) << C.Names;
  }
}

TEST_F(CliSelectionTest, TotalsCountTheRowsShownAndIndexNamesARow) {
  // Directory entries pass "*" but are no rows; an ARJ archive's own header
  // is counted by the component too.
  const std::string A = Zip("d.zip", {{"docs/", {}},
                                      {"docs/one.txt", Bytes("one")},
                                      {"lib/", {}},
                                      {"lib/two.txt", Bytes("two")}});
  TArjArchive Arj;
  Arj.Entries = {{"A.TXT", Bytes("a")}, {"B.TXT", Bytes("b")}, {"C.TXT", Bytes("c")}};
  WriteFileBytes(Dir / "three.arj", BuildArj(Arj));
  // Rows is the number of file rows and MatchCount what the spec matched. For d.zip, 2 files plus
  // 2 directory entries give 4; for three.arj, 3 files plus the archive's own header give 4.
  struct Case {
    std::string Archive;
    int Rows, MatchCount;
  } Cases[] = {{A, 2, 4}, {Dir / "three.arj", 3, 4}};
  for (const auto& C : Cases) {
    const TCliRun L = RunKivzip("list --spec '*' " + ShellQuote(C.Archive));
    EXPECT_EQ(L.Rc, 0) << L.Err;
    // The leading space and trailing newline keep "2 files" from matching inside a larger count
    // such as "12 files".
    EXPECT_TRUE(Has(L.Out, " " + std::to_string(C.Rows) + " files\n")) << L.Out;
    const TCliRun J = RunKivzip("list --json --spec '*' " + ShellQuote(C.Archive));
    // With one archive, --json prints a single document, so all of stdout parses; entries must
    // hold the rows, not the matches.
    const auto Obj = nlohmann::json::parse(J.Out);
    EXPECT_EQ(Obj["totals"]["files"], C.Rows);
    EXPECT_EQ(Obj["entries"].size(), size_t(C.Rows));
    EXPECT_EQ(Obj["totals"]["matchCount"], C.MatchCount) << J.Out;
  }
  // --index counts the rows the listing shows.
  for (int I : {1, 2}) {
    const std::string Out = Dir / ("i" + std::to_string(I));
    // Directory entries are not rows, so index 1 is docs/one.txt and index 2 is lib/two.txt. With
    // --flat either lands at the top of the output folder, and a folder count of 1 shows nothing
    // else was written.
    const TCliRun R = RunKivzip("extract --flat --spec '*' --index " + std::to_string(I) + " -d " +
                                ShellQuote(Out) + " " + ShellQuote(A));
    EXPECT_EQ(R.Rc, 0) << I << ": " << R.Err;
    EXPECT_EQ(ReadFileText(Out + (I == 1 ? "/one.txt" : "/two.txt")), I == 1 ? "one" : "two");
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 1);
  }
  // d.zip shows only two rows, so index 3 is out of range and the run ends with status 2.
  EXPECT_EQ(RunKivzip("extract --index 3 -d " + ShellQuote(Dir / "i3") + " " + ShellQuote(A)).Rc,
            2);
}

TEST_F(CliSelectionTest, KindsThatCannotBeExtractedFailInWords) {
  // Every listed kind extracts; ZOO is recognised and refused.
  std::vector<uint8_t> Zoo(64, 0);
  // Only this header text is written, followed by zeros up to 64 bytes, so the tool must recognise
  // the kind from the header alone.
  const char Head[] = "ZOO 2.10 Archive.\x1a";
  std::copy(Head, Head + sizeof Head - 1, Zoo.begin());
  WriteFileBytes(Dir / "a.zoo", Zoo);
  for (const char* Name : {"a.zoo"}) {
    const TCliRun T = RunKivzip("test " + ShellQuote(Dir / Name));
    EXPECT_EQ(T.Rc, 2) << Name;
    // A refused archive must not print the summary of an empty but sound one.
    EXPECT_FALSE(Has(T.Out, "0 entries sound")) << T.Out;
    EXPECT_TRUE(Has(T.Err, Name)) << T.Err;
    EXPECT_TRUE(Has(T.Err, "ZOO archives are recognised but not read")) << T.Err;
    const TCliRun E =
        RunKivzip("extract -d " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / Name));
    EXPECT_EQ(E.Rc, 2) << Name;
    EXPECT_TRUE(Has(E.Err, "ZOO archives are recognised but not read")) << E.Err;
  }
}

TEST_F(CliSelectionTest, ControlCharactersAreEscapedInTextAndExactInJson) {
  // Each name carries a different control: an ESC sequence, a newline followed by text laid out
  // like another listing row, DEL, and the two-byte UTF-8 form of a C1 control. ok.txt adds an
  // entry comment holding an ESC ] ... BEL sequence, and the archive comment mixes CRLF, an ESC
  // sequence and a plain LF.
  const std::string Clear = "\x1b[2Jclear.txt", Forged = "a.txt\n2001-01-01 00:00  forged.txt",
                    Del = "del\x7f.txt", Csi = "c1\xc2\x9b" "2J.txt";
  const std::string A = Zip("ctl.zip",
                            {{Clear, Bytes("1")},
                             {Forged, Bytes("2")},
                             {Del, Bytes("3")},
                             {Csi, Bytes("4"), 0, 0xBAD}, // fails its CRC: a message names it
                             {"ok.txt", Bytes("5"), 0, 0, -1, 0x58210000, 0, 20, 0, "",
                              "note\x1b]0;title\x07"}},
                            "line one\r\nline\x1b[31m two\n");
  // True when any unescaped control survived: a byte below 0x20 other than LF, a DEL, or the UTF-8
  // C1 pair. LF is let through because output lines, including the lines of a comment, are
  // separated by it.
  auto Raw = [](const std::string& S) {
    for (unsigned char C : S)
      if (C < 0x20 && C != '\n') return true;
    return S.find('\x7f') != std::string::npos || S.find("\xc2\x9b") != std::string::npos;
  };
  const TCliRun L = RunKivzip("list " + ShellQuote(A));
  EXPECT_FALSE(Raw(L.Out)) << L.Out;
  EXPECT_TRUE(Has(L.Out, "\\x1b[2Jclear.txt")) << L.Out;
  // Escaped as \x0a, the newline keeps the text after it on a.txt's line, so that text cannot pass
  // for a row of its own.
  EXPECT_TRUE(Has(L.Out, "a.txt\\x0a2001-01-01 00:00  forged.txt")) << L.Out;
  EXPECT_TRUE(Has(L.Out, "del\\x7f.txt"));
  EXPECT_TRUE(Has(L.Out, "c1\\u009b2J.txt"));
  EXPECT_TRUE(Has(L.Out, "[note\\x1b]0;title\\x07]"));
  // The CRLF in the archive comment prints as one LF, while the ESC inside it is still escaped.
  EXPECT_TRUE(Has(L.Out, "line one\nline\\x1b[31m two\n")); // a comment keeps its lines

  const TCliRun J = RunKivzip("list --json " + ShellQuote(A));
  const auto Obj = nlohmann::json::parse(J.Out);
  std::vector<std::string> Paths;
  for (const auto& E : Obj["entries"]) Paths.push_back(E["path"]);
  EXPECT_EQ(Paths, (std::vector<std::string>{Clear, Forged, Del, Csi, "ok.txt"}));
  EXPECT_EQ(Obj["entries"][4]["comment"], "note\x1b]0;title\x07");
  // The entries are written straight out, byte for byte as a JSON document
  // of them would be dumped (keys sorted, the same escapes).
  const size_t From = J.Out.find("\"entries\":") + 10, To = J.Out.find("],\"kind\"") + 1;
  ASSERT_LT(From, To);
  // nlohmann's default object keeps its keys sorted, and dump() with no arguments is compact, so
  // equal text means the tool wrote its entries in exactly that form.
  EXPECT_EQ(J.Out.substr(From, To - From), Obj["entries"].dump());

  const TCliRun E = RunKivzip("extract --flat -d " + ShellQuote(Dir / "out") + " " + ShellQuote(A));
  // Status 2 comes from the Csi entry's CRC failure, and the message for it on stderr must show
  // the name escaped.
  EXPECT_EQ(E.Rc, 2);
  EXPECT_FALSE(Raw(E.Out)) << E.Out;
  EXPECT_FALSE(Raw(E.Err)) << E.Err;
  EXPECT_TRUE(Has(E.Out, "\\x1b[2Jclear.txt"));
  EXPECT_TRUE(Has(E.Err, "c1\\u009b2J.txt")) << E.Err;
  EXPECT_EQ(ReadFileText(Dir / ("out/" + Clear)), "1"); // the file itself keeps its name

  const TCliRun T = RunKivzip("test " + ShellQuote(A));
  EXPECT_FALSE(Raw(T.Out)) << T.Out;
  EXPECT_TRUE(Has(T.Out, "OK    del\\x7f.txt"));
  // Names from the command line are shown escaped too.
  const TCliRun M = RunKivzip("extract -d " + ShellQuote(Dir / "m") + " " + ShellQuote(A) + " " +
                              ShellQuote("no\x1b[Kne"));
  EXPECT_FALSE(Raw(M.Err)) << M.Err;
  EXPECT_TRUE(Has(M.Err, "no\\x1b[Kne"));
}

TEST_F(CliSelectionTest, FolderNamedWithTrailingSpacesIsUsed) {
  const std::string A = Zip("a.zip", {{"d/x.txt", Bytes("x")}});
  for (const char* Flat : {"--flat ", ""}) {
    // Target is relative with two trailing spaces, e.g. "o10f  " with --flat and "o10s  " without;
    // the run uses Dir as its working folder, so the target resolves inside it.
    const std::string Target = std::string("o10") + (*Flat ? "f" : "s") + "  ";
    const TCliRun R =
        RunKivzip(std::string("extract ") + Flat + "-d " + ShellQuote(Target) + " " + ShellQuote(A),
                  Dir.Path().string());
    EXPECT_EQ(R.Rc, 0) << R.Err;
    const std::string Want = Dir / (Target + (*Flat ? "/x.txt" : "/d/x.txt"));
    EXPECT_EQ(ReadFileText(Want), "x") << Flat;
    // substr(0, 4) is the name without its spaces, e.g. "o10f"; that folder must not exist, which
    // shows the spaces were kept and not trimmed.
    EXPECT_FALSE(fs::exists(Dir.Path() / Target.substr(0, 4))) << Flat;
  }
}
