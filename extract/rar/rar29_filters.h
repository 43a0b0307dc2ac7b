// The standard filters of RAR 2.9-4, recognised by the length and CRC-32 of
// the program the stream carries and run natively. Any other program is
// not run: the entry is unsupported.
#pragma once

#include <cstdint>

enum class TRarFilter : uint8_t { Unknown, E8, E8E9, Itanium, Delta, Rgb, Audio };

// Memory a filter works in, as the format sizes it; a block and its output
// lie below kRarFilterWorkSize.
inline constexpr uint32_t kRarFilterMemory = 0x40000;
inline constexpr uint32_t kRarFilterWorkSize = 0x3C000;

TRarFilter IdentifyRarFilter(const uint8_t* Code, uint32_t Size);

// Runs filter F over the Length bytes at Mem (kRarFilterMemory bytes).
// R holds the registers the stream set (R[0] channels or width, R[1] the red
// position); FileOffset is the block's position in the entry. Gives where the
// output lies in Mem; false when the parameters are invalid.
bool RunRarFilter(TRarFilter F, uint8_t* Mem, uint32_t Length, const uint32_t* R,
                  uint32_t FileOffset, uint32_t& OutPos, uint32_t& OutLength);
