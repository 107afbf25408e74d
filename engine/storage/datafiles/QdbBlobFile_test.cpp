/*
 * Drives the memo and blob files against real files in a temporary directory and checks both what
 * their methods answer and which bytes reach the disk. A typical case writes values through one
 * file object, flushes and destroys it, inspects or patches the raw bytes, then opens a second
 * object on the same name. Flushing comes first because the raw helpers read the disk and would
 * not see pages still in the cache. Block numbers in the expectations follow from the block size
 * and the order of earlier writes and releases, so inserting a write into a test shifts the
 * numbers after it.
 */
#include "engine/storage/datafiles/QdbBlobFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnMemory.h"
#include "testing/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Mixes the offset into each byte so that a block read from the wrong place, or two blocks
// swapped, changes the result. The i / 251 term breaks the 256-byte period that i * 7 alone would
// have, and different seeds tell values of equal length apart.
std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(uint8_t(i * 7 + seed + i / 251));
  return s;
}

// A scrambler that refuses to encrypt after a number of blocks, to make a write fail midway.
class TFailingEncryption final : public TQdbEncryption {
public:
  // Number of blocks that may still be encrypted; the start value is in effect no limit. A test
  // lowers it just before the write that has to fail and raises it again afterwards.
  int blocksLeft = 1 << 30;
  void EncryptBlock(std::span<uint8_t> data) override {
    // Throws before touching the data, so the refused block is still plain. The header is never
    // encrypted and so does not use up the count.
    if (blocksLeft-- <= 0) throw Exception(u"encryption refused");
    for (uint8_t& b : data) b ^= 0x5A;
  }
  // XOR with the same byte undoes itself. Decryption does not count, so old values stay readable
  // while encryption is being refused.
  void DecryptBlock(std::span<uint8_t> data) override {
    for (uint8_t& b : data) b ^= 0x5A;
  }
};

// Shared fixture: a temporary directory, a file system rooted in it and one page manager for the
// storages a test creates. The helpers use the fixed names t.qdbb and t.qdbm, so a second NewBlob
// or NewMemo in a test empties the file of the first.
class BlobFileTest : public ::testing::Test {
protected:
  BlobFileTest() { fs.SetBaseDirectory(dir.path16()); }

  // Builds a file object without creating or opening anything on disk; the caller follows with
  // NewFile or Open. The storage gets its name before it is moved into the file object. The
  // encryption is not owned and has to outlive the returned file.
  template <class T>
  std::unique_ptr<T> Make(const std::string& name, int16_t version = 6,
                          TQdbEncryption* encryption = nullptr) {
    auto storage = std::make_unique<TQdbClientStorage>(pm, fs, 1, nullptr);
    storage->SetName(dir.file16(name));
    auto file = std::make_unique<T>(std::move(storage));
    file->SetVersion(version);
    file->SetEncryption(encryption);
    return file;
  }
  // Block size goes in before NewFile, which writes it into the header. EXPECT is used because
  // ASSERT cannot return from a function with a result, so a failed creation is reported and the
  // test runs on.
  std::unique_ptr<TQdbBlobFile> NewBlob(int32_t blockSize = 64, int16_t version = 6,
                                        TQdbEncryption* encryption = nullptr) {
    auto file = Make<TQdbBlobFile>("t.qdbb", version, encryption);
    file->SetBlockSize(blockSize);
    EXPECT_EQ(file->NewFile(), TQdbEngineResult::Success()) << Text(file->LastError());
    return file;
  }
  // Sets no block size, since Open takes it from the header. A file whose header is damaged also
  // passes the check here, because Open succeeds and marks the object instead.
  std::unique_ptr<TQdbBlobFile> OpenBlob(int16_t version = 6, TQdbEncryption* encryption = nullptr) {
    auto file = Make<TQdbBlobFile>("t.qdbb", version, encryption);
    EXPECT_EQ(file->Open(false, false), TQdbEngineResult::Success()) << Text(file->LastError());
    return file;
  }
  // No block size is set: memo files use 256 whatever the caller wants.
  std::unique_ptr<TQdbMemoFile> NewMemo(int16_t version = 6, TQdbEncryption* encryption = nullptr) {
    auto file = Make<TQdbMemoFile>("t.qdbm", version, encryption);
    EXPECT_EQ(file->NewFile(), TQdbEngineResult::Success()) << Text(file->LastError());
    return file;
  }
  std::unique_ptr<TQdbMemoFile> OpenMemo(int16_t version = 6, TQdbEncryption* encryption = nullptr) {
    auto file = Make<TQdbMemoFile>("t.qdbm", version, encryption);
    EXPECT_EQ(file->Open(false, false), TQdbEngineResult::Success()) << Text(file->LastError());
    return file;
  }

  // Cuts each UTF-16 unit to one byte, which is good enough for failure messages but would garble
  // accented letters.
  static std::string Text(const std::u16string& s) { return std::string(s.begin(), s.end()); }

