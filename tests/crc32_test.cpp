#include "extract/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

// zlib's crc32 as the oracle, over the lengths and alignments where the wide
// paths (128, 256 and 512 bits, as the processor has them) and the byte tables
// meet, and continued over pieces.
TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndSplit) {
  std::mt19937 Rng(42);
  std::vector<uint8_t> B(5000);
  for (auto& X : B) X = uint8_t(Rng());
  for (size_t Offset = 0; Offset < 16; ++Offset)
    for (size_t N = 0; N + Offset <= 800; ++N)
      ASSERT_EQ(Crc32Update(0, B.data() + Offset, N),
                uint32_t(crc32(0, B.data() + Offset, uInt(N))))
          << "offset " << Offset << " length " << N;
  for (int I = 0; I < 200; ++I) {
    const size_t Split = Rng() % B.size();
    const uint32_t Whole = uint32_t(crc32(0, B.data(), uInt(B.size())));
    EXPECT_EQ(Crc32Update(Crc32Update(0, B.data(), Split), B.data() + Split, B.size() - Split),
              Whole);
  }
  EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}
