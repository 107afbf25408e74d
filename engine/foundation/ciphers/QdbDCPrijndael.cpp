/*
 * Encrypts and decrypts 16-byte blocks by one of two routes, lookup tables computed at compile
 * time or the processor's AES instructions. SetupKey must run first: it expands the key into rk,
 * derives drk from it and fixes the route in FAesInstructions. The block methods then only read
 * that state. The table route uses the word schedules, the instruction route their byte copies.
 */
#include "engine/foundation/ciphers/QdbDCPrijndael.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VOLUMICA_AES_INSTRUCTIONS 1
#endif

#include "engine/foundation/ciphers/QdbDCPwords.h"

namespace {

// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication with XOR as the addition: a doubles for each bit of b. GMul(0x80,
// 3) is 0x80 ^ XTime(0x80) = 0x80 ^ 0x1B = 0x9B.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = XTime(a))
    if (b & 1) product = uint8_t(product ^ a);
  return product;
}

constexpr uint8_t RotL8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// n must not be 0, which would shift left by 32 and be undefined; MakeTables therefore treats row
// 0 separately.
constexpr uint32_t RotR32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The S-box: the multiplicative inverse (0 for 0) followed by the affine transformation.
// Inverses come from the powers of the generator 3.
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> power{}, log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = uint8_t(i);
    // p ^ XTime(p) multiplies by 3. The powers run through all 255 nonzero values before
    // repeating, so every log entry except log[0] gets set.
    p = uint8_t(p ^ XTime(p));
  }
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // The inverse of 3^k is 3^(255 - k). The remainder covers x = 1, whose log is 0: index 255
    // folds to 0 and gives 1. The box entry is then 0x1F ^ 0x63 = 0x7C. Zero has no logarithm and
    // is handled apart.
    const uint8_t inverse = x == 0 ? 0 : power[(255 - log[x]) % 255];
    box[x] = uint8_t(inverse ^ RotL8(inverse, 1) ^ RotL8(inverse, 2) ^ RotL8(inverse, 3) ^
                     RotL8(inverse, 4) ^ 0x63);
  }
  return box;
}

struct Tables {
  std::array<uint8_t, 256> S{}, SInv{};
  // Round tables: Te[0][x] is the MixColumns column (2s, s, s, 3s) of s = S[x], big-endian;
  // Td[0][x] the InvMixColumns column (14t, 9t, 13t, 11t) of t = SInv[x]. Tables 1 to 3 are
  // the same words rotated right by 8, 16 and 24 bits, for the rows 1 to 3.
  std::array<std::array<uint32_t, 256>, 4> Te{}, Td{};
};

constexpr Tables MakeTables() {
  Tables t;
  t.S = MakeSBox();
  // SInv must be complete before the next loop reads it, since this loop fills it in the order of
  // S, not of x.
  for (int x = 0; x < 256; ++x) t.SInv[t.S[x]] = uint8_t(x);
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.S[x], i = t.SInv[x];
    // For x = 0, s is 0x63, its double 0xC6 and its triple 0xA5, so the word is 0xC66363A5.
    const uint32_t e = (uint32_t(GMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) |
                       GMul(s, 3);
    const uint32_t d = (uint32_t(GMul(i, 14)) << 24) | (uint32_t(GMul(i, 9)) << 16) |
                       (uint32_t(GMul(i, 13)) << 8) | GMul(i, 11);
    for (int r = 0; r < 4; ++r) {
      t.Te[r][x] = r ? RotR32(e, 8 * r) : e;
      t.Td[r][x] = r ? RotR32(d, 8 * r) : d;
    }
  }
  return t;
}

constexpr Tables kT = MakeTables();

uint32_t SubWord(uint32_t w) {
  return (uint32_t(kT.S[w >> 24]) << 24) | (uint32_t(kT.S[(w >> 16) & 0xFF]) << 16) |
         (uint32_t(kT.S[(w >> 8) & 0xFF]) << 8) | kT.S[w & 0xFF];
}

