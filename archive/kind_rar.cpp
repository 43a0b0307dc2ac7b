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
// Flag 0x200 of a file block: the name field holds the name in the OEM code
//   page, a NUL and the name in Unicode, packed (below); without a NUL the
//   field is UTF-8. The listing uses the Unicode form, as UTF-8.
// Main header flag 0x80: every block behind it is encrypted.
#include "archive/kinds.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
constexpr uint16_t kRarUnicodeName = 0x0200;
constexpr uint16_t kRarMainEncrypted = 0x0080;

uint8_t* RarBuffer() {
  return KivZipUnit().RarBuf;
}

// The main header is read with a handle of its own, before the walk's first
// turn; the first block follows it.
// The first file block's offset: RAR 1.5 entries after it continue the
// solid stream.
int64_t FirstFileBlock = -1;

void RarStart(TKivZipBase& Z) {
  FirstFileBlock = -1;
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
  // Without the password no block can be read, and none may be guessed at.
  if (le16(B + kRarMarkerSize + kRarFlags) & kRarMainEncrypted) {
    U.ErrorCode = errUnsupported;
    Z.ErrorDetail = "encrypted headers";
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

// The packed Unicode form behind the NUL: a byte giving the high half of
// some characters, then groups of four 2-bit commands, each group led by a
// byte of commands (first in the top bits): 0 one byte (high half 0), 1 one
// byte with the given high half, 2 two bytes (low first), 3 a run copied
// from the OEM name at the same place: length byte L, L + 2 characters; with
// bit 7 of L set, (L & 0x7F) + 2 characters of OEM byte + a correction byte
// with the given high half. False when the form is cut or copies beyond the
// OEM name.
bool UnpackUnicodeName(const std::string& Oem, const uint8_t* P, size_t Len, std::u16string& Out) {
  Out.clear();
  if (Len == 0) return false;
  const unsigned High = unsigned(P[0]) << 8;
  size_t At = 1;
  unsigned Commands = 0;
  int Left = 0;
  while (At < Len) {
    if (Left == 0) {
      Commands = P[At++];
      Left = 4;
      if (At >= Len) break;
    }
    switch ((Commands >> 6) & 3) {
    case 0:
      Out += char16_t(P[At++]);
      break;
    case 1:
      Out += char16_t(High | P[At++]);
      break;
    case 2:
      if (At + 1 >= Len) return false;
      Out += char16_t(P[At] | (unsigned(P[At + 1]) << 8));
      At += 2;
      break;
    default: {
      const unsigned L = P[At++];
      unsigned Correction = 0;
      if (L & 0x80) {
        if (At >= Len) return false;
        Correction = P[At++];
      }
      for (unsigned I = (L & 0x7F) + 2; I > 0; --I) {
        if (Out.size() >= Oem.size()) return false;
        const unsigned C = uint8_t(Oem[Out.size()]);
        Out += char16_t(L & 0x80 ? (High | ((C + Correction) & 0xFF)) : C);
      }
      break;
    }
    }
    Commands <<= 2;
    --Left;
  }
  // A NUL ends the name.
  if (const size_t Nul = Out.find(u'\0'); Nul != std::u16string::npos) Out.resize(Nul);
  return true;
}

std::string RarStoredName(TKivZipBase& Z) {
  std::string Name;
  const int64_t At = Z.WalkOffset;
  const uint16_t N = le16(Z.HeaderBuf + kRarNameSize);
  if (N == 0) return Name;
  Z.ReadName(N, Name);
  if (!(le16(Z.HeaderBuf + kRarFlags) & kRarUnicodeName)) return Name;
  std::vector<uint8_t> Field(N);
  const int32_t Got = ReadArchiveBytes(At, Field.data(), N);
  if (Got < int32_t(N)) return Name;
  const auto* Nul = static_cast<const uint8_t*>(std::memchr(Field.data(), 0, N));
  // No NUL: the whole field is the name, in UTF-8.
  if (!Nul) return Name;
  const size_t OemLen = size_t(Nul - Field.data());
  std::u16string Wide;
  if (!UnpackUnicodeName(Name, Nul + 1, N - OemLen - 1, Wide) || Wide.empty()) return Name;
  return Utf16ToUtf8(Wide);
}

// Sizes of the file block in R at P: with flag 0x100 their high 32-bit words
// follow the attributes.
void FileSizes(const uint8_t* R, int64_t P, int64_t& Packed, int64_t& Unpacked) {
  uint64_t High[2] = {};
  uint8_t H[kRarHighSizes];
  if ((le16(R + kRarFlags) & kRarLargeFile) &&
      ReadArchiveBytes(P + kRarHeaderSize, H, kRarHighSizes) == kRarHighSizes) {
    High[0] = le32(H);
    High[1] = le32(H + 4);
  }
  Packed = SizeFrom64(High[0] << 32 | le32(R + kRarAddSize));
  Unpacked = SizeFrom64(High[1] << 32 | le32(R + kRarUnpacked));
}

bool RarSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  FileSizes(Z.HeaderBuf, Z.CurrentPos - 1, Packed, Unpacked);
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
    // A header or name that runs past the end of the file is not reported.
    if (!HeaderInFile(Z, P, std::max<int64_t>(HeaderSize, Name + N - P))) return EndCutShort(Z);
    int64_t Packed, Unpacked;
    FileSizes(R, P, Packed, Unpacked);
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
      Z.SetRatio(Packed, Unpacked);
      Z.FileComment = FileBlockComment(Z, P, Name + N, HeaderSize, Flags);
      if (Z.OnRead.Assigned()) Z.OnRead(Sender);
    }
    Next = std::max<int64_t>(P + HeaderSize, Name + N);
    if (Flags & kRarLongBlock) Next += Packed;
  }
  Z.WalkOffset = ClampPos(Next);
  Z.HeaderSize = kRarHeaderSize;
  Z.HeaderBuf = RarBuffer();
}
constexpr int kRarHostOs = 15;
constexpr uint8_t kRarHostUnix = 3;
constexpr uint16_t kRarSolidArchive = 0x08; // main header: solid
constexpr uint16_t kRarSolidEntry = 0x10;   // file block, RAR 2.0 on: continues the stream
constexpr uint16_t kRarEncrypted = 0x04;
constexpr uint16_t kRarSplitBefore = 0x01, kRarSplitAfter = 0x02;
constexpr uint16_t kRarDirectoryMask = 0xE0;

