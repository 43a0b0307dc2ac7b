#include "extract/ppmd/model_i.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

using namespace ppmd;

namespace {
// This stamp in a free node's first word lets GlueFreeBlocks and ExpandTextArea recognise a
// neighbouring block as free.
constexpr uint32_t kEmptyNode = 0xFFFFFFFF;
uint32_t U2B(unsigned NU) { return uint32_t(NU) * kUnitSize; }

// A free node holds its stamp at byte 0, the offset of the next node in its list at byte 4, and
// its unit count at byte 8.
uint32_t NodeStamp(const uint8_t* N) { return Load32(N); }
uint32_t NodeNext(const uint8_t* N) { return Load32(N + 4); }
uint32_t NodeNU(const uint8_t* N) { return Load32(N + 8); }
void SetNodeNext(uint8_t* N, uint32_t V) { Store32(N + 4, V); }
void SetNodeNU(uint8_t* N, uint32_t V) { Store32(N + 8, V); }
} // namespace

TPpmdModelI::TPpmdModelI() {
  // Binary-context classes by symbol count are stored pre-doubled: 0→0, 1→2, 2..10→4, and
  // 11..255→6.
  FNS2BSIndx[0] = 0 << 1;
  FNS2BSIndx[1] = 1 << 1;
  std::fill(FNS2BSIndx + 2, FNS2BSIndx + 11, uint8_t(2 << 1));
  std::fill(FNS2BSIndx + 11, FNS2BSIndx + 256, uint8_t(3 << 1));
  unsigned I = 0;
  for (; I < 5; ++I) FNS2Indx[I] = uint8_t(I);
  // After the identity for 0..4, each class covers a run one longer than the last. Index 5 maps to
  // 5, indexes 6-7 to 6, 8-10 to 7, and 11-14 to 8.
  for (unsigned M = I, K = 1; I < 260; ++I) {
    FNS2Indx[I] = uint8_t(M);
    if (--K == 0) K = ++M - 4;
  }
}

TPpmdModelI::~TPpmdModelI() { Free(); }

void TPpmdModelI::Free() {
  FreeLarge(FBase, size_t(FAlign) + FSize);
  FBase = nullptr;
  FSize = 0;
}

bool TPpmdModelI::Allocate(uint32_t Size, uint64_t Output) {
  // A block of the same size is reused as it is. Init then rebuilds all state through
  // RestartModel.
  if (FBase && FSize == Size) return true;
  Free();
  if (Size < kUnitSize * 256) return false;
  // Offset 0 means "none", so the text starts a few bytes in and the units'
  // top end is 4-aligned.
  FAlign = 4 - (Size & 3);
  // Zero-filled: a root context's missing suffix reads the first bytes.
  FBase = static_cast<uint8_t*>(AllocateLarge(size_t(FAlign) + Size, Output >= kHugePagesFrom));
  if (!FBase) return false;
  FSize = Size;
  return true;
}

void TPpmdModelI::SwapStates(P A, P B) {
  uint8_t T[kStateSize];
  std::memcpy(T, A, kStateSize);
  std::memcpy(A, B, kStateSize);
  std::memcpy(B, T, kStateSize);
}

// ---- Sub-allocator ----

void TPpmdModelI::InsertNode(P Node, unsigned Index) {
  // Pushes onto the head of the list. FStamps counts the nodes in each list, and UsedMemory relies
  // on that count.
  Store32(Node, kEmptyNode);
  SetNodeNext(Node, FFreeList[Index]);
  SetNodeNU(Node, I2U(Index));
  FFreeList[Index] = Ref(Node);
  ++FStamps[Index];
}

TPpmdModelI::P TPpmdModelI::RemoveNode(unsigned Index) {
  // Pops the head of the list, so the caller must first check that the list is non-empty.
  P Node = At(FFreeList[Index]);
  FFreeList[Index] = NodeNext(Node);
  --FStamps[Index];
  return Node;
}

void TPpmdModelI::SplitBlock(P Ptr, unsigned OldIndex, unsigned NewIndex) {
  // The first I2U(NewIndex) units stay with the caller and the rest are filed. If the remainder
  // has no exact class, it is filed as the largest class below it plus a leftover piece in list
  // NU-K-1.
  const unsigned NU = I2U(OldIndex) - I2U(NewIndex);
  Ptr += U2B(I2U(NewIndex));
  unsigned I = U2I(NU);
  if (I2U(I) != NU) {
    const unsigned K = I2U(--I);
    InsertNode(Ptr + U2B(K), NU - K - 1);
  }
  InsertNode(Ptr, I);
}

