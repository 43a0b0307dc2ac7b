// Standard reflected CRC-32 (polynomial 0xEDB88320): carry-less multiplication
// where the processor has it, else tables sliced by 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues Crc (0 to start) over N bytes; returns the finished value.
uint32_t Crc32Update(uint32_t Crc, const uint8_t* P, size_t N);
