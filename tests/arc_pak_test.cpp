/*
 * Tests the ARC/PAK lister against the nomarch tool and against archives built in code by BuildArc
 * or by hand. The lister must detect the kind from the first member's method, name methods
 * according to that kind, decode swapped DOS date words, handle 13-byte names and file specs, and
 * read method 1's shorter header. Nomarch parses `nomarch -lv` lines into records, and KindOf
 * wraps DetectArchiveKind. Tests that need arc or nomarch are skipped without them, while the
 * short-header test only skips its nomarch comparison.
 */
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
// Uppercases ASCII letters only. The lister's names are compared with Upper of nomarch's names, so
// the case nomarch prints in does not matter.
std::string Upper(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return S;
}

// One line of `nomarch -lv`: name, method, packed, unpacked, date, time, CRC.
struct TNomarchLine {
  std::string Name;
  int Method;
  int32_t Packed, Unpacked;
  std::string Date, Time;
  uint32_t Crc;
};
// Runs nomarch with stderr discarded and its exit status ignored, so a failed run simply yields no
// records. A line becomes a record only if all eight whitespace-separated fields parse. Header or
// blank lines are dropped, as are lines where a name containing spaces shifts the fields. The
// method name field is read and discarded.
std::vector<TNomarchLine> Nomarch(const std::string& Path) {
  std::string Out;
  RunCommand("nomarch -lv " + ShellQuote(Path) + " 2>/dev/null", &Out);
  std::vector<TNomarchLine> R;
  std::istringstream In(Out);
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream F(Line);
    TNomarchLine X;
    std::string MethodName, Crc;
    if (F >> X.Name >> X.Method >> MethodName >> X.Packed >> X.Unpacked >> X.Date >> X.Time >>
        Crc) {
      // The CRC column is parsed as hexadecimal.
      X.Crc = uint32_t(std::stoul(Crc, nullptr, 16));
      R.push_back(X);
    }
  }
  return R;
}

// Hands DetectArchiveKind a local copy of the path and a size starting at 0. Only the returned
// kind is used.
TArchiveKind KindOf(const std::string& Path) {
  std::string Name = Path;
  int64_t Size = 0;
  return DetectArchiveKind(Name, Size);
}
} // namespace

// arc picks the method per member and sorts members by name, so the first
// member decides the kind: stored, squeezed or crunched first is ARC,
// squashed first is PAK.
TEST(ArcListing, MatchesWhatNomarchSaysAboutArchivesArcMakes) {
  SKIP_WITHOUT_TOOL("arc");
  SKIP_WITHOUT_TOOL("nomarch");
  TScratchDir Dir;
  // The files are dated 2024-02-29 23:58:58, 2001-01-01 12:00:00 and 1995-06-15 10:20:30, a leap
  // day and even seconds, since DOS stamps keep seconds in steps of two.
  MakeFile(Dir, "AA_NOISE.BIN", Noise(3000), "202402292358.58");
  MakeFile(Dir, "BB_WORDS.TXT", Words(60000, 2), "200101011200.00");
  MakeFile(Dir, "CC_SMALL.TXT", Words(300, 3), "199506151020.30");
  struct {
    const char* Command;
    const char* Files;
    TArchiveKind Kind;
    int FirstMethod;
  } Cases[] = {
      {"a", "AA_NOISE.BIN BB_WORDS.TXT CC_SMALL.TXT", akArc, 2}, // stored first
      {"as", "BB_WORDS.TXT CC_SMALL.TXT", akArc, 2},             // everything stored
      {"a", "BB_WORDS.TXT CC_SMALL.TXT", akArc, 8},              // crunched first
      {"aq", "BB_WORDS.TXT CC_SMALL.TXT AA_NOISE.BIN", akArc, 2},
      {"aq", "BB_WORDS.TXT CC_SMALL.TXT", akPak, 9}, // squashed first
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string("arc ") + C.Command + " " + C.Files);
    // The archive is removed before each case so that arc builds it from scratch.
    const std::string Arc = Dir / "t.arc";
    fs::remove(Arc);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && arc " + C.Command + " " +
                         ShellQuote(Arc) + " " + C.Files + " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(KindOf(Arc), C.Kind);
    const std::vector<TNomarchLine> Peer = Nomarch(Arc);
    const TListing L = ListQuietly(Arc);
    EXPECT_EQ(L.Result, errNone);
    ASSERT_EQ(L.Entries.size(), Peer.size());
    ASSERT_FALSE(Peer.empty());
    // Checking the first method ties each case's expected kind to the method arc actually chose
    // first.
    EXPECT_EQ(Peer[0].Method, C.FirstMethod);
    int32_t Packed = 0;
    for (size_t I = 0; I < Peer.size(); ++I) {
      const TListedEntry& E = L.Entries[I];
      EXPECT_EQ(E.Name, Upper(Peer[I].Name));
      EXPECT_EQ(E.MethodCode, Peer[I].Method);
      EXPECT_EQ(E.Packed, Peer[I].Packed);
      EXPECT_EQ(E.Unpacked, Peer[I].Unpacked);
      EXPECT_EQ(E.Crc, Peer[I].Crc);
      // nomarch prints the date and the time to the minute, which are the first 16 characters of
      // DateText, "YYYY-MM-DD HH:MM".
      EXPECT_EQ(DateText(E.Date).substr(0, 16), Peer[I].Date + " " + Peer[I].Time);
      if (E.MethodCode == 9) {
        // Method 9 is named after the detected kind: "VARIBLE" in PAK and "Squashed" in ARC.
        EXPECT_EQ(E.Method, C.Kind == akPak ? "VARIBLE" : "Squashed");
      }
      Packed += E.Packed;
    }
    EXPECT_EQ(L.TotalPacked, Packed);
    // Seconds too, which nomarch leaves out (DOS times keep even seconds).
    EXPECT_EQ(DateText(L.Entries[Peer.size() - 1].Date), "1995-06-15 10:20:30");
  }
}

