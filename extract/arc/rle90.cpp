// The run-length stage of ARC's "packed" data, and the sink every ARC and PAK
// core writes to.
#include "extract/arc/ArcCodecs.h"

#include <algorithm>

// Gathers decoded bytes in a buffer of kSize bytes and hands each full buffer to WriteOutput. With
// run-length decoding on, bytes go one at a time through Put(uint8_t), and Run expands a marker's
// count. Once a write fails, output stops, yet Flush still counts the buffered bytes in FFlushed.
void TArcSink::Put(const uint8_t* P, size_t N) {
  if (!FRle) {
    while (N > 0 && !FStopped) {
      const size_t Take = std::min(N, kSize - FCount);
      std::memcpy(FBuf + FCount, P, Take);
      FCount += Take;
      P += Take;
      N -= Take;
      if (FCount == kSize) Flush();
    }
    return;
  }
  for (size_t I = 0; I < N; ++I) Put(P[I]);
}

// A count of 0 stands for a literal 0x90 byte. Otherwise the byte before the marker is already out
// once, so a count of 5 adds 4 more copies of FLast.
void TArcSink::Run(uint8_t Count) {
  FMarker = false;
  if (Count == 0) {
    Emit(0x90);
    return;
  }
  size_t Left = size_t(Count) - 1;
  while (Left > 0) {
    const size_t Take = std::min(Left, kSize - FCount);
    std::memset(FBuf + FCount, FLast, Take);
    FCount += Take;
    Left -= Take;
    if (FCount == kSize) Flush();
  }
}

void TArcSink::Flush() {
  if (!FStopped && FCount > 0 && !WriteOutput(FBuf, int32_t(FCount))) FStopped = true;
  FFlushed += int64_t(FCount);
  FCount = 0;
}

void TArcSink::Finish() {
  Flush();
  if (FMarker) FailEntry(errBadBlock, "run-length marker without its count at the end");
}
