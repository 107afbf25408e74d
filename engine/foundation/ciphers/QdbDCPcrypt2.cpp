/*
 * Implements the parts of the hash and cipher base classes that do not depend on an algorithm:
 * feeding text and streams, checking keys and buffers, and keying from a text. Texts and streams
 * are turned into byte spans here and handed to the virtual Update, Encrypt and Decrypt of the
 * concrete class. Nothing here calls Reset, so successive calls on a cipher continue from whatever
 * state it keeps.
 */
#include "engine/foundation/ciphers/QdbDCPcrypt2.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/foundation/ciphers/QdbDCPbase64.h"
#include "platform/rtl/Stream.h"

namespace {

// The span points into the text and copies nothing, so it must not outlive it.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A multiple of both the 8-byte and the 16-byte block, so only the last piece of a stream can end
// in a partial block.
constexpr int32_t kStreamPiece = 8192;

// Passes up to Size bytes from In through Transform to Out; answers the bytes read.
template <typename Transform>
int64_t TransformStream(TStream& in, TStream& out, int64_t size, Transform transform) {
  std::vector<uint8_t> piece(kStreamPiece);
  int64_t done = 0;
  while (done < size) {
    // The minimum is taken in 64 bits before narrowing, so a very large size cannot overflow the
    // 32-bit count.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kStreamPiece, size - done));
    // A negative result from Read counts as nothing read, which keeps the span length valid and
    // ends the loop below.
    const int32_t got = std::max(0, in.Read(piece.data(), want));
    const std::span<uint8_t> bytes(piece.data(), static_cast<size_t>(got));
    transform(bytes);
    out.WriteBuffer(bytes.data(), got);
    done += got;
    // A short read is taken as the end of the stream. If it came earlier, the next piece would
    // start off a block boundary.
    if (got < want) break;
  }
  return done;
}

// Keys Cipher with the digest of Key under a new hash of HashType.
template <typename Text>
void InitWithDigest(TDCP_cipher& cipher, Text key, TDCP_hashclass hashType) {
  // Declared outside the try so that both the normal and the failing path can overwrite it with
  // 0xFF.
  std::vector<uint8_t> digest;
  try {
    std::unique_ptr<TDCP_hash> hash = hashType();
    digest.resize(static_cast<size_t>(hash->GetHashSize() + 7) / 8);
    hash->Init();
    hash->UpdateStr(key);
    hash->Final(digest);
    // MD5 with Blowfish gives min(128, 448), a 128-bit key. A digest longer than the cipher allows
    // is cut to the largest key size.
    cipher.Init(digest, std::min(hash->GetHashSize(), cipher.GetMaxKeySize()));
  } catch (const std::exception&) {
    // Whatever was thrown, even the "Invalid key size" of Init, leaves here as the one message
    // below.
    std::fill(digest.begin(), digest.end(), 0xFF);
    throw EDCP_cipher(u"Unable to allocate sufficient memory for hash digest");
  }
  std::fill(digest.begin(), digest.end(), 0xFF);
}

}  // namespace

void TDCP_hash::UpdateStr(std::string_view text) { Update(AsBytes(text)); }

void TDCP_hash::UpdateStr(std::u16string_view text) {
  // Two bytes a character, low byte first, in pieces so a long text needs no copy of its own.
  std::array<uint8_t, 512> piece;
  while (!text.empty()) {
    // At most 256 characters fit a piece, so a text of 600 goes in as 256, 256 and 88. U+0171
    // becomes the bytes 71 01. The byte order is fixed by the shifts, so the digest is the same on
    // any machine.
    const size_t n = std::min(text.size(), piece.size() / 2);
    for (size_t i = 0; i < n; ++i) {
      piece[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      piece[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    Update(std::span<const uint8_t>(piece.data(), 2 * n));
    text.remove_prefix(n);
  }
}

void TDCP_hash::UpdateStream(TStream& stream, int64_t size) {
  std::vector<uint8_t> piece(kStreamPiece);
  for (int64_t done = 0; done < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kStreamPiece, size - done));
    // Unlike the cipher streams, a short stream is an error here. Pieces read before it are
    // already part of the digest.
    stream.ReadBuffer(piece.data(), n);
    Update(std::span<const uint8_t>(piece.data(), static_cast<size_t>(n)));
    done += n;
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
  // Burning comes before the checks, so a refused key leaves the cipher uninitialised, not still
  // working with the old key. Burn is virtual, so the derived class clears its own tables too.
  if (fInitialized) Burn();
  // The size is known to be positive before it is cast for the length check. A partial byte rounds
  // up: 12 bits need 2 key bytes.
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

// An override clears its own key material and then calls up to its base, as TDCP_blowfish does, so
// that the flag is cleared as well.
void TDCP_cipher::Burn() { fInitialized = false; }

std::string TDCP_cipher::EncryptString(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  Encrypt(bytes, bytes);
  return Base64Encode(bytes);
}

std::string TDCP_cipher::DecryptString(std::string_view text) {
  std::vector<uint8_t> bytes = Base64Decode(text);
  Decrypt(bytes, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::u16string TDCP_cipher::EncryptString(std::u16string_view text) {
  std::vector<uint8_t> bytes = Utf16LeBytes(text);
  Encrypt(bytes, bytes);
  const std::string encoded = Base64Encode(bytes);
  // Base64 text is plain ASCII, so each character widens to one UTF-16 unit unchanged.
  return std::u16string(encoded.begin(), encoded.end());
}

std::u16string TDCP_cipher::DecryptString(std::u16string_view text) {
  std::vector<uint8_t> bytes = Base64Decode(text);
  Decrypt(bytes, bytes);
  return Utf16FromLeBytes(bytes);
}

int64_t TDCP_cipher::EncryptStream(TStream& inStream, TStream& outStream, int64_t size) {
  return TransformStream(inStream, outStream, size,
                         [this](std::span<uint8_t> bytes) { Encrypt(bytes, bytes); });
}

int64_t TDCP_cipher::DecryptStream(TStream& inStream, TStream& outStream, int64_t size) {
  return TransformStream(inStream, outStream, size,
                         [this](std::span<uint8_t> bytes) { Decrypt(bytes, bytes); });
}

// A longer output is accepted. The check lets a transform write as many bytes as it reads without
// testing each one.
void TDCP_cipher::CheckSizes(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  if (outdata.size() < indata.size()) throw EDCP_cipher(u"Output buffer too small");
}
