// Reflected CRC-16 with polynomial 0xA001, starting at 0 and not inverted:
// the check value of ARC, PAK and LZH entries.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues Crc (0 to start) over N bytes.
uint16_t Crc16Update(uint16_t Crc, const uint8_t* P, size_t N);
