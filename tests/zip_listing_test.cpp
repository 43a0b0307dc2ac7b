/*
 * Tests for how TKivZip lists ZIP archives. Each test builds an archive with BuildZip, takes it
 * from the fixtures or makes it with an outside tool, then lists it through ListArchive, which
 * fills a TListing. The tests then check the result code, the per-entry fields, the totals, the
 * comments and the counts. The cases cover fixture manifests, the end-record search window and
 * comments that contain signatures, self-extracting stubs, filtering by file spec, size ratios,
 * invalid dates, agreement with zipinfo, and listing a second time through Activate.
 */
#include "tests/support/Fixtures.h"

#include "platform/DosDate.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {
// Lists with FileSpec "*" and an empty user directory, so nothing is created.
TListing ListAll(const std::string& Path, const std::string& Spec = "*") {
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  // Spec defaults to "*"; a narrower spec such as "*.*" changes which entries are reported and
  // counted, as FileCommentsExtraFieldsAndDirectories shows.
  Zip.SetFileSpec(Spec);
  return ListArchive(Zip, Path);
}

} // namespace

// Where the design reads an archive differently from the peers on purpose.
TEST(ZipListing, FixturesListLikeThePeersSay) {
  SKIP_WITHOUT_FIXTURES();
  // Fixtures the design refuses. Each must end with the given error, no entries, zero files, and
  // the totals handler still fired.
  const std::map<std::string, TKivError> Refused = {
      {"mz_plain_no_zip.exe", errInvalidZip},
      {"tiny_5_bytes_pk.zip", errInvalidZip},
      {"zip_comment_32746.zip", errInvalidZip},      // end record 32768 bytes from the end
      {"zip_empty_with_comment.zip", errInvalidZip}, // end record at offset 0 is never examined
      {"ssokolow_testfile.rar3.dos_sfx.exe", errInvalidZip},
  };
  // Counts the fixtures that reach the full comparison, so the test fails if fewer than 25 do,
  // rather than passing with nothing checked.
  int Checked = 0;
  TScriptedDialogs Dialogs;
  for (const auto& F : FixturesOfFormat("zip")) {
    // Only fixtures whose manifest records them as detected akZip are compared; other "zip"
    // fixtures are skipped.
    if (F.Manifest.value("detected_kind", "") != "akZip") continue;
    // The copy of the end signature inside the comment wins; listed below.
    if (F.Name() == "zip_comment_with_pk0506.zip") continue;
    SCOPED_TRACE(F.Name());
    const TListing L = ListAll(F.Path);
    if (auto It = Refused.find(F.Name()); It != Refused.end()) {
      EXPECT_EQ(L.Result, It->second);
      EXPECT_TRUE(L.Entries.empty());
      EXPECT_TRUE(L.TotalsFired);
      EXPECT_EQ(L.NumFiles, 0);
      continue;
    }
    ASSERT_EQ(L.Result, errNone);
    std::vector<nlohmann::json> Expected;
    // The listing reports only files, so directories are dropped from the expected rows. NumFiles
    // below is still compared against the full manifest count, directories included.
    for (const auto& E : F.Manifest["entries"])
      if (!E.value("is_dir", false)) Expected.push_back(E);
    ASSERT_EQ(L.Entries.size(), Expected.size());
    int32_t SumPacked = 0, SumUnpacked = 0;
    for (size_t I = 0; I < Expected.size(); ++I) {
      const auto& E = Expected[I];
      const auto& G = L.Entries[I];
      SCOPED_TRACE(ManifestName(E));
      // Manifest names may use backslashes; they are turned into forward slashes before comparing
      // with the stored name.
      EXPECT_EQ(G.Stored, [&] {
        std::string N = ManifestName(E);
        for (char& C : N)
          if (C == '\\') C = '/';
        return N;
      }());
      EXPECT_EQ(G.MethodCode, E["method"].get<int>());
      EXPECT_EQ(G.Packed, E["packed"].get<int32_t>());
      EXPECT_EQ(G.Unpacked, E["unpacked"].get<int32_t>());
      // The manifest holds CRCs as eight uppercase hex digits, zero-padded, so 0x1A2B must print
      // as "00001A2B".
      std::ostringstream Crc;
      Crc << std::uppercase << std::hex;
      Crc.width(8);
      Crc.fill('0');
      Crc << G.Crc;
      EXPECT_EQ(Crc.str(), E["crc"].get<std::string>());
      EXPECT_EQ(ManifestDate(G.Date), E["dos_datetime"].get<std::string>());
      EXPECT_EQ(G.MadeBy, E["version_made_by"].get<int>());
      EXPECT_EQ(G.Needed, E["version_needed"].get<int>());
      EXPECT_EQ(G.InternalAttr, E["internal_attr"].get<int>());
      EXPECT_EQ(G.ExternalAttr, E["external_attr"].get<uint32_t>());
      EXPECT_EQ(G.Comment, E.value("comment", ""));
      SumPacked += G.Packed;
      SumUnpacked += G.Unpacked;
    }
    EXPECT_EQ(L.NumFiles, int32_t(F.Manifest["entries"].size()));
    EXPECT_EQ(L.TotalPacked, SumPacked);
    EXPECT_EQ(L.TotalUnpacked, SumUnpacked);
    EXPECT_EQ(L.ArchiveComment, F.Manifest.value("archive_comment", ""));
    ++Checked;
  }
  EXPECT_GE(Checked, 25);
}

