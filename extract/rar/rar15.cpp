// RAR 1.5 (unpack version 15): no transmitted tables. Literals, lengths and
// distances are coded by position in adaptive symbol orders (a symbol moves
// forward each time it is used), read through fixed codes chosen by running
// averages; a flag byte, coded the same way, says what comes next. A 64 KiB
// window and four recent distances.
#include "extract/rar/rar_lz.h"

#include <algorithm>
#include <cstring>

namespace {
// Every fixed code below is at most 12 bits long, so DecodeNum can settle a symbol from a single
// 12-bit peek.
constexpr unsigned kNumBits = 12;
// Short matches: codes matched by XOR against the top 8 bits, with lengths;
// two sets chosen by the average short length, two columns by a toggle.
constexpr uint8_t kShortXor1[16] = {0,    0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                    0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
// ShortLz scans a row until the top Lens[Len] bits of the peeked byte equal those of Xor[Len]. An
// entry of length 0 shifts all 8 bits away and so matches any byte, which stops the scan by entry
// 15 at the latest.
constexpr uint8_t kShortLen1[2][16] = {{1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 0, 0},
                                       {1, 4, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0}};
constexpr uint8_t kShortXor2[16] = {0,    0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                    0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
constexpr uint8_t kShortLen2[2][16] = {{2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 0, 0},
                                       {2, 3, 3, 4, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0}};
// Fixed codes given as counts of codes per length (1..12).
constexpr uint8_t kPosL1[kNumBits + 1] = {0, 0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224};
constexpr uint8_t kPosL2[kNumBits + 1] = {0, 0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220};
constexpr uint8_t kPosHf0[kNumBits + 1] = {0, 0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224};
constexpr uint8_t kPosHf1[kNumBits + 1] = {0, 0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130};
constexpr uint8_t kPosHf2[kNumBits + 1] = {0, 0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0};
constexpr uint8_t kPosHf3[kNumBits + 1] = {0, 0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0};
constexpr uint8_t kPosHf4[kNumBits + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0};

class TRar15Decoder final : public TRarLzDecoder {
public:
  void Decode(const TRarEntryFacts& Entry) override;

private:
  unsigned DecodeNum(const uint8_t* Counts);
  bool Copy(uint32_t Dist, uint32_t Len); // Dist: the distance less one
  bool ShortLz();
  bool LongLz();
  bool HuffDecode();
  void GetFlags();
  static void Reorder(uint32_t* Set, uint32_t* NumToPlace);
  // Moves the symbol at Place toward the front of its order and counts the
  // use; the counts are reset when one passes Limit (literals) or wraps.
  static uint32_t Promote(uint32_t* Set, uint32_t* NumToPlace, unsigned Place, unsigned Limit);
  void InitState();

  uint64_t FLeft = 0;

  uint32_t FLastDist = 0, FLastLength = 0;
  uint32_t FReps[4] = {};
  unsigned FRepPtr = 0;
  // Flag bits still unused in FFlagBuf, whose next bit sits at 0x80; it drops below zero when a
  // new flag byte is due.
  int FFlagsCount = 0;
  // The FAvr values are running averages: each use adds the new value and takes off a fixed
  // fraction of the sum. They pick the code tables and limits.
  uint32_t FFlagBuf = 0, FAvrPlc = 0, FAvrPlcB = 0, FAvrLn1 = 0, FAvrLn2 = 0, FAvrLn3 = 0;
  // Each literal adds 16 to FNhfb and each long match adds 16 to FNlzb; passing 0xFF resets that
  // one to 0x90 and halves the other. The larger of the two decides what a lone 1 flag means.
  // FLCount counts back-to-back repeats of the last match.
  uint32_t FNumHuf = 0, FBuf60 = 0, FNhfb = 0, FNlzb = 0, FMaxDist3 = 0, FLCount = 0;
  // Once set, literals are read with no flag bits until HuffDecode meets the escape.
  bool FStMode = false;
  // Symbol orders: value << 8 | a use count in the low byte.
  uint32_t FChSet[256] = {}, FChSetA[256] = {}, FChSetB[256] = {}, FChSetC[256] = {};
  uint32_t FNToPl[256] = {}, FNToPlB[256] = {}, FNToPlC[256] = {};
};

unsigned TRar15Decoder::DecodeNum(const uint8_t* Counts) {
  uint32_t V = FIn->Peek(kNumBits);
  unsigned Base = 0, I = 2;
  for (; I <= kNumBits; ++I) {
    const uint32_t Span = uint32_t(Counts[I]) << (kNumBits - I);
    if (V < Span) break;
    V -= Span;
    Base += Counts[I];
  }
  if (I > kNumBits) I = kNumBits; // the codes are complete; only damaged data gets here
  FIn->Drop(I);
  return (V >> (kNumBits - I)) + Base;
}

bool TRar15Decoder::Copy(uint32_t Dist, uint32_t Len) {
  if (Len == 0 || Len > FLeft) return Fail("a match runs past the end of the entry");
  FLeft -= Len;
  if (!FWindow.Copy(Dist + 1, Len)) return Fail("a match reaches before the start of the data");
  return true;
}

// Resets the use counts of a whole order by position and keeps each value: places 0..31 get count
// 7, the next 32 get 6, and so on down to 0 for places 224..255. NumToPlace then points each count
// at the first place of its band, 224 for count 0 and 0 for count 7.
void TRar15Decoder::Reorder(uint32_t* Set, uint32_t* NumToPlace) {
  for (int I = 7; I >= 0; --I)
    for (unsigned J = 0; J < 32; ++J, ++Set) *Set = (*Set & ~0xFFu) | unsigned(I);
  std::memset(NumToPlace, 0, 256 * sizeof(uint32_t));
  for (int I = 6; I >= 0; --I) NumToPlace[I] = (7 - unsigned(I)) * 32;
}

// Right after Reorder, promoting place 40 (count 6) takes place 32 from NumToPlace[6], which moves
// on to 33. The two entries swap, so place 32 now holds the value with count 7, and the old entry
// of place 40 is returned.
uint32_t TRar15Decoder::Promote(uint32_t* Set, uint32_t* NumToPlace, unsigned Place,
                                unsigned Limit) {
  uint32_t V, NewPlace;
  for (;;) {
    V = Set[Place];
    NewPlace = NumToPlace[V++ & 0xFF]++;
    if (Limit ? (V & 0xFF) <= Limit : (V & 0xFF) != 0) break;
    Reorder(Set, NumToPlace);
  }
  const uint32_t Old = Set[Place];
  Set[Place] = Set[NewPlace];
  Set[NewPlace] = V;
  return Old;
}

// Decodes a short match. A code matched against fixed bit patterns gives a length, a repeat of the
// last match, an earlier distance, a long distance or a column switch.
bool TRar15Decoder::ShortLz() {
  FNumHuf = 0;
  // After two repeats of the last match in a row, one bit says whether a third follows with no
  // code.
  if (FLCount == 2) {
    if (FIn->Read(1)) return Copy(FLastDist, FLastLength);
    FLCount = 0;
  }
  const uint32_t Bits = FIn->Peek(8);
  // FAvrLn1 settles near 16 times the average short length (a steady 3 holds it at 48), so 37 lies
  // between averages of 2 and 3.
  const bool First = FAvrLn1 < 37;
  const uint8_t* Xor = First ? kShortXor1 : kShortXor2;
  const uint8_t* Lens = (First ? kShortLen1 : kShortLen2)[FBuf60 ? 1 : 0];
  unsigned Len = 0;
  while (((Bits ^ Xor[Len]) >> (8 - Lens[Len])) != 0) ++Len;
  FIn->Drop(Lens[Len]);

  uint32_t Dist;
  if (Len >= 9) {
    if (Len == 9) {
      ++FLCount;
      return Copy(FLastDist, FLastLength);
    }
    FLCount = 0;
    if (Len == 14) {
      Len = DecodeNum(kPosL2) + 5;
      Dist = 0x8000 + FIn->Read(15) - 1;
      FLastLength = Len;
      FLastDist = Dist;
      return Copy(Dist, Len);
    }
    const unsigned Which = Len;
    Dist = FReps[(FRepPtr - (Len - 9)) & 3];
    Len = DecodeNum(kPosL1);
    // Code 10 with kPosL1's last value, 0xFF, switches ShortLz to the other column of lengths and
    // writes no bytes.
    if (Len == 0xFF && Which == 10) {
      FBuf60 ^= 16;
      return true;
    }
    if (Dist >= 256) {
      ++Len;
      if (Dist >= FMaxDist3 - 1) ++Len;
    }
  } else {
    FLCount = 0;
    FAvrLn1 += Len;
    FAvrLn1 -= FAvrLn1 >> 4;
    // The distance comes from FChSetA, an order of plain values with no counts. Each use swaps the
    // value one place forward, so often used distances drift to low places, which take the shorter
    // codes.
    const unsigned Place = DecodeNum(kPosHf2) & 0xFF;
    Dist = FChSetA[Place];
    if (Place != 0) {
      FChSetA[Place] = FChSetA[Place - 1];
      FChSetA[Place - 1] = Dist;
    }
  }
  // Short codes 0..8 and the reuse codes end here: the distance joins the ring and the length
  // gains 2, so short code 0 copies 2 bytes.
  FReps[FRepPtr++] = Dist;
  FRepPtr &= 3;
  Len += 2;
  FLastLength = Len;
  FLastDist = Dist;
  return Copy(Dist, Len);
}

// Decodes a long match: a length from a code chosen by a running average, then a distance whose
// high part comes from the adaptive order FChSetB, plus 7 raw low bits.
bool TRar15Decoder::LongLz() {
  FNumHuf = 0;
  FNlzb += 16;
  if (FNlzb > 0xFF) {
    FNlzb = 0x90;
    FNhfb >>= 1;
  }
  const uint32_t OldAvr2 = FAvrLn2;
  uint32_t Len;
  if (FAvrLn2 >= 64) {
    Len = DecodeNum(FAvrLn2 < 122 ? kPosL1 : kPosL2);
  } else {
    // With short averages the length is the count of 0 bits before the first 1 (0001... gives 3
    // and takes 4 bits); 8 leading zeros instead take all 16 bits as the length.
    const uint32_t Bits = FIn->Peek(16);
    if (Bits < 0x100) {
      Len = Bits;
      FIn->Drop(16);
    } else {
      for (Len = 0; ((Bits << Len) & 0x8000) == 0; ++Len) {
      }
      FIn->Drop(Len + 1);
    }
  }
  FAvrLn2 += Len;
  FAvrLn2 -= FAvrLn2 >> 5;
  const uint8_t* Table = FAvrPlcB >= 0x2900 ? kPosHf2 : FAvrPlcB >= 0x0700 ? kPosHf1 : kPosHf0;
  unsigned Place = DecodeNum(Table);
  FAvrPlcB += Place;
  FAvrPlcB -= FAvrPlcB >> 8;
  Place &= 0xFF;

  uint32_t Dist, NewPlace;
  for (;;) {
    Dist = FChSetB[Place];
    NewPlace = FNToPlB[Dist++ & 0xFF]++;
    if (Dist & 0xFF) break;
    Reorder(FChSetB, FNToPlB);
  }
  FChSetB[Place] = FChSetB[NewPlace];
  FChSetB[NewPlace] = Dist;
  // The order's value is the high part: value 3 with raw bits 5 gives 3 << 7 | 5 = 389.
  Dist = ((Dist & 0xFF00) >> 1) | FIn->Read(7);

  const uint32_t OldAvr3 = FAvrLn3;
  // Lengths 1 and 4 leave FAvrLn3 alone. Length 0 at a near distance raises it, and anything else
  // lowers it toward 0.
  if (Len != 1 && Len != 4) {
    if (Len == 0 && Dist <= FMaxDist3) {
      ++FAvrLn3;
      FAvrLn3 -= FAvrLn3 >> 8;
    } else if (FAvrLn3 > 0) {
      --FAvrLn3;
    }
  }
  Len += 3;
  if (Dist >= FMaxDist3) ++Len;
  if (Dist <= 256) Len += 8;
  // Computed from the averages as they stood before this match, so the new limit first applies to
  // the next match; ShortLz reads it too.
  FMaxDist3 = OldAvr3 > 0xB0 || (FAvrPlc >= 0x2A00 && OldAvr2 < 0x40) ? 0x7F00 : 0x2001;
  FReps[FRepPtr++] = --Dist;
  FRepPtr &= 3;
  FLastLength = Len;
  FLastDist = Dist;
  return Copy(Dist, Len);
}

bool TRar15Decoder::HuffDecode() {
  const uint8_t* Table = FAvrPlc >= 0x7600   ? kPosHf4
                         : FAvrPlc >= 0x5E00 ? kPosHf3
                         : FAvrPlc >= 0x3600 ? kPosHf2
                         : FAvrPlc >= 0x0E00 ? kPosHf1
                                             : kPosHf0;
  unsigned Place = DecodeNum(Table);
  if (FStMode) {
    if (Place == 0) {
      // Escape: 1 leaves FStMode, while 0 is a 3- or 4-byte match whose distance is a kPosHf2
      // value times 32 plus 5 raw bits and must not be 0.
      if (FIn->Read(1)) {
        FNumHuf = 0;
        FStMode = false;
        return true;
      }
      const uint32_t Len = FIn->Read(1) + 3;
      uint32_t Dist = DecodeNum(kPosHf2);
      Dist = Dist << 5 | FIn->Read(5);
      if (Dist == 0) return Fail("invalid distance");
      return Copy(Dist - 1, Len);
    }
    --Place;
  } else if (FNumHuf++ >= 16 && FFlagsCount == 0) {
    FStMode = true;
  }
  Place &= 0xFF;
  FAvrPlc += Place;
  FAvrPlc -= FAvrPlc >> 8;
  FNhfb += 16;
  if (FNhfb > 0xFF) {
    FNhfb = 0x90;
    FNlzb >>= 1;
  }
  if (FLeft == 0) return Fail("more data than the declared size");
  --FLeft;
  FWindow.Put(uint8_t(FChSet[Place] >> 8));
  Promote(FChSet, FNToPl, Place, 0xA1);
  return true;
}

// A flag byte is the value at the decoded place of FChSetC, taken before promotion. The 257th
// value leaves FFlagBuf as it was. With the starting order, place 1 gives 0xFF.
void TRar15Decoder::GetFlags() {
  const unsigned Place = DecodeNum(kPosHf2);
  if (Place >= 256) return;
  FFlagBuf = Promote(FChSetC, FNToPlC, Place, 0) >> 8;
}

void TRar15Decoder::InitState() {
  FAvrPlcB = FAvrLn1 = FAvrLn2 = FAvrLn3 = FNumHuf = FBuf60 = 0;
  FAvrPlc = 0x3500;
  FMaxDist3 = 0x2001;
  // Equal counters make a lone 1 flag mean a literal until long matches pull ahead.
  FNhfb = FNlzb = 0x80;
  std::fill(std::begin(FReps), std::end(FReps), 0u);
  FRepPtr = 0;
  FLastLength = FLastDist = 0;
  for (uint32_t I = 0; I < 256; ++I) {
    const uint32_t C = (0u - I) & 0xFF;
    FChSet[I] = FChSetB[I] = I << 8;
    FChSetA[I] = I;
    FChSetC[I] = C << 8;
  }
  std::memset(FNToPl, 0, sizeof FNToPl);
  std::memset(FNToPlB, 0, sizeof FNToPlB);
  std::memset(FNToPlC, 0, sizeof FNToPlC);
  Reorder(FChSetB, FNToPlB);
}

// Reads flag bits from the top: 1 picks whichever of long match and literal leads in FNlzb versus
// FNhfb (a literal on a tie), 01 picks the other, and 00 a short match. In FStMode every step is a
// literal.
void TRar15Decoder::Decode(const TRarEntryFacts& Entry) {
  TRarBitReader Bits;
  TRarEntryOutput Out(Entry.UnpackedSize);
  StartEntry(Bits, Out, Entry.Solid);
  FLeft = uint64_t(Entry.UnpackedSize);
  FFlagsCount = 0;
  FFlagBuf = 0;
  FStMode = false;
  FLCount = 0;
  if (!Entry.Solid) InitState();
  if (FLeft > 0) {
    GetFlags();
    // The count is 8, not 7, because the loop takes one off before using each bit.
    FFlagsCount = 8;
  }
  while (FLeft != 0) {
    if (HalfUnwritten()) {
      Flush();
      if (Out.Stopped()) return;
    }
    if (Bits.Overrun()) {
      Fail("the data ends before the declared size");
      return;
    }
    bool Ok = true;
    if (!FStMode) {
      if (--FFlagsCount < 0) {
        GetFlags();
        FFlagsCount = 7;
      }
      if (FFlagBuf & 0x80) {
        FFlagBuf <<= 1;
        if (FNlzb > FNhfb) {
          if (!LongLz()) return;
          continue;
        }
      } else {
        FFlagBuf <<= 1;
        if (--FFlagsCount < 0) {
          GetFlags();
          FFlagsCount = 7;
        }
        if ((FFlagBuf & 0x80) == 0) {
          FFlagBuf <<= 1;
          if (!ShortLz()) return;
          continue;
        }
        FFlagBuf <<= 1;
        if (FNlzb <= FNhfb) {
          if (!LongLz()) return;
          continue;
        }
      }
    }
    Ok = HuffDecode();
    if (!Ok) return;
  }
  Flush();
}
} // namespace

std::unique_ptr<TRarDecoder> MakeRar15Decoder() { return std::make_unique<TRar15Decoder>(); }
