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

// Extension types beyond the names.
constexpr uint8_t kLzhExtDosAttr = 0x40;
constexpr uint8_t kLzhExtUnixMode = 0x50;
constexpr uint8_t kLzhExtUnixTime = 0x54;
// Level 0 as LHa for Unix writes it: behind the name's CRC, 'U', a version
// byte, Unix time (4), mode (2), uid, gid.
constexpr uint8_t kLzh0UnixId = 'U';
constexpr int kLzh0UnixSize = 12;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixLink = 0120000;

std::string DirPath(const uint8_t* P, size_t Len) {
  std::string Dir = CutAtNul(P, Len);
  for (char& C : Dir)
    if (uint8_t(C) == kLzhDirSep) C = '/';
  if (!Dir.empty() && Dir.back() != '/' && Dir.back() != '\\') Dir += '/';
  return Dir;
}

// One extension header's contribution to the placement.
void TakeExtension(uint8_t Type, const uint8_t* Data, size_t Len, std::string& Name,
                   std::string& Dir, TPlacedEntry& E) {
  switch (Type) {
  case kLzhExtName:
    Name = CutAtNul(Data, Len);
    break;
  case kLzhExtDir:
    Dir = DirPath(Data, Len);
    break;
  case kLzhExtDosAttr:
    if (Len >= 2) E.DosAttr = uint8_t(le16(Data));
    break;
  case kLzhExtUnixMode:
    if (Len >= 2) {
      E.UnixMode = le16(Data);
      E.HasUnixMode = true;
    }
    break;
  case kLzhExtUnixTime:
    if (Len >= 4) {
      E.UnixTime = le32(Data);
      E.HasUnixTime = true;
    }
    break;
  default:
    break;
  }
}

// The record just read, for extraction: its whole name (extensions joined),
// data placement, check value, time and permissions.
bool LzhPlaceEntry(TKivZipBase& Z, TPlacedEntry& E) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < 1 || R[kLzhSize] == 0) return EndWalk(Z), false;
  const bool L2 = Z.BytesRead > kLzhLevel && Level2(R);
  const int Needed = L2 ? kLzh2Fixed : kLzhName;
  if (Z.BytesRead < Needed) return EndWalk(Z), false;
  const int64_t Header = L2 ? int64_t(le16(R + kLzhSize)) : kLzhSizeBytes + R[kLzhSize];
  const uint32_t PackedField = le32(R + kLzhPacked);
  Z.WalkOffset = ClampPos(P + Header + int32_t(PackedField));
  std::vector<uint8_t> H(static_cast<size_t>(Header));
  if (ReadArchiveBytes(P, H.data(), int32_t(Header)) < Header) return EndWalk(Z), false;

  char Id[6] = {};
  std::memcpy(Id, R + 2, 5);
  E.Method = LzhMethodId(Id);
  E.UnpackedSize = le32(R + kLzhUnpacked);
  E.DosAttr = R[kLzhAttr];
  std::string Name, Dir;
  int64_t ExtBytes = 0; // level 1: extensions counted in the packed size
  if (L2) {
    E.StoredCheck = le16(&H[21]);
    E.UnixTime = le32(R + kLzhDate);
    E.HasUnixTime = true;
    E.DosAttr = 0;
    size_t At = kLzh2Fixed, Ext = le16(&H[kLzh2FirstExt]);
    while (Ext >= 3 && At + Ext <= H.size()) {
      TakeExtension(H[At], &H[At + 1], Ext - 3, Name, Dir, E);
      const size_t Next = le16(&H[At + Ext - 2]);
      At += Ext;
      Ext = Next;
    }
  } else {
    const size_t N = R[kLzhNameLen];
    if (size_t(kLzhName) + N + 2 > H.size()) return false;
    Name = CutAtNul(&H[kLzhName], N);
    for (char& C : Name)
      if (uint8_t(C) == kLzhDirSep) C = '/';
    E.StoredCheck = le16(&H[kLzhName + N]);
    E.DosDateTime = le32(R + kLzhDate);
    const size_t Behind = kLzhName + N + 2;
    if (R[kLzhLevel] == 0) {
      if (H.size() >= Behind + kLzh0UnixSize && H[Behind] == kLzh0UnixId) {
        E.UnixTime = le32(&H[Behind + 2]);
        E.HasUnixTime = true;
        E.UnixMode = le16(&H[Behind + 6]);
        E.HasUnixMode = true;
      }
    } else if (H.size() >= Behind + 3) {
      // Extensions follow the base header; the last two bytes give the first size.
      int64_t At = P + Header;
      size_t Ext = le16(&H[H.size() - 2]);
      while (Ext >= 3 && ExtBytes + int64_t(Ext) <= int64_t(PackedField)) {
        std::vector<uint8_t> X(Ext);
        if (ReadArchiveBytes(At, X.data(), int32_t(Ext)) < int32_t(Ext)) break;
        TakeExtension(X[0], &X[1], Ext - 3, Name, Dir, E);
        At += int64_t(Ext);
        ExtBytes += int64_t(Ext);
        Ext = le16(&X[Ext - 2]);
      }
    }
  }
  E.DataStart = P + Header + ExtBytes;
  E.PackedSize = int64_t(PackedField) - ExtBytes;
  const bool DirMethod = std::memcmp(Id, "-lhd-", 5) == 0;
  std::string Whole = Dir + Name;
  // LHa for Unix stores a symbolic link as a directory entry "name|target",
  // the bar anywhere in the joined path (level 1 puts it in the directory).
  const size_t Bar = Whole.find('|');
  if (DirMethod && (Bar != std::string::npos ||
                    (E.HasUnixMode && (E.UnixMode & kUnixTypeMask) == kUnixLink))) {
    E.IsLink = true;
    if (Bar != std::string::npos) {
      E.LinkTarget = Whole.substr(Bar + 1);
      for (char& C : E.LinkTarget)
        if (C == '\\') C = '/';
      Whole.resize(Bar);
    }
    E.HasUnixMode = false;
  } else if (DirMethod) {
    E.IsDirectory = true;
    if (!Whole.empty() && Whole.back() != '/') Whole += '/';
  }
  E.WholeName = Whole;
  return !Z.TakeEntryName(E.WholeName).empty();
}
} // namespace

const TKindReader LzhReader = {kLzhHeaderSize, LzhBuffer, nullptr,      LzhListEntry,
                               LzhStoredName,  LzhSizes,  LzhPlaceEntry};
