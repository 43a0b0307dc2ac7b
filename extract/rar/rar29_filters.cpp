/*
 * Recognises the standard RAR 2.9-4 filter programs by length and CRC-32 and runs native versions
 * on filter memory. RunRarFilter checks each filter's registers and size before calling it. E8,
 * E8E9 and Itanium rewrite the block in place, using FileOffset to turn absolute targets into
 * relative ones, so their output starts at 0. Delta, RGB and audio read the first Length bytes and
 * write the next Length, so their output starts at Length and blocks stay below half the work
 * size.
 */
#include "extract/rar/rar29_filters.h"

#include "extract/Crc32.h"
#include "extract/rar/rar_audio.h"

#include <cstdlib>
#include <cstring>

namespace {
struct TSignature {
  uint32_t Length;
  uint32_t Crc;
  TRarFilter Filter;
};
// A program matches only with both its exact size and its CRC.
constexpr TSignature kSignatures[] = {
    {53, 0xAD576887, TRarFilter::E8},       {57, 0x3CD7E57E, TRarFilter::E8E9},
    {120, 0x3769893F, TRarFilter::Itanium}, {29, 0x0E06077D, TRarFilter::Delta},
    {149, 0x1C2C5DC8, TRarFilter::Rgb},     {216, 0xBC85E701, TRarFilter::Audio},
};

uint32_t Get32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
void Put32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}

// x86 CALL (and JMP) targets were made absolute within a 16 MiB file; undo.
void E8E9(uint8_t* Data, uint32_t Length, uint32_t FileOffset, bool WithE9) {
  // Stopping 4 bytes early keeps every operand inside the block.
  if (Length <= 4) return;
  constexpr uint32_t kFileSize = 0x1000000;
  // 0xFE matches both 0xE8 and 0xE9.
  const uint8_t Mask = WithE9 ? 0xFE : 0xFF;
  const uint32_t End = Length - 4;
  for (uint32_t I = 0; I < End;) {
    const uint8_t B = Data[I++];
    if ((B & Mask) != 0xE8) continue;
    const uint32_t Offset = I + FileOffset;
    const uint32_t Addr = Get32(Data + I);
    // Example: Offset 0x1000 and stored 0x1500 give 0x500; negative values whose sum with Offset
    // is not negative get the file size added.
    if (Addr < kFileSize)
      Put32(Data + I, Addr - Offset);
    else if ((Addr & 0x80000000) && !((Addr + Offset) & 0x80000000))
      Put32(Data + I, Addr + kFileSize);
    I += 4;
  }
}

// IA-64 bundles: 16 bytes, a template in the low 5 bits; branch slots hold
// 20-bit targets made absolute in units of bundles.
void Itanium(uint8_t* Data, uint32_t Length, uint32_t FileOffset) {
  if (Length <= 21) return;
  // Example: Length 53 gives (53 - 21 + 15) >> 4 = 2 bundles, numbered from FileOffset >> 4.
  uint32_t Bundle = FileOffset >> 4;
  const uint32_t End = Bundle + ((Length - 21 + 15) >> 4);
  for (; Bundle != End; Data += 16, ++Bundle) {
    // Which of the three slots may hold a branch, per template.
    unsigned M = (0x334B0000u >> (Data[0] & 0x1E)) & 3;
    if (!M) continue;
    for (++M; M <= 4; ++M) {
      // M runs 2 to 4, reading slot fields from bytes 2, 7 and 12 of the bundle.
      uint8_t* P = Data + M * 5 - 8;
      if (((P[3] >> M) & 15) != 5) continue;
      constexpr uint32_t kMask = 0xFFFFF;
      uint32_t Raw = Get32(P);
      // Subtracts the bundle number from the 20-bit field modulo 2^20, keeping the other bits.
      const uint32_t V = ((Raw >> M) - Bundle) & kMask;
      Raw = (Raw & ~(kMask << M)) | V << M;
      Put32(P, Raw);
    }
  }
}

