// OpenSSL's libcrypto behind crypto_backend.h. The library is opened on first
// use, not linked: its load-time relocations were most of the start-up time of
// every run, and only encrypted entries need it.
#include "extract/crypto/crypto_backend.h"

#include "platform/SharedLibrary.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>

namespace crypto {

namespace {

// Every function called through the table. Each name listed here is reached as a member of
// TLibCrypto, as L->Name(...), once Lib() returns a table.
#define KIVZIP_CRYPTO_FUNCTIONS(X)                                                               \
  X(PKCS5_PBKDF2_HMAC_SHA1)                                                                     \
  X(EVP_CIPHER_CTX_new)                                                                         \
  X(EVP_CIPHER_CTX_free)                                                                        \
  X(EVP_CIPHER_CTX_set_padding)                                                                 \
  X(EVP_aes_128_ecb)                                                                            \
  X(EVP_aes_192_ecb)                                                                            \
  X(EVP_aes_256_ecb)                                                                            \
  X(EVP_EncryptInit_ex)                                                                         \
  X(EVP_EncryptUpdate)                                                                          \
  X(EVP_MAC_fetch)                                                                              \
  X(EVP_MAC_free)                                                                               \
  X(EVP_MAC_CTX_new)                                                                            \
  X(EVP_MAC_CTX_free)                                                                           \
  X(EVP_MAC_init)                                                                               \
  X(EVP_MAC_update)                                                                             \
  X(EVP_MAC_final)                                                                              \
  X(OSSL_PARAM_construct_utf8_string)                                                           \
  X(OSSL_PARAM_construct_end)                                                                   \
  X(CRYPTO_memcmp)

struct TLibCrypto {
  KIVZIP_LIBRARY_TABLE(KIVZIP_CRYPTO_FUNCTIONS)
};

// Null when the library or one of its functions is missing.
const TLibCrypto* Lib() {
  return LoadLibraryTable<TLibCrypto>(kLibraryName);
}

} // namespace

// True when the library and every listed function loaded.
bool Available() {
  return Lib() != nullptr;
}

bool Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    unsigned Iterations, uint8_t* Out, size_t OutSize) {
  // Sizes pass to the library as int. The result is false without the library or when the
  // derivation reports failure.
  const TLibCrypto* L = Lib();
  return L && L->PKCS5_PBKDF2_HMAC_SHA1(Password.data(), int(Password.size()), Salt,
                                        int(SaltSize), int(Iterations), int(OutSize), Out) == 1;
}

// A context exists only once the library was loaded.
TAesCtrLe::~TAesCtrLe() {
  // Stream holds key stream bytes, which are wiped so they do not outlive the object.
  if (Ctx) Lib()->EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(Ctx));
  Wipe(Stream, sizeof(Stream));
}

bool TAesCtrLe::Init(const uint8_t* Key, size_t KeySize) {
  const TLibCrypto* L = Lib();
  if (!L) return false;
  // ECB over raw counter blocks: counter mode is built here because the counter is little-endian.
  // Any other key size fails.
  const EVP_CIPHER* Cipher = KeySize == 16   ? L->EVP_aes_128_ecb()
                             : KeySize == 24 ? L->EVP_aes_192_ecb()
                             : KeySize == 32 ? L->EVP_aes_256_ecb()
                                             : nullptr;
  if (!Cipher) return false;
  // Frees the context of any earlier Init on this object.
  L->EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(Ctx));
  auto* C = L->EVP_CIPHER_CTX_new();
  // Stored before the checks, so the destructor frees it even when initialisation fails.
  Ctx = C;
  if (!C || L->EVP_EncryptInit_ex(C, Cipher, nullptr, Key, nullptr) != 1) return false;
  // No padding: NextBlocks always passes whole blocks and expects the same count back.
  L->EVP_CIPHER_CTX_set_padding(C, 0);
  std::fill(Counter, Counter + 16, 0);
  // A full Used makes the first Apply call NextBlocks, which increments before use, so the first
  // block encrypts counter 1.
  Used = sizeof(Stream);
  return true;
}

// The next counter blocks, encrypted in one call.
void TAesCtrLe::NextBlocks() {
  uint8_t Blocks[sizeof(Stream)];
  for (size_t B = 0; B < sizeof(Stream); B += 16) {
    // Little-endian increment: byte 0 goes first, and the carry moves on while a byte wraps to
    // zero, so 0xFF,0x00,... becomes 0x00,0x01,...
    for (int I = 0; I < 16 && ++Counter[I] == 0; ++I) {
    }
    std::copy(Counter, Counter + 16, Blocks + B);
  }
  int Len = 0;
  // One call turns all 32 blocks, 512 bytes, into key stream.
  Lib()->EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(Ctx), Stream, &Len, Blocks,
                           int(sizeof(Blocks)));
  Used = 0;
}

void TAesCtrLe::Apply(uint8_t* P, size_t N) {
  while (N > 0) {
    if (Used == sizeof(Stream)) NextBlocks();
    // N may span refills: with Used at 512, N = 700 takes 512 bytes from one refill and 188 from
    // the next, leaving Used at 188.
    const size_t K = std::min(N, sizeof(Stream) - Used);
    for (size_t I = 0; I < K; ++I) P[I] ^= Stream[Used + I];
    Used += K;
    P += K;
    N -= K;
  }
}

THmacSha1::~THmacSha1() {
  // Mac is set only after Lib() succeeded, so the library is there to free both objects.
  if (!Mac) return;
  const TLibCrypto* L = Lib();
  L->EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(Ctx)); // wipes the key
  L->EVP_MAC_free(static_cast<EVP_MAC*>(Mac));
}

bool THmacSha1::Init(const uint8_t* Key, size_t KeySize) {
  const TLibCrypto* L = Lib();
  if (!L) return false;
  // The HMAC algorithm is fetched once and reused by later calls to Init.
  if (!Mac) Mac = L->EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!Mac) return false;
  L->EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(Ctx));
  Ctx = L->EVP_MAC_CTX_new(static_cast<EVP_MAC*>(Mac));
  if (!Ctx) return false;
  // A writable copy, because the parameter takes a char pointer; a size of 0 lets the library take
  // the string's length.
  char Digest[] = "SHA1";
  const OSSL_PARAM Params[] = {
      L->OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0),
      L->OSSL_PARAM_construct_end()};
  return L->EVP_MAC_init(static_cast<EVP_MAC_CTX*>(Ctx), Key, KeySize, Params) == 1;
}

void THmacSha1::Update(const uint8_t* P, size_t N) {
  // Ignored when Init never made a context.
  if (Ctx && N > 0) Lib()->EVP_MAC_update(static_cast<EVP_MAC_CTX*>(Ctx), P, N);
}

bool THmacSha1::Final(uint8_t (&Out)[kSize]) {
  size_t Len = 0;
  // Fails unless the library produced exactly 20 bytes.
  return Ctx && Lib()->EVP_MAC_final(static_cast<EVP_MAC_CTX*>(Ctx), Out, &Len, kSize) == 1 &&
         Len == kSize;
}

// Without the library no code was ever computed, so nothing can match.
bool SameBytes(const uint8_t* A, const uint8_t* B, size_t N) {
  const TLibCrypto* L = Lib();
  return L && L->CRYPTO_memcmp(A, B, N) == 0;
}

// glibc's explicit_bzero is not removed as a dead store, and needs no library.
void Wipe(void* P, size_t N) {
  explicit_bzero(P, N);
}

} // namespace crypto
