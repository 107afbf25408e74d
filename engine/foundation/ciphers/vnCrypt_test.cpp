/*
 * Checks the table encryption through its public calls: round trips, the keys derived from key
 * texts, password handling and method codes. Cases that need an encryption object of their own
 * build it with Make, and bulk data comes from Pattern. The TvnCryptor cases keep one cryptor and
 * change its method and key step by step, so their statements depend on the order they stand in.
 * One case pins literal outputs and thereby ties the algorithms to tables already on disk.
 */
#include "engine/foundation/ciphers/vnCrypt.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "testing/HexBytes.h"

namespace {

// Multiplying by the odd number 13 gives 256 different bytes in a row, and adding i >> 8 shifts
// every further run of 256 by one, so neighbouring runs differ. Pattern(1) is a single 0.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  return data;
}

// The result outlives the local cryptor because CreateEncryption hands over ownership. It is
// nullptr when the key text is refused or the method is unknown.
std::unique_ptr<TQdbEncryption> Make(TvnEncryptionMethod method, std::u16string_view key) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(method);
  cryptor.SetKey(key);
  return cryptor.CreateEncryption();
}

TEST(vnCrypt, EveryMethodRoundTripsPagesAndOddSizedBlocks) {
  const struct {
    TvnEncryptionMethod method;
    const char16_t* key;
    bool changesData;
  } cases[] = {
      {emNone, u"", false},          {emProtection, u"titok", false},
      {emClassic1, u"titok;1234", true}, {emClassic5, u"titok;kod", true},
      {emFast, u"gyors jelsz\u00f3", true}, {emBlowfish, u"er\u0151s", true},
      {emRijndael, u"er\u0151s", true},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TQdbEncryption> encryption = Make(c.method, c.key);
    ASSERT_NE(encryption, nullptr) << int(c.method);
    // Sizes 1 and 7 are shorter than one cipher block (8 bytes for Blowfish, 16 for Rijndael),
    // 4101 leaves a tail of 5 bytes, and 65535 one of 7 or 15. The tail has to be transformed
    // without padding, since the span cannot grow.
    for (size_t size : {size_t(4096), size_t(512), size_t(1), size_t(7), size_t(4101), size_t(65535)}) {
      const std::vector<uint8_t> plain = Pattern(size);
      std::vector<uint8_t> data = plain;
      encryption->EncryptBlock(data);
      EXPECT_EQ(data != plain, c.changesData) << int(c.method) << " size " << size;
      encryption->DecryptBlock(data);
      EXPECT_EQ(data, plain) << int(c.method) << " size " << size;
    }
  }
}

// A page must decrypt without the one before it. If the CBC chain ran on between calls, the second
// ciphertext would start from the last block of the first and the two would differ.
TEST(vnCrypt, EachBlockIsEncryptedFromTheSameStartingValue) {
  for (TvnEncryptionMethod method : {emBlowfish, emRijndael, emFast}) {
    const std::unique_ptr<TQdbEncryption> encryption = Make(method, u"k");
    std::vector<uint8_t> first = Pattern(4096), second = Pattern(4096);
    encryption->EncryptBlock(first);
    encryption->EncryptBlock(second);
    EXPECT_EQ(first, second) << int(method);
  }
}

TEST(vnCrypt, FastScrambleMakesEveryByteDependOnTheKeyAndTheWholeBlock) {
  const std::vector<uint8_t> plain = Pattern(4096);
  std::vector<uint8_t> reference = plain;
  FastScramble(reference, 0x12345678);
  // One changed byte anywhere, or a key differing in one bit, changes the first and last bytes.
  for (size_t at : {size_t(0), size_t(2048), size_t(4095)}) {
    std::vector<uint8_t> data = plain;
    // A forward pass alone could not carry a change at 4095 to byte 0; the backward pass does
    // that.
    data[at] ^= 1;
    FastScramble(data, 0x12345678);
    EXPECT_NE(data.front(), reference.front()) << at;
    EXPECT_NE(data.back(), reference.back()) << at;
  }
  std::vector<uint8_t> otherKey = plain;
  FastScramble(otherKey, 0x12345679);
  // Unrelated byte sequences agree in about one place in 256, here 4096 / 256 = 16, so the limit
  // of 64 leaves room for chance.
  size_t same = 0;
  for (size_t i = 0; i < plain.size(); ++i) same += otherKey[i] == reference[i];
  EXPECT_LT(same, 64u);
  // A block of zeros does not leave a visible pattern of equal bytes.
  std::vector<uint8_t> zeros(4096, 0);
  FastScramble(zeros, 0);
  size_t zeroCount = 0;
  for (uint8_t b : zeros) zeroCount += b == 0;
  EXPECT_LT(zeroCount, 64u);
}

