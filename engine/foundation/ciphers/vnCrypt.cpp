#include "engine/foundation/ciphers/vnCrypt.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "engine/foundation/ciphers/QdbDCPblowfish.h"
#include "engine/foundation/ciphers/QdbDCPmd5.h"
#include "engine/foundation/ciphers/QdbDCPrijndael.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/Exceptions.h"

namespace {

// --- Stored format constants -------------------------------------------------------------
// HashPassPhrase: the value starts at kHashSeed; the character at an odd 1-based position is
// weighted by kHashOddWeight, at an even one by kHashEvenWeight; after each character the
// value is rotated right by kHashRotation bits.
constexpr uint32_t kHashSeed = 0x51ED270B;
constexpr uint32_t kHashOddWeight = 0x9E3779B1;
constexpr uint32_t kHashEvenWeight = 0x7FEB352D;
constexpr int kHashRotation = 11;

// The fast scrambler's passes: per pass the addends of H and L and the masks of L and H.
struct ScramblePass {
  uint16_t addH, addL, maskL, maskH;
};
constexpr ScramblePass kScramblePasses[3] = {
    {0x3A6D, 0xC2B1, 0x5E3B, 0xA4D7},  // first pass, forward
    {0x71C5, 0x1F93, 0xB62E, 0x4C89},  // second pass, backward
    {0xD45B, 0x8E17, 0x29F4, 0xE36A},  // third pass, forward
};
// ------------------------------------------------------------------------------------------

// The scrambler's two 16-bit registers, started from the key's upper (H) and lower (L) half.
class ScrambleRegisters {
public:
  explicit ScrambleRegisters(uint32_t key) : H(uint16_t(key >> 16)), L(uint16_t(key)) {}

  // Advances the registers for the next byte (steps 1 to 3).
  void Step(const ScramblePass& pass) {
    const uint32_t sumH = uint32_t(H) + pass.addH;
    H = uint16_t(sumH);
    L = uint16_t(L + pass.addL + (sumH >> 16));
    // L moves left by one bit; H moves right, taking L's former top bit as its top bit; H's
    // former lowest bit enters the (now even) low byte of L.
    const uint16_t topOfL = L >> 15, lowOfH = H & 1;
    L = uint16_t((L << 1) | lowOfH);
    H = uint16_t((H >> 1) | (topOfL << 15));
    // When the low byte of L has an even number of set bits: both registers are masked, the
    // low byte of H and the high byte of L are exchanged and H is rotated right by one bit.
    if (std::popcount(unsigned(L & 0xFF)) % 2 == 0) {
      L ^= pass.maskL;
      H ^= pass.maskH;
      const uint16_t hLow = H & 0xFF, lHigh = L >> 8;
      H = std::rotr(uint16_t((H & 0xFF00) | lHigh), 1);
      L = uint16_t((L & 0x00FF) | (hLow << 8));
    }
  }

  uint8_t Keystream() const { return uint8_t(H >> 8); }

