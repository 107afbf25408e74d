#include "engine/foundation/ciphers/QdbDCPblowfish.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/foundation/ciphers/QdbDCPwords.h"

namespace {

constexpr size_t kPiWords = 18 + 4 * 256;

// The fractional part of pi as 32-bit words, most significant first: the initial P-array
// (words 0 to 17) followed by the four initial S-boxes. Computed once with Machin's formula,
// pi = 16 arctan(1/5) - 4 arctan(1/239), in fixed point with a few guard words.
class PiDigits {
public:
  PiDigits() {
    const Fixed a = ArcTanInverse(5);
    const Fixed b = ArcTanInverse(239);
    Fixed pi = Shifted(a, 4);
    Subtract(pi, Shifted(b, 2));
    words_.assign(pi.begin() + 1, pi.begin() + 1 + kPiWords);
  }
  uint32_t operator[](size_t i) const { return words_[i]; }

private:
  // Word 0 is the integer part, then the fraction, most significant word first.
  using Fixed = std::vector<uint32_t>;
  static constexpr size_t kLength = 1 + kPiWords + 4;

  // Divides X by D in place, starting at word First (the words before it are zero).
  static void Divide(Fixed& x, uint32_t d, size_t first) {
    uint64_t rem = 0;
    for (size_t i = first; i < x.size(); ++i) {
      const uint64_t cur = (rem << 32) | x[i];
      x[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
  }

  static void Add(Fixed& x, const Fixed& y) {
    uint64_t carry = 0;
    for (size_t i = x.size(); i-- > 0;) {
      const uint64_t sum = uint64_t(x[i]) + y[i] + carry;
      x[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }

  static void Subtract(Fixed& x, const Fixed& y) {
    uint64_t borrow = 0;
    for (size_t i = x.size(); i-- > 0;) {
      const uint64_t diff = uint64_t(x[i]) - y[i] - borrow;
      x[i] = static_cast<uint32_t>(diff);
      borrow = (diff >> 32) & 1;
    }
  }

  static Fixed Shifted(const Fixed& x, int bits) {
    Fixed r(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      const uint32_t next = i + 1 < x.size() ? x[i + 1] : 0;
      r[i] = (x[i] << bits) | (next >> (32 - bits));
    }
    return r;
  }

  // arctan(1/X) = sum over k of (-1)^k / ((2k + 1) X^(2k + 1)).
  static Fixed ArcTanInverse(uint32_t x) {
    Fixed sum(kLength, 0);
    Fixed power(kLength, 0);
    Fixed term(kLength);
    power[0] = 1;
    Divide(power, x, 0);
    size_t first = 0;  // words of Power before this one are zero
    for (uint32_t k = 0;; ++k) {
      while (first < kLength && power[first] == 0) ++first;
      if (first == kLength) break;
      std::fill(term.begin(), term.begin() + first, 0);
      std::copy(power.begin() + first, power.end(), term.begin() + first);
      Divide(term, 2 * k + 1, first);
      if (k % 2 == 0)
        Add(sum, term);
      else
        Subtract(sum, term);
      Divide(power, x * x, first);
    }
    return sum;
  }

  std::vector<uint32_t> words_;
};

const PiDigits& Pi() {
  static const PiDigits digits;
  return digits;
}

struct TestVector {
  uint64_t key, plain, cipher;
};

// Published reference vectors of the algorithm (64-bit keys).
constexpr TestVector kSelfTestVectors[] = {
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
};

void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace

TDCP_blowfish::~TDCP_blowfish() { Burn(); }

bool TDCP_blowfish::SelfTest() {
  TDCP_blowfish cipher;
  for (const TestVector& v : kSelfTestVectors) {
    uint8_t key[8], block[8], expected[8];
    StoreBE64(key, v.key);
    StoreBE64(block, v.plain);
    StoreBE64(expected, v.cipher);
    cipher.Init(key, 64);
    cipher.EncryptECB(block, block);
    if (!std::equal(block, block + 8, expected)) return false;
    StoreBE64(expected, v.plain);
    cipher.DecryptECB(block, block);
    if (!std::equal(block, block + 8, expected)) return false;
  }
  return true;
}

void TDCP_blowfish::Burn() {
  PBox.fill(0xFFFFFFFF);
  for (auto& box : SBox) box.fill(0xFFFFFFFF);
  TDCP_blockcipher64::Burn();
}

void TDCP_blowfish::SetupKey(std::span<const uint8_t> key, int size) {
  const PiDigits& pi = Pi();
  for (size_t i = 0; i < PBox.size(); ++i) PBox[i] = pi[i];
  for (size_t b = 0; b < 4; ++b)
    for (size_t i = 0; i < 256; ++i) SBox[b][i] = pi[18 + 256 * b + i];

  // XOR the P-array with the key, taken cyclically as big-endian words.
  const size_t keyBytes = static_cast<size_t>(size + 7) / 8;
  size_t k = 0;
  for (uint32_t& p : PBox) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      word = (word << 8) | key[k];
      k = (k + 1) % keyBytes;
    }
    p ^= word;
  }

  // Replace the P-array and then the S-boxes by successive encryptions of the zero block.
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < PBox.size(); i += 2) {
    EncryptHalves(left, right);
    PBox[i] = left;
    PBox[i + 1] = right;
  }
  for (auto& box : SBox)
    for (size_t i = 0; i < box.size(); i += 2) {
      EncryptHalves(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
}

uint32_t TDCP_blowfish::F(uint32_t x) const {
  return ((SBox[0][x >> 24] + SBox[1][(x >> 16) & 0xFF]) ^ SBox[2][(x >> 8) & 0xFF]) +
         SBox[3][x & 0xFF];
}

void TDCP_blowfish::EncryptHalves(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= PBox[i];
    r ^= F(l);
    r ^= PBox[i + 1];
    l ^= F(r);
  }
  left = r ^ PBox[17];
  right = l ^ PBox[16];
}

void TDCP_blowfish::EncryptBlock(uint8_t* block) const {
  uint32_t left = LoadBE32(block), right = LoadBE32(block + 4);
  EncryptHalves(left, right);
  StoreBE32(block, left);
  StoreBE32(block + 4, right);
}

void TDCP_blowfish::DecryptBlock(uint8_t* block) const {
  uint32_t l = LoadBE32(block), r = LoadBE32(block + 4);
  for (int i = 17; i > 1; i -= 2) {
    l ^= PBox[i];
    r ^= F(l);
    r ^= PBox[i - 1];
    l ^= F(r);
  }
  StoreBE32(block, r ^ PBox[0]);
  StoreBE32(block + 4, l ^ PBox[1]);
}