// The scrambler's and the hash's constants are part of the stored format of encrypted tables:
// these values pin them, so that a change that would make existing tables unreadable fails.
TEST(vnCrypt, FastScrambleAndHashPassPhraseKeepTheStoredFormat) {
  EXPECT_EQ(HashPassPhrase(u"titok"), 0x001db785u);
  EXPECT_EQ(HashPassPhrase(u"\u00e1rv\u00edzt\u0171r\u0151"), 0x85cbc385u);
  std::vector<uint8_t> data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // Only the forward direction is pinned; the round-trip case ties FastUnscramble to it.
  FastScramble(data, 0x12345678);
  EXPECT_EQ(testing_support::ToHex(data), "c1b32945871c373722bab4a0b6c6e7d3");
}

TEST(vnCrypt, HashPassPhraseTellsTextsApartByContentAndOrder) {
  EXPECT_EQ(HashPassPhrase(u"titok"), HashPassPhrase(u"titok"));
  // Both words have t, t, k at the odd positions and i, o at the even ones, so the weighted sum
  // alone would be equal. Only the rotation after each character tells them apart.
  EXPECT_NE(HashPassPhrase(u"titok"), HashPassPhrase(u"kotit"));
  EXPECT_NE(HashPassPhrase(u"ab"), HashPassPhrase(u"ba"));
  // U+0151 has the low byte 0x51, which is the code of Q.
  EXPECT_NE(HashPassPhrase(u"\u0151"), HashPassPhrase(u"Q"));  // not by the low byte only
  EXPECT_NE(HashPassPhrase(u""), HashPassPhrase(u"a"));
}

