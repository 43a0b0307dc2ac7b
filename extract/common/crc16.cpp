// Tables sliced by 4 bytes: one lookup per byte, four bytes per step.
#include "extract/Crc16.h"

#include <array>

namespace {
struct TCrc16Tables {
  std::array<std::array<uint16_t, 256>, 4> T{};
  constexpr TCrc16Tables() { // built by the compiler
    for (unsigned I = 0; I < 256; ++I) {
      uint16_t C = uint16_t(I);
      for (int K = 0; K < 8; ++K) C = (C & 1) ? uint16_t((C >> 1) ^ 0xA001) : uint16_t(C >> 1);
      T[0][I] = C;
    }
    for (unsigned I = 0; I < 256; ++I)
      for (unsigned S = 1; S < 4; ++S)
        T[S][I] = uint16_t((T[S - 1][I] >> 8) ^ T[0][T[S - 1][I] & 0xFF]);
  }
};
constexpr TCrc16Tables kTables;
} // namespace

uint16_t Crc16Update(uint16_t Crc, const uint8_t* P, size_t N) {
  const auto& T = kTables.T;
  uint32_t C = Crc;
  while (N >= 4) {
    C ^= uint32_t(P[0]) | uint32_t(P[1]) << 8;
    // The 16-bit register covers only two bytes, so it is folded into P[0] and P[1], which take
    // tables 3 and 2; P[2] and P[3] index tables 1 and 0 directly.
    C = T[3][C & 0xFF] ^ T[2][(C >> 8) & 0xFF] ^ T[1][P[2]] ^ T[0][P[3]];
    P += 4;
    N -= 4;
  }
  while (N--) C = (C >> 8) ^ T[0][(C ^ *P++) & 0xFF];
  return uint16_t(C);
}
