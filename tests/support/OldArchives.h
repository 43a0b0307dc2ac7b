// Builders for ARJ, LZH, ARC/PAK and RAR archives in memory (shapes no
// archiver makes), and the oracles the tests of those kinds share: lsar,
// fixture manifests, dates as text, a listing that creates nothing.
#pragma once

#include "tests/support/Fixtures.h"

#include <nlohmann/json.hpp>
#include <optional>

using json = nlohmann::json;

// "YYYY-MM-DD HH:MM:SS" of a day count; "" for 0 (no date).
std::string DateText(TDateTime D);

// ARJ: an archive header, file headers, the end marker.
struct TArjEntry {
  std::string Name;
  std::vector<uint8_t> Data;
  int64_t Unpacked = -1;          // Data.size() when negative
  std::optional<uint32_t> Packed; // the stated compressed size, Data.size() if unset
  uint8_t Method = 0;
  uint8_t HostOS = 0;
  uint32_t Stamp = 0x2A216000; // 2001-01-01 12:00:00
  uint32_t Crc = 0;
  std::string Comment;
  std::vector<std::string> ExtHeaders;
};
struct TArjArchive {
  std::string Name = "TEST.ARJ";
  std::string Comment;
  uint8_t FirstHeaderSize = 30; // of every header
  std::vector<TArjEntry> Entries;
  bool EndMarker = true;
};
std::vector<uint8_t> BuildArj(const TArjArchive& A);

// LZH, header levels 0, 1 and 2.
struct TLzhEntry {
  std::string Name;
  std::string Dir; // levels 1 and 2: the directory extension ("/" between parts)
  std::vector<uint8_t> Data;
  int64_t Unpacked = -1;
  std::optional<uint32_t> Packed;
  char Method = '0';
  uint8_t Level = 0;
  uint8_t Attr = 0x20;
  uint32_t Stamp = 0x2A216000; // DOS at levels 0 and 1, Unix time at level 2
};
std::vector<uint8_t> BuildLzh(const std::vector<TLzhEntry>& Entries, bool EndMarker = true);

// ARC and PAK: 29-byte headers (25 for method 1, without the unpacked size),
// 0x1A 0x00 at the end.
struct TArcEntry {
  std::string Name; // up to 13 bytes; the rest of the field is NUL
  std::vector<uint8_t> Data;
  int64_t Unpacked = -1;
  std::optional<uint32_t> Packed;
  uint8_t Method = 2;
  uint16_t Date = 0x2A21; // 2001-01-01
  uint16_t Time = 0x6000; // 12:00:00
  uint16_t Crc = 0;
};
std::vector<uint8_t> BuildArc(const std::vector<TArcEntry>& Entries, bool EndMarker = true);

// RAR 1.5 to 4.x: the marker, a main header, then blocks.
struct TRarBlock {
  uint8_t Type = 0x74;
  uint16_t Flags = 0x8000;
  // File blocks.
  std::string Name;
  std::vector<uint8_t> Data;
  int64_t Unpacked = -1;
  std::optional<uint32_t> Packed;
  uint32_t HighPacked = 0, HighUnpacked = 0; // written with flag 0x0100
  char Method = '0';
  uint8_t Version = 20;
  uint32_t Stamp = 0x2A216000;
  uint32_t Crc = 0;
  uint32_t Attr = 0x20;
  std::optional<std::string> Comment; // a comment sub-block behind the name
  std::vector<uint8_t> AfterName;     // other bytes behind the name, inside the header
  // Other blocks: bytes of the header behind its 7 fixed bytes (and the
  // 32-bit data size when flag 0x8000 is set), then Data.
  std::vector<uint8_t> HeaderRest;
  std::optional<uint16_t> HeaderSize; // stated size instead of the real one
};
struct TRarArchive {
  uint16_t MainHeaderSize = 13;
  uint16_t MainFlags = 0;
  std::vector<TRarBlock> Blocks;
  bool Rar5Marker = false;
};
std::vector<uint8_t> BuildRar(const TRarArchive& A);
TRarBlock RarEndBlock();
// A RAR name field with flag 0x200: the OEM name, a NUL and the Unicode form,
// packed with the one-byte commands where the high half allows and two bytes
// elsewhere.
std::string RarUnicodeNameField(const std::string& Oem, const std::u16string& Name);

// Lists Path with FileSpec Spec, putting nothing on disk (dirUserDef with an
// empty ExtractDir).
TListing ListQuietly(const std::string& Path, const std::string& Spec = "*.*");
TListing ListBytes(const std::vector<uint8_t>& Bytes, const std::string& Spec = "*.*");

// `lsar -j` of Path (null when lsar failed); its entries in stored order.
json Lsar(const std::string& Path);
// A manifest text holds the stored bytes as code points 0 to 255.
std::string ManifestBytes(const std::string& Utf8);

// Sets TZ for a scope, so that archivers, peers and the component agree on
// local time.
class TScopedTZ {
public:
  explicit TScopedTZ(const char* Zone);
  ~TScopedTZ();

private:
  std::optional<std::string> FOld;
};

// Writes Name below Dir with Text and the modification time Stamp
// ("YYYYMMDDhhmm.ss", local time).
void MakeFile(const TScratchDir& Dir, const std::string& Name, const std::string& Text,
              const std::string& Stamp);
// Text that compresses well, of about Size bytes.
std::string Words(size_t Size, unsigned Seed = 1);
// Bytes that do not compress, as text of Size bytes.
std::string Noise(size_t Size, unsigned Seed = 1);
