#include "extract/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIVZIP_CRC_CLMUL 1
#endif

namespace {
// Built by the compiler: no code and no written pages at start-up.
struct TCrcTables {
  std::array<std::array<uint32_t, 256>, 8> T{};
  constexpr TCrcTables() {
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = C & 1 ? (C >> 1) ^ 0xEDB88320u : C >> 1;
      T[0][I] = C;
    }
    for (uint32_t I = 0; I < 256; ++I)
      for (int S = 1; S < 8; ++S) T[S][I] = (T[S - 1][I] >> 8) ^ T[0][T[S - 1][I] & 0xFF];
  }
};
constexpr TCrcTables Tables;

#ifdef KIVZIP_CRC_CLMUL
// Folding with carry-less multiplication (Intel, "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ"): four 128-bit lanes are folded 64
// bytes ahead, then into one lane, then reduced to 32 bits (Barrett). The
// constants are x^n mod P for the reflected polynomial, bit-reflected.
#define KIVZIP_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
KIVZIP_CLMUL_TARGET inline __m128i Load(const uint8_t* Q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Q));
}
// X times the two halves of K, added to the next 128 bits.
KIVZIP_CLMUL_TARGET inline __m128i Fold(__m128i X, __m128i K, __m128i Next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x00), _mm_clmulepi64_si128(X, K, 0x11)), Next);
}

// From one 128-bit lane X (the bytes before P, already folded) over the N
// bytes at P (a multiple of 16) to the 32-bit register: 128 bits at a time,
// then to 64 bits and to 32 (Barrett).
KIVZIP_CLMUL_TARGET uint32_t FinishClmul(__m128i X1, const uint8_t* P, size_t N) {
  const __m128i K3K4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0); // fold 128 bits
  const __m128i K5 = _mm_set_epi64x(0, 0x0163cd6124);              // 64 to 32 bits
  const __m128i Poly = _mm_set_epi64x(0x01f7011641, 0x01db710641); // P and its Barrett mu
  const __m128i Low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  for (; N >= 16; P += 16, N -= 16) X1 = Fold(X1, K3K4, Load(P));

  // 128 to 64 bits, then 64 to 32.
  __m128i X = _mm_xor_si128(_mm_srli_si128(X1, 8), _mm_clmulepi64_si128(X1, K3K4, 0x10));
  X = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(X, Low32), K5, 0x00), _mm_srli_si128(X, 4));
  // Barrett reduction.
  __m128i T = _mm_clmulepi64_si128(_mm_and_si128(X, Low32), Poly, 0x10);
  T = _mm_clmulepi64_si128(_mm_and_si128(T, Low32), Poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(X, T), 1));
}

// C is the running register (not inverted); N is a multiple of 16, >= 64.
KIVZIP_CLMUL_TARGET uint32_t FoldClmul(uint32_t C, const uint8_t* P, size_t N) {
  const __m128i K1K2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4); // fold 512 bits
  const __m128i K3K4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0); // fold 128 bits
  __m128i X1 = _mm_xor_si128(Load(P), _mm_cvtsi32_si128(int(C)));
  __m128i X2 = Load(P + 16), X3 = Load(P + 32), X4 = Load(P + 48);
  P += 64;
  N -= 64;
  for (; N >= 64; P += 64, N -= 64) {
    X1 = Fold(X1, K1K2, Load(P));
    X2 = Fold(X2, K1K2, Load(P + 16));
    X3 = Fold(X3, K1K2, Load(P + 32));
    X4 = Fold(X4, K1K2, Load(P + 48));
  }
  X1 = Fold(X1, K3K4, X2);
  X1 = Fold(X1, K3K4, X3);
  X1 = Fold(X1, K3K4, X4);
  return FinishClmul(X1, P, N);
}

// The same folding on 256-bit registers (VPCLMULQDQ): four of them, 128
// bytes ahead, each 128-bit half folded by 1024 bits; then the four into one
// (256 bits apart) and its halves into one lane (128 bits apart).
#define KIVZIP_VCLMUL_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))
KIVZIP_VCLMUL_TARGET inline __m256i Load256(const uint8_t* Q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Q));
}
KIVZIP_VCLMUL_TARGET inline __m256i Fold256(__m256i X, __m256i K, __m256i Next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(X, K, 0x00),
                                           _mm256_clmulepi64_epi128(X, K, 0x11)),
                          Next);
}

