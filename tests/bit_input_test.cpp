#include "extract/Decompress.h"
#include "extract/LegacyStreams.h"

#include <gtest/gtest.h>

namespace {
// Points the driver's input at Bytes as one entry's compressed data.
void UseInput(const std::vector<uint8_t>& Bytes) {
  TDecompressUnit& D = DecompressUnit();
  D.InFile = nullptr;
  D.InMem = Bytes.data();
  D.InMemLeft = int64_t(Bytes.size());
  D.PackedLeft = int32_t(Bytes.size());
  D.InPos = 0;
  D.InCount = 0;
}
} // namespace

TEST(BitInput, LeastSignificantBitFirstThenMinusOneForever) {
  const std::vector<uint8_t> Bytes = {0xAB, 0xCD, 0xEF};
  UseInput(Bytes);
  TBitInput In;
  EXPECT_EQ(In.ReadBits(4), 0xB);
  EXPECT_EQ(In.ReadBits(8), 0xDA);
  EXPECT_EQ(In.ReadBits(12), 0xEFC);
  EXPECT_EQ(In.ReadBits(1), -1);
  EXPECT_EQ(In.ReadBits(1), -1);
}

TEST(BitInput, LeftoverBitsShorterThanTheWidthAreDropped) {
  const std::vector<uint8_t> Bytes = {0xFF, 0x01};
  UseInput(Bytes);
  TBitInput In;
  EXPECT_EQ(In.ReadBits(9), 0x1FF);
  EXPECT_EQ(In.ReadBits(9), -1); // 7 bits left: fewer than asked
  EXPECT_EQ(In.ReadBits(1), -1); // and -1 from then on
}

TEST(BitInput, NoDataAtAll) {
  UseInput({});
  TBitInput In;
  EXPECT_EQ(In.ReadBits(9), -1);
}
