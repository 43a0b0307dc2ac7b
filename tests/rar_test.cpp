#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>

namespace {
std::vector<uint8_t> Bytes(const std::string& S) {
  return {S.begin(), S.end()};
}

TRarBlock File(const std::string& Name, const std::string& Data, int64_t Unpacked = -1) {
  TRarBlock B;
  B.Name = Name;
  B.Data = Bytes(Data);
  B.Unpacked = Unpacked;
  return B;
}

std::vector<std::string> Names(const TListing& L) {
  std::vector<std::string> N;
  for (const auto& E : L.Entries) N.push_back(E.Name);
  return N;
}
} // namespace

// The main header's size places the first block; a size above 13 means a
// comment the component does not unpack.
TEST(RarListing, MainHeaderSizePlacesTheFirstBlock) {
  struct {
    uint16_t Size;
    const char* Comment;
  } Cases[] = {
      {13, ""}, {20, "Archive Comment encrypted..."}, {40, "Archive Comment encrypted..."}};
  for (const auto& C : Cases) {
    TRarArchive A;
    A.MainHeaderSize = C.Size;
    A.Blocks = {File("A.TXT", "aaaa", 8), File("B.TXT", "bb")};
    const std::vector<uint8_t> Rar = BuildRar(A);
    ASSERT_EQ(Rar[7u + C.Size + 2], 0x74); // the first file block, at 7 + size
    const TListing L = ListBytes(Rar);
    EXPECT_EQ(L.Result, errNone);
    EXPECT_EQ(Names(L), (std::vector<std::string>{"A.TXT", "B.TXT"})) << C.Size;
    EXPECT_EQ(L.ArchiveComment, C.Comment) << C.Size;
    EXPECT_EQ(L.NumFiles, 2);
    EXPECT_EQ(L.TotalPacked, 6);
    EXPECT_EQ(L.TotalUnpacked, 10);
  }
}

TEST(RarListing, FileCommentsOnlyFromCommentSubBlocks) {
  TRarArchive A;
  TRarBlock WithComment = File("C1.TXT", "12345");
  WithComment.Comment = "ten bytes!";
  TRarBlock Hidden = File("SKIP.DAT", "xyz");
  Hidden.Comment = "a comment on an entry that does not match";
  // Extended times behind the name, with a byte that looks like a
  // comment sub-block: no comment.
  TRarBlock Extended = File("EXT.TXT", "e");
  Extended.Flags = 0x9000;
  Extended.AfterName = {0x00, 0xF0, 0x75, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                        0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // Bytes behind the name that are no sub-block at all.
  TRarBlock Other = File("OTHER.TXT", "o");
  Other.AfterName = Bytes("0123456789abcdefghij");
  A.Blocks = {WithComment, File("PLAIN.TXT", "p"), Hidden, Extended, Other, File("LAST.TXT", "l")};
  const TListing L = ListBytes(BuildRar(A), "*.TXT");
  ASSERT_EQ(Names(L),
            (std::vector<std::string>{"C1.TXT", "PLAIN.TXT", "EXT.TXT", "OTHER.TXT", "LAST.TXT"}));
  EXPECT_EQ(L.Entries[0].Comment, "ten bytes!");
  for (size_t I = 1; I < L.Entries.size(); ++I) EXPECT_EQ(L.Entries[I].Comment, "") << I;
  EXPECT_EQ(L.Entries[0].Packed, 5);
  EXPECT_EQ(L.Entries[4].Packed, 1);
}

TEST(RarListing, OnlyFileBlocksAreReportedAndTheEndBlockEnds) {
  TRarArchive A;
  TRarBlock NewSub; // a recovery record or comment block: header and data
  NewSub.Type = 0x7A;
  NewSub.Flags = 0x8000;
  NewSub.HeaderRest = Bytes("RR\x01\x02");
  NewSub.Data = Bytes(std::string(300, 'r'));
  TRarBlock OldComment; // short block without data
  OldComment.Type = 0x75;
  OldComment.Flags = 0;
  OldComment.HeaderRest = Bytes("\x05\x00\x0F\x30\x00\x00hello");
  // A file block without flag 0x8000: its stated size is not skipped.
  TRarBlock NoData = File("NODATA.TXT", "", 7);
  NoData.Flags = 0;
  NoData.Packed = 1000;
  A.Blocks = {NewSub,        File("A.TXT", "aaa"),  OldComment, NoData, File("B.TXT", "bb"),
              RarEndBlock(), File("AFTER.TXT", "x")};
  const TListing L = ListBytes(BuildRar(A));
  EXPECT_EQ(Names(L), (std::vector<std::string>{"A.TXT", "NODATA.TXT", "B.TXT"}));
  EXPECT_EQ(L.NumFiles, 3);
  EXPECT_EQ(L.TotalPacked, 3 + 1000 + 2);
}

TEST(RarListing, FieldsOfAFileBlock) {
  TRarArchive A;
  for (char M : {'0', '1', '2', '3', '4', '5', '6'}) {
    TRarBlock B = File(std::string("M") + M + ".TXT", "12", 8);
    B.Method = M;
    A.Blocks.push_back(B);
  }
  TRarBlock Full = File("dir\\sub\\FULL.TXT", "0123456789", 40);
  Full.Version = 29;
  Full.Stamp = DosStamp(2011, 6, 26, 14, 53, 46);
  Full.Crc = 0xBEC8A242;
  Full.Attr = 0x81A4;
  A.Blocks.push_back(Full);
  TRarBlock Large = File("LARGE.TXT", "lg"); // high size words come before the name
  Large.Flags = 0x8100;
  A.Blocks.push_back(Large);
  TRarBlock BadDate = File("BADDATE.TXT", "b");
  BadDate.Stamp = 0xFFFFFFFF;
  A.Blocks.push_back(BadDate);
  const TListing L = ListBytes(BuildRar(A));
  ASSERT_EQ(L.Entries.size(), 10u);
  const char* const Methods[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best", "Unknown"};
  for (size_t I = 0; I < 7; ++I) {
    EXPECT_EQ(L.Entries[I].Method, Methods[I]);
    EXPECT_EQ(L.Entries[I].MethodCode, 48 + I);
    EXPECT_EQ(L.Entries[I].Ratio, 75);
  }
  const TListedEntry& F = L.Entries[7];
  EXPECT_EQ(F.Name, "FULL.TXT");
  EXPECT_EQ(F.Stored, "dir/sub/FULL.TXT");
  EXPECT_EQ(F.MadeBy, 29);
  EXPECT_EQ(F.Needed, 0);
  EXPECT_EQ(F.Crc, 0xBEC8A242u);
  EXPECT_EQ(F.ExternalAttr, 0x81A4u);
  EXPECT_EQ(F.InternalAttr, 0);
  EXPECT_EQ(DateText(F.Date), "2011-06-26 14:53:46");
  EXPECT_EQ(F.Packed, 10);
  EXPECT_EQ(F.Unpacked, 40);
  EXPECT_EQ(L.Entries[8].Name, "LARGE.TXT");
  EXPECT_EQ(L.Entries[9].Name, "BADDATE.TXT");
  EXPECT_EQ(L.Entries[9].Date, 0);
}

TEST(RarListing, Rar5AndUnreadableMainHeadersAreRefused) {
  TRarArchive Five;
  Five.Rar5Marker = true;
  Five.Blocks = {File("A.TXT", "a")};
  TListing L = ListBytes(BuildRar(Five));
  EXPECT_EQ(L.Result, errUnsupported);
  EXPECT_TRUE(L.Entries.empty());
  EXPECT_TRUE(L.TotalsFired);
  EXPECT_EQ(L.NumFiles, 0);
  // Marker and part of a main header only.
  L = ListBytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0, 0});
  EXPECT_EQ(L.Result, errFOpen);
  EXPECT_TRUE(L.Entries.empty());
  EXPECT_TRUE(L.TotalsFired);
  EXPECT_EQ(L.NumFiles, 0);
}

