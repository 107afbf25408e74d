/*
 * Computes MD5 digests incrementally. Init loads the starting words, Update gathers input in the
 * 64-byte HashBuffer and passes every full block to Compress, and Final pads, compresses the rest
 * and writes the digest. Index and Len carry the fill level and the bit count between calls. Final
 * clears the state, so each message needs its own Init.
 */
#include "engine/foundation/ciphers/QdbDCPmd5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/ciphers/QdbDCPwords.h"

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), i = 0..63 (RFC 1321, 3.4).
const std::array<uint32_t, 64>& SineTable() {
  static const std::array<uint32_t, 64> table = [] {
    std::array<uint32_t, 64> t{};
    // The angle i + 1 is in radians. The absolute value matters because converting a negative
    // floating-point value to unsigned is undefined. For i = 0, sin(1) = 0.84147... gives
    // 0xD76AA478.
    for (int i = 0; i < 64; ++i)
      t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(static_cast<long double>(i + 1))) *
                                              4294967296.0L));
    return t;
  }();
  return table;
}

// Shift amounts of the four rounds (RFC 1321, 3.4).
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie in 1..31, since a shift by 32 is undefined; kShifts stays within 4..23.
constexpr uint32_t RotL(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

struct TestVector {
  const char* message;
  const char* digest;
};

// RFC 1321, appendix A.5.
constexpr TestVector kSelfTestVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TDCP_md5::~TDCP_md5() {
  if (fInitialized) Burn();
}

std::unique_ptr<TDCP_hash> TDCP_md5::Create() { return std::make_unique<TDCP_md5>(); }

bool TDCP_md5::SelfTest() {
  static constexpr char kHex[] = "0123456789abcdef";
  TDCP_md5 hash;
  for (const TestVector& v : kSelfTestVectors) {
    uint8_t digest[16];
    // Needed on every pass, because Final burned the state of the previous vector.
    hash.Init();
    hash.UpdateStr(std::string_view(v.message));
    hash.Final(digest);
    for (int i = 0; i < 16; ++i)
      if (v.digest[2 * i] != kHex[digest[i] >> 4] || v.digest[2 * i + 1] != kHex[digest[i] & 15])
        return false;
  }
  return true;
}

void TDCP_md5::Init() {
  Burn();
  CurrentHash = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  fInitialized = true;
}

void TDCP_md5::Burn() {
  CurrentHash.fill(0);
  Len = 0;
  HashBuffer.fill(0);
  Index = 0;
  fInitialized = false;
}

void TDCP_md5::Update(std::span<const uint8_t> buffer) {
  CheckInitialized();
  Len += uint64_t(buffer.size()) * 8;
  while (!buffer.empty()) {
    // Index is below 64 here, so n is at least 1 and the loop advances. With Index = 60 and 10
    // bytes, 4 complete the block and 6 start the next one.
    const size_t n = std::min(buffer.size(), HashBuffer.size() - Index);
    std::memcpy(HashBuffer.data() + Index, buffer.data(), n);
    Index += n;
    buffer = buffer.subspan(n);
    if (Index == HashBuffer.size()) {
      Compress();
      Index = 0;
    }
  }
}

void TDCP_md5::Final(std::span<uint8_t> digest) {
  CheckInitialized();
  CheckDigestSize(digest);
  // Padding: one 1-bit, zeros up to 56 bytes modulo 64, then the bit length (little-endian).
  const uint64_t bits = Len;
  HashBuffer[Index++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte tail reaches Index 56 and fits one block; a
  // 56-byte tail reaches 57 and needs a second.
  if (Index > 56) {
    std::fill(HashBuffer.begin() + Index, HashBuffer.end(), 0);
    Compress();
    Index = 0;
  }
  std::fill(HashBuffer.begin() + Index, HashBuffer.begin() + 56, 0);
  StoreLE32(&HashBuffer[56], static_cast<uint32_t>(bits));
  StoreLE32(&HashBuffer[60], static_cast<uint32_t>(bits >> 32));
  Compress();
  for (int i = 0; i < 4; ++i) StoreLE32(&digest[4 * i], CurrentHash[i]);
  Burn();
}

void TDCP_md5::Compress() {
  const std::array<uint32_t, 64>& T = SineTable();
  uint32_t X[16];
  for (int i = 0; i < 16; ++i) X[i] = LoadLE32(&HashBuffer[4 * i]);
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const uint32_t sum = a + f + X[k] + T[i];
    // The registers move instead of the formulas being written out per step; b comes last because
    // c takes its old value.
    a = d;
    d = c;
    c = b;
    b = b + RotL(sum, kShifts[round][i % 4]);
  }
  CurrentHash[0] += a;
  CurrentHash[1] += b;
  CurrentHash[2] += c;
  CurrentHash[3] += d;
}
