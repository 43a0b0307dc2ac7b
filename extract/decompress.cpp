// Decompression driver: creates the target, hands the entry to its decoder,
// then verifies, dates, closes and gives attributes to the file.
#include "extract/Decompress.h"

#include "archive/zip_records.h"
#include "extract/Crc16.h"
#include "extract/Crc32.h"
#include "extract/rar/solid.h"
#include "extract/common/decoder.h"
#include "extract/crypto/ZipEncryption.h"
#include "extract/crypto/crypto_backend.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

TDecompressUnit& DecompressUnit() {
  static TDecompressUnit* Unit = new TDecompressUnit; // lives for the program
  return *Unit;
}

namespace {
TDecompressUnit& D = DecompressUnit();
TKivZipBase* ProgressOwner = nullptr;
int64_t InFetched = 0; // compressed bytes fetched for the current entry
constexpr int64_t kMaxLinkTarget = 4095;

void ReportProgress() {
  if (ProgressOwner && ProgressOwner->OnProgress.Assigned()) {
    TObject* Sender = ProgressOwner;
    ProgressOwner->OnProgress(Sender, InFetched, D.CompressedSize);
  }
}

// Fills Buf (Size bytes) with the next bytes of the source, at most Left of them.
int32_t FetchInto(uint8_t* Buf, int32_t Size, int64_t Left) {
  const int32_t Want = int32_t(std::min<int64_t>(Left, Size));
  if (Want <= 0) return 0;
  int32_t Got = 0;
  if (D.InFile) {
    D.InFile->BlockRead(Buf, Want, Got);
    if (!CheckIOResult()) Got = 0;
  } else {
    Got = int32_t(std::min<int64_t>(Want, D.InMemLeft));
    if (Got > 0) std::memcpy(Buf, D.InMem, size_t(Got));
    D.InMem += Got;
    D.InMemLeft -= Got;
  }
  if (D.Stage && Got > 0) D.Stage->Apply(Buf, size_t(Got));
  InFetched += Got;
  ReportProgress();
  return Got;
}

// Fills InBuffer with the next bytes of the source, at most Left of them.
int32_t FetchInput(int64_t Left) {
  return FetchInto(D.InBuffer, kInBufferSize, Left);
}

// Bulk input (ReadInputChunk) comes in larger pieces than InBuffer holds: a
// read that large goes from the file straight into this buffer, not through
// the file's block cache, and the decoder leaves its fast loop less often.
// Made on first use and kept for the program.
constexpr int32_t kBulkInSize = 128 * 1024;
uint8_t* BulkIn = nullptr;

// Bytes of the entry as stored (no stage), counted off PackedLeft; only while
// no fetched byte is left unread.
size_t ReadRaw(uint8_t* P, size_t N) {
  size_t Done = 0;
  while (Done < N && D.PackedLeft > 0) {
    const int32_t Got = FetchInput(int32_t(std::min<size_t>(N - Done, size_t(D.PackedLeft))));
    if (Got <= 0) break;
    std::memcpy(P + Done, D.InBuffer, size_t(Got));
    D.PackedLeft -= Got;
    Done += size_t(Got);
  }
  return Done;
}

// Encrypted entries: reads the header, finds a password that opens it (asking
// Zip's OnPassword when none, or a wrong one, is at hand) and makes the stage.
// False with the failure set.
bool OpenDecryption(TKivZipBase* Zip, std::string Password, std::unique_ptr<TInputStage>& Stage) {
  if (D.Flags & 0x40) {
    FailEntry(errUnsupported, "strong encryption is not supported");
    return false;
  }
  TAesField Aes;
  const bool IsAes = D.Method == 99;
  if (IsAes) {
    if (!FindAesField(D.CentralExtra, Aes)) {
      FailEntry(errUnsupported, "AES entry without a valid AES extra field");
      return false;
    }
    if (!crypto::Available()) {
      const std::string Why = std::string("AES entry: the cryptographic library ") +
                              crypto::kLibraryName + " could not be loaded";
      FailEntry(errUnsupported, Why.c_str());
      return false;
    }
    D.Method = Aes.Method;
    D.CrcAbsent = Aes.Version == 2;
  }
  const size_t HeaderSize = IsAes ? AesHeaderSize(Aes.Strength) : kZipCryptoHeaderSize;
  const size_t Trailer = IsAes ? kAesMacSize : 0;
  uint8_t Header[32];
  if (size_t(std::max<int64_t>(0, D.PackedLeft)) < HeaderSize + Trailer ||
      ReadRaw(Header, HeaderSize) != HeaderSize) {
    FailEntry(errBadBlock, "encryption header cut short");
    return false;
  }
  D.PackedLeft -= int32_t(Trailer);
  // With flag bit 3 the CRC was not known when the header was made.
  const uint8_t Check = D.Flags & 8 ? uint8_t(D.DosDateTime >> 8) : uint8_t(D.StoredCrc >> 24);
  for (bool First = true;; First = false) {
    if (!First || Password.empty()) {
      if (!Zip || !Zip->OnPassword.Assigned()) {
        FailEntry(errUnsupported, Password.empty() ? "encrypted entry: no password given"
                                                   : "wrong password");
        return false;
      }
      std::string Offered = Password;
      bool Cancel = false;
      TObject* Sender = Zip;
      Zip->OnPassword(Sender, Zip->StoredName, Offered, Cancel);
      if (Cancel || Offered.empty() || (!First && Offered == Password)) {
        FailEntry(errUnsupported, Cancel           ? "no password: asking was cancelled"
                                  : Offered.empty() ? "encrypted entry: no password given"
                                                    : "wrong password");
        return false;
      }
      Password = std::move(Offered);
    }
    Stage = IsAes ? OpenWinZipAes(Password, Aes.Strength, Header)
                  : OpenZipCrypto(Password, Header, Check);
    if (Stage) {
      if (Zip) Zip->SetPassword(Password); // for the entries that follow
      D.Stage = Stage.get();
      return true;
    }
  }
}

// After the decoder: the rest of the data passes the stage too, then the
// stage's trailer is checked.
void FinishDecryption() {
  TInputStage* S = D.Stage;
  if (!S || KivZipUnit().ErrorCode != errNone) return;
  const uint8_t* P = nullptr;
  while (ReadInputChunk(P) > 0) {
  }
  D.Stage = nullptr;
  const size_t N = S->TrailerSize();
  if (N == 0) return;
  uint8_t T[16];
  D.PackedLeft = int32_t(N);
  if (ReadRaw(T, N) != N || !S->CheckTrailer(T))
    FailEntry(errBadBlock, "authentication code mismatch: the entry is damaged or altered");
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
  D.OutLimit = std::max<int64_t>(0, D.UncompressedSize) + (D.Row ? D.Row->Overshoot : 0);
  D.FailDetail.clear();
  D.CrcAbsent = false;
  InFetched = 0;
}

// Directories between the target folder and the entry's file.
int TargetDepth(TKivZipBase& Zip) {
  if (Zip.ExtractType() != dirStored) return 0;
  const std::string Dir = ExtractFilePath(CleanStoredPath(Zip.StoredName));
  return int(std::count(Dir.begin(), Dir.end(), PathDelim));
}

// True when a relative link target, followed from Depth directories below the
// target folder, never leaves it.
bool StaysInside(const std::string& Link, int Depth) {
  if (Link.empty() || Link.find('\0') != std::string::npos || Link.front() == '/') return false;
  size_t I = 0;
  while (I <= Link.size()) {
    size_t J = Link.find('/', I);
    if (J == std::string::npos) J = Link.size();
    const std::string Part = Link.substr(I, J - I);
    if (Part == "..") {
      if (--Depth < 0) return false;
    } else if (!Part.empty() && Part != ".") {
      ++Depth;
    }
    I = J + 1;
  }
  return true;
}

// The file just written holds a link's target: it becomes that link when the
// target stays inside the target folder, and stays a file of text otherwise.
void LinkIfInside(TKivZipBase& Zip, const std::string& Target) {
  if (D.Written <= 0 || D.Written > kMaxLinkTarget) return;
  std::string Link(size_t(D.Written), '\0');
  TFile F;
  F.Assign(Target);
  F.Reset();
  int32_t Got = 0;
  F.BlockRead(Link.data(), int32_t(Link.size()), Got);
  F.Close();
  if (IOResult() != 0 || Got != int32_t(Link.size())) return;
  if (StaysInside(Link, TargetDepth(Zip))) ReplaceWithLink(Target, Link);
}

// Decodes the entry described in the unit; the output is already open.
void RunDecoder(bool CheckCrc) {
  const TMethodRow* Row = D.Row;
  if (D.CompressedSize == 0 && D.UncompressedSize == 0) {
    // Nothing to decode is sound whatever the method.
  } else if (!Row) {
    FailEntry(errUnknownCompression, "no decoder for this method");
  } else if (!Row->Make) {
    StoredCopy();
  } else if (std::string Why; Row->Ready && !Row->Ready(Why)) {
    FailEntry(errUnsupported, Why.c_str());
  } else {
    std::unique_ptr<TStreamDecoder> Dec;
    try {
      Dec = Row->Make(*Row);
    } catch (const std::bad_alloc&) {
      FailEntry(errUnsupported, "not enough memory for the decoder");
    }
    if (Dec) Dec->Decode();
  }
  FlushOutput();
  FinishDecryption();
  if (CheckCrc && KivZipUnit().ErrorCode == errNone) {
    if (D.Written != D.UncompressedSize)
      FailEntry(errBadBlock, "size differs from the declared size");
    else if (D.CheckKind != ckNone && !D.CrcAbsent && D.Crc != D.StoredCrc)
      FailEntry(errBadBlock, "CRC mismatch");
  }
}

// Points the unit at a row for the entry about to be decoded.
void UseRow(TArchiveKind Kind, const TMethodRow* Row) {
  D.Kind = Kind;
  D.Row = Row;
  D.CheckKind = Row ? Row->Check : (Kind == akZip ? ckCrc32 : ckNone);
}

// After the stage is made: an AES entry decodes by the method it wraps.
void UseDecryptedRow() {
  UseRow(D.Kind, FindMethodRow({D.Kind, D.Method}));
  D.OutLimit = std::max<int64_t>(0, D.UncompressedSize) + (D.Row ? D.Row->Overshoot : 0);
}

// Opens the target for the entry in the unit; false (ErrorCode set) when it
// cannot be created. An existing file is replaced only by a whole, sound
// entry: the entry goes into a new file beside it first (its name in
// Replacement). Where none can be made, the file is written over in place.
bool OpenTarget(TKivZipBase& Zip, const std::string& Target, std::string& Replacement) {
  D.OutFileName = Target;
  D.OutKind = Zip.ExtractTarget == etTestOnly ? okNowhere
              : Zip.ExtractTarget == etStream ? okStream
                                              : okFile;
  D.OutMem = nullptr;
  D.OutOwner = &Zip;
  Replacement.clear();
  if (D.OutKind == okFile) {
    // Nothing at the path yet (the common case): a new file, nothing to
    // replace. Any failure leaves the steps below to decide and to say why.
    const int SavedError = LastSystemError();
    D.OutFile.Assign(Target);
    D.OutFile.CreateNew();
    if (IOResult() == 0) return true;
    if (SavedError == 0)
      ClearSystemError();
    else
      ErrnoToIOCode(SavedError); // the system's reason as it was
  }
  if (D.OutKind == okFile && IsWritableRegularFile(Target) && CreateFileBeside(D.OutFile, Target))
    Replacement = D.OutFile.Name();
  if (D.OutKind == okFile && Replacement.empty()) {
    D.OutFile.Assign(Target);
    D.OutFile.Rewrite();
    if (!CheckIOResult()) {
      MessageDlg("Error opening file", mtInformation, mbOK);
      KivZipUnit().ErrorCode = errFOpen;
      Zip.ErrorDetail = "cannot create the file";
      return false;
    }
  }
  return true;
}

// Closes the target. A replacement takes the target's place only when the
// entry is sound; otherwise the old file stays as it was. False when the
// target was not written, so its attributes stay too.
bool CloseTarget(const std::string& Target, std::string& Replacement) {
  D.OutFile.Close();
  if (Replacement.empty()) {
    IOCheck();
    return true;
  }
  bool Replaced = false;
  if (const int CloseCode = IOResult()) {
    SetIOResult(CloseCode);
  } else if (KivZipUnit().ErrorCode == errNone) {
    Replaced = RenameFile(Replacement, Target);
    if (Replaced)
      Replacement.clear();
    else
      FailEntry(errFWrite, "cannot replace the file");
  }
  IOCheck();
  return Replaced;
}

// Closes the output on every way out and removes a replacement that did not
// take the target's place. With the component's RemoveBroken on, a file the
// entry made (or wrote over in place) goes too unless the entry ends sound.
struct TCloseOnExit {
  std::string& Replacement;
  std::string Broken;
  bool Sound = false;
  TCloseOnExit(std::string& R, const TKivZipBase& Zip, const std::string& Target) : Replacement(R) {
    if (Zip.RemoveBroken() && D.OutKind == okFile && R.empty()) Broken = Target;
  }
  ~TCloseOnExit() {
    ProgressOwner = nullptr;
    if (DecompressUnit().OutFile.Mode() != fmClosed) {
      DecompressUnit().OutFile.Close();
      IOResult();
    }
    if (!Replacement.empty()) DeleteFile(Replacement);
    if (!Broken.empty() && !Sound) DeleteFile(Broken);
  }
};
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
  if (D.InPos < D.InCount) {
    P = D.InBuffer + D.InPos;
    const int32_t N = D.InCount - D.InPos;
    D.InPos = uint16_t(D.InCount);
    return N;
  }
  D.InPos = 0;
  D.InCount = 0;
  if (!BulkIn) BulkIn = new (std::nothrow) uint8_t[kBulkInSize];
  uint8_t* const Buf = BulkIn ? BulkIn : D.InBuffer;
  const int32_t N =
      D.PackedLeft > 0 ? FetchInto(Buf, BulkIn ? kBulkInSize : kInBufferSize, D.PackedLeft) : 0;
  if (N <= 0) {
    D.PackedLeft = 0;
    return 0;
  }
  D.PackedLeft -= N;
  if (Buf == D.InBuffer) D.InPos = uint16_t(D.InCount = N); // taken, as from the bulk buffer
  P = Buf;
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
    } else if (D.OutKind == okStream && D.OutOwner && D.OutOwner->OnOutput.Assigned()) {
      TObject* Sender = D.OutOwner;
      D.OutOwner->OnOutput(Sender, P, N);
    }
    D.Crc = D.CheckKind == ckCrc16 ? Crc16Update(uint16_t(D.Crc), P, size_t(N))
                                   : Crc32Update(D.Crc, P, size_t(N));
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

  if ((D.Flags & 0x2001) == 0x2001) { // bit 13 means a masked directory only with encryption
    U.ErrorCode = errUnsupported;
    Zip.ErrorDetail = "encrypted central directory is not supported";
    return;
  }
  UseRow(akZip, FindMethodRow({akZip, Method}));
  D.InFile = &Archive;
  D.InMem = nullptr;
  ResetEntryState();
  ProgressOwner = &Zip;
  std::unique_ptr<TInputStage> Stage;
  struct TDetachOnExit {
    ~TDetachOnExit() {
      ProgressOwner = nullptr;
      DecompressUnit().Stage = nullptr;
    }
  } Detach;
  // Encrypted: the password is found before the target is made.
  if (D.Flags & 1) {
    if (!OpenDecryption(&Zip, Zip.Password(), Stage)) {
      Zip.ErrorDetail = D.FailDetail;
      return;
    }
    UseDecryptedRow();
  }
  // A decoder that cannot run here (its library is missing) makes no file.
  if (std::string Why; D.Row && D.Row->Ready && !D.Row->Ready(Why)) {
    U.ErrorCode = errUnsupported;
    Zip.ErrorDetail = Why;
    return;
  }
  std::string Replacement;
  if (!OpenTarget(Zip, Target, Replacement)) return;
  TCloseOnExit Guard(Replacement, Zip, Target);

  RunDecoder(true);

  if (D.OutKind == okFile) {
    if (U.SetDateCopy == OrigDate) FileSetDate(D.OutFile, D.DosDateTime);
    const bool MadeOnUnix = (D.VersionMadeBy >> 8) == 3;
    // A symbolic link stores its target as the data. Its permission bits
    // (0777) are no file's, so the file keeps the ordinary ones. Other files
    // get theirs while still open (a replacement that does not take the
    // target's place is removed with them).
    const bool IsLink = MadeOnUnix && ((D.ExternalAttr >> 16) & 0170000) == 0120000;
    if (!IsLink) FileSetAttrOpen(D.OutFile, D.ExternalAttr, MadeOnUnix);
    if (CloseTarget(Target, Replacement) && IsLink && U.ErrorCode == errNone)
      LinkIfInside(Zip, Target);
  }
  Guard.Sound = U.ErrorCode == errNone;
  Zip.ErrorDetail = D.FailDetail;
}

