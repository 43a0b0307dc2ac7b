// Decompression driver: creates the target, hands the entry to its decoder,
// then verifies, dates, closes and gives attributes to the file.
#include "extract/Decompress.h"

#include "archive/zip_records.h"
#include "extract/Crc32.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

TDecompressUnit& DecompressUnit() {
  static TDecompressUnit* Unit = new TDecompressUnit; // lives for the program
  return *Unit;
}

namespace {
TDecompressUnit& D = DecompressUnit();
TKivZipBase* ProgressOwner = nullptr;
int64_t InFetched = 0; // compressed bytes fetched for the current entry

// Longest copy a decoder may finish past the declared size.
int32_t OvershootAllowance(uint16_t Method) {
  if (Method >= 2 && Method <= 5) return 385;
  if (Method == 6) return 321;
  return 0;
}

void ReportProgress() {
  if (ProgressOwner && ProgressOwner->OnProgress.Assigned()) {
    TObject* Sender = ProgressOwner;
    ProgressOwner->OnProgress(Sender, InFetched, D.CompressedSize);
  }
}

// Fills InBuffer with the next bytes of the source, at most Left of them.
int32_t FetchInput(int64_t Left) {
  const int32_t Want = int32_t(std::min<int64_t>(Left, kInBufferSize));
  if (Want <= 0) return 0;
  int32_t Got = 0;
  if (D.InFile) {
    D.InFile->BlockRead(D.InBuffer, Want, Got);
    if (!CheckIOResult()) Got = 0;
  } else {
    Got = int32_t(std::min<int64_t>(Want, D.InMemLeft));
    if (Got > 0) std::memcpy(D.InBuffer, D.InMem, size_t(Got));
    D.InMem += Got;
    D.InMemLeft -= Got;
  }
  InFetched += Got;
  ReportProgress();
  return Got;
}

void StoredCopy() {
  while (D.PackedLeft > 0) {
    if (ReadByte() < 0) break;
    D.InPos = uint16_t(D.InCount);
    if (!WriteOutput(D.InBuffer, D.InCount)) break;
    D.PackedLeft -= D.InCount;
  }
}

void ResetEntryState() {
  D.PackedLeft = D.CompressedSize;
  D.InPos = 0;
  D.InCount = 0;
  D.OutTotal = 0;
  D.OutCount = 0;
  D.Written = 0;
  D.Crc = 0;
  D.OutLimit = std::max<int64_t>(0, D.UncompressedSize) + OvershootAllowance(D.Method);
  D.FailDetail.clear();
  InFetched = 0;
}

// Decodes the entry described in the unit; the output is already open.
void RunDecoder(bool CheckCrc) {
  if (D.CompressedSize == 0 && D.UncompressedSize == 0) {
    // Nothing to decode is sound whatever the method.
  } else if (D.Method == 0) {
    StoredCopy();
  } else if (const TMethodDecoder* Dec = DecoderFor(D.Method)) {
    bool Ready = false;
    try {
      Ready = !Dec->Prepare || Dec->Prepare();
    } catch (const std::bad_alloc&) {
      Ready = false;
    }
    if (Ready) {
      try {
        Dec->Decode();
      } catch (...) {
        if (Dec->Release) Dec->Release();
        throw;
      }
      if (Dec->Release) Dec->Release();
    }
  } else {
    FailEntry(errUnknownCompression, "no decoder for this method");
  }
  FlushOutput();
  if (CheckCrc && KivZipUnit().ErrorCode == errNone) {
    if (D.Written != D.UncompressedSize)
      FailEntry(errBadBlock, "size differs from the declared size");
    else if (D.Crc != D.StoredCrc)
      FailEntry(errBadBlock, "CRC mismatch");
  }
}
} // namespace

void FailEntry(TKivError Code, const char* Detail) {
  if (KivZipUnit().ErrorCode != errNone) return;
  KivZipUnit().ErrorCode = Code;
  D.FailDetail = Detail;
}

int32_t ReadByte() {
  if (D.InPos >= D.InCount) {
    // Never fetch past the entry: what follows belongs to another record.
    D.InCount = FetchInput(D.PackedLeft);
    if (D.InCount > D.PackedLeft) D.InCount = int32_t(D.PackedLeft);
    D.InPos = 0;
  }
  if (D.InCount <= 0) {
    D.PackedLeft = 0;
    D.InPos = 0;
    D.InCount = 0;
    return -1;
  }
  return D.InBuffer[D.InPos++];
}

int32_t ReadInputChunk(const uint8_t*& P) {
  if (D.InPos >= D.InCount) {
    D.InPos = 0;
    D.InCount = D.PackedLeft > 0 ? FetchInput(D.PackedLeft) : 0;
    if (D.InCount <= 0) {
      D.InCount = 0;
      D.PackedLeft = 0;
      return 0;
    }
    D.PackedLeft -= D.InCount;
  }
  P = D.InBuffer + D.InPos;
  const int32_t N = D.InCount - D.InPos;
  D.InPos = uint16_t(D.InCount);
  return N;
}

void FlushOutput() {
  if (D.OutCount == 0) return;
  WriteOutput(D.OutBuffer, D.OutCount);
  D.OutCount = 0; // after a failure too: those bytes are lost
}