// Merges each free block with the free blocks right after it, then files the
// merged blocks by size again. The list order decides which blocks later
// allocations get, so it follows the encoder's exactly.
void TPpmdModelI::GlueFreeBlocks() {
  uint32_t Head = 0;
  P Last = nullptr; // the chain's last node; its next link is written on
  // After a glue, AllocUnitsRare decrements this counter on each fallback to the units start.
  // Gluing happens again only when the counter reaches zero.
  FGlueCount = 1 << 13;
  // The counts are rebuilt by the InsertNode calls in the second pass.
  std::fill(std::begin(FStamps), std::end(FStamps), 0u);

  // The root context sits in the top unit, so a walk ends there; the unused
  // gap between the two allocation fronts needs a stamp that ends it.
  if (FLoUnit != FHiUnit) Store32(FLoUnit, 0);

  for (unsigned I = 0; I < kNumIndexes; ++I) {
    uint32_t Next = FFreeList[I];
    FFreeList[I] = 0;
    while (Next != 0) {
      P Node = At(Next);
      // A count of zero marks a node already absorbed into the block before it, so it is left out
      // of the chain.
      if (NodeNU(Node) != 0) {
        if (Last)
          SetNodeNext(Last, Next);
        else
          Head = Next;
        Last = Node;
        for (;;) {
          P Node2 = Node + U2B(NodeNU(Node));
          // Merging stops at a block that is not free, or at one that is already absorbed.
          if (NodeStamp(Node2) != kEmptyNode || NodeNU(Node2) == 0) break;
          SetNodeNU(Node, NodeNU(Node) + NodeNU(Node2));
          SetNodeNU(Node2, 0);
        }
      }
      Next = NodeNext(Node);
    }
  }
  if (Last) SetNodeNext(Last, 0);

  while (Head != 0) {
    P Node = At(Head);
    Head = NodeNext(Node);
    unsigned NU = NodeNU(Node);
    if (NU == 0) continue;
    // Oversized blocks are filed as 128-unit pieces. For example, 300 units become 128 + 128 + 44.
    for (; NU > 128; NU -= 128, Node += U2B(128)) InsertNode(Node, kNumIndexes - 1);
    unsigned I = U2I(NU);
    if (I2U(I) != NU) {
      const unsigned K = I2U(--I);
      InsertNode(Node + U2B(K), NU - K - 1);
    }
    InsertNode(Node, I);
  }
}

TPpmdModelI::P TPpmdModelI::AllocUnitsRare(unsigned Index) {
  // When the glue counter has run out, the lists are glued first, and the exact size class is
  // retried before any larger block is split.
  if (FGlueCount == 0) {
    GlueFreeBlocks();
    if (FFreeList[Index] != 0) return RemoveNode(Index);
  }
  unsigned I = Index;
  do {
    if (++I == kNumIndexes) {
      const uint32_t NumBytes = U2B(I2U(Index));
      --FGlueCount;
      // Units are taken downward from the units start only while more than NumBytes of text room
      // would remain. Otherwise the result is null, and the caller falls back to RestoreModel.
      if (uint32_t(FUnitsStart - FText) > NumBytes) return FUnitsStart -= NumBytes;
      return nullptr;
    }
  } while (FFreeList[I] == 0);
  P R = RemoveNode(I);
  SplitBlock(R, I, Index);
  return R;
}

TPpmdModelI::P TPpmdModelI::AllocUnits(unsigned Index) {
  // The order of preference is the exact free list, then the gap below FHiUnit, then
  // AllocUnitsRare.
  if (FFreeList[Index] != 0) return RemoveNode(Index);
  const uint32_t NumBytes = U2B(I2U(Index));
  if (NumBytes <= uint32_t(FHiUnit - FLoUnit)) {
    P R = FLoUnit;
    FLoUnit += NumBytes;
    return R;
  }
  return AllocUnitsRare(Index);
}

TPpmdModelI::P TPpmdModelI::ShrinkUnits(P Old, unsigned OldNU, unsigned NewNU) {
  const unsigned I0 = U2I(OldNU);
  const unsigned I1 = U2I(NewNU);
  // A block in the same size class keeps its place. Otherwise the states move into a free block of
  // the smaller class, or the unused tail is split off in place.
  if (I0 == I1) return Old;
  if (FFreeList[I1] != 0) {
    P Ptr = RemoveNode(I1);
    std::memcpy(Ptr, Old, U2B(NewNU));
    InsertNode(Old, I0);
    return Ptr;
  }
  SplitBlock(Old, I0, I1);
  return Old;
}

// A unit at the start of the units area goes back to the text area instead.
void TPpmdModelI::SpecialFreeUnit(P Ptr) {
  if (Ptr != FUnitsStart)
    InsertNode(Ptr, 0);
  else
    FUnitsStart += kUnitSize;
}

