// RAR decoding of one entry after another. A solid run keeps the decoder of
// the previous entry (window, tables, PPMd model, filters) and continues it
// only after an entry that ended cleanly.
#pragma once

#include "archive/KivZip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The driver's entry flag for a solid RAR entry.
inline constexpr uint16_t kRarSolidFlag = 0x10;

struct TRarEntryFacts {
  uint8_t Version = 29; // unpack version: 15, 20, 26, 29 (36 is read as 29)
  uint8_t Method = 0x33; // 0x30 stored, 0x31..0x35 compressed
  bool Solid = false;    // continues the stream of the entry before it
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  uint32_t Crc = 0;
  bool CheckCrc = true;
};

// A decoder of one RAR generation, kept across the entries of a solid run.
class TRarDecoder {
public:
  virtual ~TRarDecoder() = default;
  // Decodes one entry from the driver's input to its output; a solid entry
  // continues from the state the previous one left. Failures go through
  // FailEntry.
  virtual void Decode(const TRarEntryFacts& Entry) = 0;
};

std::unique_ptr<TRarDecoder> MakeRar15Decoder();
std::unique_ptr<TRarDecoder> MakeRar20Decoder();
std::unique_ptr<TRarDecoder> MakeRar29Decoder();

// Largest PPMd model memory a RAR stream may ask for; larger fails the entry
// with errUnsupported. The format allows up to 256 MiB.
inline constexpr uint32_t kRarPpmdMemoryLimit = 128u << 20;


class TSolidRun {
public:
  // Decodes one entry whose input and output the driver has set up.
  void DecodeEntry(const TRarEntryFacts& Entry);
  // Called once the entry's outcome (CRC included) is known.
  void EntryDone(bool Clean) { FLastClean = Clean; }

private:
  std::unique_ptr<TRarDecoder> FDecoder;
  uint8_t FVersion = 0;
  bool FLastClean = false;
};

// The run Extract keeps for the entries of one archive while it walks; the
// method table's RAR decoders continue it. Without one each entry stands alone.
class TActiveSolidRun {
public:
  explicit TActiveSolidRun(TSolidRun& Run);
  ~TActiveSolidRun();
  TActiveSolidRun(const TActiveSolidRun&) = delete;
  TActiveSolidRun& operator=(const TActiveSolidRun&) = delete;
};
// Tells the active run how the entry just decoded ended (its CRC included).
void SolidEntryDone(bool Clean);

// Decodes one RAR entry held in memory into Out, continuing Run's stream
// when the entry is solid. Used by tests, fuzzing and benchmarks; Keep false
// checks the bytes and keeps none (as for a skipped solid predecessor).
TKivError DecodeRarBuffer(TSolidRun& Run, const TRarEntryFacts& Entry, const uint8_t* Data,
                          size_t Size, std::vector<uint8_t>& Out, std::string* Detail = nullptr,
                          bool Keep = true);