// Channels were stored one after another as byte differences.
void Delta(uint8_t* Data, uint32_t Length, uint32_t Channels) {
  // Input lies channel after channel; output, at Length onward, is interleaved, each byte its
  // channel's previous byte minus the stored one. Two channels, Length 4: a0 a1 b0 b1 go to 4, 6,
  // 5, 7.
  uint32_t Src = 0;
  for (uint32_t C = 0; C < Channels; ++C) {
    uint8_t Prev = 0;
    for (uint32_t To = Length + C; To < 2 * Length; To += Channels)
      Data[To] = Prev = uint8_t(Prev - Data[Src++]);
  }
}

// 24-bit pixels predicted from the left, upper and upper-left bytes (Paeth),
// with green added back to red and blue.
void Rgb(uint8_t* Src, uint32_t Length, uint32_t Width, uint32_t PosR) {
  // Width - 3 bytes back is the upper byte, Width back the upper-left; the first Width bytes
  // predict from the left only.
  uint8_t* Dest = Src + Length;
  for (uint32_t C = 0; C < 3; ++C) {
    unsigned Prev = 0;
    for (uint32_t I = C; I < Length; I += 3) {
      unsigned Predicted = Prev;
      if (I >= Width) {
        const unsigned UpperLeft = Dest[I - Width];
        const unsigned Upper = Dest[I - Width + 3];
        Predicted = Prev + Upper - UpperLeft;
        const int Pa = std::abs(int(Predicted - Prev));
        const int Pb = std::abs(int(Predicted - Upper));
        const int Pc = std::abs(int(Predicted - UpperLeft));
        Predicted = Pa <= Pb && Pa <= Pc ? Prev : Pb <= Pc ? Upper : UpperLeft;
      }
      Prev = uint8_t(Predicted - *Src++);
      Dest[I] = uint8_t(Prev);
    }
  }
  for (uint32_t I = PosR; I + 2 < Length; I += 3) {
    const uint8_t G = Dest[I + 1];
    Dest[I] = uint8_t(Dest[I] + G);
    Dest[I + 2] = uint8_t(Dest[I + 2] + G);
  }
}

// Each channel gets a fresh predictor; output is interleaved after the input.
void Audio(uint8_t* Src, uint32_t Length, uint32_t Channels) {
  uint8_t* Dest = Src + Length;
  for (uint32_t C = 0; C < Channels; ++C) {
    TRarAudioPredictor P;
    for (uint32_t I = C; I < Length; I += Channels) Dest[I] = P.Next(*Src++);
  }
}
} // namespace

TRarFilter IdentifyRarFilter(const uint8_t* Code, uint32_t Size) {
  const uint32_t Crc = Crc32Update(0, Code, Size);
  for (const TSignature& S : kSignatures)
    if (S.Length == Size && S.Crc == Crc) return S.Filter;
  return TRarFilter::Unknown;
}

bool RunRarFilter(TRarFilter F, uint8_t* Mem, uint32_t Length, const uint32_t* R,
                  uint32_t FileOffset, uint32_t& OutPos, uint32_t& OutLength) {
  if (Length >= kRarFilterWorkSize) return false;
  OutPos = 0;
  OutLength = Length;
  switch (F) {
  case TRarFilter::E8:
  case TRarFilter::E8E9: E8E9(Mem, Length, FileOffset, F == TRarFilter::E8E9); return true;
  case TRarFilter::Itanium: Itanium(Mem, Length, FileOffset); return true;
  case TRarFilter::Delta:
    // R[0] channels, 1 to 1024.
    if (Length >= kRarFilterWorkSize / 2 || R[0] == 0 || R[0] > 1024) return false;
    Delta(Mem, Length, R[0]);
    break;
  case TRarFilter::Rgb:
    // Width at least 3 and at most Length + 3; red position 0 to 2.
    if (Length >= kRarFilterWorkSize / 2 || Length < 3 || R[0] < 3 || R[0] - 3 > Length ||
        R[1] > 2)
      return false;
    Rgb(Mem, Length, R[0], R[1]);
    break;
  case TRarFilter::Audio:
    if (Length >= kRarFilterWorkSize / 2 || R[0] == 0 || R[0] > 128) return false;
    Audio(Mem, Length, R[0]);
    break;
  case TRarFilter::Unknown: return false;
  }
  OutPos = Length;
  return true;
}
