/*
 * Runs TKivZip::Extract end to end on small archives that BuildZip writes into a scratch
 * directory, then checks what lands below the extract directory or the current one. RunExtract
 * wires the OnExtractErr and OnEntryDone events into a TExtractRun, so each test compares the
 * result code, the error events in order and the entries written. When no handler is set, Extract
 * shows message boxes instead, and TScriptedDialogs records them and supplies queued answers. Some
 * settings are shared across instances (SetSetDateTo) or held by the unit (ZipEndBuf), so tests
 * that change them set them back.
 */
#include "tests/support/Fixtures.h"

#include "platform/FileSystem.h"

#include "platform/Text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Outcome of one RunExtract call: the Extract code, every OnExtractErr call as (file, code) in the
// order raised, and the paths OnEntryDone reported with errNone.
struct TExtractRun {
  TKivError Result;
  std::vector<std::pair<std::string, TKivError>> Errors; // OnExtractErr calls
  std::vector<std::string> Done;                         // sound entries
};

// Extracts from Path with Zip as configured; records the events.
TExtractRun RunExtract(TKivZip& Zip, const std::string& Path, const std::string& Name,
                       uint16_t Index, bool Overwrite = false, bool Handler = true) {
  // Each call reinstalls both events with lambdas bound to this call's R and Overwrite, so a run
  // never reports into an earlier run's record; Handler=false clears OnExtractErr so Extract falls
  // back to its dialogs.
  TExtractRun R;
  if (Handler)
    Zip.OnExtractErr = [&](TObject*&, const std::string& F, const std::string& ErrStr, TKivError E,
                           bool& Action) {
      // Action arrives false, so a handler that leaves it alone declines; only errFExists gets the
      // caller's Overwrite answer.
      EXPECT_FALSE(Action);
      // The text handed to the event must be exactly KivErrorText of the code.
      EXPECT_EQ(ErrStr, KivErrorText(E));
      R.Errors.push_back({F, E});
      if (E == errFExists) Action = Overwrite;
    };
  else
    Zip.OnExtractErr = nullptr;
  // Only sound entries are kept, so Done lists what was written in full, in archive order.
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) {
    if (E == errNone) R.Done.push_back(F);
  };
  // Setting the name is skipped when it is already this path, so repeated runs on one archive keep
  // using the same file name.
  if (Zip.FileName() != Path) Zip.SetFileName(Path);
  R.Result = Zip.Extract(Name, Index);
  return R;
}

// Each test gets a fresh scratch directory, scripted dialogs and a TKivZip with no owner, set in
// SetUp to extract into Dir/out and to keep entry dates.
class ExtractTest : public ::testing::Test {
protected:
  void SetUp() override {
    Zip.SetExtractDir(Out());
    Zip.SetSetDateTo(OrigDate);
  }
  // Default target; SetUp does not create it, so tests needing an existing file there create the
  // folder first.
  std::string Out() const { return (Dir.Path() / "out").string(); }
  // Writes the built archive under Dir and returns its path; Name lets one test keep two archives
  // side by side.
  std::string Archive(const std::vector<TZipEntrySpec>& E, const std::string& Name = "a.zip") {
    WriteFileBytes(Dir / Name, BuildZip(E));
    return Dir / Name;
  }
  TScratchDir Dir;
  TScriptedDialogs Dialogs;
  TKivZip Zip{nullptr};
};
} // namespace