  // Reads what is on disk at this moment, past the page cache, so unflushed changes do not show.
  Bytes Raw(const std::string& name) {
    std::ifstream in(dir.file(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Offsets are absolute: block n starts at n * block size, so with 64-byte blocks the size field
  // of block 3 is at 3 * 64 + 4 = 196.
  int32_t RawInt(const std::string& name, size_t offset) {
    return TvnMemory::ReadInt32(Raw(name), offset);
  }
  // Opening for both input and output keeps the existing content; output alone would truncate the
  // file. Call it while no file object is open on the name, or cached pages could hide the change.
  // The value is written plain, so it suits unencrypted files.
  void PatchInt(const std::string& name, size_t offset, int32_t value) {
    std::fstream f(dir.file(name), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    uint8_t bytes[4];
    TvnMemory::WriteInt32(bytes, 0, value);
    f.write(reinterpret_cast<const char*>(bytes), 4);
  }
  void PatchBytes(const std::string& name, size_t offset, size_t count, uint8_t value) {
    std::fstream f(dir.file(name), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    const std::string bytes(count, char(value));
    f.write(bytes.data(), std::streamsize(count));
  }

  // Declared first so that it is destroyed last, after the page manager and the file system that
  // work on files in it.
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  TQdbPageManager pm;
};

// Folds the result and the value into one string so a single comparison covers both: a failure
// becomes for example "error -113", which no expected value in these tests equals by accident.
std::string ReadBlob(TQdbBlockedBinaryFile& file, int32_t blockIdx) {
  std::string s;
  const TQdbEngineResult result = file.ReadString(blockIdx, s);
  return result.Failed() ? "error " + std::to_string(result.Number()) : s;
}

// ----- values in chains, with every kind of encryption -----

class BlobFileEncryptionTest : public BlobFileTest, public ::testing::WithParamInterface<int> {
protected:
  // The parameter is already set when the fixture is constructed. Parameter 0 leaves the pointer
  // null, which means no encryption.
  BlobFileEncryptionTest() {
    switch (GetParam()) {
      case 1: encryption = std::make_unique<TQdbFastEncryption>(0x1234567u); break;
      case 2: encryption = std::make_unique<TQdbRijndaelEncryption>(u"jelszó"); break;
      default: break;
    }
  }
  // Owned by the fixture, so it outlives the file objects local to the test bodies that point to
  // it.
  std::unique_ptr<TQdbEncryption> encryption;
};

// The sizes sit on both sides of the block limits: 56 fills one block and 57 needs two, 116 fills
// two and 117 needs three. The seven values take 1, 1, 1, 2, 2, 3 and 84 blocks, so they start at
// blocks 1, 2, 3, 4, 6, 8 and 11 and the last block is 94.
TEST_P(BlobFileEncryptionTest, BlobValuesAreStoredReplacedDeletedAndReusedAcrossReopen) {
  // Block size 64: 56 data bytes in a value's first block, 60 in each later one.
  const std::vector<size_t> sizes = {1, 2, 56, 57, 116, 117, 5000};
  std::vector<int32_t> blocks;
  {
    auto blob = NewBlob(64, 6, encryption.get());
    for (size_t i = 0; i < sizes.size(); ++i) {
      blocks.push_back(blob->WriteString(0, Pattern(sizes[i], uint8_t(i))).Number());
      ASSERT_GT(blocks.back(), 0) << Text(blob->LastError());
    }
    blob->Flush();
  }
  const int32_t lastBlock = RawInt("t.qdbb", 4);
  EXPECT_EQ(RawInt("t.qdbb", 8), 64);  // the header stays plain
  const Bytes raw = Raw("t.qdbb");
  // Third block of the value holds its bytes 116 to 175, so bytes 120 to 159 lie in it without a
  // chain pointer between them. A sample crossing a block limit would not be found even in a plain
  // file.
  const std::string part = Pattern(5000, 6).substr(120, 40);  // inside one block
  const Bytes big(part.begin(), part.end());
  const bool plainInFile =
      std::search(raw.begin(), raw.end(), big.begin(), big.end()) != raw.end();
  // Has to hold in both directions: the plain run proves that the search can find the sample,
  // which gives the encrypted runs their meaning.
  EXPECT_EQ(plainInFile, GetParam() == 0);

  auto blob = OpenBlob(6, encryption.get());
  EXPECT_EQ(blob->BlockSize(), 64);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string expected = Pattern(sizes[i], uint8_t(i));
    EXPECT_EQ(ReadBlob(*blob, blocks[i]), expected) << sizes[i];
    EXPECT_EQ(blob->CalcBlobLength(blocks[i]), TQdbEngineResult::Success(int32_t(sizes[i])));
    // A one-byte value has no complete type, so 0 is expected. For the others the type is simply
    // the first two bytes of the pattern.
    EXPECT_EQ(blob->ReadBlobType(blocks[i]),
              sizes[i] < 2 ? 0 : TvnMemory::ReadInt16(std::span(reinterpret_cast<const uint8_t*>(expected.data()), 2), 0));
  }

  // Replaced longer and shorter, one deleted; a new value takes the freed blocks.
  blocks[3] = blob->WriteString(blocks[3], Pattern(400, 30)).Number();
  // 70 bytes take two blocks, the 4 and 5 just freed, and then the 84 blocks of the old value join
  // the free list.
  blocks[6] = blob->WriteString(blocks[6], Pattern(70, 31)).Number();
  ASSERT_GT(blocks[3], 0);
  ASSERT_GT(blocks[6], 0);
  ASSERT_EQ(blob->ReleaseChain(blocks[4]), TQdbEngineResult::Success());
  const int32_t lastAfterReplace = blob->LastBlock();
  EXPECT_LE(lastAfterReplace, lastBlock + 7);  // 400 bytes took 7 new blocks at most
  // 3000 bytes need 51 blocks: 6 and 7 from the value just released, then 11 to 59 from the former
  // 5000-byte value.
  const int32_t reused = blob->WriteString(0, Pattern(3000, 32)).Number();
  ASSERT_GT(reused, 0);
  EXPECT_EQ(blob->LastBlock(), lastAfterReplace);  // 5000 bytes were freed: nothing appended
  blob->Flush();
  // Without the reset the assignment below would open the second object while the first still had
  // the file open.
  blob.reset();

  blob = OpenBlob(6, encryption.get());
  EXPECT_EQ(ReadBlob(*blob, blocks[3]), Pattern(400, 30));
  EXPECT_EQ(ReadBlob(*blob, blocks[6]), Pattern(70, 31));
  EXPECT_EQ(ReadBlob(*blob, reused), Pattern(3000, 32));
  // Values 3 and 6 were replaced and 4 was released; these four were never touched and must have
  // survived the reuse around them.
  for (size_t i : {0, 1, 2, 5}) EXPECT_EQ(ReadBlob(*blob, blocks[i]), Pattern(sizes[i], uint8_t(i)));
  EXPECT_FALSE(blob->Damaged());
}

// The text takes two blocks, enough to carry line ends through a chain, and is replaced both
// longer and shorter before the reopen.
TEST_P(BlobFileEncryptionTest, MemoTextsAreStoredReplacedAndReadAcrossReopen) {
  std::string text;  // printable text with line ends of every kind
  for (int i = 0; i < 60; ++i) text += "Sor " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  std::string asRead;
  // Builds the expected text: the CR of a CR LF pair is skipped and its LF yields the full pair,
  // so each kind of line end comes out as one CR LF. A lone CR is never followed by LF here,
  // because the next line starts with "Sor".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    asRead += text[i] == '\r' || text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
  }
  int32_t first = 0, second = 0;
  {
    auto memo = NewMemo(6, encryption.get());
    first = memo->WriteString(0, text).Number();
    second = memo->WriteString(0, "rövid").Number();
    ASSERT_GT(first, 0);
    // The longer text goes to blocks 4 and 5 and frees 1 and 2, and the shorter one below then
    // takes block 1. Old block numbers are no longer valid after a replacement.
    first = memo->WriteString(first, text + "vége").Number();  // replaced longer
    second = memo->WriteString(second, "r").Number();          // and shorter
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    memo->Flush();
  }
  auto memo = OpenMemo(6, encryption.get());
  EXPECT_EQ(memo->BlockSize(), 256);
  EXPECT_EQ(ReadBlob(*memo, first), asRead + "vége");
  // The length counts bytes: "vége" is five in UTF-8 because of its accented letter.
  EXPECT_EQ(memo->CalcMemoLength(first), TQdbEngineResult::Success(int32_t(asRead.size() + 5)));
  EXPECT_EQ(ReadBlob(*memo, second), "r");
  EXPECT_EQ(memo->WriteString(first, ""), TQdbEngineResult::Success());  // an empty text frees the chain
  // The released chain is put in front of the free list, so its first block is the new head.
  EXPECT_EQ(memo->NextBlock(), first);
}

// Without this line the two parameterized tests would not run. The names replace the numeric
// suffix, so a failure tells which encryption it belongs to.
INSTANTIATE_TEST_SUITE_P(Encryptions, BlobFileEncryptionTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                           return std::string(info.param == 0 ? "Plain" : info.param == 1 ? "Fast" : "Rijndael");
                         });

// ----- layout -----

TEST_F(BlobFileTest, ChainsAndFreeListAsStoredInTheFile) {
  {
    auto blob = NewBlob(64);
    // An empty value uses up no block, as the next write still gets block 1.
    EXPECT_EQ(blob->WriteString(0, ""), TQdbEngineResult::Success());                    // nothing stored
    // 100 bytes split into 56 and 44.
    EXPECT_EQ(blob->WriteString(0, Pattern(100, 1)), TQdbEngineResult::Success(1));      // blocks 1 and 2
    EXPECT_EQ(blob->WriteString(0, Pattern(56, 2)), TQdbEngineResult::Success(3));       // exactly one block
    blob->Flush();
  }
  EXPECT_EQ(RawInt("t.qdbb", 0), 4);     // head
  EXPECT_EQ(RawInt("t.qdbb", 4), 3);     // last block
  EXPECT_EQ(RawInt("t.qdbb", 64), 2);    // block 1 -> 2
  EXPECT_EQ(RawInt("t.qdbb", 68), 100);  // its size
  EXPECT_EQ(RawInt("t.qdbb", 128), -1);  // block 2 ends the value
  EXPECT_EQ(RawInt("t.qdbb", 192), -1);  // block 3 is a whole value
  EXPECT_EQ(RawInt("t.qdbb", 196), 56);
  {
    auto blob = OpenBlob();
    EXPECT_EQ(blob->ReleaseChain(1), TQdbEngineResult::Success());
    blob->Flush();
  }
  // Releasing rewrites just the end of the chain: block 1 still points to 2, and block 2 now
  // points to 4, the former head. Block 3 stays outside the free list.
  EXPECT_EQ(RawInt("t.qdbb", 0), 1);    // the released chain heads the free list
  EXPECT_EQ(RawInt("t.qdbb", 128), 4);  // and its end leads to where the file grows
  {
    auto blob = OpenBlob();
    // 150 bytes split into 56, 60 and 34. The chain steps over block 3, which another value holds,
    // so the blocks of a value need not be adjacent.
    EXPECT_EQ(blob->WriteString(0, Pattern(150, 3)), TQdbEngineResult::Success(1));  // blocks 1, 2, then the new block 4
    EXPECT_EQ(blob->LastBlock(), 4);
    EXPECT_EQ(blob->NextBlock(), 5);
    EXPECT_EQ(ReadBlob(*blob, 1), Pattern(150, 3));
    EXPECT_EQ(ReadBlob(*blob, 3), Pattern(56, 2));
  }
}

TEST_F(BlobFileTest, MemoLineEndsLimitsAndBlockEnds) {
  auto memo = NewMemo();
  // Stored as eight bytes, A, CR, B, CR, C, CR, D and the 0. Reading widens each CR to two
  // characters, which gives the length 10 below.
  const int32_t a = memo->WriteString(0, "A\r\nB\nC\rD").Number();
  std::string s;
  EXPECT_EQ(ReadBlob(*memo, a), "A\r\nB\r\nC\r\nD");
  EXPECT_EQ(memo->CalcMemoLength(a), TQdbEngineResult::Success(10));
  struct {
    int32_t maxLen;
    bool supress;
    std::string expected;
  } const cases[] = {
      {-1, true, "A B C D"}, {3, true, "A B"}, {0, false, ""},
      {3, false, "A\r\n"},   {2, false, "A"},  // the line end would pass the limit: it ends the text
      {5, false, "A\r\nB"},
  };
  // The limit counts characters as read. With limit 5 the text stops at four, A, CR, LF and B,
  // because the next line end would reach 6; with blanks for line ends, limit 3 still gives "A B".
  for (const auto& c : cases) {
    EXPECT_EQ(memo->ReadMemo(a, s, c.maxLen, c.supress), TQdbEngineResult::Success());
    EXPECT_EQ(s, c.expected) << c.maxLen << c.supress;
  }

  // 252 characters fill a block's data area: the terminating 0 takes a block of its own.
  const int32_t full = memo->WriteString(0, std::string(252, 'x')).Number();
  EXPECT_EQ(memo->LastBlock(), full + 1);
  EXPECT_EQ(ReadBlob(*memo, full), std::string(252, 'x'));
  EXPECT_EQ(memo->CalcMemoLength(full), TQdbEngineResult::Success(252));

  // A text stops where reading stops: at a 0 or 26 character.
  const int32_t cut = memo->WriteString(0, std::string("eleje\0vége", 10)).Number();
  EXPECT_EQ(ReadBlob(*memo, cut), "eleje");
  EXPECT_EQ(ReadBlob(*memo, 0), "");
  EXPECT_EQ(memo->CalcMemoLength(0), TQdbEngineResult::Success());
  memo->Flush();
  memo.reset();
  // Offset 3 * 256 = 768 holds the chain pointer of block 3 and 772 its first character.
  EXPECT_EQ(RawInt("t.qdbm", 256 * (full + 1)), -1);        // the 0 block ends the chain
  EXPECT_EQ(Raw("t.qdbm")[size_t(256 * (full + 1) + 4)], 0);
}

// With 16384-byte blocks the 40,000 bytes split into 16,376, 16,380 and 7,244. Encryption covers a
// block as a whole, so the parts the cache holds must be joined correctly before decryption gives
// the pattern back.
TEST_F(BlobFileTest, BlocksLargerThanTheCachesTiles) {
  TQdbFastEncryption encryption(77);
  {
    auto blob = NewBlob(16384, 6, &encryption);
    ASSERT_EQ(blob->WriteString(0, Pattern(40000, 1)), TQdbEngineResult::Success(1));  // blocks 1 to 3
    ASSERT_EQ(blob->WriteString(0, Pattern(10, 2)), TQdbEngineResult::Success(4));
    blob->Flush();
  }
  auto blob = OpenBlob(6, &encryption);
  EXPECT_EQ(blob->BlockSize(), 16384);
  EXPECT_EQ(ReadBlob(*blob, 1), Pattern(40000, 1));
  EXPECT_EQ(ReadBlob(*blob, 4), Pattern(10, 2));
}

// ----- table levels -----

TEST_F(BlobFileTest, OlderLevelsReleaseByContentNewerByPointers) {
  // A value's last block keeps a pointer that an older writer left there (not -1).
  for (const int16_t version : {4, 6}) {
    SCOPED_TRACE(version);
    {
      auto blob = NewBlob(64, version);
      ASSERT_EQ(blob->WriteString(0, Pattern(100, 1)), TQdbEngineResult::Success(1));
      ASSERT_EQ(blob->WriteString(0, Pattern(10, 2)), TQdbEngineResult::Success(3));
      auto memo = NewMemo(version);
      ASSERT_EQ(memo->WriteString(0, std::string(300, 'm')), TQdbEngineResult::Success(1));
      ASSERT_EQ(memo->WriteString(0, "second"), TQdbEngineResult::Success(3));
      blob->Flush();
      memo->Flush();
    }
    // Block 2 is the last of the 100-byte value and now points to block 3, the start of another
    // value. Reading does not notice, because the size ends it after 44 bytes of block 2.
    PatchInt("t.qdbb", 128, 3);
    // The same for the memo: 300 characters leave block 2 partly filled, and that ends the text
    // whatever the pointer says.
    PatchInt("t.qdbm", 512, 3);
    PatchInt("t.qdbm", 256, 0x30000002);  // flag bits in a memo's pointer are ignored
    auto blob = OpenBlob(version);
    auto memo = OpenMemo(version);
    EXPECT_EQ(ReadBlob(*blob, 1), Pattern(100, 1));
    EXPECT_EQ(ReadBlob(*memo, 1), std::string(300, 'm'));
    EXPECT_EQ(memo->CalcMemoLength(1), TQdbEngineResult::Success(300));
    if (version < 5) {
      EXPECT_EQ(blob->ReleaseChain(1), TQdbEngineResult::Success());
      EXPECT_EQ(memo->ReleaseChain(1), TQdbEngineResult::Success());
      EXPECT_EQ(ReadBlob(*blob, 3), Pattern(10, 2));  // block 3 was not released with them
      // The value fits the two released blocks exactly, and the head moves on to 4, so the stray
      // pointer to block 3 did not get into the free list.
      EXPECT_EQ(blob->WriteString(0, Pattern(100, 4)), TQdbEngineResult::Success(1));
      EXPECT_EQ(blob->NextBlock(), 4);
      EXPECT_EQ(ReadBlob(*memo, 3), "second");
    } else {
      // Followed by its pointers the chain would take block 3 of another value along.
      EXPECT_EQ(blob->ReleaseChain(1), TQdbEngineCode::BlobStorageDamaged);
      EXPECT_EQ(memo->ReleaseChain(1), TQdbEngineCode::MemoStorageDamaged);
      EXPECT_TRUE(blob->Damaged());
      EXPECT_TRUE(memo->Damaged());
      EXPECT_EQ(ReadBlob(*blob, 3), Pattern(10, 2));
    }
  }
  // The names change at level 6, the way of releasing at level 5. A level 5 file therefore still
  // has the older extension but is released by pointers.
  EXPECT_EQ(std::u16string(QdbMemoFileExtension(6)), u".qdbm");
  EXPECT_EQ(std::u16string(QdbMemoFileExtension(4)), u".mmo");
  EXPECT_EQ(std::u16string(QdbBlobFileExtension(6)), u".qdbb");
  EXPECT_EQ(std::u16string(QdbBlobFileExtension(5)), u".blb");
}

// ----- damaged files -----

TEST_F(BlobFileTest, DamagedBlobFilesAnswerErrorsAndRefuseWrites) {
  // Values: A in blocks 1-3 (150 bytes), B in block 4, C in block 5; C released afterwards,
  // so block 5 is free and points to 6.
  struct Case {
    // Shown by the trace, since the cases share one set of checks.
    const char* what;
    std::function<void()> patch;
    // The value whose read must fail. For header damage it is block 4, which was not altered
    // itself: an unsound header makes even intact values unreadable.
    int32_t readBlock;
    bool openDamaged;  // the header itself shows the damage
  };
  // In-use blocks 1 to 5 can hold at most 56 + 4 * 60 = 296 bytes in one chain. Size 200 passes
  // that limit and fails later, as the three blocks of A hold 176, while 0x7FFFFFFF is refused by
  // the limit itself. Block size 100 lies within the allowed 16 to 65768 but cannot be paged; 8
  // and 70000 lie outside.
  const std::vector<Case> cases = {
      {"chain points outside the file", [&] { PatchInt("t.qdbb", 64, 1000); }, 1, false},
      {"chain points at the header", [&] { PatchInt("t.qdbb", 64, 0); }, 1, false},
      {"cycle in a chain", [&] { PatchInt("t.qdbb", 128, 1); }, 1, false},
      {"size beyond the chain", [&] { PatchInt("t.qdbb", 68, 200); }, 1, false},
      {"size beyond the file", [&] { PatchInt("t.qdbb", 68, 0x7FFFFFFF); }, 1, false},
      {"negative size", [&] { PatchInt("t.qdbb", 256 + 4, -5); }, 4, false},
      {"last block beyond the file", [&] { PatchInt("t.qdbb", 4, 5000); }, 4, true},
      {"free block beyond the file", [&] { PatchInt("t.qdbb", 0, 5000); }, 4, true},
      {"block size too large", [&] { PatchInt("t.qdbb", 8, 70000); }, 4, true},
      {"block size the cache cannot page", [&] { PatchInt("t.qdbb", 8, 100); }, 4, true},
      {"block size too small", [&] { PatchInt("t.qdbb", 8, 8); }, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto blob = NewBlob(64);
      ASSERT_EQ(blob->WriteString(0, Pattern(150, 1)), TQdbEngineResult::Success(1));
      ASSERT_EQ(blob->WriteString(0, Pattern(20, 2)), TQdbEngineResult::Success(4));
      ASSERT_EQ(blob->WriteString(0, Pattern(20, 3)), TQdbEngineResult::Success(5));
      ASSERT_EQ(blob->ReleaseChain(5), TQdbEngineResult::Success());
      blob->Flush();
    }
    c.patch();
    auto blob = OpenBlob();
    // Opening checks the header but not the chains, so damage inside a value stays unknown until
    // something follows that value.
    EXPECT_EQ(blob->Damaged(), c.openDamaged);
    // A non-empty start value shows that a failed read clears the string instead of leaving old
    // text behind.
    std::string s = "old";
    EXPECT_EQ(blob->ReadString(c.readBlock, s), TQdbEngineCode::BlobStorageDamaged);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(blob->Damaged());
    EXPECT_FALSE(blob->LastError().empty());
    // Once marked, the file refuses even a new value that would not touch the damaged chain.
    EXPECT_EQ(blob->WriteString(0, "x"), TQdbEngineCode::BlobStorageDamaged);
    EXPECT_EQ(blob->ReleaseChain(4), TQdbEngineCode::BlobStorageDamaged);
  }
}

TEST_F(BlobFileTest, DamagedFreeListIsFoundBeforeAnyBlockIsReused) {
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"free list meets itself", 3}, {"free list points outside", 99}, {"free list ends with -1", -1}};
  for (const auto& [what, pointer] : cases) {
    SCOPED_TRACE(what);
    {
      auto blob = NewBlob(64);
      for (int i = 0; i < 5; ++i) ASSERT_EQ(blob->WriteString(0, Pattern(20, uint8_t(i))), TQdbEngineResult::Success(i + 1));
      ASSERT_EQ(blob->ReleaseChain(4), TQdbEngineResult::Success());
      // Later releases go in front, hence 3 before 4. Sound ends point to 6, one past the last
      // block in use, so -1, correct as the end of a value, is wrong here.
      ASSERT_EQ(blob->ReleaseChain(3), TQdbEngineResult::Success());  // free list 3 -> 4 -> 6
      blob->Flush();
    }
    PatchInt("t.qdbb", 4 * 64, pointer);
    auto blob = OpenBlob();
    // 150 bytes need three blocks, more than the two free ones. Following the patched pointer back
    // to 3 would place two parts of the value in the same block.
    EXPECT_EQ(blob->WriteString(0, Pattern(150, 9)), TQdbEngineCode::BlobStorageDamaged);
    EXPECT_TRUE(blob->Damaged());
    // Blocks 5 and 2 are neighbours of the damaged list and must not have been overwritten.
    EXPECT_EQ(ReadBlob(*blob, 5), Pattern(20, 4));
    EXPECT_EQ(ReadBlob(*blob, 2), Pattern(20, 1));
  }
}

