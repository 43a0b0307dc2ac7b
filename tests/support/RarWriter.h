// A test-only writer of RAR 2.9-4 LZ streams. Its code tables are fixed and
// uniform (every main symbol 9 bits, distance slots 6, align and length slots
// 5), so a symbol's code is its number; literals, matches, filter records,
// end-of-entry marks and new tables are written exactly as placed.
#pragma once

#include <cstdint>
#include <vector>

class TRar29Writer {
public:
  // Starts with a table block unless it continues a solid run's tables.
  explicit TRar29Writer(bool StartWithTables = true);
  void Bits(uint32_t Value, unsigned Count);
  void Literal(uint8_t B);
  void Literals(const std::vector<uint8_t>& Bytes);
  // Length >= 3 (>= 4 from distance 0x2000, >= 5 from 0x40000), Distance >= 1.
  void Match(uint32_t Distance, uint32_t Length);
  // A filter record (symbol 257): flags byte and the packed record.
  void Filter(uint8_t Flags, const std::vector<uint8_t>& Record);
  // End of the entry; NewTables says the next entry of a solid run starts
  // with a table block.
  void EndOfEntry(bool NewTables = false);
  // A table block in the middle of the data (or at the start of a solid entry).
  void Tables();
  std::vector<uint8_t> Finish();

private:
  std::vector<uint8_t> FOut;
  uint32_t FAcc = 0;
  unsigned FCount = 0;
};

// A test-only writer of RAR 2.0 streams with uniform tables: LZ main
// symbols 9 bits, distance slots 6, length slots 5, and in multimedia blocks
// every symbol of every channel 9 bits.
class TRar20Writer {
public:
  void Bits(uint32_t Value, unsigned Count);
  // A table block: LZ, or multimedia with 1 to 4 channels.
  void Tables(bool Audio, unsigned Channels = 1);
  // A main symbol (LZ) or a channel's symbol (multimedia): 9 bits.
  void Symbol(unsigned S) { Bits(S, 9); }
  // Length >= 3 (one more from distance 0x2000, two from 0x40000), Distance >= 1.
  void Match(uint32_t Distance, uint32_t Length);
  std::vector<uint8_t> Finish();

private:
  std::vector<uint8_t> FOut;
  uint32_t FAcc = 0;
  unsigned FCount = 0;
};

// Packs a filter record field by field, most significant bit first.
class TRarFilterRecord {
public:
  void Bits(uint32_t Value, unsigned Count);
  // The record's variable-length number (4, 8, 16 or 32 bits after a 2-bit kind).
  void Number(uint32_t Value);
  void Bytes(const std::vector<uint8_t>& B);
  std::vector<uint8_t> Finish();

private:
  std::vector<uint8_t> FOut;
  uint32_t FAcc = 0;
  unsigned FCount = 0;
};

// A filter program of Length bytes whose CRC-32 is Crc and whose bytes XOR
// to zero: what the decoder recognises a standard filter by.
std::vector<uint8_t> ProgramWithFingerprint(uint32_t Length, uint32_t Crc);