// Traced from the cases, ARC names methods 2 Stored, 3 Packed, 4 Squeezed, 5, 7 and 8 Crunched, 9
// Squashed, 10 to 12 PackN and 13 Unknown. PAK names 3 RLE, 8 and 9 VARIBLE, 10 Crushed, 11
// Distill and 12 Unknown. First methods 9 and 10 give PAK, while 2, 5 and 8 give ARC.
TEST(ArcListing, MethodNamesFollowTheDetectedKind) {
  const std::vector<uint8_t> Data = Bytes("data");
  struct {
    std::vector<uint8_t> Methods;
    TArchiveKind Kind;
    std::vector<std::string> Names;
  } Cases[] = {
      {{8, 9, 3, 12}, akArc, {"Crunched", "Squashed", "Packed", "Pack12"}},
      {{9, 8, 3, 10, 11}, akPak, {"VARIBLE", "VARIBLE", "RLE", "Crushed", "Distill"}},
      {{10, 11, 12}, akPak, {"Crushed", "Distill", "Unknown"}},
      {{2, 4, 7, 9, 10, 11},
       akArc,
       {"Stored", "Squeezed", "Crunched", "Squashed", "Pack10", "Pack11"}},
      {{5, 13}, akArc, {"Crunched", "Unknown"}},
  };
  for (const auto& C : Cases) {
    std::vector<TArcEntry> E;
    for (uint8_t M : C.Methods)
      E.push_back({"F" + std::to_string(E.size()) + ".DAT", Data, 9, {}, M});
    TScratchDir Dir;
    WriteFileBytes(Dir / "a", BuildArc(E));
    EXPECT_EQ(KindOf(Dir / "a"), C.Kind);
    const TListing L = ListQuietly(Dir / "a");
    std::vector<std::string> Names;
    for (const auto& X : L.Entries) Names.push_back(X.Method);
    EXPECT_EQ(Names, C.Names);
  }
}

TEST(ArcListing, DateWordsAreSwappedAndTheRecordIsDecoded) {
  // Swaps the two 16-bit halves, so that the time, 0x6000, ends up in the low half.
  EXPECT_EQ(SwapDateWords(0x60002A21), 0x2A216000u);
  // Bytes 21 2A 00 60 at offset 19: date 0x2A21, time 0x6000.
  TBytes B;
  // 1 + 1 + 13 name bytes ("A.TXT" plus 8 zeros) + 4 size bytes puts the date and time bytes at
  // offset 19.
  B.u8(0x1A).u8(8).str("A.TXT").zeros(8).u32(500);
  B.raw({0x21, 0x2A, 0x00, 0x60}).u16(0xBEEF).u32(1000).zeros(500).u8(0x1A).u8(0);
  const TListing L = ListBytes(B.bytes());
  ASSERT_EQ(L.Entries.size(), 1u);
  const TListedEntry& E = L.Entries[0];
  EXPECT_EQ(DateText(E.Date), "2001-01-01 12:00:00");
  EXPECT_EQ(E.Crc, 0xBEEFu);
  EXPECT_EQ(E.Packed, 500);
  EXPECT_EQ(E.Unpacked, 1000);
  // 500 packed bytes out of 1000 unpacked saves 50 percent.
  EXPECT_EQ(E.Ratio, 50);
  // ARC headers have no host versions, attributes or comments, so these fields stay zero or empty.
  EXPECT_EQ(E.MadeBy, 0);
  EXPECT_EQ(E.Needed, 0);
  EXPECT_EQ(E.ExternalAttr, 0u);
  EXPECT_EQ(E.Comment, "");
}

