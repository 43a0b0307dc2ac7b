// Extraction: choose entries by name, wildcard or index, settle existing
// targets, position at each entry's data and hand it to the driver. ZIP walks
// its central directory; the chained kinds (ARJ, LZH, ...) walk their local
// headers, each reader placing an entry's data.
#include "archive/KivZip.h"

#include "archive/OperationGuard.h"
#include "archive/kinds.h"
#include "archive/zip_records.h"
#include "extract/Crc32.h"
#include "extract/Decompress.h"
#include "extract/rar/solid.h"
#include "extract/ZipSpans.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace {
std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return S;
}
} // namespace

std::string ZipNameOnDisk(const std::string& Stored, uint16_t Flags,
                          const std::vector<uint8_t>& Extra) {
  if (Flags & 0x800) return Stored; // UTF-8 already
  // Info-ZIP's Unicode path field, while it still belongs to this name.
  for (size_t At = 0; At + 4 <= Extra.size();) {
    const uint16_t Id = le16(&Extra[At]), Size = le16(&Extra[At + 2]);
    if (At + 4 + Size > Extra.size()) break;
    if (Id == 0x7075 && Size >= 5 && Extra[At + 4] == 1 &&
        le32(&Extra[At + 5]) ==
            Crc32Update(0, reinterpret_cast<const uint8_t*>(Stored.data()), Stored.size())) {
      const std::string Name(Extra.begin() + long(At + 9), Extra.begin() + long(At + 4 + Size));
      if (!Name.empty() && IsValidUtf8(Name)) return Name;
    }
    At += 4 + Size;
  }
  // As the listing shows it: kept when it reads as UTF-8, else code page 437.
  return ArchiveTextToUtf8(Stored);
}

namespace {
TFile& EntryInput() {
  TFile& F = DecompressUnit().EntryFile;
  return F.Mode() == fmInput ? F : KivZipUnit().ArchiveFile;
}
} // namespace

TKivError TKivZipBase::Extract(const std::string& Name, int64_t Index) {
  TOperationGuard Guard(this);
  // Inside another operation's events the shared walk state is in use.
  if (!Guard.Ok()) return errFOpen;
  struct TClearStop {
    std::atomic<bool>& Flag;
    ~TClearStop() { Flag = false; }
  } ClearStop{FStopRequested};
  TKivZipUnit& U = KivZipUnit();
  if (FFileName.empty()) return U.ErrorCode = errFName;
  U.ErrorCode = errNone;
  if (Name.empty() && Index == 0) return U.ErrorCode = errFName;
  if (!Name.empty()) Index = 0;
  if (Index < 0) return U.ErrorCode = errIndexOutOfRange;
  ArchiveKind = DetectArchiveKind(FFileName, ArchiveSize);
  if (ArchiveKind == akNone) return U.ErrorCode = errFOpen;
  const TKindReader* Reader = KindReader(ArchiveKind);
  const bool Chained = ArchiveKind != akZip;
  if (Chained && (!FExtractAnyKind || !Reader || !Reader->PlaceEntry))
    return U.ErrorCode = errUnsupported;
  // The count of the most recent ZIP walk: normally this archive's listing.
  const int64_t Declared =
      U.Zip64EntriesHere >= 0 ? U.Zip64EntriesHere : le16(U.ZipEndBuf + kZipEndEntriesHere);
  if (!Chained && Index > Declared) return U.ErrorCode = errIndexOutOfRange;
  RequestedName = ExtractFileName(SlashToBackslash(Name)).substr(0, 255);
  RequestedIndex = Index;
  NothingExtracted = true;
  ErrorDetail.clear();
  StartHandler = TWalkHandler::Bind(this, &TKivZipBase::WalkStart);
  EntryHandler = TEntryHandler::Bind(this, Chained ? &TKivZipBase::ChainedExtractHandler
                                                   : &TKivZipBase::ExtractHandler);
  EndHandler = nullptr;
  // Closed again on every way out.
  struct TEntryFile {
    TFile& F;
    ~TEntryFile() {
      if (F.Mode() != fmClosed) F.Close();
    }
  } EntryFile{DecompressUnit().EntryFile};
  if (!Chained) {
    EntryFile.F.Assign(FFileName);
    EntryFile.F.Reset();
    if (IOResult() != 0) EntryFile.F.Close(); // the walk's own handle serves then
    IOResult();
    OverlappingRecords = FindOverlappingZipRecords(*this, EntryInput());
  }
  // RAR entries continue one another in solid archives.
  TSolidRun Run;
  TActiveSolidRun Active(Run);
  if (ExtractTarget == etFiles && !Chained)
    NameOnDisk = [this](const std::string& Stored) {
      return ZipNameOnDisk(Stored, le16(HeaderBuf + kZipCenFlags), DecompressUnit().CentralExtra);
    };
  // Folders are checked once in this extraction (see TFolderCache).
  Folders = {};
  Folders.Active = true;
  struct TClearOnExit {
    TKivZipBase& Z;
    ~TClearOnExit() {
      Z.NameOnDisk = nullptr;
      Z.Folders = {};
    }
  } ClearNames{*this};
  Walk();
  OverlappingRecords.clear();
  // Chained kinds have no count up front: the walk tells.
  if (Chained && Index > 0 && U.MatchCount < Index) return U.ErrorCode = errIndexOutOfRange;
  if (NothingExtracted) U.ErrorCode = errNoMatchingFile;
  return U.ErrorCode;
}

