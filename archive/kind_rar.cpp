// RAR 1.5 to 4.x: a 7-byte marker, a main header, then blocks. Only file
// blocks are listed; the others are passed over by their sizes.
//
// Marker: "Rar!" 1A 07 00 (RAR 5 has 01 at byte 6 and another block format).
// Main header (13 bytes at offset 7): 0 CRC | 2 type | 3 flags | 5 size.
// Every block: 0 CRC | 2 type | 3 flags | 5 header size; flag 0x8000 adds
//   a 32-bit data size at 7, the data following the header.
// File block (type 74, 32 bytes read): 7 packed | 11 unpacked | 15 host OS
//   16 CRC-32 | 20 DOS date/time | 24 version | 25 method | 26 name size
//   28 attributes | 32 (40 with flag 0x100: high sizes first) name
//   | then optionally a comment sub-block: 13-byte header (type 75 at 2)
//   and the comment text, up to the header size.
#include "archive/kinds.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kRarMarkerSize = 7;
constexpr int kRarMarkerVersion = 6; // 0 for RAR 1.5 to 4.x, 1 for RAR 5
constexpr uint8_t kRar5 = 1;
constexpr int kRarMainSize = 13;
constexpr int kRarHeaderSize = 32;
constexpr int kRarType = 2;
constexpr int kRarFlags = 3;
constexpr int kRarSize = 5;
constexpr int kRarBlockFixed = 7;
constexpr int kRarAddSize = 7; // also the packed size of a file block
constexpr int kRarUnpacked = 11;
constexpr int kRarCrc = 16;
constexpr int kRarDate = 20; // time low 16 bits, date high 16 bits
constexpr int kRarVersion = 24;
constexpr int kRarMethod = 25;
constexpr int kRarNameSize = 26;
constexpr int kRarAttr = 28;
constexpr int kRarHighSizes = 8; // before the name with flag 0x100
constexpr int kRarCommentHeader = 13;
constexpr uint8_t kRarFileBlock = 0x74;
constexpr uint8_t kRarCommentBlock = 0x75;
constexpr uint8_t kRarEndBlock = 0x7B;
constexpr uint16_t kRarLongBlock = 0x8000;
constexpr uint16_t kRarLargeFile = 0x0100;
constexpr uint16_t kRarSalt = 0x0400;
constexpr uint16_t kRarExtTime = 0x1000;

uint8_t* RarBuffer() {
  return KivZipUnit().RarBuf;
}

// The main header is read with a handle of its own, before the walk's first
// turn; the first block follows it.
void RarStart(TKivZipBase& Z) {
  TKivZipUnit& U = KivZipUnit();
  TFile F;
  F.Assign(Z.FileName());
  F.Reset();
  if (IOResult() != 0) {
    U.ErrorCode = errFOpen;
    return;
  }
  uint8_t B[kRarMarkerSize + kRarMainSize] = {};
  int32_t Got = 0;
  F.Seek(0);
  if (IOResult() == 0) {
    F.BlockRead(B, sizeof B, Got);
    if (IOResult() != 0) Got = 0;
  }
  F.Close();
  IOCheck();
  if (Got < int32_t(sizeof B)) {
    U.ErrorCode = errFOpen;
    return;
  }
  if (B[kRarMarkerVersion] == kRar5) {
    U.ErrorCode = errUnsupported;
    return;
  }
  std::memcpy(U.RarBuf, B + kRarMarkerSize, kRarMainSize);
  const uint16_t S = le16(U.RarBuf + kRarSize);
  Z.CurrentPos = kRarMarkerSize + kRarMainSize + 1;
  if (S > kRarMainSize) {
    Z.ArchiveComment = "Archive Comment encrypted...";
    Z.CurrentPos += S - kRarMainSize;
  }
}

int NameAt(const uint8_t* R) {
  return le16(R + kRarFlags) & kRarLargeFile ? kRarHeaderSize + kRarHighSizes : kRarHeaderSize;
}

std::string RarStoredName(TKivZipBase& Z) {
  std::string Name;
  if (const uint16_t N = le16(Z.HeaderBuf + kRarNameSize)) Z.ReadName(N, Name);
  return Name;
}

bool RarSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  Packed = le32(Z.HeaderBuf + kRarAddSize);
  Unpacked = le32(Z.HeaderBuf + kRarUnpacked);
  return true;
}

// The comment text of a file block at P, when a comment sub-block follows
// its name; header extensions of later versions are no comment.
std::string FileBlockComment(TKivZipBase& Z, int64_t P, int64_t SubBlock, uint16_t HeaderSize,
                             uint16_t Flags) {
  const int64_t Len = P + HeaderSize - (SubBlock + kRarCommentHeader);
  // Salt and extended times follow the name in their place.
  if (Len <= 0 || (Flags & (kRarSalt | kRarExtTime))) return {};
  uint8_t Sub[kRarBlockFixed];
  if (ReadArchiveBytes(SubBlock, Sub, kRarBlockFixed) < kRarBlockFixed ||
      Sub[kRarType] != kRarCommentBlock)
    return {};
  Z.CurrentPos = ClampPos(SubBlock + kRarCommentHeader + 1);
  Z.HeaderSize = int32_t(Len);
  std::string Text;
  if (Z.ReadBlock()) Text = Z.BlockText();
  Z.BlockBuf.reset();
  return Text;
}

void RarListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  const uint16_t HeaderSize = le16(R + kRarSize), Flags = le16(R + kRarFlags);
  // Shorter than a block header, or the end-of-archive block: the end.
  if (Z.BytesRead < kRarBlockFixed || HeaderSize < kRarBlockFixed || R[kRarType] == kRarEndBlock)
    return EndWalk(Z);
  int64_t Next;
  if (R[kRarType] != kRarFileBlock) {
    if ((Flags & kRarLongBlock) && Z.BytesRead < kRarAddSize + 4) return EndWalk(Z);
    Next = P + HeaderSize + (Flags & kRarLongBlock ? int64_t(le32(R + kRarAddSize)) : 0);
  } else {
    // A file block cut short by the end of the file describes nothing.
    if (Z.BytesRead < kRarHeaderSize) return EndWalk(Z);
    const int64_t Name = P + NameAt(R);
    const uint16_t N = le16(R + kRarNameSize);
    Z.WalkOffset = ClampPos(Name);
    const std::string EntryName = Z.ReadEntryName();
    if (!EntryName.empty()) {
      Z.FileDate = EntryDate(le32(R + kRarDate));
      Z.VersionMadeBy = R[kRarVersion];
      Z.VersionNeeded = 0;
      Z.FileCrc = le32(R + kRarCrc);
      Z.MethodCode = R[kRarMethod];
      Z.MethodName = Z.GetMethodName(Z.MethodCode);
      Z.InternalAttr = 0;
      Z.ExternalAttr = le32(R + kRarAttr);
      Z.SetRatio(le32(R + kRarAddSize), le32(R + kRarUnpacked));
      Z.FileComment = FileBlockComment(Z, P, Name + N, HeaderSize, Flags);
      if (Z.OnRead.Assigned()) Z.OnRead(Sender);
    }
    Next = std::max<int64_t>(P + HeaderSize, Name + N);
    if (Flags & kRarLongBlock) Next += int64_t(le32(R + kRarAddSize));
  }
  Z.WalkOffset = ClampPos(Next);
  Z.HeaderSize = kRarHeaderSize;
  Z.HeaderBuf = RarBuffer();
}
} // namespace

const TKindReader RarReader = {kRarHeaderSize, RarBuffer, RarStart, RarListEntry,
                               RarStoredName,  RarSizes,  nullptr};
