/*
 * Keeps a PPM context model inside the one block that Allocate provides. Decoded text grows up
 * from the bottom, and contexts and their symbol states live in fixed-size units above it. Every
 * link is a 32-bit offset, where 0 means none. Init must follow Allocate. The Update methods
 * adjust frequencies and then move to the next context through NextContext or UpdateModel, while
 * BinSumm and MakeEscFreq pick the adaptive tables. Whenever units or text space run out,
 * RestartModel starts the whole model over.
 */
#include "extract/ppmd/model_h.h"
#include "platform/Memory.h"

#include <algorithm>

using namespace ppmd;

namespace {
// A state is 6 bytes: symbol, frequency, then a 32-bit successor offset. Two states fill one unit,
// which is why 256 states take 128 units in RestartModel.
constexpr unsigned kStateSize = 6;
uint32_t U2B(unsigned NU) { return uint32_t(NU) * kUnitSize; }

// Free-block node used while gluing (12 bytes): 0 stamp (0 = free) | 2 units
// | 4 next | 8 previous.
uint16_t NodeStamp(const uint8_t* N) { return Load16(N); }
uint32_t NodeNU(const uint8_t* N) { return Load16(N + 2); }
uint32_t NodeNext(const uint8_t* N) { return Load32(N + 4); }
uint32_t NodePrev(const uint8_t* N) { return Load32(N + 8); }
} // namespace

TPpmdModelH::TPpmdModelH() {
  std::copy(std::begin(kUnitClasses.Indx2Units), std::end(kUnitClasses.Indx2Units), FIndx2Units);
  std::copy(std::begin(kUnitClasses.Units2Indx), std::end(kUnitClasses.Units2Indx), FUnits2Indx);
  // BinSumm column offsets, indexed by the suffix's state count minus 1: 1 state gives 0, 2 give
  // 2, 3 to 11 give 4, and more give 6.
  FNS2BSIndx[0] = 0 << 1;
  FNS2BSIndx[1] = 1 << 1;
  std::fill(FNS2BSIndx + 2, FNS2BSIndx + 11, uint8_t(2 << 1));
  std::fill(FNS2BSIndx + 11, FNS2BSIndx + 256, uint8_t(3 << 1));
  unsigned I = 0;
  for (; I < 3; ++I) FNS2Indx[I] = uint8_t(I);
  // After 0, 1 and 2, each value repeats once more than the last: 3 gets 3, 4 and 5 get 4, 6 to 8
  // get 5, 9 to 12 get 6.
  for (unsigned M = I, K = 1; I < 256; ++I) {
    FNS2Indx[I] = uint8_t(M);
    if (--K == 0) K = ++M - 2;
  }
  std::fill(FHB2Flag, FHB2Flag + 0x40, uint8_t(0));
  std::fill(FHB2Flag + 0x40, FHB2Flag + 0x100, uint8_t(8));
}

TPpmdModelH::~TPpmdModelH() { Free(); }

void TPpmdModelH::Free() {
  FreeLarge(FBase, size_t(FAlign) + FSize + kUnitSize);
  FBase = nullptr;
  FSize = 0;
}

bool TPpmdModelH::Allocate(uint32_t Size, uint64_t Output) {
  if (FBase && FSize == Size) return true;
  Free();
  if (Size < kUnitSize * 2) return false;
  // Offset 0 means "none", so units start a few bytes in, 4-aligned at the
  // top; one unit more serves as the head of the glue list.
  FAlign = 4 - (Size & 3);
  FBase = static_cast<uint8_t*>(AllocateLarge(size_t(FAlign) + Size + kUnitSize, Output >= kHugePagesFrom));
  if (!FBase) return false;
  FSize = Size;
  return true;
}

void TPpmdModelH::SwapStates(P A, P B) {
  uint8_t T[kStateSize];
  std::memcpy(T, A, kStateSize);
  std::memcpy(A, B, kStateSize);
  std::memcpy(B, T, kStateSize);
}

// ---- Sub-allocator ----

void TPpmdModelH::InsertNode(P Node, unsigned Index) {
  // Free lists link blocks through their first 4 bytes; a 0 head means that size class has no free
  // block.
  Store32(Node, FFreeList[Index]);
  FFreeList[Index] = Ref(Node);
}

