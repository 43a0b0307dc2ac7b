// Explode: ZIP method 6 (imploding). Flag bit 1 picks an 8 KB window (7 raw
// low distance bits) over 4 KB (6 bits); flag bit 2 adds a literal tree and
// raises the shortest match from 2 to 3.
//
// The data opens with the Shannon-Fano trees as run-length coded bit lengths
// (literals when present, then lengths, then distances). Codes are assigned
// from the longest length down, the first bit of the stream being a code's
// most significant. Then, until the entry is complete: flag 1 = literal;
// flag 0 = raw low distance bits, distance tree (high 6 bits), length tree
// (63 = 8 more raw bits follow), copy of length + shortest match bytes.
//
// Decoding looks up the first bits of a code in a table filled from the tree
// and walks the tree bit by bit only for longer codes; a lookup takes exactly
// the bits the walk would, so results, end of data and bad codes come out the
// same as with the walk alone.
#include "extract/Decompress.h"
#include "extract/LegacyStreams.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {
const char* const kAmbiguousTreeText = "Ambiguous Shannon-Fano decode tree encountered!";
const char* const kBadCodeText = "Bad Shannon-Fano code encountered in file!";

struct TSFNode {
  int32_t Child0 = -1; // node reached with bit 0; -1 = none
  int32_t Child1 = -1;
};

struct TSFEntry {
  uint8_t BitLength; // 1 to 16
  uint8_t Symbol;
  uint16_t Code; // right-aligned in BitLength bits
};

// One lookup of the first Bits bits of a code (stream order, first bit in
// bit 0): a symbol, an inner node to walk on from, or a missing child.
enum TSFLookupKind : uint8_t { lkSymbol, lkNode, lkBad };
struct TSFLookup {
  uint16_t Value; // symbol or node index
  uint8_t Bits;   // bits the walk takes to get there
  TSFLookupKind Kind;
};

// A tree of N symbols has 2N nodes: leaves 0..N-1 are the symbols, the root is
// 2N-1 and inner nodes are handed out downwards from 2N-2.
struct TSFTree {
  std::vector<TSFNode> Nodes;
  int32_t Root = 0;
  int32_t LeafLimit = 0; // highest leaf index
  unsigned LookupBits = 0;
  std::vector<TSFLookup> Lookup;
};

struct TExplodeUnit {
  uint8_t TreeCount = 0; // 2: literals are 8 raw bits; 3: literal tree
  uint8_t MinMatch = 0;
  uint8_t LowDistBits = 0;
  TSFTree LitTree, LenTree, DistTree;
  std::vector<TSFEntry> SFEntries; // 256, shared by the trees
  int32_t SFCount = 0;
};
TExplodeUnit U;

void MakeTree(TSFTree& T, int32_t Symbols, unsigned LookupBits) {
  T.Nodes.assign(size_t(2 * Symbols), TSFNode{});
  T.Root = 2 * Symbols - 1;
  T.LeafLimit = Symbols - 1;
  T.LookupBits = LookupBits;
  T.Lookup.assign(size_t(1) << LookupBits, TSFLookup{});
}

void ReleaseTree(TSFTree& T) {
  T.Nodes = {};
  T.Lookup = {};
}

void AmbiguousTree() {
  MessageDlg(kAmbiguousTreeText, mtWarning, mbOK);
  FailEntry(errBadBlock, "ambiguous Shannon-Fano tree");
}

// Inserts Code (BitLength bits, most significant first) for Symbol. False when
// it runs through a leaf, ends on a taken child, or needs more inner nodes
// than the tree has.
bool AddSFCode(TSFTree& T, int32_t& NextFree, uint16_t Code, uint8_t BitLength, uint8_t Symbol) {
  int32_t Node = T.Root;
  for (int Bit = BitLength - 1; Bit >= 1; --Bit) {
    if (Node <= T.LeafLimit) return false;
    int32_t& Child =
        (Code >> Bit) & 1 ? T.Nodes[size_t(Node)].Child1 : T.Nodes[size_t(Node)].Child0;
    if (Child == -1) {
      if (NextFree <= T.LeafLimit) return false;
      Child = NextFree--;
    }
    Node = Child;
  }
  if (Node <= T.LeafLimit) return false;
  int32_t& Child = Code & 1 ? T.Nodes[size_t(Node)].Child1 : T.Nodes[size_t(Node)].Child0;
  if (Child != -1) return false;
  Child = Symbol;
  return true;
}

