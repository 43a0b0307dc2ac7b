// ARJ method 4 ("fastest"): LZ with no Huffman tables, MSB-first bits.
//
// A command starts with a length value: up to 7 one-bits, each adding the
// next power of two (1, 2, 4, ...) and widening the field that follows by one
// bit; a zero bit ends the run early. 0 means a literal (8 bits); n > 0 a
// match of n + 2 bytes, followed by its position the same way, with powers
// from 512 and a field of 9 to 13 bits (at most 4 one-bits); distance =
// position + 1. Nothing may be copied from before the first byte.
#include "extract/Decompress.h"
#include "extract/common/bit_input.h"
#include "extract/common/decoder.h"
#include "extract/common/window.h"

namespace {
class TArjFastest final : public TStreamDecoder {
public:
  explicit TArjFastest(const TMethodRow& Row) : FHistory(RowWindowSize(Row)) {}

  void Decode() override {
    if (!FWindow.Init(FHistory, wfRejectBeforeStart)) {
      FailEntry(errUnsupported, "not enough memory for the window");
      return;
    }
    const int64_t Size = DecompressUnit().UncompressedSize;
    while (FWindow.Total() < Size && !FWindow.Stopped()) {
      const uint32_t Len = ReadValue(0, 7, 1);
      if (Len == 0) {
        FWindow.Put(uint8_t(FIn.Read(8)));
      } else {
        const uint32_t Pos = ReadValue(9, 13, 512);
        if (!FWindow.Copy(Pos + 1, Len + 2))
          return FWindow.Fail("position before the start of the data");
      }
      if (FIn.Overrun()) return FWindow.Fail("data ends early");
    }
    FWindow.Finish();
  }

private:
  uint32_t ReadValue(unsigned Width, unsigned MaxWidth, uint32_t Power) {
    uint32_t Plus = 0;
    while (Width < MaxWidth && FIn.Read(1)) {
      Plus += Power;
      Power <<= 1;
      ++Width;
    }
    return Plus + FIn.Read(Width);
  }

  TMsbBitInput FIn;
  TLzWindow FWindow;
  uint32_t FHistory;
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeArjFastest(const TMethodRow& Row) {
  return std::make_unique<TArjFastest>(Row);
}
