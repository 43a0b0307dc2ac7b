/*
 * Bit-level writers that produce RAR 2.0 and 2.9 compressed streams and filter records for decoder
 * tests. Put writes bits most significant first, unlike TBitWriter. Tables writes flat tables in
 * which every main symbol is 9 bits long, and Literal, Match, Filter and EndOfEntry write each
 * symbol as its own 9-bit number. Tables must therefore come before any symbol, through the
 * constructor flag or an explicit call. Finish pads the last byte and appends zero bytes.
 * ProgramWithFingerprint builds bytes with a chosen length and CRC whose XOR is zero.
 */
#include "tests/support/RarWriter.h"

#include "extract/Crc32.h"

#include <stdexcept>

namespace {
constexpr unsigned kMainSize = 299, kDistSize = 60, kAlignSize = 17, kLenSize = 28;
constexpr uint8_t kDistBits[kDistSize] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
    9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};

// Appends N bits of V, highest first, and flushes each completed byte; Acc and Count carry the
// partial byte between calls.
void Put(std::vector<uint8_t>& Out, uint32_t& Acc, unsigned& Count, uint32_t V, unsigned N) {
  for (unsigned I = N; I-- > 0;) {
    Acc = Acc << 1 | ((V >> I) & 1);
    if (++Count == 8) {
      Out.push_back(uint8_t(Acc));
      Acc = 0;
      Count = 0;
    }
  }
}

// Length slot of a match length less its base: slot and extra bits.
void LengthSlot(uint32_t L, unsigned& Slot, unsigned& Bits, uint32_t& Extra) {
  // Lengths below 8 are their own slot. Slot S from 8 to 27 has S/4-1 extra bits and a base of
  // 4+S%4 shifted left by that many bits; L=10 falls in slot 9 (base 10, one bit, extra 0).
  // Lengths of 256 or more throw.
  if (L < 8) {
    Slot = L;
    Bits = 0;
    Extra = 0;
    return;
  }
  for (Slot = 8; Slot < 28; ++Slot) {
    Bits = (Slot >> 2) - 1;
    const uint32_t Base = (4 + (Slot & 3)) << Bits;
    if (L >= Base && L < Base + (1u << Bits)) {
      Extra = L - Base;
      return;
    }
  }
  throw std::invalid_argument("match too long");
}

// A match of 2.x or 2.9-4 as its length slot and extra bits (the bonus of far
// distances taken off) and its distance slot among the first Slots with the
// distance's offset from the slot's start.
struct TMatchCode {
  unsigned LenSlot, LenBits;
  uint32_t LenExtra;
  unsigned DistSlot;
  uint32_t DistExtra;
};
TMatchCode MatchCode(uint32_t Distance, uint32_t Length, unsigned Slots) {
  TMatchCode M;
  const uint32_t D = Distance - 1;
  // Distances from 8192 and from 262144 each add one to the bonus, which is taken off the length
  // before slotting; distance 1 with length 3 gives length slot 0.
  const uint32_t Bonus = (D >= 0x2000 - 1) + (D >= 0x40000 - 1);
  LengthSlot(Length - 3 - Bonus, M.LenSlot, M.LenBits, M.LenExtra);
  unsigned DSlot = 0;
  uint32_t Start = 0;
  // Steps through slot starts by each slot's width until D falls inside, stopping at the last
  // allowed slot. Distance 5 (D 4) passes four one-wide slots and lands in slot 4 with extra 0.
  for (; DSlot + 1 < Slots && Start + (1u << kDistBits[DSlot]) <= D; ++DSlot)
    Start += 1u << kDistBits[DSlot];
  M.DistSlot = DSlot;
  M.DistExtra = D - Start;
  return M;
}

// The bits written so far, the last byte padded with zeros.
std::vector<uint8_t> Flushed(const std::vector<uint8_t>& Out, uint32_t Acc, unsigned Count) {
  std::vector<uint8_t> R = Out;
  // The remaining bits are shifted to the top of the final byte.
  if (Count) R.push_back(uint8_t(Acc << (8 - Count)));
  return R;
}
} // namespace