TEST(RarListing, FixturesAsTheirManifestsSay) {
  SKIP_WITHOUT_FIXTURES();
  const char* const Files[] = {
      "made/rar_hand_stored.rar",
      "public/libarchive_test_read_format_rar.rar",
      "public/libarchive_test_read_format_rar_subblock.rar",
      "public/libarchive_test_read_format_rar_unicode.rar",
      "public/libarchive_test_read_format_rar_windows.rar",
      "public/sharpcompress_Rar.comment.rar",
      "public/sharpcompress_Rar.none.rar",
      "public/sharpcompress_Rar15.rar",
      "public/sharpcompress_Rar2.rar",
      "public/sharpcompress_Rar4.rar",
      "public/ssokolow_testfile.rar3.av.rar",
      "public/ssokolow_testfile.rar3.locked.rar",
      "public/ssokolow_testfile.rar3.rar",
      "public/ssokolow_testfile.rar3.rr.rar",
      "public/ssokolow_testfile.rar3.solid.rar",
  };
  for (const char* F : Files) {
    SCOPED_TRACE(F);
    const json M = LoadFixture(F).Manifest;
    const TListing L = ListQuietly(FixturePath(F), "*");
    EXPECT_EQ(L.Result, errNone);
    EXPECT_EQ(L.ArchiveComment, ""); // every main header here is 13 bytes
    // A name of "?" characters does not match "*": each "?" takes one "*".
    std::vector<json> Entries;
    for (const json& X : M["entries"]) {
      const std::string N = ManifestBytes(X["name"].get<std::string>());
      if (WildcardMatch(N.substr(N.find_last_of('\\') + 1), "*")) Entries.push_back(X);
    }
    ASSERT_EQ(L.Entries.size(), Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const json& X = Entries[I];
      const TListedEntry& E = L.Entries[I];
      std::string Stored = ManifestBytes(X["name"].get<std::string>());
      for (char& C : Stored)
        if (C == '\\') C = '/';
      EXPECT_EQ(E.Stored, Stored);
      EXPECT_EQ(E.Packed, X["packed"].get<int32_t>());
      EXPECT_EQ(E.Unpacked, X["unpacked"].get<int32_t>());
      EXPECT_EQ(E.MethodCode, X["method_code"].get<int>());
      EXPECT_EQ(E.Crc, std::stoul(X["crc"].get<std::string>(), nullptr, 16));
      EXPECT_EQ(E.ExternalAttr, std::stoul(X["attr"].get<std::string>(), nullptr, 16));
      EXPECT_EQ(E.MadeBy, X["unp_ver"].get<int>());
      EXPECT_EQ(DateText(E.Date), X["dos_datetime"].get<std::string>());
      // Header extensions of RAR 2.9 to 4 are no comment.
      EXPECT_EQ(E.Comment, "");
    }
  }
  const TListing Five = ListQuietly(FixturePath("public/ssokolow_testfile.rar5.rar"));
  EXPECT_EQ(Five.Result, errUnsupported);
  EXPECT_TRUE(Five.Entries.empty());
}
