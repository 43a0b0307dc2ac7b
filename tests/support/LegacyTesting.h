// Helpers of the legacy-method tests: decoding one entry from memory,
// extracting a whole ZIP through the component, and streams of codes.
#pragma once

#include "extract/Decompress.h"
#include "tests/support/TestSupport.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct TDecoded {
  TKivError Result = errNone;
  std::vector<uint8_t> Out;
  std::string Detail;
};
// Decodes Packed as an entry of Method whose original is Original (its size
// and CRC are the entry's declared ones).
TDecoded DecodeAs(uint16_t Method, uint16_t Flags, const std::vector<uint8_t>& Packed,
                  const std::vector<uint8_t>& Original);
// The same with a declared size and no CRC check: for damaged data. Kind
// says whose method numbers Method is in.
TDecoded DecodeUnchecked(uint32_t Method, uint16_t Flags, const std::vector<uint8_t>& Packed,
                         int32_t DeclaredSize, TArchiveKind Kind = akZip);

// An entry whose Data is already compressed from Original.
TZipEntrySpec LegacyEntry(const std::string& Name, uint16_t Method, uint16_t Flags,
                          std::vector<uint8_t> Packed, const std::vector<uint8_t>& Original);

struct TExtractedEntry {
  TKivError Result = errNone;
  std::string Detail;
  std::vector<uint8_t> Bytes; // the file as written
};
// Extracts every entry of the archive at Path into Dir (flat) through
// TKivZip::Extract; results by stored name.
std::map<std::string, TExtractedEntry> ExtractAllFrom(const std::string& Path,
                                                      const std::string& Dir);
// The same for an archive in memory.
std::map<std::string, TExtractedEntry> ExtractAll(const std::vector<uint8_t>& Zip);

// Codes of a given width, least significant bit first.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<uint32_t, unsigned>>& Codes);
