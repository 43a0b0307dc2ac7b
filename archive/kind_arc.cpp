// ARC and PAK: one 29-byte header layout, a chain from the first byte. The
// two differ only in their method names, chosen by the detected kind.
//
// Header: 0 marker 1A | 1 method (0 = end) | 2 name, 13 bytes, NUL-ended
//   15 packed | 19 DOS date | 21 DOS time | 23 CRC-16 | 25 unpacked
//   Next header at 29 + packed. Method 1, the oldest, has no unpacked size:
//   its header ends at 25, and its data is stored as is.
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
constexpr int kArcOldHeaderSize = 25; // method 1
constexpr uint8_t kArcOldMethod = 1;

bool OldHeader(const uint8_t* R) {
  return R[kArcMethod] == kArcOldMethod;
}
int HeaderLength(const uint8_t* R) {
  return OldHeader(R) ? kArcOldHeaderSize : kArcHeaderSize;
}
// Method 1 stores its data unpacked: the packed size is the unpacked size.
int64_t UnpackedOf(const uint8_t* R) {
  return le32(R + (OldHeader(R) ? kArcPacked : kArcUnpacked));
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
  Packed = le32(Z.HeaderBuf + kArcPacked);
  Unpacked = UnpackedOf(Z.HeaderBuf);
  return true;
}

void ArcListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead <= kArcMethod || R[kArcMethod] == 0) return EndWalk(Z);
  // A header cut short by the end of the file describes nothing.
  if (Z.BytesRead < HeaderLength(R)) return EndWalk(Z);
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
    Z.SetRatio(le32(R + kArcPacked), UnpackedOf(R));
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  Z.WalkOffset = ClampPos(P + HeaderLength(R) + int64_t(le32(R + kArcPacked)));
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
