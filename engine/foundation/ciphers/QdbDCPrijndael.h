#pragma once
// Rijndael with 128-bit blocks: AES as in FIPS 197. The key is placed in a 32-byte zero-filled
// buffer; a key of at most 135 bits is used as a 128-bit key (10 rounds), one above 199 bits
// as a 256-bit key (14 rounds), any other as a 192-bit key (12 rounds). Decryption runs the
// equivalent inverse cipher over a separate, inverse-mixed copy of the round keys.
//
// Where the processor has the AES instructions, a key schedule made while they are allowed
// (the default) runs its blocks on them, several blocks at once when decrypting in CBC mode;
// otherwise the table-driven software path runs. Both give the same bytes; tests switch the
// instructions off to run the software path on a processor that has them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/foundation/ciphers/QdbDCPblockciphers.h"

class TDCP_rijndael : public TDCP_blockcipher128 {
public:
  TDCP_rijndael() = default;
  ~TDCP_rijndael() override;

  int GetId() const override { return 9; }
  std::u16string GetAlgorithm() const override { return u"Rijndael"; }
  int GetMaxKeySize() const override { return 256; }
  bool SelfTest() override;
  // Sets the round count to 0 and zeroes both key schedules.
  void Burn() override;

  // True when the processor has the AES instructions.
  static bool ProcessorHasAesInstructions();
  // Whether key schedules made from now on (by Init) may use the AES instructions; the
  // previous setting is answered.
  static bool SetAesInstructionsAllowed(bool allowed);
  // True when this cipher's key schedule runs on the AES instructions.
  bool UsesAesInstructions() const { return FAesInstructions; }

protected:
  void SetupKey(std::span<const uint8_t> key, int size) override;
  void EncryptBlock(uint8_t* block) const override;
  void DecryptBlock(uint8_t* block) const override;
  void DecryptBlocks(uint8_t* blocks, size_t count) const override;

private:
  static constexpr size_t kMaxRoundKeyWords = 4 * (14 + 1);

  int NumRounds = 0;
  std::array<uint32_t, kMaxRoundKeyWords> rk{};   // encryption round keys
  std::array<uint32_t, kMaxRoundKeyWords> drk{};  // decryption round keys, last round first
  // The same round keys as bytes in block order, for the AES instructions.
  bool FAesInstructions = false;
  alignas(16) std::array<uint8_t, 4 * kMaxRoundKeyWords> FEncryptKeyBytes{};
  alignas(16) std::array<uint8_t, 4 * kMaxRoundKeyWords> FDecryptKeyBytes{};
};