// Covers how Extract picks entries: exact name, wildcard, 1-based index against the entry count,
// and the codes for each refusal.
TEST_F(ExtractTest, ByNameWildcardAndIndex) {
  std::vector<TZipEntrySpec> E;
  for (int I = 1; I <= 10; ++I)
    E.push_back({"f" + std::to_string(I) + ".txt", Bytes("data " + std::to_string(I))});
  const std::string A = Archive(E);

  TExtractRun R = RunExtract(Zip, A, "f3.txt", 5); // a name wins over the index
  EXPECT_EQ(R.Result, errNone);
  EXPECT_EQ(R.Done, std::vector<std::string>{Out() + "/f3.txt"});
  EXPECT_EQ(ReadFileText(Out() + "/f3.txt"), "data 3");

  // Matching ignores case and * spans any run of characters, so "F1*.TXT" takes f1.txt and f10.txt
  // and none of f2 to f9, reported in archive order.
  R = RunExtract(Zip, A, "F1*.TXT", 0);
  EXPECT_EQ(R.Done, (std::vector<std::string>{Out() + "/f1.txt", Out() + "/f10.txt"}));

  ASSERT_EQ(ListArchive(Zip, A).Entries.size(), 10u); // the end record count is now this one's
  // Index 10 is f10.txt, already written by the wildcard run, so the exists question must be
  // answered yes for the entry to count as done.
  R = RunExtract(Zip, A, "", 10, /*Overwrite=*/true);
  EXPECT_EQ(R.Result, errNone);
  EXPECT_EQ(R.Done, std::vector<std::string>{Out() + "/f10.txt"});
  // 11 exceeds the 10 entries: refused before anything is written.
  R = RunExtract(Zip, A, "", 11);
  EXPECT_EQ(R.Result, errIndexOutOfRange);
  EXPECT_TRUE(R.Done.empty());
  // An empty name with index 0 selects nothing at all, which gets its own code rather than a
  // no-match.
  R = RunExtract(Zip, A, "", 0);
  EXPECT_EQ(R.Result, errFName);
  R = RunExtract(Zip, A, "nothing.here", 0);
  EXPECT_EQ(R.Result, errNoMatchingFile);

  // Before any ZIP walk in a program the count is 0: every index is refused.
  std::fill(std::begin(KivZipUnit().ZipEndBuf), std::end(KivZipUnit().ZipEndBuf), 0);
  // With the buffer zeroed the count reads 0, so even index 1 is out of range.
  EXPECT_EQ(RunExtract(Zip, A, "", 1).Result, errIndexOutOfRange);
}

// Index counting skips entries the FileSpec filter rejects: with "*.gif", a.gif is 1 and c.gif is
// 2, while b.txt and the folder docs/ are not counted.
TEST_F(ExtractTest, IndexCountsEntriesThatPassFileSpec) {
  const std::string A = Archive(
      {{"a.gif", Bytes("g1")}, {"b.txt", Bytes("t")}, {"docs/", {}}, {"c.gif", Bytes("g2")}});
  // Listing first sets the entry count to 4, which index 2 must not exceed.
  ListArchive(Zip, A);
  Zip.SetFileSpec("*.gif");
  const TExtractRun R = RunExtract(Zip, A, "", 2);
  EXPECT_EQ(R.Done, std::vector<std::string>{Out() + "/c.gif"});
  EXPECT_FALSE(fs::exists(Out() + "/a.gif"));
}

TEST_F(ExtractTest, ExtractTypeChoosesTheDirectory) {
  const std::string A = Archive({{"docs/readme.txt", Bytes("r1")},
                                 {"other/readme.txt", Bytes("r2")},
                                 {"top.txt", Bytes("t")}});
  fs::create_directories(Dir.Path() / "cwd");
  // dirStored resolves stored folders against the current directory, so the test changes into cwd;
  // TChdir returns when the test ends.
  TChdir Into(Dir.Path() / "cwd");
  Zip.SetExtractType(dirStored);
  // "readme.txt" matches both stored readme.txt entries, and their folders keep them apart.
  TExtractRun R = RunExtract(Zip, A, "readme.txt", 0);
  EXPECT_EQ(R.Done.size(), 2u);
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/docs/readme.txt").string()), "r1");
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/other/readme.txt").string()), "r2");

  // dirCurrent drops stored folders: both readme.txt map to cwd/readme.txt, which the first
  // creates; the second raises one errFExists, Overwrite says yes, and r2 remains.
  Zip.SetExtractType(dirCurrent);
  R = RunExtract(Zip, A, "*.*", 0, /*Overwrite=*/true);
  // Both readme.txt land on the same target: the second asks first.
  EXPECT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/readme.txt").string()), "r2");
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/top.txt").string()), "t");
}

