#pragma once
// Table encryption. Every page and block of an encrypted table's files passes in place through
// one encryption object (TQdbEncryption) before it is written and after it is read; each table
// holds a TvnCryptor with its method, its key text and that object.
//
// Methods and the key text each one takes:
//   emNone        nothing is protected; the key is ignored             -> TQdbNoEncryption
//   emProtection  access only: the data is plain, the password is kept
//                 in the header and checked at open                     -> TQdbNoEncryption
//   emClassic1    tables below level 5: "password;code", code decimal   -> fast scrambler keyed
//                                                                          by the code
//   emClassic5    later levels: "password;code text"                   -> fast scrambler keyed
//                                                                          by HashPassPhrase(code text)
//   emFast        a pass phrase                                         -> fast scrambler keyed
//                                                                          by HashPassPhrase(pass phrase)
//   emBlowfish    a pass phrase                                         -> Blowfish, CBC
//   emRijndael    a pass phrase                                         -> Rijndael, CBC
// The code (text) is the part of the key after its last ";", or the whole key without ";".
//
// The constants of HashPassPhrase and of the fast scrambler (vnCrypt.cpp) are part of the
// stored format of encrypted tables: changing them makes existing tables unreadable.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/ciphers/QdbEncryptionMethod.h"

// Stored method (one byte in the table files).
enum TvnEncryptionMethod : uint8_t {
  emNone = 0,
  emProtection = 1,
  emClassic1 = 2,
  emClassic5 = 3,
  emFast = 4,
  emBlowfish = 5,
  emRijndael = 6,
};

// By the low 7 bits of Stored: 0 and 7..127 temNone, 1 temProtection, 2 and 3 temClassic,
// 4 temFastEncrypt, 5 temBlowfish, 6 temRijndael.
TQdbEncryptionMethod EncryptionMethodToPublic(uint8_t stored);
// By the low 7 bits of Public: temProtection, temClassic (emClassic5), temFastEncrypt,
// temBlowfish and temRijndael their stored counterparts, anything else emNone.
TvnEncryptionMethod EncryptionMethodToStored(uint8_t publicMethod);

// Transforms blocks in place; the output has the input's length.
class TQdbEncryption {
public:
  TQdbEncryption() = default;
  TQdbEncryption(const TQdbEncryption&) = delete;
  TQdbEncryption& operator=(const TQdbEncryption&) = delete;
  virtual ~TQdbEncryption() = default;

  virtual void EncryptBlock(std::span<uint8_t> data) = 0;
  virtual void DecryptBlock(std::span<uint8_t> data) = 0;
  // Whether stored bytes are the plain bytes (readers may then use them in place).
  virtual bool KeepsBytes() const { return false; }
};

// Leaves the data unchanged.
class TQdbNoEncryption final : public TQdbEncryption {
public:
  void EncryptBlock(std::span<uint8_t>) override {}
  void DecryptBlock(std::span<uint8_t>) override {}
  bool KeepsBytes() const override { return true; }
};

// The engine's own byte scrambler under a 32-bit key (FastScramble / FastUnscramble).
class TQdbFastEncryption final : public TQdbEncryption {
public:
  explicit TQdbFastEncryption(uint32_t key) : FKey(key) {}
  uint32_t Key() const { return FKey; }
  void EncryptBlock(std::span<uint8_t> data) override;
  void DecryptBlock(std::span<uint8_t> data) override;

private:
  uint32_t FKey;
};

class TDCP_blockcipher;

// A block cipher in CBC mode, owned. Every block is encrypted independently from the same
// starting value: both operations Reset the cipher first.
class TQdbDCPEncryption : public TQdbEncryption {
public:
  ~TQdbDCPEncryption() override;
  void EncryptBlock(std::span<uint8_t> data) override;
  void DecryptBlock(std::span<uint8_t> data) override;

protected:
  // Keys Cipher with PassPhraseDigest(PassPhrase) as a 128-bit key and no initialisation
  // vector, so the vector is the cipher's encryption of an all-zero block.
  TQdbDCPEncryption(std::unique_ptr<TDCP_blockcipher> cipher, std::u16string_view passPhrase);

private:
  std::unique_ptr<TDCP_blockcipher> FCipher;
};

class TQdbBlowfishEncryption final : public TQdbDCPEncryption {
public:
  explicit TQdbBlowfishEncryption(std::u16string_view passPhrase);
};

class TQdbRijndaelEncryption final : public TQdbDCPEncryption {
public:
  explicit TQdbRijndaelEncryption(std::u16string_view passPhrase);
};

// MD5 of the pass phrase's UTF-16 bytes (two a character, low byte first).
std::array<uint8_t, 16> PassPhraseDigest(std::u16string_view passPhrase);

// The 32-bit key of the classic-5 and fast methods. A running value starts at a fixed seed;
// for each character at 1-based position p its code times the weight of odd or even
// positions is added (modulo 2^32), and the value is rotated right by a fixed count.
uint32_t HashPassPhrase(std::u16string_view text);

// The fast scrambler: three passes over the buffer (forward, backward, forward), each keyed
// afresh by Key, so every output byte depends on the key and on every byte of the block.
// FastUnscramble is its inverse. Any size (pages and blocks in practice) is accepted.
void FastScramble(std::span<uint8_t> data, uint32_t key);
void FastUnscramble(std::span<uint8_t> data, uint32_t key);

// The form in which a table header keeps its password: the characters in reverse order, each
// bit-inverted (8-bit characters below table level 6, 16-bit from level 6). Applying it twice
// gives the text back.
std::string StoredPasswordEncodeA(std::string_view text);
std::u16string StoredPasswordEncodeW(std::u16string_view text);

// A table's encryption settings and its encryption object.
class TvnCryptor {
public:
  // Method emNone, empty key, no encryption object.
  TvnCryptor();
  TvnCryptor(const TvnCryptor&) = delete;
  TvnCryptor& operator=(const TvnCryptor&) = delete;
  ~TvnCryptor();

  TvnEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  const std::u16string& Key() const { return FKey; }
  // Store the new value; nothing else happens until Initialize.
  void SetEncryptionMethod(TvnEncryptionMethod value) { FEncryptionMethod = value; }
  void SetKey(std::u16string_view value) { FKey = value; }
  // The current encryption object, nullptr before a successful Initialize.
  TQdbEncryption* Encryption() const { return FEncryption.get(); }

  // True when the key contains ";".
  bool CanBeClassic() const;
  // A new encryption object for the current method and key, or nullptr when the method needs
  // a key and the key is empty, when a classic-1 code is not a decimal 32-bit integer, or when
  // the method is unknown.
  std::unique_ptr<TQdbEncryption> CreateEncryption() const;
  // Replaces the encryption object by CreateEncryption and answers whether there is one. A
  // method other than emNone with an empty key answers false at once. On false the cryptor is
  // left without an encryption object.
  bool Initialize();
  // Frees the encryption object.
  void Reset();
  // Encrypts the integers 0..999 (4000 bytes, little-endian) with this cryptor's encryption
  // object and decrypts them with Encryption; true when all come back. Two missing objects
  // agree; a missing one never agrees with a present one.
  bool IsCorrectEncryption(TQdbEncryption* encryption) const;
  // emClassic1: the key before its last ";", a-z upper-cased, cut to 10 characters (a key
  // without ";" raises Exception "Invalid Key"); emProtection: the first 10 characters of the
  // key; other methods: empty.
  std::u16string Password() const;

private:
  TvnEncryptionMethod FEncryptionMethod = emNone;
  std::u16string FKey;
  std::unique_ptr<TQdbEncryption> FEncryption;
};
