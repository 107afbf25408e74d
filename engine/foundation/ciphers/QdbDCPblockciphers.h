#pragma once
// Block ciphers and their chaining modes. With block size b bytes, the chaining value CV
// starts at the initialisation vector IV after Reset:
// - CBC: each whole block is XORed with CV, encrypted, and becomes the new CV (decryption is
//   the inverse). A final partial block of r bytes is XORed with the first r bytes of E(CV),
//   CV being replaced by E(CV), in both directions; no padding is added.
// - CFB 8-bit: per byte, the first byte of E(CV) is XORed with the data byte; CV shifts left
//   by one byte and takes the ciphertext byte at its end.
// - CFB block: CV := E(CV); the data block is XORed with it; the ciphertext block becomes CV.
//   A final partial block is XORed with E(CV) (CV := E(CV)).
// - OFB: CV := E(CV), and the data is XORed with it, block by block and for the partial tail.
// - CTR: the keystream block is E(CV), after which CV is incremented as a big-endian number of
//   b bytes; the data is XORed with the keystream.
// Without an initialisation vector at Init, IV is the ECB encryption of an all-zero block.
#include <array>

#include "engine/foundation/ciphers/QdbDCPcrypt2.h"

enum TDCP_ciphermode : uint8_t { cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR };

class TDCP_blockcipher : public TDCP_cipher {
public:
  // Block ciphers are initialised by Init: the key schedule (SetupKey), then IV from
  // InitVector (at least one block) or E(0), then Reset.
  void Init(std::span<const uint8_t> key, int size, std::span<const uint8_t> initVector = {}) override;
  void Burn() override;
  // CV := IV.
  void Reset() override;
  // Run the routine of the current CipherMode.
  void Encrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) override;
  void Decrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) override;
  // Use CFB with 8-bit feedback whatever the mode.
  std::string EncryptString(std::string_view text) override;
  std::string DecryptString(std::string_view text) override;
  std::u16string EncryptString(std::u16string_view text) override;
  std::u16string DecryptString(std::u16string_view text) override;

  // Block size in bits.
  int GetBlockSize() const { return static_cast<int>(fBlockBytes) * 8; }
  // Copies the first block of Value into IV and resets; GetIV writes the current CV.
  void SetIV(std::span<const uint8_t> value);
  void GetIV(std::span<uint8_t> value) const;
  // One block from Indata to Outdata (both at least a block long; they may be the same).
  void EncryptECB(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptECB(std::span<const uint8_t> indata, std::span<uint8_t> outdata);

  void EncryptCBC(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptCBC(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void EncryptCFB8bit(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptCFB8bit(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void EncryptCFBblock(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptCFBblock(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void EncryptOFB(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptOFB(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void EncryptCTR(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  void DecryptCTR(std::span<const uint8_t> indata, std::span<uint8_t> outdata);

  int BlockSize() const { return GetBlockSize(); }
  TDCP_ciphermode CipherMode() const { return fCipherMode; }
  void SetCipherMode(TDCP_ciphermode mode) { fCipherMode = mode; }

protected:
  explicit TDCP_blockcipher(size_t blockBytes) : fBlockBytes(blockBytes) {}

  // The key schedule for a key of Size bits; Key holds at least (Size + 7) / 8 bytes.
  virtual void SetupKey(std::span<const uint8_t> key, int size) = 0;
  // One block in place; Block points at fBlockBytes bytes.
  virtual void EncryptBlock(uint8_t* block) const = 0;
  virtual void DecryptBlock(uint8_t* block) const = 0;
  // Count blocks one after the other in place, each decrypted on its own (CBC decryption
  // hands them over together, so that a cipher may work on several at once).
  virtual void DecryptBlocks(uint8_t* blocks, size_t count) const;

private:
  void CheckInitialized() const;
  // Checks the sizes and the state and copies Indata to Outdata; the modes work in place.
  std::span<uint8_t> Prepare(std::span<const uint8_t> indata, std::span<uint8_t> outdata);
  uint8_t* EncryptedCV();

  TDCP_ciphermode fCipherMode = cmCBC;
  size_t fBlockBytes;
  std::array<uint8_t, 16> IV{};
  std::array<uint8_t, 16> CV{};
};

// Block ciphers of 8-byte and 16-byte blocks.
class TDCP_blockcipher64 : public TDCP_blockcipher {
protected:
  TDCP_blockcipher64() : TDCP_blockcipher(8) {}
};

class TDCP_blockcipher128 : public TDCP_blockcipher {
protected:
  TDCP_blockcipher128() : TDCP_blockcipher(16) {}
};
