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
  const char* C = reinterpret_cast<const char*>(P);
  return std::string(C, strnlen(C, Len));
}

// Directory and file name from the extension headers.
struct TLzhExtNames {
  std::string Dir, Name;
  bool HasName = false;
};

// One extension of Ext bytes (type, data, next size) at H.
void TakeExtension(const uint8_t* H, size_t Ext, TLzhExtNames& X) {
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
  const int32_t Got = ReadArchiveBytes(int64_t(Z.CurrentPos) - 1, H.data(), Size);
  size_t At = kLzh2Fixed, Ext = le16(&H[kLzh2FirstExt]);
  // Each extension holds at least its type and the next size: always moves on.
  while (Ext >= 3 && At + Ext <= size_t(Got)) {
    TakeExtension(&H[At], Ext, X);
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
    if (X) TakeExtension(H.data(), Ext, *X);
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

bool LzhSizes(TKivZipBase& Z, int32_t& Packed, int32_t& Unpacked) {
  Packed = int32_t(le32(Z.HeaderBuf + kLzhPacked));
  Unpacked = int32_t(le32(Z.HeaderBuf + kLzhUnpacked));
  return true;
}

void LzhListEntry(TKivZipBase& Z, TObject*& Sender) {
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  if (Z.BytesRead < 1 || R[kLzhSize] == 0) return EndWalk(Z);
  const bool L2 = Z.BytesRead > kLzhLevel && Level2(R);
  // A fixed part cut short by the end of the file describes nothing.
  if (Z.BytesRead < (L2 ? kLzh2Fixed : kLzhName)) return EndWalk(Z);
  // A name or extension headers beyond the end of the file: cut short.
  const int64_t HeaderLen =
      L2 ? int64_t(le16(R + kLzhSize))
         : std::max<int64_t>(kLzhSizeBytes + R[kLzhSize], kLzhName + R[kLzhNameLen]);
  if (!HeaderInFile(Z, P, HeaderLen)) return EndCutShort(Z);
  if (!L2 && R[kLzhLevel] == 1 && !Level1Names(P, R, nullptr)) return EndCutShort(Z);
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
    Z.SetRatio(int32_t(le32(R + kLzhPacked)), int32_t(le32(R + kLzhUnpacked)));
    if (Z.OnRead.Assigned()) Z.OnRead(Sender);
  }
  const int64_t Header = L2 ? int64_t(le16(R + kLzhSize)) : kLzhSizeBytes + R[kLzhSize];
  Z.WalkOffset = ClampPos(P + Header + int32_t(le32(R + kLzhPacked)));
  Z.HeaderSize = kLzhHeaderSize;
  Z.HeaderBuf = LzhBuffer();
}
} // namespace

std::string LzhNameToUtf8Path(const std::string& Stored) {
  std::string Out;
  if (IsValidUtf8(Stored) || !ShiftJisToUtf8(Stored, Out)) Out = Stored;
  // Converted, a "\" can only be a separator.
  for (char& C : Out)
    if (C == '\\') C = '/';
  return Out;
}

const TKindReader LzhReader = {kLzhHeaderSize, LzhBuffer,     nullptr,
                               LzhListEntry,   LzhStoredName, LzhSizes};
