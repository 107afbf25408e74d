/*
 * Implements the chaining modes on top of the single-block routines that a concrete cipher
 * supplies. Init sets the key and the start value IV, Reset copies IV to the running value CV, and
 * Encrypt and Decrypt pick the routine for the current mode. The mode routines call Prepare to
 * copy the input to the output and then work there in place. CV carries over from call to call, so
 * data may be split at block boundaries, and Reset is needed before decrypting what the same
 * object has just encrypted.
 */
#include "engine/foundation/ciphers/QdbDCPblockciphers.h"

#include <algorithm>
#include <cstring>

namespace {

void XorInto(uint8_t* data, const uint8_t* with, size_t n) {
  for (size_t i = 0; i < n; ++i) data[i] ^= with[i];
}

// Runs Action with the cipher switched to Mode, restoring the previous mode afterwards.
template <typename Action>
auto WithMode(TDCP_blockcipher& cipher, TDCP_ciphermode mode, Action action) {
  const TDCP_ciphermode previous = cipher.CipherMode();
  cipher.SetCipherMode(mode);
  // The destructor puts the mode back even when the action throws, for instance on invalid base64.
  struct Restore {
    TDCP_blockcipher& cipher;
    TDCP_ciphermode mode;
    ~Restore() { cipher.SetCipherMode(mode); }
  } restore{cipher, previous};
  return action();
}

}  // namespace

void TDCP_blockcipher::Init(std::span<const uint8_t> key, int size,
                            std::span<const uint8_t> initVector) {
  // Checked before anything changes, so a short vector leaves an already initialized cipher usable
  // as it was.
  if (!initVector.empty() && initVector.size() < fBlockBytes)
    throw EDCP_blockcipher(u"Invalid initialization vector size");
  // This comes first because it may call Burn, which overwrites IV. It also sets the flag that
  // Reset checks, and SetupKey must have run before EncryptBlock can derive the default IV.
  TDCP_cipher::Init(key, size, initVector);
  SetupKey(key, size);
  if (initVector.empty()) {
    IV.fill(0);
    EncryptBlock(IV.data());
  } else {
    std::memcpy(IV.data(), initVector.data(), fBlockBytes);
  }
  Reset();
}

void TDCP_blockcipher::Burn() {
  IV.fill(0xFF);
  CV.fill(0xFF);
  TDCP_cipher::Burn();
}

void TDCP_blockcipher::Reset() {
  CheckInitialized();
  // IV itself stays as it was, so the same stream can be started again at will.
  CV = IV;
}

void TDCP_blockcipher::Encrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  switch (fCipherMode) {
    case cmCBC: return EncryptCBC(indata, outdata);
    case cmCFB8bit: return EncryptCFB8bit(indata, outdata);
    case cmCFBblock: return EncryptCFBblock(indata, outdata);
    case cmOFB: return EncryptOFB(indata, outdata);
    case cmCTR: return EncryptCTR(indata, outdata);
  }
  // Reached when the mode holds a value outside the enumeration.
  throw EDCP_blockcipher(u"Invalid cipher mode");
}

void TDCP_blockcipher::Decrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  switch (fCipherMode) {
    case cmCBC: return DecryptCBC(indata, outdata);
    case cmCFB8bit: return DecryptCFB8bit(indata, outdata);
    case cmCFBblock: return DecryptCFBblock(indata, outdata);
    case cmOFB: return DecryptOFB(indata, outdata);
    case cmCTR: return DecryptCTR(indata, outdata);
  }
  throw EDCP_blockcipher(u"Invalid cipher mode");
}

// The string forms do not reset CV. Strings encrypted one after another form one stream and must
// be decrypted in the same order from the same starting CV.
std::string TDCP_blockcipher::EncryptString(std::string_view text) {
  return WithMode(*this, cmCFB8bit, [&] { return TDCP_cipher::EncryptString(text); });
}

std::string TDCP_blockcipher::DecryptString(std::string_view text) {
  return WithMode(*this, cmCFB8bit, [&] { return TDCP_cipher::DecryptString(text); });
}

std::u16string TDCP_blockcipher::EncryptString(std::u16string_view text) {
  return WithMode(*this, cmCFB8bit, [&] { return TDCP_cipher::EncryptString(text); });
}