TEST(vnCrypt, KeysDeriveAsEachMethodSays) {
  // Answers nullopt both for a refused key and for an object of another class, as dynamic_cast of
  // a null pointer is null. The key is copied out before the object is destroyed.
  auto fastKey = [](TvnEncryptionMethod method, std::u16string_view key) {
    const std::unique_ptr<TQdbEncryption> e = Make(method, key);
    auto* fast = dynamic_cast<TQdbFastEncryption*>(e.get());
    return fast ? std::optional<uint32_t>(fast->Key()) : std::nullopt;
  };
  EXPECT_EQ(fastKey(emClassic1, u"jelszo;1234"), 1234u);
  // The last ";" decides, so the code is "-1"; a negative code is kept as its 32-bit two's
  // complement.
  EXPECT_EQ(fastKey(emClassic1, u"a;b;-1"), 0xFFFFFFFFu);
  EXPECT_EQ(fastKey(emClassic1, u"987"), 987u);  // no ";": the whole key is the code
  EXPECT_EQ(fastKey(emClassic1, u"jelszo;12a"), std::nullopt);
  // An empty code is no number, and 4294967296 is 2^32, one more than 32 bits can hold.
  EXPECT_EQ(fastKey(emClassic1, u"jelszo;"), std::nullopt);
  EXPECT_EQ(fastKey(emClassic1, u"jelszo;4294967296"), std::nullopt);
  EXPECT_EQ(Make(emClassic1, u"jelszo"), nullptr);
  EXPECT_EQ(fastKey(emClassic5, u"jelszo;kod"), HashPassPhrase(u"kod"));
  EXPECT_EQ(fastKey(emClassic5, u"kod"), HashPassPhrase(u"kod"));
  // emFast does not split its key: the ";" and the part before it are hashed too.
  EXPECT_EQ(fastKey(emFast, u"jelszo;kod"), HashPassPhrase(u"jelszo;kod"));
  EXPECT_NE(dynamic_cast<TQdbBlowfishEncryption*>(Make(emBlowfish, u"x").get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbRijndaelEncryption*>(Make(emRijndael, u"x").get()), nullptr);
  EXPECT_EQ(Make(static_cast<TvnEncryptionMethod>(9), u"x"), nullptr);
}

TEST(TvnCryptor, InitializeNeedsAKeyForEveryMethodButNone) {
  TvnCryptor cryptor;
  EXPECT_EQ(cryptor.EncryptionMethod(), emNone);
  EXPECT_EQ(cryptor.Encryption(), nullptr);
  EXPECT_TRUE(cryptor.Initialize());
  EXPECT_NE(dynamic_cast<TQdbNoEncryption*>(cryptor.Encryption()), nullptr);

  for (TvnEncryptionMethod method :
       {emProtection, emClassic1, emClassic5, emFast, emBlowfish, emRijndael}) {
    cryptor.SetEncryptionMethod(method);
    cryptor.SetKey(u"");
    // The cryptor still holds the object of the previous round here, so the nullptr below shows
    // that a failed Initialize drops the old object.
    EXPECT_FALSE(cryptor.Initialize()) << int(method);
    EXPECT_EQ(cryptor.Encryption(), nullptr) << int(method);
    // This one text suits every method in the list, because emClassic1 needs a decimal code and
    // the others take any text.
    cryptor.SetKey(u"jelszo;42");
    EXPECT_TRUE(cryptor.Initialize()) << int(method);
  }
  cryptor.SetEncryptionMethod(emClassic1);
  cryptor.SetKey(u"jelszo;negyven");
  // Here the key is not empty; the failure comes from CreateEncryption, which cannot read the code
  // as a number.
  EXPECT_FALSE(cryptor.Initialize());
  EXPECT_EQ(cryptor.Encryption(), nullptr);
  cryptor.SetKey(u"jelszo;40");
  EXPECT_TRUE(cryptor.Initialize());
  EXPECT_TRUE(cryptor.CanBeClassic());
  cryptor.Reset();
  EXPECT_EQ(cryptor.Encryption(), nullptr);
  // CanBeClassic looks at the key text only: "40" would still be a valid emClassic1 code.
  cryptor.SetKey(u"40");
  EXPECT_FALSE(cryptor.CanBeClassic());
}

TEST(TvnCryptor, IsCorrectEncryptionTellsRightFromWrongKeys) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"k\u00f6nyv");
  ASSERT_TRUE(cryptor.Initialize());
  EXPECT_TRUE(cryptor.IsCorrectEncryption(Make(emBlowfish, u"k\u00f6nyv").get()));
  EXPECT_FALSE(cryptor.IsCorrectEncryption(Make(emBlowfish, u"konyv").get()));
  EXPECT_FALSE(cryptor.IsCorrectEncryption(Make(emRijndael, u"k\u00f6nyv").get()));
  EXPECT_FALSE(cryptor.IsCorrectEncryption(Make(emNone, u"").get()));
  EXPECT_FALSE(cryptor.IsCorrectEncryption(nullptr));

  // The key stays as set above, but without a new Initialize the cryptor would go on comparing
  // with its Blowfish object.
  cryptor.SetEncryptionMethod(emFast);
  ASSERT_TRUE(cryptor.Initialize());
  EXPECT_TRUE(cryptor.IsCorrectEncryption(Make(emFast, u"k\u00f6nyv").get()));
  EXPECT_FALSE(cryptor.IsCorrectEncryption(Make(emFast, u"k\u00f6nyw").get()));

  cryptor.SetEncryptionMethod(emNone);
  ASSERT_TRUE(cryptor.Initialize());
  // emProtection leaves data plain just as emNone does, so the two agree whatever the key; this
  // check says nothing about the password.
  EXPECT_TRUE(cryptor.IsCorrectEncryption(Make(emProtection, u"x").get()));
  cryptor.Reset();
  EXPECT_TRUE(cryptor.IsCorrectEncryption(nullptr));
}

