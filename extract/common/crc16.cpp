#include "extract/common/Crc16.h"

#include <array>

namespace {
// Tables sliced by 4 bytes: T[0] is the byte table, T[S] a byte S places back.
struct TCrc16Tables {
  std::array<std::array<uint16_t, 256>, 4> T{};
  TCrc16Tables() {
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = C & 1 ? (C >> 1) ^ 0xA001u : C >> 1;
      T[0][I] = uint16_t(C);
    }
    for (uint32_t I = 0; I < 256; ++I)
      for (int S = 1; S < 4; ++S) T[S][I] = uint16_t((T[S - 1][I] >> 8) ^ T[0][T[S - 1][I] & 0xFF]);
  }
};
const TCrc16Tables Tables;
} // namespace

uint16_t Crc16Update(uint16_t Crc, const uint8_t* P, size_t N) {
  const auto& T = Tables.T;
  uint32_t C = Crc;
  for (; N >= 4; N -= 4, P += 4) {
    const uint32_t X = C ^ (uint32_t(P[0]) | uint32_t(P[1]) << 8);
    C = T[3][X & 0xFF] ^ T[2][(X >> 8) & 0xFF] ^ T[1][P[2]] ^ T[0][P[3]];
  }
  for (; N > 0; --N) C = (C >> 8) ^ T[0][(C ^ *P++) & 0xFF];
  return uint16_t(C);
}
