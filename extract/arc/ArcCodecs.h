// Decoders of the ARC and PAK methods, over the driver's current entry: each
// reads the entry's data through ReadInputChunk, writes through WriteOutput
// (through the run-length stage where the method has one) and ends a damaged
// entry with FailEntry(errBadBlock, words).
#pragma once

#include "extract/Decompress.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The entry's compressed bytes, a chunk at a time.
class TArcInput {
public:
  // The next byte, or -1 at the end of the entry's data.
  int Next() {
    if (FPos == FEnd && !Refill()) return -1;
    return *FPos++;
  }
  // The rest of the current chunk (refilled first when empty); 0 at the end.
  size_t Chunk(const uint8_t*& P) {
    if (FPos == FEnd && !Refill()) return 0;
    P = FPos;
    const size_t N = size_t(FEnd - FPos);
    FPos = FEnd;
    return N;
  }

private:
  bool Refill() {
    const uint8_t* P = nullptr;
    const int32_t N = ReadInputChunk(P);
    if (N <= 0) return false;
    FPos = P;
    FEnd = P + N;
    return true;
  }
  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
};

// Where a core's bytes go: straight to the driver, or first through the
// run-length expansion of the 0x90 marker (methods 3, 4, 6, 7, 8, 10).
//
// Runs: 0x90 n (n > 0) repeats the byte before n - 1 more times; 0x90 0x00 is
// a literal 0x90 that does not become the byte a later run repeats (arc and
// nomarch repeat the byte before it). A run before any byte repeats 0.
class TArcSink {
public:
  explicit TArcSink(bool Rle) : FRle(Rle) {}
  TArcSink(const TArcSink&) = delete;
  TArcSink& operator=(const TArcSink&) = delete;

  void Put(uint8_t B) {
    if (!FRle) {
      Emit(B);
    } else if (FMarker) {
      Run(B);
    } else if (B == 0x90) {
      FMarker = true;
    } else {
      FLast = B;
      Emit(B);
    }
  }
  void Put(const uint8_t* P, size_t N);
  // True once the driver takes nothing more (size limit or write failure).
  bool Stopped() const { return FStopped; }
  // A marker waits for its count.
  bool Pending() const { return FMarker; }
  // Bytes produced so far.
  int64_t Total() const { return FFlushed + int64_t(FCount); }
  // The core's data is complete: passes on what is held; a marker still
  // waiting for its count is damage.
  void Finish();

private:
  void Emit(uint8_t B) {
    FBuf[FCount++] = B;
    if (FCount == kSize) Flush();
  }
  void Run(uint8_t Count);
  void Flush();

  static constexpr size_t kSize = 32768;
  bool FRle;
  bool FMarker = false;
  bool FStopped = false;
  uint8_t FLast = 0;
  int64_t FFlushed = 0;
  size_t FCount = 0;
  uint8_t FBuf[kSize];
};

// The decoders. Each decodes the whole entry.
void ArcUnpack(bool Rle);                      // 1, 2 (stored), 3
void ArcUnsqueeze();                           // 4
void ArcUncrunch(bool NewHash, bool Rle);      // 5, 6, 7
void ArcUncompress(unsigned MaxBits, bool Rle); // 8 (with its header byte), 9
void PakUncrush();                             // 10
void PakUndistill();                           // 11

// Runs the decoder of an ARC or PAK method (the high bit of Spark's method
// byte ignored); false when there is none (nothing is read or written then).
bool DecodeArcMethod(uint8_t Method);

// Decodes the compressed bytes of an ARC/PAK entry held in memory into Out,
// with Unpacked as the declared size; size and CRC-16 checked when Crc is
// given. Used by tests and fuzzing.
TKivError DecodeArcBuffer(uint8_t Method, const uint8_t* Data, size_t Size, int64_t Unpacked,
                          std::vector<uint8_t>& Out, std::string* Detail = nullptr,
                          const uint16_t* Crc = nullptr);