TEST(ArcListing, NamesWithinThirteenBytesAndFileSpec) {
  // A name fills the 13-byte field with its NUL or not at all. THIRTEEN_.TXT leaves no NUL, so it
  // is passed over and counted nowhere.
  std::vector<TArcEntry> E = {
      {"TWELVE_C.TXT", Bytes("1")},  // 12 bytes and its NUL: whole
      {"THIRTEEN_.TXT", Bytes("2")}, // 13 bytes, no NUL: no name, not reported
      {"B.DAT", Bytes("3")},
      {"C.TXT", Bytes("4")},
  };
  E[1].Date = 0; // an invalid date never matters for an entry that is passed over
  const std::vector<uint8_t> Arc = BuildArc(E);
  struct {
    const char* Spec;
    std::vector<std::string> Names;
    int32_t NumFiles;
  } Cases[] = {{"*.*", {"TWELVE_C.TXT", "B.DAT", "C.TXT"}, 3},
               {"*.TXT", {"TWELVE_C.TXT", "C.TXT"}, 2},
               {"C.*", {"C.TXT"}, 1},
               {"*", {"TWELVE_C.TXT", "B.DAT", "C.TXT"}, 3}};
  for (const auto& C : Cases) {
    const TListing L = ListBytes(Arc, C.Spec);
    std::vector<std::string> Names;
    for (const auto& X : L.Entries) Names.push_back(X.Name);
    EXPECT_EQ(Names, C.Names) << C.Spec;
    EXPECT_EQ(L.NumFiles, C.NumFiles) << C.Spec;
  }
}

// A first member with method 2 is detected as ARC and named Stored. Changing only byte 1 to method
// 1 makes detection refuse the archive, so listing it returns errUnsupported.
TEST(ArcListing, DetectionTakesEveryFullHeaderMethodAsArc) {
  // 0x1A 0x02: stored first, listed as ARC; 0x1A 0x01 has the short header.
  const std::vector<uint8_t> Stored = BuildArc({{"A.TXT", Bytes("abc"), 3, {}, 2}});
  TScratchDir Dir;
  WriteFileBytes(Dir / "s", Stored);
  EXPECT_EQ(KindOf(Dir / "s"), akArc);
  const TListing L = ListQuietly(Dir / "s");
  ASSERT_EQ(L.Entries.size(), 1u);
  EXPECT_EQ(L.Entries[0].Method, "Stored");
  std::vector<uint8_t> Old = Stored;
  Old[1] = 1;
  WriteFileBytes(Dir / "o", Old);
  EXPECT_EQ(KindOf(Dir / "o"), akUnknown);
  EXPECT_EQ(ListQuietly(Dir / "o").Result, errUnsupported);
}

