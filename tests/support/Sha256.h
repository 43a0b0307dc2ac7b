// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string Sha256Hex(const uint8_t* Data, size_t Size);
inline std::string Sha256Hex(const std::vector<uint8_t>& B) {
  return Sha256Hex(B.data(), B.size());
}