// Each row of the matrix is the previous one rotated, so one lambda with the coefficients 14, 11,
// 13, 9 serves all four rows once its arguments are rotated.
uint32_t InvMixColumn(uint32_t w) {
  const uint8_t a0 = uint8_t(w >> 24), a1 = uint8_t(w >> 16), a2 = uint8_t(w >> 8), a3 = uint8_t(w);
  auto row = [](uint8_t x0, uint8_t x1, uint8_t x2, uint8_t x3) {
    return uint32_t(GMul(x0, 14) ^ GMul(x1, 11) ^ GMul(x2, 13) ^ GMul(x3, 9));
  };
  return (row(a0, a1, a2, a3) << 24) | (row(a1, a2, a3, a0) << 16) | (row(a2, a3, a0, a1) << 8) |
         row(a3, a0, a1, a2);
}

// Row 0 is the most significant byte, matching LoadBE32.
uint8_t Byte(uint32_t w, int row) { return uint8_t(w >> (24 - 8 * row)); }

struct TestVector {
  int keyBits;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS 197, appendices B and C.
constexpr TestVector kSelfTestVectors[] = {
    {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Reads hexadecimal text of a known-good constant into Out (which holds half its length).
void HexToBytes(const char* hex, uint8_t* out) {
  // Accepts digits and lower-case letters only; the loop also relies on an even number of digits
  // before the terminating zero.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; hex[2 * i]; ++i) out[i] = uint8_t(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
}

// Read only in SetupKey, so a change leaves ciphers that already have a key on their route.
std::atomic<bool> gAesInstructionsAllowed{true};

#ifdef VOLUMICA_AES_INSTRUCTIONS
// The AES instructions over round keys in block order: AddRoundKey, the middle rounds and the
// last round. Decryption takes the keys of the equivalent inverse cipher (drk), which is the
// order the instructions expect.
using Block = __m128i;

// The target attribute enables these instructions for single functions, so the rest of the file
// still runs on processors without them. The aligned load needs keys on a 16-byte boundary, which
// alignas(16) on the key arrays provides.
__attribute__((target("aes,sse2"))) inline Block KeyAt(const uint8_t* keys, int round) {
  return _mm_load_si128(reinterpret_cast<const Block*>(keys + 16 * round));
}

__attribute__((target("aes,sse2"))) void AesEncrypt(const uint8_t* keys, int rounds, uint8_t* block) {
  Block s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const Block*>(block)), KeyAt(keys, 0));
  // With 10 rounds this loop does rounds 1 to 9. The final round has its own instruction because
  // it omits MixColumns.
  for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, KeyAt(keys, r));
  _mm_storeu_si128(reinterpret_cast<Block*>(block), _mm_aesenclast_si128(s, KeyAt(keys, rounds)));
}

// Up to 8 blocks interleaved, so that the instructions of different blocks overlap.
__attribute__((target("aes,sse2"))) void AesDecrypt(const uint8_t* keys, int rounds, uint8_t* blocks,
                                                    size_t count) {
  constexpr size_t kWays = 8;
  while (count > 0) {
    // 19 blocks go as batches of 8, 8 and 3. The blocks are independent here; chaining is left to
    // the caller.
    const size_t n = std::min(count, kWays);
    Block s[kWays];
    const Block first = KeyAt(keys, 0);
    for (size_t i = 0; i < n; ++i)
      s[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const Block*>(blocks + 16 * i)), first);
    for (int r = 1; r < rounds; ++r) {
      const Block key = KeyAt(keys, r);
      for (size_t i = 0; i < n; ++i) s[i] = _mm_aesdec_si128(s[i], key);
    }
    const Block last = KeyAt(keys, rounds);
    for (size_t i = 0; i < n; ++i)
      _mm_storeu_si128(reinterpret_cast<Block*>(blocks + 16 * i), _mm_aesdeclast_si128(s[i], last));
    blocks += 16 * n;
    count -= n;
  }
}
#endif

}  // namespace