// Method 1, the oldest, has a 25-byte header without the unpacked size; its
// data is stored as is, so it unpacks to its packed size.
TEST(ArcListing, OldStoredMembersHaveShorterHeaders) {
  // An unpacked size of -1 makes the unpacked size equal the data size (5, 15 and 2 in the cases
  // below). Last declares 40 for 6 bytes of data.
  const TArcEntry First{"A.TXT", Bytes("first"), -1, {}, 2};
  const TArcEntry Old{"OLD.TXT", Bytes("old stored data"), -1, {}, 1};
  // With no end marker, this member's 25-byte header plus 2 data bytes leave 27 bytes, too few for
  // a full 29-byte header. The reader must not require one.
  const TArcEntry Short{"OLD2.TXT", Bytes("ab"), -1, {}, 1}; // the file ends before 29 bytes
  const TArcEntry Last{"C.TXT", Bytes("third!"), 40, {}, 8};
  struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Names;
    std::vector<int32_t> Unpacked;
  } Cases[] = {
      {"between two others",
       BuildArc({First, Old, Last}),
       {"A.TXT", "OLD.TXT", "C.TXT"},
       {5, 15, 40}},
      {"two in a row",
       BuildArc({First, Old, Old, Last}),
       {"A.TXT", "OLD.TXT", "OLD.TXT", "C.TXT"},
       {5, 15, 15, 40}},
      {"last, no end marker", BuildArc({First, Short}, false), {"A.TXT", "OLD2.TXT"}, {5, 2}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TScratchDir Dir;
    WriteFileBytes(Dir / "a.arc", C.Bytes);
    const TListing L = ListQuietly(Dir / "a.arc");
    EXPECT_EQ(L.Result, errNone);
    std::vector<std::string> Names;
    std::vector<int32_t> Unpacked;
    int32_t Packed = 0, Total = 0;
    for (const auto& E : L.Entries) {
      Names.push_back(E.Name);
      Unpacked.push_back(E.Unpacked);
      Packed += E.Packed;
      Total += E.Unpacked;
      if (E.MethodCode == 1) {
        EXPECT_EQ(E.Method, "Stored");
        // A method 1 member unpacks to its packed size, so its ratio is 0.
        EXPECT_EQ(E.Ratio, 0);
        EXPECT_EQ(DateText(E.Date), "2001-01-01 12:00:00");
      }
    }
    EXPECT_EQ(Names, C.Names);
    EXPECT_EQ(Unpacked, C.Unpacked);
    EXPECT_EQ(L.NumFiles, int32_t(C.Names.size()));
    EXPECT_EQ(L.TotalPacked, Packed);
    EXPECT_EQ(L.TotalUnpacked, Total);
    // nomarch is optional here: without it the checks above still run, and only the comparison
    // with nomarch is skipped.
    if (!HaveTool("nomarch")) continue;
    const std::vector<TNomarchLine> Peer = Nomarch(Dir / "a.arc");
    ASSERT_EQ(Peer.size(), L.Entries.size());
    for (size_t I = 0; I < Peer.size(); ++I) {
      EXPECT_EQ(L.Entries[I].Name, Upper(Peer[I].Name));
      EXPECT_EQ(L.Entries[I].MethodCode, Peer[I].Method);
      EXPECT_EQ(L.Entries[I].Packed, Peer[I].Packed);
      EXPECT_EQ(L.Entries[I].Unpacked, Peer[I].Unpacked);
    }
  }
}

TEST(ArcListing, FixturesAsTheirManifestsSay) {
  SKIP_WITHOUT_FIXTURES();
  const char* const Files[] = {
      "made/arc_crunched_first.arc",           "made/arc_squashed_first_is_pak.arc",
      "made/arc_stored_first_unknown.arc",     "made/pak_hand_methods_10_11.pak",
      "public/libxmp_arc-method3.arc",         "public/libxmp_arc-method4.arc",
      "public/libxmp_arc-method9.arc",         "public/libxmp_depack_arc_pak10.pak",
      "public/sharpcompress_Arc.crunched.arc", "public/sharpcompress_Arc.squashed.arc",
      "public/sharpcompress_Arc.squeezed.arc", "public/sharpcompress_Arc.uncompressed.arc",
  };
  for (const char* F : Files) {
    SCOPED_TRACE(F);
    const json M = LoadFixture(F).Manifest;
    const json& Entries = M["entries"];
    // The first method decides: 2 to 8 is ARC, 9 to 11 PAK.
    const int First = Entries[0]["method"];
    // The kind is derived from the manifest's first method rather than stored, so it stays in step
    // with the rule the detector applies.
    const TArchiveKind Kind = First >= 9 ? akPak : akArc;
    EXPECT_EQ(KindOf(FixturePath(F)), Kind);
    const TListing L = ListQuietly(FixturePath(F), "*");
    EXPECT_EQ(L.Result, errNone);
    ASSERT_EQ(L.Entries.size(), Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const json& X = Entries[I];
      const TListedEntry& E = L.Entries[I];
      EXPECT_EQ(E.Name, X["name"].get<std::string>());
      EXPECT_EQ(E.MethodCode, X["method"].get<int>());
      EXPECT_EQ(E.Packed, X["packed"].get<int32_t>());
      EXPECT_EQ(E.Unpacked, X["unpacked"].get<int32_t>());
      // The manifest keeps the CRC as a hexadecimal string.
      EXPECT_EQ(E.Crc, std::stoul(X["crc16"].get<std::string>(), nullptr, 16));
      EXPECT_EQ(DateText(E.Date), X["dos_datetime"].get<std::string>());
      if (X["method"] == 9) {
        EXPECT_EQ(E.Method, Kind == akPak ? "VARIBLE" : "Squashed");
      }
    }
  }
  // A RISC OS member (method 0x82) is no ARC header this reader knows.
  EXPECT_EQ(KindOf(FixturePath("public/libxmp_arc-method2-spark.arc")), akUnknown);
}