TKivError DecodeBuffer(const TEntryFacts& Entry, const uint8_t* Data, size_t Size,
                       std::vector<uint8_t>& Out, std::string* Detail) {
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  D.Flags = Entry.Flags;
  D.Method = uint16_t(Entry.Method);
  UseRow(Entry.Kind, FindMethodRow({Entry.Kind, Entry.Method, Entry.Version}));
  D.CompressedSize = Entry.CompressedSize;
  D.UncompressedSize = Entry.UncompressedSize;
  D.StoredCrc = Entry.Crc;
  D.InFile = nullptr;
  D.InMem = Data;
  D.InMemLeft = int64_t(Size);
  D.OutKind = okMemory;
  D.OutMem = &Out;
  D.DosDateTime = Entry.DosDateTime;
  D.CentralExtra = Entry.Extra;
  ResetEntryState();
  std::unique_ptr<TInputStage> Stage;
  if ((Entry.Flags & 1) && OpenDecryption(nullptr, Entry.Password, Stage)) UseDecryptedRow();
  if (U.ErrorCode == errNone) RunDecoder(Entry.CheckCrc);
  D.Stage = nullptr;
  D.OutMem = nullptr;
  D.InMem = nullptr;
  if (Detail) *Detail = D.FailDetail;
  return U.ErrorCode;
}

