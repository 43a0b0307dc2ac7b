// OpenSSL's libcrypto behind crypto_backend.h.
#include "extract/crypto/crypto_backend.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>

namespace crypto {

bool Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    unsigned Iterations, uint8_t* Out, size_t OutSize) {
  return PKCS5_PBKDF2_HMAC_SHA1(Password.data(), int(Password.size()), Salt, int(SaltSize),
                                int(Iterations), int(OutSize), Out) == 1;
}

TAesCtrLe::~TAesCtrLe() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(Ctx));
  Wipe(Stream, sizeof(Stream));
}

bool TAesCtrLe::Init(const uint8_t* Key, size_t KeySize) {
  const EVP_CIPHER* Cipher = KeySize == 16   ? EVP_aes_128_ecb()
                             : KeySize == 24 ? EVP_aes_192_ecb()
                             : KeySize == 32 ? EVP_aes_256_ecb()
                                             : nullptr;
  if (!Cipher) return false;
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(Ctx));
  auto* C = EVP_CIPHER_CTX_new();
  Ctx = C;
  if (!C || EVP_EncryptInit_ex(C, Cipher, nullptr, Key, nullptr) != 1) return false;
  EVP_CIPHER_CTX_set_padding(C, 0);
  std::fill(Counter, Counter + 16, 0);
  Used = sizeof(Stream);
  return true;
}

// The next counter blocks, encrypted in one call.
void TAesCtrLe::NextBlocks() {
  uint8_t Blocks[sizeof(Stream)];
  for (size_t B = 0; B < sizeof(Stream); B += 16) {
    for (int I = 0; I < 16 && ++Counter[I] == 0; ++I) {
    }
    std::copy(Counter, Counter + 16, Blocks + B);
  }
  int Len = 0;
  EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(Ctx), Stream, &Len, Blocks, int(sizeof(Blocks)));
  Used = 0;
}

void TAesCtrLe::Apply(uint8_t* P, size_t N) {
  while (N > 0) {
    if (Used == sizeof(Stream)) NextBlocks();
    const size_t K = std::min(N, sizeof(Stream) - Used);
    for (size_t I = 0; I < K; ++I) P[I] ^= Stream[Used + I];
    Used += K;
    P += K;
    N -= K;
  }
}

THmacSha1::~THmacSha1() {
  EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(Ctx)); // wipes the key
  EVP_MAC_free(static_cast<EVP_MAC*>(Mac));
}

bool THmacSha1::Init(const uint8_t* Key, size_t KeySize) {
  if (!Mac) Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!Mac) return false;
  EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(Ctx));
  Ctx = EVP_MAC_CTX_new(static_cast<EVP_MAC*>(Mac));
  if (!Ctx) return false;
  char Digest[] = "SHA1";
  const OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0),
                               OSSL_PARAM_construct_end()};
  return EVP_MAC_init(static_cast<EVP_MAC_CTX*>(Ctx), Key, KeySize, Params) == 1;
}

void THmacSha1::Update(const uint8_t* P, size_t N) {
  if (Ctx && N > 0) EVP_MAC_update(static_cast<EVP_MAC_CTX*>(Ctx), P, N);
}

bool THmacSha1::Final(uint8_t (&Out)[kSize]) {
  size_t Len = 0;
  return Ctx && EVP_MAC_final(static_cast<EVP_MAC_CTX*>(Ctx), Out, &Len, kSize) == 1 &&
         Len == kSize;
}

bool SameBytes(const uint8_t* A, const uint8_t* B, size_t N) {
  return CRYPTO_memcmp(A, B, N) == 0;
}

void Wipe(void* P, size_t N) {
  OPENSSL_cleanse(P, N);
}

} // namespace crypto
