// What every listed kind shares: the walk moves forward or ends, a header
// cut short is not decoded, a second Activate lists again, damaged dates do
// not stop a listing.
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
TRarBlock RarFile(const std::string& Name, const std::string& Data) {
  TRarBlock B;
  B.Name = Name;
  B.Data = Bytes(Data);
  return B;
}

// Three entries A.TXT, B.TXT, C.TXT of each kind (ARJ: plus its archive
// header), with an end marker.
struct TSample {
  const char* Kind;
  std::vector<uint8_t> Bytes;
};
std::vector<TSample> Samples(bool EndMarkers = true) {
  TArjArchive Arj;
  TRarArchive Rar;
  std::vector<TLzhEntry> Lzh0, Lzh2;
  std::vector<TArcEntry> Arc, Pak;
  std::vector<TZipEntrySpec> Zip;
  for (const char* N : {"A.TXT", "B.TXT", "C.TXT"}) {
    const std::vector<uint8_t> D = Bytes(std::string(N) + " data");
    Arj.Entries.push_back({N, D});
    Rar.Blocks.push_back(RarFile(N, std::string(N) + " data"));
    Lzh0.push_back({N, "", D});
    Lzh2.push_back({N, "", D});
    Lzh2.back().Level = 2;
    Arc.push_back({N, D, -1, {}, 8});
    Pak.push_back({N, D, -1, {}, 10});
    Zip.push_back({N, D});
  }
  Arj.EndMarker = EndMarkers;
  if (EndMarkers) Rar.Blocks.push_back(RarEndBlock());
  return {{"ARJ", BuildArj(Arj)},
          {"LZH level 0", BuildLzh(Lzh0, EndMarkers)},
          {"LZH level 2", BuildLzh(Lzh2, EndMarkers)},
          {"ARC", BuildArc(Arc)},
          {"PAK", BuildArc(Pak)},
          {"RAR", BuildRar(Rar)},
          {"ZIP", BuildZip(Zip)}};
}
} // namespace

TEST(KindListing, SecondActivateWithoutNewFileNameListsAgain) {
  for (const TSample& S : Samples()) {
    SCOPED_TRACE(S.Kind);
    TScratchDir Dir;
    WriteFileBytes(Dir / "archive", S.Bytes);
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirUserDef);
    std::vector<std::string> Seen;
    int32_t Totals = -1;
    Zip.OnRead = [&](TObject*&) { Seen.push_back(Zip.EntryName); };
    Zip.OnTotals = [&](TObject*&, int32_t N) { Totals = N; };
    Zip.SetFileName(Dir / "archive");
    for (int Turn = 0; Turn < 2; ++Turn) {
      Seen.clear();
      EXPECT_EQ(Zip.Activate(), errNone) << Turn;
      EXPECT_EQ(Seen, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"})) << Turn;
      EXPECT_EQ(Totals, std::string(S.Kind) == "ARJ" ? 4 : 3) << Turn;
    }
  }
}

TEST(KindListing, ArchivesWithoutEndMarkerEndWithTheFile) {
  for (const TSample& S : Samples(false)) {
    const TListing L = ListBytes(S.Bytes);
    EXPECT_EQ(L.Result, errNone) << S.Kind;
    EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"})) << S.Kind;
  }
}

// The command-line tool lists every kind through the component.
TEST(KindListing, CommandLineToolListsEveryKind) {
  const char* const Kinds[] = {"arj", "lzh", "lzh", "arc", "pak", "rar", "zip"};
  const std::vector<TSample> All = Samples();
  for (size_t I = 0; I < All.size(); ++I) {
    TScratchDir Dir;
    WriteFileBytes(Dir / "archive", All[I].Bytes);
    std::string Out;
    EXPECT_EQ(RunCommand(ShellQuote(KIVZIP_CLI_PATH) + " list --json " +
                             ShellQuote(Dir / "archive") + " 2>/dev/null",
                         &Out),
              0)
        << All[I].Kind;
    const json J = json::parse(Out, nullptr, false);
    ASSERT_TRUE(J.is_object()) << All[I].Kind << ": " << Out;
    EXPECT_EQ(J["kind"], Kinds[I]);
    ASSERT_EQ(J["entries"].size(), 3u) << All[I].Kind;
    EXPECT_EQ(J["entries"][2]["name"], "C.TXT") << All[I].Kind;
  }
}