// OrigDate applies the entry's DOS stamp to the written file; dates are compared in local time
// since the stamp carries no zone.
TEST_F(ExtractTest, ModificationTimeFromEntryOrNow) {
  const std::string A =
      Archive({{"old.txt", Bytes("o"), 0, 0, -1, DosStamp(2001, 1, 1, 12, 0, 0)}});
  RunExtract(Zip, A, "old.txt", 0);
  struct stat St;
  ASSERT_EQ(::stat((Out() + "/old.txt").c_str(), &St), 0);
  struct tm T;
  time_t M = St.st_mtime;
  ::localtime_r(&M, &T);
  EXPECT_EQ(T.tm_year + 1900, 2001);
  EXPECT_EQ(T.tm_hour, 12);

  // The date mode set through another instance changes Zip as well; the second run overwrites
  // old.txt and its time must be no older than just before it (2 s slack).
  TKivZip Other(nullptr);
  Other.SetSetDateTo(CurDate); // shared: every instance now keeps the current date
  const time_t Before = ::time(nullptr);
  RunExtract(Zip, A, "old.txt", 0, true);
  ASSERT_EQ(::stat((Out() + "/old.txt").c_str(), &St), 0);
  EXPECT_GE(St.st_mtime, Before - 2);
  // Restored because the mode is shared, and later tests expect entry dates.
  Zip.SetSetDateTo(OrigDate);
}

TEST_F(ExtractTest, OverwriteQuestionThroughBoxAndEvent) {
  const std::string A = Archive({{"readme.txt", Bytes("new")}});
  fs::create_directories(Out());
  WriteFileText(Out() + "/readme.txt", "old");

  // No handler: the Yes/No box with the upper-cased path.
  TExtractRun R = RunExtract(Zip, A, "readme.txt", 0, false, /*Handler=*/false);
  // With no queued answer the box does not agree, so the file is skipped and no entry counts as
  // sound.
  EXPECT_EQ(R.Result, errNoMatchingFile);
  std::string Upper = Out() + "/readme.txt";
  // ASCII-only upper-casing, matching the path as the box shows it.
  for (char& C : Upper)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  ASSERT_EQ(Dialogs.Texts(), std::vector<std::string>{Upper + "...exists, Overwrite?"});
  EXPECT_EQ(Dialogs.Shown()[0].Type, mtWarning);
  EXPECT_EQ(Dialogs.Shown()[0].Buttons, mbYesNo);
  EXPECT_EQ(ReadFileText(Out() + "/readme.txt"), "old");

  Dialogs.Clear();
  // A queued Yes lets the same question overwrite the file.
  Dialogs.Answer(mrYes);
  R = RunExtract(Zip, A, "readme.txt", 0, false, false);
  EXPECT_EQ(R.Result, errNone);
  EXPECT_EQ(ReadFileText(Out() + "/readme.txt"), "new");

  // A handler: no box; Action decides.
  WriteFileText(Out() + "/readme.txt", "old");
  Dialogs.Clear();
  // With a handler the question goes to OnExtractErr only; Overwrite=false leaves Action false, so
  // the old text stays and no box appears.
  R = RunExtract(Zip, A, "readme.txt", 0, /*Overwrite=*/false);
  EXPECT_EQ(R.Errors,
            (std::vector<std::pair<std::string, TKivError>>{{Out() + "/readme.txt", errFExists}}));
  EXPECT_EQ(ReadFileText(Out() + "/readme.txt"), "old");
  EXPECT_TRUE(Dialogs.Shown().empty());
  R = RunExtract(Zip, A, "readme.txt", 0, /*Overwrite=*/true);
  EXPECT_EQ(R.Result, errNone);
  EXPECT_EQ(ReadFileText(Out() + "/readme.txt"), "new");
}