TPpmdModelH::P TPpmdModelH::RemoveNode(unsigned Index) {
  P Node = At(FFreeList[Index]);
  FFreeList[Index] = Load32(Node);
  return Node;
}

void TPpmdModelH::SplitBlock(P Ptr, unsigned OldIndex, unsigned NewIndex) {
  // The NU units past the kept part are freed. When NU is not a class size, the largest class K
  // below it and the remaining NU - K units go back as two blocks.
  const unsigned NU = FIndx2Units[OldIndex] - FIndx2Units[NewIndex];
  Ptr += U2B(FIndx2Units[NewIndex]);
  unsigned I = FUnits2Indx[NU - 1];
  if (FIndx2Units[I] != NU) {
    const unsigned K = FIndx2Units[--I];
    InsertNode(Ptr + U2B(K), NU - K - 1);
  }
  InsertNode(Ptr, I);
}

void TPpmdModelH::GlueFreeBlocks() {
  const uint32_t Head = FAlign + FSize;
  uint32_t N = Head;
  // Gluing runs again only after 255 more failed allocations, counted down in AllocUnitsRare.
  FGlueCount = 255;

  // Every free block into one doubly linked list, marked free with its size.
  for (unsigned I = 0; I < kNumIndexes; ++I) {
    const uint16_t NU = FIndx2Units[I];
    uint32_t Next = FFreeList[I];
    FFreeList[I] = 0;
    while (Next != 0) {
      P Node = At(Next);
      Store32(Node + 4, N);          // next
      Store32(At(N) + 8, Next);      // previous of the one before
      N = Next;
      Next = Load32(Node);
      Store16(Node, 0);
      Store16(Node + 2, NU);
    }
  }
  // Stamp 1 on the head unit past the end, and on FLoUnit, stops merging from running into the
  // unused gap or off the block.
  Store16(At(Head), 1);
  Store32(At(Head) + 4, N);
  Store32(At(N) + 8, Head);
  if (FLoUnit != FHiUnit) Store16(FLoUnit, 1);

  // Merge each free block with the free blocks right after it.
  while (N != Head) {
    P Node = At(N);
    uint32_t NU = NodeNU(Node);
    for (;;) {
      P Node2 = Node + NU * kUnitSize;
      NU += NodeNU(Node2);
      if (NodeStamp(Node2) != 0 || NU >= 0x10000) break;
      Store32(At(NodePrev(Node2)) + 4, NodeNext(Node2));
      Store32(At(NodeNext(Node2)) + 8, NodePrev(Node2));
      Store16(Node + 2, uint16_t(NU));
    }
    N = NodeNext(Node);
  }

  // Back into the lists by size.
  for (N = NodeNext(At(Head)); N != Head;) {
    P Node = At(N);
    const uint32_t Next = NodeNext(Node);
    unsigned NU = NodeNU(Node);
    // A 300-unit block goes back as two 128-unit blocks in the last class, and its remaining 44
    // units are handled below.
    for (; NU > 128; NU -= 128, Node += 128 * kUnitSize) InsertNode(Node, kNumIndexes - 1);
    unsigned I = FUnits2Indx[NU - 1];
    if (FIndx2Units[I] != NU) {
      const unsigned K = FIndx2Units[--I];
      InsertNode(Node + K * kUnitSize, NU - K - 1);
    }
    InsertNode(Node, I);
    N = Next;
  }
}

TPpmdModelH::P TPpmdModelH::AllocUnitsRare(unsigned Index) {
  if (FGlueCount == 0) {
    GlueFreeBlocks();
    if (FFreeList[Index] != 0) return RemoveNode(Index);
  }
  // Otherwise the smallest larger class with a free block is split. If there is none, units come
  // from the top of the text area while more than the requested bytes remain there; nullptr makes
  // callers restart the model.
  unsigned I = Index;
  do {
    if (++I == kNumIndexes) {
      const uint32_t NumBytes = U2B(FIndx2Units[Index]);
      --FGlueCount;
      if (uint32_t(FUnitsStart - FText) > NumBytes) return FUnitsStart -= NumBytes;
      return nullptr;
    }
  } while (FFreeList[I] == 0);
  P R = RemoveNode(I);
  SplitBlock(R, I, Index);
  return R;
}

