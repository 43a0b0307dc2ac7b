// The decoder shape and the method table every archive kind reaches its
// decoders through.
//
// A decoder is an object built from its table row; Decode() takes the entry's
// compressed bytes with ReadInputChunk, hands decoded bytes to WriteOutput and
// ends a damaged stream with FailEntry. The driver opens the target, counts the
// declared size (plus the row's overshoot), computes the row's check value and
// turns the outcome into ErrorCode.
#pragma once

#include "archive/KivZip.h"
#include "archive/kinds.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Check value the driver computes over the decoded bytes.
enum TCheckKind : uint8_t {
  ckNone = 0,
  ckCrc32 = 1, // reflected 0xEDB88320: ZIP, ARJ, RAR
  ckCrc16 = 2, // reflected 0xA001 from 0: ARC, PAK, LZH
};

// Method key: ZIP method number, ARJ method byte, ARC/PAK method byte, or LZH
// method id (LzhMethodId); for RAR the method byte with the unpack version.
struct TMethodKey {
  TArchiveKind Kind = akZip;
  uint32_t Method = 0;
  uint16_t Version = 0; // 0 in rows that do not care
};

class TStreamDecoder {
public:
  virtual ~TStreamDecoder() = default;
  virtual void Decode() = 0;
};

struct TMethodRow;
using TDecoderFactory = std::unique_ptr<TStreamDecoder> (*)(const TMethodRow& Row);
// Whether a decoder can run here (its library can be loaded); Why gets the
// words when not.
using TReadyCheck = bool (*)(std::string& Why);

struct TMethodRow {
  TArchiveKind Kind = akNone;
  uint32_t Method = 0;
  uint16_t Version = 0;           // RAR unpack version; 0 = any
  TDecoderFactory Make = nullptr; // null: the driver copies the bytes as stored
  int32_t Overshoot = 0;          // output allowed past the declared size (a final copy)
  TCheckKind Check = ckNone;      // what the driver verifies
  uint32_t WindowBits = 0;        // history as a power of two, or 0 when WindowSize says
  uint32_t WindowSize = 0;        // history in bytes when not a power of two
  uint32_t Variant = 0;           // decoder-specific choice (position field width, ...)
  bool Solid = false;             // may continue the history of the previous entry
  bool Directory = false;         // the entry only names a directory
  TReadyCheck Ready = nullptr;    // null: always; asked before the target is made
};

// The row of a key, or null when no decoder is known.
const TMethodRow* FindMethodRow(const TMethodKey& Key);

// Rows of each family, kept beside their decoders; FindMethodRow looks
// through every list.
std::span<const TMethodRow> ZipMethodRows();
std::span<const TMethodRow> LhaMethodRows();
std::span<const TMethodRow> RarMethodRows();
std::span<const TMethodRow> ArcMethodRows();

// History bytes of a row.
inline uint32_t RowWindowSize(const TMethodRow& Row) {
  return Row.WindowBits ? uint32_t(1) << Row.WindowBits : Row.WindowSize;
}

template <class TDecoder> std::unique_ptr<TStreamDecoder> MakeDecoder(const TMethodRow& Row) {
  return std::make_unique<TDecoder>(Row);
}