TEST_F(BlobFileTest, DamagedMemoChains) {
  {
    // Level 4 finds the end of a memo by its content. At level 6 the last case would already fail
    // on the pointer of block 4, which is not -1, and the test for a free block inside a chain
    // would go unproven.
    auto memo = NewMemo(4);
    ASSERT_EQ(memo->WriteString(0, std::string(600, 'a')), TQdbEngineResult::Success(1));  // blocks 1-3
    ASSERT_EQ(memo->WriteString(0, "b"), TQdbEngineResult::Success(4));
    ASSERT_EQ(memo->WriteString(0, "c"), TQdbEngineResult::Success(5));
    ASSERT_EQ(memo->ReleaseChain(4), TQdbEngineResult::Success());
    memo->Flush();
  }
  const std::string name = "t.qdbm";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"cycle", [&] { PatchInt(name, 512, 1); }},
      {"full block ends the chain", [&] { PatchInt(name, 512, -1); }},
      {"chain points outside", [&] { PatchInt(name, 256, 77); }},
      // Block 3's text runs on into block 4, which is free: released, the free list would
      // take a block twice.
      {"chain runs into the free list", [&] {
         PatchBytes(name, 3 * 256 + 4, 252, 'a');
         PatchInt(name, 3 * 256, 4);
       }},
  };
  // Taken once from the sound file; each case restores it first, so the patches do not add up.
  const Bytes original = Raw(name);
  for (const auto& [what, patch] : cases) {
    SCOPED_TRACE(what);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the patch opens the file again.
    std::ofstream(dir.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
    patch();
    auto memo = OpenMemo(4);
    EXPECT_FALSE(memo->Damaged());
    // Only this chain can be read to an end: three full blocks and the "b" left in the free block
    // 4 give 3 * 252 + 1 = 757 characters. Reading does not look at the free list, so the damage
    // comes out when the replacement tries to release the chain.
    const bool readable = std::string(what) == "chain runs into the free list";
    EXPECT_EQ(memo->CalcMemoLength(1),
              readable ? TQdbEngineResult::Success(757) : TQdbEngineResult(TQdbEngineCode::MemoStorageDamaged));
    EXPECT_EQ(memo->WriteString(1, "új"), TQdbEngineCode::MemoStorageDamaged);
    EXPECT_TRUE(memo->Damaged());
    EXPECT_EQ(ReadBlob(*memo, 5), "c");
    EXPECT_EQ(memo->WriteString(0, "x"), TQdbEngineCode::MemoStorageDamaged);
  }
}

