// TKivZip: a non-visual component that lists ZIP (and self-extracting), ARJ,
// LZH, ARC, PAK and RAR archives, refuses ZOO, and extracts ZIP entries.
#pragma once

#include "platform/Component.h"
#include "platform/DosDate.h"
#include "platform/Events.h"
#include "platform/FileIO.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TSetDate : uint8_t { OrigDate = 0, CurDate = 1 };
enum TExtractType : uint8_t { dirStored = 0, dirCurrent = 1, dirUserDef = 2 };
enum TArchiveKind : uint8_t {
  akNone = 0,
  akUnknown = 1,
  akArj = 2,
  akArc = 3,
  akLzh = 4,
  akPak = 5,
  akRar = 6,
  akReserved = 7,
  akZip = 8,
  akZoo = 9,
};
enum TKivError : uint8_t {
  errNone = 0,
  errFClosed = 1,
  errFOpen = 2,
  errFWrite = 3,
  errFName = 4,
  errFExists = 5,
  errUnknownCompression = 6,
  errUnsupported = 7,
  errIndexOutOfRange = 8,
  errNoMatchingFile = 9,
  errIncompleteCodeSet = 10,
  errBadBlock = 11,
  errBadLengths = 12,
  errStackOverflow = 13,
  errInvalidZip = 14,
};

// Text of any code, "Unknown" past the last one.
const char* KivErrorText(unsigned Code);

using TOnActivate = TEvent<void(TObject*& Sender)>;
using TOnRead = TEvent<void(TObject*& Sender)>;
using TOnTotals = TEvent<void(TObject*& Sender, int32_t NumFiles)>;
using TOnExtractErr = TEvent<void(TObject*& Sender, const std::string& Filename,
                                  const std::string& ErrStr, TKivError ErrNum, bool& Action)>;
// Fired after every selected entry has been decoded, sound or not.
using TOnEntryDone = TEvent<void(TObject*& Sender, const std::string& Filename, TKivError Result)>;
// Fired as an entry's data is consumed: compressed bytes read so far of the
// entry's total.
using TOnProgress = TEvent<void(TObject*& Sender, int64_t Done, int64_t Total)>;

using TWalkHandler = TEvent<void(TObject*& Sender)>;
using TEntryHandler = TEvent<void(TObject*& Sender, uint8_t*& HeaderBuf)>;

// Where extraction sends decoded bytes.
enum TExtractTarget : uint8_t {
  etFiles = 0,   // create the target files
  etTestOnly = 1 // decode and check, write nothing and create nothing
};

class TKivZipBase;

// State shared by every instance: one operation of one component runs at a
// time in the whole program.
struct TKivZipUnit {
  TKivError ErrorCode = errNone;
  int32_t MatchCount = 0;
  TSetDate SetDateCopy = OrigDate;
  TFile ArchiveFile;
  bool ArchiveFileUsed = false; // opened at least once
  uint8_t ArchiveFileState = 0; // 0 never, 1 closed, 2 open, 3 other
  // Fixed-header buffers, one per kind; sized for the longest fixed part read.
  uint8_t ZipEndBuf[22] = {};
  uint8_t ZipCentralBuf[46] = {};
  uint8_t ArjBuf[34] = {};
  uint8_t ArcBuf[29] = {};
  uint8_t PakBuf[29] = {};
  uint8_t LzhBuf[35] = {};
  uint8_t RarBuf[32] = {};
  // Added to every ZIP offset when a stub was prepended without fixing them.
  int64_t ZipShift = 0;
  // The component whose operation runs; others are refused meanwhile.
  const TKivZipBase* Running = nullptr;
  // A walk is between opening and closing the archive.
  bool Walking = false;
};
TKivZipUnit& KivZipUnit();

class TKivZipBase : public TComponent {
public:
  explicit TKivZipBase(TComponent* AOwner);

  // Published properties, in streaming order.
  std::string About() const { return "(TKivUtils)"; }
  void SetAbout(const std::string&) {}
  TSetDate SetDateTo(); // also copies the value into the unit-wide copy
  void SetSetDateTo(TSetDate Value);
  TExtractType ExtractType() const { return FExtractType; }
  void SetExtractType(TExtractType Value);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  const std::string& FileSpec();
  void SetFileSpec(const std::string& Value);
  const std::string& ExtractDir() const { return FExtractDir; }
  void SetExtractDir(const std::string& Value);
  // Extract also takes ARJ and LZH archives (and the other chained kinds
  // whose decoders exist). Off by default: then only ZIP extracts, and every
  // other kind gives errUnsupported.
  bool ExtractAnyKind() const { return FExtractAnyKind; }
  void SetExtractAnyKind(bool Value) { FExtractAnyKind = Value; }

  TOnActivate OnActivate;
  TOnExtractErr OnExtractErr;
  TOnRead OnRead;
  TOnTotals OnTotals;
  TOnEntryDone OnEntryDone;
  TOnProgress OnProgress;

