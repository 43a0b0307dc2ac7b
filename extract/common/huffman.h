// Prefix-code tables for every family: canonical codes from lengths (shorter
// codes first, then symbol order), or explicit (symbol, code, length) lists.
// A lookup is one root slot indexed by the next RootBits bits, plus one
// sub-table slot for longer codes. Codes are at most 16 bits long. For
// LSB-first input the codes are reversed at build time.
#pragma once

#include "extract/common/bit_input.h"

#include <cstdint>
#include <vector>

class THuffmanTable {
public:
  static constexpr unsigned kMaxBits = 16;

  enum TBuildResult : uint8_t { hbOk, hbOverFull, hbIncomplete, hbEmpty };

  struct TCode {
    uint16_t Symbol;
    uint16_t Code; // first bit is the most significant of Length bits
    uint8_t Length;
  };

  // From Lengths[0..Count) (0 = unused). An over-full set always fails; an
  // incomplete one fails unless AllowIncomplete (its holes decode as -1).
  // No code at all gives hbEmpty and a table whose every lookup fails.
  TBuildResult Build(const uint8_t* Lengths, unsigned Count, unsigned RootBits, TBitOrder Order,
                     bool AllowIncomplete = false);
  TBuildResult BuildCodes(const TCode* Codes, unsigned Count, unsigned RootBits, TBitOrder Order);
  // A code of one symbol and no bits: every lookup gives Symbol, taking none.
  void BuildSingle(uint16_t Symbol, unsigned RootBits, TBitOrder Order);

  // The next symbol, or -1 for bits that start no code (its bits are taken).
  template <class TInput> int Decode(TInput& In) const {
    uint32_t V = In.Peek(kMaxBits);
    uint32_t E;
    if constexpr (TInput::kOrder == TBitOrder::MsbFirst) {
      E = FSlots[V >> (kMaxBits - FRoot)];
      if (E & kLink) {
        const unsigned Sub = (E >> 5) & 31;
        E = FSlots[(E >> 16) + ((V >> (kMaxBits - FRoot - Sub)) & ((1u << Sub) - 1))];
      }
    } else {
      E = FSlots[V & ((1u << FRoot) - 1)];
      if (E & kLink) {
        const unsigned Sub = (E >> 5) & 31;
        E = FSlots[(E >> 16) + ((V >> FRoot) & ((1u << Sub) - 1))];
      }
    }
    In.Drop(E & 31);
    return (E & kInvalid) ? -1 : int(E >> 16);
  }

private:
  // Slot: bits 0-4 bits taken (the whole code length), 5-9 sub-table width
  // (links), bit 10 link, bit 11 invalid, 16-31 symbol or sub-table offset.
  static constexpr uint32_t kLink = 1u << 10;
  static constexpr uint32_t kInvalid = 1u << 11;

  TBuildResult Fill(const TCode* Codes, unsigned Count, unsigned RootBits, TBitOrder Order);

  std::vector<uint32_t> FSlots;
  unsigned FRoot = 1;
};
