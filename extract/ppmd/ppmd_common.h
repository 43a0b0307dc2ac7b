// Constants and small helpers the PPMd models share.
#pragma once

#include <cstdint>
#include <cstring>

namespace ppmd {
inline constexpr unsigned kIntBits = 7;
inline constexpr unsigned kPeriodBits = 7;
inline constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
inline constexpr unsigned kMaxFreq = 124;
inline constexpr unsigned kUnitSize = 12;
// Unit-count classes: 4 of step 1, 4 of step 2, 4 of step 3, then step 4 to 128.
inline constexpr unsigned kNumIndexes = 4 + 4 + 4 + 26;

inline unsigned GetMean(unsigned Summ) { return (Summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// Escape estimate after a binary context misses, by its probability's top bits.
inline constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// First escape probabilities of binary contexts.
inline constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                            0x64A1, 0x5ABC, 0x6632, 0x6051};

// The sub-allocators' size classes: class -> units and units - 1 -> class.
struct TUnitClasses {
  uint8_t Indx2Units[kNumIndexes] = {};
  uint8_t Units2Indx[128] = {};
  constexpr TUnitClasses() {
    for (unsigned I = 0, K = 0; I < kNumIndexes; ++I) {
      unsigned Step = I >= 12 ? 4 : (I >> 2) + 1;
      do Units2Indx[K++] = uint8_t(I);
      while (--Step);
      Indx2Units[I] = uint8_t(K);
    }
  }
};
inline constexpr TUnitClasses kUnitClasses{};

// Secondary escape estimation: an adaptive escape frequency.
struct TSee {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;
  unsigned Mean() {
    unsigned R = unsigned(Summ >> Shift);
    Summ = uint16_t(Summ - R);
    return R + (R == 0);
  }
  void Update() {
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = uint16_t(Summ << 1);
      Count = uint8_t(3 << Shift++);
    }
  }
};

inline uint16_t Load16(const uint8_t* P) {
  uint16_t V;
  std::memcpy(&V, P, 2);
  return V;
}
inline uint32_t Load32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline void Store16(uint8_t* P, uint16_t V) { std::memcpy(P, &V, 2); }
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }
} // namespace ppmd