// By BitLength, then Symbol, both ascending.
void SortSFEntries(int32_t Last) {
  std::sort(U.SFEntries.begin(), U.SFEntries.begin() + (Last + 1),
            [](const TSFEntry& A, const TSFEntry& B) {
              return A.BitLength != B.BitLength ? A.BitLength < B.BitLength : A.Symbol < B.Symbol;
            });
}

// Fills the lookup entries whose first Depth bits are Pattern, below Node.
void FillLookup(TSFTree& T, int32_t Node, unsigned Depth, uint32_t Pattern) {
  const uint32_t Size = uint32_t(T.Lookup.size());
  if (Node <= T.LeafLimit || Depth == T.LookupBits) {
    const TSFLookup L{uint16_t(Node), uint8_t(Depth), Node <= T.LeafLimit ? lkSymbol : lkNode};
    for (uint32_t I = Pattern; I < Size; I += 1u << Depth) T.Lookup[I] = L;
    return;
  }
  for (uint32_t Bit = 0; Bit < 2; ++Bit) {
    const TSFNode& N = T.Nodes[size_t(Node)];
    const int32_t Child = Bit ? N.Child1 : N.Child0;
    const uint32_t Next = Pattern | (Bit << Depth);
    if (Child == -1) {
      const TSFLookup L{0, uint8_t(Depth + 1), lkBad};
      for (uint32_t I = Next; I < Size; I += 2u << Depth) T.Lookup[I] = L;
    } else {
      FillLookup(T, Child, Depth + 1, Next);
    }
  }
}

// Reads one tree description and builds the tree. False (ErrorCode set) when
// the data ends or the description does not make a tree.
bool ReadSFTree(TBitInput& In, TSFTree& T) {
  const int32_t Symbols = T.LeafLimit + 1;
  U.SFCount = 0;
  const int32_t Bytes = In.ReadBits(8);
  if (Bytes < 0) return FailEntry(errBadBlock, "compressed data ended early"), false;
  for (int32_t I = 0; I <= Bytes; ++I) {
    const int32_t D = In.ReadBits(8);
    if (D < 0) return FailEntry(errBadBlock, "compressed data ended early"), false;
    const uint8_t BitLength = uint8_t((D & 15) + 1);
    const int32_t Repeat = (D >> 4) + 1;
    // More lengths than the tree has symbols: a damaged description.
    if (U.SFCount + Repeat > Symbols) return AmbiguousTree(), false;
    for (int32_t R = 0; R < Repeat; ++R, ++U.SFCount)
      U.SFEntries[size_t(U.SFCount)] = {BitLength, uint8_t(U.SFCount), 0};
  }
  SortSFEntries(U.SFCount - 1);

  // Longest codes first, from code 0 upwards in a 16-bit accumulator.
  uint16_t Code = 0, Increment = 0;
  uint8_t PrevLength = 0;
  int32_t NextFree = T.Root - 1;
  for (int32_t I = U.SFCount - 1; I >= 0; --I) {
    TSFEntry& E = U.SFEntries[size_t(I)];
    Code = uint16_t(Code + Increment);
    if (E.BitLength != PrevLength) {
      PrevLength = E.BitLength;
      Increment = uint16_t(1u << (16 - E.BitLength));
    }
    E.Code = uint16_t(Code >> (16 - E.BitLength));
    if (!AddSFCode(T, NextFree, E.Code, E.BitLength, E.Symbol)) return AmbiguousTree(), false;
  }
  FillLookup(T, T.Root, 0, 0);
  return true;
}

bool ReadSFTrees(TBitInput& In) {
  if (U.TreeCount == 3 && !ReadSFTree(In, U.LitTree)) return false;
  return ReadSFTree(In, U.LenTree) && ReadSFTree(In, U.DistTree);
}

constexpr int32_t kEndOfData = -1;
constexpr int32_t kBadCode = -2;
// The most bits one symbol takes: flag, 7 low distance bits, two 16-bit
// codes and the 8 extra length bits.
constexpr unsigned kMaxSymbolBits = 48;

// Buffered: the caller made sure a whole symbol's bits are in the reader, so
// the end of the data cannot be met and nothing is checked.
template <bool Buffered> [[gnu::always_inline]] inline int32_t Bits(TBitInput& In, unsigned N) {
  if constexpr (Buffered) return int32_t(In.TakeBuffered(N));
  return In.ReadBits(N);
}

