// File blocks of a RAR 1.5-4.x archive held in memory, in archive order,
// with where each entry's packed data lies: decoders are tested on them
// without the extraction walk.
#pragma once

#include "extract/rar/solid.h"

#include <cstdint>
#include <string>
#include <vector>

struct TRarFileBlock {
  std::string Name;
  uint16_t Flags = 0;
  TRarEntryFacts Facts;
  size_t DataOffset = 0;
  bool IsDirectory() const { return (Flags & 0xE0) == 0xE0; }
};

// Empty when the bytes are no RAR 1.5-4.x archive.
std::vector<TRarFileBlock> RarFileBlocks(const std::vector<uint8_t>& Archive);
