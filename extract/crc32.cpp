/*
 * CRC-32 with the reflected 0xEDB88320 polynomial, computed eight bytes per step by table slicing.
 */
#include "extract/Crc32.h"

#include <array>
#include <cstring>

namespace {
struct TCrcTables {
  std::array<std::array<uint32_t, 256>, 8> T{};
  TCrcTables() {
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = C & 1 ? (C >> 1) ^ 0xEDB88320u : C >> 1;
      T[0][I] = C;
    }
    for (uint32_t I = 0; I < 256; ++I)
      for (int S = 1; S < 8; ++S) T[S][I] = (T[S - 1][I] >> 8) ^ T[0][T[S - 1][I] & 0xFF];
  }
};
const TCrcTables Tables;
} // namespace

uint32_t Crc32Update(uint32_t Crc, const uint8_t* P, size_t N) {
  const auto& T = Tables.T;
  // The value is complemented on the way in and out, so calls chain: pass the last result back in
  // to continue, and start with 0.
  uint32_t C = ~Crc;
  while (N >= 8) {
    uint32_t Lo, Hi;
    std::memcpy(&Lo, P, 4);
    std::memcpy(&Hi, P + 4, 4);
    Lo ^= C; // little-endian hosts only, as everything here
    C = T[7][Lo & 0xFF] ^ T[6][(Lo >> 8) & 0xFF] ^ T[5][(Lo >> 16) & 0xFF] ^ T[4][Lo >> 24] ^
        T[3][Hi & 0xFF] ^ T[2][(Hi >> 8) & 0xFF] ^ T[1][(Hi >> 16) & 0xFF] ^ T[0][Hi >> 24];
    P += 8;
    N -= 8;
  }
  while (N--) C = (C >> 8) ^ T[0][(C ^ *P++) & 0xFF];
  return ~C;
}
