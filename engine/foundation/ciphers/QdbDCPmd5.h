#pragma once
// MD5 as in RFC 1321: a 128-bit digest, message words and length little-endian.
#include <array>

#include "engine/foundation/ciphers/QdbDCPcrypt2.h"

class TDCP_md5 : public TDCP_hash {
public:
  TDCP_md5() = default;
  ~TDCP_md5() override;

  // A new MD5 hash object (the TDCP_hashclass of MD5).
  static std::unique_ptr<TDCP_hash> Create();

  int GetId() const override { return 16; }
  std::u16string GetAlgorithm() const override { return u"MD5"; }
  int GetHashSize() const override { return 128; }
  bool SelfTest() override;
  // The four standard initial words, count 0.
  void Init() override;
  // Pads, writes the 16-byte digest and burns the state.
  void Final(std::span<uint8_t> digest) override;
  void Burn() override;
  void Update(std::span<const uint8_t> buffer) override;

private:
  void Compress();

  std::array<uint32_t, 4> CurrentHash{};
  uint64_t Len = 0;  // message length in bits (LenHi:LenLo)
  std::array<uint8_t, 64> HashBuffer{};
  size_t Index = 0;  // bytes in HashBuffer
};