// C is the running register (not inverted); N is a multiple of 16, >= 256.
KIVZIP_VCLMUL_TARGET uint32_t FoldVclmul(uint32_t C, const uint8_t* P, size_t N) {
  const __m256i K1024 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
  const __m256i K256 = _mm256_set_epi64x(0x015a546366, 0x00f1da05aa, 0x015a546366, 0x00f1da05aa);
  const __m128i K3K4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  __m256i X1 = _mm256_xor_si256(Load256(P), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(C))));
  __m256i X2 = Load256(P + 32), X3 = Load256(P + 64), X4 = Load256(P + 96);
  P += 128;
  N -= 128;
  for (; N >= 128; P += 128, N -= 128) {
    X1 = Fold256(X1, K1024, Load256(P));
    X2 = Fold256(X2, K1024, Load256(P + 32));
    X3 = Fold256(X3, K1024, Load256(P + 64));
    X4 = Fold256(X4, K1024, Load256(P + 96));
  }
  X1 = Fold256(X1, K256, X2);
  X1 = Fold256(X1, K256, X3);
  X1 = Fold256(X1, K256, X4);
  const __m128i Lo = _mm256_castsi256_si128(X1), Hi = _mm256_extracti128_si256(X1, 1);
  const __m128i X = Fold(Lo, K3K4, Hi);
  _mm256_zeroupper();
  return FinishClmul(X, P, N);
}

// Four 512-bit registers, 256 bytes ahead (each 128-bit quarter folded by
// 2048 bits); then the four into one (512 bits apart), its halves into one
// 256-bit register (256 bits apart), and on as above.
// GCC 12's AVX-512 headers trip -Wuninitialized in their own helpers.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define KIVZIP_VCLMUL512_TARGET __attribute__((target("vpclmulqdq,avx512f,avx2,pclmul,sse4.1")))
KIVZIP_VCLMUL512_TARGET inline __m512i Load512(const uint8_t* Q) {
  return _mm512_loadu_si512(Q);
}
KIVZIP_VCLMUL512_TARGET inline __m512i Fold512(__m512i X, __m512i K, __m512i Next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(X, K, 0x00),
                                   _mm512_clmulepi64_epi128(X, K, 0x11), Next, 0x96);
}

// C is the running register (not inverted); N is a multiple of 16, >= 512.
KIVZIP_VCLMUL512_TARGET uint32_t FoldVclmul512(uint32_t C, const uint8_t* P, size_t N) {
  const __m512i K2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01322d1430, 0x011542778a));
  const __m512i K512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01c6e41596, 0x0154442bd4));
  const __m256i K256 = _mm256_set_epi64x(0x015a546366, 0x00f1da05aa, 0x015a546366, 0x00f1da05aa);
  const __m128i K3K4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  __m512i X1 = _mm512_xor_si512(Load512(P), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(C))));
  __m512i X2 = Load512(P + 64), X3 = Load512(P + 128), X4 = Load512(P + 192);
  P += 256;
  N -= 256;
  for (; N >= 256; P += 256, N -= 256) {
    X1 = Fold512(X1, K2048, Load512(P));
    X2 = Fold512(X2, K2048, Load512(P + 64));
    X3 = Fold512(X3, K2048, Load512(P + 128));
    X4 = Fold512(X4, K2048, Load512(P + 192));
  }
  X1 = Fold512(X1, K512, X2);
  X1 = Fold512(X1, K512, X3);
  X1 = Fold512(X1, K512, X4);
  const __m256i Y = Fold256(_mm512_castsi512_si256(X1), K256, _mm512_extracti64x4_epi64(X1, 1));
  const __m128i X = Fold(_mm256_castsi256_si128(Y), K3K4, _mm256_extracti128_si256(Y, 1));
  _mm256_zeroupper();
  return FinishClmul(X, P, N);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HaveVclmul512() {
  static const bool Have =
      __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f");
  return Have;
}

bool HaveVclmul() {
  static const bool Have = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  return Have;
}

bool HaveClmul() {
  static const bool Have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return Have;
}
#endif
} // namespace

uint32_t Crc32Update(uint32_t Crc, const uint8_t* P, size_t N) {
  const auto& T = Tables.T;
  uint32_t C = ~Crc;
#ifdef KIVZIP_CRC_CLMUL
  if (N >= 64 && HaveClmul()) {
    const size_t Bulk = N & ~size_t(15);
    C = Bulk >= 512 && HaveVclmul512() ? FoldVclmul512(C, P, Bulk)
        : Bulk >= 256 && HaveVclmul()  ? FoldVclmul(C, P, Bulk)
                                       : FoldClmul(C, P, Bulk);
    P += Bulk;
    N -= Bulk;
  }
#endif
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
