// The PPMd H model against 7-Zip's own encoder: 7z archives with the PPMd
// method carry the same model behind a different range coder, so a small
// decoder of that coder lets the model be checked on any data, including
// memory small enough to make the model restart.
#include "extract/ppmd/model_h.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {
// The range coder of the 7z container (a top-value coder, no low end).
class T7zRangeDecoder {
public:
  T7zRangeDecoder(const uint8_t* P, size_t N) : FPos(P), FEnd(P + N) {}
  bool Init() {
    if (ReadByte() != 0) return false;
    for (int I = 0; I < 4; ++I) FCode = FCode << 8 | ReadByte();
    return FCode < 0xFFFFFFFF;
  }
  uint32_t GetThreshold(uint32_t Total) { return FCode / (FRange /= Total); }
  void Decode(uint32_t Start, uint32_t Size) {
    FCode -= Start * FRange;
    FRange *= Size;
    Normalize();
  }
  uint32_t DecodeBit(uint32_t Size0, uint32_t Total) {
    const uint32_t Bound = (FRange / Total) * Size0;
    uint32_t Bit;
    if (FCode < Bound) {
      Bit = 0;
      FRange = Bound;
    } else {
      Bit = 1;
      FCode -= Bound;
      FRange -= Bound;
    }
    Normalize();
    return Bit;
  }

private:
  uint8_t ReadByte() { return FPos < FEnd ? *FPos++ : 0; }
  void Normalize() {
    while (FRange < (1u << 24)) {
      FCode = FCode << 8 | ReadByte();
      FRange <<= 8;
    }
  }
  const uint8_t* FPos;
  const uint8_t* FEnd;
  uint32_t FRange = 0xFFFFFFFF, FCode = 0;
};

uint64_t Le64(const uint8_t* P) {
  uint64_t V = 0;
  for (int I = 7; I >= 0; --I) V = V << 8 | P[I];
  return V;
}

// Text-like data with repeats, then noise, then a long run: the model grows,
// fills its memory and restarts.
std::vector<uint8_t> Sample(size_t N) {
  std::vector<uint8_t> V;
  const char* Words[] = {"solid ", "archive ", "window ", "filter ", "model ", "escape ",
                         "context ", "symbol\n", "the ", "of "};
  uint32_t S = 12345;
  while (V.size() < N / 2) {
    S = S * 1103515245u + 12345u;
    const char* W = Words[(S >> 16) % 10];
    V.insert(V.end(), W, W + std::strlen(W));
  }
  while (V.size() < N * 3 / 4) {
    S = S * 1103515245u + 12345u;
    V.push_back(uint8_t(S >> 13));
  }
  V.resize(N, 'z');
  return V;
}
} // namespace

TEST(PpmdH, DecodesWhat7zipEncodes) {
  SKIP_WITHOUT_TOOL("7z");
  struct TCase {
    unsigned Order;
    const char* Memory;
    size_t Size;
  } Cases[] = {{2, "1m", 300000}, {6, "1m", 1500000}, {16, "2m", 800000}, {32, "1m", 600000},
               {8, "16m", 200000}};
  for (const TCase& C : Cases) {
    TScratchDir Dir;
    const std::vector<uint8_t> Data = Sample(C.Size);
    WriteFileBytes(Dir / "data.bin", Data);
    const std::string Archive = Dir / "a.7z";
    ASSERT_EQ(RunCommand("7z a -bd -t7z -mhc=off -m0=PPMd:o=" + std::to_string(C.Order) +
                         ":mem=" + C.Memory + " " + ShellQuote(Archive) + " " +
                         ShellQuote(Dir / "data.bin") + " >/dev/null"),
              0);
    const std::vector<uint8_t> A = ReadFileBytes(Archive);
    ASSERT_GT(A.size(), 32u);
    // One packed stream from offset 32 to the header; the header names the
    // coder (id 03 04 01) with its order and memory.
    const uint64_t Packed = Le64(&A[12]);
    ASSERT_LE(32 + Packed, A.size());
    const uint8_t Id[] = {0x23, 0x03, 0x04, 0x01, 0x05};
    auto It = std::search(A.begin() + 32 + long(Packed), A.end(), Id, Id + 5);
    ASSERT_NE(It, A.end()) << "no PPMd coder in the header";
    const uint8_t* Props = &*It + 5;
    const unsigned Order = Props[0];
    const uint32_t Memory = uint32_t(Props[1]) | uint32_t(Props[2]) << 8 |
                            uint32_t(Props[3]) << 16 | uint32_t(Props[4]) << 24;
    EXPECT_EQ(Order, C.Order);

    TPpmdModelH Model;
    ASSERT_TRUE(Model.Allocate(Memory, Data.size()));
    Model.Init(Order);
    T7zRangeDecoder Rc(A.data() + 32, Packed);
    ASSERT_TRUE(Rc.Init());
    std::vector<uint8_t> Out;
    Out.reserve(Data.size());
    for (size_t I = 0; I < Data.size(); ++I) {
      const int Sym = Model.DecodeSymbol(Rc);
      if (Sym < 0) break;
      Out.push_back(uint8_t(Sym));
    }
    ASSERT_EQ(Out.size(), Data.size()) << "order " << C.Order << " memory " << C.Memory;
    EXPECT_TRUE(Out == Data) << "order " << C.Order << " memory " << C.Memory;
  }
}