TEST(ZipListing, CommentHoldingEndSignatureMakesTheSearchTakeThatCopy) {
  // A fake end record inside the comment, pointing at nothing: the search
  // runs from the end of the file, finds it first, and the walk ends there.
  std::string Comment = "before PK\x05\x06";
  Comment += std::string(12, '\0') + "\x10\x00" + "after the fake record";
  Comment.erase(std::remove(Comment.begin(), Comment.end(), '\0'), Comment.end());
  TScratchDir Dir;
  TBytes Fake;
  // The fake end record has disks 0 and 0, one entry on this disk and in total, a directory of 46
  // bytes at offset 0, and a comment length of 0. The record is wrapped in text and passed as the
  // archive comment.
  Fake.str("Trailing text: ").u32(0x06054B50).u16(0).u16(0).u16(1).u16(1).u32(46).u32(0).u16(0);
  std::string FakeComment(Fake.bytes().begin(), Fake.bytes().end());
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("hello")}}, FakeComment));
  const TListing L = ListAll(Dir / "a.zip");
  EXPECT_EQ(L.Result, errNone);
  // The fake record says the directory starts at offset 0, where a local
  // header stands: not a central record, so the walk ends quietly.
  EXPECT_TRUE(L.Entries.empty());
  // The fake record is taken as the real one, and it declares a comment length of 0, so the real
  // comment that holds it is never reported.
  EXPECT_EQ(L.ArchiveComment, "");
  SKIP_WITHOUT_FIXTURES();
  const TListing F = ListAll(FixturePath("made/zip_comment_with_pk0506.zip"));
  EXPECT_EQ(F.Result, errNone);
  EXPECT_TRUE(F.Entries.empty());
}

// The comment sits after the 22-byte end record's fixed part: 32745 + 22 = 32767 bytes from the
// end is still found, while 32746 + 22 = 32768 falls outside the search window.
TEST(ZipListing, ArchiveCommentsFoundByTheSearch) {
  struct Case {
    size_t Length;
    TKivError Result;
  } Cases[] = {
      {0, errNone}, {10, errNone}, {100, errNone}, {32745, errNone}, {32746, errInvalidZip}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Length);
    std::string Comment;
    // Letters A to Z repeated, with no NUL, since a NUL would cut the comment short.
    for (size_t I = 0; I < C.Length; ++I) Comment += char('A' + I % 26);
    TScratchDir Dir;
    // A big stored entry, so the file is longer than the search window.
    WriteFileBytes(
        Dir / "c.zip",
        BuildZip({{"BIG.BIN", std::vector<uint8_t>(40000, 7)}, {"A.TXT", Bytes("abc")}}, Comment));
    const TListing L = ListAll(Dir / "c.zip");
    EXPECT_EQ(L.Result, C.Result);
    if (C.Result == errNone) {
      EXPECT_EQ(L.Entries.size(), 2u);
      EXPECT_EQ(L.ArchiveComment, Comment);
    } else {
      EXPECT_TRUE(L.Entries.empty());
      EXPECT_EQ(L.NumFiles, 0);
    }
  }
}

