/*
 * Turns code lengths into two lookups: per length, the left-aligned range of its codes and the
 * first index of its symbols in a list sorted by length then value, plus a 10-bit table that
 * answers short codes directly; DecodeSlow searches the ranges for longer ones.
 */
#include "extract/rar/rar_huffman.h"

#include <cstring>

bool TRarHuffman::Build(const uint8_t* Lengths, unsigned Count) {
  if (Count > kMaxSymbols) return false;
  unsigned N[kMaxBits + 1] = {};
  for (unsigned I = 0; I < Count; ++I) {
    if (Lengths[I] > kMaxBits) return false;
    ++N[Lengths[I]];
  }
  uint32_t Code = 0;
  unsigned Index = 0;
  for (unsigned L = 1; L <= kMaxBits; ++L) {
    FStart[L] = Code;
    FFirst[L] = uint16_t(Index);
    // E.g. lengths {1,2,2}: length 1 covers [0,16384) and length 2 covers [16384,32768), which
    // fills the code.
    Code += N[L] << (kMaxBits - L);
    if (Code > (1u << kMaxBits)) return false;
    FLimit[L] = Code;
    Index += N[L];
  }
  unsigned Next[kMaxBits + 1];
  for (unsigned L = 1; L <= kMaxBits; ++L) Next[L] = FFirst[L];
  for (unsigned I = 0; I < Count; ++I)
    if (Lengths[I]) FSymbols[Next[Lengths[I]]++] = uint16_t(I);
  std::memset(FFast, 0, sizeof FFast);
  for (unsigned L = 1; L <= kFastBits; ++L)
    for (uint32_t C = FStart[L]; C < FLimit[L]; C += 1u << (kMaxBits - L)) {
      const unsigned Sym = FSymbols[FFirst[L] + ((C - FStart[L]) >> (kMaxBits - L))];
      const unsigned From = C >> (kMaxBits - kFastBits);
      const unsigned Span = 1u << (kFastBits - L);
      for (unsigned K = 0; K < Span; ++K) FFast[From + K] = uint16_t(Sym << 4 | L);
    }
  return true;
}

int TRarHuffman::DecodeSlow(TRarBitReader& In, uint32_t V) const {
  for (unsigned L = kFastBits + 1; L <= kMaxBits; ++L)
    if (V < FLimit[L]) {
      if (V < FStart[L]) return -1;
      In.Drop(L);
      return FSymbols[FFirst[L] + ((V - FStart[L]) >> (kMaxBits - L))];
    }
  // Codes past the last range land here: the unused codes of an incomplete set, or any code when
  // all lengths are 0.
  return -1;
}
