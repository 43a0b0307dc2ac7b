// CRC-16 of ARC, PAK and LZH: reflected polynomial 0xA001, starting from 0,
// no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues Crc (0 to start) over N bytes.
uint16_t Crc16Update(uint16_t Crc, const uint8_t* P, size_t N);
