// LArc's methods in LZH archives: -lzs- (2 KiB history) and -lz5- (4 KiB).
// A match names an absolute position in the encoder's ring, whose writing
// started at ring size - 17 (-lzs-) or - 18 (-lz5-); from the number of bytes
// written so far that gives the distance back.
//
// -lzs-: MSB-first bits; 1 + 8 bits a literal, 0 + 11 bits position + 4 bits
// (length - 2).
// -lz5-: bytes; a flag byte tells, from its low bit up, literal (1) or match
// (0) for the next eight items. A match is two bytes: position low 8 bits,
// then position high 4 bits and length - 3 in the low 4 bits. Its ring starts
// with a pattern (each byte 13 times, 0-255, 255-0, 128 zeros, spaces) that
// early matches copy from.
#include "extract/Decompress.h"
#include "extract/common/bit_input.h"
#include "extract/common/decoder.h"
#include "extract/common/window.h"

namespace {
constexpr uint32_t kLzsHistory = 2048;
constexpr uint32_t kLz5History = 4096;
constexpr uint32_t kLzsRingLead = 18; // ring start 2048-17, one more for the copy's -1
constexpr uint32_t kLz5RingLead = 19; // ring start 4096-18

// The byte at ring position C before the first output byte of -lz5-.
uint8_t Lz5Initial(uint32_t C) {
  if (C < 3328) return uint8_t(C / 13);
  if (C < 3584) return uint8_t(C - 3328);
  if (C < 3840) return uint8_t(255 - (C - 3584));
  if (C < 3968) return 0;
  return ' ';
}

class TLArcDecoder final : public TStreamDecoder {
public:
  explicit TLArcDecoder(const TMethodRow& Row) : FLz5(Row.Variant == 5) {}

  void Decode() override {
    const uint32_t History = FLz5 ? kLz5History : kLzsHistory;
    if (!FWindow.Init(History, wfSpaces)) {
      FailEntry(errUnsupported, "not enough memory for the window");
      return;
    }
    if (FLz5) {
      // Distance d from the first byte is ring position 4078 - d.
      uint8_t* Before = FWindow.Prefill();
      for (uint32_t D = 1; D <= History; ++D)
        Before[History - D] = Lz5Initial((History - 18 + History - D) % History);
    }
    const int64_t Size = DecompressUnit().UncompressedSize;
    unsigned Flags = 0, FlagsLeft = 0;
    while (FWindow.Total() < Size && !FWindow.Stopped()) {
      bool Literal;
      if (FLz5) {
        if (FlagsLeft == 0) {
          Flags = FIn.Read(8);
          FlagsLeft = 8;
        }
        Literal = Flags & 1;
        Flags >>= 1;
        --FlagsLeft;
      } else {
        Literal = FIn.Read(1);
      }
      if (Literal) {
        FWindow.Put(uint8_t(FIn.Read(8)));
      } else {
        uint32_t Pos, Len;
        if (FLz5) {
          const uint32_t Low = FIn.Read(8), High = FIn.Read(8);
          Pos = Low | (High & 0xF0) << 4;
          Len = (High & 0x0F) + 3;
        } else {
          Pos = FIn.Read(11);
          Len = FIn.Read(4) + 2;
        }
        const uint32_t Lead = FLz5 ? kLz5RingLead : kLzsRingLead;
        const uint32_t Dist = ((uint32_t(FWindow.Total()) - Pos - Lead) & (History - 1)) + 1;
        FWindow.Copy(Dist, Len); // 1..History: always inside the history
      }
      if (FIn.Overrun()) return FWindow.Fail("data ends early");
    }
    FWindow.Finish();
  }

private:
  TMsbBitInput FIn;
  TLzWindow FWindow;
  bool FLz5;
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeLArc(const TMethodRow& Row) {
  return std::make_unique<TLArcDecoder>(Row);
}