void DecompressPlaced(TKivZipBase& Zip, const std::string& Target, TFile& Archive,
                      const TPlacedEntry& E) {
  TKivZipUnit& U = KivZipUnit();
  U.ErrorCode = errNone;
  Zip.ErrorDetail.clear();
  D.FailDetail.clear();
  if (E.Refusal != errNone) {
    U.ErrorCode = E.Refusal;
    Zip.ErrorDetail = E.RefusalDetail;
    // A refused entry inside a solid stream leaves a gap: the entries that
    // continue it must fail rather than decode from the wrong state.
    if (E.FeedsLater) SolidEntryDone(false);
    return;
  }
  const TMethodRow* Row = FindMethodRow({Zip.ArchiveKind, E.Method, E.Version});
  if (!E.IsLink && (E.IsDirectory || (Row && Row->Directory))) {
    if (Zip.ExtractTarget == etFiles) {
      ForceDir(Target);
      if (!DirExists(Target)) {
        U.ErrorCode = errFOpen;
        Zip.ErrorDetail = "cannot create the directory";
      }
    }
    return;
  }
  if (!Row && !E.IsLink) {
    // Nothing is created for a method no decoder knows.
    U.ErrorCode = errUnknownCompression;
    Zip.ErrorDetail = "no decoder for this method";
    return;
  }
  UseRow(Zip.ArchiveKind, Row);
  D.Flags = E.Solid ? kRarSolidFlag : 0;
  D.Method = uint16_t(E.Method);
  D.CompressedSize = E.PackedSize;
  D.UncompressedSize = E.UnpackedSize;
  D.StoredCrc = E.StoredCheck;
  std::string Replacement;
  if (!OpenTarget(Zip, Target, Replacement)) return;
  TCloseOnExit Guard(Replacement, Zip, Target);
  Archive.Seek(E.DataStart);
  IOCheck();
  D.InFile = &Archive;
  D.InMem = nullptr;
  ResetEntryState();
  ProgressOwner = &Zip;

  if (E.IsLink) {
    // The link's target as the file's contents: a link made here could lead
    // anywhere on the disk.
    D.OutLimit = int64_t(std::min<size_t>(E.LinkTarget.size(), 4096));
    WriteOutput(reinterpret_cast<const uint8_t*>(E.LinkTarget.data()), int32_t(D.OutLimit));
  } else {
    RunDecoder(true);
    if (Row && Row->Solid) SolidEntryDone(U.ErrorCode == errNone);
  }

  if (D.OutKind == okFile) {
    if (U.SetDateCopy == OrigDate) {
      if (E.HasUnixTime)
        FileSetUnixDate(D.OutFile, E.UnixTime);
      else
        FileSetDate(D.OutFile, E.DosDateTime);
    }
    // Attributes while the file is open; a replacement that does not take
    // the target's place is removed, and the old file keeps its own.
    if (E.HasUnixMode)
      FileSetAttrOpen(D.OutFile, (E.UnixMode & 0777) << 16, true);
    else
      FileSetAttrOpen(D.OutFile, E.DosAttr, false);
    CloseTarget(Target, Replacement);
  }
  Guard.Sound = U.ErrorCode == errNone;
  Zip.ErrorDetail = D.FailDetail;
}
