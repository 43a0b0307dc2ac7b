// What the LZ decoders of every RAR version share: the ring with the entry's
// input and output, and the match distance slots of 2.x and 2.9-4.
#pragma once

#include "extract/rar/rar_bits.h"
#include "extract/rar/rar_window.h"
#include "extract/rar/solid.h"

#include <cstdint>

// Extra bits of each distance slot; 2.x has the first 48 (up to 16 bits).
inline constexpr unsigned kRarDistSlots = 60;
inline constexpr uint8_t kRarDistBits[kRarDistSlots] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
    9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
struct TRarDistStarts {
  uint32_t V[kRarDistSlots];
  constexpr TRarDistStarts() : V() {
    uint32_t Start = 0;
    for (unsigned I = 0; I < kRarDistSlots; ++I) {
      V[I] = Start;
      Start += 1u << kRarDistBits[I];
    }
  }
};
inline constexpr TRarDistStarts kRarDistStart;
// Short matches: each slot's first distance and its extra bits.
inline constexpr uint8_t kRarShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kRarShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

class TRarLzDecoder : public TRarDecoder {
protected:
  bool Fail(const char* Why) {
    FailEntry(errBadBlock, Why);
    return false;
  }
  // Points the decoder at this entry's input and output; a new run starts
  // with an empty ring.
  void StartEntry(TRarBitReader& Bits, TRarEntryOutput& Out, bool Solid) {
    FIn = &Bits;
    FOut = &Out;
    if (!Solid) {
      FWindow.Reset();
      FWritePos = 0;
    }
  }
  // Writes what the ring holds beyond the last write.
  void Flush() {
    FOut->WriteArea(FWindow.Data(), FWritePos, FWindow.Pos());
    FWritePos = FWindow.Pos();
  }
  // Half the ring is decoded and not yet written: time to flush.
  bool HalfUnwritten() const {
    return ((FWindow.Pos() - FWritePos) & TRarWindow::kMask) >= TRarWindow::kSize / 2;
  }

  TRarWindow FWindow;
  TRarBitReader* FIn = nullptr; // the entry's input and output while it is decoded
  TRarEntryOutput* FOut = nullptr;
  uint32_t FWritePos = 0; // ring position written out so far
};
