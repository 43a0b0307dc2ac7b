// Decryption of ZIP entries: an input stage between the archive's bytes and
// the entry's decoder (the driver applies it to every byte it fetches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TInputStage {
public:
  virtual ~TInputStage() = default;
  virtual void Apply(uint8_t* P, size_t N) = 0;
  // Bytes after the entry's data that belong to the stage (WinZip AES: the
  // authentication code), and their check once all data has passed.
  virtual size_t TrailerSize() const { return 0; }
  virtual bool CheckTrailer(const uint8_t*) { return true; }
};

// Traditional PKWARE encryption: a 12-byte header whose last byte, decrypted,
// must equal Check. Null for a wrong password.
inline constexpr size_t kZipCryptoHeaderSize = 12;
std::unique_ptr<TInputStage> OpenZipCrypto(const std::string& Password, const uint8_t* Header,
                                           uint8_t Check);

// WinZip AES: the 0x9901 extra field, then salt and a 2-byte verifier before
// the data, and a 10-byte authentication code after it.
struct TAesField {
  uint16_t Version = 0; // 1: AE-1 (CRC stored), 2: AE-2 (no CRC)
  uint8_t Strength = 0; // 1, 2, 3: 128, 192, 256 bits
  uint16_t Method = 0;  // the method of the encrypted data
};
// The field among the extra fields; false when absent or malformed.
bool FindAesField(const std::vector<uint8_t>& Extra, TAesField& Field);
size_t AesHeaderSize(uint8_t Strength); // salt + verifier
inline constexpr size_t kAesMacSize = 10;
// Null for a wrong password (or a library failure, which cannot be told apart).
std::unique_ptr<TInputStage> OpenWinZipAes(const std::string& Password, uint8_t Strength,
                                           const uint8_t* Header);
