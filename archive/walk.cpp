// The directory walk shared by listing and extraction: open the archive, let
// the start handler place the first header, then one fixed header per turn.
#include "archive/KivZip.h"

#include "archive/OperationGuard.h"
#include "archive/kinds.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// 2 when the file is open, 1 when closed; Walk and ReadBlock keep ArchiveFileState in the same
// code.
uint8_t FileState(TFile& F) {
  return F.Mode() == fmClosed ? 1 : 2;
}

} // namespace

TKivError TKivZipBase::Activate() {
  TOperationGuard Guard(this);
  // Inside another operation's events the shared walk state is in use.
  if (!Guard.Ok()) return errFOpen;
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  if (OnActivate.Assigned()) {
    TObject* Sender = this;
    OnActivate(Sender);
  }
  // Each early return also stores its code in the unit's ErrorCode, so callers reading either one
  // see the same result.
  if (FFileName.empty()) return U.ErrorCode = errFName;
  switch (ArchiveKind) {
  case akNone:
    return U.ErrorCode = errFOpen;
  case akUnknown:
  case akReserved:
  case akZoo:
    return U.ErrorCode = errUnsupported;
  default:
    break;
  }
  // Walk calls these three in order: start once, entry once per record, end once.
  StartHandler = TWalkHandler::Bind(this, &TKivZipBase::WalkStart);
  EntryHandler = TEntryHandler::Bind(this, &TKivZipBase::ListEntry);
  EndHandler = TWalkHandler::Bind(this, &TKivZipBase::ListEnd);
  Walk();
  return U.ErrorCode;
}

void TKivZipBase::Walk() {
  if ((ComponentState() & csReading) || FFileName.empty()) return;
  TKivZipUnit& U = KivZipUnit();
  // Runs on both exits: clears the walking flag, closes the archive if it is still open and drops
  // every walk position and buffer. On the exception path IOResult is called instead of IOCheck
  // before the exception is rethrown.
  auto Cleanup = [&](bool Raise) {
    U.Walking = false;
    if (U.ArchiveFileUsed) {
      U.ArchiveFileState = FileState(U.ArchiveFile);
      if (U.ArchiveFileState == 2) {
        U.ArchiveFile.Close();
        U.ArchiveFileState = 1;
      }
    }
    WalkOffset = CurrentPos = EndPos = HeaderSize = 0;
    HeaderBuf = nullptr;
    BlockBuf.reset();
    BlockLen = 0;
    if (Raise)
      IOCheck();
    else
      IOResult();
  };
  try {
    U.Walking = true;
    U.ArchiveFile.Assign(FFileName);
    U.ArchiveFile.Reset();
    U.ArchiveFileUsed = true;
    IOCheck();
    U.ArchiveFileState = 2;
    U.MatchCount = 0;
    TObject* Sender = this;
    if (StartHandler.Assigned()) StartHandler(Sender);
    if (U.ErrorCode == errNone) {
      // CurrentPos is one-based and WalkOffset zero-based: a ZIP start that leaves CurrentPos at
      // directory offset 1000 plus 1 begins the loop at offset 1000.
      WalkOffset = CurrentPos - 1;
      // Each turn reads one fixed header at WalkOffset; the entry handler moves WalkOffset to the
      // next record, or to EndPos to stop.
      while (WalkOffset < EndPos && WalkOffset >= 0) {
        CurrentPos = WalkOffset + 1;
        const int64_t RecordStart = WalkOffset;
        ReadHeader();
        if (EntryHandler.Assigned()) EntryHandler(Sender, HeaderBuf);
        // A handler that reports a closed file, or that closed the archive itself, stops the walk.
        if (U.ErrorCode == errFClosed || U.ArchiveFileState == 1) break;
        // Sizes come from the file: a chain that does not move forward ends.
        if (WalkOffset <= RecordStart) break;
      }
    }
    // Runs after an error from the start handler too, as long as nothing was thrown.
    if (EndHandler.Assigned()) EndHandler(Sender);
  } catch (...) {
    Cleanup(false);
    throw;
  }
  Cleanup(true);
}

void TKivZipBase::WalkStart(TObject*&) {
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  U.MatchCount = 0;
  TotalPacked = TotalUnpacked = PackedSize = UnpackedSize = 0;
  FileCrc = 0;
  Ratio = 0;
  FileDate = 0;
  FileComment.clear();
  ArchiveComment.clear();
  MethodName.clear();
  EntryName.clear();
  StoredName.clear();
  const TKindReader* R = KindReader(ArchiveKind);
  if (!R) return;
  HeaderSize = R->HeaderSize;
  HeaderBuf = R->HeaderBuffer();
  // Set the range again, so that a second walk without a new FileName lists
  // the archive again.
  CurrentPos = 1;
  EndPos = ArchiveSize;
  // A reader's Start may set ErrorCode, which makes Walk skip the record loop.
  if (R->Start) R->Start(*this);
}