bool TKivZipBase::Deselected(TObject*& Sender) {
  if (!OnSelect.Assigned()) return false;
  bool Keep = true;
  OnSelect(Sender, Keep);
  return !Keep;
}

void TKivZipBase::ExtractHandler(TObject*& Sender, uint8_t*&) {
  // A stop asked for ends the walk between entries.
  if (FStopRequested) {
    WalkOffset = EndPos;
    return;
  }
  if (ArchiveKind != akZip) return;
  TKivZipUnit& U = KivZipUnit();
  const uint8_t* R = HeaderBuf;
  const int64_t P = CurrentPos - 1;
  if (le32(R) != kZipCenSig) {
    WalkOffset = EndPos;
    return;
  }
  const uint16_t N = le16(R + kZipCenNameLen), M = le16(R + kZipCenExtraLen),
                 K = le16(R + kZipCenCommentLen);
  ReadZipCentralSizes(*this);
  // The next record, from the record's own lengths (a NUL inside a stored
  // name must not shift it).
  const int64_t Next = P + kZipCenSize + N + M + K;
  // The central extra fields: WinZip AES keeps its parameters there, and
  // Info-ZIP the UTF-8 name.
  std::vector<uint8_t>& Extra = DecompressUnit().CentralExtra;
  Extra.assign(M, 0);
  if (M > 0) {
    int32_t ExtraGot = 0;
    U.ArchiveFile.Seek(P + kZipCenSize + N);
    IOCheck();
    U.ArchiveFile.BlockRead(Extra.data(), M, ExtraGot);
    IOCheck();
    Extra.resize(size_t(std::max(0, ExtraGot)));
  }
  if (ReadEntryName().empty()) {
    WalkOffset = Next;
    return;
  }
  const bool IndexMode = RequestedIndex != 0;
  const bool Chosen =
      IndexMode ? U.MatchCount == RequestedIndex
                : !RequestedName.empty() &&
                      (WildcardMatch(EntryName, RequestedName) ||
                       // a name converted for the disk still matches as stored
                       WildcardMatch(ExtractFileName(SlashToBackslash(StoredName)).substr(0, 255),
                                     RequestedName));
  const bool Selected = Chosen && !Deselected(Sender);
  if (Selected) {
    const bool Overlaps =
        std::binary_search(OverlappingRecords.begin(), OverlappingRecords.end(), P);
    ExtractSelected(Sender, Overlaps, [&] {
      MethodCode = le16(R + kZipCenMethod);
      const int64_t Local = U.ZipLocalOffset + U.ZipShift;
      uint8_t L[kZipLocSize] = {};
      int32_t Got = 0;
      TFile& In = EntryInput();
      if (Local >= 0 && Local < ArchiveSize) Got = ReadArchiveBytes(In, Local, L, kZipLocSize);
      const int64_t DataStart =
          Local + kZipLocSize + le16(L + kZipLocNameLen) + le16(L + kZipLocExtraLen);
      if (Got == kZipLocSize && le32(L) == kZipLocSig) ReadZipLocalSizes(In, Local, L);
      CurrentPos = DataStart + 1;
      EndPos = CurrentPos + U.ZipPacked - 1;
      ErrorDetail.clear();
      if (Got < kZipLocSize) {
        // Cut short inside the local header: nothing to decode from.
        U.ErrorCode = errBadBlock;
        ErrorDetail = "local header missing";
      } else if ((le16(L + 6) & 0x2001) == 0x2001) { // its fields are masked
        U.ErrorCode = errUnsupported;
        ErrorDetail = "encrypted central directory is not supported";
      } else {
        ExtractCurrent();
      }
    });
  }
  if (IndexMode && U.MatchCount == RequestedIndex)
    WalkOffset = EndPos;
  else
    WalkOffset = Next;
}

