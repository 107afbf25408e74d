/*
 * Holds the shared base of the hashes and ciphers: text input, state checks and string encryption.
 * A text key is hashed, and the digest keys the cipher through its virtual Init. Strings are
 * encrypted as bytes and carried as base64, and decryption undoes the two steps in reverse order.
 */
#include "engine/foundation/QdbDCPcrypt2.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/foundation/QdbDCPbase64.h"

namespace {

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Keys Cipher with the digest of Key under a new hash of HashType.
template <typename Text>
void InitWithDigest(TDCP_cipher& cipher, Text key, TDCP_hashclass hashType) {
  // Declared outside the try block so that the handler can overwrite the key material too.
  std::vector<uint8_t> digest;
  try {
    std::unique_ptr<TDCP_hash> hash = hashType();
    digest.resize(static_cast<size_t>(hash->GetHashSize() + 7) / 8);
    hash->Init();
    hash->UpdateStr(key);
    hash->Final(digest);
    // Both sizes are in bits. A 160-bit digest for a cipher that takes at most 128 bits is used by
    // its first 16 bytes.
    cipher.Init(digest, std::min(hash->GetHashSize(), cipher.GetMaxKeySize()));
  } catch (const std::exception&) {
    std::fill(digest.begin(), digest.end(), 0xFF);
    throw EDCP_cipher(u"Unable to allocate sufficient memory for hash digest");
  }
  std::fill(digest.begin(), digest.end(), 0xFF);
}

}  // namespace

void TDCP_hash::UpdateStr(std::string_view text) { Update(AsBytes(text)); }

// The same text hashes differently in its two forms: "ab" feeds 61 62 here as 8-bit text, but 61
// 00 62 00 as UTF-16, so the two key a cipher differently. An empty text makes no Update call.
void TDCP_hash::UpdateStr(std::u16string_view text) {
  // Two bytes a character, low byte first, in pieces so a long text needs no copy of its own.
  std::array<uint8_t, 512> piece;
  while (!text.empty()) {
    const size_t n = std::min(text.size(), piece.size() / 2);
    for (size_t i = 0; i < n; ++i) {
      piece[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      piece[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    Update(std::span<const uint8_t>(piece.data(), 2 * n));
    text.remove_prefix(n);
  }
}

void TDCP_hash::CheckInitialized() const {
  if (!fInitialized) throw EDCP_hash(u"Hash not initialized");
}

void TDCP_hash::CheckDigestSize(std::span<uint8_t> digest) const {
  if (digest.size() < static_cast<size_t>(GetHashSize() / 8))
    throw EDCP_hash(u"Digest buffer too small");
}

bool TDCP_cipher::SelfTest() { return false; }

void TDCP_cipher::Init(std::span<const uint8_t> key, int size, std::span<const uint8_t>) {
  // Burn is virtual, so a derived cipher clears its own state as well. It runs before the size
  // check, so a refused key leaves the cipher uninitialized.
  if (fInitialized) Burn();
  if (size <= 0 || size % 4 != 0 || size > GetMaxKeySize() ||
      key.size() < static_cast<size_t>(size + 7) / 8)
    throw EDCP_cipher(u"Invalid key size");
  fInitialized = true;
}

void TDCP_cipher::InitStr(std::string_view key, TDCP_hashclass hashType) {
  InitWithDigest(*this, key, hashType);
}

void TDCP_cipher::InitStr(std::u16string_view key, TDCP_hashclass hashType) {
  InitWithDigest(*this, key, hashType);
}

void TDCP_cipher::Burn() { fInitialized = false; }

std::string TDCP_cipher::EncryptString(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Input and output are the same buffer, so an Encrypt or Decrypt override has to work in place.
  Encrypt(bytes, bytes);
  return Base64Encode(bytes);
}

std::string TDCP_cipher::DecryptString(std::string_view text) {
  // Invalid base64 raises here, before Decrypt can advance the cipher's state.
  std::vector<uint8_t> bytes = Base64Decode(text);
  Decrypt(bytes, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::u16string TDCP_cipher::EncryptString(std::u16string_view text) {
  std::vector<uint8_t> bytes = Utf16LeBytes(text);
  Encrypt(bytes, bytes);
  const std::string encoded = Base64Encode(bytes);
  // Base64 text is plain ASCII, so widening it character by character is exact.
  return std::u16string(encoded.begin(), encoded.end());
}

std::u16string TDCP_cipher::DecryptString(std::u16string_view text) {
  std::vector<uint8_t> bytes = Base64Decode(text);
  Decrypt(bytes, bytes);
  return Utf16FromLeBytes(bytes);
}

void TDCP_cipher::CheckSizes(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  if (outdata.size() < indata.size()) throw EDCP_cipher(u"Output buffer too small");
}