  // Fields that event handlers read.
  TArchiveKind ArchiveKind = akNone;
  int64_t TotalPacked = 0;
  int64_t TotalUnpacked = 0;
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  std::string FileComment;
  std::string ArchiveComment;
  uint32_t FileCrc = 0;
  uint8_t Ratio = 0;
  std::string EntryName;
  std::string MethodName;
  uint16_t MethodCode = 0;
  TDateTime FileDate = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  int64_t ArchiveSize = 0;
  // The entry's whole stored name as read, with "/" separators.
  std::string StoredName;
  // ZIP general-purpose flags of the entry (bit 11: name and comment are
  // UTF-8); 0 for other kinds.
  uint16_t EntryFlags = 0;
  // The entry's stored directories lead through a symbolic link below the
  // current directory: nothing is created or written there.
  bool TargetThroughLink = false;
  // Words for the last entry failure ("CRC mismatch", ...), empty when none.
  std::string ErrorDetail;

  // Extraction.
  uint16_t RequestedIndex = 0;
  std::string RequestedName;
  bool NothingExtracted = false;
  // Central records whose entry overlaps another's (sorted): refused.
  std::vector<int64_t> OverlappingRecords;
  TExtractTarget ExtractTarget = etFiles;

  // Walk.
  TWalkHandler StartHandler;
  TEntryHandler EntryHandler;
  TWalkHandler EndHandler;
  int32_t HeaderSize = 0;
  std::unique_ptr<uint8_t[]> BlockBuf; // made by ReadBlock, released by its caller
  int32_t BlockLen = 0;                // bytes delivered into BlockBuf
  uint8_t* HeaderBuf = nullptr;
  int64_t CurrentPos = 0;
  int64_t EndPos = 0;
  int64_t WalkOffset = 0;
  int32_t BytesRead = 0;

  // Operations.
  TKivError Activate();
  // Extracts by name or wildcard, or by 1-based index among the entries that
  // pass FileSpec. The outcome is also left in the unit-wide ErrorCode.
  TKivError Extract(const std::string& Name, uint16_t Index);
  // Asks a running Extract to stop before its next entry; the entry being
  // decoded is finished first. Safe from a signal handler. A request made
  // before Extract starts stops it at once; Extract clears it on return.
  void StopExtract() { FStopRequested = true; }
  bool StopRequested() const { return FStopRequested; }
  std::string ErrorName() const;

  // Walk engine and its routines.
  void Walk();
  void WalkStart(TObject*& Sender);
  bool FindEndRecord();
  void ListEnd(TObject*& Sender);
  void ListEntry(TObject*& Sender, uint8_t*& Buf);
  int32_t ReadHeader();
  bool ReadBlock();
  void ReadName(int32_t Length, std::string& Name);
  std::string BlockText() const; // BlockBuf up to its first NUL

  // Names, totals, methods.
  std::string ReadEntryName();
  // The same step for a stored name the caller read (extraction's whole name).
  std::string TakeEntryName(const std::string& Stored);
  void SplitEntryPath(const std::string& Stored);
  void AddToTotals();
  std::string GetMethodName(uint16_t Code) const;
  void SetRatio(int64_t Packed, int64_t Unpacked);

  // Extraction steps.
  void ExtractHandler(TObject*& Sender, uint8_t*& Buf);
  void ChainedExtractHandler(TObject*& Sender, uint8_t*& Buf);
  // One selected entry: target settled (link, overwrite), Decode run, events.
  void ExtractSelected(TObject*& Sender, bool Overlaps, const std::function<void()>& Decode);
  void ExtractCurrent();

  void ReadProperty(const std::string& Name, const std::string& Value) override;
  std::vector<TStoredProperty> StoredProperties() const override;

protected:
  std::string FFileName;
  std::string FFileSpec;
  std::string FExtractDir;
  TExtractType FExtractType = dirStored;
  TSetDate FSetDateTo = OrigDate;
  std::atomic<bool> FStopRequested{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "stored from a signal handler");
  bool FExtractAnyKind = false;
};

class TKivZip : public TKivZipBase {
public:
  explicit TKivZip(TComponent* AOwner);
  ~TKivZip() override;
  void Loaded() override;
};

// Detection: size and first five bytes only. Name is emptied when the file
// cannot be opened; Size is set whenever it could.
TArchiveKind DetectArchiveKind(std::string& Name, int64_t& Size);
// Takes and clears the last file result; shows a box for a failure.
bool CheckIOResult();

bool WildcardMatch(const std::string& Name, const std::string& Pattern);
// Stored names use "/" or "\": both become the host delimiter.
std::string SlashToBackslash(const std::string& S);
bool DirExists(const std::string& Path);
void ForceDir(const std::string& Path);
// A stored name made safe to join below a target directory: no root, drive
// prefix, "." or ".." components. Separators become the host delimiter.
std::string CleanStoredPath(const std::string& Stored);

uint32_t SwapDateWords(uint32_t Value);
