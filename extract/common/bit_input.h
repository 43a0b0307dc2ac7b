// Bit input over the entry's compressed bytes (taken in bulk through
// ReadInputChunk), in either order:
// - MSB-first (LZH, ARJ, RAR, old crunch): the first bit of a byte is its top
//   bit; values are read with their first bit as the most significant one.
// - LSB-first (squeeze, LZW, crush, distill): the first bit of a byte is bit 0
//   and becomes bit 0 of the value.
// Bits past the end of the data read as zeros; Overrun() tells that a read
// went past it, so a decoder checks once per symbol or block, not per bit.
#pragma once

#include "extract/Decompress.h"

#include <bit>
#include <cstdint>
#include <cstring>

enum class TBitOrder { MsbFirst, LsbFirst };

// The 64-bit buffer under both bit readers, filled from the entry's input in
// bulk: FCount bits are real, the first of them at the top (MSB-first) or in
// bit 0 (LSB-first).
template <TBitOrder Order> class TBitBuffer {
protected:
  void Refill() {
    while (FCount <= 56) {
      if (FPos == FEnd) {
        if (FEnded) return;
        // Through a local: the reader's own address never leaves the
        // decoder, so its fields can stay in registers.
        const uint8_t* P = nullptr;
        const int32_t N = ReadInputChunk(P);
        if (N <= 0) {
          FEnded = true;
          FPos = FEnd = nullptr;
          return;
        }
        FPos = P;
        FEnd = P + N;
      }
      if (FEnd - FPos >= 8) {
        // Whole bytes up to 56..63 bits in one load. Bits of a byte only
        // partly taken are loaded again next time with the same values.
        uint64_t W;
        std::memcpy(&W, FPos, 8);
        if constexpr (Order == TBitOrder::MsbFirst) {
          if constexpr (std::endian::native == std::endian::little) W = __builtin_bswap64(W);
          FBuf |= W >> FCount;
        } else {
          if constexpr (std::endian::native == std::endian::big) W = __builtin_bswap64(W);
          FBuf |= W << FCount;
        }
        FPos += (63 - FCount) >> 3;
        FCount |= 56;
        return;
      }
      if constexpr (Order == TBitOrder::MsbFirst)
        FBuf |= uint64_t(*FPos++) << (56 - FCount);
      else
        FBuf |= uint64_t(*FPos++) << FCount;
      FCount += 8;
    }
  }

  uint64_t FBuf = 0;
  unsigned FCount = 0;
  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
  bool FEnded = false;
};

template <TBitOrder Order> class TBitReader : TBitBuffer<Order> {
public:
  static constexpr TBitOrder kOrder = Order;

  // The next N bits (N <= 32) without taking them.
  uint32_t Peek(unsigned N) {
    if (FCount < N) Refill();
    if (N == 0) return 0;
    if constexpr (Order == TBitOrder::MsbFirst)
      return uint32_t(FBuf >> (64 - N));
    else
      return uint32_t(FBuf & ((uint64_t(1) << N) - 1));
  }
  void Drop(unsigned N) {
    if (N > FCount) {
      FOverrun = true;
      FBuf = 0;
      FCount = 0;
      return;
    }
    if constexpr (Order == TBitOrder::MsbFirst)
      FBuf = N == 64 ? 0 : FBuf << N;
    else
      FBuf = N == 64 ? 0 : FBuf >> N;
    FCount -= N;
  }
  uint32_t Read(unsigned N) {
    const uint32_t V = Peek(N);
    Drop(N);
    return V;
  }
  // Drops the bits left in the current byte.
  void AlignToByte() { Drop(FCount & 7); }
  // A read took bits the data does not have.
  bool Overrun() const { return FOverrun; }
  // Bits buffered and real (refilling first).
  unsigned Available() {
    Refill();
    return FCount;
  }

private:
  using TBitBuffer<Order>::Refill;
  using TBitBuffer<Order>::FBuf;
  using TBitBuffer<Order>::FCount;
  bool FOverrun = false;
};

using TMsbBitInput = TBitReader<TBitOrder::MsbFirst>;
using TLsbBitInput = TBitReader<TBitOrder::LsbFirst>;
