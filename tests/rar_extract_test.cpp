// RAR archives through Extract with ExtractAnyKind: every fixture entry to
// its SHA-256, solid predecessors decoded into nowhere, refusals with words.
#include "tests/support/Fixtures.h"
#include "tests/support/OldArchives.h"
#include "tests/support/Sha256.h"

#include "extract/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
struct TRarRun {
  TKivError Result = errNone;
  std::vector<std::pair<std::string, TKivError>> Done; // every OnEntryDone
  std::vector<std::string> Details;                    // ErrorDetail of failures
};

TRarRun ExtractRar(const std::string& Archive, const std::string& Dir, const std::string& Name,
                   uint16_t Index, bool AnyKind = true, TExtractTarget Target = etFiles) {
  TRarRun R;
  TKivZip Zip(nullptr);
  Zip.SetExtractAnyKind(AnyKind);
  Zip.ExtractTarget = Target;
  Zip.SetExtractType(dirStored);
  Zip.SetFileSpec("*");
  Zip.SetFileName(Archive);
  Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError,
                         bool& Action) {
    R.Details.push_back(Zip.ErrorDetail);
    Action = false;
  };
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) { R.Done.push_back({F, E}); };
  TChdir In(Dir);
  Zip.Activate();
  R.Result = Zip.Extract(Name, Index);
  return R;
}
} // namespace