// A stop asked for while an entry is decoded lets that entry finish and ends
// the walk before the next; asked before Extract, it stops at once; either
// way the next Extract runs in full.
TEST_F(ExtractTest, StopEndsTheExtractionBetweenEntries) {
  std::vector<TZipEntrySpec> E;
  for (int I = 1; I <= 4; ++I)
    E.push_back({"s" + std::to_string(I) + ".txt", std::vector<uint8_t>(size_t(20000 * I), 'a')});
  const std::string A = Archive(E);
  const struct {
    const char* Name;
    // Entry number (1-based) during whose decoding StopExtract is called.
    int StopInEntry; // 0: before Extract; -1: never
    size_t Written;
  } Cases[] = {{"never", -1, 4}, {"before", 0, 0}, {"in the first", 1, 1}, {"in the third", 3, 3}};
  for (const auto& C : Cases) {
    fs::remove_all(Out());
    int Entry = 0;
    // Progress calls for the start of an entry (Done 0) are ignored; Entry goes up each time
    // EntryName stops matching s<Entry>.txt, so the first nonzero call for s1 moves it from 0 to
    // 1.
    Zip.OnProgress = [&](TObject*&, int64_t Done, int64_t) {
      if (Done == 0) return;
      if (Zip.EntryName != Out() + "/s" + std::to_string(Entry) + ".txt") ++Entry;
      if (Entry == C.StopInEntry) Zip.StopExtract();
    };
    // Asked for before Extract begins, the stop is taken at once.
    if (C.StopInEntry == 0) Zip.StopExtract();
    const TExtractRun R = RunExtract(Zip, A, "*", 0);
    EXPECT_EQ(R.Done.size(), C.Written) << C.Name;
    // With no entry sound the code is errNoMatchingFile, the same as for a selection that matched
    // nothing.
    EXPECT_EQ(R.Result, C.Written ? errNone : errNoMatchingFile) << C.Name;
    // The stop flag is cleared when Extract returns, whatever ended it.
    EXPECT_FALSE(Zip.StopRequested()) << C.Name;
    for (size_t I = 1; I <= 4; ++I) {
      const std::string F = Out() + "/s" + std::to_string(I) + ".txt";
      if (I <= C.Written)
        EXPECT_EQ(fs::file_size(F), 20000 * I) << C.Name; // finished, not cut short
      else
        EXPECT_FALSE(fs::exists(F)) << C.Name << " " << I;
    }
    Zip.OnProgress = nullptr;
    // Without the progress hook the next run writes all four, answering yes for the files already
    // there.
    EXPECT_EQ(RunExtract(Zip, A, "*", 0, /*Overwrite=*/true).Done.size(), 4u) << C.Name;
  }
}

TEST_F(ExtractTest, ReadOnlyAttributeAndRefusedOverwrite) {
  // The entry carries faReadOnly among its attributes.
  const std::string A = Archive({{"ro.txt", Bytes("r"), 0, 0, -1, 0x58210000, 0, 20, faReadOnly}});
  EXPECT_EQ(RunExtract(Zip, A, "ro.txt", 0).Result, errNone);
  struct stat St;
  ASSERT_EQ(::stat((Out() + "/ro.txt").c_str(), &St), 0);
  // The attribute becomes a file with no write bit for anyone.
  EXPECT_EQ(St.st_mode & 0222, 0u);
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write a read-only file, so the second half does not apply";
  // Rerun: the exists question is answered yes, then opening the read-only file fails, giving
  // errFExists then errFOpen; open failures also show two boxes even with a handler.
  const TExtractRun R = RunExtract(Zip, A, "ro.txt", 0, true);
  EXPECT_EQ(R.Result, errNoMatchingFile);
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"Access Denied", "Error opening file"}));
  ASSERT_EQ(R.Errors.size(), 2u);
  EXPECT_EQ(R.Errors[1].second, errFOpen);
}

TEST_F(ExtractTest, UnknownMethodsLeaveAnEmptyFile) {
  // Methods 7 and 10 have no decoder here.
  const std::string A = Archive(
      {{"m7.bin", Bytes("packed7"), 7, 0x11, 9}, {"m10.bin", Bytes("packed10"), 10, 0x22, 9}});
  const TExtractRun R = RunExtract(Zip, A, "*", 0);
  // Neither entry is sound, yet each target is created empty before the method is found unknown.
  EXPECT_EQ(R.Result, errNoMatchingFile);
  ASSERT_EQ(R.Errors.size(), 2u);
  EXPECT_EQ(R.Errors[0].second, errUnknownCompression);
  EXPECT_EQ(R.Errors[1].second, errUnknownCompression);
  EXPECT_EQ(fs::file_size(Out() + "/m7.bin"), 0u);
  EXPECT_EQ(fs::file_size(Out() + "/m10.bin"), 0u);
}