// Moves a block near the start of the units area to a lower-addressed free
// one, so that cutting the model frees room next to the text.
TPpmdModelI::P TPpmdModelI::MoveUnitsUp(P Old, unsigned NU) {
  const unsigned Index = U2I(NU);
  // Only blocks within 16 KiB of the units start are moved, and only when the head of the list
  // lies below them. An empty list has head 0, so nothing moves.
  if (Old > FUnitsStart + 16 * 1024 || Ref(Old) > FFreeList[Index]) return Old;
  P Ptr = RemoveNode(Index);
  std::memcpy(Ptr, Old, U2B(NU));
  if (Old != FUnitsStart)
    InsertNode(Old, Index);
  else
    FUnitsStart += U2B(I2U(Index));
  return Ptr;
}

// Free blocks at the start of the units area become text area: they leave
// their lists (marked by a zero stamp while the lists are walked).
void TPpmdModelI::ExpandTextArea() {
  uint32_t Count[kNumIndexes] = {};
  if (FLoUnit != FHiUnit) Store32(FLoUnit, 0);
  P Node = FUnitsStart;
  // The walk covers only the run of free nodes that starts exactly at FUnitsStart. It zeroes each
  // stamp and counts the nodes per size class.
  while (NodeStamp(Node) == kEmptyNode && NodeNU(Node) != 0) {
    Store32(Node, 0);
    ++Count[U2I(std::min<uint32_t>(NodeNU(Node), 128))];
    Node += U2B(NodeNU(Node));
  }
  FUnitsStart = Node;

  for (unsigned I = 0; I < kNumIndexes; ++I) {
    P Link = nullptr; // node whose next link is walked; null: the list head
    auto LinkValue = [&] { return Link ? NodeNext(Link) : FFreeList[I]; };
    // A list is walked only until all of its zero-stamped nodes have been unlinked.
    while (Count[I] != 0 && LinkValue() != 0) {
      P N = At(LinkValue());
      while (NodeStamp(N) == 0) {
        const uint32_t After = NodeNext(N);
        if (Link)
          SetNodeNext(Link, After);
        else
          FFreeList[I] = After;
        --FStamps[I];
        if (--Count[I] == 0 || After == 0) break;
        N = At(After);
      }
      Link = N;
    }
  }
}

uint32_t TPpmdModelI::UsedMemory() const {
  uint32_t Free = 0;
  for (unsigned I = 0; I < kNumIndexes; ++I) Free += FStamps[I] * I2U(I);
  // Used memory is the size minus three parts: the unallocated gap, the span between FText and
  // FUnitsStart, and the units on the free lists.
  return FSize - uint32_t(FHiUnit - FLoUnit) - uint32_t(FUnitsStart - FText) - U2B(Free);
}

// ---- Model ----

void TPpmdModelI::Init(unsigned MaxOrder, TRestore Restore) {
  FMaxOrder = MaxOrder;
  FRestore = Restore;
  FInitEsc = 0;
  RestartModel();
  // MakeEscFreq returns this fixed entry for a context with 256 symbols.
  FDummySee.Shift = kPeriodBits;
  FDummySee.Summ = 0;
  FDummySee.Count = 64;
}

void TPpmdModelI::RestartModel() {
  std::fill(std::begin(FFreeList), std::end(FFreeList), 0u);
  std::fill(std::begin(FStamps), std::end(FStamps), 0u);
  FText = FBase + FAlign;
  FHiUnit = FText + FSize;
  // The units area takes about 7/8 of Size, in whole units, and the text area takes the rest at
  // the bottom.
  FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / kUnitSize * 7 * kUnitSize;
  FGlueCount = 0;

  FOrderFall = FMaxOrder;
  // The run length starts negative. For example, MaxOrder 6 gives -7, and any MaxOrder of 12 or
  // more gives -13.
  FRunLength = FInitRL = -int32_t(FMaxOrder < 12 ? FMaxOrder : 12) - 1;
  FPrevSuccess = 0;

  // The root takes the top unit and has suffix 0. NumStats stores the symbol count minus one, so
  // 255 here means all 256 bytes.
  FMinContext = FMaxContext = (FHiUnit -= kUnitSize);
  Store32(FMinContext + 8, 0);
  FMinContext[0] = 255;
  FMinContext[1] = 0;
  // The 256 states each have frequency 1, so the sum starts at 257.
  SetSummFreq(FMinContext, 256 + 1);
  FFoundState = FLoUnit;
  SetStats(FMinContext, FLoUnit);
  for (unsigned I = 0; I < 256; ++I) {
    P S = FLoUnit + I * kStateSize;
    S[0] = uint8_t(I);
    S[1] = 1;
    SetSuccessor(S, 0);
  }
  // The 256 states are packed two per unit, so they take 128 units.
  FLoUnit += U2B(256 / 2);

  // Each row of binary probabilities starts from the frequency just past
  // its class.
  for (unsigned I = 0, M = 0; M < 25; ++M) {
    while (FNS2Indx[I] == M) ++I;
    for (unsigned K = 0; K < 8; ++K) {
      const uint16_t V = uint16_t(kBinScale - kInitBinEsc[K] / (I + 1));
      for (unsigned R = 0; R < 64; R += 8) FBinSumm[M][K + R] = V;
    }
  }
  // Rows past 24 copy row 24.
  for (unsigned M = 25; M < std::size(FBinSumm); ++M)
    std::copy(std::begin(FBinSumm[24]), std::end(FBinSumm[24]), FBinSumm[M]);
  for (unsigned I = 0, M = 0; M < 24; ++M) {
    while (FNS2Indx[I + 3] == M + 3) ++I;
    for (unsigned K = 0; K < 32; ++K) {
      TSee& S = FSee[M][K];
      S.Shift = kPeriodBits - 4;
      S.Summ = uint16_t((2 * I + 5) << S.Shift);
      S.Count = 7;
    }
  }
}

