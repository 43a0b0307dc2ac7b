/*
 * Walks the block chain of a RAR 1.5-4 archive and reports each file block's name, flags, sizes,
 * CRC, version, method, solid state and data offset. It reads little-endian fields straight from
 * the bytes. It stops at a header size below 7, at the end block, or when too few bytes remain for
 * a block header.
 */
#include "tests/support/RarBlocks.h"

namespace {
uint32_t Le16(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8; }
uint32_t Le32(const uint8_t* P) { return Le16(P) | Le16(P + 2) << 16; }
} // namespace

std::vector<TRarFileBlock> RarFileBlocks(const std::vector<uint8_t>& A) {
  std::vector<TRarFileBlock> Out;
  static const uint8_t kMarker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  // The archive needs the 7-byte marker and at least 20 bytes; the main header's flags sit just
  // after the marker.
  if (A.size() < 20 || !std::equal(kMarker, kMarker + 7, A.begin())) return Out;
  const bool SolidArchive = Le16(&A[7 + 3]) & 0x08;
  size_t Pos = 7;
  bool SeenFile = false;
  while (Pos + 7 <= A.size()) {
    const uint8_t* B = &A[Pos];
    const uint8_t Type = B[2];
    const uint16_t Flags = uint16_t(Le16(B + 3));
    const uint32_t HeadSize = Le16(B + 5);
    // A header size below 7 would stop the walk from advancing.
    if (HeadSize < 7 || Type == 0x7B) break;
    uint64_t DataSize = (Flags & 0x8000) && Pos + 11 <= A.size() ? Le32(B + 7) : 0;
    if (Type == 0x74 && Pos + 32 <= A.size()) {
      TRarFileBlock F;
      F.Flags = Flags;
      uint64_t Unpacked = Le32(B + 11);
      size_t NameAt = 32;
      if (Flags & 0x100) {
        DataSize |= uint64_t(Le32(B + 32)) << 32;
        Unpacked |= uint64_t(Le32(B + 36)) << 32;
        NameAt = 40;
      }
      const size_t NameSize = Le16(B + 26);
      if (Pos + NameAt + NameSize <= A.size())
        F.Name.assign(reinterpret_cast<const char*>(B + NameAt), NameSize);
      F.Facts.Version = B[24];
      F.Facts.Method = B[25];
      F.Facts.Crc = Le32(B + 16);
      F.Facts.PackedSize = int64_t(DataSize);
      F.Facts.UnpackedSize = int64_t(Unpacked);
      // RAR 1.5 marks the archive solid; later versions each entry.
      F.Facts.Solid = F.Facts.Version < 20 ? SolidArchive && SeenFile : (Flags & 0x10) != 0;
      F.DataOffset = Pos + HeadSize;
      if (!F.IsDirectory()) SeenFile = true;
      Out.push_back(F);
    }
    // The next block starts after this header and its data.
    Pos += HeadSize + DataSize;
  }
  return Out;
}
