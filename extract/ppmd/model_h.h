// PPMd variant H: the context model (orders 2..64) and its sub-allocator of
// 12-byte units in one block. Everything lives in the block as offsets, so
// the model's memory is exactly the size the stream asks for.
//
// Context (12 bytes): 0 symbol count | 2 frequency sum | 4 states | 8 suffix.
// A context of one symbol keeps that state in place at 2 instead.
// State (6 bytes): 0 symbol | 1 frequency | 2 successor.
#pragma once

#include "extract/ppmd/ppmd_common.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

// Keeps the whole model in one byte block addressed by 32-bit offsets, so copying is deleted and
// every pointer below is derived from FBase.
class TPpmdModelH {
public:
  static constexpr unsigned kMaxOrder = 64;

  TPpmdModelH();
  ~TPpmdModelH();
  TPpmdModelH(const TPpmdModelH&) = delete;
  TPpmdModelH& operator=(const TPpmdModelH&) = delete;

  // Memory of Size bytes (kept when the size is unchanged), on huge pages for
  // a long stream (Output: the bytes it is expected to give). False when it
  // cannot be had.
  bool Allocate(uint32_t Size, uint64_t Output);
  static constexpr uint64_t kHugePagesFrom = uint64_t(4) << 20;
  bool Allocated() const { return FBase != nullptr; }
  void Free();
  void Init(unsigned MaxOrder);

  // The next symbol; -1 at the model's end mark, -2 for damaged data.
  template <class Coder> int DecodeSymbol(Coder& Rc);

private:
  using P = uint8_t*;
  // At and Ref convert between offsets and pointers. The offset 0 serves as "none", as the suffix
  // test in DecodeSymbol shows.
  P At(uint32_t Ref) const { return FBase + Ref; }
  uint32_t Ref(const uint8_t* Ptr) const { return uint32_t(Ptr - FBase); }
  static unsigned NumStats(const uint8_t* C) { return ppmd::Load16(C); }
  static void SetNumStats(P C, unsigned N) { ppmd::Store16(C, uint16_t(N)); }
  static unsigned SummFreq(const uint8_t* C) { return ppmd::Load16(C + 2); }
  static void SetSummFreq(P C, unsigned N) { ppmd::Store16(C + 2, uint16_t(N)); }
  P Stats(const uint8_t* C) const { return At(ppmd::Load32(C + 4)); }
  static void SetStats(P C, uint32_t R) { ppmd::Store32(C + 4, R); }
  uint32_t SuffixRef(const uint8_t* C) const { return ppmd::Load32(C + 8); }
  static void SetSuffix(P C, uint32_t R) { ppmd::Store32(C + 8, R); }
  // A one-symbol context stores its state over the frequency-sum and states fields, starting at
  // byte 2.
  static P OneState(P C) { return C + 2; }
  static uint32_t Successor(const uint8_t* S) { return ppmd::Load32(S + 2); }
  static void SetSuccessor(P S, uint32_t R) { ppmd::Store32(S + 2, R); }
  static void SwapStates(P A, P B);

  // Sub-allocator.
  void InsertNode(P Node, unsigned Index);
  P RemoveNode(unsigned Index);
  void SplitBlock(P Ptr, unsigned OldIndex, unsigned NewIndex);
  void GlueFreeBlocks();
  P AllocUnitsRare(unsigned Index);
  P AllocUnits(unsigned Index);
  P AllocContext();
  P ShrinkUnits(P Old, unsigned OldNU, unsigned NewNU);

  // Model.
  void RestartModel();
  P CreateSuccessors(bool Skip);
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
  uint8_t FIndx2Units[ppmd::kNumIndexes] = {};
  uint8_t FUnits2Indx[128] = {};

  P FMinContext = nullptr, FMaxContext = nullptr, FFoundState = nullptr;
  unsigned FOrderFall = 0, FInitEsc = 0, FPrevSuccess = 0, FMaxOrder = 0, FHiBitsFlag = 0;
  int32_t FRunLength = 0, FInitRL = 0;
  uint8_t FNS2Indx[256] = {}, FNS2BSIndx[256] = {}, FHB2Flag[256] = {};
  ppmd::TSee FDummySee, FSee[25][16];
  uint16_t FBinSumm[128][64] = {};
};

