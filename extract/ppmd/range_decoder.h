// The range decoders PPMd models are driven by. RAR 2.9-4 and ZIP's PPMd
// (variant I) use the carry-less coder (a low end, and a range held at least Bottom wide);
// Source is any object with a ReadByte() giving the next input byte.
#pragma once

#include <cstdint>

template <class Source> class TCarrylessRangeDecoder {
public:
  explicit TCarrylessRangeDecoder(Source& S) : FSource(S) {}
  // False when the first code is one no encoder writes.
  bool Init() {
    FLow = 0;
    FRange = 0xFFFFFFFF;
    FCode = 0;
    for (int I = 0; I < 4; ++I) FCode = FCode << 8 | FSource.ReadByte();
    return FCode != 0xFFFFFFFF;
  }
  uint32_t GetThreshold(uint32_t Total) {
    FRange /= Total;
    if (FRange == 0) FRange = 1; // only damaged data gets here; the model then refuses the count
    return (FCode - FLow) / FRange;
  }
  void Decode(uint32_t Start, uint32_t Size) {
    FLow += Start * FRange;
    FRange *= Size;
    Normalize();
  }
  // A binary decision: 0 when below Size0 of Total.
  uint32_t DecodeBit(uint32_t Size0, uint32_t Total) {
    if (GetThreshold(Total) < Size0) {
      Decode(0, Size0);
      return 0;
    }
    Decode(Size0, Total - Size0);
    return 1;
  }

private:
  static constexpr uint32_t kTop = 1u << 24, kBottom = 1u << 15;
  void Normalize() {
    for (;;) {
      if ((FLow ^ (FLow + FRange)) >= kTop) {
        if (FRange >= kBottom) break;
        FRange = (0 - FLow) & (kBottom - 1);
      }
      FCode = FCode << 8 | FSource.ReadByte();
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  Source& FSource;
  uint32_t FLow = 0, FRange = 0, FCode = 0;
};