// Scales a context's frequencies down by Scale bits after its states shrank.
void TPpmdModelI::Refresh(P C, unsigned OldNU, unsigned Scale) {
  unsigned I = NumStats(C);
  // Old and new unit counts follow the (count+2)>>1 rule, where the count is stored minus one.
  P S = ShrinkUnits(Stats(C), OldNU, (I + 2) >> 1);
  SetStats(C, S);
  // Bit 0x10 is always kept, and 0x04 is kept only when Scale is 1. The high-symbol flags are then
  // rebuilt from the states that remain.
  unsigned NewFlags = (Flags(C) & (0x10 + 0x04 * Scale)) + HighFlag(S[0]);
  unsigned EscFreq = SummFreq(C) - S[1];
  S[1] = uint8_t((S[1] + Scale) >> Scale);
  unsigned SumFreq = S[1];
  do {
    S += kStateSize;
    EscFreq -= S[1];
    S[1] = uint8_t((S[1] + Scale) >> Scale);
    SumFreq += S[1];
    NewFlags |= HighFlag(S[0]);
  } while (--I);
  // For example, with Scale 1, frequencies 5 and 3, and a sum of 12: the escape is 4, the
  // frequencies become 3 and 2, and the new sum is 5 + 2 = 7.
  SetSummFreq(C, SumFreq + ((EscFreq + Scale) >> Scale));
  C[1] = uint8_t(NewFlags);
}

// Drops the branches below C whose successors still point into the text
// (never confirmed by a second occurrence); returns C, or 0 when C itself goes.
uint32_t TPpmdModelI::CutOff(P C, unsigned Order) {
  if (NumStats(C) == 0) {
    P S = OneState(C);
    // A successor below FUnitsStart, including 0 which maps to FBase, points into the text rather
    // than at a context.
    if (At(Successor(S)) >= FUnitsStart) {
      if (Order < FMaxOrder)
        SetSuccessor(S, CutOff(At(Successor(S)), Order + 1));
      else
        SetSuccessor(S, 0);
      // A one-state context with no successor survives only at order 9 or lower.
      if (Successor(S) || Order <= 9) return Ref(C);
    }
    SpecialFreeUnit(C);
    return 0;
  }

  const unsigned NU = (NumStats(C) + 2) >> 1;
  SetStats(C, MoveUnitsUp(Stats(C), NU));
  int Last = int(NumStats(C));
  // States are walked from last to first. Those that point into the text are swapped behind Last,
  // so the kept states end up at the front.
  for (int J = Last; J >= 0; --J) {
    P S = Stats(C) + unsigned(J) * kStateSize;
    if (At(Successor(S)) < FUnitsStart) {
      SetSuccessor(S, 0);
      SwapStates(S, Stats(C) + unsigned(Last--) * kStateSize);
    } else if (Order < FMaxOrder) {
      SetSuccessor(S, CutOff(At(Successor(S)), Order + 1));
    } else {
      SetSuccessor(S, 0);
    }
  }

  // The root (Order 0) keeps its array and count even if some of its successors were cleared.
  if (Last != int(NumStats(C)) && Order) {
    C[0] = uint8_t(Last);
    P S = Stats(C);
    if (Last < 0) {
      InsertNode(S, U2I(NU));
      SpecialFreeUnit(C);
      return 0;
    }
    if (Last == 0) {
      C[1] = uint8_t((Flags(C) & 0x10) + HighFlag(S[0]));
      std::memcpy(OneState(C), S, kStateSize);
      InsertNode(S, U2I(NU));
      // The frequency is compressed with rounding. For example, 29 becomes (29+11)>>3 = 5.
      OneState(C)[1] = uint8_t((unsigned(OneState(C)[1]) + 11) >> 3);
    } else {
      // Frequencies are halved only when the average left per state is high, that is, when
      // SummFreq is greater than 16*Last.
      Refresh(C, NU, SummFreq(C) > 16 * unsigned(Last));
    }
  }
  return Ref(C);
}

