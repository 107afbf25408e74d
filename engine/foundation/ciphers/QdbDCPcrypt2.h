#pragma once
// The cipher library's abstract hash and cipher classes and its exceptions. The concrete
// algorithms (MD5, Blowfish, Rijndael) and the block-cipher modes live in their own units;
// the table encryption (vnCrypt) uses MD5 of a pass phrase as a 128-bit key and CBC over
// whole pages.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

class TStream;

VOLUMICA_EXCEPTION(EDCP_hash, Exception);
VOLUMICA_EXCEPTION(EDCP_cipher, Exception);
VOLUMICA_EXCEPTION(EDCP_blockcipher, EDCP_cipher);

// A message digest. Init starts a digest, Update adds bytes, Final writes the digest and
// burns the state. Update and Final on a hash that is not initialised raise EDCP_hash
// "Hash not initialized".
class TDCP_hash {
public:
  TDCP_hash() = default;
  TDCP_hash(const TDCP_hash&) = delete;
  TDCP_hash& operator=(const TDCP_hash&) = delete;
  virtual ~TDCP_hash() = default;

  virtual int GetId() const = 0;
  virtual std::u16string GetAlgorithm() const = 0;
  // Size of the digest in bits.
  virtual int GetHashSize() const = 0;
  // Runs the algorithm on the published test vectors of its standard; true when all match.
  virtual bool SelfTest() = 0;
  virtual void Init() = 0;
  // Writes GetHashSize() / 8 bytes; a smaller Digest raises EDCP_hash.
  virtual void Final(std::span<uint8_t> digest) = 0;
  // Clears state, count and buffer, and the initialised flag.
  virtual void Burn() = 0;
  virtual void Update(std::span<const uint8_t> buffer) = 0;

  // Adds the bytes of an 8-bit text, or of a UTF-16 text two bytes a character, low byte first.
  void UpdateStr(std::string_view text);
  void UpdateStr(std::u16string_view text);
  // Adds the next Size bytes of Stream, read in pieces of 8192 bytes; a stream that ends
  // before raises EReadError.
  void UpdateStream(TStream& stream, int64_t size);

  std::u16string Algorithm() const { return GetAlgorithm(); }
  int HashSize() const { return GetHashSize(); }
  bool Initialized() const { return fInitialized; }

protected:
  void CheckInitialized() const;
  void CheckDigestSize(std::span<uint8_t> digest) const;

  bool fInitialized = false;
};

// Names a hash class: makes a new hash object of it.
using TDCP_hashclass = std::unique_ptr<TDCP_hash> (*)();

// A symmetric cipher.
class TDCP_cipher {
public:
  TDCP_cipher() = default;
  TDCP_cipher(const TDCP_cipher&) = delete;
  TDCP_cipher& operator=(const TDCP_cipher&) = delete;
  virtual ~TDCP_cipher() = default;

  virtual int GetId() const = 0;
  virtual std::u16string GetAlgorithm() const = 0;
  // Largest key in bits.
  virtual int GetMaxKeySize() const = 0;
  // Runs the algorithm on the published test vectors of its standard; the bases answer false.
  virtual bool SelfTest();
  // Burns first when already initialised. Size is the key length in bits: above 0, a multiple
  // of 4, not above GetMaxKeySize and covered by the bytes of Key (a partial last byte
  // counts), else EDCP_cipher "Invalid key size". An empty InitVector means none.
  virtual void Init(std::span<const uint8_t> key, int size, std::span<const uint8_t> initVector = {});
  // Keys the cipher with the digest of the key text (UpdateStr) under a new hash of HashType:
  // the key size is the smaller of the hash size and GetMaxKeySize, no initialisation vector.
  // Any failure raises EDCP_cipher "Unable to allocate sufficient memory for hash digest".
  void InitStr(std::string_view key, TDCP_hashclass hashType);
  void InitStr(std::u16string_view key, TDCP_hashclass hashType);
  // Clears the key material and the initialised flag.
  virtual void Burn();
  virtual void Reset() = 0;
  // Transform Indata into Outdata, which may be the same memory and must be at least as long.
  virtual void Encrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) = 0;
  virtual void Decrypt(std::span<const uint8_t> indata, std::span<uint8_t> outdata) = 0;
  // Encrypt the bytes of the text (UTF-16: two a character, low byte first) and return their
  // base64 text; decryption base64-decodes first.
  virtual std::string EncryptString(std::string_view text);
  virtual std::string DecryptString(std::string_view text);
  virtual std::u16string EncryptString(std::u16string_view text);
  virtual std::u16string DecryptString(std::u16string_view text);
  // Read up to Size bytes of InStream in pieces of 8192 bytes (the rest last), encrypt or
  // decrypt each piece with Encrypt/Decrypt and write it to OutStream. Answer the number of
  // bytes read, which is less than Size when InStream ends first. A failed write raises
  // EWriteError.
  int64_t EncryptStream(TStream& inStream, TStream& outStream, int64_t size);
  int64_t DecryptStream(TStream& inStream, TStream& outStream, int64_t size);

  std::u16string Algorithm() const { return GetAlgorithm(); }
  int MaxKeySize() const { return GetMaxKeySize(); }
  bool Initialized() const { return fInitialized; }

protected:
  // Raises EDCP_cipher when Outdata is shorter than Indata.
  static void CheckSizes(std::span<const uint8_t> indata, std::span<uint8_t> outdata);

  bool fInitialized = false;
};
