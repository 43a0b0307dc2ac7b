// Bits of a RAR entry's packed data, most significant first, fetched in
// chunks through the driver. Past the end the reader gives zeros and counts
// them, so a decoder checks once per symbol (Overrun) instead of per read.
#pragma once

#include "extract/Decompress.h"

#include <cstdint>
#include <cstring>

class TRarBitReader {
public:
  // The next N bits (1 <= N <= 32) without taking them.
  uint32_t Peek(unsigned N) {
    if (FCount < N) Refill();
    return uint32_t(FBuf >> (64 - N));
  }
  void Drop(unsigned N) {
    FBuf <<= N;
    FCount -= N;
  }
  uint32_t Read(unsigned N) {
    if (N == 0) return 0;
    const uint32_t V = Peek(N);
    Drop(N);
    return V;
  }
  void AlignToByte() { Drop(FCount & 7); }
  // True once bits past the end of the data were taken.
  bool Overrun() const { return FPad > FCount; }
  // Bits taken so far, zeros past the end included.
  uint64_t BitsTaken() const { return FFed * 8 + FPad - FCount; }
  // True when nothing real is left to read.
  bool AtEnd() {
    if (FCount == FPad) Refill();
    return FCount == FPad;
  }

private:
  void Refill() {
    while (FCount <= 56) {
      if (FPos == FEnd) {
        if (!FEnded) {
          const uint8_t* P = nullptr;
          const int32_t N = ReadInputChunk(P);
          if (N > 0) {
            FPos = P;
            FEnd = P + N;
            continue;
          }
          FEnded = true;
        }
        // Zeros past the end; a bound keeps the count from wrapping.
        if (FPad < (1u << 20)) FPad += 8;
        FCount += 8;
        continue;
      }
      if (FEnd - FPos >= 8) {
        uint64_t W;
        std::memcpy(&W, FPos, 8);
        W = __builtin_bswap64(W); // little-endian hosts
        FBuf |= W >> FCount;
        const unsigned Bytes = (64 - FCount) >> 3;
        FPos += Bytes;
        FFed += Bytes;
        FCount += Bytes * 8;
        return;
      }
      FBuf |= uint64_t(*FPos++) << (56 - FCount);
      ++FFed;
      FCount += 8;
    }
  }

  uint64_t FBuf = 0; // next bit in bit 63
  unsigned FCount = 0;
  uint64_t FFed = 0; // real bytes loaded
  unsigned FPad = 0; // zero bits appended past the end, at the tail of FBuf
  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
  bool FEnded = false;
};
