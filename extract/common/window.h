// Sliding-window output for the LZ decoders of every family.
//
// The block holds the last History bytes followed by the bytes decoded since,
// so a copy is a forward move inside one block, with no ring wrap. When the new
// part reaches Chunk bytes (64 KiB, or the history when larger) it goes to the
// driver's WriteOutput and the last History bytes move to the front. What lies
// before the first byte is the row's choice: zeros, spaces, bytes the decoder
// sets (Prefill), or nothing (a copy reaching there is refused).
#pragma once

#include "extract/Decompress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

enum TWindowFill : uint8_t {
  wfZeros = 0,
  wfSpaces = 1,
  wfRejectBeforeStart = 2,
};

class TLzWindow {
public:
  // Longest piece one step of a copy moves; longer copies are split.
  static constexpr uint32_t kPiece = 1024;

  // Sizes the block for History bytes (once per entry or solid run); false
  // when memory is short.
  bool Init(uint32_t History, TWindowFill Fill);
  // The History bytes that precede the first output, for a decoder's own fill.
  uint8_t* Prefill() { return FBuf.data(); }
  uint32_t History() const { return FHistory; }

  void Put(uint8_t B) {
    FBuf[FPos++] = B;
    if (FPos >= FLimit) Drain();
  }
  // Len bytes from Dist back, each read after the one before was written, so a
  // distance below the length repeats the latest bytes. False (nothing done)
  // for a distance of 0, beyond the history, or before the first byte when the
  // fill refuses that.
  bool Copy(uint32_t Dist, uint32_t Len) {
    if (Dist - 1 >= FHistory || (FReject && Dist > Seen())) return false;
    while (Len > 0) {
      const uint32_t Piece = std::min(Len, kPiece);
      uint8_t* To = FBuf.data() + FPos;
      const uint8_t* From = To - Dist;
      if (Dist >= 8) {
        for (uint32_t I = 0; I < Piece; I += 8) std::memcpy(To + I, From + I, 8);
      } else if (Dist == 1) {
        std::memset(To, *From, Piece);
      } else {
        for (uint32_t I = 0; I < Piece; ++I) To[I] = From[I];
      }
      FPos += Piece;
      Len -= Piece;
      if (FPos >= FLimit) Drain();
    }
    return true;
  }
  // The byte Dist (1..History) back.
  uint8_t Back(uint32_t Dist) const { return FBuf[FPos - Dist]; }

  // Bytes decoded for the current entry.
  int64_t Total() const { return FDrained + (FPos - FHistory); }
  // The driver refused bytes (a write fault, more than declared): stop.
  bool Stopped() const { return FStopped; }
  // Passes on the bytes not yet written.
  void Finish() {
    if (FPos > FHistory) Drain();
  }
  // Damaged data: passes on what was decoded before it, then fails the entry.
  void Fail(const char* Why) {
    Finish();
    FailEntry(errBadBlock, Why);
  }
  // A following entry of a solid run: the history stays, the counts restart.
  void NextEntry() {
    Finish();
    FSeenBefore += FDrained;
    FDrained = 0;
    FStopped = false;
  }

private:
  int64_t Seen() const { return FSeenBefore + Total(); }
  void Drain();

  std::vector<uint8_t> FBuf;
  uint32_t FHistory = 0;
  uint32_t FPos = 0;   // where the next byte goes
  uint32_t FLimit = 0; // FHistory + chunk: drain when reached
  int64_t FDrained = 0;
  int64_t FSeenBefore = 0; // bytes of earlier entries of a solid run
  bool FReject = false;
  bool FStopped = false;
};