// A context with several symbols splits the coder's range by cumulative state frequencies over
// SummFreq. A one-symbol context instead decodes a binary hit or miss from its BinSumm
// probability. Each miss masks the symbols already tried and climbs the suffix chain. The escape
// frequency then comes from an SEE entry, and only unmasked states are offered, until a symbol is
// found or the root's suffix (0) is reached.
template <class Coder> int TPpmdModelH::DecodeSymbol(Coder& Rc) {
  uint8_t CharMask[256];
  if (NumStats(FMinContext) != 1) {
    P S = Stats(FMinContext);
    const unsigned Total = SummFreq(FMinContext);
    const uint32_t Count = Rc.GetThreshold(Total);
    // The first state is checked on its own, so that Update1_0 can treat the most frequent slot
    // differently from the rest.
    uint32_t HiCnt = S[1];
    if (Count < HiCnt) {
      Rc.Decode(0, S[1]);
      FFoundState = S;
      const uint8_t Symbol = S[0];
      Update1_0();
      return Symbol;
    }
    FPrevSuccess = 0;
    unsigned I = NumStats(FMinContext) - 1;
    do {
      S += 6;
      if ((HiCnt += S[1]) > Count) {
        Rc.Decode(HiCnt - S[1], S[1]);
        FFoundState = S;
        const uint8_t Symbol = S[0];
        Update1();
        return Symbol;
      }
    } while (--I);
    // A threshold at or beyond the frequency sum cannot come from a well-formed stream, so it is
    // reported as damaged data rather than decoded.
    if (Count >= Total) return -2;
    // FFoundState still holds the state found for the previous symbol here, so the flag reflects
    // that symbol.
    FHiBitsFlag = FHB2Flag[FFoundState[0]];
    Rc.Decode(HiCnt, Total - HiCnt);
    std::memset(CharMask, 0xFF, sizeof CharMask);
    CharMask[S[0]] = 0;
    I = NumStats(FMinContext) - 1;
    // S ends on the last state, which is masked at 125. The walk back masks the remaining
    // NumStats-1 states.
    do {
      S -= 6;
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
    // The escape probability after the update selects the initial escape value that later new
    // contexts use.
    FInitEsc = ppmd::kExpEscape[*Prob >> 10];
    std::memset(CharMask, 0xFF, sizeof CharMask);
    CharMask[OneState(FMinContext)[0]] = 0;
    FPrevSuccess = 0;
  }
  for (;;) {
    P Ps[256];
    const unsigned NumMasked = NumStats(FMinContext);
    // The loop at 159 expects exactly NumStats minus NumMasked unmasked states. A suffix whose
    // count equals NumMasked therefore offers nothing new and is skipped.
    do {
      ++FOrderFall;
      const uint32_t Suffix = SuffixRef(FMinContext);
      // Escaping past the root (suffix offset 0) is how the stream signals its end.
      if (!Suffix) return -1;
      FMinContext = At(Suffix);
    } while (NumStats(FMinContext) == NumMasked);
    uint32_t HiCnt = 0;
    P S = Stats(FMinContext);
    const unsigned Num = NumStats(FMinContext) - NumMasked;
    unsigned I = 0;
    do {
      if (CharMask[S[0]]) {
        HiCnt += S[1];
        Ps[I++] = S;
      }
      S += 6;
    } while (I != Num);
    uint32_t FreqSum;
    ppmd::TSee* See = MakeEscFreq(NumMasked, FreqSum);
    // The coder total is the SEE escape estimate plus the frequencies of the unmasked states only,
    // so masked symbols take no range.
    FreqSum += HiCnt;
    const uint32_t Count = Rc.GetThreshold(FreqSum);
    if (Count < HiCnt) {
      P* Pp = Ps;
      HiCnt = 0;
      while ((HiCnt += (*Pp)[1]) <= Count) ++Pp;
      S = *Pp;
      Rc.Decode(HiCnt - S[1], S[1]);
      See->Update();
      FFoundState = S;
      const uint8_t Symbol = S[0];
      Update2();
      return Symbol;
    }
    if (Count >= FreqSum) return -2;
    Rc.Decode(HiCnt, FreqSum - HiCnt);
    // On an escape the SEE entry's sum absorbs the whole total coded here.
    See->Summ = uint16_t(See->Summ + FreqSum);
    // Masking every collected state means this context's full count becomes NumMasked on the next
    // pass.
    do CharMask[Ps[--I][0]] = 0;
    while (I != 0);
  }
}
