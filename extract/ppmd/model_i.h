// PPMd variant I revision 1 (ZIP method 98): the context model (orders 2..16)
// and its sub-allocator of 12-byte units in one block. Like variant H, all
// links are offsets into the block, so the model lives exactly in the memory
// the stream names. Where the memory runs out the model either starts again
// or cuts its oldest, least used branches and keeps going, as the stream says.
//
// Context (12 bytes): 0 symbols - 1 | 1 flags | 2 frequency sum | 4 states |
// 8 suffix. A context of one symbol keeps that state in place at 2 instead.
// State (6 bytes): 0 symbol | 1 frequency | 2 successor.
// Free block (12 bytes): 0 stamp (all ones) | 4 next | 8 units.
// Flags: 0x04 rescaled, 0x08 a symbol >= 0x40 here, 0x10 the symbol that led
// here was >= 0x40.
#pragma once

#include "extract/ppmd/ppmd_common.h"

#include <cstdint>

class TPpmdModelI {
public:
  static constexpr unsigned kMinOrder = 2, kMaxOrder = 16;
  enum TRestore : unsigned { rmRestart = 0, rmCutOff = 1 };

  TPpmdModelI();
  ~TPpmdModelI();
  TPpmdModelI(const TPpmdModelI&) = delete;
  TPpmdModelI& operator=(const TPpmdModelI&) = delete;

  // Memory of Size bytes (kept when the size is unchanged), on huge pages for
  // a long stream (Output: the bytes it is expected to give). False when it
  // cannot be had.
  bool Allocate(uint32_t Size, uint64_t Output);
  static constexpr uint64_t kHugePagesFrom = uint64_t(4) << 20;
  void Free();
  void Init(unsigned MaxOrder, TRestore Restore);

  // The next symbol; -1 at the model's end mark, -2 for damaged data.
  template <class Coder> int DecodeSymbol(Coder& Rc);

private:
  using P = uint8_t*;
  static constexpr unsigned kStateSize = 6;
  P At(uint32_t Ref) const { return FBase + Ref; }
  uint32_t Ref(const uint8_t* Ptr) const { return uint32_t(Ptr - FBase); }

  static unsigned NumStats(const uint8_t* C) { return C[0]; }
  static unsigned Flags(const uint8_t* C) { return C[1]; }
  static unsigned SummFreq(const uint8_t* C) { return ppmd::Load16(C + 2); }
  static void SetSummFreq(P C, unsigned N) { ppmd::Store16(C + 2, uint16_t(N)); }
  P Stats(const uint8_t* C) const { return At(ppmd::Load32(C + 4)); }
  void SetStats(P C, const uint8_t* S) const { ppmd::Store32(C + 4, Ref(S)); }
  static uint32_t SuffixRef(const uint8_t* C) { return ppmd::Load32(C + 8); }
  P Suffix(const uint8_t* C) const { return At(SuffixRef(C)); }
  static P OneState(P C) { return C + 2; }
  static uint32_t Successor(const uint8_t* S) { return ppmd::Load32(S + 2); }
  static void SetSuccessor(P S, uint32_t R) { ppmd::Store32(S + 2, R); }
  static void SwapStates(P A, P B);
  static uint8_t HighFlag(unsigned Symbol) { return Symbol >= 0x40 ? 0x08 : 0; }
  unsigned U2I(unsigned NU) const { return ppmd::kUnitClasses.Units2Indx[NU - 1]; }
  unsigned I2U(unsigned Index) const { return ppmd::kUnitClasses.Indx2Units[Index]; }

  // Sub-allocator.
  void InsertNode(P Node, unsigned Index);
  P RemoveNode(unsigned Index);
  void SplitBlock(P Ptr, unsigned OldIndex, unsigned NewIndex);
  void GlueFreeBlocks();
  P AllocUnitsRare(unsigned Index);
  P AllocUnits(unsigned Index);
  P ShrinkUnits(P Old, unsigned OldNU, unsigned NewNU);
  void SpecialFreeUnit(P Ptr);
  P MoveUnitsUp(P Old, unsigned NU);
  void ExpandTextArea();
  uint32_t UsedMemory() const;

  // Model.
  void RestartModel();
  void Refresh(P C, unsigned OldNU, unsigned Scale);
  uint32_t CutOff(P C, unsigned Order);
  void RestoreModel(P C1);
  P CreateSuccessors(bool Skip, P S1, P C);
  P ReduceOrder(P S1, P C);
  void UpdateModel();
  void Rescale();
  void NextContext();
  void Update1();
  void Update1_0();
  void Update2();
  void UpdateBin();
  uint16_t* BinSumm();
  ppmd::TSee* MakeEscFreq(unsigned NumMasked, uint32_t& EscFreq);

  uint8_t* FBase = nullptr;
  uint32_t FSize = 0;
  uint32_t FAlign = 0;
  P FLoUnit = nullptr, FHiUnit = nullptr, FText = nullptr, FUnitsStart = nullptr;
  uint32_t FGlueCount = 0;
  uint32_t FFreeList[ppmd::kNumIndexes] = {};
  uint32_t FStamps[ppmd::kNumIndexes] = {}; // blocks in each free list

  P FMinContext = nullptr, FMaxContext = nullptr, FFoundState = nullptr;
  unsigned FOrderFall = 0, FInitEsc = 0, FPrevSuccess = 0, FMaxOrder = 0;
  TRestore FRestore = rmRestart;
  int32_t FRunLength = 0, FInitRL = 0;
  uint8_t FNS2BSIndx[256] = {}, FNS2Indx[260] = {};
  ppmd::TSee FDummySee, FSee[24][32];
  // Rows by a binary context's frequency class: up to NS2Indx[255].
  uint16_t FBinSumm[27][64] = {};
};