// A wrong number in a record says nothing about the file, so the damage code is answered but the
// file stays writable. One block is in use here, which puts 2, 9, 7 and -4 outside.
TEST_F(BlobFileTest, ValueReferencesOutsideTheFileAreRefusedWithoutMarkingIt) {
  auto blob = NewBlob(64);
  ASSERT_EQ(blob->WriteString(0, "abc"), TQdbEngineResult::Success(1));
  EXPECT_EQ(blob->CalcBlobLength(2), TQdbEngineCode::BlobStorageDamaged);
  // This method has no separate result, so the error comes back as the type itself; callers must
  // allow for a negative number.
  EXPECT_EQ(blob->ReadBlobType(-4), -113);
  EXPECT_EQ(ReadBlob(*blob, 9), "error -113");
  EXPECT_EQ(blob->WriteString(7, "x"), TQdbEngineCode::BlobStorageDamaged);
  EXPECT_FALSE(blob->Damaged());
  // Getting block 2 shows that the refused write to 7 placed nothing before it failed.
  EXPECT_EQ(blob->WriteString(1, "xyz"), TQdbEngineResult::Success(2));
  EXPECT_EQ(ReadBlob(*blob, 2), "xyz");
}

// ----- failures -----

TEST_F(BlobFileTest, FailedReplacementLeavesTheOldValueAndAConsistentFile) {
  TFailingEncryption encryption;
  auto blob = NewBlob(64, 6, &encryption);
  // Starts at block 1, the number expected again at the end of the test.
  const int32_t old = blob->WriteString(0, Pattern(150, 1)).Number();  // blocks 1-3
  ASSERT_EQ(blob->WriteString(0, Pattern(150, 2)), TQdbEngineResult::Success(4));        // blocks 4-6
  ASSERT_EQ(blob->ReleaseChain(4), TQdbEngineResult::Success());                        // free: 4 -> 5 -> 6 -> 7
  const int32_t head = blob->NextBlock(), last = blob->LastBlock();

  // 300 bytes need six blocks. Four are written, 4 to 6 from the free list and 7 beyond the last
  // block in use, before the exception comes.
  encryption.blocksLeft = 4;  // the fifth block of the new value cannot be written
  EXPECT_EQ(blob->WriteString(old, Pattern(300, 3)), TQdbEngineCode::ErrorWritingFile);
  // The header has to go back to its state before the attempt, or the blocks already written would
  // belong to no value and no free list.
  EXPECT_EQ(blob->NextBlock(), head);
  EXPECT_EQ(blob->LastBlock(), last);
  EXPECT_EQ(ReadBlob(*blob, old), Pattern(150, 1));
  EXPECT_FALSE(blob->Damaged());

  encryption.blocksLeft = 1 << 30;
  // Blocks 4 to 6 were overwritten by the failed attempt, yet the free list still holds together:
  // a placed block points to the next one to be placed, which is the same 5, 6 and 7 as before.
  const int32_t replaced = blob->WriteString(old, Pattern(300, 3)).Number();
  ASSERT_GT(replaced, 0);
  blob->Flush();
  blob.reset();
  blob = OpenBlob(6, &encryption);
  EXPECT_EQ(ReadBlob(*blob, replaced), Pattern(300, 3));
  // Releasing the old value put 1 to 3 at the head of the free list, so the next value begins
  // there.
  EXPECT_EQ(blob->WriteString(0, Pattern(150, 4)), TQdbEngineResult::Success(old));  // the old chain was freed
  EXPECT_FALSE(blob->Damaged());
}

