// ZIP directory records. End record (22 bytes, then the archive comment):
//   0 sig 50 4B 05 06 | 4 disk | 6 cd disk | 8 entries here | 10 entries
//   12 cd size | 16 cd offset | 20 comment length
// Central record (46 bytes, then name, extra field, comment):
//   0 sig 50 4B 01 02 | 4 made by | 6 needed | 8 flags | 10 method
//   12 time | 14 date | 16 crc | 20 packed | 24 unpacked | 28 name len
//   30 extra len | 32 comment len | 34 disk | 36 int attr | 38 ext attr
//   42 local header offset
// Local header (30 bytes): 26 name len | 28 extra len.
// ZIP64 end record (56 bytes, then extensible data):
//   0 sig 50 4B 06 06 | 4 size of the rest (8) | 12 made by | 14 needed
//   16 disk | 20 cd disk | 24 entries here (8) | 32 entries (8)
//   40 cd size (8) | 48 cd offset (8)
// ZIP64 locator (20 bytes, right before the end record):
//   0 sig 50 4B 06 07 | 4 disk of the ZIP64 end record | 8 its offset (8)
//   16 disks
// Extra fields: 0 id | 2 size | data. The ZIP64 one (id 1) holds 8-byte
// uncompressed size, compressed size, local header offset and a 4-byte disk,
// each only where the record's own field is all ones.
#pragma once

#include "archive/ByteOrder.h"

#include <cstdint>

inline constexpr uint32_t kZipEndSig = 0x06054B50;
inline constexpr uint32_t kZipCenSig = 0x02014B50;
inline constexpr uint32_t kZipLocSig = 0x04034B50;
inline constexpr uint32_t kZip64EndSig = 0x06064B50;
inline constexpr uint32_t kZip64LocSig = 0x07064B50;

inline constexpr int kZipEndSize = 22;
inline constexpr int kZipEndEntriesHere = 8;
inline constexpr int kZipEndEntries = 10;
inline constexpr int kZipEndCdSize = 12;
inline constexpr int kZipEndCdOffset = 16;
inline constexpr int kZipEndCommentLen = 20;

inline constexpr int kZipCenSize = 46;
inline constexpr int kZipCenVersionMadeBy = 4;
inline constexpr int kZipCenVersionNeeded = 6;
inline constexpr int kZipCenFlags = 8;
inline constexpr int kZipCenMethod = 10;
inline constexpr int kZipCenTime = 12; // time low 16 bits, date high 16 bits
inline constexpr int kZipCenCrc = 16;
inline constexpr int kZipCenPackedSize = 20;
inline constexpr int kZipCenUnpackedSize = 24;
inline constexpr int kZipCenNameLen = 28;
inline constexpr int kZipCenExtraLen = 30;
inline constexpr int kZipCenCommentLen = 32;
inline constexpr int kZipCenInternalAttr = 36;
inline constexpr int kZipCenExternalAttr = 38;
inline constexpr int kZipCenLocalOffset = 42;

inline constexpr int kZipLocSize = 30;
inline constexpr int kZipLocPackedSize = 18;
inline constexpr int kZipLocUnpackedSize = 22;
inline constexpr int kZipLocNameLen = 26;
inline constexpr int kZipLocExtraLen = 28;

inline constexpr int kZip64EndSize = 56;
inline constexpr int kZip64EndRestSize = 4;
inline constexpr int kZip64EndRestStart = 12;
inline constexpr int kZip64EndEntriesHere = 24;
inline constexpr int kZip64EndEntries = 32;
inline constexpr int kZip64EndCdSize = 40;
inline constexpr int kZip64EndCdOffset = 48;

inline constexpr int kZip64LocSize = 20;
inline constexpr int kZip64LocEndOffset = 8;

inline constexpr int kZipExtraHeader = 4;
inline constexpr uint16_t kZip64ExtraId = 1;