TEST_F(ExtractTest, TargetThatCannotBeCreated) {
  const std::string A = Archive({{"x/y.txt", Bytes("y")}, {"z.txt", Bytes("z")}});
  fs::create_directories(Dir.Path() / "cwd");
  // A plain file named x where x/ must become a folder.
  WriteFileText((Dir.Path() / "cwd/x").string(), "a file where a directory should be");
  TChdir Into(Dir.Path() / "cwd");
  Zip.SetExtractType(dirStored);
  const TExtractRun R = RunExtract(Zip, A, "*", 0);
  // The result is errNone because z.txt was sound; as in the other tests, errNoMatchingFile comes
  // only when no entry is.
  EXPECT_EQ(R.Result, errNone); // the other entry was written
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"Path Not Found", "Error opening file"}));
  ASSERT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(R.Errors[0].second, errFOpen);
  EXPECT_EQ(R.Done.size(), 1u);
}

TEST_F(ExtractTest, FullDiskFailsTheEntry) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full accepts an open but fails every write for lack of space.
  const std::string A = Archive({{"full", std::vector<uint8_t>(100000, 'x')}});
  Zip.SetExtractDir("/dev");
  Zip.SetFileSpec("*");
  Zip.SetSetDateTo(CurDate); // leave the device's times alone
  // The existing device raises errFExists first (answered yes), then the write fails with
  // errFWrite and one "Disk Full" box.
  const TExtractRun R = RunExtract(Zip, A, "full", 0, /*Overwrite=*/true);
  EXPECT_EQ(R.Result, errNoMatchingFile);
  ASSERT_EQ(R.Errors.size(), 2u);
  EXPECT_EQ(R.Errors[1], (std::pair<std::string, TKivError>{"/dev/full", errFWrite}));
  EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Disk Full"});
  Zip.SetSetDateTo(OrigDate);
}

TEST_F(ExtractTest, DamagedAndLyingEntriesFail) {
  auto Data = Bytes("the stored bytes");
  std::vector<TZipEntrySpec> E = {
      {"crc.txt", Data, 0, 0xDEADBEEF},           // CRC does not match
      {"lie.txt", Data, 0, 0, 4},                 // more data than declared
      {"enc.txt", Data, 0, 0, -1, 0x58210000, 1}, // encrypted
      {"ok.txt", Data},
  };
  const std::string A = Archive(E);
  std::map<std::string, std::string> Details;
  Zip.OnEntryDone = nullptr;
  TExtractRun R = RunExtract(Zip, A, "*", 0);
  // Three entries fail but ok.txt is sound, so the run as a whole succeeds.
  EXPECT_EQ(R.Result, errNone);
  ASSERT_EQ(R.Errors.size(), 3u);
  EXPECT_EQ(R.Errors[0].second, errBadBlock);
  EXPECT_EQ(R.Errors[1].second, errBadBlock);
  EXPECT_EQ(R.Errors[2].second, errUnsupported);
  EXPECT_EQ(ReadFileText(Out() + "/crc.txt"), "the stored bytes"); // the file stays
  EXPECT_EQ(fs::file_size(Out() + "/lie.txt"), 4u);        // never more than declared
  EXPECT_FALSE(fs::exists(Out() + "/enc.txt"));            // nothing for an encrypted entry
  EXPECT_EQ(R.Done, std::vector<std::string>{Out() + "/ok.txt"});
}

// Inside OnExtractErr the sender is the TKivZip, whose ErrorDetail already holds the reason for
// the current error.
TEST_F(ExtractTest, ErrorDetailSaysCrcMismatch) {
  const std::string A = Archive({{"crc.txt", Bytes("abc"), 0, 0x1234}});
  std::string Detail;
  Zip.SetFileName(A);
  Zip.OnExtractErr = [&](TObject*& S, const std::string&, const std::string&, TKivError, bool&) {
    Detail = static_cast<TKivZip*>(S)->ErrorDetail;
  };
  Zip.Extract("*", 0);
  EXPECT_EQ(Detail, "CRC mismatch");
}

