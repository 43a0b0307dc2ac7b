// Unreduce: ZIP methods 2 to 5 (reduction factor F = method - 1).
//
// The data opens with a follower set for every byte value, 255 down to 0: the
// bytes most likely to follow it. Each byte after that is a literal or an
// index into the follower set of the byte before. The bytes so obtained run
// through a DLE (144) state machine: 144,0 is a literal 144; 144,V[,X],C is a
// copy of (V AND mask) [+ X] + 3 bytes from (V >> (8 - F)) * 256 + C + 1 back.
#include "extract/Decompress.h"
#include "extract/LegacyStreams.h"

#include <memory>
#include <new>

namespace {
constexpr uint8_t kDLE = 144;
constexpr uint16_t kReduceWindowSize = 4096;
constexpr uint16_t kMaxFollowers = 32;

struct TFollowerSet {
  uint16_t Count;    // 0 to 32
  uint8_t Bytes[32]; // places from Count up hold 0
};

struct TUnreduceUnit {
  std::unique_ptr<TFollowerSet[]> Followers; // indexed by the byte they follow
  uint8_t Factor = 0;
};
TUnreduceUnit U;
TDecompressUnit& D = DecompressUnit();

// Width of an index into a follower set of N bytes (N >= 1).
uint8_t FollowerBits(uint16_t N) {
  if (N <= 2) return 1;
  if (N <= 4) return 2;
  if (N <= 8) return 3;
  if (N <= 16) return 4;
  if (N <= 32) return 5;
  return 6;
}

// Advances the DLE state machine by one decoded byte.
void ReduceByte(TWindowOutput& W, uint8_t C) {
  const uint8_t LengthMask = uint8_t(0xFF >> U.Factor);
  switch (D.ReduceState) {
  case 0:
    if (C == kDLE) {
      D.ReduceState = 1;
    } else {
      W.PutWindowByte(C);
    }
    break;
  case 1:
    if (C == 0) {
      W.PutWindowByte(kDLE);
      D.ReduceState = 0;
    } else {
      D.ReduceV = C;
      D.ReduceLen = C & LengthMask;
      D.ReduceState = D.ReduceLen == LengthMask ? 2 : 3;
    }
    break;
  case 2:
    D.ReduceLen = uint16_t(D.ReduceLen + C);
    D.ReduceState = 3;
    break;
  default: {
    const uint32_t Dist = (uint32_t(D.ReduceV >> (8 - U.Factor)) << 8) + C + 1;
    W.CopyMatch(Dist, D.ReduceLen + 3u);
    D.ReduceState = 0;
    break;
  }
  }
}
} // namespace

bool PrepareUnreduce() {
  try {
    U.Followers = std::make_unique<TFollowerSet[]>(256);
    D.WindowSize = kReduceWindowSize;
    D.Window.assign(TWindowOutput::BlockSize(kReduceWindowSize), 0);
  } catch (const std::bad_alloc&) {
    U.Followers.reset();
    D.Window = {};
    return false;
  }
  U.Factor = uint8_t(D.Method - 1);
  return true;
}

void Unreduce() {
  TBitInput In;

  for (int X = 255; X >= 0; --X) {
    TFollowerSet& Set = U.Followers[X];
    const int32_t N = In.ReadBits(6);
    if (N < 0) return FailEntry(errBadBlock, "compressed data ended early");
    if (N > kMaxFollowers) return FailEntry(errBadBlock, "follower set larger than 32");
    Set.Count = uint16_t(N);
    for (int32_t I = 0; I < N; ++I) {
      const int32_t B = In.ReadBits(8);
      if (B < 0) return FailEntry(errBadBlock, "compressed data ended early");
      Set.Bytes[I] = uint8_t(B);
    }
  }

  ClearWindow();
  TWindowOutput W;
  uint8_t LastChar = 0;
  while (W.Total() < D.UncompressedSize) {
    const TFollowerSet& Set = U.Followers[LastChar];
    // An index at or past Count picks one of the zeros behind the set.
    int32_t C;
    if (In.Buffered(9)) { // a flag and 8 bits at most
      if (Set.Count == 0 || In.TakeBuffered(1) == 1)
        C = int32_t(In.TakeBuffered(8));
      else
        C = Set.Bytes[In.TakeBuffered(FollowerBits(Set.Count))];
    } else if (Set.Count == 0) {
      C = In.ReadBits(8);
    } else {
      const int32_t Literal = In.ReadBits(1);
      if (Literal == 1) {
        C = In.ReadBits(8);
      } else if (Literal == 0) {
        const int32_t I = In.ReadBits(FollowerBits(Set.Count));
        C = I < 0 ? -1 : Set.Bytes[I];
      } else {
        C = -1;
      }
    }
    if (C < 0) return FailEntry(errBadBlock, "compressed data ended early");
    ReduceByte(W, uint8_t(C));
    if (W.Stopped()) return;
    LastChar = uint8_t(C);
  }
}

void ReleaseUnreduce() {
  U.Followers.reset();
  D.Window = {};
}
