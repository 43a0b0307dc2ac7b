// ZIP and self-extracting programs: the directory is found from the end of
// the file, never from its start.
#include "archive/kinds.h"
#include "archive/zip_records.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {
uint8_t* EndBuffer() {
  return KivZipUnit().ZipEndBuf;
}

// Signature of the four bytes at Offset, 0 when they cannot be read.
uint32_t PeekSig(int64_t Offset) {
  if (Offset < 0) return 0;
  TFile& F = KivZipUnit().ArchiveFile;
  uint8_t B[4] = {};
  int32_t Got = 0;
  F.Seek(Offset);
  F.BlockRead(B, 4, Got);
  IOResult();
  return Got == 4 ? le32(B) : 0;
}

// What an end record (and its ZIP64 record) says of the directory.
struct TZipDirectory {
  int64_t EntriesHere, Entries, CdSize, CdOffset;
  int64_t Zip64At = -1; // where the ZIP64 end record starts, -1 without one
};

// The ZIP64 end record named by a locator right before the end record at
// EndAt: 1 when read into Dir, 0 when there is no locator, -1 when the record
// is not where the locator says or disagrees with the end record.
int ReadZip64End(int64_t EndAt, TZipDirectory& Dir) {
  const int64_t LocAt = EndAt - kZip64LocSize;
  uint8_t L[kZip64LocSize];
  if (LocAt < 0 || ReadArchiveBytes(LocAt, L, kZip64LocSize) < kZip64LocSize ||
      le32(L) != kZip64LocSig)
    return 0;
  // The whole record lies before its locator.
  const uint64_t At = le64(L + kZip64LocEndOffset);
  if (LocAt < kZip64EndSize || At > uint64_t(LocAt - kZip64EndSize)) return -1;
  uint8_t R[kZip64EndSize];
  if (ReadArchiveBytes(int64_t(At), R, kZip64EndSize) < kZip64EndSize || le32(R) != kZip64EndSig)
    return -1;
  const uint64_t Rest = le64(R + kZip64EndRestSize);
  if (Rest < kZip64EndSize - kZip64EndRestStart || Rest > uint64_t(LocAt) - At - kZip64EndRestStart)
    return -1;
  const uint64_t Here = le64(R + kZip64EndEntriesHere), Entries = le64(R + kZip64EndEntries),
                 CdSize = le64(R + kZip64EndCdSize), CdOffset = le64(R + kZip64EndCdOffset);
  // The directory lies before the record.
  if (CdOffset > At || CdSize > At - CdOffset) return -1;
  // A classic field that is not all ones holds the value itself.
  if ((Dir.EntriesHere != 0xFFFF && uint64_t(Dir.EntriesHere) != Here) ||
      (Dir.Entries != 0xFFFF && uint64_t(Dir.Entries) != Entries) ||
      (Dir.CdSize != 0xFFFFFFFF && uint64_t(Dir.CdSize) != CdSize) ||
      (Dir.CdOffset != 0xFFFFFFFF && uint64_t(Dir.CdOffset) != CdOffset))
    return -1;
  Dir = {SizeFrom64(Here), SizeFrom64(Entries), int64_t(CdSize), int64_t(CdOffset), int64_t(At)};
  return 1;
}

void ZipStart(TKivZipBase& Z) {
  TKivZipUnit& U = KivZipUnit();
  U.ZipShift = 0;
  U.Zip64EntriesHere = -1;
  Z.HeaderBuf = U.ZipEndBuf;
  Z.HeaderSize = kZipEndSize;
  if (Z.ArchiveSize < kZipEndSize) { // no room for an end record
    U.ErrorCode = errInvalidZip;
    return;
  }
  Z.CurrentPos = Z.ArchiveSize - 21;
  Z.EndPos = Z.CurrentPos + kZipEndSize;
  Z.ReadHeader();
  if (le32(U.ZipEndBuf) != kZipEndSig && !Z.FindEndRecord()) {
    U.ErrorCode = errInvalidZip;
    return;
  }
  const int64_t EndRecordAt = Z.CurrentPos - 1;
  U.ZipEndAt = EndRecordAt;
  TZipDirectory Dir = {le16(U.ZipEndBuf + kZipEndEntriesHere), le16(U.ZipEndBuf + kZipEndEntries),
                       le32(U.ZipEndBuf + kZipEndCdSize), le32(U.ZipEndBuf + kZipEndCdOffset)};
  const int Zip64 = ReadZip64End(EndRecordAt, Dir);
  if (Zip64 < 0) {
    U.ErrorCode = errInvalidZip;
    return;
  }
  if (Zip64 > 0) U.Zip64EntriesHere = Dir.EntriesHere;
  Z.DeclaredEntries = Dir.EntriesHere;
  const int64_t Stated = Dir.CdOffset;
  const int64_t CdSize = Dir.CdSize;
  // A stub prepended without fixing the offsets: the directory still ends
  // right before the end record (or its ZIP64 record), so shift everything
  // by the difference.
  const int64_t Actual = (Zip64 > 0 ? Dir.Zip64At : EndRecordAt) - CdSize;
  if (CdSize > 0 && Actual != Stated && Actual >= 0 && PeekSig(Stated) != kZipCenSig &&
      PeekSig(Actual) == kZipCenSig)
    U.ZipShift = Actual - Stated;
  Z.CurrentPos = ClampPos(Stated + U.ZipShift + 1);
  Z.EndPos = Z.ArchiveSize;
  Z.HeaderSize = kZipCenSize;
  Z.HeaderBuf = U.ZipCentralBuf;
}

