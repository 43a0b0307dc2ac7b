// Static-Huffman LZ of LZH -lh4- to -lh7- and ARJ methods 1-3: one decoder,
// the history size and the position-table width come from the row.
//
// Bits are MSB-first. A block starts with its command count (16 bits, 0 read
// as 65536), then three code tables:
// - the length code (19 symbols), lengths written as 3 bits, 7 meaning "7 plus
//   one for each further 1 bit, ended by a 0"; after the third length a 2-bit
//   count of zero lengths follows;
// - the command code (510 symbols: 256 literals, then match lengths 3..256),
//   lengths through the length code: 0 = one zero, 1 = 3+4 bits zeros,
//   2 = 20+9 bits zeros, n > 2 = length n - 2;
// - the position code (np symbols, its count in 4 or 5 bits), lengths as in
//   the length code but with no zero run.
// A table given with a count of 0 is one symbol (read in the count's width)
// that takes no bits. Position symbol p gives the distance 1 for p = 0 and
// 2^(p-1) + (p-1 more bits) + 1 otherwise. There is no end mark: the
// declared size ends the stream.
#include "extract/Decompress.h"
#include "extract/common/bit_input.h"
#include "extract/common/decoder.h"
#include "extract/common/huffman.h"
#include "extract/common/window.h"

namespace {
constexpr unsigned kLengthSymbols = 19; // NT
constexpr unsigned kCommandSymbols = 510;
constexpr unsigned kMaxPositionSymbols = 17;
constexpr unsigned kMinMatch = 3;

class TStaticHuffman final : public TStreamDecoder {
public:
  explicit TStaticHuffman(const TMethodRow& Row)
      : FHistory(RowWindowSize(Row)), FPositionSymbols(Row.Variant & 0xFF),
        FPositionBits(Row.Variant >> 8), FFill(Row.Kind == akArj ? wfRejectBeforeStart : wfSpaces) {
  }

  void Decode() override {
    if (!FWindow.Init(FHistory, FFill)) {
      FailEntry(errUnsupported, "not enough memory for the window");
      return;
    }
    const int64_t Size = DecompressUnit().UncompressedSize;
    uint32_t Left = 0; // commands left in the block
    while (FWindow.Total() < Size && !FWindow.Stopped()) {
      if (Left == 0) {
        Left = FIn.Read(16);
        if (Left == 0) Left = 65536;
        if (!ReadTables()) return;
      }
      --Left;
      const int C = FCommands.Decode(FIn);
      if (C < 256) {
        if (C < 0) return FWindow.Fail("invalid command code");
        FWindow.Put(uint8_t(C));
      } else {
        const uint32_t Len = uint32_t(C) - 256 + kMinMatch;
        const int P = FPositions.Decode(FIn);
        if (P < 0) return FWindow.Fail("invalid position code");
        uint32_t Dist = uint32_t(P);
        if (P > 1) Dist = (1u << (P - 1)) + FIn.Read(unsigned(P - 1));
        if (!FWindow.Copy(Dist + 1, Len))
          return FWindow.Fail(Dist >= FHistory ? "position beyond the history"
                                               : "position before the start of the data");
      }
      if (FIn.Overrun()) return FWindow.Fail("data ends early");
    }
    FWindow.Finish();
  }

private:
  // Lengths of the length code or the position code.
  bool ReadLengthTable(THuffmanTable& T, unsigned Symbols, unsigned CountBits, int ZeroRunAfter) {
    const unsigned N = FIn.Read(CountBits);
    if (N == 0) {
      const unsigned Only = FIn.Read(CountBits);
      if (Only >= Symbols) return FWindow.Fail("invalid single code"), false;
      T.BuildSingle(uint16_t(Only), 8, TBitOrder::MsbFirst);
      return true;
    }
    if (N > Symbols) return FWindow.Fail("too many code lengths"), false;
    uint8_t Len[kLengthSymbols > kMaxPositionSymbols ? kLengthSymbols : kMaxPositionSymbols] = {};
    for (unsigned I = 0; I < N;) {
      unsigned L = FIn.Read(3);
      if (L == 7) {
        while (FIn.Read(1) == 1) {
          if (++L > THuffmanTable::kMaxBits) return FWindow.Fail("code length too long"), false;
          if (FIn.Overrun()) return FWindow.Fail("data ends early"), false;
        }
      }
      Len[I++] = uint8_t(L);
      if (int(I) == ZeroRunAfter) {
        unsigned Zeros = FIn.Read(2);
        if (I + Zeros > N) return FWindow.Fail("zero run past the code lengths"), false;
        while (Zeros--) Len[I++] = 0;
      }
    }
    if (FIn.Overrun()) return FWindow.Fail("data ends early"), false;
    if (T.Build(Len, Symbols, 8, TBitOrder::MsbFirst) != THuffmanTable::hbOk)
      return FWindow.Fail("incomplete or over-full code lengths"), false;
    return true;
  }

  bool ReadCommandTable() {
    const unsigned N = FIn.Read(9);
    if (N == 0) {
      const unsigned Only = FIn.Read(9);
      if (Only >= kCommandSymbols) return FWindow.Fail("invalid single code"), false;
      FCommands.BuildSingle(uint16_t(Only), 12, TBitOrder::MsbFirst);
      return true;
    }
    if (N > kCommandSymbols) return FWindow.Fail("too many code lengths"), false;
    uint8_t Len[kCommandSymbols] = {};
    for (unsigned I = 0; I < N;) {
      const int C = FLengths.Decode(FIn);
      if (C < 0) return FWindow.Fail("invalid length code"), false;
      if (C > 2) {
        Len[I++] = uint8_t(C - 2);
        continue;
      }
      const unsigned Zeros = C == 0 ? 1 : C == 1 ? FIn.Read(4) + 3 : FIn.Read(9) + 20;
      if (I + Zeros > N) return FWindow.Fail("zero run past the code lengths"), false;
      I += Zeros;
      if (FIn.Overrun()) return FWindow.Fail("data ends early"), false;
    }
    if (FIn.Overrun()) return FWindow.Fail("data ends early"), false;
    if (FCommands.Build(Len, kCommandSymbols, 12, TBitOrder::MsbFirst) != THuffmanTable::hbOk)
      return FWindow.Fail("incomplete or over-full code lengths"), false;
    return true;
  }

  bool ReadTables() {
    return ReadLengthTable(FLengths, kLengthSymbols, 5, 3) && ReadCommandTable() &&
           ReadLengthTable(FPositions, FPositionSymbols, FPositionBits, -1);
  }

  TMsbBitInput FIn;
  TLzWindow FWindow;
  THuffmanTable FLengths, FCommands, FPositions;
  uint32_t FHistory;
  unsigned FPositionSymbols;
  unsigned FPositionBits;
  TWindowFill FFill;
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeStaticHuffman(const TMethodRow& Row) {
  return std::make_unique<TStaticHuffman>(Row);
}