TEST(ZipListing, CommentEndsAtItsFirstNul) {
  TScratchDir Dir;
  // Both comments are built with explicit lengths, so the NUL and the text after it are really
  // written to the file.
  WriteFileBytes(Dir / "n.zip", BuildZip({{"A.TXT", Bytes("x"), 0, 0, -1, 0x58210000, 0, 20, 0, "",
                                           std::string("file\0note", 9)}},
                                         std::string("arch\0ive", 8)));
  const TListing L = ListAll(Dir / "n.zip");
  ASSERT_EQ(L.Entries.size(), 1u);
  EXPECT_EQ(L.Entries[0].Comment, "file");
  EXPECT_EQ(L.ArchiveComment, "arch");
}

TEST(ZipListing, WithoutCommentTheEndRecordIsReadDirectly) {
  TScratchDir Dir;
  // Entry data far larger than the search window: a search would read it.
  WriteFileBytes(Dir / "big.zip",
                 BuildZip({{"BIG.BIN", std::vector<uint8_t>(300000, 1)}, {"B.TXT", Bytes("b")}}));
  const TListing L = ListAll(Dir / "big.zip");
  ASSERT_EQ(L.Result, errNone);
  EXPECT_EQ(L.Entries.size(), 2u);
  // The last 22 bytes and the directory: a search would fetch 32 KiB more.
  EXPECT_LT(KivZipUnit().ArchiveFile.BytesFetched(), 1000u);
  // The same archive with a comment needs the search.
  WriteFileBytes(
      Dir / "big2.zip",
      BuildZip({{"BIG.BIN", std::vector<uint8_t>(300000, 1)}, {"B.TXT", Bytes("b")}}, "c"));
  ASSERT_EQ(ListAll(Dir / "big2.zip").Entries.size(), 2u);
  // With a one-byte comment the end record no longer fills the last 22 bytes. The 300000-byte
  // entry makes the whole search window available, so at least 32768 bytes are fetched.
  EXPECT_GE(KivZipUnit().ArchiveFile.BytesFetched(), 32768u);
}

TEST(ZipListing, EmptyArchiveAndPlainProgram) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "empty.zip", BuildZip({}));
  // An archive with no entries and no comment is nothing but the 22-byte end record.
  EXPECT_EQ(fs::file_size(Dir / "empty.zip"), 22u);
  TListing L = ListAll(Dir / "empty.zip");
  EXPECT_EQ(L.Result, errNone);
  EXPECT_TRUE(L.Entries.empty());
  EXPECT_TRUE(L.TotalsFired);
  EXPECT_EQ(L.NumFiles, 0);
  EXPECT_EQ(L.ArchiveComment, "");

  // 600 bytes that start with MZ and are otherwise 0x90, so there is no end signature anywhere to
  // find.
  std::vector<uint8_t> Program = {'M', 'Z'};
  Program.resize(600, 0x90);
  WriteFileBytes(Dir / "prog.exe", Program);
  L = ListAll(Dir / "prog.exe");
  EXPECT_EQ(L.Result, errInvalidZip);
  EXPECT_TRUE(L.Entries.empty());
  EXPECT_TRUE(L.TotalsFired);
  EXPECT_EQ(L.NumFiles, 0);
  EXPECT_EQ(L.TotalPacked, 0);
  EXPECT_EQ(L.TotalUnpacked, 0);
}

TEST(ZipListing, ShorterThanAnEndRecordIsInvalidNotAnIOError) {
  TScratchDir Dir;
  // Each size is below 22, so a record that starts with the end signature cannot be complete. The
  // result must be errInvalidZip, not a read failure.
  for (size_t Size : {5u, 12u, 21u}) {
    std::vector<uint8_t> B = {'P', 'K', 5, 6};
    B.resize(Size, 0);
    WriteFileBytes(Dir / "short.zip", B);
    const TListing L = ListAll(Dir / "short.zip");
    EXPECT_EQ(L.Result, errInvalidZip) << Size;
  }
}