void ClearWindow() {
  D.ReduceState = 0;
  std::fill(D.Window.begin(), D.Window.begin() + std::min<size_t>(D.WindowSize, D.Window.size()),
            0);
  D.WindowPos = 0;
}

bool WriteOutput(const uint8_t* P, int32_t N) {
  if (N <= 0) return true;
  bool Clipped = false;
  if (D.Written + N > D.OutLimit) {
    N = int32_t(std::max<int64_t>(0, D.OutLimit - D.Written));
    Clipped = true;
  }
  if (N > 0) {
    if (D.OutKind == okFile) {
      int32_t Done = 0;
      D.OutFile.BlockWrite(P, N, Done);
      if (!CheckIOResult()) {
        KivZipUnit().ErrorCode = errFWrite;
        D.FailDetail = "write failed";
        return false;
      }
    } else if (D.OutKind == okMemory && D.OutMem) {
      D.OutMem->insert(D.OutMem->end(), P, P + N);
    }
    D.Crc = Crc32Update(D.Crc, P, size_t(N));
    D.Written += N;
  }
  if (Clipped) {
    FailEntry(errBadBlock, "more data than the declared size");
    return false;
  }
  return true;
}

void DecompressEntry(TKivZipBase& Zip, const std::string& Target, TFile& Archive, uint16_t Method) {
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  const uint8_t* R = U.ZipCentralBuf;
  D.Flags = le16(R + kZipCenFlags);
  D.Method = Method;
  D.DosDateTime = le32(R + kZipCenTime);
  D.CompressedSize = U.ZipPacked;
  D.UncompressedSize = U.ZipUnpacked;
  D.ExternalAttr = le32(R + kZipCenExternalAttr);
  D.StoredCrc = le32(R + kZipCenCrc);
  D.VersionMadeBy = le16(R + kZipCenVersionMadeBy);
  D.FailDetail.clear();
  Zip.ErrorDetail.clear();

  if (D.Flags & 1) { // encrypted: decoding would only make garbage
    U.ErrorCode = errUnsupported;
    Zip.ErrorDetail = "encrypted entry";
    return;
  }

  D.OutFileName = Target;
  D.OutKind = Zip.ExtractTarget == etTestOnly ? okNowhere : okFile;
  D.OutMem = nullptr;
  // An existing file is replaced only by a whole, sound entry: the entry goes
  // into a new file beside it first. Where none can be made, it is written
  // over in place.
  std::string Replacement;
  if (D.OutKind == okFile && IsWritableRegularFile(Target) && CreateFileBeside(D.OutFile, Target))
    Replacement = D.OutFile.Name();
  if (D.OutKind == okFile && Replacement.empty()) {
    D.OutFile.Assign(Target);
    D.OutFile.Rewrite();
    if (!CheckIOResult()) {
      MessageDlg("Error opening file", mtInformation, mbOK);
      U.ErrorCode = errFOpen;
      Zip.ErrorDetail = "cannot create the file";
      return;
    }
  }
  D.InFile = &Archive;
  D.InMem = nullptr;
  ResetEntryState();
  ProgressOwner = &Zip;
  struct TCloseOnExit {
    std::string& Replacement;
    ~TCloseOnExit() {
      ProgressOwner = nullptr;
      if (DecompressUnit().OutFile.Mode() != fmClosed) {
        DecompressUnit().OutFile.Close();
        IOResult();
      }
      if (!Replacement.empty()) DeleteFile(Replacement);
    }
  } Guard{Replacement};

  RunDecoder(true);

  if (D.OutKind == okFile) {
    if (U.SetDateCopy == OrigDate) FileSetDate(D.OutFile, D.DosDateTime);
    D.OutFile.Close();
    if (!Replacement.empty()) {
      // Anything short of a sound entry leaves the old file as it was; the
      // guard removes the new one.
      const int CloseCode = IOResult();
      if (CloseCode != 0) {
        SetIOResult(CloseCode);
      } else if (U.ErrorCode == errNone) {
        if (RenameFile(Replacement, Target)) {
          Replacement.clear();
          FileSetAttr(Target, D.ExternalAttr, (D.VersionMadeBy >> 8) == 3);
        } else {
          FailEntry(errFWrite, "cannot replace the file");
        }
      }
      IOCheck();
    } else {
      IOCheck();
      FileSetAttr(Target, D.ExternalAttr, (D.VersionMadeBy >> 8) == 3);
    }
  }
  Zip.ErrorDetail = D.FailDetail;
}

TKivError DecodeBuffer(const TEntryFacts& Entry, const uint8_t* Data, size_t Size,
                       std::vector<uint8_t>& Out, std::string* Detail) {
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  D.Flags = Entry.Flags;
  D.Method = Entry.Method;
  D.CompressedSize = Entry.CompressedSize;
  D.UncompressedSize = Entry.UncompressedSize;
  D.StoredCrc = Entry.Crc;
  D.InFile = nullptr;
  D.InMem = Data;
  D.InMemLeft = int64_t(Size);
  D.OutKind = okMemory;
  D.OutMem = &Out;
  ResetEntryState();
  RunDecoder(Entry.CheckCrc);
  D.OutMem = nullptr;
  D.InMem = nullptr;
  if (Detail) *Detail = D.FailDetail;
  return U.ErrorCode;
}
