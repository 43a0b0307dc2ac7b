/*
 * Checks the LZH listing by comparing the entries from ListQuietly or ListBytes against three
 * sources: lsar's JSON for archives lha makes, fixture manifests, and archives BuildLzh writes by
 * hand. The expected values cover the 13-byte name cut of levels 0 and 1, the level-1 packed size
 * that includes extension headers, and attributes raised by 256 per level. They also cover dates,
 * the end marker and Shift-JIS names. Slashes and Shown turn expected names into the listing's
 * form. Tests that need lha, lsar, lhasa or fixtures skip or narrow their checks when these are
 * absent.
 */
#include "tests/support/OldArchives.h"

#include "archive/kinds.h"

#include <gtest/gtest.h>

namespace {
// Expected names use '/', while names cut from the header's raw bytes may hold '\'.
std::string Slashes(std::string S) {
  for (char& C : S)
    if (C == '\\') C = '/';
  return S;
}

// Entries whose stored name has no file-name part are counted, never shown.
bool Shown(const std::string& Stored) {
  // An empty name also counts as having no file-name part.
  return !Stored.empty() && Stored.back() != '/';
}
} // namespace

// Levels 0 and 1 as the format has them: the name matched and shown as the
// file name cut to 13 bytes, the size field of level 1 counting its extension
// headers. The stored path is whole at every level, the directory extension
// of levels 1 and 2 included. Level 2 with its Unix time.
TEST(LzhListing, MatchesWhatLsarSaysAboutArchivesLhaMakes) {
  SKIP_WITHOUT_TOOL("lha");
  SKIP_WITHOUT_TOOL("lsar");
  // UTC makes the listing's dates and lsar's comparable.
  TScopedTZ Utc("UTC");
  TScratchDir Dir;
  MakeFile(Dir, "A.TXT", Words(36), "199506151020.30");
  MakeFile(Dir, "BIG.TXT", Words(60000, 2), "200101011200.00");
  // A leap day at an even second, since DOS times keep only two-second steps.
  MakeFile(Dir, "NOISE.BIN", Noise(3000), "202402292359.58");
  MakeFile(Dir, "a_rather_long_file_name.text", Words(900, 4), "201505050505.04");
  // A file in a subdirectory, so the stored path has a directory part at every level.
  MakeFile(Dir, "sub/B.TXT", Words(700, 3), "201010101010.10");
  for (int Level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    const std::string Arc = Dir / ("t" + std::to_string(Level) + ".lzh");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && lha a" +
                         std::to_string(Level) + " " + ShellQuote(Arc) +
                         " A.TXT BIG.TXT NOISE.BIN a_rather_long_file_name.text sub/B.TXT"
                         " >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> Raw = ReadFileBytes(Arc);
    const json J = Lsar(Arc);
    ASSERT_TRUE(J.is_object());
    const json& Contents = J["lsarContents"];
    const TListing L = ListQuietly(Arc, "*");
    EXPECT_EQ(L.Result, errNone);
    ASSERT_EQ(L.Entries.size(), Contents.size());
    // Each header starts right behind the previous entry's data, at DataAt + Compressed, and the
    // first one starts at 0.
    size_t Header = 0; // where each header starts
    for (size_t I = 0; I < Contents.size(); ++I) {
      const json& X = Contents[I];
      const TListedEntry& E = L.Entries[I];
      const int32_t Compressed = X["XADCompressedSize"];
      const size_t DataAt = X["XADDataOffset"];
      SCOPED_TRACE(X["XADFileName"].get<std::string>());
      EXPECT_EQ(E.Stored, X["XADFileName"].get<std::string>());
      if (Level < 2) {
        // Takes the first 13 bytes of the header's name, turns '\' into '/', then keeps the part
        // after the last '/'. So "a_rather_long_file_name.text" lists as "a_rather_long". If there
        // is no '/', find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole name.
        const std::string Cut =
            Slashes(X["LHAHeaderFileNameData"].get<std::string>().substr(0, 13));
        EXPECT_EQ(E.Name, Cut.substr(Cut.find_last_of('/') + 1));
      }
      // Level 1 counts the extension headers between the base header and
      // the data as packed.
      const int32_t Extensions = Level == 1 ? int32_t(DataAt - (Header + 2 + Raw[Header])) : 0;
      EXPECT_EQ(E.Packed, Compressed + Extensions);
      EXPECT_EQ(E.Unpacked, X["XADFileSize"].get<int32_t>());
      // Character 3 of the method name, for example '5' of "-lh5-".
      EXPECT_EQ(E.MethodCode, uint8_t(X["XADCompressionName"].get<std::string>()[3]));
      // The DOS attribute plus 256 times the level, so 0x20 at level 1 gives 288.
      EXPECT_EQ(E.ExternalAttr, X["XADDOSFileAttributes"].get<uint32_t>() + 256u * Level);
      // Only the first 19 characters of lsar's date, "YYYY-MM-DD hh:mm:ss", are compared.
      EXPECT_EQ(DateText(E.Date), X["XADLastModificationDate"].get<std::string>().substr(0, 19));
      // The listing gives neither a CRC nor a maker for these entries: both are 0.
      EXPECT_EQ(E.Crc, 0u);
      EXPECT_EQ(E.MadeBy, 0);
      Header = DataAt + size_t(Compressed);
    }
    EXPECT_EQ(L.NumFiles, int32_t(Contents.size()));
  }
}

