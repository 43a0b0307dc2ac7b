// ARC method 8, "crunched" (a header byte giving 12 as the widest code, then
// LZW feeding the run-length stage) and method 9, "squashed" (LZW up to 13
// bits, no header, no runs). The LZW is Unix compress's in block mode: codes
// start at 9 bits, least significant bit first; 256 clears the table and 257
// is the first string. Codes are read in groups of as many bytes as the
// current width: when the width grows or the table is cleared, the rest of
// the group is skipped, as the encoder padded it.
#include "extract/arc/ArcCodecs.h"

namespace {
constexpr unsigned kInitialBits = 9;
constexpr int32_t kClear = 256;
constexpr int32_t kFirstFree = 257;

class TGroupCodes {
public:
  TGroupCodes(TArcInput& In, unsigned MaxBits)
      : FIn(In), FMaxBits(MaxBits), FMaxMaxCode(int32_t(1) << MaxBits) {}

  // The next code, or -1 at the end of the data.
  int32_t Next(int32_t FreeEntry) {
    if (FClear || FOffset >= FSize || FreeEntry > FMaxCode) {
      if (FreeEntry > FMaxCode) {
        ++FBits;
        FMaxCode = FBits == FMaxBits ? FMaxMaxCode : (int32_t(1) << FBits) - 1;
      }
      if (FClear) {
        FBits = kInitialBits;
        FMaxCode = (int32_t(1) << FBits) - 1;
        FClear = false;
      }
      unsigned N = 0;
      while (N < FBits) {
        const int B = FIn.Next();
        if (B < 0) break;
        FGroup[N++] = uint8_t(B);
      }
      if (N == 0) return -1;
      std::memset(FGroup + N, 0, sizeof(FGroup) - N);
      FOffset = 0;
      // Positions where a whole code still fits.
      FSize = N * 8 < FBits ? 0 : N * 8 - (FBits - 1);
      if (FOffset >= FSize) return -1;
    }
    const unsigned Byte = FOffset >> 3;
    const uint32_t Window = uint32_t(FGroup[Byte]) | uint32_t(FGroup[Byte + 1]) << 8 |
                            uint32_t(FGroup[Byte + 2]) << 16;
    const int32_t Code = int32_t((Window >> (FOffset & 7)) & ((uint32_t(1) << FBits) - 1));
    FOffset += FBits;
    return Code;
  }
  void Clear() { FClear = true; }
  int32_t MaxMaxCode() const { return FMaxMaxCode; }

private:
  TArcInput& FIn;
  unsigned FMaxBits;
  int32_t FMaxMaxCode;
  unsigned FBits = kInitialBits;
  int32_t FMaxCode = (int32_t(1) << kInitialBits) - 1;
  bool FClear = false;
  unsigned FOffset = 0;
  unsigned FSize = 0;
  uint8_t FGroup[16 + 3] = {};
};
} // namespace

void ArcUncompress(unsigned MaxBits, bool Rle) {
  TArcInput In;
  TGroupCodes Codes(In, MaxBits);
  TArcSink Sink(Rle);
  if (Rle) {
    // Method 8 names its widest code; ARC only ever wrote 12.
    const int Bits = In.Next();
    if (Bits < 0) return Sink.Finish();
    if (unsigned(Bits) != MaxBits)
      return FailEntry(errBadBlock, "crunched data of another code width than 12 bits");
  }
  const int32_t TableSize = Codes.MaxMaxCode();
  std::vector<uint16_t> Prefix(size_t(TableSize), 0);
  std::vector<uint8_t> Suffix(size_t(TableSize), 0);
  for (int32_t C = 0; C < 256; ++C) Suffix[size_t(C)] = uint8_t(C);
  std::vector<uint8_t> Stack(size_t(TableSize) + 1);
  const size_t Top = Stack.size();

  int32_t FreeEntry = kFirstFree;
  int32_t Code = Codes.Next(FreeEntry);
  if (Code < 0) return Sink.Finish();
  if (Code >= 256) return FailEntry(errBadBlock, "LZW data starts with a string code");
  int32_t OldCode = Code;
  uint8_t FinChar = uint8_t(Code);
  Sink.Put(FinChar);
  while (!Sink.Stopped() && (Code = Codes.Next(FreeEntry)) >= 0) {
    if (Code == kClear) {
      Codes.Clear();
      FreeEntry = kClear; // the next code defines a string nobody uses
      if ((Code = Codes.Next(FreeEntry)) < 0) break;
    }
    const int32_t InCode = Code;
    size_t Pos = Top;
    if (Code >= FreeEntry) {
      if (Code > FreeEntry) {
        Sink.Finish();
        return FailEntry(errBadBlock, "LZW code not yet defined");
      }
      // The string this code defines: the last one and its first byte.
      Stack[--Pos] = FinChar;
      Code = OldCode;
    }
    while (Code >= 256) {
      // After a clear, slot 256 keeps the string before it; a stale chain may
      // loop, which no encoder writes.
      if (Pos == 1) {
        Sink.Finish();
        return FailEntry(errBadBlock, "LZW string loops");
      }
      Stack[--Pos] = Suffix[size_t(Code)];
      Code = Prefix[size_t(Code)];
    }
    FinChar = uint8_t(Code);
    Stack[--Pos] = FinChar;
    Sink.Put(Stack.data() + Pos, Top - Pos);
    if (FreeEntry < TableSize) {
      Prefix[size_t(FreeEntry)] = uint16_t(OldCode);
      Suffix[size_t(FreeEntry)] = FinChar;
      ++FreeEntry;
    }
    OldCode = InCode;
  }
  Sink.Finish();
}