// Sizes come from the file: an entry whose next header would not lie beyond
// its own ends the walk, whatever follows.
TEST(KindListing, ChainsThatDoNotMoveForwardEnd) {
  const std::vector<uint8_t> D = Bytes("data");
  auto ArjWith = [&](uint32_t Packed) {
    TArjArchive A;
    A.Entries = {{"A.TXT", D}, {"B.TXT", D, -1, Packed}, {"C.TXT", D}};
    return BuildArj(A);
  };
  auto LzhWith = [&](uint8_t Level, uint32_t Packed) {
    std::vector<TLzhEntry> E = {{"A.TXT", "", D}, {"B.TXT", "", D, -1, Packed}, {"C.TXT", "", D}};
    for (auto& X : E) X.Level = Level;
    return BuildLzh(E);
  };
  auto ArcWith = [&](uint32_t Packed) {
    return BuildArc({{"A.TXT", D}, {"B.TXT", D, -1, Packed}, {"C.TXT", D}});
  };
  auto RarWith = [&](TRarBlock Bad) {
    TRarArchive A;
    A.Blocks = {RarFile("A.TXT", "data"), Bad, RarFile("C.TXT", "data")};
    return BuildRar(A);
  };
  // Header lengths of B.TXT: ARJ 4 + 37 + 4 + 2; LZH 2 + 27 and 26 + 8;
  // ARC 29; RAR 32 + 5.
  TRarBlock RarBack = RarFile("B.TXT", "data");
  RarBack.Packed = uint32_t(-37);
  TRarBlock RarNegative = RarFile("B.TXT", "data");
  RarNegative.Packed = 0x80000000u;
  TRarBlock TooShort = RarFile("B.TXT", "data");
  TooShort.HeaderSize = 3;
  TRarBlock HugeSub;
  HugeSub.Type = 0x7A;
  HugeSub.Packed = 0xFFFFFFF9u;
  struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Listed;
  } Cases[] = {
      {"ARJ back to itself", ArjWith(uint32_t(-47)), {"A.TXT", "B.TXT"}},
      {"ARJ negative", ArjWith(0xFFFFFF00u), {"A.TXT", "B.TXT"}},
      {"LZH 0 back to itself", LzhWith(0, uint32_t(-29)), {"A.TXT", "B.TXT"}},
      {"LZH 1 negative", LzhWith(1, 0x80000000u), {"A.TXT", "B.TXT"}},
      {"LZH 2 back to itself", LzhWith(2, uint32_t(-34)), {"A.TXT", "B.TXT"}},
      {"ARC back to itself", ArcWith(uint32_t(-29)), {"A.TXT", "B.TXT"}},
      {"ARC negative", ArcWith(0xFFFFFFFEu), {"A.TXT", "B.TXT"}},
      {"RAR back to itself", RarWith(RarBack), {"A.TXT", "B.TXT"}},
      {"RAR negative", RarWith(RarNegative), {"A.TXT", "B.TXT"}},
      {"RAR header shorter than a block", RarWith(TooShort), {"A.TXT"}},
      {"RAR block data past 2 GiB", RarWith(HugeSub), {"A.TXT"}},
  };
  for (const auto& C : Cases) {
    const TListing L = ListBytes(C.Bytes);
    EXPECT_EQ(L.Result, errNone) << C.What;
    EXPECT_EQ(EntryNames(L), C.Listed) << C.What;
    EXPECT_TRUE(L.TotalsFired) << C.What;
  }
}

// A header the end of the file cuts short is not decoded (the header buffer
// would still hold parts of the one before).
TEST(KindListing, HeaderCutShortByTheEndOfTheFileIsNotReported) {
  for (const TSample& S : Samples()) {
    if (std::string(S.Kind) == "ZIP") continue; // its directory is found from the end
    SCOPED_TRACE(S.Kind);
    // The archive up to and including B.TXT, then the first bytes of C.TXT.
    const TListing Whole = ListBytes(S.Bytes);
    ASSERT_EQ(Whole.Entries.size(), 3u);
    for (size_t Cut : {3, 12, 20}) {
      std::vector<uint8_t> B = S.Bytes;
      // Find where C.TXT's header starts: its name is unique in the bytes.
      const std::string Name = "C.TXT";
      auto It = std::search(B.begin(), B.end(), Name.begin(), Name.end());
      ASSERT_NE(It, B.end());
      size_t At = size_t(It - B.begin());
      const size_t NameOffset = std::string(S.Kind) == "ARJ"           ? 34
                                : std::string(S.Kind) == "LZH level 0" ? 22
                                : std::string(S.Kind) == "LZH level 2" ? 27
                                : std::string(S.Kind) == "RAR"         ? 32
                                                                       : 2;
      At -= NameOffset;
      B.resize(At + Cut);
      const TListing L = ListBytes(B);
      EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "B.TXT"})) << Cut;
    }
  }
}