TRar29Writer::TRar29Writer(bool StartWithTables) {
  if (StartWithTables) Tables();
}

void TRar29Writer::Bits(uint32_t Value, unsigned Count) { Put(FOut, FAcc, FCount, Value, Count); }

void TRar29Writer::Tables() {
  if (FCount) Bits(0, 8 - FCount); // tables start on a byte
  Bits(0, 1);                      // LZ
  Bits(0, 1);                      // lengths not relative to the previous ones
  for (unsigned I = 0; I < 20; ++I) Bits(5, 4); // every level symbol 5 bits
  // Each code length is written as the 5-bit level symbol equal to it.
  auto Run = [&](unsigned Length, unsigned N) {
    for (unsigned I = 0; I < N; ++I) Bits(Length, 5);
  };
  Run(9, kMainSize);
  Run(6, kDistSize);
  Run(5, kAlignSize);
  Run(5, kLenSize);
}

void TRar29Writer::Literal(uint8_t B) { Bits(B, 9); }

void TRar29Writer::Literals(const std::vector<uint8_t>& Bytes) {
  for (uint8_t B : Bytes) Literal(B);
}

void TRar29Writer::Match(uint32_t Distance, uint32_t Length) {
  const TMatchCode M = MatchCode(Distance, Length, kDistSize);
  // Length symbols run from 271 to 298, the last main symbol.
  Bits(271 + M.LenSlot, 9);
  Bits(M.LenExtra, M.LenBits);
  Bits(M.DistSlot, 6);
  const uint32_t Extra = M.DistExtra;
  const unsigned N = kDistBits[M.DistSlot];
  // From slot 10 on, the low four offset bits go through the align table as a 5-bit code, after
  // the higher bits.
  if (M.DistSlot >= 10) {
    if (N > 4) Bits(Extra >> 4, N - 4);
    Bits(Extra & 15, 5); // align code
  } else {
    Bits(Extra, N);
  }
}

void TRar29Writer::Filter(uint8_t Flags, const std::vector<uint8_t>& Record) {
  Bits(257, 9);
  const size_t N = Record.size();
  // A record length of 1-6 goes in the low bits as N-1. A length of 7-262 is written as 6 plus a
  // byte of N-7, so N=10 writes 6 and then 3. Any other length is written as 7 plus a 16-bit
  // length.
  if (N >= 1 && N <= 6) {
    Bits(Flags | uint8_t(N - 1), 8);
  } else if (N >= 7 && N < 263) {
    Bits(Flags | 6, 8);
    Bits(uint32_t(N - 7), 8);
  } else {
    Bits(Flags | 7, 8);
    Bits(uint32_t(N), 16);
  }
  for (uint8_t B : Record) Bits(B, 8);
}

void TRar29Writer::EndOfEntry(bool NewTables) {
  Bits(256, 9);
  // Symbol 256 is followed by a zero bit and the new-tables flag.
  Bits(0, 1);
  Bits(NewTables ? 1 : 0, 1);
}

std::vector<uint8_t> TRar29Writer::Finish() {
  std::vector<uint8_t> Out = Flushed(FOut, FAcc, FCount);
  // Room for the decoder's look-ahead.
  Out.insert(Out.end(), 8, 0);
  return Out;
}

void TRar20Writer::Bits(uint32_t Value, unsigned Count) { Put(FOut, FAcc, FCount, Value, Count); }

// Writes the audio flag, a zero bit, the channel count less one for audio, and 19 level lengths.
// Then come either 257 flat lengths per channel or the 298 main, 48 distance and 28 length
// entries.
void TRar20Writer::Tables(bool Audio, unsigned Channels) {
  Bits(Audio ? 1 : 0, 1);
  Bits(0, 1); // lengths not relative to the previous ones
  if (Audio) Bits(Channels - 1, 2);
  for (unsigned I = 0; I < 19; ++I) Bits(5, 4); // every level symbol 5 bits
  auto Run = [&](unsigned Length, unsigned N) {
    for (unsigned I = 0; I < N; ++I) Bits(Length, 5);
  };
  if (Audio) {
    Run(9, 257 * Channels);
  } else {
    Run(9, 298);
    Run(6, 48);
    Run(5, 28);
  }
}

