/*
 * Tests the ARJ lister against lsar's JSON output for archives made by the arj tool. It also uses
 * archives built in code by BuildArj for file-spec matching and totals, first-header sizes,
 * extended headers, methods, bad and Unix-time dates, and fixture manifests. ExpectAsLsarSays
 * compares entries by index, so the listing order must match lsar's. Tests whose dates depend on
 * the timezone pin it to UTC with TScopedTZ for their duration.
 */
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>

namespace {
// What lsar says about an ARJ archive, entry by entry.
void ExpectAsLsarSays(const TListing& L, const json& Lsar, const std::string& What) {
  ASSERT_TRUE(Lsar.is_object()) << What;
  const json& Contents = Lsar["lsarContents"];
  ASSERT_EQ(L.Entries.size(), Contents.size()) << What;
  for (size_t I = 0; I < Contents.size(); ++I) {
    const TListedEntry& E = L.Entries[I];
    const json& J = Contents[I];
    SCOPED_TRACE(What + ": " + J["XADFileName"].get<std::string>());
    // Stored keeps the path, such as sub/B.TXT, which is what lsar reports as the file name.
    EXPECT_EQ(E.Stored, J["XADFileName"].get<std::string>());
    EXPECT_EQ(E.Unpacked, J["XADFileSize"].get<int32_t>());
    EXPECT_EQ(E.Packed, J["XADCompressedSize"].get<int32_t>());
    EXPECT_EQ(E.Crc, uint32_t(J["ARJCRC32"].get<int64_t>()));
    EXPECT_EQ(E.MethodCode, J["ARJMethod"].get<int>());
    EXPECT_EQ(E.MadeBy, J["ARJVersion"].get<int>());
    EXPECT_EQ(E.Needed, J["ARJMinimumVersion"].get<int>());
    // The first 19 characters of lsar's date are "YYYY-MM-DD HH:MM:SS", the same width as
    // DateText.
    EXPECT_EQ(DateText(E.Date), J["XADLastModificationDate"].get<std::string>().substr(0, 19));
    // Empty even for BIG.TXT, which is given a file comment below, because per-file comments are
    // not kept in the listing.
    EXPECT_EQ(E.Comment, "");
  }
}
} // namespace

// Archives made by the Debian arj: DOS headers (-2d) and its own Unix ones,
// every method, an archive comment, a file comment, a stored path.
TEST(ArjListing, MatchesWhatLsarSaysAboutArchivesArjMakes) {
  SKIP_WITHOUT_TOOL("arj");
  SKIP_WITHOUT_TOOL("lsar");
  TScopedTZ Utc("UTC");
  TScratchDir Dir;
  MakeFile(Dir, "A.TXT", Words(36), "199506151020.30");
  MakeFile(Dir, "BIG.TXT", Words(60000, 2), "200101011200.00");
  MakeFile(Dir, "NOISE.BIN", Noise(3000), "202402292359.58");
  MakeFile(Dir, "EMPTY.TXT", "", "198001010000.00");
  MakeFile(Dir, "sub/B.TXT", Words(700, 3), "201010101010.10");
  WriteFileText(Dir / "acmt", "archive comment line\nsecond line\n");
  WriteFileText(Dir / "fcmt", "comment of one file\n");
  // Each -2d run writes DOS headers with the default method or with -m0 to -m4. The empty switch
  // leaves arj's own headers.
  const char* const Switches[] = {"-2d", "-2d -m0", "-2d -m2", "-2d -m3", "-2d -m4", ""};
  for (const char* S : Switches) {
    const std::string Arc = Dir / "t.arj", Q = ShellQuote(Arc);
    fs::remove(Arc);
    const std::string Cd = "cd " + ShellQuote(Dir.Path().string()) + " && ";
    // -z takes the archive comment from acmt. The arj c step below then uses -jz to give BIG.TXT
    // the comment in fcmt.
    ASSERT_EQ(RunCommand(Cd + "arj a " + S + " -zacmt " + Q +
                         " A.TXT BIG.TXT NOISE.BIN EMPTY.TXT sub/B.TXT >/dev/null 2>&1"),
              0);
    ASSERT_EQ(RunCommand(Cd + "arj c " + S + " " + Q + " BIG.TXT -jzfcmt >/dev/null 2>&1"), 0);
    const TListing L = ListQuietly(Arc, "*");
    ExpectAsLsarSays(L, Lsar(Arc), std::string("arj a ") + S);
    EXPECT_EQ(L.Result, errNone);
    EXPECT_EQ(L.ArchiveComment, "archive comment line\nsecond line\n");
    // The archive header ("t.arj") counts as a match, never in the totals.
    EXPECT_EQ(L.NumFiles, int32_t(L.Entries.size()) + 1);
    int32_t Packed = 0, Unpacked = 0;
    for (const auto& E : L.Entries) Packed += E.Packed, Unpacked += E.Unpacked;
    EXPECT_EQ(L.TotalPacked, Packed);
    EXPECT_EQ(L.TotalUnpacked, Unpacked);
  }
}