TEST(RarExtract, EveryFixtureEntryToItsSha256) {
  const auto Fixtures = FixturesOfFormat("rar");
  if (Fixtures.empty()) GTEST_SKIP() << "no fixtures";
  int Checked = 0;
  for (const TFixture& F : Fixtures) {
    if (F.Name().find("rar5") != std::string::npos) continue;
    TScratchDir Dir;
    const TRarRun R = ExtractRar(F.Path, Dir.Path().string(), "*", 0);
    EXPECT_EQ(R.Result, errNone) << F.Name();
    // Names stored as "????.txt" beside their Unicode form are matched by
    // the Unicode name, so every entry is extracted.
    const nlohmann::json Entries = F.Manifest["entries"];
    ASSERT_EQ(R.Done.size(), Entries.size()) << F.Name();
    for (size_t I = 0; I < Entries.size(); ++I) {
      const auto& [Path, Code] = R.Done[I];
      EXPECT_EQ(Code, errNone) << F.Name() << " " << Path;
      if (Entries[I].value("is_dir", false)) {
        EXPECT_TRUE(fs::is_directory(Path)) << Path;
        continue;
      }
      if (!Entries[I].contains("sha256")) continue;
      EXPECT_EQ(Sha256OfFile(Path), Entries[I]["sha256"].get<std::string>()) << F.Name() << " " << Path;
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 20);
}

// One entry of a solid archive: the entries before it are decoded into
// nowhere (nothing created), the chosen one comes out right.
TEST(RarExtract, OneEntryOfASolidArchive) {
  const TFixture F = LoadFixture("public/sharpcompress_Rar.comment.rar");
  if (!fs::exists(F.Path)) GTEST_SKIP() << "no fixtures";
  for (const uint16_t Index : {uint16_t(2), uint16_t(3)}) {
    TScratchDir Dir;
    const TRarRun R = ExtractRar(F.Path, Dir.Path().string(), "", Index);
    ASSERT_EQ(R.Done.size(), 1u);
    EXPECT_EQ(R.Done[0].second, errNone);
    EXPECT_EQ(Sha256OfFile(R.Done[0].first),
              F.Manifest["entries"][Index - 1]["sha256"].get<std::string>());
    size_t Files = 0;
    for (const auto& E : fs::recursive_directory_iterator(Dir.Path()))
      Files += E.is_regular_file();
    EXPECT_EQ(Files, 1u) << "index " << Index;
  }
  TScratchDir Dir;
  const TRarRun R = ExtractRar(F.Path, Dir.Path().string(), "test.jpg", 0);
  ASSERT_EQ(R.Done.size(), 1u);
  EXPECT_EQ(Sha256OfFile(R.Done[0].first), F.Manifest["entries"][2]["sha256"].get<std::string>());
}

TEST(RarExtract, RefusalsWithWords) {
  auto Entry = [](const std::string& Name, uint16_t Flags) {
    TRarBlock B;
    B.Name = Name;
    B.Data = {'a', 'b', 'c'};
    B.Crc = Crc32Update(0, B.Data.data(), 3);
    B.Flags = Flags;
    return B;
  };
  TRarArchive A;
  A.Blocks = {Entry("PLAIN.TXT", 0x8000), Entry("SECRET.TXT", 0x8004),
              Entry("SPLIT.TXT", 0x8002), Entry("LAST.TXT", 0x8000)};
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.rar", BuildRar(A));
  const TRarRun R = ExtractRar(Dir / "a.rar", Dir.Path().string(), "*", 0);
  ASSERT_EQ(R.Done.size(), 4u);
  EXPECT_EQ(R.Done[0].second, errNone);
  EXPECT_EQ(R.Done[1].second, errUnsupported);
  EXPECT_EQ(R.Done[2].second, errUnsupported);
  EXPECT_EQ(R.Done[3].second, errNone);
  EXPECT_EQ(R.Details, (std::vector<std::string>{"encrypted entry", "entry split across volumes"}));
  EXPECT_TRUE(fs::exists(Dir / "PLAIN.TXT"));
  EXPECT_TRUE(fs::exists(Dir / "LAST.TXT"));
  EXPECT_FALSE(fs::exists(Dir / "SECRET.TXT"));

  // Without ExtractAnyKind a RAR archive stays refused, as designed.
  TScratchDir Other;
  EXPECT_EQ(ExtractRar(Dir / "a.rar", Other.Path().string(), "*", 0, false).Result, errUnsupported);
  EXPECT_TRUE(fs::is_empty(Other.Path()));
}

// An encrypted entry inside a solid stream cannot be decoded, so the entries
// that continue the stream fail with words instead of decoding from a state
// that misses it; whether the gap was selected or passed over.
TEST(RarExtract, EncryptedEntryBreaksTheSolidStreamAfterIt) {
  const TFixture F = LoadFixture("public/sharpcompress_Rar.comment.rar");
  if (!fs::exists(F.Path)) GTEST_SKIP() << "no fixtures";
  std::vector<uint8_t> B = ReadFileBytes(F.Path);
  // The second file block gets the encrypted flag and a header CRC to match.
  size_t At = 7;
  int Files = 0;
  while (At + 7 <= B.size()) {
    const uint16_t Flags = uint16_t(B[At + 3] | B[At + 4] << 8);
    const size_t Size = size_t(B[At + 5] | B[At + 6] << 8);
    size_t Next = At + Size;
    if (Flags & 0x8000) Next += size_t(B[At + 7]) | size_t(B[At + 8]) << 8 |
                               size_t(B[At + 9]) << 16 | size_t(B[At + 10]) << 24;
    if (B[At + 2] == 0x74 && ++Files == 2) {
      ASSERT_TRUE(Flags & 0x10) << "the fixture's second file continues the stream";
      B[At + 3] |= 0x04;
      const uint32_t Crc = Crc32Update(0, B.data() + At + 2, Size - 2);
      B[At] = uint8_t(Crc);
      B[At + 1] = uint8_t(Crc >> 8);
      break;
    }
    ASSERT_GT(Next, At);
    At = Next;
  }
  ASSERT_EQ(Files, 2);
  TScratchDir Dir;
  WriteFileBytes(Dir / "s.rar", B);
  const struct {
    const char* What;
    const char* Name;
    uint16_t Index;
  } Cases[] = {{"every entry", "*", 0}, {"the entry after the gap by name", "test.jpg", 0},
               {"the entry after the gap by index", "", 3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TScratchDir Out;
    const TRarRun R = ExtractRar(Dir / "s.rar", Out.Path().string(), C.Name, C.Index);
    bool SawJpg = false;
    for (const auto& [Path, Code] : R.Done) {
      if (Path.find("test.jpg") == std::string::npos) continue;
      SawJpg = true;
      EXPECT_EQ(Code, errBadBlock);
      EXPECT_TRUE(!fs::exists(Path) || fs::file_size(Path) == 0) << "no bytes from a wrong state";
    }
    EXPECT_TRUE(SawJpg);
    EXPECT_NE(std::find(R.Details.begin(), R.Details.end(),
                        "solid entry whose predecessor in the stream did not decode"),
              R.Details.end());
  }
}