TPpmdModelH::P TPpmdModelH::AllocUnits(unsigned Index) {
  if (FFreeList[Index] != 0) return RemoveNode(Index);
  const uint32_t NumBytes = U2B(FIndx2Units[Index]);
  if (NumBytes <= uint32_t(FHiUnit - FLoUnit)) {
    P R = FLoUnit;
    FLoUnit += NumBytes;
    return R;
  }
  return AllocUnitsRare(Index);
}

TPpmdModelH::P TPpmdModelH::AllocContext() {
  // Contexts take single units from the top of the gap, moving FHiUnit down, while state arrays
  // grow up from FLoUnit.
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
  if (FFreeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

TPpmdModelH::P TPpmdModelH::ShrinkUnits(P Old, unsigned OldNU, unsigned NewNU) {
  const unsigned I0 = FUnits2Indx[OldNU - 1];
  const unsigned I1 = FUnits2Indx[NewNU - 1];
  // In the same class nothing changes. Otherwise the data moves into a free block of the smaller
  // class, or the block is split in place.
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

// ---- Model ----

void TPpmdModelH::Init(unsigned MaxOrder) {
  FMaxOrder = MaxOrder;
  RestartModel();
  FDummySee.Shift = kPeriodBits;
  FDummySee.Summ = 0;
  FDummySee.Count = 64;
}

void TPpmdModelH::RestartModel() {
  std::fill(std::begin(FFreeList), std::end(FFreeList), 0u);
  FText = FBase + FAlign;
  FHiUnit = FText + FSize;
  // Units take about seven eighths of the model, rounded down to whole units. The text gets the
  // rest below FUnitsStart, and FLoUnit and FHiUnit bound the unused gap.
  FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / kUnitSize * 7 * kUnitSize;
  FGlueCount = 0;

  FOrderFall = FMaxOrder;
  // The order is capped at 12, negated and lowered by one: order 6 gives -7.
  FRunLength = FInitRL = -int32_t(FMaxOrder < 12 ? FMaxOrder : 12) - 1;
  FPrevSuccess = 0;

  FMinContext = FMaxContext = (FHiUnit -= kUnitSize);
  SetSuffix(FMinContext, 0);
  SetNumStats(FMinContext, 256);
  SetSummFreq(FMinContext, 256 + 1);
  FFoundState = FLoUnit;
  SetStats(FMinContext, Ref(FLoUnit));
  for (unsigned I = 0; I < 256; ++I) {
    P S = FLoUnit + I * kStateSize;
    S[0] = uint8_t(I);
    S[1] = 1;
    SetSuccessor(S, 0);
  }
  FLoUnit += U2B(256 / 2);

  for (unsigned I = 0; I < 128; ++I)
    for (unsigned K = 0; K < 8; ++K) {
      // Each value is written at eight column offsets, the ones that BinSumm's other flags select.
      const uint16_t V = uint16_t(kBinScale - kInitBinEsc[K] / (I + 2));
      for (unsigned M = 0; M < 64; M += 8) FBinSumm[I][K + M] = V;
    }
  for (unsigned I = 0; I < 25; ++I)
    for (unsigned K = 0; K < 16; ++K) {
      TSee& S = FSee[I][K];
      S.Shift = kPeriodBits - 4;
      S.Summ = uint16_t((5 * I + 10) << S.Shift);
      S.Count = 4;
    }
}

// Walks up the suffixes, collecting states whose successor is still UpBranch, a text offset, until
// one has a real context. It then builds one-state contexts for them from the deepest back up.
// Skip leaves FFoundState out.
TPpmdModelH::P TPpmdModelH::CreateSuccessors(bool Skip) {
  P C = FMinContext;
  const uint32_t UpBranch = Successor(FFoundState);
  P Ps[kMaxOrder];
  unsigned NumPs = 0;
  if (!Skip) Ps[NumPs++] = FFoundState;
  while (SuffixRef(C)) {
    C = At(SuffixRef(C));
    P S;
    if (NumStats(C) != 1) {
      for (S = Stats(C); S[0] != FFoundState[0]; S += kStateSize) {
      }
    } else {
      S = OneState(C);
    }
    const uint32_t Succ = Successor(S);
    if (Succ != UpBranch) {
      C = At(Succ);
      if (NumPs == 0) return C;
      break;
    }
    Ps[NumPs++] = S;
  }

  uint8_t Up[kStateSize];
  Up[0] = *At(UpBranch);
  SetSuccessor(Up, UpBranch + 1);
  if (NumStats(C) == 1) {
    Up[1] = OneState(C)[1];
  } else {
    P S;
    for (S = Stats(C); S[0] != Up[0]; S += kStateSize) {
    }
    const uint32_t Cf = S[1] - 1u;
    const uint32_t S0 = SummFreq(C) - NumStats(C) - Cf;
    // Example: frequency 3 gives Cf 2; a total of 20 over 4 states makes S0 14, and 2*2 <= 14
    // gives 1. With Cf 10 and S0 8, the result is 1 + 43/16 = 3.
    Up[1] = uint8_t(1 + (2 * Cf <= S0 ? (5 * Cf > S0) : (2 * Cf + 3 * S0 - 1) / (2 * S0)));
  }

  while (NumPs != 0) {
    P C1 = AllocContext();
    if (!C1) return nullptr;
    SetNumStats(C1, 1);
    std::memcpy(OneState(C1), Up, kStateSize);
    SetSuffix(C1, Ref(C));
    SetSuccessor(Ps[--NumPs], Ref(C1));
    C = C1;
  }
  return C;
}

void TPpmdModelH::UpdateModel() {
  uint32_t FSuccessor = Successor(FFoundState);
  const uint8_t Symbol = FFoundState[0];
  const unsigned FoundFreq = FFoundState[1];

  // A rare symbol also gains in the suffix context. In a one-state context it gains 1 up to 32.
  // Otherwise it gains 2 while below kMaxFreq - 9, and first moves ahead of an equal or smaller
  // predecessor.
  if (FoundFreq < kMaxFreq / 4 && SuffixRef(FMinContext) != 0) {
    P C = At(SuffixRef(FMinContext));
    if (NumStats(C) == 1) {
      P S = OneState(C);
      if (S[1] < 32) ++S[1];
    } else {
      P S = Stats(C);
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

  // At the highest order, the found state's context is built and entered, and no text is written.
  if (FOrderFall == 0) {
    FMinContext = FMaxContext = CreateSuccessors(true);
    if (!FMinContext) {
      RestartModel();
      return;
    }
    SetSuccessor(FFoundState, Ref(FMinContext));
    return;
  }

  *FText++ = Symbol;
  uint32_t Succ = Ref(FText);
  if (FText >= FUnitsStart) {
    RestartModel();
    return;
  }

  if (FSuccessor) {
    // A successor at or below the text position is still only a text offset, since contexts lie
    // above the text. Real contexts are therefore made for it first.
    if (FSuccessor <= Succ) {
      P Cs = CreateSuccessors(false);
      if (!Cs) {
        RestartModel();
        return;
      }
      FSuccessor = Ref(Cs);
    }
    if (--FOrderFall == 0) {
      Succ = FSuccessor;
      FText -= (FMaxContext != FMinContext);
    }
  } else {
    SetSuccessor(FFoundState, Succ);
    FSuccessor = Ref(FMinContext);
  }

  const unsigned Ns = NumStats(FMinContext);
  const unsigned S0 = SummFreq(FMinContext) - Ns - (FoundFreq - 1);

  for (P C = FMaxContext; C != FMinContext; C = At(SuffixRef(C))) {
    const unsigned Ns1 = NumStats(C);
    if (Ns1 != 1) {
      if ((Ns1 & 1) == 0) {
        // The states array is full: one unit more.
        const unsigned OldNU = Ns1 >> 1;
        const unsigned I = FUnits2Indx[OldNU - 1];
        // Two states share a unit, so an even count means the array is full. A new block is needed
        // only when one more unit changes the size class.
        if (I != FUnits2Indx[OldNU]) {
          P Ptr = AllocUnits(I + 1);
          if (!Ptr) {
            RestartModel();
            return;
          }
          P Old = Stats(C);
          std::memcpy(Ptr, Old, U2B(OldNU));
          InsertNode(Old, I);
          SetStats(C, Ref(Ptr));
        }
      }
      SetSummFreq(C, SummFreq(C) + (2 * Ns1 < Ns) +
                         2 * ((4 * Ns1 <= Ns) & (SummFreq(C) <= 8 * Ns1)));
    } else {
      P S = AllocUnits(0);
      if (!S) {
        RestartModel();
        return;
      }
      std::memcpy(S, OneState(C), kStateSize);
      SetStats(C, Ref(S));
      if (S[1] < kMaxFreq / 4 - 1)
        S[1] = uint8_t(S[1] << 1);
      else
        S[1] = kMaxFreq - 4;
      SetSummFreq(C, S[1] + FInitEsc + (Ns > 3));
    }
    uint32_t Cf = 2 * uint32_t(FoundFreq) * (SummFreq(C) + 6);
    const uint32_t Sf = uint32_t(S0) + SummFreq(C);
    // Example: FoundFreq 1, total 10 and S0 20 give Cf 32 against Sf 30. Since 32 < 180, the new
    // state gets 2 and the total grows by 3.
    if (Cf < 6 * Sf) {
      Cf = 1 + (Cf > Sf) + (Cf >= 4 * Sf);
      SetSummFreq(C, SummFreq(C) + 3);
    } else {
      Cf = 4 + (Cf >= 9 * Sf) + (Cf >= 12 * Sf) + (Cf >= 15 * Sf);
      SetSummFreq(C, SummFreq(C) + Cf);
    }
    P S = Stats(C) + Ns1 * kStateSize;
    SetSuccessor(S, Succ);
    S[0] = Symbol;
    S[1] = uint8_t(Cf);
    SetNumStats(C, Ns1 + 1);
  }
  FMaxContext = FMinContext = At(FSuccessor);
}

// Moves the found state to the front and halves every frequency, rounding up when FOrderFall is
// nonzero. It keeps the array sorted by insertion and drops states that reach 0, adding their
// count to the escape.
void TPpmdModelH::Rescale() {
  P Stats0 = Stats(FMinContext);
  P S = FFoundState;
  {
    uint8_t T[kStateSize];
    std::memcpy(T, S, kStateSize);
    for (; S != Stats0; S -= kStateSize) std::memcpy(S, S - kStateSize, kStateSize);
    std::memcpy(S, T, kStateSize);
  }
  unsigned EscFreq = SummFreq(FMinContext) - S[1];
  // The front state gets 4 more before halving, so 124 becomes 64 when FOrderFall is 0.
  S[1] = uint8_t(S[1] + 4);
  const unsigned Adder = FOrderFall != 0;
  S[1] = uint8_t((S[1] + Adder) >> 1);
  unsigned SumFreq = S[1];

  unsigned I = NumStats(FMinContext) - 1;
  do {
    S += kStateSize;
    EscFreq -= S[1];
    S[1] = uint8_t((S[1] + Adder) >> 1);
    SumFreq += S[1];
    if (S[1] > S[1 - int(kStateSize)]) {
      P S1 = S;
      uint8_t T[kStateSize];
      std::memcpy(T, S1, kStateSize);
      do std::memcpy(S1, S1 - kStateSize, kStateSize);
      while ((S1 -= kStateSize) != Stats0 && T[1] > S1[1 - int(kStateSize)]);
      std::memcpy(S1, T, kStateSize);
    }
  } while (--I);

  if (S[1] == 0) {
    const unsigned NumStats0 = NumStats(FMinContext);
    do ++I;
    while ((S -= kStateSize)[1] == 0);
    EscFreq += I;
    SetNumStats(FMinContext, NumStats0 - I);
    // A lone survivor moves into the one-state slot and its array returns to the free list. Its
    // frequency is halved once per halving of EscFreq.
    if (NumStats(FMinContext) == 1) {
      uint8_t T[kStateSize];
      std::memcpy(T, Stats0, kStateSize);
      do {
        T[1] = uint8_t(T[1] - (T[1] >> 1));
        EscFreq >>= 1;
      } while (EscFreq > 1);
      InsertNode(Stats0, FUnits2Indx[((NumStats0 + 1) >> 1) - 1]);
      FFoundState = OneState(FMinContext);
      std::memcpy(FFoundState, T, kStateSize);
      return;
    }
    const unsigned N0 = (NumStats0 + 1) >> 1, N1 = (NumStats(FMinContext) + 1) >> 1;
    if (N0 != N1) SetStats(FMinContext, Ref(ShrinkUnits(Stats0, N0, N1)));
  }
  SetSummFreq(FMinContext, SumFreq + EscFreq - (EscFreq >> 1));
  FFoundState = Stats(FMinContext);
}

TSee* TPpmdModelH::MakeEscFreq(unsigned NumMasked, uint32_t& EscFreq) {
  const unsigned Ns = NumStats(FMinContext);
  // A context holding all 256 symbols takes the dummy SEE with escape frequency 1.
  if (Ns == 256) {
    EscFreq = 1;
    return &FDummySee;
  }
  const unsigned NonMasked = Ns - NumMasked;
  // The row follows the unmasked count. The column adds 1 when the suffix has more extra symbols
  // than remain unmasked, 2 for a low total, 4 when most are masked, and the flag that BinSumm
  // stored.
  TSee* See = FSee[FNS2Indx[NonMasked - 1]] +
              (NonMasked < NumStats(At(SuffixRef(FMinContext))) - Ns) +
              2 * (SummFreq(FMinContext) < 11 * Ns) + 4 * (NumMasked > NonMasked) + FHiBitsFlag;
  EscFreq = See->Mean();
  return See;
}

void TPpmdModelH::NextContext() {
  const uint32_t C = Successor(FFoundState);
  // At the top order with a successor above the text, that context already exists and is entered
  // directly; otherwise the model grows.
  if (FOrderFall == 0 && At(C) > FText)
    FMinContext = FMaxContext = At(C);
  else
    UpdateModel();
}

void TPpmdModelH::Update1() {
  P S = FFoundState;
  S[1] = uint8_t(S[1] + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  if (S[1] > S[1 - int(kStateSize)]) {
    SwapStates(S, S - kStateSize);
    FFoundState = S -= kStateSize;
    if (S[1] > kMaxFreq) Rescale();
  }
  NextContext();
}

void TPpmdModelH::Update1_0() {
  // A success means the state holds more than half the total: frequency 10 of 15 gives 20 > 15.
  FPrevSuccess = 2u * FFoundState[1] > SummFreq(FMinContext);
  FRunLength += int32_t(FPrevSuccess);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  FFoundState[1] = uint8_t(FFoundState[1] + 4);
  if (FFoundState[1] > kMaxFreq) Rescale();
  NextContext();
}

void TPpmdModelH::UpdateBin() {
  FFoundState[1] = uint8_t(FFoundState[1] + (FFoundState[1] < 128 ? 1 : 0));
  FPrevSuccess = 1;
  ++FRunLength;
  NextContext();
}

void TPpmdModelH::Update2() {
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  FFoundState[1] = uint8_t(FFoundState[1] + 4);
  if (FFoundState[1] > kMaxFreq) Rescale();
  FRunLength = FInitRL;
  UpdateModel();
}

uint16_t* TPpmdModelH::BinSumm() {
  const P One = OneState(FMinContext);
  FHiBitsFlag = FHB2Flag[FFoundState[0]];
  // The row is the single state's frequency minus 1. The column sums FPrevSuccess, the suffix
  // offset, 8 for the previous high-bit symbol, 16 for this one, and 0x20 when FRunLength is
  // negative, because the arithmetic shift sets bit 5. The largest column is 63.
  return &FBinSumm[One[1] - 1][FPrevSuccess +
                               FNS2BSIndx[NumStats(At(SuffixRef(FMinContext))) - 1] +
                               FHiBitsFlag + 2 * FHB2Flag[One[0]] + ((FRunLength >> 26) & 0x20)];
}