// The block just read, for extraction: like RarListEntry without OnRead, then
// the file block's placement (64-bit sizes with the large-file flag), unpack
// version, method, CRC-32, time and attributes.
bool RarPlaceEntry(TKivZipBase& Z, TPlacedEntry& E) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  const bool FileBlock = Z.BytesRead >= kRarHeaderSize && R[kRarType] == kRarFileBlock;
  uint8_t B[kRarHeaderSize + kRarHighSizes] = {};
  const int32_t Got = FileBlock ? ReadArchiveBytes(P, B, sizeof B) : 0;
  const TOnRead Saved = Z.OnRead;
  Z.OnRead = nullptr;
  TObject* Sender = &Z;
  RarListEntry(Z, Sender);
  Z.OnRead = Saved;
  if (!FileBlock || Got < kRarHeaderSize) return false;
  const uint16_t Flags = le16(B + kRarFlags);
  uint64_t Packed = le32(B + kRarAddSize), Unpacked = le32(B + kRarUnpacked);
  if (Flags & kRarLargeFile) {
    Packed |= uint64_t(le32(B + kRarHeaderSize)) << 32;
    Unpacked |= uint64_t(le32(B + kRarHeaderSize + 4)) << 32;
  }
  uint8_t Main[2] = {};
  ReadArchiveBytes(kRarMarkerSize + kRarFlags, Main, 2);
  const bool SolidArchive = le16(Main) & kRarSolidArchive;
  E.Method = B[kRarMethod];
  E.Version = B[kRarVersion];
  E.DataStart = P + le16(B + kRarSize);
  E.PackedSize = int64_t(std::min<uint64_t>(Packed, INT64_MAX));
  E.UnpackedSize = int64_t(std::min<uint64_t>(Unpacked, INT64_MAX));
  E.StoredCheck = le32(B + kRarCrc);
  E.DosDateTime = le32(B + kRarDate);
  const uint32_t Attr = le32(B + kRarAttr);
  if (B[kRarHostOs] == kRarHostUnix) {
    E.UnixMode = Attr;
    E.HasUnixMode = true;
  } else {
    E.DosAttr = uint8_t(Attr);
  }
  E.IsDirectory = (Flags & kRarDirectoryMask) == kRarDirectoryMask;
  if (!E.IsDirectory && (FirstFileBlock < 0 || P < FirstFileBlock)) FirstFileBlock = P;
  E.Solid = E.Version < 20 ? SolidArchive && P > FirstFileBlock : (Flags & kRarSolidEntry) != 0;
  if (Flags & kRarEncrypted) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "encrypted entry";
  } else if (Flags & (kRarSplitBefore | kRarSplitAfter)) {
    E.Refusal = errUnsupported;
    E.RefusalDetail = "entry split across volumes";
  }
  // Refused entries too: passing them over breaks the stream for the later ones.
  E.FeedsLater = SolidArchive && !E.IsDirectory;
  E.WholeName = Z.StoredName;
  return !Z.EntryName.empty();
}
} // namespace

const TKindReader RarReader = {kRarHeaderSize, RarBuffer, RarStart,     RarListEntry,
                               RarStoredName,  RarSizes,  RarPlaceEntry};