// Releases taken back latest first leave every value readable and the file as stored
// before them, byte for byte; a value written afterwards goes where it went before.
TEST_F(BlobFileTest, ReleasesTakenBackLeaveTheFileAsItWas) {
  {
    auto blob = NewBlob(64);
    ASSERT_EQ(blob->WriteString(0, Pattern(100, 1)), TQdbEngineResult::Success(1));  // blocks 1 and 2
    ASSERT_EQ(blob->WriteString(0, Pattern(56, 2)), TQdbEngineResult::Success(3));   // block 3
    ASSERT_EQ(blob->WriteString(0, Pattern(150, 3)), TQdbEngineResult::Success(4));  // blocks 4 to 6
    ASSERT_EQ(blob->ReleaseChain(3), TQdbEngineResult::Success());                  // free: 3 -> 7
    blob->Flush();
  }
  const Bytes before = Raw("t.qdbb");
  {
    auto blob = OpenBlob();
    TQdbBlockedBinaryFile::TReleasedChain first, second, none;
    // Keeps blocks 1 and 2, the former head 3 and the pointer -1 that block 2 had before it was
    // made to point to 3.
    ASSERT_EQ(blob->ReleaseChain(1, first), TQdbEngineResult::Success());
    ASSERT_EQ(blob->ReleaseChain(4, second), TQdbEngineResult::Success());
    EXPECT_EQ(second.Blocks, (std::vector<int32_t>{4, 5, 6}));
    // Block 0 means no value: the release succeeds and records nothing, and taking that back
    // further down must change nothing.
    EXPECT_EQ(blob->ReleaseChain(0, none), TQdbEngineResult::Success());
    EXPECT_TRUE(none.Blocks.empty());
    // Order matters: the second release heads the free list and leads to the first. Taken back the
    // other way round, the first chain would not be at the head, which TakeBackChain requires.
    blob->TakeBackChain(second);
    blob->TakeBackChain(first);
    blob->TakeBackChain(none);
    EXPECT_EQ(ReadBlob(*blob, 1), Pattern(100, 1));
    EXPECT_EQ(ReadBlob(*blob, 4), Pattern(150, 3));
    blob->Flush();
  }
  // Comparing whole files also covers the header and the pointer at the end of each chain, which
  // reading the values would not show.
  EXPECT_EQ(Raw("t.qdbb"), before);
  auto blob = OpenBlob();
  EXPECT_EQ(blob->WriteString(0, Pattern(56, 4)), TQdbEngineResult::Success(3));  // the free block, as before
  EXPECT_FALSE(blob->Damaged());
}

