// ARJ: a chain of local headers from the first byte; the first one describes
// the archive itself and carries the archive comment.
//
// Header: 0 id 60 EA | 2 basic header size (0 = end) | 4 first-header size
//   5 archiver version | 6 minimum version | 7 host OS | 8 flags | 9 method
//   10 file type | 12 date/time | 16 packed | 20 unpacked | 24 CRC-32
//   28 name position | 30 access mode | 32 host data | ... first header ends
// Then, from 4 + first-header size: name NUL, comment NUL; basic header CRC
// (4) at 4 + basic size; extended headers (size 2, data, CRC 4) until a size
// of 0; the packed data.
#include "archive/kinds.h"

namespace {
constexpr int kArjHeaderSize = 34;
constexpr int kArjBasicSize = 2;
constexpr int kArjFirstSize = 4;
constexpr int kArjVersion = 5;
constexpr int kArjMinVersion = 6;
constexpr int kArjHostOS = 7;
constexpr int kArjMethod = 9;
constexpr int kArjDate = 12; // time low 16 bits, date high 16 bits
constexpr int kArjPacked = 16;
constexpr int kArjUnpacked = 20;
constexpr int kArjCrc = 24;
constexpr int kArjBasicStart = 4; // the sizes above count from here
constexpr int kArjHeaderCrcLen = 4;
constexpr int kArjExtCrcLen = 4;
constexpr uint8_t kArjHostUnix = 2; // arj for Unix stores a Unix time there

uint8_t* ArjBuffer() {
  return KivZipUnit().ArjBuf;
}

bool IsArchiveHeader(const TKivZipBase& Z) {
  return Z.CurrentPos == 1;
}

std::string ArjStoredName(TKivZipBase& Z) {
  std::string Name;
  Z.ReadName(0, Name);
  return Name;
}

bool ArjSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  if (IsArchiveHeader(Z)) return false;
  Packed = le32(Z.HeaderBuf + kArjPacked);
  Unpacked = le32(Z.HeaderBuf + kArjUnpacked);
  return true;
}

// Offset behind the extended headers that start at At, or -1 when the file
// ends among them.
int64_t SkipExtendedHeaders(int64_t At) {
  for (;;) {
    uint8_t B[2];
    if (ReadArchiveBytes(At, B, 2) < 2) return -1;
    At += 2;
    const uint16_t Size = le16(B);
    if (Size == 0) return At;
    At += int64_t(Size) + kArjExtCrcLen;
  }
}

void ArjListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < kArjBasicStart || le16(R + kArjBasicSize) == 0) return EndWalk(Z);
  // A header cut short by the end of the file describes nothing.
  if (Z.BytesRead < kArjHeaderSize) return EndWalk(Z);
  const bool ArchiveHeader = IsArchiveHeader(Z);
  // Later arj versions write a longer first header; the name follows it.
  Z.WalkOffset = ClampPos(P + kArjBasicStart + R[kArjFirstSize]);
  const std::string Name = Z.ReadEntryName();
  if (ArchiveHeader) {
    std::string Comment;
    Z.ReadName(0, Comment);
    Z.ArchiveComment = Comment;
  } else if (!Name.empty()) {
    const uint32_t Stamp = le32(R + kArjDate);
    Z.FileDate = R[kArjHostOS] == kArjHostUnix ? UnixEntryDate(Stamp) : EntryDate(Stamp);
    Z.VersionMadeBy = R[kArjVersion];
    Z.VersionNeeded = R[kArjMinVersion];
    Z.FileCrc = le32(R + kArjCrc);
    Z.MethodCode = R[kArjMethod];
    Z.MethodName = Z.GetMethodName(Z.MethodCode);
    Z.InternalAttr = 0;
    Z.ExternalAttr = 0;
    Z.FileComment.clear();
    Z.SetRatio(le32(R + kArjPacked), le32(R + kArjUnpacked));
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  // The basic header's own size places its end, whatever the name and comment
  // hold; extended headers are passed over by their sizes.
  const int64_t Behind =
      SkipExtendedHeaders(P + kArjBasicStart + le16(R + kArjBasicSize) + kArjHeaderCrcLen);
  if (Behind < 0) return EndWalk(Z);
  const int64_t Data = ArchiveHeader ? 0 : int64_t(le32(R + kArjPacked));
  Z.WalkOffset = ClampPos(Behind + Data);
  Z.HeaderSize = kArjHeaderSize;
  Z.HeaderBuf = ArjBuffer();
}

constexpr int kArjFlags = 8;
constexpr int kArjFileType = 10;
constexpr int kArjAccessMode = 30;
constexpr uint8_t kArjGarbled = 0x01;
constexpr uint8_t kArjVolume = 0x04;  // continues in the next volume
constexpr uint8_t kArjExtFile = 0x08; // continued from the previous volume
constexpr uint8_t kArjTypeDirectory = 3;
constexpr uint8_t kArjTypeLabel = 4;

// The record just read, for extraction: name, data placement, CRC-32, time
// and permissions (Unix hosts store st_mode, others DOS attributes).
bool ArjPlaceEntry(TKivZipBase& Z, TPlacedEntry& E) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < kArjBasicStart || le16(R + kArjBasicSize) == 0) return EndWalk(Z), false;
  if (Z.BytesRead < kArjHeaderSize) return EndWalk(Z), false;
  const bool ArchiveHeader = IsArchiveHeader(Z);
  Z.WalkOffset = ClampPos(P + kArjBasicStart + R[kArjFirstSize]);
  std::string Name;
  Z.ReadName(0, Name);
  const int64_t Behind =
      SkipExtendedHeaders(P + kArjBasicStart + le16(R + kArjBasicSize) + kArjHeaderCrcLen);
  if (Behind < 0) return EndWalk(Z), false;
  const int64_t Packed = ArchiveHeader ? 0 : int64_t(le32(R + kArjPacked));
  Z.WalkOffset = ClampPos(Behind + Packed);
  if (ArchiveHeader || Name.empty()) return false;

  E.Method = R[kArjMethod];
  E.DataStart = Behind;
  E.PackedSize = Packed;
  E.UnpackedSize = le32(R + kArjUnpacked);
  E.StoredCheck = le32(R + kArjCrc);
  const uint32_t Stamp = le32(R + kArjDate);
  if (R[kArjHostOS] == kArjHostUnix) {
    E.UnixTime = Stamp;
    E.HasUnixTime = true;
    E.UnixMode = le16(R + kArjAccessMode);
    E.HasUnixMode = true;
  } else {
    E.DosDateTime = Stamp;
    E.DosAttr = uint8_t(le16(R + kArjAccessMode));
  }
  const uint8_t Flags = R[kArjFlags];
  if (R[kArjFileType] == kArjTypeDirectory) {
    E.IsDirectory = true;
    if (Name.back() != '/' && Name.back() != '\\') Name += '/';
  } else if (R[kArjFileType] == kArjTypeLabel) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "a volume label, not a file";
  } else if (Flags & kArjGarbled) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "garbled (password-protected) entry";
  } else if (Flags & kArjExtFile) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "entry continued from the previous volume";
  } else if (Flags & kArjVolume) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "entry continues in the next volume";
  }
  E.WholeName = Name;
  return !Z.TakeEntryName(Name).empty();
}
} // namespace

const TKindReader ArjReader = {kArjHeaderSize, ArjBuffer, nullptr,      ArjListEntry,
                               ArjStoredName,  ArjSizes,  ArjPlaceEntry};
