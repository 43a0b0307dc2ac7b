// RAR 2.0 and 2.6 (unpack versions 20 and 26): LZ77 with static prefix codes
// sent per block as deltas on the previous block's code lengths, or
// multimedia blocks of one to four interleaved channels, each a prefix code
// over the errors of an adaptive predictor.
#include "extract/rar/rar_audio.h"
#include "extract/rar/rar_huffman.h"
#include "extract/rar/rar_lz.h"

#include <algorithm>
#include <cstring>

namespace {
// The main code has 298 symbols: 256 literals, the 14 codes listed below 270, and 28 length slots
// 270..297.
constexpr unsigned kMainSize = 298, kDistSize = 48, kLenSize = 28;
constexpr unsigned kLzTablesSize = kMainSize + kDistSize + kLenSize;
// An audio channel's code has the 256 byte values and 256 for new tables. Up to four channel codes
// are read back to back, 1028 lengths in all.
constexpr unsigned kAudioSize = 257, kMaxChannels = 4;
constexpr unsigned kMaxTablesSize = kAudioSize * kMaxChannels;
// The length code's symbols: 0..15 are added to the old length mod 16, 16 repeats the previous
// length, and 17 and 18 give zero runs.
constexpr unsigned kLevelSize = 19;
// Main code: literals, 256 repeat the last match, 257..260 an earlier
// distance, 261..268 short matches, 269 new tables, 270.. matches.
constexpr unsigned kRepLast = 256, kRep = 257, kShort = 261, kNewTables = 269, kMatch = 270;
static_assert(kDistSize <= kRarDistSlots && kRarDistBits[kDistSize - 1] == 16);
// Tables need no more than this many bytes to be worth reading after the
// last byte of an entry.
constexpr uint64_t kTrailingTablesMin = 5;

class TRar20Decoder final : public TRarLzDecoder {
public:
  void Decode(const TRarEntryFacts& Entry) override;

private:
  bool ReadTables();
  // For slots 8 and up, N = Slot / 4 - 1 raw bits are added to the base (4 + Slot % 4) << N. Slot
  // 8 gives 8..9, slot 12 gives 16..19, slot 27 gives 224..255.
  uint32_t SlotLength(unsigned Slot) {
    const unsigned N = (Slot >> 2) - 1;
    return ((4 | (Slot & 3)) << N) + FIn->Read(N);
  }