// The steps taken on nearly every symbol, inlined into the decoding loop.
inline void TPpmdModelI::NextContext() {
  P C = At(Successor(FFoundState));
  if (FOrderFall == 0 && C >= FUnitsStart) {
    FMinContext = FMaxContext = C;
  } else {
    UpdateModel();
    FMinContext = FMaxContext;
  }
}

inline void TPpmdModelI::Update1_0() {
  FPrevSuccess = 2u * FFoundState[1] >= SummFreq(FMinContext);
  FRunLength += int32_t(FPrevSuccess);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  FFoundState[1] = uint8_t(FFoundState[1] + 4);
  if (FFoundState[1] > ppmd::kMaxFreq) Rescale();
  NextContext();
}

inline void TPpmdModelI::UpdateBin() {
  FFoundState[1] = uint8_t(FFoundState[1] + (FFoundState[1] < 196 ? 1 : 0));
  FPrevSuccess = 1;
  ++FRunLength;
  NextContext();
}

inline uint16_t* TPpmdModelI::BinSumm() {
  const P One = OneState(FMinContext);
  return &FBinSumm[FNS2Indx[uint8_t(One[1] - 1)]]
                  [FNS2BSIndx[NumStats(Suffix(FMinContext))] + FPrevSuccess + Flags(FMinContext) +
                   ((FRunLength >> 26) & 0x20)];
}

template <class Coder> int TPpmdModelI::DecodeSymbol(Coder& Rc) {
  uint8_t CharMask[256];
  if (NumStats(FMinContext) != 0) {
    P S = Stats(FMinContext);
    const unsigned Total = SummFreq(FMinContext);
    const uint32_t Count = Rc.GetThreshold(Total);
    uint32_t HiCnt = S[1];
    if (Count < HiCnt) {
      Rc.Decode(0, S[1]);
      FFoundState = S;
      const uint8_t Symbol = S[0];
      Update1_0();
      return Symbol;
    }
    FPrevSuccess = 0;
    unsigned I = NumStats(FMinContext);
    do {
      S += kStateSize;
      if ((HiCnt += S[1]) > Count) {
        Rc.Decode(HiCnt - S[1], S[1]);
        FFoundState = S;
        const uint8_t Symbol = S[0];
        Update1();
        return Symbol;
      }
    } while (--I);
    if (Count >= Total) return -2;
    Rc.Decode(HiCnt, Total - HiCnt);
    std::memset(CharMask, 0xFF, sizeof CharMask);
    CharMask[S[0]] = 0;
    I = NumStats(FMinContext);
    do {
      S -= kStateSize;
      CharMask[S[0]] = 0;
    } while (--I);
  } else {
    uint16_t* Prob = BinSumm();
    if (Rc.DecodeBit(*Prob, ppmd::kBinScale) == 0) {
      *Prob = uint16_t(*Prob + (1u << ppmd::kIntBits) - ppmd::GetMean(*Prob));
      FFoundState = OneState(FMinContext);
      const uint8_t Symbol = FFoundState[0];
      UpdateBin();
      return Symbol;
    }
    *Prob = uint16_t(*Prob - ppmd::GetMean(*Prob));
    FInitEsc = ppmd::kExpEscape[*Prob >> 10];
    std::memset(CharMask, 0xFF, sizeof CharMask);
    CharMask[OneState(FMinContext)[0]] = 0;
    FPrevSuccess = 0;
  }
  // Escapes: the next shorter context, its symbols seen here masked out.
  // Masked states count zero, so each pass simply runs over all states.
  for (;;) {
    const unsigned NumMasked = NumStats(FMinContext);
    do {
      ++FOrderFall;
      if (!SuffixRef(FMinContext)) return -1;
      FMinContext = Suffix(FMinContext);
    } while (NumStats(FMinContext) == NumMasked);
    const P First = Stats(FMinContext);
    const P End = First + (NumStats(FMinContext) + 1) * kStateSize; // two states at least
    uint32_t HiCnt = 0, HiCnt2 = 0;
    for (P S = First; S + kStateSize < End; S += 2 * kStateSize) {
      HiCnt += S[1] & CharMask[S[0]];
      HiCnt2 += S[kStateSize + 1] & CharMask[S[kStateSize]];
    }
    if ((NumStats(FMinContext) & 1) == 0) HiCnt += End[1 - int(kStateSize)] & CharMask[End[-int(kStateSize)]];
    HiCnt += HiCnt2;
    uint32_t FreqSum;
    ppmd::TSee* See = MakeEscFreq(NumMasked, FreqSum);
    FreqSum += HiCnt;
    const uint32_t Count = Rc.GetThreshold(FreqSum);
    if (Count < HiCnt) {
      P S = First;
      for (HiCnt = 0;; S += kStateSize)
        if ((HiCnt += S[1] & CharMask[S[0]]) > Count) break;
      Rc.Decode(HiCnt - S[1], S[1]);
      See->Update();
      FFoundState = S;
      const uint8_t Symbol = S[0];
      Update2();
      return Symbol;
    }
    if (Count >= FreqSum) return -2;
    Rc.Decode(HiCnt, FreqSum - HiCnt);
    See->Summ = uint16_t(See->Summ + FreqSum);
    for (P S = First; S != End; S += kStateSize) CharMask[S[0]] = 0;
  }
}
