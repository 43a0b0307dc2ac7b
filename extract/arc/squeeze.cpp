// ARC method 4, "squeezed": Huffman codes over the run-length stage. The data
// starts with the tree: a 16-bit node count, then per node two signed 16-bit
// children, a node index (>= 0) or -(symbol + 1); symbol 256 ends the data.
// Node 0 is the root; a count of 0 stands for a tree whose only code is the
// end. Codes are read least significant bit first.
//
// The declared size ends the data: arc's squeezer may leave the end code
// unfinished in the last byte, and after a file that ends in a run it writes
// that run once more (70000 zeros come out 70129 from arc itself), so what
// follows the declared size is not read, as nomarch and unar do. Data that
// runs out inside a code ends too; the size check then tells a cut entry.
#include "extract/arc/ArcCodecs.h"
#include "extract/arc/TreeCode.h"

namespace {
constexpr int32_t kEndSymbol = 256;
constexpr int32_t kMaxNodes = 256; // one fewer than the symbols
} // namespace

void ArcUnsqueeze() {
  TBitInput In;
  const int32_t Count = In.ReadBits(16);
  if (Count < 0) return FailEntry(errBadBlock, "squeezed data ends inside its tree");
  if (Count > kMaxNodes) return FailEntry(errBadBlock, "squeeze tree of more than 256 nodes");
  std::vector<TTreeCode::TNode> Nodes;
  if (Count == 0) Nodes.push_back({TTreeCode::Leaf(kEndSymbol), TTreeCode::Leaf(kEndSymbol)});
  for (int32_t I = 0; I < Count; ++I) {
    TTreeCode::TNode N;
    for (int32_t& Child : N) {
      const int32_t Raw = In.ReadBits(16);
      if (Raw < 0) return FailEntry(errBadBlock, "squeezed data ends inside its tree");
      const int32_t V = int16_t(uint16_t(Raw));
      if (V >= Count) return FailEntry(errBadBlock, "squeeze tree points outside itself");
      if (V < -(kEndSymbol + 1)) return FailEntry(errBadBlock, "squeeze tree names no byte");
      Child = V >= 0 ? V : TTreeCode::Leaf(-(V + 1));
    }
    Nodes.push_back(N);
  }
  const TTreeCode Code(std::move(Nodes), 0);
  TArcSink Sink(true);
  const int64_t Declared = DecompressUnit().UncompressedSize;
  for (;;) {
    if (Sink.Total() == Declared && !Sink.Pending()) break;
    const int32_t S = Code.Decode(In);
    if (S == kEndSymbol || S == TTreeCode::kEnded) break;
    if (S < 0) {
      Sink.Finish();
      return FailEntry(errBadBlock, "squeeze code longer than its tree");
    }
    Sink.Put(uint8_t(S));
    if (Sink.Stopped()) return;
  }
  Sink.Finish();
}
