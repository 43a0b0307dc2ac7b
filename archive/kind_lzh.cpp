// LZH: a chain of local headers from the first byte, no archive header.
//
// Levels 0 and 1 (35 bytes read):
//   0 header size S (bytes after the first two; 0 = end) | 1 checksum
//   2 method id "-lh?-" (5 = method character) | 7 packed | 11 unpacked
//   15 DOS date/time | 19 attribute | 20 level | 21 name length N | 22 name
//   Next header at 2 + S + packed (level 1 counts its extensions as packed).
//   Level 0 then has a CRC-16; level 1 a CRC-16, the OS and the size of the
//   first extension, the extensions following the header.
// Level 2:
//   0 header size (16 bits, whole header) | 2..14 as above | 15 Unix time
//   19 attribute | 20 level | 21 CRC-16 | 23 OS | 24 first extension size
//   Extensions: size (2, counting type, data and the next size), type 1 file
//   name, type 2 directory (0xFF between parts). Next header at header size
//   + packed.
//
// Names: the listing matches the designed name (13 bytes at levels 0 and 1);
// StoredName is the whole stored path. Names from Japanese systems are
// Shift-JIS and become UTF-8, so a 0x5C inside a character is no separator.
#include "archive/kinds.h"

#include "platform/Text.h"

#include <algorithm>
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
  if (Len == 0) return {}; // P may be the null data of an empty buffer
  const char* C = reinterpret_cast<const char*>(P);
  return std::string(C, strnlen(C, Len));
}

// Directory and file name from the extension headers.
struct TLzhExtNames {
  std::string Dir, Name;
  bool HasName = false;
};

// One extension of Ext bytes (type, data, next size) at H.
void TakeNameExtension(const uint8_t* H, size_t Ext, TLzhExtNames& X) {
  const size_t DataLen = Ext - 3;
  if (H[0] == kLzhExtName) {
    X.Name = CutAtNul(H + 1, DataLen);
    X.HasName = true;
  } else if (H[0] == kLzhExtDir) {
    X.Dir = CutAtNul(H + 1, DataLen);
    for (char& C : X.Dir)
      if (uint8_t(C) == kLzhDirSep) C = '/';
    if (!X.Dir.empty() && X.Dir.back() != '/' && X.Dir.back() != '\\') X.Dir += '/';
  }
}

// The extensions of a level-2 header, held inside its stated size.
TLzhExtNames Level2Names(TKivZipBase& Z) {
  TLzhExtNames X;
  const uint16_t Size = le16(Z.HeaderBuf + kLzhSize);
  if (Size < kLzh2Fixed) return X;
  std::vector<uint8_t> H(Size);
  const int32_t Got = ReadArchiveBytes(Z.CurrentPos - 1, H.data(), Size);
  size_t At = kLzh2Fixed, Ext = le16(&H[kLzh2FirstExt]);
  // Each extension holds at least its type and the next size: always moves on.
  while (Ext >= 3 && At + Ext <= size_t(Got)) {
    TakeNameExtension(&H[At], Ext, X);
    const size_t Next = le16(&H[At + Ext - 2]);
    At += Ext;
    Ext = Next;
  }
  return X;
}

// The extensions behind a level-1 header at P; false when the file ends
// among them. A size below 3 holds no extension and ends the chain.
bool Level1Names(int64_t P, const uint8_t* R, TLzhExtNames* X) {
  const int64_t HeaderEnd = P + kLzhSizeBytes + R[kLzhSize];
  uint8_t B[2];
  if (ReadArchiveBytes(HeaderEnd - 2, B, 2) < 2) return false;
  int64_t At = HeaderEnd;
  for (size_t Ext = le16(B); Ext >= 3;) {
    std::vector<uint8_t> H(Ext);
    if (ReadArchiveBytes(At, H.data(), int32_t(Ext)) < int32_t(Ext)) return false;
    if (X) TakeNameExtension(H.data(), Ext, *X);
    At += int64_t(Ext);
    Ext = le16(&H[Ext - 2]);
  }
  return true;
}