void TKivZipBase::ExtractSelected(TObject*& Sender, bool Overlaps,
                                  const std::function<void()>& Decode) {
  TKivZipUnit& U = KivZipUnit();
  const int64_t SavedCurrent = CurrentPos, SavedEnd = EndPos, SavedOffset = WalkOffset;
  EntryName = ExtractDir() + EntryName;
  bool Action = true;
  // Nothing at the path (the common case) answers both questions below at once.
  const bool TargetThere = ExtractTarget == etFiles && PathExists(EntryName);
  const bool IsArchive = TargetThere && IsSameFile(EntryName, U.ArchiveFile);
  if (Overlaps || IsArchive || (TargetThroughLink && ExtractTarget == etFiles)) {
    if (Overlaps) {
      U.ErrorCode = errBadBlock;
      ErrorDetail = "its data overlaps another entry's (a possible zip bomb)";
    } else if (IsArchive) {
      U.ErrorCode = errFOpen;
      ErrorDetail = "the target is the archive being read";
    } else {
      U.ErrorCode = errFOpen;
      ErrorDetail = "the stored path leads through a symbolic link";
    }
    if (OnExtractErr.Assigned()) {
      bool Ignored = false;
      OnExtractErr(Sender, EntryName, ErrorName(), U.ErrorCode, Ignored);
    }
    if (OnEntryDone.Assigned()) OnEntryDone(Sender, EntryName, U.ErrorCode);
    Action = false;
  } else if (TargetThere && FileExists(EntryName)) {
    U.ErrorCode = errFExists;
    Action = false;
    if (OnExtractErr.Assigned())
      OnExtractErr(Sender, EntryName, ErrorName(), errFExists, Action);
    else
      Action =
          MessageDlg(UpperAscii(EntryName) + "...exists, Overwrite?", mtWarning, mbYesNo) == mrYes;
    U.ErrorCode = errNone;
  }
  if (Action) {
    Decode();
    if (U.ErrorCode == errNone) {
      NothingExtracted = false;
    } else if (OnExtractErr.Assigned()) {
      bool Ignored = false;
      OnExtractErr(Sender, EntryName, ErrorName(), U.ErrorCode, Ignored);
    }
    if (OnEntryDone.Assigned()) OnEntryDone(Sender, EntryName, U.ErrorCode);
  }
  U.ErrorCode = errNone;
  CurrentPos = SavedCurrent;
  EndPos = SavedEnd;
  WalkOffset = SavedOffset;
}

void TKivZipBase::ChainedExtractHandler(TObject*& Sender, uint8_t*&) {
  if (FStopRequested) {
    WalkOffset = EndPos;
    return;
  }
  TKivZipUnit& U = KivZipUnit();
  const TKindReader* R = KindReader(ArchiveKind);
  TPlacedEntry E;
  // The reader moves WalkOffset to the next record.
  if (!R || !R->PlaceEntry) return;
  const bool Placed = R->PlaceEntry(*this, E);
  const bool IndexMode = RequestedIndex != 0;
  const bool Selected =
      Placed &&
      (IndexMode ? U.MatchCount == RequestedIndex
                 : !RequestedName.empty() && WildcardMatch(EntryName, RequestedName)) &&
      !Deselected(Sender);
  if (Selected) {
    ExtractSelected(Sender, false, [&] { DecompressPlaced(*this, EntryName, U.ArchiveFile, E); });
  } else if (E.FeedsLater) {
    // Decoded into nowhere: a later entry of the solid stream continues it.
    const TExtractTarget SavedTarget = ExtractTarget;
    const int64_t SavedCurrent = CurrentPos, SavedEnd = EndPos, SavedOffset = WalkOffset;
    const std::string SavedDetail = ErrorDetail;
    ExtractTarget = etTestOnly;
    DecompressPlaced(*this, std::string(), U.ArchiveFile, E);
    ExtractTarget = SavedTarget;
    U.ErrorCode = errNone;
    ErrorDetail = SavedDetail;
    CurrentPos = SavedCurrent;
    EndPos = SavedEnd;
    WalkOffset = SavedOffset;
  }
  if (IndexMode && U.MatchCount == RequestedIndex) WalkOffset = EndPos;
}

void TKivZipBase::ExtractCurrent() {
  TKivZipUnit& U = KivZipUnit();
  if (EndPos <= 0 || CurrentPos <= 0) {
    // Only a corrupt record gets here; counting it as written would hide it.
    U.ErrorCode = errBadBlock;
    ErrorDetail = "entry data lies outside the archive";
    return;
  }
  TFile& In = EntryInput();
  In.Seek(CurrentPos - 1);
  IOCheck();
  WalkOffset = In.FilePos();
  DecompressEntry(*this, EntryName, In, MethodCode);
}