TEST(LzhListing, NamesLongerThan13BytesAreCutAtLevels0And1) {
  for (uint8_t Level : {0, 1}) {
    // The fourth field is the declared unpacked size, as in FieldsByHeaderLevel.
    std::vector<TLzhEntry> E = {{"a_rather_long_file_name.text", "", Bytes("xyz"), 10, {}, '5'},
                                {"short.txt", "", Bytes("abc"), 3, {}, '0'}};
    for (auto& X : E) X.Level = Level;
    const std::vector<uint8_t> Lzh = BuildLzh(E);
    struct {
      const char* Spec;
      std::vector<std::string> Names;
    } Cases[] = {{"*", {"a_rather_long", "short.txt"}},
                 {"*.text", {}},
                 {"a_rather_lon?", {"a_rather_long"}},
                 {"*.txt", {"short.txt"}}};
    // Matching uses the cut name, so "*.text" finds nothing and "a_rather_lon?" finds
    // "a_rather_long".
    for (const auto& C : Cases) {
      const TListing L = ListBytes(Lzh, C.Spec);
      std::vector<std::string> Names;
      for (const auto& X : L.Entries) Names.push_back(X.Name);
      EXPECT_EQ(Names, C.Names) << C.Spec << " level " << int(Level);
    }
  }
}

