// ZIP directory records. End record (22 bytes, then the archive comment):
//   0 sig 50 4B 05 06 | 4 disk | 6 cd disk | 8 entries here | 10 entries
//   12 cd size | 16 cd offset | 20 comment length
// Central record (46 bytes, then name, extra field, comment):
//   0 sig 50 4B 01 02 | 4 made by | 6 needed | 8 flags | 10 method
//   12 time | 14 date | 16 crc | 20 packed | 24 unpacked | 28 name len
//   30 extra len | 32 comment len | 34 disk | 36 int attr | 38 ext attr
//   42 local header offset
// Local header (30 bytes): 26 name len | 28 extra len.
#pragma once

#include "archive/ByteOrder.h"

#include <cstdint>

inline constexpr uint32_t kZipEndSig = 0x06054B50;
inline constexpr uint32_t kZipCenSig = 0x02014B50;
inline constexpr uint32_t kZipLocSig = 0x04034B50;

inline constexpr int kZipEndSize = 22;
inline constexpr int kZipEndEntriesHere = 8;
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
inline constexpr int kZipLocNameLen = 26;
inline constexpr int kZipLocExtraLen = 28;
