// Canonical prefix codes of RAR 2.x and 2.9-4 from code lengths (0..15),
// read most significant bit first. An incomplete code is allowed (its unused
// codes decode as an error); an oversubscribed one is refused.
#pragma once

#include "extract/rar/rar_bits.h"

#include <cstdint>

class TRarHuffman {
public:
  static constexpr unsigned kMaxBits = 15;
  static constexpr unsigned kMaxSymbols = 306;

  bool Build(const uint8_t* Lengths, unsigned Count);
  // The next symbol, or -1 for a code no symbol has.
  int Decode(TRarBitReader& In) const {
    const uint32_t V = In.Peek(kMaxBits);
    const uint16_t F = FFast[V >> (kMaxBits - kFastBits)];
    if (F) {
      In.Drop(F & 15);
      return F >> 4;
    }
    return DecodeSlow(In, V);
  }

private:
  static constexpr unsigned kFastBits = 10;
  int DecodeSlow(TRarBitReader& In, uint32_t V) const;

  // Codes left-aligned to kMaxBits: those of length L lie in [FStart[L], FLimit[L]).
  uint32_t FStart[kMaxBits + 2] = {};
  uint32_t FLimit[kMaxBits + 2] = {};
  uint16_t FFirst[kMaxBits + 2] = {}; // index in FSymbols of the first code of length L
  uint16_t FSymbols[kMaxSymbols] = {};
  uint16_t FFast[1u << kFastBits] = {}; // symbol << 4 | length, 0 when longer
};