TEST(LzhListing, FieldsByHeaderLevel) {
  TScopedTZ Utc("UTC");
  std::vector<TLzhEntry> E(5);
  // Attributes rise by 256 per level, giving 32, 288 and 544 below, and 16 for the 0x10 entry at
  // level 0.
  E[0] = {"L0.TXT", "", Bytes("12345"), 100, {}, '5', 0, 0x20, DosStamp(2001, 1, 1, 12, 0, 0)};
  E[1] = {"L1.TXT", "", Bytes("12"), 2, {}, '0', 1, 0x20, DosStamp(1995, 6, 15, 10, 20, 30)};
  // Level 2: a Unix time (2024-02-29 23:59:59) and the directory extension.
  E[2] = {"readme.txt", "docs/sub", Bytes("123"), 4, {}, '1', 2, 0x20, 1709251199};
  // A DOS stamp of 0 is no valid date, so the date is blank. The Unix time 0 on the next line, at
  // level 2, lists as the epoch.
  E[3] = {"D.TXT", "", Bytes("1"), 1, {}, 'd', 0, 0x10, 0};  // no valid date: blank
  E[4] = {"S6.TXT", "", Bytes("1"), 1, {}, '6', 2, 0x20, 0}; // Unix time 0 is a date
  const TListing L = ListBytes(BuildLzh(E));
  ASSERT_EQ(L.Entries.size(), 5u);
  struct {
    const char *Name, *Stored, *Method;
    uint16_t Code;
    uint32_t Attr;
    const char* Date;
    int32_t Packed, Unpacked;
  } Want[] = {
      {"L0.TXT", "L0.TXT", "Frozen-5", '5', 32, "2001-01-01 12:00:00", 5, 100},
      {"L1.TXT", "L1.TXT", "Stored", '0', 288, "1995-06-15 10:20:30", 2, 2},
      {"readme.txt", "docs/sub/readme.txt", "Frozen-1", '1', 544, "2024-02-29 23:59:59", 3, 4},
      {"D.TXT", "D.TXT", "Unknown", 'd', 16, "", 1, 1},
      {"S6.TXT", "S6.TXT", "Unknown", '6', 544, "1970-01-01 00:00:00", 1, 1},
  };
  for (size_t I = 0; I < std::size(Want); ++I) {
    const TListedEntry& X = L.Entries[I];
    SCOPED_TRACE(Want[I].Name);
    EXPECT_EQ(X.Name, Want[I].Name);
    EXPECT_EQ(X.Stored, Want[I].Stored);
    EXPECT_EQ(X.Method, Want[I].Method);
    EXPECT_EQ(X.MethodCode, Want[I].Code);
    EXPECT_EQ(X.ExternalAttr, Want[I].Attr);
    EXPECT_EQ(DateText(X.Date), Want[I].Date);
    EXPECT_EQ(X.Packed, Want[I].Packed);
    EXPECT_EQ(X.Unpacked, Want[I].Unpacked);
  }
  // 5 bytes packed out of 100 unpacked is 95 percent saved.
  EXPECT_EQ(L.Entries[0].Ratio, 95);
  // These are sums over the five entries: packed 5+2+3+1+1 = 12 and unpacked 100+2+4+1+1 = 108.
  EXPECT_EQ(L.TotalPacked, 12);
  EXPECT_EQ(L.TotalUnpacked, 108);
}

TEST(LzhListing, EndsAtTheEndMarkerOrTheEndOfTheFile) {
  const std::vector<TLzhEntry> E = {{"A.TXT", "", Bytes("aa")}, {"B.TXT", "", Bytes("bb")}};
  // The three inputs are with the end marker, without it, and with one more header behind it. In
  // every case exactly the first two entries must be listed, so nothing behind the marker shows.
  std::vector<uint8_t> WithJunk = BuildLzh(E);
  const std::vector<uint8_t> Tail = BuildLzh({{"C.TXT", "", Bytes("cc")}}, false);
  WithJunk.insert(WithJunk.end(), Tail.begin(), Tail.end()); // behind the end marker
  for (const auto& Bytes : {BuildLzh(E, true), BuildLzh(E, false), WithJunk}) {
    const TListing L = ListBytes(Bytes);
    ASSERT_EQ(L.Entries.size(), 2u);
    EXPECT_EQ(L.Entries[1].Name, "B.TXT");
    EXPECT_EQ(L.NumFiles, 2);
  }
}

TEST(LzhListing, FixturesAsTheirManifestsSay) {
  SKIP_WITHOUT_FIXTURES();
  TScopedTZ Utc("UTC");
  const char* const Files[] = {
      "made/lzh_level0_lh5_lh0_longname.lzh",
      "made/lzh_level1.lzh",
      "made/lzh_level2_outside_model.lzh",
      "public/commons_test-amiga-l0-lh4.lha",
      "public/commons_test-msdos-l0.lha",
      "public/commons_test-msdos-l1.lha",
      "public/libarchive_test_read_format_lha_header0.lzh",
      "public/libarchive_test_read_format_lha_header1.lzh",
      "public/libxmp_l0_lzhuff1.lzh",
      "public/libxmp_l1_lzhuff5.lzh",
  };
  for (const char* F : Files) {
    SCOPED_TRACE(F);
    const json M = LoadFixture(F).Manifest;
    const TListing L = ListQuietly(FixturePath(F), "*");
    EXPECT_EQ(L.Result, errNone);
    // Next walks the listing in step with the manifest's shown entries. At the end it must equal
    // the listing size, so the listing has no extra entries.
    size_t Next = 0;
    for (const json& X : M["entries"]) {
      // Level 2 keeps the whole name as lsar gives it, while levels 0 and 1 use the manifest's
      // first 13 bytes.
      const bool Level2 = X["header_level"] == 2;
      // Levels 0 and 1 match and show the name cut to 13 bytes; the stored
      // path is whole.
      const std::string Name = Level2 ? X["name_lsar"].get<std::string>()
                                      : Slashes(X["name_first13"].get<std::string>());
      if (!Shown(Name)) continue;
      ASSERT_LT(Next, L.Entries.size()) << Name;
      const TListedEntry& E = L.Entries[Next++];
      EXPECT_EQ(E.Stored, X["name_lsar"].get<std::string>());
      EXPECT_EQ(E.Name, Name.substr(Name.find_last_of('/') + 1));
      EXPECT_EQ(E.Packed, X["packed"].get<int32_t>());
      EXPECT_EQ(E.Unpacked, X["unpacked"].get<int32_t>());
      EXPECT_EQ(E.MethodCode, X["method_char_code"].get<int>());
      EXPECT_EQ(E.ExternalAttr,
                X["attribute"].get<uint32_t>() + 256u * X["header_level"].get<unsigned>());
      // For level 2, the expected date comes from the manifest's lsar_differs record.
      const std::string Date = Level2 ? X["lsar_differs"]["dos_datetime"].get<std::string>()
                                      : X["dos_datetime"].get<std::string>();
      EXPECT_EQ(DateText(E.Date), Date);
    }
    EXPECT_EQ(Next, L.Entries.size());
  }
}

