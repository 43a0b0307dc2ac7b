/*
 * Builds the two-level tables that THuffmanTable::Decode reads. Build checks code lengths against
 * the Kraft sum and assigns canonical codes, and BuildCodes checks an explicit list. Both pass
 * their codes to Fill, which gives each root prefix of longer codes its own sub-table, then writes
 * every slot a code covers.
 */
#include "extract/common/huffman.h"

#include <algorithm>

namespace {
// Mirrors the low Bits bits, e.g. Reverse(0b110, 3) = 0b011, so LSB-first input can index by its
// next bits.
uint32_t Reverse(uint32_t V, unsigned Bits) {
  uint32_t R = 0;
  for (unsigned I = 0; I < Bits; ++I, V >>= 1) R = (R << 1) | (V & 1);
  return R;
}
} // namespace

THuffmanTable::TBuildResult THuffmanTable::Build(const uint8_t* Lengths, unsigned Count,
                                                 unsigned RootBits, TBitOrder Order,
                                                 bool AllowIncomplete) {
  unsigned PerLength[kMaxBits + 1] = {};
  for (unsigned I = 0; I < Count; ++I) {
    // A length over 16 cannot be placed, so the table becomes all holes and every lookup fails.
    if (Lengths[I] > kMaxBits) {
      Fill(nullptr, 0, RootBits, Order);
      return hbOverFull;
    }
    ++PerLength[Lengths[I]];
  }
  // Kraft sum in units of 2^-kMaxBits.
  int64_t Left = 1;
  // Left counts the free codes of length L: each level doubles them, and that length's codes use
  // up theirs. Lengths {1,2,2} give 2-1=1, then 2-2=0, which is complete; {1,1,1} gives 2-3=-1,
  // which is over-full.
  for (unsigned L = 1; L <= kMaxBits; ++L) {
    Left = Left * 2 - PerLength[L];
    if (Left < 0) {
      Fill(nullptr, 0, RootBits, Order);
      return hbOverFull;
    }
  }
  uint32_t Next[kMaxBits + 2] = {};
  uint32_t Code = 0;
  for (unsigned L = 1; L <= kMaxBits; ++L) {
    // Each length starts just after all shorter codes, shifted once. For {1,2,2}, length 1 starts
    // at 0 and length 2 at (0+1)<<1, giving the codes 0, 10 and 11.
    Code = (Code + (L > 1 ? PerLength[L - 1] : 0)) << 1;
    Next[L] = Code;
  }
  std::vector<TCode> Codes;
  Codes.reserve(Count);
  for (unsigned I = 0; I < Count; ++I)
    if (Lengths[I]) Codes.push_back({uint16_t(I), uint16_t(Next[Lengths[I]]++), Lengths[I]});
  const TBuildResult R = Fill(Codes.data(), unsigned(Codes.size()), RootBits, Order);
  if (R != hbOk) return R;
  // An incomplete set still leaves a built table, with holes where no code lands.
  if (Left > 0 && !AllowIncomplete) return hbIncomplete;
  return hbOk;
}

THuffmanTable::TBuildResult THuffmanTable::BuildCodes(const TCode* Codes, unsigned Count,
                                                      unsigned RootBits, TBitOrder Order) {
  // A code with bits set above its length (Code 4, Length 2) is refused; overlapping codes are
  // caught later in Fill.
  for (unsigned I = 0; I < Count; ++I)
    if (Codes[I].Length == 0 || Codes[I].Length > kMaxBits ||
        (Codes[I].Code >> Codes[I].Length) != 0) {
      Fill(nullptr, 0, RootBits, Order);
      return hbOverFull;
    }
  return Fill(Codes, Count, RootBits, Order);
}

void THuffmanTable::BuildSingle(uint16_t Symbol, unsigned RootBits, TBitOrder) {
  FRoot = std::clamp(RootBits, 1u, kMaxBits);
  FSlots.assign(size_t(1) << FRoot, uint32_t(Symbol) << 16);
}

THuffmanTable::TBuildResult THuffmanTable::Fill(const TCode* Codes, unsigned Count,
                                                unsigned RootBits, TBitOrder Order) {
  const bool Msb = Order == TBitOrder::MsbFirst;
  FRoot = std::clamp(RootBits, 1u, kMaxBits);
  const uint32_t RootSize = 1u << FRoot;
  // Holes take one bit: the decoder fails on them anyway.
  const uint32_t Hole = kInvalid | 1;
  // Width of each root slot's sub-table: the longest code through it.
  std::vector<uint8_t> SubWidth(RootSize, 0);
  // First pass: the widest remainder below each root prefix sets the width of that prefix's
  // sub-table.
  for (unsigned I = 0; I < Count; ++I) {
    const TCode& C = Codes[I];
    if (C.Length <= FRoot) continue;
    uint32_t Prefix = uint32_t(C.Code) >> (C.Length - FRoot);
    if (!Msb) Prefix = Reverse(Prefix, FRoot);
    SubWidth[Prefix] = std::max<uint8_t>(SubWidth[Prefix], uint8_t(C.Length - FRoot));
  }
  size_t Total = RootSize;
  for (uint8_t W : SubWidth)
    if (W) Total += size_t(1) << W;
  // Offsets live in 16 bits; only a set of codes far from complete gets here.
  if (Total > 0xFFFF) {
    FSlots.assign(RootSize, Hole);
    return hbOverFull;
  }
  FSlots.assign(Total, Hole);
  size_t At = RootSize;
  // Sub-tables follow the root in prefix order. Each link holds its sub-table's offset in bits
  // 16-31 and its width in bits 5-9.
  for (uint32_t R = 0; R < RootSize; ++R)
    if (SubWidth[R]) {
      FSlots[R] = kLink | uint32_t(At) << 16 | uint32_t(SubWidth[R]) << 5 | FRoot;
      At += size_t(1) << SubWidth[R];
    }
  if (Count == 0) return hbEmpty;
  for (unsigned I = 0; I < Count; ++I) {
    const TCode& C = Codes[I];
    const uint32_t Slot = uint32_t(C.Symbol) << 16 | C.Length;
    if (C.Length <= FRoot) {
      const unsigned Free = FRoot - C.Length;
      // A short code fills every root slot that starts with its bits: at root 9, a 7-bit code
      // fills 2^2 = 4 slots.
      for (uint32_t K = 0; K < (1u << Free); ++K) {
        const uint32_t Index =
            Msb ? (uint32_t(C.Code) << Free) + K : Reverse(C.Code, C.Length) | K << C.Length;
        // A slot already written means two codes overlap, so the set is over-full.
        if (FSlots[Index] != Hole) return hbOverFull;
        FSlots[Index] = Slot;
      }
      continue;
    }
    const unsigned RestBits = C.Length - FRoot;
    uint32_t Prefix = uint32_t(C.Code) >> RestBits;
    if (!Msb) Prefix = Reverse(Prefix, FRoot);
    const uint32_t Link = FSlots[Prefix];
    if (!(Link & kLink)) return hbOverFull;
    const unsigned Width = (Link >> 5) & 31;
    const uint32_t Base = Link >> 16;
    const uint32_t Rest = C.Code & ((1u << RestBits) - 1);
    const unsigned Free = Width - RestBits;
    for (uint32_t K = 0; K < (1u << Free); ++K) {
      const uint32_t Index = Msb ? (Rest << Free) + K : Reverse(Rest, RestBits) | K << RestBits;
      if (FSlots[Base + Index] != Hole) return hbOverFull;
      FSlots[Base + Index] = Slot;
    }
  }
  return hbOk;
}