// An entry whose name or extension headers run past the end of the file is
// no entry: the listing stops before it and says the archive is cut short.
// Cut at every byte of the second entry's name (and of its extensions).
TEST(KindListing, EntryCutInsideItsNameOrExtensionsIsNotReported) {
  const std::vector<uint8_t> D = Bytes("some data");
  const std::string Name = "dir/exttime.txt";
  TArjArchive Arj;
  Arj.Entries = {{"A.TXT", D}, {Name, D}};
  TArjArchive ArjExt = Arj;
  ArjExt.Entries[1].ExtHeaders = {"EXTENSION"};
  auto Lzh = [&](uint8_t Level, const std::string& Dir) {
    std::vector<TLzhEntry> E = {{"A.TXT", "", D}, {Level == 0 ? Name : "exttime.txt", Dir, D}};
    for (auto& X : E) X.Level = Level;
    return BuildLzh(E);
  };
  TRarArchive Rar;
  Rar.Blocks = {RarFile("A.TXT", "some data"), RarFile("dir\\exttime.txt", "data"), RarEndBlock()};
  TRarArchive RarUnicode;
  RarUnicode.Blocks = Rar.Blocks;
  RarUnicode.Blocks[1].Name = RarUnicodeNameField("dir\\exttime.txt", u"dir\\\u00e9xttime.txt");
  RarUnicode.Blocks[1].Flags |= 0x200;
  struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Cut; // bytes of the second entry, found in the archive
    std::string Stored;
  } Cases[] = {
      {"ARJ", BuildArj(Arj), Name, Name},
      {"ARJ extended header", BuildArj(ArjExt), "EXTENSION", Name},
      {"LZH level 0", Lzh(0, ""), Name, Name},
      {"LZH level 1", Lzh(1, ""), "exttime.txt", "exttime.txt"},
      {"LZH level 1 directory extension", Lzh(1, "dir"), "dir", Name},
      {"LZH level 2", Lzh(2, "dir"), "exttime.txt", Name},
      {"RAR", BuildRar(Rar), "dir\\exttime.txt", Name},
      {"RAR Unicode name", BuildRar(RarUnicode),
       RarUnicodeNameField("dir\\exttime.txt", u"dir\\\u00e9xttime.txt"), "dir/\xC3\xA9xttime.txt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const TListing Whole = ListBytes(C.Bytes);
    ASSERT_EQ(Whole.Entries.size(), 2u);
    EXPECT_EQ(Whole.Entries[1].Stored, C.Stored);
    EXPECT_FALSE(Whole.CutShort);
    const std::vector<uint8_t> Key = Bytes(C.Cut);
    const auto It = std::search(C.Bytes.begin(), C.Bytes.end(), Key.begin(), Key.end());
    ASSERT_NE(It, C.Bytes.end());
    const size_t From = size_t(It - C.Bytes.begin());
    for (size_t Cut = From; Cut < From + C.Cut.size(); ++Cut) {
      const TListing L = ListBytes({C.Bytes.begin(), C.Bytes.begin() + ptrdiff_t(Cut)});
      EXPECT_EQ(L.Result, errNone) << Cut;
      EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT"})) << Cut;
      EXPECT_EQ(L.NumFiles, std::string(C.What).find("ARJ") == 0 ? 2 : 1) << Cut;
      EXPECT_EQ(L.TotalPacked, int32_t(D.size())) << Cut;
      EXPECT_TRUE(L.CutShort) << Cut;
    }
  }
}

TEST(KindListing, InvalidDatesListAsNoDateAndTheWalkGoesOn) {
  const std::vector<uint8_t> D = Bytes("data");
  TArcEntry ArcBad{"A.TXT", D, -1, {}, 8};
  ArcBad.Date = 0x0000; // day and month 0
  TLzhEntry LzhBad{"A.TXT", "", D};
  LzhBad.Stamp = 0xFFFFFFFF;
  TRarArchive Rar;
  Rar.Blocks = {RarFile("A.TXT", "data"), RarFile("B.TXT", "data")};
  Rar.Blocks[0].Stamp = 0x00000000;
  TArjArchive Arj;
  Arj.Entries = {{"A.TXT", D, -1, {}, 0, 0, 0xFFFFFFFF}, {"B.TXT", D}};
  const std::pair<const char*, std::vector<uint8_t>> Cases[] = {
      {"ARC", BuildArc({ArcBad, {"B.TXT", D, -1, {}, 8}})},
      {"LZH", BuildLzh({LzhBad, {"B.TXT", "", D}})},
      {"RAR", BuildRar(Rar)},
      {"ARJ", BuildArj(Arj)},
  };
  for (const auto& [Kind, B] : Cases) {
    const TListing L = ListBytes(B);
    ASSERT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "B.TXT"})) << Kind;
    EXPECT_EQ(L.Entries[0].Date, 0) << Kind;
    EXPECT_EQ(DateText(L.Entries[1].Date), "2001-01-01 12:00:00") << Kind;
  }
}

TEST(KindListing, ZooIsRefusedWithoutReadingIt) {
  TBytes Zoo;
  Zoo.str("ZOO 2.10 Archive.").u8(0x1A).zeros(2).u32(0xFDC4A7DC).u32(34).u32(0xFFFFFFDE);
  Zoo.u8(2).u8(0).zeros(64);
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zoo", Zoo.bytes());
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  bool Fired = false;
  Zip.OnRead = [&](TObject*&) { Fired = true; };
  Zip.OnTotals = [&](TObject*&, int32_t) { Fired = true; };
  Zip.SetFileName(Dir / "a.zoo");
  EXPECT_EQ(Zip.ArchiveKind, akZoo);
  // The file is gone: any attempt to open it would fail loudly.
  fs::remove(Dir / "a.zoo");
  EXPECT_EQ(Zip.Activate(), errUnsupported);
  EXPECT_EQ(KivZipUnit().ErrorCode, errUnsupported);
  EXPECT_FALSE(Fired);
}
