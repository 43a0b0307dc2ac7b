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
#include <unordered_set>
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

// Fired when an encrypted entry is met and no password, or a wrong one, is at
// hand: the handler sets Password (kept for the entries that follow) or Cancel.
using TOnPassword = TEvent<void(TObject*& Sender, const std::string& EntryName,
                                std::string& Password, bool& Cancel)>;

// Fired by Extract for each entry it selected (StoredName and EntryName set):
// the handler may clear Selected to pass the entry over.
using TOnSelect = TEvent<void(TObject*& Sender, bool& Selected)>;
// Fired with each run of decoded bytes when ExtractTarget is etStream.
using TOnOutput = TEvent<void(TObject*& Sender, const uint8_t* Data, int32_t Count)>;

using TWalkHandler = TEvent<void(TObject*& Sender)>;
using TEntryHandler = TEvent<void(TObject*& Sender, uint8_t*& HeaderBuf)>;

// Where extraction sends decoded bytes.
enum TExtractTarget : uint8_t {
  etFiles = 0,    // create the target files
  etTestOnly = 1, // decode and check, write nothing and create nothing
  etStream = 2    // decode and check, hand the bytes to OnOutput, create nothing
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
  // Where the last ZIP walk found the end record, and the entries on this
  // disk its ZIP64 end record declares (-1 without one).
  int64_t ZipEndAt = 0;
  int64_t Zip64EntriesHere = -1;
  // The ZIP central record just read: its sizes and local header offset,
  // taken from its ZIP64 extra field where its own fields are all ones.
  int64_t ZipPacked = 0;
  int64_t ZipUnpacked = 0;
  int64_t ZipLocalOffset = 0;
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
  // Password of encrypted entries. Published, but never stored with the form.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  // Extract also takes ARJ and LZH archives (and the other chained kinds
  // whose decoders exist). Off by default: then only ZIP extracts, and every
  // other kind gives errUnsupported.
  bool ExtractAnyKind() const { return FExtractAnyKind; }
  void SetExtractAnyKind(bool Value) { FExtractAnyKind = Value; }
  // Extract removes the file an entry was being written to when that entry
  // fails (damaged data, CRC mismatch, a write error, an exception), so no cut
  // or garbled file is left behind. A file that an entry was to replace stays
  // as it was either way. Off by default: then a failed entry's partial file
  // stays, as it always did.
  bool RemoveBroken() const { return FRemoveBroken; }
  void SetRemoveBroken(bool Value) { FRemoveBroken = Value; }

  TOnActivate OnActivate;
  TOnExtractErr OnExtractErr;
  TOnRead OnRead;
  TOnTotals OnTotals;
  TOnEntryDone OnEntryDone;
  TOnProgress OnProgress;
  TOnPassword OnPassword;
  TOnSelect OnSelect;
  TOnOutput OnOutput;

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
  // The method inside a WinZip AES entry (method 99), else MethodCode.
  uint16_t WrappedMethod = 0;
  // Set while extracting to files: the name an entry gets on disk from its
  // stored name (the listing's names stay as stored).
  std::function<std::string(const std::string& Stored)> NameOnDisk;
  // The entry's stored directories lead through a symbolic link below the
  // current directory: nothing is created or written there.
  bool TargetThroughLink = false;
  // Folder facts within one Extract: the current directory, the folders seen
  // to be real directories (no link) and the last target folder found to
  // exist. A folder is checked once per extraction; a path part not yet seen
  // (a link an earlier entry made, say) is checked when an entry reaches it.
  struct TFolderCache {
    bool Active = false;
    bool HaveCwd = false;
    std::string Cwd;
    std::unordered_set<std::string> RealDirs;
    std::string ExistingDir;
  } Folders;
  // Words for the last entry failure ("CRC mismatch", ...), empty when none;
  // after a refused listing, why it was refused ("encrypted headers").
  std::string ErrorDetail;
  // The last walk stopped at an entry whose header (name, extension headers)
  // runs past the end of the file: that entry was not reported, and the
  // archive is cut short. The walk's error code stays as it was.
  bool ArchiveCutShort = false;
  // Entries the archive's directory declares (ZIP: its end record), -1 when
  // the kind declares none; and the directory records the last listing
  // (Activate) read, whatever FileSpec passed. Fewer found than declared: a
  // damaged directory.
  int64_t DeclaredEntries = -1;
  int64_t EntriesFound = 0;

  // Extraction.
  int64_t RequestedIndex = 0;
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
  // pass FileSpec (64-bit: archives hold more than 65,535 entries). The
  // outcome is also left in the unit-wide ErrorCode.
  TKivError Extract(const std::string& Name, int64_t Index);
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
  // Whole, when not empty, becomes StoredName instead (the whole stored path
  // of an entry whose matched name is shorter).
  std::string TakeEntryName(const std::string& Stored, std::string Whole = {});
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
  // OnSelect passed the selected current entry over.
  bool Deselected(TObject*& Sender);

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
  std::string FPassword;
  bool FExtractAnyKind = false;
  bool FRemoveBroken = false;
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

// The method as the command-line tool and the window name it: MethodName,
// except for ZIP methods past the designed table (Deflate64, BZip2, LZMA,
// Zstd, XZ, PPMd) and AES entries, named by the method they wrap.
std::string MethodLabel(const TKivZipBase& Z);

bool WildcardMatch(const std::string& Name, const std::string& Pattern);
// Stored names use "/" or "\": both become the host delimiter.
std::string SlashToBackslash(const std::string& S);
bool DirExists(const std::string& Path);
void ForceDir(const std::string& Path);
// A stored name made safe to join below a target directory: no root, drive
// prefix, "." or ".." components. Separators become the host delimiter.
std::string CleanStoredPath(const std::string& Stored);

uint32_t SwapDateWords(uint32_t Value);