// Out of memory while adding a symbol: takes the symbol back out of the
// contexts it reached, then restarts the model or cuts it down to 3/4.
void TPpmdModelI::RestoreModel(P C1) {
  FText = FBase + FAlign;
  P C = FMaxContext;
  // Contexts from FMaxContext down to C1 had the symbol appended as their last state, so their
  // counts drop back by one.
  for (; C != C1; C = Suffix(C)) {
    if (--C[0] == 0) {
      P S = Stats(C);
      C[1] = uint8_t((Flags(C) & 0x10) + HighFlag(S[0]));
      std::memcpy(OneState(C), S, kStateSize);
      SpecialFreeUnit(S);
      OneState(C)[1] = uint8_t((unsigned(OneState(C)[1]) + 11) >> 3);
    } else {
      // The count has already been decremented, so the old unit size is computed from one state
      // more.
      Refresh(C, (NumStats(C) + 3) >> 1, 0);
    }
  }
  // Contexts below C1 down to FMinContext only had their frequencies raised, so they are damped
  // instead.
  for (; C != FMinContext; C = Suffix(C)) {
    if (NumStats(C) == 0) {
      P S = OneState(C);
      S[1] = uint8_t(S[1] - (S[1] >> 1));
    } else {
      SetSummFreq(C, SummFreq(C) + 4);
      if (SummFreq(C) > 128 + 4 * NumStats(C)) Refresh(C, (NumStats(C) + 2) >> 1, 1);
    }
  }

  // With rmRestart, or when less than half the memory is in use, a full restart is used instead of
  // cutting.
  if (FRestore == rmRestart || UsedMemory() < (FSize >> 1)) {
    RestartModel();
    return;
  }
  while (SuffixRef(FMaxContext)) FMaxContext = Suffix(FMaxContext);
  do {
    CutOff(FMaxContext, 0);
    ExpandTextArea();
  } while (UsedMemory() > 3 * (FSize >> 2));
  FGlueCount = 0;
  FOrderFall = FMaxOrder;
}

// New contexts for the found symbol from C up to the longest order: each a
// one-symbol context predicting the symbol that followed in the text. S1 is
// the found state in C's suffix when the caller has it.
TPpmdModelI::P TPpmdModelI::CreateSuccessors(bool Skip, P S1, P C) {
  // States whose successor still equals this text offset are collected going up the suffix chain.
  // The first state with a different successor gives the context that the new chain hangs from.
  const uint32_t UpBranch = Successor(FFoundState);
  P Ps[kMaxOrder + 1];
  unsigned NumPs = 0;
  if (!Skip) Ps[NumPs++] = FFoundState;

  while (SuffixRef(C)) {
    C = Suffix(C);
    P S;
    if (S1) {
      S = S1;
      S1 = nullptr;
    } else if (NumStats(C) != 0) {
      for (S = Stats(C); S[0] != FFoundState[0]; S += kStateSize) {
      }
      if (S[1] < kMaxFreq - 9) {
        ++S[1];
        SetSummFreq(C, SummFreq(C) + 1);
      }
    } else {
      S = OneState(C);
      S[1] = uint8_t(S[1] + ((NumStats(Suffix(C)) == 0) & (S[1] < 24)));
    }
    const uint32_t Succ = Successor(S);
    if (Succ != UpBranch) {
      C = At(Succ);
      // When nothing was collected, that existing context is itself the result.
      if (NumPs == 0) return C;
      break;
    }
    if (NumPs == std::size(Ps)) return nullptr; // deeper than any order: never from a sound model
    Ps[NumPs++] = S;
  }

  uint8_t Up[kStateSize];
  // The new one-state contexts predict the byte stored at UpBranch, and their successor is the
  // next text position.
  Up[0] = *At(UpBranch);
  SetSuccessor(Up, UpBranch + 1);
  const uint8_t NewFlags = uint8_t((FFoundState[0] >= 0x40 ? 0x10 : 0) + HighFlag(Up[0]));
  if (NumStats(C) == 0) {
    Up[1] = OneState(C)[1];
  } else {
    P S;
    for (S = Stats(C); S[0] != Up[0]; S += kStateSize) {
    }
    const uint32_t Cf = S[1] - 1u;
    const uint32_t S0 = SummFreq(C) - NumStats(C) - Cf;
    // The initial frequency is estimated from the symbol's share of C. For example, Cf 3 with S0
    // 20 gives 1, and Cf 3 with S0 4 gives 1+(3+8-3)/4 = 3.
    Up[1] = uint8_t(1 + (2 * Cf <= S0 ? (5 * Cf > S0) : (Cf + 2 * S0 - 3) / S0));
  }

  // Contexts are built from the last collected state, which has the lowest order, back to the
  // first. Each new context has the previous one as its suffix.
  do {
    P C1;
    if (FHiUnit != FLoUnit)
      C1 = FHiUnit -= kUnitSize;
    else if (FFreeList[0] != 0)
      C1 = RemoveNode(0);
    else if (!(C1 = AllocUnitsRare(0)))
      return nullptr;
    C1[0] = 0;
    C1[1] = NewFlags;
    std::memcpy(OneState(C1), Up, kStateSize);
    Store32(C1 + 8, Ref(C));
    SetSuccessor(Ps[--NumPs], Ref(C1));
    C = C1;
  } while (NumPs != 0);
  return C;
}