TEST_F(BlobFileTest, OpenNewFileAndWriteFailures) {
  auto missing = Make<TQdbBlobFile>("none.qdbb");
  EXPECT_EQ(missing->Open(false, false), TQdbEngineCode::ErrorReadingFile);
  EXPECT_FALSE(missing->IsOpen());
  EXPECT_FALSE(missing->LastError().empty());

  // A file of zero length exists but has no header to read, which is a read error and not damage.
  std::ofstream(dir.file("empty.qdbb")).close();
  auto empty = Make<TQdbBlobFile>("empty.qdbb");
  EXPECT_EQ(empty->Open(false, false), TQdbEngineCode::ErrorReadingFile);

  // Below the minimum, not pageable, above the maximum and negative. The failure must also leave
  // no file open.
  for (const int32_t size : {8, 100, 70000, -512}) {
    auto file = Make<TQdbBlobFile>("bad.qdbb");
    file->SetBlockSize(size);
    EXPECT_EQ(file->NewFile(), TQdbEngineCode::ErrorWritingFile) << size;
    EXPECT_FALSE(file->IsOpen());
  }

  auto fresh = Make<TQdbBlobFile>("zero.qdbb");  // no size set: the header's 0 reads as 4096
  EXPECT_EQ(fresh->NewFile(), TQdbEngineResult::Success());
  EXPECT_EQ(fresh->BlockSize(), 4096);

  {
    auto blob = NewBlob(512);
    ASSERT_EQ(blob->WriteString(0, "érték"), TQdbEngineResult::Success(1));
    blob->Flush();
  }
  auto readOnly = Make<TQdbBlobFile>("t.qdbb");
  ASSERT_EQ(readOnly->Open(true, false), TQdbEngineResult::Success());
  // The size comes from the header, as none was set on this object.
  EXPECT_EQ(readOnly->BlockSize(), 512);
  EXPECT_EQ(ReadBlob(*readOnly, 1), "érték");
  // Refused at the call itself, not first at a flush, and with the write code: a read-only file is
  // not damaged.
  EXPECT_EQ(readOnly->WriteString(0, "x"), TQdbEngineCode::ErrorWritingFile);
  EXPECT_EQ(readOnly->ReleaseChain(1), TQdbEngineCode::ErrorWritingFile);
}

