// Encoders for the legacy ZIP methods, for tests and benchmarks only (never
// part of the program): shrink (method 1), reduce (methods 2-5) and implode
// (method 6). Each returns the compressed bytes of one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bits least significant first, as every legacy method stores them.
class TBitWriter {
public:
  void Put(uint32_t Value, unsigned Bits);
  // A code whose most significant bit goes first into the stream.
  void PutMsbFirst(uint32_t Code, unsigned Bits);
  // Pads the last byte with zero bits.
  std::vector<uint8_t> Finish();

private:
  std::vector<uint8_t> FOut;
  uint64_t FAcc = 0;
  unsigned FCount = 0;
};

struct TShrinkOptions {
  // Also clear after every this many string codes defined (0: only when the
  // table is full).
  size_t ClearEvery = 0;
  // Clear when every string code is in use; without it the table stays full.
  bool ClearWhenFull = true;
};
struct TShrinkStats {
  unsigned SizeIncreases = 0;
  unsigned PartialClears = 0;
  unsigned Codes = 0;
};
// Empty input gives empty output: shrinking cannot express an empty entry.
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& Data, const TShrinkOptions& Options = {},
                            TShrinkStats* Stats = nullptr);

// Factor 1 to 4 (method = factor + 1).
std::vector<uint8_t> Reduce(const std::vector<uint8_t>& Data, int Factor);
// The follower sets and codes for bytes already in DLE form (144,0 for a
// literal 144; 144,V[,X],C for a copy), whatever the factor.
std::vector<uint8_t> ReduceDleStream(const std::vector<uint8_t>& Stream);

struct TImplodeStats {
  size_t Literals = 0;
  size_t Matches = 0;
  size_t LongestMatch = 0;
  size_t FarthestMatch = 0;
  size_t ShortestMatch = 0;
};
// BigWindow: 8 KB dictionary (flag bit 1); LiteralTree: three trees (flag bit 2).
std::vector<uint8_t> Implode(const std::vector<uint8_t>& Data, bool BigWindow, bool LiteralTree,
                             TImplodeStats* Stats = nullptr);
inline uint16_t ImplodeFlags(bool BigWindow, bool LiteralTree) {
  return uint16_t((BigWindow ? 2 : 0) | (LiteralTree ? 4 : 0));
}

// Test data families.
std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed);
// Words drawn from an eight-word Vocabulary, between spaces and commas.
std::vector<uint8_t> WordsOf(const char* const (&Vocabulary)[8], size_t N, uint32_t Seed);
std::vector<uint8_t> TextLike(size_t N, uint32_t Seed);
std::vector<uint8_t> Runs(size_t N, uint32_t Seed);
// Like a program file: zero stretches, repeated records, tables, some noise.
std::vector<uint8_t> BinaryLike(size_t N, uint32_t Seed);