void TKivZipBase::ListEnd(TObject*& Sender) {
  SetRatio(TotalPacked, TotalUnpacked);
  // OnTotals receives MatchCount, which Walk resets to 0 at its start.
  if (OnTotals.Assigned()) OnTotals(Sender, KivZipUnit().MatchCount);
}

void TKivZipBase::ListEntry(TObject*& Sender, uint8_t*&) {
  if (const TKindReader* R = KindReader(ArchiveKind)) R->ListEntry(*this, Sender);
}

// Reads HeaderSize bytes at offset CurrentPos - 1 into HeaderBuf and leaves WalkOffset just past
// what arrived, so a handler can read the variable part after a fixed header from there.
int32_t TKivZipBase::ReadHeader() {
  TFile& F = KivZipUnit().ArchiveFile;
  WalkOffset = CurrentPos - 1;
  F.Seek(WalkOffset);
  IOCheck();
  BytesRead = 0;
  if (HeaderBuf && HeaderSize > 0) F.BlockRead(HeaderBuf, HeaderSize, BytesRead);
  IOCheck();
  // A record cut short by the end of the file must not be completed with
  // the bytes of the record read before it.
  if (HeaderBuf && BytesRead < HeaderSize)
    std::memset(HeaderBuf + BytesRead, 0, size_t(HeaderSize - BytesRead));
  WalkOffset += BytesRead;
  return BytesRead;
}

bool TKivZipBase::ReadBlock() {
  TKivZipUnit& U = KivZipUnit();
  if (FFileName.empty() || HeaderSize <= 0) return false;
  // Reopens the archive when it is not open, so blocks can also be read outside a walk.
  if (U.ArchiveFileState != 2) {
    U.ArchiveFile.Assign(FFileName);
    U.ArchiveFile.Reset();
    U.ArchiveFileUsed = true;
    U.ArchiveFileState = 2;
  }
  if (HeaderSize > 65535) {
    MessageDlg("Invalid RecordSize", mtWarning, mbOK);
    return false;
  }
  BlockBuf = std::make_unique<uint8_t[]>(size_t(HeaderSize) + 2);
  BlockLen = 0;
  WalkOffset = CurrentPos - 1;
  if (WalkOffset < 0) return true; // before the file: nothing to read
  U.ArchiveFile.Seek(WalkOffset);
  IOCheck();
  int32_t N = 0;
  U.ArchiveFile.BlockRead(BlockBuf.get(), HeaderSize, N);
  IOCheck();
  // Bytes at or past EndPos are dropped: with EndPos 100, WalkOffset 95 and 10 bytes read, N
  // becomes 4.
  if (EndPos - WalkOffset < N) N = int32_t(std::max<int64_t>(0, EndPos - WalkOffset - 1));
  WalkOffset += N;
  BlockBuf[size_t(N)] = 0;
  BlockLen = N;
  return true;
}

std::string TKivZipBase::BlockText() const {
  if (!BlockBuf) return {};
  const char* P = reinterpret_cast<const char*>(BlockBuf.get());
  return std::string(P, strnlen(P, size_t(BlockLen)));
}

void TKivZipBase::ReadName(int32_t Length, std::string& Name) {
  TFile& F = KivZipUnit().ArchiveFile;
  Name.clear();
  if (WalkOffset < 0) return;
  F.Seek(WalkOffset);
  IOCheck();
  // Length 0 means a zero-terminated name: up to 2000 bytes are read and the advance counts the
  // terminator, so "A.TXT" followed by a zero moves WalkOffset by 6.
  int64_t Count = Length > 0 ? Length : 2000;
  if (WalkOffset + Count > ArchiveSize) Count = ArchiveSize - WalkOffset - 1;
  Count = std::max<int64_t>(0, Count);
  std::string Buf(size_t(Count), '\0');
  int32_t Got = 0;
  if (Count > 0) F.BlockRead(Buf.data(), int32_t(Count), Got);
  IOCheck();
  Buf.resize(strnlen(Buf.data(), size_t(Got)));
  const int64_t Advance = int64_t(Buf.size()) + (Length == 0 ? 1 : 0);
  WalkOffset += Advance;
  Name = std::move(Buf);
}