// A name cut to 13 bytes may end inside a character: that half goes.
std::string ShiftJisPrefix(const std::string& S) {
  size_t I = 0;
  while (I < S.size()) {
    const uint8_t C = uint8_t(S[I]);
    const bool Lead = (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC);
    if (Lead && I + 1 == S.size()) break;
    I += Lead ? 2 : 1;
  }
  std::string Out;
  return ShiftJisToUtf8(S.substr(0, I), Out) ? Out : S.substr(0, I);
}

std::string LzhStoredName(TKivZipBase& Z) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = int64_t(Z.CurrentPos) - 1;
  std::string Name, Whole;
  if (Level2(R)) {
    const TLzhExtNames X = Level2Names(Z);
    Name = Whole = X.Dir + X.Name;
  } else {
    const int N = R[kLzhNameLen] < kLzhShortName ? R[kLzhNameLen] : kLzhShortName;
    Name = CutAtNul(R + kLzhName, size_t(N));
    std::vector<uint8_t> All(R[kLzhNameLen]);
    const int32_t Got = ReadArchiveBytes(P + kLzhName, All.data(), int32_t(All.size()));
    Whole = CutAtNul(All.data(), size_t(std::max(Got, 0)));
    TLzhExtNames X;
    if (R[kLzhLevel] == 1 && Level1Names(P, R, &X)) Whole = X.Dir + (X.HasName ? X.Name : Whole);
  }
  Z.StoredName = LzhNameToUtf8Path(Whole);
  std::string Utf8;
  if (!IsValidUtf8(Whole) && ShiftJisToUtf8(Whole, Utf8))
    return Name == Whole ? Utf8 : ShiftJisPrefix(Name);
  return Name;
}

bool LzhSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  Packed = le32(Z.HeaderBuf + kLzhPacked);
  Unpacked = le32(Z.HeaderBuf + kLzhUnpacked);
  return true;
}

// The name or the extension headers of the header at P run beyond the end
// of the file.
bool CutByTheEnd(const TKivZipBase& Z, const uint8_t* R, int64_t P, bool L2) {
  const int64_t HeaderLen =
      L2 ? int64_t(le16(R + kLzhSize))
         : std::max<int64_t>(kLzhSizeBytes + R[kLzhSize], kLzhName + R[kLzhNameLen]);
  if (!HeaderInFile(Z, P, HeaderLen)) return true;
  return !L2 && R[kLzhLevel] == 1 && !Level1Names(P, R, nullptr);
}

void LzhListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < 1 || R[kLzhSize] == 0) return EndWalk(Z);
  const bool L2 = Z.BytesRead > kLzhLevel && Level2(R);
  // A fixed part cut short by the end of the file describes nothing.
  if (Z.BytesRead < (L2 ? kLzh2Fixed : kLzhName)) return EndWalk(Z);
  if (CutByTheEnd(Z, R, P, L2)) return EndCutShort(Z);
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
  if (CutByTheEnd(Z, R, P, L2)) return EndCutShort(Z), false;
  const int64_t Header = L2 ? int64_t(le16(R + kLzhSize)) : kLzhSizeBytes + R[kLzhSize];
  const uint32_t PackedField = le32(R + kLzhPacked);
  Z.WalkOffset = ClampPos(P + Header + int64_t(PackedField));
  // A level-2 header stated shorter than its fixed part names nothing (the
  // listing shows nothing for it) and holds no check value to read.
  if (L2 && Header < kLzh2Fixed) return false;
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
  // Shift-JIS names are written as UTF-8.
  std::string Whole = LzhNameToUtf8Path(Dir + Name);
  // LHa for Unix stores a symbolic link as a directory entry "name|target",
  // the bar anywhere in the joined path (level 1 puts it in the directory).
  const size_t Bar = Whole.find('|');
  if (DirMethod &&
      (Bar != std::string::npos || (E.HasUnixMode && (E.UnixMode & kUnixTypeMask) == kUnixLink))) {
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

std::string LzhNameToUtf8Path(const std::string& Stored) {
  std::string Out;
  if (IsValidUtf8(Stored) || !ShiftJisToUtf8(Stored, Out)) Out = Stored;
  // Converted, a "\\" can only be a separator.
  for (char& C : Out)
    if (C == '\\') C = '/';
  return Out;
}

const TKindReader LzhReader = {kLzhHeaderSize, LzhBuffer, nullptr,      LzhListEntry,
                               LzhStoredName,  LzhSizes,  LzhPlaceEntry};