TEST(ZipListing, SelfExtractingProgramsListLikeTheBareArchive) {
  TScratchDir Dir;
  const auto Bare = BuildZip({{"A.TXT", Bytes("alpha")}, {"B/C.TXT", Bytes("beta")}}, "note");
  std::vector<uint8_t> Stub = {'M', 'Z'};
  Stub.resize(1000, 0xCC);
  // Offsets left as in the bare archive: the stub was simply prepended.
  std::vector<uint8_t> Unadjusted = Stub;
  Unadjusted.insert(Unadjusted.end(), Bare.begin(), Bare.end());
  WriteFileBytes(Dir / "bare.zip", Bare);
  WriteFileBytes(Dir / "sfx.exe", Unadjusted);
  const TListing A = ListAll(Dir / "bare.zip");
  const TListing B = ListAll(Dir / "sfx.exe");
  ASSERT_EQ(A.Result, errNone);
  ASSERT_EQ(B.Result, errNone);
  ASSERT_EQ(B.Entries.size(), 2u);
  for (size_t I = 0; I < 2; ++I) EXPECT_EQ(A.Entries[I].Stored, B.Entries[I].Stored);
  EXPECT_EQ(B.ArchiveComment, "note");
  // The stub is 1000 bytes and the directory offsets were not adjusted, so the reader shifts every
  // offset by exactly the stub length.
  EXPECT_EQ(KivZipUnit().ZipShift, 1000);

  if (HaveTool("zip")) {
    // zip -A fixes the offsets: no shift is applied then.
    WriteFileBytes(Dir / "sfx2.exe", Unadjusted);
    // zip -A rewrites the offsets to account for the stub, so afterwards the stored offsets are
    // already right.
    ASSERT_EQ(RunCommand("zip -qA " + ShellQuote(Dir / "sfx2.exe")), 0);
    const TListing C = ListAll(Dir / "sfx2.exe");
    EXPECT_EQ(C.Result, errNone);
    EXPECT_EQ(C.Entries.size(), 2u);
    EXPECT_EQ(KivZipUnit().ZipShift, 0);
  }
}

TEST(ZipListing, FileCommentsExtraFieldsAndDirectories) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "f.zip",
                 BuildZip({{"docs/", {}, 0, 0, -1, 0x58210000, 0, 20, 0x10},
                           {"docs/readme.txt", Bytes("read me"), 0, 0, -1, 0x58210000, 0, 20, 0,
                            std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9), "the comment"},
                           {"noext", Bytes("x"), 0, 0, -1, 0x58210000, 0, 20, 0, "", "skipped one"},
                           {"", Bytes("y")},
                           {"last.txt", Bytes("z")}}));
  // "*.*" matches only names with a dot: docs/readme.txt and last.txt. It skips "noext", the
  // "docs/" directory and the nameless record. NumFiles counts only those two matches.
  TListing L = ListAll(Dir / "f.zip", "*.*");
  ASSERT_EQ(L.Result, errNone);
  ASSERT_EQ(L.Entries.size(), 2u);
  // Name is the last path part, while Stored keeps the full stored path.
  EXPECT_EQ(L.Entries[0].Name, "readme.txt");
  EXPECT_EQ(L.Entries[0].Stored, "docs/readme.txt");
  EXPECT_EQ(L.Entries[0].Comment, "the comment");
  EXPECT_EQ(L.Entries[1].Name, "last.txt");
  EXPECT_EQ(L.Entries[1].Comment, "");
  EXPECT_EQ(L.NumFiles, 2);

  // With "*" the directory entry is counted but not reported; the nameless
  // record never counts.
  L = ListAll(Dir / "f.zip", "*");
  EXPECT_EQ(L.Entries.size(), 3u);
  EXPECT_EQ(L.NumFiles, 4);
}

TEST(ZipListing, RatiosOfEntriesAndTotals) {
  TScratchDir Dir;
  // Each deflated spec declares an unpacked size of 1000 bytes, so the ratio is 100 minus
  // packed*100/unpacked: 500 gives 50, 100 gives 90, and 1200 would go negative and lists as 0.
  TZipEntrySpec Half{"H.TXT", std::vector<uint8_t>(500, 1), 8, 0x1234, 1000};
  TZipEntrySpec Tenth{"T.TXT", std::vector<uint8_t>(100, 1), 8, 0x1234, 1000};
  TZipEntrySpec Grew{"G.TXT", std::vector<uint8_t>(1200, 1), 8, 0x1234, 1000};
  TZipEntrySpec Empty{"E.TXT", {}, 0};
  WriteFileBytes(Dir / "r.zip", BuildZip({Half, Tenth, Grew, Empty}));
  const TListing L = ListAll(Dir / "r.zip");
  ASSERT_EQ(L.Entries.size(), 4u);
  EXPECT_EQ(L.Entries[0].Ratio, 50);
  EXPECT_EQ(L.Entries[1].Ratio, 90);
  EXPECT_EQ(L.Entries[2].Ratio, 0);
  EXPECT_EQ(L.Entries[3].Ratio, 0);
  EXPECT_EQ(L.Entries[0].Method, "Deflated");
  // Packed total is 500+100+1200+0 = 1800 and unpacked total is 3*1000 = 3000, so the total ratio
  // is 100 - 60 = 40.
  EXPECT_EQ(L.TotalPacked, 1800);
  EXPECT_EQ(L.TotalUnpacked, 3000);
  EXPECT_EQ(L.TotalRatio, 40);
}