// The found symbol's successor was never set: point it and the suffixes'
// states that lack one at the text, and find the context to go on from.
TPpmdModelI::P TPpmdModelI::ReduceOrder(P S1, P C) {
  P S = nullptr;
  P C1 = C;
  // The found state and suffix states without a successor are pointed at the current text
  // position.
  const uint32_t UpBranch = Ref(FText);
  SetSuccessor(FFoundState, UpBranch);
  ++FOrderFall;

  for (;;) {
    if (S1) {
      C = Suffix(C);
      S = S1;
      S1 = nullptr;
    } else {
      if (!SuffixRef(C)) return C;
      C = Suffix(C);
      if (NumStats(C) != 0) {
        for (S = Stats(C); S[0] != FFoundState[0]; S += kStateSize) {
        }
        if (S[1] < kMaxFreq - 9) {
          S[1] = uint8_t(S[1] + 2);
          SetSummFreq(C, SummFreq(C) + 2);
        }
      } else {
        S = OneState(C);
        S[1] = uint8_t(S[1] + (S[1] < 32));
      }
    }
    // The climb stops at the first suffix state that already has a successor.
    if (Successor(S)) break;
    SetSuccessor(S, UpBranch);
    ++FOrderFall;
  }

  // A successor at or below the text position is still text, so real contexts are created for it
  // with S temporarily as the found state.
  if (Successor(S) <= UpBranch) {
    P Found = FFoundState;
    FFoundState = S;
    P Succ = CreateSuccessors(false, nullptr, C);
    SetSuccessor(S, Succ ? Ref(Succ) : 0);
    FFoundState = Found;
  }
  // At order fall 1 from the top context, the found state shares S's successor and the byte just
  // written to the text is taken back.
  if (FOrderFall == 1 && C1 == FMaxContext) {
    SetSuccessor(FFoundState, Successor(S));
    --FText;
  }
  if (Successor(S) == 0) return nullptr;
  return At(Successor(S));
}

