// Buffered bit input and byte output shared by Unshrink, Unreduce and Explode.
//
// Bits are taken least significant first: the first bit of a byte becomes
// bit 0 of the value. TBitInput takes the entry's compressed bytes in bulk
// through ReadInputChunk; ReadBits gives -1 once fewer bits remain than asked,
// and from then on (bits left over in the last byte are dropped). TByteOutput
// writes straight into OutBuffer and keeps OutCount and OutTotal current at
// every flush and when the decoder returns.
#pragma once

#include "extract/Decompress.h"
#include "extract/common/bit_input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

class TBitInput : TBitBuffer<TBitOrder::LsbFirst> {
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
  // True when N bits (N <= 56) are buffered, refilling first if needed;
  // TakeBuffered may then take up to N bits without any check.
  bool Buffered(unsigned N) {
    if (FCount < N) Refill();
    return FCount >= N;
  }
  uint32_t TakeBuffered(unsigned N) {
    const uint32_t V = uint32_t(FBuf & ((uint64_t(1) << N) - 1));
    FBuf >>= N;
    FCount -= N;
    return V;
  }
  uint32_t PeekBuffered(unsigned N) const { return uint32_t(FBuf & ((uint64_t(1) << N) - 1)); }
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
};

// Decoded bytes into OutBuffer. After a failed flush (ErrorCode set) nothing
// more reaches the driver, so a write fault is reported once.
class TByteOutput {
public:
  TByteOutput() : FBuf(DecompressUnit().OutBuffer), FCount(DecompressUnit().OutCount) {
    FBase = DecompressUnit().OutTotal - FCount;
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
    D.OutTotal = FBase + FCount;
  }

  uint8_t* FBuf;
  uint32_t FCount;
  int64_t FBase;
  bool FStopped = false;
};

// Output of the decoders with a sliding window (Unreduce, Explode). The
// Window block holds the last WindowSize bytes written followed by the bytes
// decoded since, so a copy is one forward move inside one block, without the
// wrap of a ring or a second store per byte. Every kChunk bytes the new part
// goes to the driver (WriteOutput counts, checks and writes it) and the last
// WindowSize bytes move to the front. The block starts as WindowSize zeros:
// a copy reaching before the entry's first byte reads zeros.
class TWindowOutput {
public:
  static constexpr uint32_t kChunk = 65536;
  // The longest copy (385 bytes) may start just below the drain point, and
  // 8-byte moves may write 7 bytes past a copy.
  static constexpr uint32_t kSlack = 512;
  static size_t BlockSize(uint16_t WindowSize) { return size_t(WindowSize) + kChunk + kSlack; }

  TWindowOutput()
      : FBuf(DecompressUnit().Window.data()), FHistory(DecompressUnit().WindowSize),
        FPos(FHistory) {}
  ~TWindowOutput() { Finish(); }
  TWindowOutput(const TWindowOutput&) = delete;
  TWindowOutput& operator=(const TWindowOutput&) = delete;

  void PutWindowByte(uint8_t B) {
    FBuf[FPos++] = B;
    if (FPos >= FHistory + kChunk) Drain();
  }
  // Len bytes from Dist (1..WindowSize) back, each read after the one before
  // was written, so a distance below the length repeats the latest bytes.
  void CopyMatch(uint32_t Dist, uint32_t Len) {
    uint8_t* To = FBuf + FPos;
    const uint8_t* From = To - Dist;
    if (Dist >= 8) {
      for (uint32_t I = 0; I < Len; I += 8) std::memcpy(To + I, From + I, 8);
    } else if (Dist == 1) {
      std::memset(To, *From, Len);
    } else {
      for (uint32_t I = 0; I < Len; ++I) To[I] = From[I];
    }
    FPos += Len;
    if (FPos >= FHistory + kChunk) Drain();
  }
  // Bytes passed on so far for this entry (OutTotal).
  int64_t Total() const { return FDrained + (FPos - FHistory); }
  bool Stopped() const { return FStopped; }

private:
  void Drain() {
    if (!FStopped && !WriteOutput(FBuf + FHistory, int32_t(FPos - FHistory))) FStopped = true;
    FDrained += FPos - FHistory;
    std::memmove(FBuf, FBuf + FPos - FHistory, FHistory);
    FPos = FHistory;
  }
  void Finish() {
    if (FPos > FHistory) Drain();
    TDecompressUnit& D = DecompressUnit();
    D.OutCount = 0;
    D.OutTotal = FDrained;
    D.WindowPos = uint16_t(FDrained % FHistory);
  }

  uint8_t* FBuf;
  uint32_t FHistory; // WindowSize
  uint32_t FPos;     // where the next byte goes
  int64_t FDrained = 0;
  bool FStopped = false;
};
