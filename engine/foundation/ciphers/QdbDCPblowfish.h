#pragma once
// Blowfish as published by its author (1993): 64-bit blocks, 16 rounds, keys of 4 to 448 bits.
// The P-array and the S-boxes start from the hexadecimal digits of pi; each 8-byte block is
// read and written as two 32-bit halves in big-endian byte order.
#include <array>

#include "engine/foundation/ciphers/QdbDCPblockciphers.h"

class TDCP_blowfish : public TDCP_blockcipher64 {
public:
  TDCP_blowfish() = default;
  ~TDCP_blowfish() override;

  int GetId() const override { return 5; }
  std::u16string GetAlgorithm() const override { return u"Blowfish"; }
  int GetMaxKeySize() const override { return 448; }
  bool SelfTest() override;
  // Fills the S-boxes and the P-array with 0xFF.
  void Burn() override;

protected:
  void SetupKey(std::span<const uint8_t> key, int size) override;
  void EncryptBlock(uint8_t* block) const override;
  void DecryptBlock(uint8_t* block) const override;

private:
  uint32_t F(uint32_t x) const;
  void EncryptHalves(uint32_t& left, uint32_t& right) const;

  std::array<uint32_t, 18> PBox{};
  std::array<std::array<uint32_t, 256>, 4> SBox{};
};
