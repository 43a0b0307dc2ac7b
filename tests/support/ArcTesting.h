// Helpers of the ARC/PAK decoder tests: members of archives in memory, the
// decoders run from memory, and test-only encoders for methods no archiver
// here writes.
#pragma once

#include "tests/support/LegacyTesting.h"

#include <cstdint>
#include <string>
#include <vector>

struct TArcMember {
  uint8_t Method = 0; // as stored, Spark's high bit included
  std::string Name;
  std::vector<uint8_t> Data; // the compressed bytes
  uint32_t Unpacked = 0;
  uint16_t Crc = 0;
};
// The members up to the end marker or the end of the file: 29-byte headers,
// 25 bytes for method 1, 41 for Spark's.
std::vector<TArcMember> ArcMembers(const std::vector<uint8_t>& Archive);

uint16_t Crc16Of(const std::vector<uint8_t>& B);

// Decodes Packed as Method with Original's size and CRC-16 declared.
TDecoded DecodeArcAs(uint8_t Method, const std::vector<uint8_t>& Packed,
                     const std::vector<uint8_t>& Original);
// The same with only a declared size, no CRC check: for damaged data.
TDecoded DecodeArcUnchecked(uint8_t Method, const std::vector<uint8_t>& Packed, int64_t Declared);

// Run-length coding as ARC writes it (a 0x90 byte as 0x90 0x00).
std::vector<uint8_t> Rle90ForTest(const std::vector<uint8_t>& Data);
// 12-bit hashed LZW of methods 5-7 (without the run-length stage).
std::vector<uint8_t> CrunchForTest(const std::vector<uint8_t>& Data, bool NewHash);
// Codes of the given widths, most significant bit first.
std::vector<uint8_t> PackCodesMsb(const std::vector<std::pair<uint32_t, unsigned>>& Codes);
// Codes of ARC's LZW (methods 8 and 9) as the encoder writes them: widths
// from 9 bits growing with the table, least significant bit first, groups of
// eight codes padded to whole groups where the width changes or after 256.
std::vector<uint8_t> PackLzwGroups(const std::vector<uint32_t>& Codes, unsigned MaxBits);

// Extracts every entry of the ARC/PAK archive at Path into Dir (flat)
// through TKivZip::Extract with ExtractAnyKind; results by stored name, and
// Extract's own result in *Result when given.
std::map<std::string, TExtractedEntry> ExtractArcFrom(const std::string& Path,
                                                      const std::string& Dir,
                                                      TKivError* Result = nullptr);