TEST(ZipListing, InvalidDateListsAsZeroAndTheRestFollows) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "d.zip",
                 BuildZip({{"A.TXT", Bytes("a"), 0, 0, -1, 0xFFFFFFFF},
                           {"B.TXT", Bytes("b"), 0, 0, -1, DosStamp(2001, 1, 1, 12, 0, 0)}}));
  const TListing L = ListAll(Dir / "d.zip");
  ASSERT_EQ(L.Result, errNone);
  ASSERT_EQ(L.Entries.size(), 2u);
  EXPECT_EQ(L.Entries[0].Date, 0);
  // Date is a day count with the time of day as a fraction, so 12:00 adds .5 to the whole days.
  EXPECT_DOUBLE_EQ(L.Entries[1].Date, 36892.5);
}

TEST(ZipListing, InfoZipArchivesAgreeWithZipinfo) {
  SKIP_WITHOUT_TOOL("zip");
  SKIP_WITHOUT_TOOL("zipinfo");
  TScratchDir Dir;
  fs::create_directories(Dir.Path() / "src/sub");
  WriteFileText(Dir / "src/one.txt", std::string(5000, 'a'));
  WriteFileText(Dir / "src/sub/two.dat", "0123456789");
  WriteFileText(Dir / "src/README", "no dot");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "src") +
                       " && zip -qr ../t.zip . && printf 'hello' | zip -qz ../t.zip"),
            0);
  std::string Info;
  ASSERT_EQ(RunCommand("zipinfo -l " + ShellQuote(Dir / "t.zip"), &Info), 0);
  const TListing L = ListAll(Dir / "t.zip");
  ASSERT_EQ(L.Result, errNone);
  EXPECT_EQ(L.ArchiveComment, "hello");
  int Found = 0;
  for (const auto& E : L.Entries) {
    // zipinfo -l prints: perms ver os size tx packed method date time name
    std::istringstream In(Info);
    std::string Line;
    while (std::getline(In, Line)) {
      // A matching zipinfo line must end with the stored name and have a space just before it, so
      // one name that is a suffix of another cannot match the wrong line.
      if (Line.size() < E.Stored.size() ||
          Line.compare(Line.size() - E.Stored.size(), E.Stored.size(), E.Stored) != 0 ||
          Line[Line.size() - E.Stored.size() - 1] != ' ')
        continue;
      std::istringstream F(Line);
      std::string Perm, Ver, Os, Tx, Method;
      long Size, Packed;
      F >> Perm >> Ver >> Os >> Size >> Tx >> Packed >> Method;
      EXPECT_EQ(Size, E.Unpacked) << E.Stored;
      EXPECT_EQ(Packed, E.Packed) << E.Stored;
      // zipinfo's defN, defX, defF and defS are deflate at different levels; any other code is
      // taken as stored for this archive.
      EXPECT_EQ(Method == "defN" || Method == "defX" || Method == "defF" || Method == "defS"
                    ? "Deflated"
                    : "Stored",
                E.Method)
          << E.Stored;
      ++Found;
    }
  }
  // Only the three files match. zip -r also adds a sub/ directory entry, but the listing does not
  // report directories, so it never enters the loop.
  EXPECT_EQ(Found, 3);
}

TEST(ZipListing, ListingTwiceWithoutANewFileNameListsAgain) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}, {"B.TXT", Bytes("b")}}));
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  TListing First = ListArchive(Zip, Dir / "a.zip");
  int Second = 0;
  Zip.OnRead = [&](TObject*&) { ++Second; };
  // Activate reads the same archive again without a new SetFileName. OnRead, set only after the
  // first listing, is expected to fire once for each of the two entries.
  EXPECT_EQ(Zip.Activate(), errNone);
  EXPECT_EQ(First.Entries.size(), 2u);
  EXPECT_EQ(Second, 2);
}
