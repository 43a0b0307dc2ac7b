// LZH -lh1-: LZ over a 4 KiB history (spaces before the start) with an
// adaptive Huffman code for literals and match lengths, and a fixed prefix
// code for the high six bits of a position.
//
// Commands: 314 symbols, 0-255 literals, 256-313 match lengths 3..60. Every
// symbol starts with weight 1; the tree is kept sibling-ordered (weights never
// decrease along the node array) and, after each symbol, the weights on its
// path grow by one, a node that would pass its right neighbours trading places
// with the last of them. When the root weight reaches 0x8000 every leaf weight
// is halved (rounding up) and the tree rebuilt. Positions: the high six bits
// through a fixed code (one 3-bit code, 3 of 4 bits, 8 of 5, 12 of 6, 24 of 7,
// 16 of 8 bits, assigned in order), then six plain bits; distance = value + 1.
#include "extract/Decompress.h"
#include "extract/common/bit_input.h"
#include "extract/common/decoder.h"
#include "extract/common/huffman.h"
#include "extract/common/window.h"

#include <cstring>

namespace {
constexpr unsigned kSymbols = 314;
constexpr unsigned kNodes = 2 * kSymbols - 1; // leaves and inner nodes
constexpr unsigned kRoot = kNodes - 1;
constexpr uint16_t kMaxWeight = 0x8000;
constexpr uint32_t kHistory = 4096;
constexpr unsigned kMinMatch = 3;

class TLh1Decoder final : public TStreamDecoder {
public:
  explicit TLh1Decoder(const TMethodRow&) {}

  void Decode() override {
    if (!FWindow.Init(kHistory, wfSpaces)) {
      FailEntry(errUnsupported, "not enough memory for the window");
      return;
    }
    BuildPositionCode();
    StartTree();
    const int64_t Size = DecompressUnit().UncompressedSize;
    while (FWindow.Total() < Size && !FWindow.Stopped()) {
      const unsigned C = DecodeSymbol();
      if (C < 256) {
        FWindow.Put(uint8_t(C));
      } else {
        const int High = FPositions.Decode(FIn);
        const uint32_t Dist = (uint32_t(High) << 6 | FIn.Read(6)) + 1;
        // Every position code is complete, so High is never negative.
        FWindow.Copy(Dist, C - 256 + kMinMatch);
      }
      if (FIn.Overrun()) return FWindow.Fail("data ends early");
    }
    FWindow.Finish();
  }

private:
  void BuildPositionCode() {
    uint8_t Len[64];
    // Symbols per code length 3..8.
    static constexpr uint8_t kCount[] = {1, 3, 8, 12, 24, 16};
    unsigned S = 0;
    for (unsigned L = 0; L < std::size(kCount); ++L)
      for (unsigned K = 0; K < kCount[L]; ++K) Len[S++] = uint8_t(3 + L);
    FPositions.Build(Len, 64, 8, TBitOrder::MsbFirst);
  }

  // Leaves are nodes whose child index is kNodes + symbol.
  void StartTree() {
    for (unsigned I = 0; I < kSymbols; ++I) {
      FWeight[I] = 1;
      FChild[I] = uint16_t(I + kNodes);
      FParent[I + kNodes] = uint16_t(I);
    }
    for (unsigned I = 0, J = kSymbols; J <= kRoot; I += 2, ++J) {
      FWeight[J] = uint16_t(FWeight[I] + FWeight[I + 1]);
      FChild[J] = uint16_t(I);
      FParent[I] = FParent[I + 1] = uint16_t(J);
    }
    FWeight[kNodes] = 0xFFFF; // stops the neighbour search at the root
    FParent[kRoot] = 0;
  }

  unsigned DecodeSymbol() {
    unsigned N = FChild[kRoot];
    while (N < kNodes) N = FChild[N + FIn.Read(1)];
    const unsigned Symbol = N - kNodes;
    Update(Symbol);
    return Symbol;
  }

  void Rebuild() {
    // Leaves to the front, halved.
    unsigned J = 0;
    for (unsigned I = 0; I < kNodes; ++I)
      if (FChild[I] >= kNodes) {
        FWeight[J] = uint16_t((FWeight[I] + 1) / 2);
        FChild[J] = FChild[I];
        ++J;
      }
    // Pair them again, each new node inserted where its weight keeps the order.
    for (unsigned I = 0, N = kSymbols; N < kNodes; I += 2, ++N) {
      const uint16_t W = uint16_t(FWeight[I] + FWeight[I + 1]);
      unsigned K = N;
      while (K > 0 && W < FWeight[K - 1]) --K;
      std::memmove(&FWeight[K + 1], &FWeight[K], (N - K) * sizeof(FWeight[0]));
      std::memmove(&FChild[K + 1], &FChild[K], (N - K) * sizeof(FChild[0]));
      FWeight[K] = W;
      FChild[K] = uint16_t(I);
    }
    for (unsigned I = 0; I < kNodes; ++I) {
      const unsigned C = FChild[I];
      FParent[C] = uint16_t(I);
      if (C < kNodes) FParent[C + 1] = uint16_t(I);
    }
  }

  void Update(unsigned Symbol) {
    if (FWeight[kRoot] == kMaxWeight) Rebuild();
    unsigned N = FParent[Symbol + kNodes];
    do {
      const uint16_t W = ++FWeight[N];
      if (W > FWeight[N + 1]) {
        // Trade places with the last node of a lower weight.
        unsigned L = N + 1;
        while (W > FWeight[L + 1]) ++L;
        FWeight[N] = FWeight[L];
        FWeight[L] = W;
        const unsigned A = FChild[N];
        FParent[A] = uint16_t(L);
        if (A < kNodes) FParent[A + 1] = uint16_t(L);
        const unsigned B = FChild[L];
        FChild[L] = uint16_t(A);
        FParent[B] = uint16_t(N);
        if (B < kNodes) FParent[B + 1] = uint16_t(N);
        FChild[N] = uint16_t(B);
        N = L;
      }
      N = FParent[N];
    } while (N != 0);
  }

  TMsbBitInput FIn;
  TLzWindow FWindow;
  THuffmanTable FPositions;
  uint16_t FWeight[kNodes + 1];
  uint16_t FChild[kNodes];
  uint16_t FParent[kNodes + kSymbols];
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeLh1Adaptive(const TMethodRow& Row) {
  return std::make_unique<TLh1Decoder>(Row);
}