std::u16string TDCP_blockcipher::DecryptString(std::u16string_view text) {
  return WithMode(*this, cmCFB8bit, [&] { return TDCP_cipher::DecryptString(text); });
}

void TDCP_blockcipher::SetIV(std::span<const uint8_t> value) {
  CheckInitialized();
  if (value.size() < fBlockBytes) throw EDCP_blockcipher(u"Invalid initialization vector size");
  std::memcpy(IV.data(), value.data(), fBlockBytes);
  Reset();
}

void TDCP_blockcipher::GetIV(std::span<uint8_t> value) const {
  CheckInitialized();
  if (value.size() < fBlockBytes) throw EDCP_blockcipher(u"Invalid initialization vector size");
  // This is the point the chain has reached, not the starting vector; passing it to SetIV later,
  // under the same key and mode, resumes the chain there.
  std::memcpy(value.data(), CV.data(), fBlockBytes);
}

void TDCP_blockcipher::EncryptECB(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  CheckInitialized();
  if (indata.size() < fBlockBytes || outdata.size() < fBlockBytes)
    throw EDCP_blockcipher(u"Invalid block size");
  // One block is processed even if the spans are longer, and neither IV nor CV takes part. memmove
  // allows the two spans to overlap.
  std::memmove(outdata.data(), indata.data(), fBlockBytes);
  EncryptBlock(outdata.data());
}

void TDCP_blockcipher::DecryptECB(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  CheckInitialized();
  if (indata.size() < fBlockBytes || outdata.size() < fBlockBytes)
    throw EDCP_blockcipher(u"Invalid block size");
  std::memmove(outdata.data(), indata.data(), fBlockBytes);
  DecryptBlock(outdata.data());
}

void TDCP_blockcipher::EncryptCBC(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  size_t i = 0;
  for (; i + b <= data.size(); i += b) {
    // CV serves as the work buffer: after the encryption it holds the ciphertext block, which is
    // already the chaining value for the next one.
    XorInto(CV.data(), &data[i], b);
    EncryptBlock(CV.data());
    std::memcpy(&data[i], CV.data(), b);
  }
  // With 16-byte blocks, 20 bytes make one chained block and a tail of 4 bytes. Input shorter than
  // a block is all tail.
  if (i < data.size()) XorInto(&data[i], EncryptedCV(), data.size() - i);
}

// An override that handles several blocks at once must give the same result as this loop, since
// chaining is left to the caller.
void TDCP_blockcipher::DecryptBlocks(uint8_t* blocks, size_t count) const {
  for (size_t i = 0; i < count; ++i) DecryptBlock(blocks + i * fBlockBytes);
}

void TDCP_blockcipher::DecryptCBC(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  // The whole blocks go in runs of up to 8: the run's ciphertext is kept, the run decrypted
  // at once, and each block XORed with the ciphertext before it (the first with CV).
  constexpr size_t kRun = 8;
  // Sized for the largest block, 16 bytes; the copy is needed because decryption overwrites the
  // ciphertext in place.
  std::array<uint8_t, 16 * kRun> cipherText;
  const size_t whole = data.size() / b * b;
  for (size_t i = 0; i < whole;) {
    // Twenty blocks of 16 bytes go in runs of 128, 128 and 64 bytes.
    const size_t bytes = std::min(kRun * b, whole - i);
    std::memcpy(cipherText.data(), &data[i], bytes);
    DecryptBlocks(&data[i], bytes / b);
    XorInto(&data[i], CV.data(), b);
    // Shifted by one block, so that block k + 1 meets ciphertext block k; for a run of a single
    // block the length is zero.
    XorInto(&data[i + b], cipherText.data(), bytes - b);
    // The last ciphertext block of the run links it to the next run or to the tail.
    std::memcpy(CV.data(), &cipherText[bytes - b], b);
    i += bytes;
  }
  // The tail was XORed with the encrypted CV, so undoing it takes EncryptBlock again, not
  // DecryptBlock.
  if (whole < data.size()) XorInto(&data[whole], EncryptedCV(), data.size() - whole);
}