bool TDCP_rijndael::ProcessorHasAesInstructions() {
#ifdef VOLUMICA_AES_INSTRUCTIONS
  // The processor is queried once and the answer kept for later calls.
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return has;
#else
  return false;
#endif
}

bool TDCP_rijndael::SetAesInstructionsAllowed(bool allowed) {
  // The exchange swaps and reads in one atomic step, so a caller can restore exactly the setting
  // it replaced.
  return gAesInstructionsAllowed.exchange(allowed);
}

TDCP_rijndael::~TDCP_rijndael() { Burn(); }

// Encrypts each vector, then decrypts the result in place. It exercises only the route that Init
// selects at that moment.
bool TDCP_rijndael::SelfTest() {
  TDCP_rijndael cipher;
  for (const TestVector& v : kSelfTestVectors) {
    uint8_t key[32], plain[16], expected[16], block[16];
    HexToBytes(v.key, key);
    HexToBytes(v.plain, plain);
    HexToBytes(v.cipher, expected);
    cipher.Init(std::span<const uint8_t>(key, size_t(v.keyBits / 8)), v.keyBits);
    cipher.EncryptECB(plain, block);
    if (!std::equal(block, block + 16, expected)) return false;
    cipher.DecryptECB(block, block);
    if (!std::equal(block, block + 16, plain)) return false;
  }
  return true;
}

void TDCP_rijndael::Burn() {
  NumRounds = 0;
  rk.fill(0);
  drk.fill(0);
  FEncryptKeyBytes.fill(0);
  FDecryptKeyBytes.fill(0);
  FAesInstructions = false;
  TDCP_blockcipher128::Burn();
}

void TDCP_rijndael::SetupKey(std::span<const uint8_t> key, int size) {
  uint8_t buffer[32] = {};
  // The bit count is rounded up to whole bytes and capped at the buffer size. A size of 132 copies
  // 17 bytes, of which a 128-bit schedule reads 16.
  std::memcpy(buffer, key.data(), std::min<size_t>(32, static_cast<size_t>(size + 7) / 8));
  const int nk = size <= 135 ? 4 : size > 199 ? 8 : 6;
  NumRounds = nk + 6;
  // 44, 52 or 60 words for 10, 12 or 14 rounds; 60 is exactly kMaxRoundKeyWords.
  const int words = 4 * (NumRounds + 1);

  // Key expansion (FIPS 197, 5.2).
  for (int i = 0; i < nk; ++i) rk[i] = LoadBE32(buffer + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint32_t temp = rk[i - 1];
    if (i % nk == 0) {
      // Rotates the word left by one byte, substitutes its bytes and adds the round constant to
      // the top byte. With nk = 4 this happens ten times, and doubling in the field takes the
      // constant from 0x80 to 0x1B and then 0x36.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words.
      temp = SubWord(temp);
    }
    rk[i] = rk[i - nk] ^ temp;
  }
  std::fill(buffer, buffer + 32, 0);

  // Decryption keys of the equivalent inverse cipher (FIPS 197, 5.3.5): the rounds in reverse
  // order, InvMixColumns applied to all but the first and the last.
  for (int r = 0; r <= NumRounds; ++r)
    for (int c = 0; c < 4; ++c) {
      // With 10 rounds, r = 0 takes rk[40..43] and r = 10 takes rk[0..3]. InvMixColumns is linear,
      // so transforming the middle keys lets decryption use the same step order as encryption.
      const uint32_t w = rk[4 * (NumRounds - r) + c];
      drk[4 * r + c] = (r == 0 || r == NumRounds) ? w : InvMixColumn(w);
    }

  FAesInstructions = gAesInstructionsAllowed.load() && ProcessorHasAesInstructions();
  if (FAesInstructions)
    for (int i = 0; i < words; ++i) {
      // Big-endian storage restores the byte order of the block, which the instructions load
      // directly; the words in memory follow the processor's own order.
      StoreBE32(&FEncryptKeyBytes[4 * size_t(i)], rk[size_t(i)]);
      StoreBE32(&FDecryptKeyBytes[4 * size_t(i)], drk[size_t(i)]);
    }
}

