// A prefix code stored as a binary tree (squeeze, distill), read least
// significant bit first. Each node has two children, each either another node
// or a leaf holding a symbol. A table of the first kRootBits bits answers most
// codes at once; longer codes go on bit by bit from the node the table
// reached, up to kMaxDepth bits, so a tree whose nodes form a loop ends the
// data instead of the walk going round for ever.
#pragma once

#include "extract/LegacyStreams.h"

#include <array>
#include <cstdint>
#include <vector>

class TTreeCode {
public:
  static constexpr unsigned kRootBits = 10;
  static constexpr unsigned kMaxDepth = 320;
  static constexpr int32_t kEnded = -1;   // the data ends inside a code
  static constexpr int32_t kTooLong = -2; // longer than any tree of the alphabet
  // A child: a node index (>= 0) or ~symbol (< 0).
  using TNode = std::array<int32_t, 2>;
  static int32_t Leaf(int32_t Symbol) { return ~Symbol; }

  // Nodes must name only nodes that exist; Root is one of them.
  TTreeCode(std::vector<TNode> Nodes, int32_t Root) : FNodes(std::move(Nodes)) {
    FTable.resize(size_t(1) << kRootBits);
    for (uint32_t Bits = 0; Bits < FTable.size(); ++Bits) {
      int32_t Node = Root;
      uint32_t Entry = uint32_t(Root) << 8; // not settled within the table
      for (unsigned Depth = 0; Depth < kRootBits; ++Depth) {
        const int32_t C = FNodes[size_t(Node)][(Bits >> Depth) & 1];
        if (C < 0) {
          Entry = uint32_t(~C) << 8 | (Depth + 1);
          break;
        }
        Node = C;
        Entry = uint32_t(Node) << 8;
      }
      FTable[Bits] = Entry;
    }
  }

  // The next symbol, or kEnded / kTooLong.
  int32_t Decode(TBitInput& In) const {
    const uint32_t Entry = FTable[In.Peek(kRootBits)];
    const unsigned Length = Entry & 0xFF;
    if (Length != 0) {
      if (In.Available() < Length) return kEnded;
      In.Drop(Length);
      return int32_t(Entry >> 8);
    }
    if (In.Available() < kRootBits) return kEnded;
    In.Drop(kRootBits);
    int32_t Node = int32_t(Entry >> 8);
    for (unsigned Depth = kRootBits; Depth < kMaxDepth; ++Depth) {
      const int32_t Bit = In.ReadBits(1);
      if (Bit < 0) return kEnded;
      const int32_t C = FNodes[size_t(Node)][Bit];
      if (C < 0) return ~C;
      Node = C;
    }
    return kTooLong;
  }

private:
  std::vector<TNode> FNodes;
  std::vector<uint32_t> FTable;
};
