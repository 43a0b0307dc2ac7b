// Little-endian fields of archive records, read from bytes.
#pragma once

#include <cstdint>

inline uint16_t le16(const uint8_t* P) {
  return uint16_t(P[0] | (P[1] << 8));
}
inline uint32_t le32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
// Signed 32-bit sum that wraps like the 32-bit arithmetic of the format.
inline int32_t AddWrap(int32_t A, int32_t B) {
  return int32_t(uint32_t(A) + uint32_t(B));
}