TEST(ArjListing, ArchiveHeaderCountsWhenItsNameMatchesButAddsNothing) {
  TArjArchive A;
  A.Name = "TEST.ARJ";
  A.Comment = "the archive comment";
  A.Entries = {{"A.TXT", Bytes("aaaa"), 10, {}, 1},
               {"B.DOC", Bytes("bbbbbb"), 20, {}, 2},
               {"C.BIN", Bytes("cc"), 30, {}, 0}};
  const std::vector<uint8_t> Arj = BuildArj(A);
  struct {
    const char* Spec;
    std::vector<std::string> Reported;
    // Traced: "*.*" matches the 3 entries plus the header, giving 4 files, 4+6+2 = 12 packed and
    // 10+20+30 = 60 unpacked. "*.ARJ" matches only TEST.ARJ, giving a count of 1 and zero totals.
    // The archive comment is reported whatever the spec.
    int32_t NumFiles, Packed, Unpacked;
  } Cases[] = {
      {"*.*", {"A.TXT", "B.DOC", "C.BIN"}, 4, 12, 60},
      {"*.TXT", {"A.TXT"}, 1, 4, 10},
      {"*.ARJ", {}, 1, 0, 0},
      {"*.XYZ", {}, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    const TListing L = ListBytes(Arj, C.Spec);
    std::vector<std::string> Names;
    for (const auto& E : L.Entries) Names.push_back(E.Name);
    EXPECT_EQ(Names, C.Reported) << C.Spec;
    EXPECT_EQ(L.NumFiles, C.NumFiles) << C.Spec;
    EXPECT_EQ(L.TotalPacked, C.Packed) << C.Spec;
    EXPECT_EQ(L.TotalUnpacked, C.Unpacked) << C.Spec;
    EXPECT_EQ(L.ArchiveComment, "the archive comment") << C.Spec;
  }
}

// The name follows the first header whatever its size; per-file comments
// and extended headers are passed over, and the next header is found.
TEST(ArjListing, HeaderShapesOfEveryArjVersion) {
  // The three sizes of the first header, with and without extended headers on the first entry. The
  // second entry must be found after all of them in every combination.
  for (uint8_t First : {30, 34, 46}) {
    for (bool Ext : {false, true}) {
      TArjArchive A;
      A.FirstHeaderSize = First;
      A.Entries = {{"ONE.TXT",
                    Bytes("11111"),
                    50,
                    {},
                    3,
                    0,
                    DosStamp(1999, 12, 31, 23, 59, 58),
                    0xDEADBEEF,
                    "a comment on one"},
                   {"dir/TWO.TXT", Bytes("22"), 2, {}, 0}};
      if (Ext) A.Entries[0].ExtHeaders = {"extended", "x"};
      const TListing L = ListBytes(BuildArj(A));
      SCOPED_TRACE(std::to_string(First) + (Ext ? " with extended headers" : ""));
      ASSERT_EQ(L.Entries.size(), 2u);
      const TListedEntry& E = L.Entries[0];
      EXPECT_EQ(E.Name, "ONE.TXT");
      EXPECT_EQ(E.Packed, 5);
      EXPECT_EQ(E.Unpacked, 50);
      // 5 packed bytes of 50 unpacked saves 90 percent.
      EXPECT_EQ(E.Ratio, 90);
      EXPECT_EQ(E.Crc, 0xDEADBEEFu);
      EXPECT_EQ(E.MethodCode, 3);
      EXPECT_EQ(E.Method, "2nd Fast");
      EXPECT_EQ(E.MadeBy, 11);
      EXPECT_EQ(E.Needed, 1);
      EXPECT_EQ(E.ExternalAttr, 0u);
      EXPECT_EQ(E.Comment, ""); // passed over, never kept
      EXPECT_EQ(DateText(E.Date), "1999-12-31 23:59:58");
      // Name drops the directory, while Stored keeps "dir/TWO.TXT".
      EXPECT_EQ(L.Entries[1].Name, "TWO.TXT");
      EXPECT_EQ(L.Entries[1].Stored, "dir/TWO.TXT");
      EXPECT_EQ(L.Entries[1].Method, "Stored");
      EXPECT_EQ(L.Entries[1].Ratio, 0);
    }
  }
}

TEST(ArjListing, MethodsDatesAndHosts) {
  TArjArchive A;
  TArjEntry Unknown{"M5.TXT", Bytes("x"), 1, {}, 5};
  // A date field of 0 gives no valid date.
  TArjEntry BadDate{"BAD.TXT", Bytes("x"), 1, {}, 1, 0, 0x00000000};
  // arj for Unix stores a Unix time in the date field: 2024-02-29 23:59:59.
  TArjEntry Unix{"UNIX.TXT", Bytes("x"), 1, {}, 4, 2, 1709251199};
  A.Entries = {Unknown, BadDate, Unix};
  TScopedTZ Utc("UTC");
  const TListing L = ListBytes(BuildArj(A));
  ASSERT_EQ(L.Entries.size(), 3u);
  EXPECT_EQ(L.Entries[0].Method, "Unknown");
  EXPECT_EQ(L.Entries[1].Method, "Most");
  // The entry is still listed with a blank date, and the entry after it is still reached.
  EXPECT_EQ(L.Entries[1].Date, 0); // no valid date: blank, and the walk goes on
  EXPECT_EQ(L.Entries[2].Method, "Fastest");
  EXPECT_EQ(DateText(L.Entries[2].Date), "2024-02-29 23:59:59");
}

TEST(ArjListing, FixturesAsTheirManifestsSay) {
  SKIP_WITHOUT_FIXTURES();
  TScopedTZ Utc("UTC");
  const char* const Files[] = {
      "made/arj_v2hdr_methods_comments.arj",  "made/arj310_default_headers.arj",
      "public/sharpcompress_Arj.store.arj",   "public/sharpcompress_Arj.method1.arj",
      "public/sharpcompress_Arj.method2.arj", "public/sharpcompress_Arj.method3.arj",
      "public/sharpcompress_Arj.method4.arj", "public/commons_long-name.arj",
  };
  for (const char* F : Files) {
    SCOPED_TRACE(F);
    const json M = LoadFixture(F).Manifest;
    const TListing L = ListQuietly(FixturePath(F), "*");
    EXPECT_EQ(L.Result, errNone);
    EXPECT_EQ(L.ArchiveComment, M["archive_header"]["comment"].get<std::string>());
    const json& Entries = M["entries"];
    ASSERT_EQ(L.Entries.size(), Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const json& X = Entries[I];
      const TListedEntry& E = L.Entries[I];
      // Names are read up to 2000 bytes.
      EXPECT_EQ(E.Stored, X["name"].get<std::string>().substr(0, 2000));
      EXPECT_EQ(E.Packed, X["packed"].get<int32_t>());
      EXPECT_EQ(E.Unpacked, X["unpacked"].get<int32_t>());
      EXPECT_EQ(E.MethodCode, X["method"].get<int>());
      EXPECT_EQ(E.Crc, std::stoul(X["crc"].get<std::string>(), nullptr, 16));
      EXPECT_EQ(E.MadeBy, X["archiver_version"].get<int>());
      EXPECT_EQ(E.Needed, X["min_version"].get<int>());
      std::string Date = X["dos_datetime"];
      // A manifest date starting "invalid" expects lsar's date when the host is 2, and a blank
      // date otherwise.
      if (Date.rfind("invalid", 0) == 0)
        Date = X["host_os"] == 2 ? X["lsar_differs"]["dos_datetime"].get<std::string>() : "";
      EXPECT_EQ(DateText(E.Date), Date);
    }
  }
}