void TRar20Writer::Match(uint32_t Distance, uint32_t Length) {
  const TMatchCode M = MatchCode(Distance, Length, 48);
  // Length symbols start at 270 here, and distances use only the first 48 slots.
  Bits(270 + M.LenSlot, 9);
  Bits(M.LenExtra, M.LenBits);
  Bits(M.DistSlot, 6);
  Bits(M.DistExtra, kDistBits[M.DistSlot]);
}

std::vector<uint8_t> TRar20Writer::Finish() {
  std::vector<uint8_t> Out = Flushed(FOut, FAcc, FCount);
  // Same padding and look-ahead room as the 2.9 writer.
  Out.insert(Out.end(), 8, 0);
  return Out;
}

void TRarFilterRecord::Bits(uint32_t Value, unsigned Count) {
  Put(FOut, FAcc, FCount, Value, Count);
}

void TRarFilterRecord::Number(uint32_t V) {
  // A 2-bit selector picks the smallest of 4, 8, 16 or 32 value bits that fits; 300 writes 2 and
  // then 16 bits.
  if (V < 16) {
    Bits(0, 2);
    Bits(V, 4);
  } else if (V < 256) {
    Bits(1, 2);
    Bits(V, 8);
  } else if (V < 65536) {
    Bits(2, 2);
    Bits(V, 16);
  } else {
    Bits(3, 2);
    Bits(V, 32);
  }
}

void TRarFilterRecord::Bytes(const std::vector<uint8_t>& B) {
  for (uint8_t X : B) Bits(X, 8);
}

std::vector<uint8_t> TRarFilterRecord::Finish() {
  return Flushed(FOut, FAcc, FCount);
}

std::vector<uint8_t> ProgramWithFingerprint(uint32_t Length, uint32_t Crc) {
  uint32_t Table[256];
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t C = I;
    // Builds the reflected CRC-32 lookup table.
    for (int K = 0; K < 8; ++K) C = C & 1 ? (C >> 1) ^ 0xEDB88320u : C >> 1;
    Table[I] = C;
  }
  uint8_t IndexOfTop[256];
  // The top bytes of the 256 table entries are distinct, so this inverts the table by its top
  // byte.
  for (uint32_t I = 0; I < 256; ++I) IndexOfTop[Table[I] >> 24] = uint8_t(I);
  std::vector<uint8_t> P(Length, 0x5A);
  // Only the two bytes before the last four vary, so Length must be at least 6. Each try forges
  // the CRC and keeps the result only if the XOR of all bytes is also zero.
  for (uint32_t Free = 0; Free < 65536; ++Free) {
    P[Length - 6] = uint8_t(Free);
    P[Length - 5] = uint8_t(Free >> 8);
    // Four last bytes steer the register to the wanted value: walking back
    // from it fixes the table index of each step, walking forward the bytes.
    uint32_t Reg = ~Crc, Index[4];
    for (int K = 3; K >= 0; --K) {
      Index[K] = IndexOfTop[Reg >> 24];
      // Undoing one step: the top byte names the table index, and removing that entry and shifting
      // back gives the earlier register.
      Reg = (Reg ^ Table[Index[K]]) << 8;
    }
    // Inverting the CRC of the fixed prefix gives the register to steer from.
    Reg = ~Crc32Update(0, P.data(), Length - 4);
    for (int K = 0; K < 4; ++K) {
      // Each byte is chosen so that the register's low byte XOR the byte equals the index found
      // above.
      P[Length - 4 + K] = uint8_t((Reg ^ Index[K]) & 0xFF);
      Reg = (Reg >> 8) ^ Table[Index[K]];
    }
    uint8_t Xor = 0;
    for (uint8_t B : P) Xor ^= B;
    if (Xor == 0 && Crc32Update(0, P.data(), Length) == Crc) return P;
  }
  // Reached only when none of the 65536 tries also gives a zero XOR.
  throw std::runtime_error("no program with that fingerprint");
}
