// Each decoder alone on raw compressed bytes. The first byte picks the method
// and the flags (its top two bits the family: ZIP, ZIP's later methods, LZH, ARJ), the next
// four give the declared size (kept small so a run stays quick), the rest is
// the compressed data.
// A fifth byte with its top bit set picks a RAR decoder instead, bit 6 the
// ARC/PAK methods; a RAR archive (the shared fixtures are seeds) has its file
// entries decoded in order as one solid run.
#include "extract/Decompress.h"
#include "extract/arc/ArcCodecs.h"
#include "extract/libs/LibDecoders.h"
#include "extract/rar/solid.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

namespace {
uint32_t Le16(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8; }
uint32_t Le32(const uint8_t* P) { return Le16(P) | Le16(P + 2) << 16; }

// Block walk: 2 CRC | 2 type and flags... see the RAR reader; file blocks
// (0x74) give version 24, method 25, packed 7, unpacked 11, CRC 16.
void DecodeRarArchive(const uint8_t* Data, size_t Size) {
  constexpr uint32_t kMaxUnpacked = 1u << 24;
  TSolidRun Run;
  const bool SolidArchive = Size > 12 && (Le16(Data + 10) & 0x08);
  bool SeenFile = false;
  size_t Pos = 7;
  for (int Blocks = 0; Pos + 7 <= Size && Blocks < 64; ++Blocks) {
    const uint8_t* B = Data + Pos;
    const uint16_t Flags = uint16_t(Le16(B + 3));
    const uint32_t Head = Le16(B + 5);
    if (Head < 7) return;
    const uint64_t Packed = (Flags & 0x8000) && Pos + 11 <= Size ? Le32(B + 7) : 0;
    if (B[2] == 0x74 && Pos + 32 <= Size && (Flags & 0xE0) != 0xE0 && Pos + Head <= Size) {
      TRarEntryFacts F;
      F.Version = B[24];
      F.Method = B[25];
      F.Crc = Le32(B + 16);
      F.UnpackedSize = std::min<uint32_t>(Le32(B + 11), kMaxUnpacked);
      F.Solid = F.Version < 20 ? SolidArchive && SeenFile : (Flags & 0x10) != 0;
      SeenFile = true;
      const size_t Avail = std::min<uint64_t>(Packed, Size - (Pos + Head));
      F.PackedSize = int64_t(Avail);
      std::vector<uint8_t> Out;
      DecodeRarBuffer(Run, F, Data + Pos + Head, Avail, Out);
      if (Out.size() > size_t(F.UnpackedSize)) __builtin_trap();
    }
    Pos += Head + Packed;
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 5) return 0;
  ScratchDir(); // quiet message boxes
  if (Size >= 7 && std::memcmp(Data, "Rar!\x1a\x07\x00", 7) == 0) {
    DecodeRarArchive(Data, Size);
    return 0;
  }
  if (Data[4] & 0x80) {
    // RAR: bits 0-1 the version, bit 2 a second, solid entry from the
    // second half of the data.
    static const uint8_t Versions[] = {15, 20, 29, 29};
    TRarEntryFacts F;
    F.Version = Versions[Data[0] & 3];
    F.Method = 0x33;
    F.CheckCrc = false;
    F.UnpackedSize = int64_t((Data[1] | Data[2] << 8 | Data[3] << 16) & 0x3FFFFF);
    const size_t N = Size - 5;
    const size_t First = Data[0] & 4 ? N / 2 : N;
    TSolidRun Run;
    std::vector<uint8_t> Out;
    F.PackedSize = int64_t(First);
    DecodeRarBuffer(Run, F, Data + 5, First, Out);
    if (Out.size() > size_t(F.UnpackedSize)) __builtin_trap();
    if (First < N) {
      Out.clear();
      F.Solid = true;
      F.PackedSize = int64_t(N - First);
      DecodeRarBuffer(Run, F, Data + 5 + First, N - First, Out);
      if (Out.size() > size_t(F.UnpackedSize)) __builtin_trap();
    }
    return 0;
  }
  const int64_t Declared = (Data[1] | Data[2] << 8 | Data[3] << 16) & 0x3FFFFF;
  if (Data[4] & 0x40) {
    std::vector<uint8_t> Out;
    DecodeArcBuffer(uint8_t(Data[0] % 13), Data + 5, Size - 5, Declared, Out);
    if (Out.size() > size_t(Declared)) __builtin_trap();
    return 0;
  }
  static const uint16_t Methods[] = {0, 1, 2, 3, 4, 5, 6, 8};
  TEntryFacts E;
  static const uint32_t Lzh[] = {LzhMethodId("-lh0-"), LzhMethodId("-lh1-"), LzhMethodId("-lh4-"),
                                 LzhMethodId("-lh5-"), LzhMethodId("-lh6-"), LzhMethodId("-lh7-"),
                                 LzhMethodId("-lzs-"), LzhMethodId("-lz5-")};
  static const uint32_t Arj[] = {0, 1, 2, 3, 4, 1, 4, 0};
  // Later methods, bit 3 picking the second row (PPMd); the last three of a
  // row are encrypted with the password "PW": traditional over the row's
  // method (deflate or PPMd) and stored, WinZip AES over the same.
  static const uint16_t Later[2][8] = {{9, 12, 14, 93, 95, 8, 0, 99},
                                       {98, 98, 98, 98, 98, 98, 0, 99}};
  const bool IsLater = (Data[0] >> 6) == 1;
  const uint8_t Inner = Data[0] & 8 ? 98 : 8;
  E.Method = Methods[Data[0] & 7];
  if ((Data[0] >> 6) == 1) {
    E.Method = Later[(Data[0] >> 3) & 1][Data[0] & 7];
  } else if ((Data[0] >> 6) == 2) {
    E.Kind = akLzh;
    E.Method = Lzh[Data[0] & 7];
  } else if ((Data[0] >> 6) == 3) {
    E.Kind = akArj;
    E.Method = Arj[Data[0] & 7];
  }
  E.Flags = uint16_t((Data[0] >> 3) & 6); // implode window and tree bits
  E.UncompressedSize = Declared;
  E.CompressedSize = int32_t(Size - 5);
  E.CheckCrc = false;
  if (IsLater && (Data[0] & 7) >= 5) {
    E.Flags |= 1;
    E.Password = "PW";
    // AES: strength and AE version from the fifth byte.
    if (E.Method == 99)
      E.Extra = {0x01, 0x99, 7, 0, uint8_t(1 + (Data[4] & 1)), 0, 'A', 'E',
                 uint8_t(1 + (Data[4] >> 1) % 3), Inner, 0};
  }
  // The threaded bzip2 and xz paths (entries of 1 MiB and more), with forced
  // false block markers, whatever cores the fuzzing machine has.
  LibTuning().Threads = IsLater && (Data[4] & 0x20) ? 2 : 0;
  LibTuning().Bzip2FalseCutEvery = IsLater && (Data[4] & 0x10) ? 2 : 0;
  std::vector<uint8_t> Out;
  DecodeBuffer(E, Data + 5, Size - 5, Out);
  // Never more than the declared size and the longest final copy.
  if (Out.size() > size_t(E.UncompressedSize) + 385) __builtin_trap();
  return 0;
}