// Names from Japanese systems are Shift-JIS: a 0x5C after a lead byte is part
// of the character, and the name is shown as UTF-8. UTF-8 names and names in
// other code pages stay as stored.
TEST(LzhListing, ShiftJisNamesBecomeUtf8) {
  const std::string Hyoji = "\x95\x5C\x8E\xA6";          // 表示
  const std::string Tesuto = "\x83\x65\x83\x58\x83\x67"; // テスト
  struct {
    const char* What;
    uint8_t Level;
    std::string Name, Dir;
    const char *Stored, *Listed;
    bool LsarAgrees; // lsar -e Shift_JIS reads the same name
  } Cases[] = {
      {"0x5C as second byte", 0, Hyoji + ".txt", "", "表示.txt", "表示.txt", true},
      {"backslash between parts", 0, "dir\\" + Hyoji + ".txt", "", "dir/表示.txt", "表示.txt",
       true},
      {"level 1 directory", 1, Hyoji + ".txt", Hyoji, "表示/表示.txt", "表示.txt", true},
      {"level 2", 2, Tesuto + ".txt", Hyoji, "表示/テスト.txt", "テスト.txt", true},
      // 13 bytes end inside the sixth character: that half goes.
      {"cut inside a character", 0, "AB" + Tesuto + Tesuto + ".txt", "", "ABテストテスト.txt",
       "ABテストテス", true},
      {"half-width katakana", 0, "\xB6\xC5.txt", "", "ｶﾅ.txt", "ｶﾅ.txt", true},
      {"UTF-8 stays", 0, "\xC3\xA9t\xC3\xA9.txt", "", "\xC3\xA9t\xC3\xA9.txt",
       "\xC3\xA9t\xC3\xA9.txt", false},
      {"code page 437 stays", 0, "caf\x82.txt", "", "caf\x82.txt", "caf\x82.txt", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TLzhEntry E{C.Name, C.Dir, Bytes("data")};
    E.Level = C.Level;
    // NEXT.TXT behind each name shows that the listing stays in step after a name with non-ASCII
    // bytes.
    const std::vector<uint8_t> Lzh = BuildLzh({E, {"NEXT.TXT", "", Bytes("x")}});
    TScratchDir Dir;
    WriteFileBytes(Dir / "a.lzh", Lzh);
    const TListing L = ListQuietly(Dir / "a.lzh", "*");
    ASSERT_EQ(L.Entries.size(), 2u);
    EXPECT_EQ(L.Entries[0].Stored, C.Stored);
    // In the cut case, the first 13 bytes are 2 + 6 + 4 whole bytes plus the lead byte of the next
    // character, and that lone lead byte is dropped.
    EXPECT_EQ(L.Entries[0].Name, C.Listed);
    EXPECT_EQ(L.Entries[1].Name, "NEXT.TXT");
    // lsar, when present, is asked only about names it reads the same way, with -e giving the
    // encoding.
    if (!C.LsarAgrees || !HaveTool("lsar")) continue;
    std::string Out;
    ASSERT_EQ(RunCommand("lsar -e Shift_JIS -j " + ShellQuote(Dir / "a.lzh"), &Out), 0);
    const json J = json::parse(Out, nullptr, false);
    ASSERT_TRUE(J.is_object());
    EXPECT_EQ(J["lsarContents"][0]["XADFileName"], C.Stored);
  }
  // Matched as what they show.
  const std::vector<uint8_t> Lzh = BuildLzh({{Hyoji + ".txt", "", Bytes("data")}});
  // The wildcard matches the UTF-8 form the listing shows, not the stored bytes.
  EXPECT_EQ(ListBytes(Lzh, "表示.*").Entries.size(), 1u);
  EXPECT_EQ(ListBytes(Lzh, "*.txt").Entries.size(), 1u);
}

// Level 1 keeps the directory in an extension behind the header: the stored
// path has it, as at level 2, while the name stays the designed 13 bytes.
TEST(LzhListing, Level1DirectoryExtensionIsPartOfTheStoredPath) {
  std::vector<TLzhEntry> E = {{"nums.txt", "sub", Bytes("12345")},
                              {"a_rather_long_file_name.text", "docs/old", Bytes("abc")},
                              {"plain.txt", "", Bytes("p")}};
  // All three entries are at level 1, which keeps the directory in an extension.
  for (auto& X : E) X.Level = 1;
  const TListing L = ListBytes(BuildLzh(E), "*");
  ASSERT_EQ(L.Entries.size(), 3u);
  const char* const Stored[] = {"sub/nums.txt", "docs/old/a_rather_long_file_name.text",
                                "plain.txt"};
  const char* const Names[] = {"nums.txt", "a_rather_long", "plain.txt"};
  // The packed size counts the extension: type, directory and next size.
  const int32_t Packed[] = {5 + 1 + 3 + 2, 3 + 1 + 8 + 2, 1};
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_EQ(L.Entries[I].Stored, Stored[I]);
    EXPECT_EQ(L.Entries[I].Name, Names[I]);
    EXPECT_EQ(L.Entries[I].Packed, Packed[I]);
  }
  // The checks above need no tools; only the rest needs lha.
  SKIP_WITHOUT_TOOL("lha");
  TScratchDir Dir;
  MakeFile(Dir, "sub/nums.txt", "12345\n", "200101011200.00");
  const std::string Arc = Dir / "t.lzh";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) +
                       " && lha a1 t.lzh sub/nums.txt"
                       " >/dev/null 2>&1"),
            0);
  const TListing Made = ListQuietly(Arc, "*");
  ASSERT_EQ(Made.Entries.size(), 1u);
  EXPECT_EQ(Made.Entries[0].Stored, "sub/nums.txt");
  EXPECT_EQ(Made.Entries[0].Name, "nums.txt");
  // The lhasa check is optional: its listing line must show the full stored path.
  if (HaveTool("lhasa")) {
    std::string Out;
    RunCommand("lhasa l " + ShellQuote(Arc), &Out);
    EXPECT_NE(Out.find(" sub/nums.txt\n"), std::string::npos) << Out;
  }
}

// The conversion extraction uses for a name taken from an LZH header.
TEST(LzhListing, StoredNamesAsUtf8Paths) {
  struct {
    std::string Stored, Path;
  } Cases[] = {
      {"dir\\\x95\x5C\x8E\xA6.txt", "dir/表示.txt"}, // the 0x5C of 表 stays in it
      {"\xC3\xA9t\xC3\xA9\\a.txt", "\xC3\xA9t\xC3\xA9/a.txt"},
      {"caf\x82\\x.txt", "caf\x82/x.txt"},
      {"plain/name.txt", "plain/name.txt"},
  };
  // Backslashes become '/', except a 0x5C that is the second byte of a Shift-JIS character. UTF-8
  // and other bytes pass unchanged.
  for (const auto& C : Cases) EXPECT_EQ(LzhNameToUtf8Path(C.Stored), C.Path) << C.Stored;
}