void TPpmdModelI::UpdateModel() {
  uint32_t FSuccessor = Successor(FFoundState);
  const uint8_t Symbol = FFoundState[0];
  const unsigned FoundFreq = FFoundState[1];
  P S = nullptr;

  // Only a low-frequency found symbol raises its state in the suffix context. That state moves one
  // slot forward if it now ties or beats its predecessor.
  if (FoundFreq < kMaxFreq / 4 && SuffixRef(FMinContext) != 0) {
    P C = Suffix(FMinContext);
    if (NumStats(C) == 0) {
      S = OneState(C);
      if (S[1] < 32) ++S[1];
    } else {
      S = Stats(C);
      if (S[0] != Symbol) {
        do S += kStateSize;
        while (S[0] != Symbol);
        if (S[1] >= S[1 - int(kStateSize)]) {
          SwapStates(S, S - kStateSize);
          S -= kStateSize;
        }
      }
      if (S[1] < kMaxFreq - 9) {
        S[1] = uint8_t(S[1] + 2);
        SetSummFreq(C, SummFreq(C) + 2);
      }
    }
  }

  P C = FMaxContext;
  // At full order with an existing successor, only the missing contexts are built. Skip leaves the
  // found state itself out of the chain.
  if (FOrderFall == 0 && FSuccessor) {
    P Cs = CreateSuccessors(true, S, FMinContext);
    if (!Cs) {
      SetSuccessor(FFoundState, 0);
      RestoreModel(C);
    } else {
      SetSuccessor(FFoundState, Ref(Cs));
      FMaxContext = Cs;
    }
    return;
  }

  *FText++ = Symbol;
  uint32_t Succ = Ref(FText);
  // Text reaching the units area means memory is exhausted.
  if (FText >= FUnitsStart) {
    RestoreModel(C);
    return;
  }

  if (!FSuccessor) {
    P Cs = ReduceOrder(S, FMinContext);
    if (!Cs) {
      RestoreModel(C);
      return;
    }
    FSuccessor = Ref(Cs);
  } else if (At(FSuccessor) < FUnitsStart) {
    P Cs = CreateSuccessors(false, S, FMinContext);
    if (!Cs) {
      RestoreModel(C);
      return;
    }
    FSuccessor = Ref(Cs);
  }

  // Once the order fall reaches zero, new states point at the successor context rather than the
  // text, and the text steps back one byte if the contexts differ.
  if (--FOrderFall == 0) {
    Succ = FSuccessor;
    FText -= (FMaxContext != FMinContext);
  }

  const unsigned Ns = NumStats(FMinContext);
  const unsigned S0 = SummFreq(FMinContext) - Ns - FoundFreq;
  const uint8_t Flag = HighFlag(Symbol);

  for (; C != FMinContext; C = Suffix(C)) {
    const unsigned Ns1 = NumStats(C);
    if (Ns1 != 0) {
      // An odd stored count means the number of states is even, so they fill their units exactly.
      if ((Ns1 & 1) != 0) {
        // The states array is full: one unit more.
        const unsigned OldNU = (Ns1 + 1) >> 1;
        const unsigned I = U2I(OldNU);
        // A new block is taken only when one more unit changes the size class.
        if (I != U2I(OldNU + 1)) {
          P Ptr = AllocUnits(I + 1);
          if (!Ptr) {
            RestoreModel(C);
            return;
          }
          P Old = Stats(C);
          std::memcpy(Ptr, Old, U2B(OldNU));
          InsertNode(Old, I);
          SetStats(C, Ptr);
        }
      }
      // The frequency sum gets one extra when this context has far fewer symbols than the one
      // where the symbol was found.
      SetSummFreq(C, SummFreq(C) + (3 * Ns1 + 1 < Ns));
    } else {
      P S2 = AllocUnits(0);
      if (!S2) {
        RestoreModel(C);
        return;
      }
      std::memcpy(S2, OneState(C), kStateSize);
      SetStats(C, S2);
      // The single state becomes the first array entry with its frequency doubled, or capped at
      // kMaxFreq-4.
      if (S2[1] < kMaxFreq / 4 - 1)
        S2[1] = uint8_t(S2[1] << 1);
      else
        S2[1] = kMaxFreq - 4;
      SetSummFreq(C, S2[1] + FInitEsc + (Ns > 2));
    }
    uint32_t Cf = 2 * uint32_t(FoundFreq) * (SummFreq(C) + 6);
    const uint32_t Sf = uint32_t(S0) + SummFreq(C);
    // For example, FoundFreq 2, SummFreq 10 and S0 20 give Cf = 64 and Sf = 30, so the new state
    // gets 1+1+0 = 2 and the sum grows by 4.
    if (Cf < 6 * Sf) {
      Cf = 1 + (Cf > Sf) + (Cf >= 4 * Sf);
      SetSummFreq(C, SummFreq(C) + 4);
    } else {
      Cf = 4 + (Cf > 9 * Sf) + (Cf > 12 * Sf) + (Cf > 15 * Sf);
      SetSummFreq(C, SummFreq(C) + Cf);
    }
    P S2 = Stats(C) + (Ns1 + 1) * kStateSize;
    SetSuccessor(S2, Succ);
    S2[0] = Symbol;
    S2[1] = uint8_t(Cf);
    C[1] = uint8_t(C[1] | Flag);
    C[0] = uint8_t(Ns1 + 1);
  }
  // Decoding continues from the found symbol's successor context.
  FMaxContext = FMinContext = At(FSuccessor);
}