  // The cipher byte enters the low byte of L, which then enters the high byte of H (step 4).
  void Feed(uint8_t cipherByte) {
    L ^= cipherByte;
    H ^= uint16_t((L & 0xFF) << 8);
  }

private:
  uint16_t H, L;
};

void ScramblePassOver(std::span<uint8_t> data, uint32_t key, const ScramblePass& pass,
                      bool backward, bool decrypt) {
  ScrambleRegisters regs(key);
  const size_t n = data.size();
  for (size_t k = 0; k < n; ++k) {
    uint8_t& byte = data[backward ? n - 1 - k : k];
    regs.Step(pass);
    if (decrypt) {
      const uint8_t cipherByte = byte;
      byte = uint8_t(cipherByte - regs.Keystream());
      regs.Feed(cipherByte);
    } else {
      byte = uint8_t(byte + regs.Keystream());
      regs.Feed(byte);
    }
  }
}

// The part of a key after its last ";", or the whole key.
std::u16string_view CodeText(std::u16string_view key) {
  const size_t semicolon = key.rfind(u';');
  return semicolon == std::u16string_view::npos ? key : key.substr(semicolon + 1);
}

// A decimal 32-bit integer with an optional sign, or nothing.
std::optional<int32_t> ParseDecimalInt32(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

TQdbEncryptionMethod EncryptionMethodToPublic(uint8_t stored) {
  switch (stored & 0x7F) {
    case emProtection: return temProtection;
    case emClassic1:
    case emClassic5: return temClassic;
    case emFast: return temFastEncrypt;
    case emBlowfish: return temBlowfish;
    case emRijndael: return temRijndael;
    default: return temNone;
  }
}

TvnEncryptionMethod EncryptionMethodToStored(uint8_t publicMethod) {
  switch (publicMethod & 0x7F) {
    case temProtection: return emProtection;
    case temClassic: return emClassic5;
    case temFastEncrypt: return emFast;
    case temBlowfish: return emBlowfish;
    case temRijndael: return emRijndael;
    default: return emNone;
  }
}

void TQdbFastEncryption::EncryptBlock(std::span<uint8_t> data) { FastScramble(data, FKey); }

void TQdbFastEncryption::DecryptBlock(std::span<uint8_t> data) { FastUnscramble(data, FKey); }

TQdbDCPEncryption::TQdbDCPEncryption(std::unique_ptr<TDCP_blockcipher> cipher,
                                     std::u16string_view passPhrase)
    : FCipher(std::move(cipher)) {
  std::array<uint8_t, 16> digest = PassPhraseDigest(passPhrase);
  FCipher->SetCipherMode(cmCBC);
  FCipher->Init(digest, 128);
  digest.fill(0xFF);
}

TQdbDCPEncryption::~TQdbDCPEncryption() = default;

void TQdbDCPEncryption::EncryptBlock(std::span<uint8_t> data) {
  FCipher->Reset();
  FCipher->Encrypt(data, data);
}

void TQdbDCPEncryption::DecryptBlock(std::span<uint8_t> data) {
  FCipher->Reset();
  FCipher->Decrypt(data, data);
}

TQdbBlowfishEncryption::TQdbBlowfishEncryption(std::u16string_view passPhrase)
    : TQdbDCPEncryption(std::make_unique<TDCP_blowfish>(), passPhrase) {}

TQdbRijndaelEncryption::TQdbRijndaelEncryption(std::u16string_view passPhrase)
    : TQdbDCPEncryption(std::make_unique<TDCP_rijndael>(), passPhrase) {}

std::array<uint8_t, 16> PassPhraseDigest(std::u16string_view passPhrase) {
  TDCP_md5 hash;
  hash.Init();
  hash.UpdateStr(passPhrase);
  std::array<uint8_t, 16> digest;
  hash.Final(digest);
  return digest;
}

uint32_t HashPassPhrase(std::u16string_view text) {
  uint32_t value = kHashSeed;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t weight = (i % 2 == 0) ? kHashOddWeight : kHashEvenWeight;  // p = i + 1
    value = std::rotr(uint32_t(value + uint32_t(text[i]) * weight), kHashRotation);
  }
  return value;
}

void FastScramble(std::span<uint8_t> data, uint32_t key) {
  ScramblePassOver(data, key, kScramblePasses[0], false, false);
  ScramblePassOver(data, key, kScramblePasses[1], true, false);
  ScramblePassOver(data, key, kScramblePasses[2], false, false);
}

void FastUnscramble(std::span<uint8_t> data, uint32_t key) {
  ScramblePassOver(data, key, kScramblePasses[2], false, true);
  ScramblePassOver(data, key, kScramblePasses[1], true, true);
  ScramblePassOver(data, key, kScramblePasses[0], false, true);
}

std::string StoredPasswordEncodeA(std::string_view text) {
  std::string out(text.rbegin(), text.rend());
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

std::u16string StoredPasswordEncodeW(std::u16string_view text) {
  std::u16string out(text.rbegin(), text.rend());
  for (char16_t& c : out) c = static_cast<char16_t>(~c);
  return out;
}

TvnCryptor::TvnCryptor() = default;

TvnCryptor::~TvnCryptor() = default;

bool TvnCryptor::CanBeClassic() const { return FKey.find(u';') != std::u16string::npos; }

std::unique_ptr<TQdbEncryption> TvnCryptor::CreateEncryption() const {
  if (FEncryptionMethod == emNone) return std::make_unique<TQdbNoEncryption>();
  if (FKey.empty()) return nullptr;
  switch (FEncryptionMethod) {
    case emProtection: return std::make_unique<TQdbNoEncryption>();
    case emClassic1: {
      const std::optional<int32_t> code = ParseDecimalInt32(CodeText(FKey));
      if (!code) return nullptr;
      return std::make_unique<TQdbFastEncryption>(static_cast<uint32_t>(*code));
    }
    case emClassic5: return std::make_unique<TQdbFastEncryption>(HashPassPhrase(CodeText(FKey)));
    case emFast: return std::make_unique<TQdbFastEncryption>(HashPassPhrase(FKey));
    case emBlowfish: return std::make_unique<TQdbBlowfishEncryption>(FKey);
    case emRijndael: return std::make_unique<TQdbRijndaelEncryption>(FKey);
    default: return nullptr;
  }
}

bool TvnCryptor::Initialize() {
  FEncryption.reset();
  if (FEncryptionMethod != emNone && FKey.empty()) return false;
  FEncryption = CreateEncryption();
  return FEncryption != nullptr;
}

void TvnCryptor::Reset() { FEncryption.reset(); }

bool TvnCryptor::IsCorrectEncryption(TQdbEncryption* encryption) const {
  if (!FEncryption || !encryption) return !FEncryption && !encryption;
  constexpr int kCount = 1000;
  std::vector<uint8_t> buffer(4 * kCount);
  for (int i = 0; i < kCount; ++i) TvnMemory::WriteInt32(buffer, 4 * size_t(i), i);
  FEncryption->EncryptBlock(buffer);
  encryption->DecryptBlock(buffer);
  for (int i = 0; i < kCount; ++i)
    if (TvnMemory::ReadInt32(buffer, 4 * size_t(i)) != i) return false;
  return true;
}

std::u16string TvnCryptor::Password() const {
  switch (FEncryptionMethod) {
    case emClassic1: {
      const size_t semicolon = FKey.rfind(u';');
      if (semicolon == std::u16string::npos) throw Exception(u"Invalid Key");
      std::u16string password = FKey.substr(0, std::min<size_t>(semicolon, 10));
      for (char16_t& c : password)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      return password;
    }
    case emProtection: return FKey.substr(0, 10);
    default: return std::u16string();
  }
}
