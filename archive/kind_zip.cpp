// ZIP and self-extracting programs: the directory is found from the end of
// the file, never from its start.
#include "archive/kinds.h"
#include "archive/zip_records.h"

#include <algorithm>
#include <climits>
#include <cstring>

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

void ZipStart(TKivZipBase& Z) {
  TKivZipUnit& U = KivZipUnit();
  U.ZipShift = 0;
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
  const int64_t Stated = le32(U.ZipEndBuf + kZipEndCdOffset);
  const int64_t CdSize = le32(U.ZipEndBuf + kZipEndCdSize);
  // A stub prepended without fixing the offsets: the directory still ends
  // right before the end record, so shift everything by the difference.
  const int64_t Actual = EndRecordAt - CdSize;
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

bool ZipSizes(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked) {
  Packed = le32(Z.HeaderBuf + kZipCenPackedSize);
  Unpacked = le32(Z.HeaderBuf + kZipCenUnpackedSize);
  return true;
}

void ZipListEntry(TKivZipBase& Z, TObject*& Sender) {
  TKivZipUnit& U = KivZipUnit();
  const uint8_t* R = Z.HeaderBuf;
  const int64_t P = Z.CurrentPos - 1;
  const uint32_t Sig = le32(R);
  if (Sig == kZipCenSig) {
    const uint16_t N = le16(R + kZipCenNameLen), M = le16(R + kZipCenExtraLen),
                   K = le16(R + kZipCenCommentLen);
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
      Z.InternalAttr = le16(R + kZipCenInternalAttr);
      Z.EntryFlags = le16(R + kZipCenFlags);
      Z.ExternalAttr = le32(R + kZipCenExternalAttr);
      Z.SetRatio(le32(R + kZipCenPackedSize), le32(R + kZipCenUnpackedSize));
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
