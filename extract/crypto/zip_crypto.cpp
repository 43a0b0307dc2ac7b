// Traditional PKWARE encryption. No library offers this stream cipher, so it
// is here: three 32-bit keys stirred by the password and by every plain byte
// (a CRC-32 step and a linear congruence), the key stream taken from key 2.
#include "extract/crypto/ZipEncryption.h"

#include "extract/crypto/crypto_backend.h"

namespace {
struct TCrcStep {
  uint32_t T[256] = {};
  constexpr TCrcStep() { // built by the compiler
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K) C = C & 1 ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      T[I] = C;
    }
  }
};
constexpr TCrcStep Crc;

class TZipCrypto final : public TInputStage {
public:
  explicit TZipCrypto(const std::string& Password) {
    for (const char C : Password) Update(uint8_t(C));
  }
  ~TZipCrypto() override { crypto::Wipe(K, sizeof(K)); }
  void Apply(uint8_t* P, size_t N) override {
    uint32_t K0 = K[0], K1 = K[1], K2 = K[2];
    for (size_t I = 0; I < N; ++I) {
      const uint32_t T = (K2 & 0xFFFF) | 2;
      const uint8_t Plain = uint8_t(P[I] ^ ((T * (T ^ 1)) >> 8));
      P[I] = Plain;
      K0 = Crc.T[(K0 ^ Plain) & 0xFF] ^ (K0 >> 8);
      K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1;
      K2 = Crc.T[(K2 ^ (K1 >> 24)) & 0xFF] ^ (K2 >> 8);
    }
    K[0] = K0, K[1] = K1, K[2] = K2;
  }

private:
  void Update(uint8_t C) {
    K[0] = Crc.T[(K[0] ^ C) & 0xFF] ^ (K[0] >> 8);
    K[1] = (K[1] + (K[0] & 0xFF)) * 134775813u + 1;
    K[2] = Crc.T[(K[2] ^ (K[1] >> 24)) & 0xFF] ^ (K[2] >> 8);
  }
  uint32_t K[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};
} // namespace

std::unique_ptr<TInputStage> OpenZipCrypto(const std::string& Password, const uint8_t* Header,
                                           uint8_t Check) {
  auto S = std::make_unique<TZipCrypto>(Password);
  uint8_t H[kZipCryptoHeaderSize];
  std::copy(Header, Header + kZipCryptoHeaderSize, H);
  S->Apply(H, kZipCryptoHeaderSize);
  if (H[11] != Check) return nullptr;
  return S;
}
