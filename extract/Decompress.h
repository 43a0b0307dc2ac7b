// Decompression driver: the state every decoder shares (one entry is decoded
// at a time in the whole program) and the byte, bit and window primitives.
#pragma once

#include "archive/KivZip.h"
#include "archive/kinds.h"
#include "platform/Memory.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

inline constexpr int32_t kInBufferSize = 32768;
inline constexpr int32_t kOutBufferSize = 32768;

// Where decoded bytes go.
enum TOutputKind : uint8_t { okFile, okMemory, okNowhere, okStream };

class TInputStage; // decryption between the archive's bytes and the decoder

struct TDecompressUnit {
  // Zero-filled pages from the system, so the buffers below are not written
  // (and their pages not faulted in) at start-up, only when a decoder uses
  // them. Created only by DecompressUnit().
  static void* operator new(size_t Size) {
    if (void* P = AllocateUntouched(Size)) return P;
    throw std::bad_alloc();
  }
  static void operator delete(void* P, size_t Size) { FreeUntouched(P, Size); }

  // Input: the archive file, or a memory span when InFile is null.
  TFile* InFile = nullptr;
  // A second handle on the archive for ZIP local headers and entry data, so
  // the directory walk keeps its read cache (one read per block, not two
  // per entry). Open only during a ZIP extraction.
  TFile EntryFile;
  const uint8_t* InMem = nullptr;
  int64_t InMemLeft = 0;
  uint8_t InBuffer[kInBufferSize]; // zero: see operator new
  uint16_t InPos = 0;
  int32_t InCount = 0;
  int64_t PackedLeft = 0;

  // Output.
  TOutputKind OutKind = okFile;
  TFile OutFile;
  std::string OutFileName;
  std::vector<uint8_t>* OutMem = nullptr;
  TKivZipBase* OutOwner = nullptr; // okStream: whose OnOutput takes the bytes
  uint8_t OutBuffer[kOutBufferSize]; // zero: see operator new
  uint16_t OutCount = 0;
  int64_t OutTotal = 0;
  int64_t Written = 0;  // bytes that reached the target
  uint32_t Crc = 0;     // running check value of those bytes (CRC-32 or CRC-16, as the row says)
  int64_t OutLimit = 0; // no more than this reaches the target

  // Sliding window of Unreduce and Explode.
  std::vector<uint8_t> Window;
  uint16_t WindowSize = 0;
  uint16_t WindowPos = 0;

  // The entry's row in the method table, and the check value it asks for.
  const struct TMethodRow* Row = nullptr;
  TArchiveKind Kind = akZip;
  uint32_t CheckKind = 1; // TCheckKind

  // The entry, from its central record.
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  uint32_t ExternalAttr = 0;
  uint32_t StoredCrc = 0;
  uint16_t VersionMadeBy = 0;

  // Unreduce's byte state machine.
  uint8_t ReduceState = 0;
  uint8_t ReduceV = 0;
  uint16_t ReduceLen = 0;

  // Words for the failure of the current entry.
  std::string FailDetail;

  // Encrypted entries: the stage every fetched byte passes (null when none),
  // the central record's extra fields, and no CRC to check (WinZip AE-2).
  TInputStage* Stage = nullptr;
  std::vector<uint8_t> CentralExtra;
  bool CrcAbsent = false;
};
TDecompressUnit& DecompressUnit();

// Sets ErrorCode (only when none is set yet) with words for the failure.
void FailEntry(TKivError Code, const char* Detail);

// Primitives.
int32_t ReadByte();
// Bulk input for Inflate: the next bytes of the entry's compressed data (at
// most one buffer), counted off PackedLeft; 0 once the entry's data is used up.
// Bytes already fetched into InBuffer and not yet taken come first.
int32_t ReadInputChunk(const uint8_t*& P);
void FlushOutput();
void ClearWindow();
// The one door to the target: counts, checks the CRC and the size limit, and
// writes. False when the bytes could not all be taken (ErrorCode is set).
bool WriteOutput(const uint8_t* P, int32_t N);

// Decoders are objects reached through the method table (extract/common/decoder.h).
// Inflate's symbol loop without BMI2 even where the processor has it (tests).
void InflateUsePlainCode(bool Plain);

// One entry from its central record into the target path (or the sink the
// component's ExtractTarget asks for). Outcome in ErrorCode.
void DecompressEntry(TKivZipBase& Zip, const std::string& Target, TFile& Archive, uint16_t Method);

// One entry of any kind, as its reader placed it, into the target path (or
// the sink ExtractTarget asks for); a directory entry only creates Target.
// Outcome in ErrorCode, words in Zip.ErrorDetail.
void DecompressPlaced(TKivZipBase& Zip, const std::string& Target, TFile& Archive,
                      const TPlacedEntry& Entry);

// Facts of an entry for decoding on its own, as a central record gives them.
// Kind and Method pick the table row (LZH: LzhMethodId("-lh5-")); Version
// matters for RAR only.
struct TEntryFacts {
  TArchiveKind Kind = akZip;
  uint32_t Method = 0;
  uint16_t Version = 0;
  uint16_t Flags = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  uint32_t Crc = 0;
  bool CheckCrc = true;
  uint32_t DosDateTime = 0;     // traditional encryption checks its high time byte with flag bit 3
  std::vector<uint8_t> Extra;   // central extra fields (WinZip AES)
  std::string Password;         // for encrypted entries
};
// Decodes compressed bytes held in memory into Out. Used by tests and fuzzing.
TKivError DecodeBuffer(const TEntryFacts& Entry, const uint8_t* Data, size_t Size,
                       std::vector<uint8_t>& Out, std::string* Detail = nullptr);

// The name a ZIP entry gets on disk: stored names without the UTF-8 flag are
// code page 437, unless Info-ZIP's Unicode path field (0x7075) still matches
// them (its CRC-32 of the stored name); a stored name that reads as UTF-8
// stays as it is, as the listing shows it.
std::string ZipNameOnDisk(const std::string& Stored, uint16_t Flags,
                          const std::vector<uint8_t>& Extra);