  TRarHuffman FMain, FDist, FLen, FAudio[kMaxChannels];
  // Code lengths of the last tables, against which new lengths are read as deltas; cleared when
  // the table header's second bit is 0.
  uint8_t FLevels[kMaxTablesSize] = {};
  bool FTablesOk = false;
  bool FAudioMode = false;
  unsigned FChannels = 1, FChannel = 0;
  TRar20AudioPredictor FPredictors[kMaxChannels];
  int32_t FChannelDelta = 0;
  uint32_t FReps[4] = {};
  unsigned FRepPtr = 0;
  uint32_t FLastLength = 0;
};

// FTablesOk stays false unless every code builds, so a failed read leaves no tables to decode
// with.
bool TRar20Decoder::ReadTables() {
  FTablesOk = false;
  FAudioMode = FIn->Read(1) == 1;
  if (FIn->Read(1) == 0) std::memset(FLevels, 0, sizeof FLevels);
  unsigned Count = kLzTablesSize;
  if (FAudioMode) {
    FChannels = FIn->Read(2) + 1;
    // Keeps the channel rotation in range when fewer channels follow.
    if (FChannel >= FChannels) FChannel = 0;
    Count = FChannels * kAudioSize;
  }
  uint8_t LevelLengths[kLevelSize];
  for (unsigned I = 0; I < kLevelSize; ++I) LevelLengths[I] = uint8_t(FIn->Read(4));
  TRarHuffman Level;
  if (!Level.Build(LevelLengths, kLevelSize)) return Fail("invalid code table");
  uint8_t Lengths[kMaxTablesSize];
  for (unsigned I = 0; I < Count;) {
    const int Sym = Level.Decode(*FIn);
    if (Sym < 0 || FIn->Overrun()) return Fail("invalid code table");
    if (Sym < 16) {
      // Delta mod 16: an old length of 14 and symbol 5 give 3.
      Lengths[I] = uint8_t((Sym + FLevels[I]) & 15);
      ++I;
      continue;
    }
    unsigned N;
    uint8_t V = 0;
    if (Sym == 16) {
      if (I == 0) return Fail("invalid code table");
      N = 3 + FIn->Read(2);
      V = Lengths[I - 1];
    } else if (Sym == 17) {
      N = 3 + FIn->Read(3);
    } else {
      N = 11 + FIn->Read(7);
    }
    // A run that would pass the end is cut at Count.
    N = std::min(N + I, Count);
    while (I < N) Lengths[I++] = V;
  }
  if (FIn->Overrun()) return Fail("the data ends inside a code table");
  if (FAudioMode) {
    for (unsigned C = 0; C < FChannels; ++C)
      if (!FAudio[C].Build(Lengths + C * kAudioSize, kAudioSize))
        return Fail("invalid code table");
  } else if (!FMain.Build(Lengths, kMainSize) || !FDist.Build(Lengths + kMainSize, kDistSize) ||
             !FLen.Build(Lengths + kMainSize + kDistSize, kLenSize)) {
    return Fail("invalid code table");
  }
  // Only Count lengths are kept, so switching between audio and LZ leaves the rest from older
  // tables.
  std::memcpy(FLevels, Lengths, Count);
  FTablesOk = true;
  return true;
}

void TRar20Decoder::Decode(const TRarEntryFacts& Entry) {
  TRarBitReader Bits;
  TRarEntryOutput Out(Entry.UnpackedSize);
  StartEntry(Bits, Out, Entry.Solid);
  const uint64_t Size = uint64_t(Entry.UnpackedSize);
  if (!Entry.Solid) {
    std::fill(std::begin(FReps), std::end(FReps), 0u);
    FRepPtr = 0;
    FLastLength = 0;
    std::memset(FLevels, 0, sizeof FLevels);
    for (auto& P : FPredictors) P = {};
    FChannelDelta = 0;
    FChannel = 0;
    FTablesOk = false;
    if (Size == 0) {
      // An empty entry may still carry tables for the next one.
      if (Entry.PackedSize >= 2) ReadTables();
      return;
    }
    if (!ReadTables()) return;
  }
  if (!FTablesOk) {
    Fail("no valid code tables");
    return;
  }
  uint64_t Done = 0;
  // In audio mode, Done is measured by how far the window has grown since Start.
  const uint64_t Start = FWindow.Filled();
  while (Done < Size) {
    if (HalfUnwritten()) {
      Flush();
      if (Out.Stopped()) return;
    }
    if (Bits.Overrun()) {
      Fail("the data ends before the declared size");
      return;
    }
    if (FAudioMode) {
      const int Sym = FAudio[FChannel].Decode(Bits);
      if (Sym < 256) {
        if (Sym < 0) {
          Fail("invalid code");
          return;
        }
        // Channels take turns byte by byte, each with its own predictor and code.
        FWindow.Put(FPredictors[FChannel].Next(uint8_t(Sym), FChannelDelta));
        if (++FChannel == FChannels) FChannel = 0;
      } else if (Sym == 256) {
        if (!ReadTables()) return;
      } else {
        Fail("invalid code");
        return;
      }
      Done = FWindow.Filled() - Start;
      continue;
    }
    int Sym = FMain.Decode(Bits);
    if (Sym < 256) {
      if (Sym < 0) {
        Fail("invalid code");
        return;
      }
      FWindow.Put(uint8_t(Sym));
      ++Done;
      continue;
    }
    uint32_t Len, Dist; // Dist is the distance less one
    if (Sym >= int(kMatch)) {
      Len = unsigned(Sym) - kMatch;
      if (Len >= 8) Len = SlotLength(Len);
      Len += 3;
      const int D = FDist.Decode(Bits);
      if (D < 0) {
        Fail("invalid code");
        return;
      }
      Dist = kRarDistStart.V[D] + Bits.Read(kRarDistBits[D]);
      // Distances of 0x2000 and more add one to the length, and 0x40000 and more add two: code 270
      // at distance 0x2000 copies 4 bytes.
      if (Dist >= 0x2000 - 1) Len += Dist >= 0x40000 - 1 ? 2 : 1;
    } else if (Sym == int(kRepLast)) {
      Len = FLastLength;
      if (Len == 0) {
        Fail("a repeat before any match");
        return;
      }
      // FRepPtr names the next slot, so +3 mod 4 is the newest distance.
      Dist = FReps[(FRepPtr + 3) & 3];
    } else if (Sym < int(kShort)) {
      // 257 reuses the newest distance and 260 the fourth one back.
      Dist = FReps[(FRepPtr - (unsigned(Sym) - kRep + 1)) & 3];
      const int L = FLen.Decode(Bits);
      if (L < 0) {
        Fail("invalid code");
        return;
      }
      Len = unsigned(L) >= 8 ? SlotLength(unsigned(L)) : unsigned(L);
      Len += 2;
      // Reused distances add one from 0x101 up, then the same steps as new matches.
      if (Dist >= 0x101 - 1) {
        ++Len;
        if (Dist >= 0x2000 - 1) Len += Dist >= 0x40000 - 1 ? 2 : 1;
      }
    } else if (Sym < int(kNewTables)) {
      Sym -= kShort;
      Dist = kRarShortBase[Sym] + Bits.Read(kRarShortBits[Sym]);
      Len = 2;
    } else {
      if (!ReadTables()) return;
      continue;
    }
    // FRepPtr is masked only where it is used. As an unsigned count it wraps at a multiple of 4,
    // so the ring order holds. Every match, repeats included, joins the ring.
    FReps[FRepPtr++ & 3] = Dist;
    FLastLength = Len;
    if (!FWindow.Copy(Dist + 1, Len)) {
      Fail("a match reaches before the start of the data");
      return;
    }
    Done += Len;
  }
  Flush();
  // Matches are not cut at Size, so an overshoot is only caught here, after the bytes are flushed.
  if (Done > Size) {
    Fail("a match runs past the end of the entry");
    return;
  }
  // The tables of the next entry of a solid run may follow the last byte.
  const uint64_t Left = uint64_t(Entry.PackedSize) * 8;
  // With at least 5 bytes of packed data left, one more symbol is decoded, and tables are read
  // only if it is the new-tables code.
  if (Left >= Bits.BitsTaken() + kTrailingTablesMin * 8) {
    const int Sym = FAudioMode ? FAudio[FChannel].Decode(Bits) : FMain.Decode(Bits);
    if (Sym == (FAudioMode ? 256 : int(kNewTables))) ReadTables();
  }
}
} // namespace

std::unique_ptr<TRarDecoder> MakeRar20Decoder() { return std::make_unique<TRar20Decoder>(); }