void TDCP_blockcipher::EncryptCFB8bit(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  std::array<uint8_t, 16> temp;
  for (uint8_t& byte : data) {
    // EncryptBlock overwrites its argument, and CV is still needed for the shift, so a copy is
    // encrypted. This costs one block encryption per data byte.
    temp = CV;
    EncryptBlock(temp.data());
    byte ^= temp[0];
    std::memmove(CV.data(), CV.data() + 1, b - 1);
    // The byte is ciphertext by now, after the XOR.
    CV[b - 1] = byte;
  }
}

void TDCP_blockcipher::DecryptCFB8bit(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  std::array<uint8_t, 16> temp;
  for (uint8_t& byte : data) {
    temp = CV;
    EncryptBlock(temp.data());
    std::memmove(CV.data(), CV.data() + 1, b - 1);
    // Here the byte must enter CV before the XOR turns it into plaintext, or the two directions
    // would drift apart.
    CV[b - 1] = byte;
    byte ^= temp[0];
  }
}

void TDCP_blockcipher::EncryptCFBblock(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  size_t i = 0;
  for (; i + b <= data.size(); i += b) {
    XorInto(&data[i], EncryptedCV(), b);
    // EncryptedCV left the keystream in CV; the ciphertext replaces it.
    std::memcpy(CV.data(), &data[i], b);
  }
  if (i < data.size()) XorInto(&data[i], EncryptedCV(), data.size() - i);
}

void TDCP_blockcipher::DecryptCFBblock(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  const size_t b = fBlockBytes;
  std::array<uint8_t, 16> cipherBlock;
  size_t i = 0;
  for (; i + b <= data.size(); i += b) {
    // Saved first, because the XOR below turns the block into plaintext while CV needs the
    // ciphertext.
    std::memcpy(cipherBlock.data(), &data[i], b);
    XorInto(&data[i], EncryptedCV(), b);
    std::memcpy(CV.data(), cipherBlock.data(), b);
  }
  if (i < data.size()) XorInto(&data[i], EncryptedCV(), data.size() - i);
}

void TDCP_blockcipher::EncryptOFB(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  for (size_t i = 0; i < data.size(); i += fBlockBytes)
    XorInto(&data[i], EncryptedCV(), std::min(fBlockBytes, data.size() - i));
}

void TDCP_blockcipher::DecryptOFB(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  // CV depends on the keystream alone, not on the data, so the same XOR serves both directions.
  EncryptOFB(indata, outdata);
}

void TDCP_blockcipher::EncryptCTR(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  std::span<uint8_t> data = Prepare(indata, outdata);
  std::array<uint8_t, 16> keystream;
  for (size_t i = 0; i < data.size(); i += fBlockBytes) {
    // The counter is copied before it moves on. A tail also uses up a counter value: after 5 bytes
    // of a 16-byte block, the next call starts with a new keystream block.
    keystream = CV;
    EncryptBlock(keystream.data());
    // Increment CV as a big-endian number: the last byte first, carrying towards the first.
    for (size_t k = fBlockBytes; k-- > 0;)
      if (++CV[k] != 0) break;
    XorInto(&data[i], keystream.data(), std::min(fBlockBytes, data.size() - i));
  }
}

void TDCP_blockcipher::DecryptCTR(std::span<const uint8_t> indata, std::span<uint8_t> outdata) {
  EncryptCTR(indata, outdata);
}

void TDCP_blockcipher::CheckInitialized() const {
  if (!fInitialized) throw EDCP_blockcipher(u"Cipher not initialized");
}

std::span<uint8_t> TDCP_blockcipher::Prepare(std::span<const uint8_t> indata,
                                             std::span<uint8_t> outdata) {
  CheckInitialized();
  CheckSizes(indata, outdata);
  // Skipped for empty input, whose pointers may be null, and when the data is already in place.
  if (!indata.empty() && indata.data() != outdata.data())
    std::memmove(outdata.data(), indata.data(), indata.size());
  // Cut to the input length, so extra room in the output is left untouched.
  return outdata.first(indata.size());
}

// Changes CV and returns a pointer to CV itself, so call it once per block and use the bytes
// before CV is written again.
uint8_t* TDCP_blockcipher::EncryptedCV() {
  EncryptBlock(CV.data());
  return CV.data();
}