std::string ZipStoredName(TKivZipBase& Z) {
  std::string Name;
  if (const uint16_t N = le16(Z.HeaderBuf + kZipCenNameLen)) Z.ReadName(N, Name);
  return Name;
}

bool ZipSizes(TKivZipBase&, int64_t& Packed, int64_t& Unpacked) {
  Packed = KivZipUnit().ZipPacked;
  Unpacked = KivZipUnit().ZipUnpacked;
  return true;
}

// The method a WinZip AES entry wraps, from its 0x9901 extra field; 99 when
// there is none.
uint16_t AesWrappedMethod(TKivZipBase& Z, int64_t ExtraAt, uint16_t Size) {
  Z.CurrentPos = ClampPos(ExtraAt + 1);
  Z.HeaderSize = Size;
  uint16_t Method = 99;
  if (Z.ReadBlock()) {
    const uint8_t* E = Z.BlockBuf.get();
    const int32_t Len = Z.BlockLen;
    for (int32_t At = 0; At + 4 <= Len;) {
      const uint16_t Id = le16(E + At), FieldSize = le16(E + At + 2);
      if (Id == 0x9901 && FieldSize >= 7 && At + 4 + 7 <= Len) {
        Method = le16(E + At + 4 + 5);
        break;
      }
      At += 4 + FieldSize;
    }
  }
  Z.BlockBuf.reset();
  return Method;
}

// The values of a ZIP64 extra field (id 1) in the extra bytes X: each of the
// wanted ones in turn, as far as the field holds them.
void TakeZip64Extra(const uint8_t* X, size_t Len, int64_t* const (&Wanted)[3]) {
  size_t At = 0;
  while (Len - At >= kZipExtraHeader) {
    const uint16_t Id = le16(X + At), Size = le16(X + At + 2);
    At += kZipExtraHeader;
    if (Size > Len - At) return;
    if (Id == kZip64ExtraId) {
      size_t V = At;
      for (int64_t* W : Wanted) {
        if (!W) continue;
        if (At + Size - V < 8) return;
        *W = SizeFrom64(le64(X + V));
        V += 8;
      }
      return;
    }
    At += Size;
  }
}
} // namespace

void ReadZipCentralSizes(TKivZipBase& Z) {
  TKivZipUnit& U = KivZipUnit();
  const uint8_t* R = Z.HeaderBuf;
  const uint32_t Packed = le32(R + kZipCenPackedSize), Unpacked = le32(R + kZipCenUnpackedSize),
                 Local = le32(R + kZipCenLocalOffset);
  U.ZipPacked = Packed;
  U.ZipUnpacked = Unpacked;
  U.ZipLocalOffset = Local;
  if (Packed != 0xFFFFFFFF && Unpacked != 0xFFFFFFFF && Local != 0xFFFFFFFF) return;
  // A field of all ones without a ZIP64 value behind it keeps its own value.
  const uint16_t N = le16(R + kZipCenNameLen), M = le16(R + kZipCenExtraLen);
  if (M == 0) return;
  std::vector<uint8_t> X(M);
  const int32_t Got = ReadArchiveBytes(Z.CurrentPos - 1 + kZipCenSize + N, X.data(), M);
  int64_t* const Wanted[3] = {Unpacked == 0xFFFFFFFF ? &U.ZipUnpacked : nullptr,
                              Packed == 0xFFFFFFFF ? &U.ZipPacked : nullptr,
                              Local == 0xFFFFFFFF ? &U.ZipLocalOffset : nullptr};
  TakeZip64Extra(X.data(), size_t(std::max(Got, 0)), Wanted);
}