// The next symbol of tree T, kEndOfData or kBadCode.
template <bool Buffered>
[[gnu::always_inline]] inline int32_t DecodeSF(TBitInput& In, const TSFTree& T) {
  const TSFLookup L = T.Lookup[Buffered ? In.PeekBuffered(T.LookupBits) : In.Peek(T.LookupBits)];
  if (!Buffered && L.Bits > In.Available()) return In.Exhaust();
  In.Drop(L.Bits);
  if (L.Kind == lkSymbol) return L.Value;
  if (L.Kind == lkBad) return kBadCode;
  int32_t Node = L.Value;
  while (Node > T.LeafLimit) {
    const int32_t Bit = Bits<Buffered>(In, 1);
    if (Bit < 0) return kEndOfData;
    Node = Bit ? T.Nodes[size_t(Node)].Child1 : T.Nodes[size_t(Node)].Child0;
    if (Node == -1) return kBadCode;
  }
  return Node;
}

// One literal or match; 0, kEndOfData or kBadCode.
template <bool Buffered>
[[gnu::always_inline]] inline int32_t ExplodeSymbol(TBitInput& In, TWindowOutput& W) {
  const int32_t Flag = Bits<Buffered>(In, 1);
  if (Flag < 0) return kEndOfData;
  if (Flag == 1) {
    const int32_t Literal =
        U.TreeCount == 3 ? DecodeSF<Buffered>(In, U.LitTree) : Bits<Buffered>(In, 8);
    if (Literal < 0) return Literal;
    W.PutWindowByte(uint8_t(Literal));
    return 0;
  }
  const int32_t Low = Bits<Buffered>(In, U.LowDistBits);
  if (Low < 0) return kEndOfData;
  const int32_t High = DecodeSF<Buffered>(In, U.DistTree);
  if (High < 0) return High;
  int32_t Length = DecodeSF<Buffered>(In, U.LenTree);
  if (Length < 0) return Length;
  if (Length == 63) {
    const int32_t Extra = Bits<Buffered>(In, 8);
    if (Extra < 0) return kEndOfData;
    Length += Extra;
  }
  // A match is copied whole, even past the declared size.
  W.CopyMatch(uint32_t((High << U.LowDistBits) | Low) + 1, uint32_t(Length + U.MinMatch));
  return 0;
}

void DataError(int32_t Result) {
  if (Result == kBadCode) {
    MessageDlg(kBadCodeText, mtWarning, mbOK);
    FailEntry(errBadBlock, "bad Shannon-Fano code");
  } else {
    FailEntry(errBadBlock, "compressed data ended early");
  }
}
} // namespace

bool PrepareExplode() {
  TDecompressUnit& D = DecompressUnit();
  const bool BigWindow = D.Flags & 2;
  U.TreeCount = D.Flags & 4 ? 3 : 2;
  U.MinMatch = U.TreeCount == 3 ? 3 : 2;
  U.LowDistBits = BigWindow ? 7 : 6;
  try {
    D.WindowSize = BigWindow ? 8192 : 4096;
    MakeTree(U.LenTree, 64, 9);
    MakeTree(U.DistTree, 64, 9);
    if (U.TreeCount == 3) MakeTree(U.LitTree, 256, 11);
    D.Window.assign(TWindowOutput::BlockSize(D.WindowSize), 0);
    U.SFEntries.assign(256, TSFEntry{});
  } catch (const std::bad_alloc&) {
    ReleaseTree(U.LitTree);
    ReleaseTree(U.LenTree);
    ReleaseTree(U.DistTree);
    D.Window = {};
    U.SFEntries = {};
    return false;
  }
  return true;
}

void Explode() {
  TDecompressUnit& D = DecompressUnit();
  TBitInput In;
  if (!ReadSFTrees(In)) return;

  ClearWindow();
  TWindowOutput W;
  while (W.Total() < D.UncompressedSize) {
    const int32_t R =
        In.Buffered(kMaxSymbolBits) ? ExplodeSymbol<true>(In, W) : ExplodeSymbol<false>(In, W);
    if (R < 0) return DataError(R);
    if (W.Stopped()) return;
  }
}

void ReleaseExplode() {
  TDecompressUnit& D = DecompressUnit();
  ReleaseTree(U.LitTree);
  ReleaseTree(U.LenTree);
  ReleaseTree(U.DistTree);
  D.Window = {};
  U.SFEntries = {};
}
