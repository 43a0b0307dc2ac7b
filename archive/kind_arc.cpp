// ARC and PAK: one 29-byte header layout, a chain from the first byte. The
// two differ only in their method names, chosen by the detected kind.
//
// Header: 0 marker 1A | 1 method (0 = end) | 2 name, 13 bytes, NUL-ended
//   15 packed | 19 DOS date | 21 DOS time | 23 CRC-16 | 25 unpacked
//   Next header at 29 + packed.
// Variants: method 1 (the oldest, stored) has no unpacked size and a 25-byte
// header. Archimedes "Spark" archives set the method's high bit and add load
// address, execution address and attributes (12 bytes) behind the 29; their
// 0x80 ends a nested directory, here the archive. Any byte other than the
// marker where a header belongs (junk after the last entry) ends the walk.
#include "archive/kinds.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kArcHeaderSize = 29;
constexpr int kArcMethod = 1;
constexpr int kArcName = 2;
constexpr int kArcNameLen = 13;
constexpr int kArcPacked = 15;
constexpr int kArcDate = 19; // date word first, then the time word
constexpr int kArcCrc = 23;
constexpr int kArcUnpacked = 25;
constexpr uint8_t kArcMarker = 0x1A;
constexpr uint8_t kArcOldStored = 1;
constexpr int kArcOldHeaderSize = 25;
constexpr uint8_t kSparkBit = 0x80;
constexpr int kSparkExtra = 12;

// Where the record just read puts its data, or false when it ends the walk.
struct TArcLayout {
  uint8_t Method = 0; // without Spark's bit
  int HeaderSize = kArcHeaderSize;
  int64_t Packed = 0;
  int64_t Unpacked = 0;
};
bool ArcLayout(const TKivZipBase& Z, TArcLayout& L) {
  const uint8_t* R = Z.HeaderBuf;
  if (Z.BytesRead <= kArcMethod || R[0] != kArcMarker) return false;
  const uint8_t Raw = R[kArcMethod];
  L.Method = Raw & ~kSparkBit;
  if (L.Method == 0) return false;
  const bool Old = Raw == kArcOldStored;
  L.HeaderSize = Old ? kArcOldHeaderSize : kArcHeaderSize + (Raw & kSparkBit ? kSparkExtra : 0);
  // A header cut short by the end of the file describes nothing.
  if (Z.BytesRead < std::min(L.HeaderSize, kArcHeaderSize)) return false;
  L.Packed = le32(R + kArcPacked);
  L.Unpacked = Old ? L.Packed : int64_t(le32(R + kArcUnpacked));
  return true;
}

uint8_t* ArcBuffer() {
  return KivZipUnit().ArcBuf;
}
uint8_t* PakBuffer() {
  return KivZipUnit().PakBuf;
}

std::string ArcStoredName(TKivZipBase& Z) {
  const char* N = reinterpret_cast<const char*>(Z.HeaderBuf + kArcName);
  const size_t Len = strnlen(N, kArcNameLen);
  // Thirteen bytes without their NUL are no name.
  return Len < kArcNameLen ? std::string(N, Len) : std::string();
}

bool ArcSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  TArcLayout L;
  ArcLayout(Z, L);
  Packed = L.Packed;
  Unpacked = L.Unpacked;
  return true;
}

void ArcListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  TArcLayout L;
  if (!ArcLayout(Z, L)) return EndWalk(Z);
  const std::string Name = Z.ReadEntryName();
  if (!Name.empty()) {
    Z.FileDate = EntryDate(SwapDateWords(le32(R + kArcDate)));
    Z.VersionMadeBy = 0;
    Z.VersionNeeded = 0;
    Z.FileCrc = le16(R + kArcCrc);
    Z.MethodCode = R[kArcMethod];
    Z.MethodName = Z.GetMethodName(Z.MethodCode);
    Z.InternalAttr = 0;
    Z.ExternalAttr = 0;
    Z.FileComment.clear();
    Z.SetRatio(L.Packed, L.Unpacked);
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  Z.WalkOffset = ClampPos(P + L.HeaderSize + L.Packed);
  Z.HeaderSize = kArcHeaderSize;
}

// The record just read, for extraction: its data and CRC-16.
bool ArcPlaceEntry(TKivZipBase& Z, TPlacedEntry& E) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  TArcLayout L;
  if (!ArcLayout(Z, L)) return EndWalk(Z), false;
  Z.WalkOffset = ClampPos(P + L.HeaderSize + L.Packed);
  Z.HeaderSize = kArcHeaderSize;
  const std::string Name = ArcStoredName(Z);
  E.Method = L.Method;
  E.DataStart = P + L.HeaderSize;
  E.PackedSize = L.Packed;
  E.UnpackedSize = L.Unpacked;
  E.StoredCheck = le16(R + kArcCrc);
  E.DosDateTime = SwapDateWords(le32(R + kArcDate));
  E.WholeName = Name;
  return !Z.TakeEntryName(Name).empty();
}
} // namespace

uint32_t SwapDateWords(uint32_t Value) {
  return (Value >> 16) | ((Value & 0xFFFF) << 16);
}

const TKindReader ArcReader = {kArcHeaderSize, ArcBuffer, nullptr,      ArcListEntry,
                               ArcStoredName,  ArcSizes,  ArcPlaceEntry};
const TKindReader PakReader = {kArcHeaderSize, PakBuffer, nullptr,      ArcListEntry,
                               ArcStoredName,  ArcSizes,  ArcPlaceEntry};
