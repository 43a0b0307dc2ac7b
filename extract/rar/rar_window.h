// The ring every RAR decoder writes into, and the door from it to the
// driver's output for one entry. The ring is 4 MiB for every version (the
// largest dictionary of the format), allocated once per solid run and kept.
#pragma once

#include "extract/Decompress.h"

#include <cstdint>
#include <cstring>
#include <memory>

class TRarWindow {
public:
  static constexpr uint32_t kSize = 1u << 22;
  static constexpr uint32_t kMask = kSize - 1;

  // Left unfilled: nothing before the run's first byte is ever read, and
  // pages never reached cost nothing.
  TRarWindow() : FBuf(new uint8_t[kSize]) {}

  uint8_t* Data() { return FBuf.get(); }
  uint32_t Pos() const { return FPos; }
  // Bytes decoded in this run, so far as a distance can need to know.
  uint64_t Filled() const { return FFilled; }
  void Reset() {
    FPos = 0;
    FFilled = 0;
  }

  void Put(uint8_t B) {
    FBuf[FPos] = B;
    FPos = (FPos + 1) & kMask;
    ++FFilled;
  }
  // Len bytes from Dist (>= 1) back, each read after the one before was
  // written. False when the copy would reach before the run's first byte.
  bool Copy(uint32_t Dist, uint32_t Len) {
    if (Dist > FFilled || Dist > kSize) return false;
    uint32_t From = (FPos - Dist) & kMask;
    uint8_t* W = FBuf.get();
    if (From + Len <= kSize && FPos + Len <= kSize) {
      uint8_t* To = W + FPos;
      const uint8_t* Src = W + From;
      if (Dist >= Len) {
        std::memcpy(To, Src, Len);
      } else {
        for (uint32_t I = 0; I < Len; ++I) To[I] = Src[I];
      }
      FPos += Len;
      FPos &= kMask;
    } else {
      for (uint32_t I = 0; I < Len; ++I) {
        W[FPos] = W[From];
        FPos = (FPos + 1) & kMask;
        From = (From + 1) & kMask;
      }
    }
    FFilled += Len;
    return true;
  }

private:
  std::unique_ptr<uint8_t[]> FBuf;
  uint32_t FPos = 0;
  uint64_t FFilled = 0;
};

// One entry's output: no more than its declared size reaches the driver;
// Written counts every byte offered (filters need the offset in the file).
class TRarEntryOutput {
public:
  explicit TRarEntryOutput(int64_t Size) : FLeft(Size) {}
  void Write(const uint8_t* P, uint32_t N) {
    Written += N;
    if (FStopped || FLeft <= 0) return;
    const uint32_t Take = N < uint64_t(FLeft) ? N : uint32_t(FLeft);
    if (!WriteOutput(P, int32_t(Take))) FStopped = true;
    FLeft -= Take;
  }
  // Window bytes [From, To) with the ring's wrap.
  void WriteArea(const uint8_t* Window, uint32_t From, uint32_t To) {
    if (From <= To) {
      Write(Window + From, To - From);
    } else {
      Write(Window + From, TRarWindow::kSize - From);
      Write(Window, To);
    }
  }
  bool Stopped() const { return FStopped; }
  uint64_t Written = 0;

private:
  int64_t FLeft;
  bool FStopped = false;
};
