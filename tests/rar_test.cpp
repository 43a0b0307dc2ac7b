#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>

namespace {
TRarBlock File(const std::string& Name, const std::string& Data, int64_t Unpacked = -1) {
  TRarBlock B;
  B.Name = Name;
  B.Data = Bytes(Data);
  B.Unpacked = Unpacked;
  return B;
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
    EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "B.TXT"})) << C.Size;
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
  ASSERT_EQ(EntryNames(L),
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
  EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "NODATA.TXT", "B.TXT"}));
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
    const json& Entries = M["entries"];
    ASSERT_EQ(L.Entries.size(), Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const json& X = Entries[I];
      const TListedEntry& E = L.Entries[I];
      // Names with flag 0x200 are listed in their Unicode form, as lsar does.
      std::string Stored = std::stoul(X["flags"].get<std::string>(), nullptr, 16) & 0x200
                               ? X["name_lsar"].get<std::string>()
                               : ManifestBytes(X["name"].get<std::string>());
      for (char& C : Stored)
        if (C == '\\') C = '/';
      EXPECT_EQ(E.Stored, Stored);
      EXPECT_EQ(E.Name, Stored.substr(Stored.find_last_of('/') + 1));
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

// Names stored in Unicode (flag 0x200): the OEM name, a NUL, then the packed
// Unicode form. The listing shows and matches the Unicode form, as UTF-8.
TEST(RarListing, UnicodeNamesAreListedAndMatchedAsUtf8) {
  using namespace std::string_literals;
  struct {
    const char* What;
    std::string Field;
    const char* Stored;
  } Cases[] = {
      {"Cyrillic, \"?\" in the OEM form", RarUnicodeNameField("????.txt", u"тест.txt"), "тест.txt"},
      {"two high halves", RarUnicodeNameField("dir\\??.txt", u"dir\\表ё.txt"), "dir/表ё.txt"},
      {"beyond the 16-bit plane", RarUnicodeNameField("?.txt", u"\U0001F600.txt"),
       "\U0001F600.txt"},
      // High half 04; commands 3 (copy 2), 1 (44 with the high half), 3 (copy 5).
      {"runs copied from the OEM name", "ab?cdefg\0\x04\xDC\x00\x44\x03"s, "abфcdefg"},
      // Commands 3 with bit 7 (3 characters, correction 0, high half 04), 3 (copy 4).
      {"corrected run", "ABC.txt\0\x04\xF0\x81\x00\x02"s, "сту.txt"},
      {"no NUL: UTF-8", "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt", "тест.txt"},
      // Command 2 without its second byte: the OEM name.
      {"packed form cut", "ABC.TXT\0\x00\x80\x41"s, "ABC.TXT"},
      {"run beyond the OEM name", "AB\0\x00\xC0\x05"s, "AB"},
  };
  TRarArchive A;
  for (const auto& C : Cases) {
    TRarBlock B = File(C.Field, "data");
    B.Flags |= 0x200;
    A.Blocks.push_back(B);
  }
  A.Blocks.push_back(RarEndBlock());
  TScratchDir Dir;
  WriteFileBytes(Dir / "u.rar", BuildRar(A));
  const TListing L = ListQuietly(Dir / "u.rar", "*");
  ASSERT_EQ(L.Entries.size(), std::size(Cases)) << testing::PrintToString(EntryNames(L));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const std::string Stored = Cases[I].Stored;
    EXPECT_EQ(L.Entries[I].Stored, Stored) << Cases[I].What;
    EXPECT_EQ(L.Entries[I].Name, Stored.substr(Stored.find_last_of('/') + 1)) << Cases[I].What;
  }
  EXPECT_EQ(L.NumFiles, int32_t(std::size(Cases)));
  EXPECT_EQ(EntryNames(ListQuietly(Dir / "u.rar", "т*.txt")),
            (std::vector<std::string>{"тест.txt", "тест.txt"}));
  // lsar reads the same names, save the damaged forms it treats its own way.
  const json J = Lsar(Dir / "u.rar");
  if (J.is_object()) {
    const json& Contents = J["lsarContents"];
    ASSERT_EQ(Contents.size(), std::size(Cases));
    for (size_t I = 0; I < 6; ++I)
      EXPECT_EQ(Contents[I]["XADFileName"], Cases[I].Stored) << Cases[I].What;
  }
}

// A name that ends exactly at the end of the file is read whole.
TEST(RarListing, NameEndingAtTheEndOfTheFileIsWhole) {
  TRarArchive A;
  A.Blocks = {File("A.TXT", "aa"), File("dir\\LAST.TXT", "")};
  const std::vector<uint8_t> Rar = BuildRar(A);
  ASSERT_EQ(Rar.back(), 'T');
  const TListing L = ListBytes(Rar);
  EXPECT_EQ(EntryNames(L), (std::vector<std::string>{"A.TXT", "LAST.TXT"}));
  ASSERT_EQ(L.Entries.size(), 2u);
  EXPECT_EQ(L.Entries[1].Stored, "dir/LAST.TXT");
  EXPECT_FALSE(L.CutShort);
}

// Main header flag 0x80: every block behind it is encrypted. The listing is
// refused before any of it is read as a block.
TEST(RarListing, EncryptedHeadersAreRefused) {
  TRarArchive A;
  A.MainFlags = 0x80;
  // Plain blocks where the encrypted ones would be: none may be listed.
  A.Blocks = {File("A.TXT", "aaaa"), File("B.TXT", "bb")};
  TScratchDir Dir;
  WriteFileBytes(Dir / "e.rar", BuildRar(A));
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  int Reads = 0;
  int32_t Files = -1;
  Zip.OnRead = [&](TObject*&) { ++Reads; };
  Zip.OnTotals = [&](TObject*&, int32_t N) { Files = N; };
  Zip.SetFileName(Dir / "e.rar");
  EXPECT_EQ(Zip.Activate(), errUnsupported);
  EXPECT_EQ(Zip.ErrorDetail, "encrypted headers");
  EXPECT_EQ(Reads, 0);
  EXPECT_EQ(Files, 0);
  // The same archive without the flag lists both: the flag alone refuses.
  A.MainFlags = 0;
  WriteFileBytes(Dir / "e.rar", BuildRar(A));
  Zip.SetFileName(Dir / "e.rar");
  EXPECT_EQ(Zip.Activate(), errNone);
  EXPECT_EQ(Zip.ErrorDetail, "");
  EXPECT_EQ(Reads, 2);
}