// ----- whole-file operations -----

TEST_F(BlobFileTest, UndoDropsWhatWasNotFlushedAndRereadsTheHeader) {
  auto blob = NewBlob(64);
  ASSERT_EQ(blob->WriteString(0, Pattern(100, 1)), TQdbEngineResult::Success(1));
  ASSERT_EQ(blob->WriteString(0, Pattern(20, 2)), TQdbEngineResult::Success(3));
  blob->Flush();
  ASSERT_EQ(blob->ReleaseChain(1), TQdbEngineResult::Success());              // 1 and 2 become free ...
  // 300 bytes overwrite the released blocks 1 and 2 in the cache and add 4 to 7, while the disk
  // still holds the state after the flush.
  ASSERT_EQ(blob->WriteString(0, Pattern(300, 3)), TQdbEngineResult::Success(1));
  EXPECT_EQ(blob->Undo(), TQdbEngineResult::Success());                       // ... and are in use again
  EXPECT_EQ(blob->LastBlock(), 3);
  EXPECT_EQ(blob->NextBlock(), 4);
  EXPECT_EQ(ReadBlob(*blob, 1), Pattern(100, 1));
  // Block 4 proves the point: a free list kept from before the undo would offer blocks that hold
  // values again.
  EXPECT_EQ(blob->WriteString(0, Pattern(10, 4)), TQdbEngineResult::Success(4));  // the free list is read afresh
  // Update rereads the pages as well, so the value just written without a flush is lost and the
  // last block is 3 again.
  EXPECT_EQ(blob->Update(), TQdbEngineResult::Success());
  EXPECT_EQ(blob->LastBlock(), 3);                     // the unflushed header is gone
  EXPECT_FALSE(blob->Damaged());
}

