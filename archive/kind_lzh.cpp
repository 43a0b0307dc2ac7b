// LZH: a chain of local headers from the first byte, no archive header.
//
// Levels 0 and 1 (35 bytes read):
//   0 header size S (bytes after the first two; 0 = end) | 1 checksum
//   2 method id "-lh?-" (5 = method character) | 7 packed | 11 unpacked
//   15 DOS date/time | 19 attribute | 20 level | 21 name length N | 22 name
//   Next header at 2 + S + packed (level 1 counts its extensions as packed).
// Level 2:
//   0 header size (16 bits, whole header) | 2..14 as above | 15 Unix time
//   19 attribute | 20 level | 21 CRC-16 | 23 OS | 24 first extension size
//   Extensions: size (2, counting type, data and the next size), type 1 file
//   name, type 2 directory (0xFF between parts). Next header at header size
//   + packed.
#include "archive/kinds.h"

#include <cstring>
#include <vector>

namespace {
constexpr int kLzhHeaderSize = 35;
constexpr int kLzhSize = 0;
constexpr int kLzhMethodChar = 5;
constexpr int kLzhPacked = 7;
constexpr int kLzhUnpacked = 11;
constexpr int kLzhDate = 15; // DOS (time low, date high); Unix time at level 2
constexpr int kLzhAttr = 19; // attribute, then the level as the high byte
constexpr int kLzhLevel = 20;
constexpr int kLzhNameLen = 21;
constexpr int kLzhName = 22;
constexpr int kLzhShortName = 13; // name bytes kept at levels 0 and 1
constexpr int kLzhSizeBytes = 2;  // size and checksum bytes that S leaves out
constexpr int kLzh2FirstExt = 24;
constexpr int kLzh2Fixed = 26;
constexpr uint8_t kLzhExtName = 1;
constexpr uint8_t kLzhExtDir = 2;
constexpr uint8_t kLzhDirSep = 0xFF;

uint8_t* LzhBuffer() {
  return KivZipUnit().LzhBuf;
}

bool Level2(const uint8_t* R) {
  return R[kLzhLevel] == 2;
}

std::string CutAtNul(const uint8_t* P, size_t Len) {
  const char* C = reinterpret_cast<const char*>(P);
  return std::string(C, strnlen(C, Len));
}

// The name of a level-2 header: directory and file-name extensions.
std::string Level2Name(TKivZipBase& Z) {
  const uint16_t Size = le16(Z.HeaderBuf + kLzhSize);
  if (Size < kLzh2Fixed) return {};
  std::vector<uint8_t> H(Size);
  const int32_t Got = ReadArchiveBytes(Z.CurrentPos - 1, H.data(), Size);
  std::string Dir, Name;
  size_t At = kLzh2Fixed, Ext = le16(&H[kLzh2FirstExt]);
  // Each extension holds at least its type and the next size: always moves on.
  while (Ext >= 3 && At + Ext <= size_t(Got)) {
    const uint8_t Type = H[At];
    const size_t DataLen = Ext - 3;
    if (Type == kLzhExtName) {
      Name = CutAtNul(&H[At + 1], DataLen);
    } else if (Type == kLzhExtDir) {
      Dir = CutAtNul(&H[At + 1], DataLen);
      for (char& C : Dir)
        if (uint8_t(C) == kLzhDirSep) C = '/';
      if (!Dir.empty() && Dir.back() != '/' && Dir.back() != '\\') Dir += '/';
    }
    const size_t Next = le16(&H[At + Ext - 2]);
    At += Ext;
    Ext = Next;
  }
  return Dir + Name;
}

std::string LzhStoredName(TKivZipBase& Z) {
  const uint8_t* R = Z.HeaderBuf;
  if (Level2(R)) return Level2Name(Z);
  const int N = R[kLzhNameLen] < kLzhShortName ? R[kLzhNameLen] : kLzhShortName;
  return CutAtNul(R + kLzhName, size_t(N));
}

bool LzhSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  Packed = le32(Z.HeaderBuf + kLzhPacked);
  Unpacked = le32(Z.HeaderBuf + kLzhUnpacked);
  return true;
}

void LzhListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < 1 || R[kLzhSize] == 0) return EndWalk(Z);
  const bool L2 = Z.BytesRead > kLzhLevel && Level2(R);
  // A header cut short by the end of the file describes nothing.
  const int Needed =
      L2 ? kLzh2Fixed
         : kLzhName + (R[kLzhNameLen] < kLzhShortName ? R[kLzhNameLen] : kLzhShortName);
  if (Z.BytesRead < Needed) return EndWalk(Z);
  const std::string Name = Z.ReadEntryName();
  if (!Name.empty()) {
    Z.FileDate = L2 ? UnixEntryDate(le32(R + kLzhDate)) : EntryDate(le32(R + kLzhDate));
    Z.VersionMadeBy = 0;
    Z.VersionNeeded = 0;
    Z.FileCrc = 0;
    Z.MethodCode = R[kLzhMethodChar];
    Z.MethodName = Z.GetMethodName(Z.MethodCode);
    Z.InternalAttr = 0;
    Z.ExternalAttr = le16(R + kLzhAttr);
    Z.FileComment.clear();
    Z.SetRatio(le32(R + kLzhPacked), le32(R + kLzhUnpacked));
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  const int64_t Header = L2 ? int64_t(le16(R + kLzhSize)) : kLzhSizeBytes + R[kLzhSize];
  Z.WalkOffset = ClampPos(P + Header + int64_t(le32(R + kLzhPacked)));
  Z.HeaderSize = kLzhHeaderSize;
  Z.HeaderBuf = LzhBuffer();
}
} // namespace

const TKindReader LzhReader = {kLzhHeaderSize, LzhBuffer,     nullptr,
                               LzhListEntry,   LzhStoredName, LzhSizes};