void TDCP_rijndael::EncryptBlock(uint8_t* block) const {
#ifdef VOLUMICA_AES_INSTRUCTIONS
  if (FAesInstructions) return AesEncrypt(FEncryptKeyBytes.data(), NumRounds, block);
#endif
  // Every new column reads all four old ones, so a round builds t completely before it replaces s.
  uint32_t s[4], t[4];
  for (int c = 0; c < 4; ++c) s[c] = LoadBE32(block + 4 * c) ^ rk[c];
  for (int r = 1; r < NumRounds; ++r) {
    // SubBytes, ShiftRows (row i of column c comes from column c + i) and MixColumns.
    for (int c = 0; c < 4; ++c)
      t[c] = kT.Te[0][Byte(s[c], 0)] ^ kT.Te[1][Byte(s[(c + 1) % 4], 1)] ^
             kT.Te[2][Byte(s[(c + 2) % 4], 2)] ^ kT.Te[3][Byte(s[(c + 3) % 4], 3)] ^ rk[4 * r + c];
    std::copy(t, t + 4, s);
  }
  // The last round has no MixColumns, so it uses the plain S-box instead of the Te tables.
  for (int c = 0; c < 4; ++c) {
    const uint32_t w = (uint32_t(kT.S[Byte(s[c], 0)]) << 24) |
                       (uint32_t(kT.S[Byte(s[(c + 1) % 4], 1)]) << 16) |
                       (uint32_t(kT.S[Byte(s[(c + 2) % 4], 2)]) << 8) |
                       kT.S[Byte(s[(c + 3) % 4], 3)];
    StoreBE32(block + 4 * c, w ^ rk[4 * NumRounds + c]);
  }
}

// Overrides the base version so that several blocks reach the interleaved AesDecrypt in one call;
// without the instructions the base class does the work.
void TDCP_rijndael::DecryptBlocks(uint8_t* blocks, size_t count) const {
#ifdef VOLUMICA_AES_INSTRUCTIONS
  if (FAesInstructions) return AesDecrypt(FDecryptKeyBytes.data(), NumRounds, blocks, count);
#endif
  TDCP_blockcipher128::DecryptBlocks(blocks, count);
}

void TDCP_rijndael::DecryptBlock(uint8_t* block) const {
#ifdef VOLUMICA_AES_INSTRUCTIONS
  if (FAesInstructions) return AesDecrypt(FDecryptKeyBytes.data(), NumRounds, block, 1);
#endif
  // Mirrors the software path of EncryptBlock with drk and Td. The index (c + 3) % 4 means column
  // c - 1 without going negative.
  uint32_t s[4], t[4];
  for (int c = 0; c < 4; ++c) s[c] = LoadBE32(block + 4 * c) ^ drk[c];
  for (int r = 1; r < NumRounds; ++r) {
    // InvSubBytes, InvShiftRows (row i of column c comes from column c - i), InvMixColumns.
    for (int c = 0; c < 4; ++c)
      t[c] = kT.Td[0][Byte(s[c], 0)] ^ kT.Td[1][Byte(s[(c + 3) % 4], 1)] ^
             kT.Td[2][Byte(s[(c + 2) % 4], 2)] ^ kT.Td[3][Byte(s[(c + 1) % 4], 3)] ^ drk[4 * r + c];
    std::copy(t, t + 4, s);
  }
  for (int c = 0; c < 4; ++c) {
    const uint32_t w = (uint32_t(kT.SInv[Byte(s[c], 0)]) << 24) |
                       (uint32_t(kT.SInv[Byte(s[(c + 3) % 4], 1)]) << 16) |
                       (uint32_t(kT.SInv[Byte(s[(c + 2) % 4], 2)]) << 8) |
                       kT.SInv[Byte(s[(c + 1) % 4], 3)];
    StoreBE32(block + 4 * c, w ^ drk[4 * NumRounds + c]);
  }
}
