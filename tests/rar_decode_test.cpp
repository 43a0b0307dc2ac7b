// RAR decoders on the fixtures' packed data, entry after entry in archive
// order as a solid run needs them.
#include "extract/rar/solid.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RarBlocks.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

namespace {
struct TDecoded {
  TKivError Result;
  std::string Detail;
  std::vector<uint8_t> Bytes;
};

// Decodes every file entry of the archive in order through one solid run.
std::vector<TDecoded> DecodeAll(const std::vector<uint8_t>& Archive,
                                const std::vector<TRarFileBlock>& Blocks) {
  std::vector<TDecoded> Out;
  TSolidRun Run;
  for (const TRarFileBlock& B : Blocks) {
    TDecoded D{};
    if (!B.IsDirectory()) {
      const size_t Size = size_t(
          std::min<int64_t>(B.Facts.PackedSize, int64_t(Archive.size() - B.DataOffset)));
      D.Result = DecodeRarBuffer(Run, B.Facts, Archive.data() + B.DataOffset, Size, D.Bytes,
                                 &D.Detail);
    }
    Out.push_back(std::move(D));
  }
  return Out;
}
} // namespace

TEST(RarDecode, EveryFixtureEntryMatchesItsManifest) {
  const auto Fixtures = FixturesOfFormat("rar");
  if (Fixtures.empty()) GTEST_SKIP() << "no fixtures";
  int Checked = 0;
  for (const TFixture& F : Fixtures) {
    const std::vector<uint8_t> Archive = ReadFileBytes(F.Path);
    const auto Blocks = RarFileBlocks(Archive);
    if (Blocks.empty()) continue; // RAR 5
    const auto& Entries = F.Manifest["entries"];
    ASSERT_EQ(Blocks.size(), Entries.size()) << F.Name();
    const auto Decoded = DecodeAll(Archive, Blocks);
    for (size_t I = 0; I < Blocks.size(); ++I) {
      if (Blocks[I].IsDirectory() || !Entries[I].contains("sha256")) continue;
      const std::string Where = F.Name() + " " + Blocks[I].Name;
      if (Blocks[I].Flags & 0x04) {
        EXPECT_NE(Decoded[I].Result, errNone) << Where;
        continue;
      }
      EXPECT_EQ(Decoded[I].Result, errNone) << Where << ": " << Decoded[I].Detail;
      EXPECT_EQ(Sha256Hex(Decoded[I].Bytes), Entries[I]["sha256"].get<std::string>()) << Where;
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 20);
}
