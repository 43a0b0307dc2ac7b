// Buffered bit input and byte output shared by Unshrink, Unreduce and Explode.
//
// The driver's ReadBits fetches one byte per call and WriteByte is one call per
// byte; at several megabytes an entry that overhead dominates. These readers
// keep the same contracts over the same state: TBitInput takes the entry's
// compressed bytes in bulk through ReadInputChunk and answers ReadBits exactly
// as the driver does (-1 once fewer bits remain than asked, and from then on);
// TByteOutput writes straight into OutBuffer and keeps OutCount and OutTotal
// current at every flush and when the decoder returns. A decoder uses these or
// the driver's primitives for a whole entry, never both.
#pragma once

#include "extract/Decompress.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

class TBitInput {
public:
  // The next N bits (N <= 32), first bit in bit 0, or -1 when fewer remain.
  int32_t ReadBits(unsigned N) {
    if (FCount < N) {
      Refill();
      if (FCount < N) return Exhaust();
    }
    const uint32_t V = uint32_t(FBuf & ((uint64_t(1) << N) - 1));
    FBuf >>= N;
    FCount -= N;
    return int32_t(V);
  }
  // The next N bits (N <= 32) without taking them; bits past the end of the
  // data read as 0 and Available() tells how many are real.
  uint32_t Peek(unsigned N) {
    if (FCount < N) Refill();
    return uint32_t(FBuf & ((uint64_t(1) << N) - 1));
  }
  unsigned Available() const { return FCount; }
  // Takes N bits known to be available.
  void Drop(unsigned N) {
    FBuf >>= N;
    FCount -= N;
  }
  int32_t Exhaust() {
    FBuf = 0;
    FCount = 0;
    return -1;
  }

private:
  void Refill() {
    while (FCount <= 56) {
      if (FPos == FEnd) {
        if (FEnded) return;
        const int32_t N = ReadInputChunk(FPos);
        if (N <= 0) {
          FEnded = true;
          FPos = FEnd = nullptr;
          return;
        }
        FEnd = FPos + N;
      }
      if (FEnd - FPos >= 8) {
        // Whole bytes up to 56..63 bits in one load; the rest stays for later.
        uint64_t W;
        std::memcpy(&W, FPos, 8);
        if constexpr (std::endian::native == std::endian::big) W = __builtin_bswap64(W);
        FBuf |= W << FCount;
        FPos += (63 - FCount) >> 3;
        FCount |= 56;
        return;
      }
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

// Decoded bytes into OutBuffer. After a failed flush (ErrorCode set) nothing
// more reaches the driver, so a write fault is reported once.
class TByteOutput {
public:
  TByteOutput() : FBuf(DecompressUnit().OutBuffer), FCount(DecompressUnit().OutCount) {
    FBase = int64_t(DecompressUnit().OutTotal) - FCount;
  }
  ~TByteOutput() { Sync(); }
  TByteOutput(const TByteOutput&) = delete;
  TByteOutput& operator=(const TByteOutput&) = delete;

  void WriteByte(uint8_t B) {
    FBuf[FCount++] = B;
    if (FCount == uint32_t(kOutBufferSize)) Flush();
  }
  // Bytes passed on so far for this entry (OutTotal).
  int64_t Total() const { return FBase + FCount; }
  bool Stopped() const { return FStopped; }
  uint32_t Room() const { return uint32_t(kOutBufferSize) - FCount; }
  uint8_t* Tail() { return FBuf + FCount; }
  // Accounts for N bytes placed at Tail() (N <= Room()).
  void Advance(uint32_t N) {
    FCount += N;
    if (FCount == uint32_t(kOutBufferSize)) Flush();
  }
  void Flush() {
    if (!FStopped) {
      Sync();
      FlushOutput();
      FStopped = KivZipUnit().ErrorCode != errNone;
    }
    FBase += FCount;
    FCount = 0;
    DecompressUnit().OutCount = 0;
  }

private:
  void Sync() {
    TDecompressUnit& D = DecompressUnit();
    D.OutCount = uint16_t(FStopped ? 0 : FCount);
    D.OutTotal = int32_t(FBase + FCount);
  }

  uint8_t* FBuf;
  uint32_t FCount;
  int64_t FBase;
  bool FStopped = false;
};

// Output through the sliding Window (WindowSize a power of two), after
// ClearWindow. Keeps WindowPos current when the decoder returns.
class TWindowOutput {
public:
  TWindowOutput()
      : FWin(DecompressUnit().Window.data()), FMask(DecompressUnit().WindowSize - 1u),
        FPos(DecompressUnit().WindowPos & FMask) {}
  ~TWindowOutput() { DecompressUnit().WindowPos = uint16_t(FPos); }
  TWindowOutput(const TWindowOutput&) = delete;
  TWindowOutput& operator=(const TWindowOutput&) = delete;

  void PutWindowByte(uint8_t B) {
    FWin[FPos] = B;
    FPos = (FPos + 1) & FMask;
    Out.WriteByte(B);
  }
  // Len bytes from Dist (1..WindowSize) back, each read after the one before
  // was written, so a distance below the length repeats the latest bytes.
  void CopyMatch(uint32_t Dist, uint32_t Len) {
    const uint32_t Size = FMask + 1;
    uint32_t Src = (FPos - Dist) & FMask;
    while (Len > 0) {
      uint32_t N = std::min({Len, Size - Src, Size - FPos, Out.Room()});
      uint8_t* To = Out.Tail();
      if (N <= Dist) {
        // No byte of this stretch is produced by the stretch itself.
        std::memmove(FWin + FPos, FWin + Src, N);
        std::memcpy(To, FWin + FPos, N);
      } else {
        for (uint32_t I = 0; I < N; ++I) To[I] = FWin[FPos + I] = FWin[Src + I];
      }
      Src = (Src + N) & FMask;
      FPos = (FPos + N) & FMask;
      Len -= N;
      Out.Advance(N);
    }
  }

  TByteOutput Out;

private:
  uint8_t* FWin;
  uint32_t FMask;
  uint32_t FPos;
};