// Names that climb, are absolute or carry a drive are made relative to the target; existing links
// below it are replaced, not written through.
TEST_F(ExtractTest, HostileNamesAndLinksWriteNothingOutside) {
  fs::create_directories(Dir.Path() / "cwd");
  WriteFileText(Dir / "victim.txt", "untouched");
  // A file link and a folder link below the target, both pointing outside it into Dir.
  fs::create_symlink(Dir / "victim.txt", Dir.Path() / "cwd/link.txt");
  fs::create_symlink(Dir.Path(), Dir.Path() / "cwd/linkdir");
  const std::string A = Archive({{"../../evil.txt", Bytes("e1")},
                                 {"/tmp/kivzip-abs-evil.txt", Bytes("e2")},
                                 {"C:\\drive-evil.txt", Bytes("e3")},
                                 {"link.txt", Bytes("through the link")},
                                 {"linkdir/victim.txt", Bytes("through the dir link")}});
  TChdir Into(Dir.Path() / "cwd");
  Zip.SetExtractType(dirStored);
  const TExtractRun R = RunExtract(Zip, A, "*", 0, /*Overwrite=*/true);
  EXPECT_EQ(ReadFileText(Dir / "victim.txt"), "untouched");
  EXPECT_FALSE(fs::exists(Dir / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/kivzip-abs-evil.txt"));
  // "../../" is dropped, the leading / is removed and "C:\" is stripped, so all three land under
  // cwd.
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/evil.txt").string()), "e1");
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/tmp/kivzip-abs-evil.txt").string()), "e2");
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/drive-evil.txt").string()), "e3");
  // A directory link planted below the target is not followed.
  ASSERT_EQ(R.Errors.size(), 2u); // link.txt exists (answered yes), linkdir refused
  EXPECT_EQ(R.Errors[1].second, errFOpen);
  EXPECT_TRUE(fs::is_symlink(Dir.Path() / "cwd/linkdir"));
  // The link itself was replaced by the file.
  EXPECT_FALSE(fs::is_symlink(Dir.Path() / "cwd/link.txt"));
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/link.txt").string()), "through the link");
}

// Folders are checked once per extraction; a link that appears inside an
// already checked folder (made by an earlier entry, or by someone else
// between entries) is still a new path part, checked when an entry reaches it.
TEST_F(ExtractTest, LinkPlantedInAnExtractedFolderIsStillCaught) {
  // A Unix-made link entry whose data is its target.
  auto UnixLink = [](const std::string& Name, const std::string& Target) {
    return TZipEntrySpec{Name, Bytes(Target), 0, 0, -1, 0x58210000, 0, 0x0314, 0120777u << 16};
  };
  fs::create_directories(Dir.Path() / "cwd");
  fs::create_directories(Dir.Path() / "outside");
  // Order matters: d/ln is created as a link before d/ln/through-entry-link.txt needs it as a
  // folder, and the planted link appears only after second.txt.
  const std::string A = Archive({{"d/first.txt", Bytes("one")},
                                 UnixLink("d/ln", "../elsewhere"),
                                 {"d/ln/through-entry-link.txt", Bytes("no")},
                                 {"d/second.txt", Bytes("two")},
                                 {"d/planted/through-planted-link.txt", Bytes("no")},
                                 {"d/third.txt", Bytes("three")}});
  // The link target exists and sits inside cwd, yet writing through the link is still refused.
  fs::create_directories(Dir.Path() / "cwd/elsewhere");
  TChdir Into(Dir.Path() / "cwd");
  Zip.SetExtractType(dirStored);
  Zip.SetFileSpec("*");
  std::vector<std::pair<std::string, TKivError>> Done;
  // No handler is needed: cwd is fresh, so no exists question arises.
  Zip.OnExtractErr = nullptr;
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) {
    Done.push_back({fs::path(F).filename().string(), E});
    // After the second file of d, a link to a folder outside appears in d.
    if (fs::path(F).filename() == "second.txt")
      fs::create_directory_symlink(Dir.Path() / "outside", Dir.Path() / "cwd/d/planted");
  };
  Zip.SetFileName(A);
  Zip.Extract("*", 0);
  const std::vector<std::pair<std::string, TKivError>> Want = {
      {"first.txt", errNone},
      {"ln", errNone},
      {"through-entry-link.txt", errFOpen},
      {"second.txt", errNone},
      {"through-planted-link.txt", errFOpen},
      {"third.txt", errNone}};
  // OnEntryDone fires for failed entries too, in archive order.
  EXPECT_EQ(Done, Want);
  EXPECT_TRUE(fs::is_symlink(Dir.Path() / "cwd/d/ln"));
  EXPECT_TRUE(fs::is_empty(Dir.Path() / "cwd/elsewhere"));
  EXPECT_TRUE(fs::is_empty(Dir.Path() / "outside"));
  EXPECT_EQ(ReadFileText((Dir.Path() / "cwd/d/third.txt").string()), "three");
}

TEST_F(ExtractTest, InfoZipArchiveWithExtraFieldsDecodesFromTheDataStart) {
  // Uses the system zip tool with -0 (stored) and -r; the real archive's extra fields must not
  // shift where the entry data is read from.
  SKIP_WITHOUT_TOOL("zip");
  fs::create_directories(Dir.Path() / "src/d");
  std::string Big;
  for (int I = 0; I < 3000; ++I) Big += "line " + std::to_string(I) + "\n";
  WriteFileText((Dir.Path() / "src/d/big.txt").string(), Big);
  WriteFileText((Dir.Path() / "src/small.txt"), "small");
  ASSERT_EQ(
      RunCommand("cd " + ShellQuote((Dir.Path() / "src").string()) + " && zip -q0r ../s.zip ."), 0);
  // The default extract type drops stored folders, so d/big.txt lands as out/big.txt and only the
  // two files count as done.
  const TExtractRun R = RunExtract(Zip, Dir / "s.zip", "*", 0);
  EXPECT_EQ(R.Result, errNone);
  EXPECT_EQ(R.Done.size(), 2u);
  EXPECT_EQ(ReadFileText(Out() + "/big.txt"), Big);
}

// Every fixture entry with a known SHA-256 decodes to exactly those bytes;
// entries no decoder handles fail as unknown methods.
TEST(ExtractFixtures, EveryDecodableEntryMatchesItsSha256) {
  SKIP_WITHOUT_FIXTURES();
  TScriptedDialogs Dialogs;
  int Checked = 0;
  for (const auto& F : FixturesOfFormat("zip")) {
    // Only fixtures the manifest says are detected as ZIP.
    if (F.Manifest.value("detected_kind", "") != "akZip") continue;
    // Archives whose end record the search does not take (see the listing tests).
    if (F.Name() == "zip_comment_32746.zip" || F.Name() == "zip_comment_with_pk0506.zip") continue;
    const nlohmann::json Entries = F.Manifest.value("entries", nlohmann::json::array());
    if (Entries.empty()) continue;
    SCOPED_TRACE(F.Name());
    TScratchDir Out;
    TChdir Into(Out.Path());
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirStored);
    Zip.SetFileSpec("*"); // names without a dot too
    Zip.SetFileName(F.Path);
    std::vector<std::pair<std::string, TKivError>> Failed;
    // Duplicate names raise errFExists, answered yes; every other failure is collected for the
    // final check.
    Zip.OnExtractErr = [&](TObject*&, const std::string& Name, const std::string&, TKivError E,
                           bool& Action) {
      if (E == errFExists)
        Action = true;
      else
        Failed.push_back({Name, E});
    };
    Zip.Extract("*", 0);
    for (const auto& E : Entries) {
      if (E.value("is_dir", false) || !E.contains("sha256")) continue;
      // Expected location: the cleaned stored path below the scratch directory.
      const std::string Stored = CleanStoredPath(ManifestName(E));
      SCOPED_TRACE(Stored);
      std::string Target = (Out.Path() / Stored).string();
      // Names without the UTF-8 flag reach the disk converted from code page 437.
      if (!fs::exists(Target)) Target = (Out.Path() / ArchiveTextToUtf8(Stored)).string();
      // An entry below a name the archive also stores as a file (def and
      // def/foo) cannot be written; unzip refuses it the same way.
      bool UnderFile = false;
      // rfind(..., 0) == 0 is a prefix test: Stored lies below a name another entry stores as a
      // file.
      for (const auto& Other : Entries)
        if (!Other.value("is_dir", false) && Stored.rfind(ManifestName(Other) + "/", 0) == 0) UnderFile = true;
      if (UnderFile) {
        // Its errFOpen is expected, so it is struck from Failed before the final check.
        Failed.erase(std::remove_if(Failed.begin(), Failed.end(),
                                    [&](const auto& F) { return F.first == Target && F.second == errFOpen; }),
                     Failed.end());
        continue;
      }
      // Method 7 has no decoder and leaves an empty file.
      if (E["method"] == 7) {
        EXPECT_EQ(fs::file_size(Target), 0u);
        continue;
      }
      ASSERT_TRUE(fs::exists(Target));
      EXPECT_EQ(Sha256OfFile(Target), E["sha256"].get<std::string>());
      ++Checked;
    }
    for (const auto& [Name, Code] : Failed) {
      // Only method 7 has no decoder.
      EXPECT_EQ(Code, errUnknownCompression) << Name;
    }
  }
  // Catches a run where most fixtures were skipped or missing.
  EXPECT_GE(Checked, 150);
}

