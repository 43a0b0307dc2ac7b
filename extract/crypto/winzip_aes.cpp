// WinZip AES entries: keys from PBKDF2-HMAC-SHA1 (1000 rounds, the stored
// salt), a 2-byte password verifier, AES-CTR over the data and HMAC-SHA1 over
// the encrypted data, of which the first 10 bytes are stored after it.
#include "extract/crypto/ZipEncryption.h"

#include "archive/ByteOrder.h"
#include "extract/crypto/crypto_backend.h"

namespace {
constexpr unsigned kIterations = 1000;

// Key bytes per strength: 1, 2 and 3 give 16, 24 and 32; anything else gives 0.
size_t KeySize(uint8_t Strength) {
  return Strength >= 1 && Strength <= 3 ? size_t(8 + 8 * Strength) : 0;
}

class TWinZipAes final : public TInputStage {
public:
  bool Init(const uint8_t* AesKey, const uint8_t* MacKey, size_t Size) {
    return Cipher.Init(AesKey, Size) && Mac.Init(MacKey, Size);
  }
  void Apply(uint8_t* P, size_t N) override {
    Mac.Update(P, N); // the code covers the encrypted bytes
    Cipher.Apply(P, N);
  }
  size_t TrailerSize() const override { return kAesMacSize; }
  bool CheckTrailer(const uint8_t* Stored) override {
    uint8_t Code[crypto::THmacSha1::kSize];
    // Only the first 10 of the 20 HMAC bytes are stored, so only those are compared.
    return Mac.Final(Code) && crypto::SameBytes(Code, Stored, kAesMacSize);
  }

private:
  crypto::TAesCtrLe Cipher;
  crypto::THmacSha1 Mac;
};
} // namespace

bool FindAesField(const std::vector<uint8_t>& Extra, TAesField& Field) {
  // Extra fields are records of a 16-bit id, a 16-bit size and the data, all little-endian; a
  // record that runs past the end stops the walk.
  for (size_t At = 0; At + 4 <= Extra.size();) {
    const uint16_t Id = le16(&Extra[At]), Size = le16(&Extra[At + 2]);
    if (At + 4 + Size > Extra.size()) break;
    // Seven bytes: version (2), the letters AE (2), strength (1) and method (2).
    if (Id == 0x9901 && Size >= 7) {
      const uint8_t* P = &Extra[At + 4];
      if (P[2] != 'A' || P[3] != 'E') return false;
      Field.Version = le16(P);
      Field.Strength = P[4];
      Field.Method = le16(P + 5);
      return KeySize(Field.Strength) != 0;
    }
    At += 4 + Size;
  }
  return false;
}

size_t AesHeaderSize(uint8_t Strength) {
  // The salt is half the key, so strength 3 gives 16 + 2 = 18.
  return KeySize(Strength) / 2 + 2;
}

std::unique_ptr<TInputStage> OpenWinZipAes(const std::string& Password, uint8_t Strength,
                                           const uint8_t* Header) {
  const size_t Size = KeySize(Strength);
  if (Size == 0) return nullptr;
  // Holds the AES key, then the MAC key, then the 2-byte verifier; 66 bytes at most.
  uint8_t Keys[2 * 32 + 2];
  if (!crypto::Pbkdf2HmacSha1(Password, Header, Size / 2, kIterations, Keys, 2 * Size + 2))
    return nullptr;
  std::unique_ptr<TWinZipAes> S;
  // The verifier is stored right after the salt; a mismatch returns null, as for a wrong password.
  if (Keys[2 * Size] == Header[Size / 2] && Keys[2 * Size + 1] == Header[Size / 2 + 1]) {
    S = std::make_unique<TWinZipAes>();
    if (!S->Init(Keys, Keys + Size, Size)) S.reset();
  }
  // The keys are wiped on every path out.
  crypto::Wipe(Keys, sizeof(Keys));
  return S;
}
