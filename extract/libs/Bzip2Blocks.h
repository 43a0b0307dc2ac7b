// The block structure of a bzip2 stream, as far as decoding blocks on several
// threads needs it. Every block starts with a 48-bit signature at any bit
// position and carries its own CRC; the stream ends with another signature
// and the combined CRC of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint64_t kBzBlockMagic = 0x314159265359;
inline constexpr uint64_t kBzEndMagic = 0x177245385090;
inline constexpr uint64_t kBzNoMagic = ~uint64_t(0);

// N bits (at most 57) of P from bit Bit on, counting from the top bit of P[0].
uint64_t BzBits(const uint8_t* P, uint64_t Bit, unsigned N);

// The first bit position >= From where either signature starts and ends
// within the first Bits bits of P, or kBzNoMagic; IsEnd says which one. The
// signature may also occur by chance inside a block's data.
uint64_t FindBzip2Magic(const uint8_t* P, uint64_t Bits, uint64_t From, bool& IsEnd);