// A link is kept only when its target, read from where the link is written, stays inside the
// target; otherwise a regular file holding the target text is written, with no execute bits and no
// group or other write bits.
TEST_F(ExtractTest, UnixLinkEntriesBecomeLinksOnlyInsideTheTarget) {
  // A Unix-made link entry: mode 0120777, its target as the data.
  auto Link = [](const std::string& Name, const std::string& Target) {
    return TZipEntrySpec{Name, Bytes(Target), 0, 0, -1, 0x58210000, 0, 0x0314, 0120777u << 16};
  };
  struct Case {
    std::string Stored, Target, Written; // Written: where it lands below the target
    bool AsLink;
  };
  // Where each link's target goes: sub/ln's ../a.txt is root/a.txt (inside), up's ../a.txt leaves
  // the root, and mixed's sub/../../../x goes back to the root and then above it.
  const std::vector<Case> Stored = {
      {"sub/ln", "../a.txt", "sub/ln", true},
      {"sub/dot", "./x/../../a.txt", "sub/dot", true},
      {"up", "../a.txt", "up", false},
      {"deep/er/ln", "../../../x", "deep/er/ln", false},
      {"abs", "/etc/passwd", "abs", false},
      {"mixed", "sub/../../../x", "mixed", false},
  };
  const std::vector<Case> Flat = {
      {"dir/ln", "a.txt", "ln", true},
      {"dir/out", "../a.txt", "out", false},
  };
  Zip.SetFileSpec("*"); // link names seldom have a dot
  for (const bool UseStored : {true, false}) {
    const auto& Cases = UseStored ? Stored : Flat;
    std::vector<TZipEntrySpec> E;
    for (const auto& C : Cases) E.push_back(Link(C.Stored, C.Target));
    const std::string A = Archive(E, UseStored ? "stored.zip" : "flat.zip");
    const fs::path Root = Dir.Path() / (UseStored ? "cwd" : "out");
    fs::create_directories(Root);
    // Held in a pointer so that only the stored case changes directory, and only for one pass of
    // the loop.
    std::unique_ptr<TChdir> Into;
    if (UseStored) {
      Into = std::make_unique<TChdir>(Root);
      Zip.SetExtractType(dirStored);
    } else {
      Zip.SetExtractDir(Out());
    }
    const TExtractRun R = RunExtract(Zip, A, "*", 0);
    EXPECT_EQ(R.Done.size(), Cases.size());
    for (const auto& C : Cases) {
      const fs::path P = Root / C.Written;
      if (C.AsLink) {
        ASSERT_TRUE(fs::is_symlink(P)) << C.Stored;
        EXPECT_EQ(fs::read_symlink(P).string(), C.Target);
      } else {
        // symlink_status, so a link left in place would fail rather than be followed.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(P))) << C.Stored;
        EXPECT_EQ(ReadFileText(P.string()), C.Target);
        struct stat St;
        ASSERT_EQ(::stat(P.c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0022, 0u) << C.Stored << " is writable by others";
        EXPECT_EQ(St.st_mode & 0111, 0u) << C.Stored;
      }
    }
  }
}