void ReadZipLocalSizes(TFile& F, int64_t Local, const uint8_t* L) {
  TKivZipUnit& U = KivZipUnit();
  // Only sizes the central record left at all ones: it had no ZIP64 value
  // for them, and some writers put that value in the local header alone.
  const bool NeedUnpacked = U.ZipUnpacked == 0xFFFFFFFF, NeedPacked = U.ZipPacked == 0xFFFFFFFF;
  const uint16_t N = le16(L + kZipLocNameLen), M = le16(L + kZipLocExtraLen);
  if ((!NeedUnpacked && !NeedPacked) || M == 0) return;
  int64_t LocalUnpacked = -1, LocalPacked = -1;
  int64_t* const Wanted[3] = {le32(L + kZipLocUnpackedSize) == 0xFFFFFFFF ? &LocalUnpacked : nullptr,
                              le32(L + kZipLocPackedSize) == 0xFFFFFFFF ? &LocalPacked : nullptr,
                              nullptr};
  std::vector<uint8_t> X(M);
  const int32_t Got = ReadArchiveBytes(F, Local + kZipLocSize + N, X.data(), M);
  TakeZip64Extra(X.data(), size_t(std::max(Got, 0)), Wanted);
  if (NeedUnpacked && LocalUnpacked >= 0) U.ZipUnpacked = LocalUnpacked;
  if (NeedPacked && LocalPacked >= 0) U.ZipPacked = LocalPacked;
}

namespace {

void ZipListEntry(TKivZipBase& Z, TObject*& Sender) {
  TKivZipUnit& U = KivZipUnit();
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  const uint32_t Sig = le32(R);
  if (Sig == kZipCenSig) {
    const uint16_t N = le16(R + kZipCenNameLen), M = le16(R + kZipCenExtraLen),
                   K = le16(R + kZipCenCommentLen);
    ReadZipCentralSizes(Z);
    ++Z.EntriesFound;
    const std::string Name = Z.ReadEntryName();
    if (!Name.empty()) {
      Z.FileComment.clear();
      if (K > 0) {
        Z.CurrentPos = ClampPos(P + kZipCenSize + N + M + 1);
        Z.HeaderSize = K;
        if (Z.ReadBlock()) Z.FileComment = Z.BlockText();
      }
      Z.FileDate = EntryDate(le32(R + kZipCenTime));
      Z.VersionMadeBy = le16(R + kZipCenVersionMadeBy);
      Z.VersionNeeded = le16(R + kZipCenVersionNeeded);
      Z.FileCrc = le32(R + kZipCenCrc);
      Z.MethodCode = le16(R + kZipCenMethod);
      Z.MethodName = Z.GetMethodName(Z.MethodCode);
      Z.WrappedMethod = Z.MethodCode;
      if (Z.MethodCode == 99 && M > 0) Z.WrappedMethod = AesWrappedMethod(Z, P + kZipCenSize + N, M);
      Z.InternalAttr = le16(R + kZipCenInternalAttr);
      Z.EntryFlags = le16(R + kZipCenFlags);
      Z.ExternalAttr = le32(R + kZipCenExternalAttr);
      Z.SetRatio(U.ZipPacked, U.ZipUnpacked);
      if (Z.OnRead.Assigned()) Z.OnRead(Sender);
      Z.BlockBuf.reset();
    }
    Z.WalkOffset = ClampPos(P + kZipCenSize + N + M + K);
    Z.HeaderSize = kZipCenSize;
    Z.HeaderBuf = U.ZipCentralBuf;
  } else if (Sig == kZipEndSig) {
    const uint16_t C = le16(R + kZipEndCommentLen);
    Z.ArchiveComment.clear();
    if (C > 0) {
      Z.CurrentPos = ClampPos(P + 23);
      Z.EndPos = ClampPos(Z.CurrentPos + C);
      Z.HeaderSize = C;
      if (Z.ReadBlock()) Z.ArchiveComment = Z.BlockText();
      Z.BlockBuf.reset();
    }
    Z.WalkOffset = Z.EndPos;
  } else if ((Sig == kZip64EndSig || Sig == kZip64LocSig) && U.ZipEndAt > P) {
    // The ZIP64 records stand between the directory and the end record.
    Z.WalkOffset = U.ZipEndAt;
  } else {
    Z.WalkOffset = Z.EndPos;
  }
}
} // namespace

bool TKivZipBase::FindEndRecord() {
  TKivZipUnit& U = KivZipUnit();
  const int32_t W = ArchiveSize >= 32768 ? 32768 : int32_t(ArchiveSize - 1);
  if (W < 4) return false;
  CurrentPos = ArchiveSize - W + 1;
  EndPos = ArchiveSize;
  HeaderSize = W;
  if (ReadBlock()) {
    const uint8_t* B = BlockBuf.get();
    for (int32_t I = W - 4; I >= 1; --I) {
      if (B[I] == 'P' && B[I + 1] == 'K' && B[I + 2] == 5 && B[I + 3] == 6) {
        HeaderBuf = U.ZipEndBuf;
        HeaderSize = kZipEndSize;
        CurrentPos = ArchiveSize - W + I + 1;
        EndPos = CurrentPos + kZipEndSize;
        ReadHeader();
        break;
      }
    }
  }
  BlockBuf.reset();
  return le32(U.ZipEndBuf) == kZipEndSig;
}

const TKindReader ZipReader = {kZipEndSize,   EndBuffer, ZipStart, ZipListEntry,
                               ZipStoredName, ZipSizes,  nullptr};
