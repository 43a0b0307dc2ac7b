// ARC methods 5, 6 and 7, "crunched": LZW with fixed 12-bit codes, most
// significant bit first, and no clear code. A string's code is not the next
// free number but a slot of a 4096-entry table chosen by hashing (prefix code,
// last byte); the decoder places each new string exactly as the encoder did.
// Method 5 and 6 use the old hash (middle bits of a square), 7 the faster
// multiplicative one; 6 and 7 feed the run-length stage.
#include "extract/arc/ArcCodecs.h"

namespace {
constexpr unsigned kSlots = 4096;
constexpr int16_t kNoPrefix = -1;
constexpr unsigned kCollisionStep = 101;

class TCrunchTable {
public:
  explicit TCrunchTable(bool NewHash) : FNewHash(NewHash) {
    for (unsigned B = 0; B < 256; ++B) Add(kNoPrefix, uint8_t(B));
  }
  bool Used(unsigned Slot) const { return FUsed[Slot]; }
  int16_t Prefix(unsigned Slot) const { return FPrefix[Slot]; }
  uint8_t Byte(unsigned Slot) const { return FByte[Slot]; }
  bool Full() const { return FCount == kSlots; }

  // The slot (Prefix, B) goes to; Link also records it at the end of the
  // collision chain it joins, as the encoder did when it was added.
  unsigned Place(int16_t Prefix, uint8_t B, bool Link) {
    const uint32_t Key = (uint32_t(uint16_t(Prefix)) + B) & 0xFFFF;
    uint32_t Slot;
    if (FNewHash) {
      Slot = (Key * 15073u) & 0xFFF;
    } else {
      const uint32_t K = (Key | 0x0800) & 0xFFFF;
      Slot = ((K * K) >> 6) & 0xFFF;
    }
    if (!FUsed[Slot]) return Slot;
    while (FNext[Slot] != 0) Slot = FNext[Slot];
    // Never a full table here: Add is refused once all slots are used.
    uint32_t Free = (Slot + kCollisionStep) & 0xFFF;
    while (FUsed[Free]) Free = (Free + 1) & 0xFFF;
    if (Link) FNext[Slot] = uint16_t(Free);
    return Free;
  }
  void Add(int16_t Prefix, uint8_t B) {
    if (Full()) return;
    const unsigned Slot = Place(Prefix, B, true);
    FUsed[Slot] = true;
    FNext[Slot] = 0;
    FPrefix[Slot] = Prefix;
    FByte[Slot] = B;
    ++FCount;
  }

private:
  bool FNewHash;
  unsigned FCount = 0;
  bool FUsed[kSlots] = {};
  uint16_t FNext[kSlots] = {};
  int16_t FPrefix[kSlots] = {};
  uint8_t FByte[kSlots] = {};
};

class TCodes12 {
public:
  // The next code, or -1 when fewer than 12 bits remain.
  int32_t Next() {
    while (FCount < 12) {
      const int B = FIn.Next();
      if (B < 0) return -1;
      FBits = FBits << 8 | uint32_t(B);
      FCount += 8;
    }
    FCount -= 12;
    return int32_t((FBits >> FCount) & 0xFFF);
  }

private:
  TArcInput FIn;
  uint32_t FBits = 0;
  unsigned FCount = 0;
};
} // namespace

void ArcUncrunch(bool NewHash, bool Rle) {
  auto Table = std::make_unique<TCrunchTable>(NewHash);
  TCodes12 Codes;
  TArcSink Sink(Rle);
  uint8_t Stack[kSlots];
  int32_t Last = Codes.Next();
  if (Last >= 0) {
    if (!Table->Used(unsigned(Last))) {
      Sink.Finish();
      return FailEntry(errBadBlock, "LZW code not yet defined");
    }
    Sink.Put(Table->Byte(unsigned(Last)));
  }
  int32_t Code;
  while (Last >= 0 && !Sink.Stopped() && (Code = Codes.Next()) >= 0) {
    if (!Table->Used(unsigned(Code))) {
      // The string being defined by this very code: the last string and its
      // own first byte, placed where that pair goes.
      unsigned S = unsigned(Last);
      while (Table->Prefix(S) != kNoPrefix) S = unsigned(Table->Prefix(S));
      const uint8_t First = Table->Byte(S);
      if (Table->Full() || Table->Place(int16_t(Last), First, false) != unsigned(Code)) {
        Sink.Finish();
        return FailEntry(errBadBlock, "LZW code not yet defined");
      }
      Table->Add(int16_t(Last), First);
      Last = -1; // added already
    }
    // Earlier strings always have their prefix placed before them, so the
    // walk ends within the table.
    size_t Pos = kSlots;
    unsigned S = unsigned(Code);
    for (;;) {
      Stack[--Pos] = Table->Byte(S);
      if (Table->Prefix(S) == kNoPrefix || Pos == 0) break;
      S = unsigned(Table->Prefix(S));
    }
    if (Last >= 0) Table->Add(int16_t(Last), Stack[Pos]);
    Sink.Put(Stack + Pos, kSlots - Pos);
    Last = Code;
  }
  Sink.Finish();
}