void TPpmdModelI::Rescale() {
  P Stats0 = Stats(FMinContext);
  P S = FFoundState;
  {
    uint8_t T[kStateSize];
    std::memcpy(T, S, kStateSize);
    // The found state moves to the front, and each state between shifts down one slot.
    for (; S != Stats0; S -= kStateSize) std::memcpy(S, S - kStateSize, kStateSize);
    std::memcpy(S, T, kStateSize);
  }
  unsigned EscFreq = SummFreq(FMinContext) - S[1];
  S[1] = uint8_t(S[1] + 4);
  // Adder is 1 whenever the order fall is not zero, so halving rounds up there and down at full
  // order.
  const unsigned Adder = FOrderFall != 0;
  S[1] = uint8_t((S[1] + Adder) >> 1);
  unsigned SumFreq = S[1];

  unsigned I = NumStats(FMinContext);
  do {
    S += kStateSize;
    EscFreq -= S[1];
    S[1] = uint8_t((S[1] + Adder) >> 1);
    SumFreq += S[1];
    // Insertion sort keeps the states in descending frequency as they are halved.
    if (S[1] > S[1 - int(kStateSize)]) {
      P S1 = S;
      uint8_t T[kStateSize];
      std::memcpy(T, S1, kStateSize);
      do std::memcpy(S1, S1 - kStateSize, kStateSize);
      while ((S1 -= kStateSize) != Stats0 && T[1] > S1[1 - int(kStateSize)]);
      std::memcpy(S1, T, kStateSize);
    }
  } while (--I);

  // Sorting leaves zero frequencies at the end, so they are counted from the back and dropped.
  if (S[1] == 0) {
    const unsigned NumStats0 = NumStats(FMinContext);
    do ++I;
    while ((S -= kStateSize)[1] == 0);
    EscFreq += I;
    FMinContext[0] = uint8_t(NumStats0 - I);
    if (NumStats(FMinContext) == 0) {
      uint8_t T[kStateSize];
      std::memcpy(T, Stats0, kStateSize);
      // The lone survivor's frequency is scaled against the escape sum, capped at kMaxFreq/3. For
      // example, 10 with an escape of 6 gives (20+5)/6 = 4.
      T[1] = uint8_t((2 * T[1] + EscFreq - 1) / EscFreq);
      if (T[1] > kMaxFreq / 3) T[1] = kMaxFreq / 3;
      InsertNode(Stats0, U2I((NumStats0 + 2) >> 1));
      FMinContext[1] = uint8_t((Flags(FMinContext) & 0x10) + HighFlag(T[0]));
      FFoundState = OneState(FMinContext);
      std::memcpy(FFoundState, T, kStateSize);
      return;
    }
    const unsigned N0 = (NumStats0 + 2) >> 1, N1 = (NumStats(FMinContext) + 2) >> 1;
    if (N0 != N1) SetStats(FMinContext, ShrinkUnits(Stats0, N0, N1));
    unsigned F = Flags(FMinContext) & ~0x08u;
    S = Stats(FMinContext);
    F |= HighFlag(S[0]);
    I = NumStats(FMinContext);
    do {
      S += kStateSize;
      F |= HighFlag(S[0]);
    } while (--I);
    FMinContext[1] = uint8_t(F);
  }
  SetSummFreq(FMinContext, SumFreq + EscFreq - (EscFreq >> 1));
  FMinContext[1] = uint8_t(FMinContext[1] | 0x04);
  FFoundState = Stats(FMinContext);
}

TSee* TPpmdModelI::MakeEscFreq(unsigned NumMasked, uint32_t& EscFreq) {
  const unsigned Ns = NumStats(FMinContext);
  // Stored count 0xFF means all 256 symbols are present, so the dummy entry and an escape
  // frequency of 1 are used.
  if (Ns == 0xFF) {
    EscFreq = 1;
    return &FDummySee;
  }
  // The row comes from the symbol-count class. The column adds 1 for a high frequency sum and 2
  // when this context has few symbols compared with its suffix's count plus those masked, and
  // Flags is added on top.
  TSee* See = FSee[FNS2Indx[Ns + 2] - 3] + (SummFreq(FMinContext) > 11 * (Ns + 1)) +
              2 * (2 * Ns < NumStats(Suffix(FMinContext)) + NumMasked) + Flags(FMinContext);
  EscFreq = See->Mean();
  return See;
}


void TPpmdModelI::Update1() {
  P S = FFoundState;
  S[1] = uint8_t(S[1] + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  // Only a state that now outranks its predecessor is swapped forward, and only then can it exceed
  // kMaxFreq and trigger Rescale.
  if (S[1] > S[1 - int(kStateSize)]) {
    SwapStates(S, S - kStateSize);
    FFoundState = S -= kStateSize;
    if (S[1] > kMaxFreq) Rescale();
  }
  NextContext();
}



void TPpmdModelI::Update2() {
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  FFoundState[1] = uint8_t(FFoundState[1] + 4);
  if (FFoundState[1] > kMaxFreq) Rescale();
  // After a symbol found on an escape, the run length restarts and the model is updated. Decoding
  // then resumes from the top context.
  FRunLength = FInitRL;
  UpdateModel();
  FMinContext = FMaxContext;
}
