// The only door to the cryptographic library: key derivation, AES, HMAC-SHA1.
// Nothing here is written by hand; secrets are wiped when their holders go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace crypto {

// The library this door opens on first use.
inline constexpr const char* kLibraryName = "libcrypto.so.3";

// False when the library cannot be loaded; every operation then fails.
bool Available();

// PBKDF2 with HMAC-SHA1 (RFC 2898). False when the library refuses.
bool Pbkdf2HmacSha1(const std::string& Password, const uint8_t* Salt, size_t SaltSize,
                    unsigned Iterations, uint8_t* Out, size_t OutSize);

// AES in counter mode with a 128-bit little-endian counter starting at 1,
// as WinZip's AES entries use it. Apply both encrypts and decrypts.
class TAesCtrLe {
public:
  TAesCtrLe() = default;
  TAesCtrLe(const TAesCtrLe&) = delete;
  TAesCtrLe& operator=(const TAesCtrLe&) = delete;
  ~TAesCtrLe();
  bool Init(const uint8_t* Key, size_t KeySize); // 16, 24 or 32 bytes
  void Apply(uint8_t* P, size_t N);

private:
  void NextBlocks();
  void* Ctx = nullptr;
  uint8_t Counter[16] = {};
  uint8_t Stream[512] = {}; // key stream of 32 counter blocks
  size_t Used = sizeof(Stream);
};

class THmacSha1 {
public:
  static constexpr size_t kSize = 20;
  THmacSha1() = default;
  THmacSha1(const THmacSha1&) = delete;
  THmacSha1& operator=(const THmacSha1&) = delete;
  ~THmacSha1();
  bool Init(const uint8_t* Key, size_t KeySize);
  void Update(const uint8_t* P, size_t N);
  bool Final(uint8_t (&Out)[kSize]);

private:
  void* Mac = nullptr;
  void* Ctx = nullptr;
};

// Comparison whose time does not depend on where the bytes differ.
bool SameBytes(const uint8_t* A, const uint8_t* B, size_t N);
void Wipe(void* P, size_t N);

} // namespace crypto
