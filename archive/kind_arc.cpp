// ARC and PAK: one 29-byte header layout, a chain from the first byte. The
// two differ only in their method names, chosen by the detected kind.
//
// Header: 0 marker 1A | 1 method (0 = end) | 2 name, 13 bytes, NUL-ended
//   15 packed | 19 DOS date | 21 DOS time | 23 CRC-16 | 25 unpacked
//   Next header at 29 + packed.
#include "archive/kinds.h"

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
  Packed = le32(Z.HeaderBuf + kArcPacked);
  Unpacked = le32(Z.HeaderBuf + kArcUnpacked);
  return true;
}

void ArcListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead <= kArcMethod || R[kArcMethod] == 0) return EndWalk(Z);
  // A header cut short by the end of the file describes nothing.
  if (Z.BytesRead < kArcHeaderSize) return EndWalk(Z);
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
    Z.SetRatio(le32(R + kArcPacked), le32(R + kArcUnpacked));
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  Z.WalkOffset = ClampPos(P + kArcHeaderSize + int64_t(le32(R + kArcPacked)));
  Z.HeaderSize = kArcHeaderSize;
}
} // namespace

uint32_t SwapDateWords(uint32_t Value) {
  return (Value >> 16) | ((Value & 0xFFFF) << 16);
}

const TKindReader ArcReader = {kArcHeaderSize, ArcBuffer, nullptr, ArcListEntry,
                               ArcStoredName,  ArcSizes,  nullptr};
const TKindReader PakReader = {kArcHeaderSize, PakBuffer, nullptr, ArcListEntry,
                               ArcStoredName,  ArcSizes,  nullptr};
