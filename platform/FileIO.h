// Files of single-byte records. Every operation records a failure as the
// result code of the last operation (IOResult takes and clears it); IOCheck
// raises that code as EInOutError where the caller wants the exception.
//
// Codes: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 32 sharing violation, 100 read error,
// 101 disk full, 103 file not open, 104 not open for input, 105 not open for
// output, 131 negative seek, 1000 + errno for anything else.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EInOutError : public std::runtime_error {
public:
  explicit EInOutError(int Code);
  int ErrorCode;
};

int IOResult();          // takes and clears the code of the last failed operation
void IOCheck();          // raises EInOutError for a pending code (and clears it)
void SetIOResult(int C); // records a code, keeping one already pending
int ErrnoToIOCode(int Err);
// The errno behind the last code made from one (0 after ClearSystemError), so
// front ends can give the system's own words.
int LastSystemError();
void ClearSystemError();

enum TFileMode : uint8_t { fmClosed, fmInput, fmOutput };

class TFile {
public:
  TFile() = default;
  ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  void Assign(const std::string& Name) { FName = Name; }
  const std::string& Name() const { return FName; }
  TFileMode Mode() const { return FMode; }
  int Handle() const { return FFd; }

  // Open for reading only; others may read meanwhile.
  void Reset();
  // Create for writing, replacing an existing file. A symbolic link or a
  // hard link at the path is replaced by the new file, never written
  // through; a FIFO without a reader is refused without waiting.
  void Rewrite();
  // Create for writing a file that does not exist yet (no link followed).
  void CreateNew();
  void Seek(int64_t Pos);
  void BlockRead(void* Buf, int32_t Count, int32_t& Done);
  void BlockWrite(const void* Buf, int32_t Count, int32_t& Done);
  int64_t FilePos();
  int64_t FileSize();
  void Close();

  // Permission bits of a file this object created or truncated, as they are
  // now; -1 when not known.
  int KnownMode() const { return FKnownMode; }
  void SetKnownMode(int Mode) { FKnownMode = Mode; }

  // Read system calls made, and bytes they fetched, since the file was opened.
  uint64_t ReadCalls() const { return FReadCalls; }
  uint64_t BytesFetched() const { return FBytesFetched; }

private:
  bool RequireOpen(TFileMode Want);
  std::string FName;
  int FFd = -1;
  TFileMode FMode = fmClosed;
  int64_t FPos = 0;
  // Read cache: many small positioned reads cost one system call per block.
  // Two blocks, so that reads alternating between two places (a ZIP's
  // central directory and its entries) each keep theirs.
  struct TCacheBlock {
    std::unique_ptr<uint8_t[]> Bytes; // not zeroed: only bytes read are used
    int64_t Start = 0;
    int32_t Len = 0;
  };
  TCacheBlock FCache[2];
  int FCacheLast = 0; // the block used most recently
  int FKnownMode = -1;
  void DropCache() { FCache[0].Len = FCache[1].Len = 0; }
  uint64_t FReadCalls = 0;
  uint64_t FBytesFetched = 0;
};