TEST(TvnCryptor, PasswordIsWhatTheHeaderKeeps) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(emClassic1);
  // The text before the last ";" still contains one, and the cut to 10 characters comes out as
  // HOSSZUJELS.
  cryptor.SetKey(u"hosszujelszo\u00e1b;x;123");
  EXPECT_EQ(cryptor.Password(), u"HOSSZUJELS");
  cryptor.SetKey(u"ab\u00e1c;1");
  EXPECT_EQ(cryptor.Password(), u"AB\u00e1C");
  cryptor.SetKey(u"123");
  try {
    (void)cryptor.Password();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid Key");
  }
  cryptor.SetEncryptionMethod(emProtection);
  // The ";" has no meaning for emProtection and the case of the letters is kept.
  cryptor.SetKey(u"titkosJelsz\u00f3;1");
  EXPECT_EQ(cryptor.Password(), u"titkosJels");
  for (TvnEncryptionMethod method : {emNone, emClassic5, emFast, emBlowfish, emRijndael}) {
    cryptor.SetEncryptionMethod(method);
    EXPECT_EQ(cryptor.Password(), u"") << int(method);
  }
}

TEST(vnCrypt, StoredPasswordsAreReversedAndBitInverted) {
  // With 16-bit characters 0x0151 becomes 0xFEAE and 0x0041 becomes 0xFFBE.
  EXPECT_EQ(StoredPasswordEncodeW(u"A\u0151"), std::u16string({char16_t(~0x0151), char16_t(~u'A')}));
  EXPECT_EQ(StoredPasswordEncodeA("AB"), std::string({char(~'B'), char(~'A')}));
  for (std::u16string_view text : {u"", u"titok", u"\u00e1rv\u00edzt\u0171r\u0151"})
    EXPECT_EQ(StoredPasswordEncodeW(StoredPasswordEncodeW(text)), text);
  EXPECT_EQ(StoredPasswordEncodeA(StoredPasswordEncodeA("TITOK\xE1")), "TITOK\xE1");
}

TEST(vnCrypt, MethodCodesMapBetweenStoredAndPublic) {
  const TQdbEncryptionMethod toPublic[] = {temNone,        temProtection, temClassic, temClassic,
                                           temFastEncrypt, temBlowfish,   temRijndael};
  for (uint8_t stored = 0; stored < 7; ++stored) {
    EXPECT_EQ(EncryptionMethodToPublic(stored), toPublic[stored]) << int(stored);
    // Bit 0x80 of the stored byte must not influence the method.
    EXPECT_EQ(EncryptionMethodToPublic(uint8_t(stored | 0x80)), toPublic[stored]) << int(stored);
  }
  EXPECT_EQ(EncryptionMethodToPublic(0x83), temClassic);
  EXPECT_EQ(EncryptionMethodToPublic(7), temNone);
  EXPECT_EQ(EncryptionMethodToPublic(127), temNone);

  // The two mappings are not inverse for emClassic1: stored 2 becomes temClassic, which goes back
  // to emClassic5, stored 3.
  const TvnEncryptionMethod toStored[] = {emNone, emNone,  emProtection, emClassic5,
                                          emFast, emBlowfish, emRijndael};
  for (uint8_t method = 0; method < 7; ++method) {
    EXPECT_EQ(EncryptionMethodToStored(method), toStored[method]) << int(method);
    EXPECT_EQ(EncryptionMethodToStored(uint8_t(method | 0x80)), toStored[method]) << int(method);
  }
  EXPECT_EQ(EncryptionMethodToStored(temDefault), emNone);
  EXPECT_EQ(EncryptionMethodToStored(7), emNone);
}

}  // namespace