TEST_F(BlobFileTest, BlockListEmptyAndCopy) {
  auto blob = NewBlob(512);
  // With 512-byte blocks the first holds 504 bytes of data, so 600 bytes split into 504 and 96.
  // The 18 short values then take blocks 3 to 20.
  ASSERT_EQ(blob->WriteString(0, Pattern(600, 1)), TQdbEngineResult::Success(1));  // blocks 1, 2
  for (int i = 0; i < 18; ++i) ASSERT_GT(blob->WriteString(0, "v").Number(), 0);
  ASSERT_EQ(blob->ReleaseChain(3), TQdbEngineResult::Success());
  std::vector<TQdbBlockInfo> list;
  int32_t count = 0, firstFree = 0;
  // Works on the cached state: the release above has not been flushed and still shows as head 3.
  EXPECT_EQ(blob->CreateBlockList(list, count, firstFree), TQdbEngineResult::Success());
  EXPECT_EQ(count, 20);
  EXPECT_EQ(firstFree, 3);
  ASSERT_EQ(list.size(), 20u);
  // Entry i describes block i + 1, since the header is not listed. Entry 2 is therefore the freed
  // block 3, pointing to 21 where the file grows.
  EXPECT_EQ(list[0].Size, 600);
  EXPECT_EQ(list[0].Next, 2);
  EXPECT_EQ(list[1].Next, -1);
  EXPECT_EQ(list[2].Next, 21);
  blob->Flush();
  blob.reset();

  // A file cut short lists the blocks it still has and says so.
  std::filesystem::resize_file(dir.file("t.qdbb"), 8192);
  blob = OpenBlob();
  // The header still counts 20 blocks, which no longer fit the file.
  EXPECT_TRUE(blob->Damaged());
  // 8192 / 512 = 16 blocks less the header leaves 15. Success(1) is a warning, not a failure: the
  // list is valid but shorter than the header promises.
  EXPECT_EQ(blob->CreateBlockList(list, count, firstFree), TQdbEngineResult::Success(1));
  EXPECT_EQ(count, 15);

  auto memo = NewMemo();
  const int32_t text = memo->WriteString(0, "első\r\nmásodik").Number();
  std::vector<TQdbBlockInfo> memoList;
  EXPECT_EQ(memo->CreateBlockList(memoList, count, firstFree), TQdbEngineResult::Success());
  ASSERT_EQ(count, 1);
  // Memo blocks have no size field, so -1 stands in its place; the flag below is set because the
  // closing 0 is in this block.
  EXPECT_EQ(memoList[0].Size, -1);
  EXPECT_TRUE(memoList[0].EndFlag);

  // Copied into another memo file, the text keeps its line ends.
  auto copy = Make<TQdbMemoFile>("copy.qdbm");
  ASSERT_EQ(copy->NewFile(), TQdbEngineResult::Success());
  const int32_t copied = copy->CopyFrom(*memo, text).Number();
  EXPECT_EQ(ReadBlob(*copy, copied), "első\r\nmásodik");
  // The source read fails and its code is passed on; 99 is outside the blocks of the source file.
  EXPECT_EQ(copy->CopyFrom(*memo, 99), TQdbEngineCode::MemoStorageDamaged);

  // Emptying repairs a damaged file: no values, one page, writable again.
  EXPECT_EQ(blob->Empty(), TQdbEngineResult::Success());
  EXPECT_FALSE(blob->Damaged());
  EXPECT_EQ(blob->LastBlock(), 0);
  EXPECT_EQ(blob->NextBlock(), 1);
  EXPECT_EQ(blob->WriteString(0, "új"), TQdbEngineResult::Success(1));
  blob->Flush();
  // Header and block 1 need only 1,024 bytes, but the file's size stays at a full 8192-byte page.
  EXPECT_EQ(blob->GetFileSize(), 8192);
}

}  // namespace
