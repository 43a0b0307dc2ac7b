// Shared loop of the library decoders: input chunks from the driver, output
// through its door in 64 KiB pieces.
#pragma once

#include "extract/libs/LibDecoders.h"

#include <new>

enum TLibStep { lsMore, lsEnd, lsFailed };

class TLibPump {
public:
  static constexpr size_t kOutSize = size_t(1) << 16;
  bool Allocate() {
    Out.reset(new (std::nothrow) uint8_t[kOutSize]);
    return Out != nullptr;
  }
  uint8_t* Buffer() { return Out.get(); }
  // Calls Step(In, InLeft, Out, Room, Used, Made) until it reports the end or
  // a failure. When the entry's bytes run out, AtEnd() says whether the
  // stream may end there; otherwise the entry is cut short.
  // In/InLeft: bytes of the entry already taken from the driver, if any.
  template <class TStep, class TAtEnd>
  void Run(const char* Cut, TStep Step, TAtEnd AtEnd, const uint8_t* In = nullptr,
           size_t InLeft = 0) {
    bool InEnded = false, OutFull = false;
    for (;;) {
      if (InLeft == 0 && !InEnded && !OutFull) {
        const uint8_t* P = nullptr;
        const int32_t N = ReadInputChunk(P);
        if (N > 0) {
          In = P;
          InLeft = size_t(N);
        } else {
          InEnded = true;
        }
      }
      if (InLeft == 0 && InEnded && !OutFull) {
        if (!AtEnd()) FailEntry(errBadBlock, Cut);
        return;
      }
      size_t Used = 0, Made = 0;
      const TLibStep S = Step(In, InLeft, Out.get(), kOutSize, Used, Made);
      In += Used;
      InLeft -= Used;
      if (Made > 0 && !WriteOutput(Out.get(), int32_t(Made))) return;
      if (S != lsMore) return;
      OutFull = Made == kOutSize;
      if (Used == 0 && Made == 0 && InLeft > 0) { // a library that makes no progress
        FailEntry(errBadBlock, Cut);
        return;
      }
    }
  }

private:
  std::unique_ptr<uint8_t[]> Out;
};
