#include "engine/foundation/files/QdbPageMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/files/vnLog.h"
#include "platform/rtl/Format.h"
#include "testing/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 31 + seed + i / 253);
  return bytes;
}

void WriteRaw(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               std::streamsize(bytes.size()));
}

Bytes ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Slice(std::span<const uint8_t> bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + count));
}

template <class F>
std::u16string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

// The operating-system file system with a disk that fills up and reads that fail.
class FaultyFileSystem : public TvnOSFileSystem {
public:
  int64_t writeBudget = INT64_MAX;  // bytes the disk still takes
  bool failReads = false;
  int closes = 0;
  int reads = 0;
  std::function<void()> onSync;  // called before each sync of a file

  std::vector<std::pair<int64_t, int32_t>> readSpans;  // each read's position and count

  int32_t FileRead(TvnFileHandle h, int64_t pos, void* data, int32_t count) override {
    ++reads;
    readSpans.emplace_back(pos, count);
    if (failReads) {
      SetLastError(23);  // data error
      return -1;
    }
    return TvnOSFileSystem::FileRead(h, pos, data, count);
  }
  int32_t FileWrite(TvnFileHandle h, int64_t pos, const void* data, int32_t count) override {
    const int32_t fits = int32_t(std::min<int64_t>(count, writeBudget));
    const int32_t written = fits > 0 ? TvnOSFileSystem::FileWrite(h, pos, data, fits) : 0;
    writeBudget -= std::max(written, 0);
    if (written < count) SetLastError(112);  // disk full
    return written;
  }
  // One read of the pieces joined.
  int64_t FileReadScattered(TvnFileHandle h, int64_t pos, std::span<const std::span<uint8_t>> pieces) override {
    Bytes joined;
    for (const std::span<uint8_t> piece : pieces) joined.resize(joined.size() + piece.size());
    const int32_t read = FileRead(h, pos, joined.data(), int32_t(joined.size()));
    if (read < 0) return -1;
    size_t at = 0;
    for (const std::span<uint8_t> piece : pieces) {
      const size_t n = std::min(piece.size(), size_t(read) - std::min(size_t(read), at));
      std::copy_n(joined.begin() + std::ptrdiff_t(at), n, piece.begin());
      at += piece.size();
    }
    return read;
  }
  // The pieces joined, as one write.
  int64_t FileWriteGathered(TvnFileHandle h, int64_t pos, std::span<const std::span<const uint8_t>> pieces) override {
    Bytes joined;
    for (const std::span<const uint8_t> piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    return FileWrite(h, pos, joined.data(), int32_t(joined.size()));
  }
  bool FlushFile(TvnFileHandle h) override {
    if (onSync) onSync();
    return TvnOSFileSystem::FlushFile(h);
  }
  void Close() override { ++closes; }
};

class PageCacheTest : public ::testing::Test {
protected:
  PageCacheTest() { fs.SetBaseDirectory(dir.path16()); }

  std::unique_ptr<TQdbClientStorage> Client(std::u16string name, int32_t pageSize = 0,
                                            TQdbClientHdl clientHdl = 1,
                                            TvnCryptor* cryptor = nullptr) {
    auto client = std::make_unique<TQdbClientStorage>(pm, fs, clientHdl, cryptor);
    client->SetName(std::move(name));
    if (pageSize) client->SetPageSize(pageSize);
    return client;
  }

  // A new storage with `pages` pages of `pageSize` bytes, page p filled with Pattern(P, p).
  void MakeFile(const std::u16string& name, int32_t pageSize, int pages, TvnCryptor* cryptor = nullptr) {
    auto client = Client(name, pageSize, 1, cryptor);
    client->NewStorage();
    for (int p = 0; p < pages; ++p) client->NewPage(p)->CopyFrom(Pattern(size_t(pageSize), uint8_t(p)), 0, 0, size_t(pageSize));
    client->Flush();
  }

  // A cache of `cacheKB` (16 tiles of 8192 bytes unless told) and an open view of a new file
  // `name` of `tiles` tiles.
  std::unique_ptr<TQdbClientStorage> CacheOver(const std::u16string& name, int tiles, int32_t cacheKB = 128) {
    pm.RegisterClient(1, cacheKB);
    MakeFile(name, 8192, tiles);
    auto client = Client(name);
    client->Open(false, false);
    return client;
  }

  testing_support::TempDir dir;
  FaultyFileSystem fs;
  TQdbPageManager pm;
};

// ----- file systems and storages -----

TEST_F(PageCacheTest, FileSystemsAreRegisteredByNameAndFreedWithTheLastReference) {
  auto owned = std::make_unique<FaultyFileSystem>();
  FaultyFileSystem* registered = owned.get();
  EXPECT_TRUE(pm.AddFileSystem(u"Adatbázis", std::move(owned)));
  EXPECT_FALSE(pm.AddFileSystem(u"ADATBAZIS", std::make_unique<FaultyFileSystem>()));  // +1 reference
  EXPECT_EQ(pm.GetFileSystem(u"adatbazis"), registered);                                // +1 reference
  EXPECT_EQ(pm.GetFileSystem(u"other"), nullptr);

  pm.ReleaseFileSystem(registered);
  EXPECT_EQ(registered->closes, 0);
  pm.ReleaseFileSystem(registered);  // the last reference: closed and freed
  EXPECT_EQ(pm.GetFileSystem(u"Adatbázis"), nullptr);

  fs.SetBaseDirectory(u"/data");
  EXPECT_EQ(MessageOf([&] { pm.ReleaseFileSystem(&fs); }),
            u"Releasing file system: File system \"/data\" not fond");
}

TEST_F(PageCacheTest, OpeningSharesOneStorageAndRefusesConflicts) {
  MakeFile(u"a.dat", 8192, 2);
  EXPECT_EQ(MessageOf([&] { pm.OpenStorage(fs, u"missing.dat", nullptr, false, false); }),
            u"Storage \"missing.dat\" not found");
  EXPECT_THROW(pm.OpenStorage(fs, u"missing.dat", nullptr, false, false), EQdbPMStorageNotFound);

  const TQdbStorageHdl first = pm.OpenStorage(fs, u"a.dat", nullptr, false, true);
  EXPECT_EQ(pm.OpenStorage(fs, u"A.DAT", nullptr, false, false), first);
  EXPECT_EQ(pm.Storage(first).RefCounter(), 2);
  EXPECT_TRUE(pm.Storage(first).ReadOnly());  // the second open shares the first one's mode
  EXPECT_EQ(pm.Storage(first).TileCount(), 2);
  EXPECT_EQ(MessageOf([&] { pm.OpenStorage(fs, u"a.dat", nullptr, true, false); }),
            u"Cannot open storage \"a.dat\": May not be opened twice if one is exclusive");
  pm.CloseStorage(1, first);
  EXPECT_EQ(pm.Storage(first).RefCounter(), 1);
  pm.CloseStorage(1, first);
  EXPECT_THROW(pm.Storage(first), EQdbPageManager);

  const TQdbStorageHdl exclusive = pm.OpenStorage(fs, u"a.dat", nullptr, true, false);
  EXPECT_THROW(pm.OpenStorage(fs, u"a.dat", nullptr, false, false), EQdbPMStorageAccessDenied);
  pm.CloseStorage(1, exclusive);
}

TEST_F(PageCacheTest, EncryptedStorageIsOpenedAgainOnlyWithTheSameEncryption) {
  TvnCryptor cryptor, other;
  cryptor.SetEncryptionMethod(emRijndael);
  cryptor.SetKey(u"titok");
  ASSERT_TRUE(cryptor.Initialize());
  other.SetEncryptionMethod(emRijndael);
  other.SetKey(u"masik");
  ASSERT_TRUE(other.Initialize());
  MakeFile(u"e.dat", 8192, 1, &cryptor);

  const TQdbStorageHdl hdl = pm.OpenStorage(fs, u"e.dat", &cryptor, false, false);
  EXPECT_EQ(MessageOf([&] { pm.OpenStorage(fs, u"e.dat", nullptr, false, false); }), u"Wrong encryption");
  EXPECT_EQ(MessageOf([&] { pm.OpenStorage(fs, u"e.dat", &other, false, false); }), u"Wrong encryption");
  EXPECT_EQ(pm.OpenStorage(fs, u"e.dat", &cryptor, false, false), hdl);
  pm.CloseStorage(1, hdl);
  pm.CloseStorage(1, hdl);

  // A cryptor that yields no encryption object does not open the file as plain text.
  TvnCryptor keyless;
  keyless.SetEncryptionMethod(emBlowfish);
  const int32_t slots = pm.StorageSlots();
  EXPECT_THROW(pm.OpenStorage(fs, u"e.dat", &keyless, false, false), EQdbPMStorageAccessDenied);
  EXPECT_EQ(pm.StorageSlots(), slots);
}

// The handle of a storage in `slot` (from 1) after `generation` storages closed there.
TQdbStorageHdl Hdl(int32_t slot, int32_t generation) { return generation << 16 | slot; }

TEST_F(PageCacheTest, StoragesTakeTheHighestFreeSlotUnderTheSlotsNextGeneration) {
  MakeFile(u"x.dat", 8192, 1);
  std::vector<TQdbStorageHdl> hdls;
  for (const char16_t* name : {u"s1", u"s2", u"s3"}) hdls.push_back(pm.CreateStorage(fs, name, nullptr));
  // Slot 1 was MakeFile's, free again after one close.
  EXPECT_EQ(hdls, (std::vector<TQdbStorageHdl>{Hdl(1, 1), Hdl(2, 0), Hdl(3, 0)}));
  pm.CloseStorage(1, Hdl(1, 1));
  pm.CloseStorage(1, Hdl(2, 0));
  EXPECT_EQ(pm.CreateStorage(fs, u"s4", nullptr), Hdl(2, 1));
  EXPECT_EQ(pm.OpenStorage(fs, u"x.dat", nullptr, false, false), Hdl(1, 2));  // opened ones reuse slots too
  EXPECT_EQ(pm.StorageSlots(), 3);
  // The handles of the closed storages name nothing, though their slots are taken again.
  for (const TQdbStorageHdl stale : {Hdl(1, 0), Hdl(1, 1), Hdl(2, 0), Hdl(4, 0), 0, -1, 1 << 16})
    EXPECT_THROW(pm.Storage(stale), EQdbPageManager) << stale;
  EXPECT_THROW(pm.CloseStorage(1, Hdl(2, 0)), EQdbPageManager);
  EXPECT_EQ(pm.Storage(Hdl(2, 1)).Name(), u"s4");  // the double close left s4 open

  const std::u16string message = MessageOf([&] { pm.CreateStorage(fs, u"no/such/dir/f", nullptr); });
  EXPECT_EQ(message, u"Cannot create storage no/such/dir/f: Error " + Format(u"%d", {fs.LastError()}));
  EXPECT_NE(fs.LastError(), 0u);
}

TEST_F(PageCacheTest, OpeningAndClosingManyStoragesKeepsTheListBoundedAndStaleHandlesRefused) {
  MakeFile(u"a.dat", 8192, 2);
  MakeFile(u"b.dat", 8192, 2);
  auto kept = Client(u"a.dat");
  kept->Open(false, false);
  // A program that opens and closes tables for hours: the list stays as long as the most
  // storages open at once.
  for (int round = 0; round < 300; ++round) {
    auto view = Client(round % 2 ? u"a.dat" : u"b.dat");
    view->Open(round % 3 == 0, false);
    auto other = Client(u"b.dat");
    other->Open(false, false);
    EXPECT_EQ(view->ReadPage(1)->ReadInt16(0), TvnMemory::ReadInt16(Pattern(8192, 1), 0));
    other->Close();
    view->Close();
  }
  EXPECT_EQ(pm.StorageSlots(), 2);

  // A handle kept past its storage's close reaches neither the file that took its slot nor
  // that file's cached pages.
  auto first = Client(u"b.dat");
  first->Open(false, false);
  const TQdbStorageHdl stale = first->StorageHdl();
  first->Close();
  MakeFile(u"c.dat", 8192, 2);
  auto second = Client(u"c.dat");
  second->Open(false, false);
  ASSERT_EQ(second->StorageHdl() & 0xFFFF, stale & 0xFFFF);  // the same slot
  ASSERT_NE(second->StorageHdl(), stale);
  EXPECT_EQ(second->ReadPage(0)->ReadInt16(0), TvnMemory::ReadInt16(Pattern(8192, 0), 0));
  EXPECT_THROW(pm.ReadStorageTile(1, stale, 0, 1), EQdbPageManager);
  EXPECT_THROW(pm.NewStorageTile(1, stale, 5, 1), EQdbPageManager);
  EXPECT_THROW(pm.CloseStorage(1, stale), EQdbPageManager);
  const int64_t positions[] = {0};
  pm.PrefetchBytes(stale, positions);  // nothing to warm
  EXPECT_EQ(second->Size(), 2 * 8192);
  EXPECT_EQ(kept->ReadPage(1)->ReadInt16(0), TvnMemory::ReadInt16(Pattern(8192, 1), 0));
}

// ----- the cache: geometry, write-back, encryption -----

TEST_F(PageCacheTest, PagesWrittenThroughSitesReadBackByteIdentical) {
  struct Case {
    int32_t pageSize;
    int pages;
    size_t fileSize;
  };
  // 700 pages: more tiles than the first hash buckets hold, so lookups survive their growth.
  for (const Case& c : {Case{4096, 5, 3 * 8192}, Case{8192, 3, 3 * 8192}, Case{16384, 3, 6 * 8192},
                        Case{4096, 700, 350 * 8192}}) {
    SCOPED_TRACE(c.pageSize);
    const std::string path = "p" + std::to_string(c.pageSize) + ".dat";
    const std::u16string name(path.begin(), path.end());
    MakeFile(name, c.pageSize, c.pages);
    Bytes expected;
    for (int p = 0; p < c.pages; ++p) {
      const Bytes page = Pattern(size_t(c.pageSize), uint8_t(p));
      expected.insert(expected.end(), page.begin(), page.end());
    }
    expected.resize(c.fileSize);  // whole tiles, the unused part zero
    EXPECT_EQ(ReadRaw(dir.file(path)), expected);

    auto client = Client(name, c.pageSize);
    client->Open(true, false);
    EXPECT_EQ(client->PageCount(), int32_t(c.fileSize / size_t(c.pageSize)));
    for (int p = 0; p < c.pages; ++p) {
      auto site = client->ReadPage(p);
      EXPECT_EQ(Bytes(site->Memory().begin(), site->Memory().end()), Pattern(size_t(c.pageSize), uint8_t(p)));
    }
  }
}

TEST_F(PageCacheTest, PagePlacementInTiles) {
  auto small = Client(u"small.dat", 4096);
  small->NewStorage();
  auto page2 = small->NewPage(2);
  auto page3 = small->NewPage(3);
  EXPECT_EQ(page2->StorageTile(), page3->StorageTile());
  EXPECT_EQ(page3->StorageTile()->TileNo(), 1);
  EXPECT_EQ(page3->Memory().data() - page2->Memory().data(), 4096);
  page3->WriteInt32(0, 0x01020304);
  small->Flush();
  EXPECT_EQ(ReadRaw(dir.file("small.dat")).size(), 2u * 8192);  // tile 1 written whole

  auto large = Client(u"large.dat", 16384);
  large->NewStorage();
  auto page1 = large->NewPage(1);
  EXPECT_EQ(page1->StorageTile()->TileNo(), 2);
  EXPECT_EQ(page1->StorageTile()->MemorySize(), 16384u);
  EXPECT_EQ(page1->Memory().size(), 16384u);
  EXPECT_EQ(large->PageCount(), 2);

  EXPECT_THROW(large->SetPageSize(12288), EQdbPageManager);  // pages would overlap tiles
  EXPECT_EQ(large->PageSize(), 16384);
}

TEST_F(PageCacheTest, EncryptedFileHoldsEachBlockEncrypted) {
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"jelszó");
  ASSERT_TRUE(cryptor.Initialize());
  MakeFile(u"enc.dat", 16384, 2, &cryptor);  // tile groups of two blocks

  const Bytes raw = ReadRaw(dir.file("enc.dat"));
  ASSERT_EQ(raw.size(), 4u * 8192);
  auto encryption = cryptor.CreateEncryption();
  for (size_t block = 0; block < 4; ++block) {
    const Bytes plain = Slice(Pattern(16384, uint8_t(block / 2)), block % 2 * 8192, 8192);
    Bytes onDisk = Slice(raw, block * 8192, 8192);
    EXPECT_NE(onDisk, plain);
    encryption->DecryptBlock(onDisk);
    EXPECT_EQ(onDisk, plain) << "block " << block;
  }

  auto client = Client(u"enc.dat", 0, 1, &cryptor);
  client->Open(false, false);
  EXPECT_EQ(client->PageSize(), 8192);  // a new storage takes the file system's page size
  client->SetPageSize(16384);
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(100), TvnMemory::ReadInt32(Pattern(16384, 1), 100));
}

TEST_F(PageCacheTest, NoForeignBytesReachTheDisk) {
  // A plain and an encrypted table leave their tiles in the free lists...
  pm.RegisterClient(1, 1 << 20);
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(emFast);
  cryptor.SetKey(u"kulcs");
  ASSERT_TRUE(cryptor.Initialize());
  MakeFile(u"secret.dat", 8192, 4, &cryptor);
  MakeFile(u"plain.dat", 8192, 4);
  ASSERT_GT(pm.FreeTileCount(1), 0u);

  // ...a new file writes four bytes in one of them, and a short file is read into another.
  auto fresh = Client(u"fresh.dat", 8192);
  fresh->NewStorage();
  fresh->NewPage(1)->WriteInt32(0, -1);
  fresh->Flush();
  Bytes expected(2 * 8192, 0);
  std::fill_n(expected.begin() + 8192, 4, 0xFF);
  EXPECT_EQ(ReadRaw(dir.file("fresh.dat")), expected);

  WriteRaw(dir.file("short.dat"), Bytes(100, 0xAB));
  auto shortFile = Client(u"short.dat", 8192);
  shortFile->Open(false, false);
  auto site = shortFile->ReadPage(0);
  EXPECT_EQ(site->ReadInt8(99), int8_t(0xAB));
  EXPECT_TRUE(std::all_of(site->Memory().begin() + 100, site->Memory().end(), [](uint8_t b) { return b == 0; }));
  site->WriteInt8(0, 1);
  shortFile->Flush();
  Bytes shortExpected(8192, 0);
  std::fill_n(shortExpected.begin(), 100, 0xAB);
  shortExpected[0] = 1;
  EXPECT_EQ(ReadRaw(dir.file("short.dat")), shortExpected);
}

TEST_F(PageCacheTest, TileAskedLargerGrowsWithTheFileBytes) {
  MakeFile(u"g.dat", 8192, 3);
  const TQdbStorageHdl hdl = pm.OpenStorage(fs, u"g.dat", nullptr, false, false);
  TQdbStoragePage* tile = pm.ReadStorageTile(1, hdl, 0, 1);
  ASSERT_EQ(tile->MemorySize(), 8192u);
  fs.failReads = true;  // a failed read leaves the tile as it was
  EXPECT_THROW(pm.ReadStorageTile(1, hdl, 0, 2), EQdbPageManager);
  EXPECT_EQ(tile->MemorySize(), 8192u);
  fs.failReads = false;
  EXPECT_EQ(pm.ReadStorageTile(1, hdl, 0, 2), tile);
  ASSERT_EQ(tile->MemorySize(), 16384u);
  EXPECT_EQ(Slice(tile->Memory(), 8192, 8192), Pattern(8192, 1));
  pm.CloseStorage(1, hdl);
}

TEST_F(PageCacheTest, ModifiedTileSmallerThanThePageIsWritten) {
  auto client = Client(u"m.dat", 16384);
  client->NewStorage();
  TQdbStoragePage* tile = pm.NewStorageTile(1, client->StorageHdl(), 4, 1);
  ASSERT_EQ(tile->MemorySize(), 8192u);
  std::ranges::copy(Pattern(8192, 9), tile->Change(0, 8192).begin());
  pm.ModifyTile(*tile, 1);
  client->Flush();
  EXPECT_EQ(Slice(ReadRaw(dir.file("m.dat")), 4 * 8192, 8192), Pattern(8192, 9));
  EXPECT_TRUE(client->Storage().ModifiedTiles().empty());
}

// ----- failures -----

TEST_F(PageCacheTest, FullDiskKeepsTheChangesAndTheFile) {
  MakeFile(u"f.dat", 8192, 3);
  auto client = Client(u"f.dat");
  client->Open(false, false);
  for (int p = 0; p < 3; ++p) client->ReadPage(p)->WriteInt32(8, 1000 + p);
  fs.writeBudget = 8192 + 100;  // the three neighbouring tiles' one write is cut short
  EXPECT_EQ(MessageOf([&] { client->Flush(); }), u"Saving tile: Cannot write tile to storage");
  EXPECT_EQ(client->Storage().ModifiedTiles().size(), 3u);  // the tiles of the failed write
  for (TQdbStoragePage* tile : client->Storage().ModifiedTiles()) EXPECT_GT(tile->ClientHdl(), 0);

  fs.writeBudget = INT64_MAX;
  client->Flush();
  client->Close();
  const Bytes raw = ReadRaw(dir.file("f.dat"));
  for (size_t p = 0; p < 3; ++p) {
    Bytes expected = Pattern(8192, uint8_t(p));
    TvnMemory::WriteInt32(expected, 8, int32_t(1000 + p));
    EXPECT_EQ(Slice(raw, p * 8192, 8192), expected);
  }
}

TEST_F(PageCacheTest, FailedTileReadRaisesAndLeavesNoTileBehind) {
  MakeFile(u"r.dat", 8192, 2);
  auto client = Client(u"r.dat");
  client->Open(false, false);
  fs.failReads = true;
  EXPECT_EQ(MessageOf([&] { client->ReadPage(1); }), u"Loading tile: Cannot read tile from storage");
  EXPECT_EQ(client->Storage().FindTile(1), nullptr);
  fs.failReads = false;
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 1), 0));
}

TEST_F(PageCacheTest, DirectTransfersReportFailures) {
  WriteRaw(dir.file("d.dat"), Pattern(300, 4));
  auto client = Client(u"d.dat");
  client->Open(false, false);
  Bytes header(256);
  client->ReadDirect(10, header);
  EXPECT_EQ(header, Slice(Pattern(300, 4), 10, 256));

  EXPECT_EQ(MessageOf([&] { client->ReadDirect(100, header); }),
            u"Reading 256 bytes at 100 of storage \"d.dat\": 200 of 256 bytes transferred");
  fs.failReads = true;
  EXPECT_EQ(MessageOf([&] { client->ReadDirect(0, header); }),
            u"Reading 256 bytes at 0 of storage \"d.dat\": " + TvnFileSystem::GetErrorMessage(23));
  fs.writeBudget = 10;
  EXPECT_EQ(MessageOf([&] { client->WriteDirect(0, Bytes(64, 7)); }),
            u"Writing 64 bytes at 0 of storage \"d.dat\": 10 of 64 bytes transferred");
}

TEST_F(PageCacheTest, LoadPageOutsideTheStorage) {
  MakeFile(u"o.dat", 4096, 2);
  auto client = Client(u"o.dat", 4096);
  client->Open(false, false);
  ASSERT_EQ(client->PageCount(), 2);
  EXPECT_EQ(MessageOf([&] { client->ReadPage(2); }), u"Loading page 2 of storage \"o.dat\": Page no is invalid");
  EXPECT_THROW(client->ReadPage(-1), EQdbPageManager);
  auto site = client->NewPage(2);  // beyond the end: a new tile group
  EXPECT_EQ(client->PageCount(), 4);
  EXPECT_EQ(MessageOf([&] { client->CreatePageSite()->ReadInt8(0); }),
            u"No page is loaded for storage \"o.dat\"");
}

// ----- page content -----

TEST_F(PageCacheTest, TypedValuesStringsAndCopies) {
  auto client = Client(u"t.dat", 4096);
  client->NewStorage();
  auto site = client->NewPage(0);
  site->WriteInt8(0, -5);
  site->WriteInt16(1, -12345);
  site->WriteInt32(3, -123456789);
  EXPECT_EQ(site->ReadInt8(0), -5);
  EXPECT_EQ(site->ReadInt16(1), -12345);
  EXPECT_EQ(site->ReadInt32(3), -123456789);
  EXPECT_EQ(site->Memory()[1], 0xC7);  // little-endian

  site->WriteWPWideString(10, u"abc");
  EXPECT_EQ(site->ReadInt16(10), 3);
  EXPECT_EQ(Slice(site->Memory(), 12, 6), (Bytes{'a', 0, 'b', 0, 'c', 0}));
  size_t offset = 10;
  site->WriteWPWideString(u"abc", offset);
  EXPECT_EQ(offset, 18u);
  site->WriteWPAnsiString("\xE1rv\xEDz", offset);  // cp1252 text
  EXPECT_EQ(offset, 25u);
  EXPECT_EQ(site->ReadWPAnsiString(18), "\xE1rv\xEDz");
  EXPECT_EQ(site->ReadWPWideString(10), u"abc");
  site->WriteWPAnsiString(30, "");
  EXPECT_EQ(site->ReadWPAnsiString(30), "");

  site->Copy(10, 12, 8);  // overlapping
  EXPECT_EQ(site->ReadInt16(12), 3);
  EXPECT_EQ(site->ReadWPWideString(10), u"\x03" u"ab");
  const Bytes source = Pattern(64, 3);
  site->CopyFrom(source, 8, 100, 16);
  auto other = client->NewPage(1);
  other->CopyFrom(*site, 100, 0, 16);
  Bytes out(20);
  other->CopyTo(0, out, 4, 16);
  EXPECT_EQ(Slice(out, 4, 16), Slice(source, 8, 16));

  // Nothing outside the page is touched.
  EXPECT_THROW(site->WriteInt32(4094, 1), ERangeError);
  EXPECT_THROW(site->ReadInt16(4095), ERangeError);
  EXPECT_THROW(site->CopyTo(4000, out, 0, 200), ERangeError);
  EXPECT_THROW(site->GetAddress(4097), ERangeError);
  EXPECT_EQ(site->GetAddress(4096).size(), 0u);
  EXPECT_EQ(other->ReadInt32(0), TvnMemory::ReadInt32(source, 8));  // page 1 untouched by page 0
}

TEST_F(PageCacheTest, UndoDropsUncommittedChanges) {
  MakeFile(u"u.dat", 8192, 2);
  auto client = Client(u"u.dat");
  client->Open(false, false);
  auto held = client->ReadPage(0);
  held->WriteInt32(0, 42);
  client->ReadPage(1)->WriteInt32(0, 43);  // modified and no longer held
  client->NewPage(5)->WriteInt32(0, 44);   // beyond the end
  EXPECT_EQ(client->PageCount(), 6);

  client->Undo();
  EXPECT_TRUE(held->StorageTile()->IsStale());
  EXPECT_EQ(held->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 0), 0));  // read again
  EXPECT_FALSE(held->StorageTile()->IsStale());
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 1), 0));
  EXPECT_EQ(client->PageCount(), 2);
  EXPECT_TRUE(client->Storage().ModifiedTiles().empty());
  client->Flush();
  EXPECT_EQ(ReadRaw(dir.file("u.dat")).size(), 2u * 8192);
}

TEST_F(PageCacheTest, InvalidateShowsAnotherProcesssChanges) {
  MakeFile(u"i.dat", 8192, 2);
  auto client = Client(u"i.dat");
  client->Open(false, false);
  auto held = client->ReadPage(0);
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 1), 0));

  // Another process rewrites the file behind the cache and appends a tile.
  WriteRaw(dir.file("i.dat"), Pattern(3 * 8192, 77));
  EXPECT_EQ(held->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 0), 0));  // cached
  client->Invalidate();
  EXPECT_EQ(client->PageCount(), 3);
  EXPECT_EQ(held->ReadInt32(0), TvnMemory::ReadInt32(Pattern(3 * 8192, 77), 0));
  EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), TvnMemory::ReadInt32(Pattern(3 * 8192, 77), 8192));
  EXPECT_EQ(client->ReadPage(2)->ReadInt32(4), TvnMemory::ReadInt32(Pattern(3 * 8192, 77), 16388));
  client->UpdateDir();  // a reopened handle serves the same storage
  held->WriteInt32(0, 5);
  client->Flush();
  EXPECT_EQ(TvnMemory::ReadInt32(ReadRaw(dir.file("i.dat")), 0), 5);
}

TEST_F(PageCacheTest, SetPageCountShrinksTheFileAtTheNextFlush) {
  MakeFile(u"c.dat", 4096, 6);
  auto client = Client(u"c.dat", 4096);
  client->Open(false, false);
  auto beyond = client->ReadPage(5);
  beyond->WriteInt32(0, 5);
  client->SetPageCount(3);  // two tiles
  EXPECT_EQ(client->PageCount(), 4);
  EXPECT_TRUE(beyond->StorageTile()->IsStale());
  EXPECT_EQ(ReadRaw(dir.file("c.dat")).size(), 3u * 8192);
  client->Flush();
  EXPECT_EQ(ReadRaw(dir.file("c.dat")).size(), 2u * 8192);
  EXPECT_THROW(beyond->ReadInt32(0), EQdbPageManager);  // the page is gone

  client->SetPageCount(0);
  EXPECT_EQ(client->Storage().TileCount(), 1);
  EXPECT_THROW(client->SetPageCount(-1), EQdbPageManager);
}

TEST_F(PageCacheTest, AFileCutTileByTileAndGrownAgainShowsNoBytesOfItsOldEnd) {
  // A table losing its last records one by one, then taking new ones: every cut drops the
  // cached tiles beyond it, held or not, however many cuts came before.
  MakeFile(u"g.dat", 4096, 12);  // six tiles
  auto client = Client(u"g.dat", 4096);
  client->Open(false, false);
  for (int p = 0; p < 12; ++p) EXPECT_EQ(client->ReadPage(p)->ReadInt32(0), TvnMemory::ReadInt32(Pattern(4096, uint8_t(p)), 0));
  auto held = client->ReadPage(9);  // on the fifth tile
  held->WriteInt32(0, 99);
  for (int pages = 10; pages >= 2; pages -= 2) {
    SCOPED_TRACE(pages);
    client->SetPageCount(pages);
    EXPECT_EQ(held->StorageTile()->IsStale(), pages <= 8);
  }
  for (int p = 2; p < 12; ++p) client->NewPage(p)->WriteInt32(0, 1000 + p);
  client->Flush();
  const Bytes file = ReadRaw(dir.file("g.dat"));
  ASSERT_EQ(file.size(), 6u * 8192);
  for (int p = 0; p < 12; ++p) {
    SCOPED_TRACE(p);
    const int32_t expected = p < 2 ? TvnMemory::ReadInt32(Pattern(4096, uint8_t(p)), 0) : 1000 + p;
    EXPECT_EQ(client->ReadPage(p)->ReadInt32(0), expected);
    EXPECT_EQ(TvnMemory::ReadInt32(Slice(file, size_t(p) * 4096, 4), 0), expected);
  }
}

TEST_F(PageCacheTest, SetPageSizeKeepsUnwrittenChanges) {
  MakeFile(u"s.dat", 8192, 4);
  auto client = Client(u"s.dat");
  client->Open(false, false);
  client->ReadPage(3)->WriteInt32(0, 333);
  client->SetPageSize(16384);  // another number of tiles per page
  EXPECT_EQ(client->Storage().PageSize(), 16384);
  EXPECT_EQ(client->PageCount(), 2);
  auto site = client->ReadPage(1);
  EXPECT_EQ(site->StorageTile()->MemorySize(), 16384u);
  EXPECT_EQ(site->ReadInt32(8192), 333);
  EXPECT_EQ(TvnMemory::ReadInt32(ReadRaw(dir.file("s.dat")), 3 * 8192), 333);
}

// A site loading the page it holds again after the page size changed finds the page's new
// place in the same tile.
TEST_F(PageCacheTest, ThePageHeldIsPlacedAnewAfterThePageSizeChanged) {
  MakeFile(u"ps.dat", 4096, 4);
  auto client = Client(u"ps.dat", 4096);
  client->Open(false, false);
  auto site = client->ReadPage(1);
  EXPECT_EQ(site->ReadInt32(0), TvnMemory::ReadInt32(Pattern(4096, 1), 0));
  site->LoadPage(1);  // held: nothing to look up
  EXPECT_EQ(site->ReadInt32(0), TvnMemory::ReadInt32(Pattern(4096, 1), 0));
  client->SetPageSize(2048);  // the same tiles: page 1 now starts at byte 2048 of tile 0
  site->LoadPage(1);
  EXPECT_EQ(site->ReadInt32(0), TvnMemory::ReadInt32(Pattern(4096, 0), 2048));
}

TEST_F(PageCacheTest, MovePageCopiesTheContent) {
  MakeFile(u"mv.dat", 4096, 2);
  auto client = Client(u"mv.dat", 4096);
  client->Open(false, false);
  auto site = client->ReadPage(1);
  site->MovePage(6);
  EXPECT_EQ(site->PageNo(), 6);
  EXPECT_TRUE(site->StorageTile()->IsModified());
  client->Flush();
  const Bytes raw = ReadRaw(dir.file("mv.dat"));
  ASSERT_EQ(raw.size(), 4u * 8192);
  EXPECT_EQ(Slice(raw, 6 * 4096, 4096), Pattern(4096, 1));
  EXPECT_EQ(Slice(raw, 4096, 4096), Pattern(4096, 1));  // the old page keeps its content
}

TEST_F(PageCacheTest, TwoClientsShareTilesAndEitherFlushes) {
  MakeFile(u"two.dat", 4096, 2);
  auto first = Client(u"two.dat", 4096, 1);
  auto second = Client(u"two.dat", 0, 2);
  first->Open(false, false);
  second->Open(false, false);
  EXPECT_EQ(first->StorageHdl(), second->StorageHdl());
  EXPECT_EQ(second->PageSize(), 4096);  // taken from the storage

  auto a = first->ReadPage(0);
  auto b = second->ReadPage(1);
  EXPECT_EQ(a->StorageTile(), b->StorageTile());
  EXPECT_EQ(a->StorageTile()->Locks(), 2);
  a->WriteInt16(0, 11);
  b->WriteInt16(0, 22);
  EXPECT_EQ(a->StorageTile()->ClientHdl(), 1);  // the first modifier keeps it
  b.reset();
  second->Flush();
  first->Close();  // lets `a` go of its tile before the storage closes
  EXPECT_EQ(a->StorageTile(), nullptr);
  EXPECT_EQ(a->PageNo(), -1);
  second->Close();
  const Bytes raw = ReadRaw(dir.file("two.dat"));
  EXPECT_EQ(TvnMemory::ReadInt16(raw, 0), 11);
  EXPECT_EQ(TvnMemory::ReadInt16(raw, 4096), 22);
}

TEST_F(PageCacheTest, FailedOpenLeavesTheViewClosed) {
  auto client = Client(u"none.dat");
  EXPECT_THROW(client->Open(false, false), EQdbPMStorageNotFound);
  EXPECT_FALSE(client->IsOpen());
  EXPECT_THROW(client->Flush(), EQdbPageManager);

  MakeFile(u"odd.dat", 8192, 1);
  auto odd = Client(u"odd.dat", 12288);
  EXPECT_THROW(odd->Open(false, false), EQdbPageManager);
  EXPECT_FALSE(odd->IsOpen());
  EXPECT_THROW(pm.Storage(pm.StorageSlots()), EQdbPageManager);  // its slot is free again
  EXPECT_THROW(std::make_unique<TQdbClientStorage>(pm, fs, 0, nullptr), EQdbPageManager);
}

// ----- memory limit -----

TEST_F(PageCacheTest, LimitCountsManyDatabasesWithoutOverflow) {
  for (int i = 1; i <= 60; ++i) pm.RegisterClient(i, 40960);
  EXPECT_EQ(pm.CacheLimit(), 60LL * 41943040);
  for (int i = 1; i <= 59; ++i) pm.UnregisterClient(i, 40960);
  EXPECT_EQ(pm.CacheLimit(), 41943040);
  pm.UnregisterClient(60, 81920);
  EXPECT_EQ(pm.CacheLimit(), 0);
}

TEST_F(PageCacheTest, TrimmingFreesTheUpperHalfOfTheLargestFreeList) {
  pm.RegisterClient(1, 1 << 20);
  MakeFile(u"trim.dat", 8192, 5);  // closing files its five tiles
  ASSERT_EQ(pm.FreeTileCount(1), 5u);
  ASSERT_EQ(pm.CacheSize(), 5 * 8192);
  pm.UnregisterClient(1, (1 << 20) - 40);  // limit 40960: one step, 16384 < 0.7 * 40960
  EXPECT_EQ(pm.FreeTileCount(1), 2u);
  EXPECT_EQ(pm.CacheSize(), 2 * 8192);
}

TEST_F(PageCacheTest, WithoutLimitIdleTilesAreReleasedAndHeldOnesStay) {
  MakeFile(u"idle.dat", 8192, 4);
  auto client = Client(u"idle.dat");
  client->Open(false, false);
  auto held = client->ReadPage(0);
  client->ReadPage(1)->WriteInt8(0, 1);  // modified
  client->ReadPage(2);                   // clean, idle
  auto loaded = client->ReadPage(3);     // the load trims everything it can
  EXPECT_EQ(client->Storage().FindTile(2), nullptr);
  EXPECT_NE(client->Storage().FindTile(1), nullptr);
  EXPECT_EQ(held->ReadInt32(0), TvnMemory::ReadInt32(Pattern(8192, 0), 0));
  EXPECT_EQ(pm.CacheSize(), 3 * 8192);  // pages 0, 1 and 3
  client->Flush();
  EXPECT_EQ(ReadRaw(dir.file("idle.dat"))[8192], 1);
}

// Read at random beyond the cache, every load past the limit releases a tile: the tiles a
// release walk frees for the limit wait on the free lists for the loads that follow (the cache
// staying within its limit) rather than going back to the heap to be allocated again at once.
TEST_F(PageCacheTest, TilesReleasedForTheLimitWaitForTheNextLoads) {
  auto client = CacheOver(u"random.dat", 160, 512);  // 64 tiles
  auto site = client->CreatePageSite();
  size_t mostWaiting = 0;
  bool setUpTilesTaken = false;  // the free tiles the file's making left behind are used up
  for (int i = 0; i < 200; ++i) {
    const int p = int((i * 37) % 160);  // never the tile after the last: no scan reads ahead
    site->LoadPage(p);
    ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
    ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
    if (setUpTilesTaken) mostWaiting = std::max(mostWaiting, pm.FreeTileCount(1));
    setUpTilesTaken = setUpTilesTaken || pm.FreeTileCount(1) == 0;
  }
  ASSERT_TRUE(setUpTilesTaken);
  EXPECT_GE(mostWaiting, 2u);
}

// A file larger than the cache read round and round: the tiles not read again since their
// load go first, newest first, so that every round finds a part of the file cached (releasing
// the least recently used would find none). A modified tile stays however old it is.
TEST_F(PageCacheTest, AFileReadRoundAndRoundKeepsAPartCached) {
  auto client = CacheOver(u"round.dat", 24);
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  for (int round = 0; round < 4; ++round) {
    int cached = 0;
    for (int p = 0; p < 24; ++p) {
      cached += storage.FindTile(p) != nullptr;
      site->LoadPage(p);
      ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
      if (round == 0 && p == 1) site->WriteInt8(0, 7);
      ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
    }
    if (round > 0) {
      EXPECT_GE(cached, 12) << round;
    }
    EXPECT_NE(storage.FindTile(1), nullptr) << round;  // modified
  }
  client->Flush();
  EXPECT_EQ(ReadRaw(dir.file("round.dat"))[8192], 7);
}

// Look-ups at random that come back to the same few tiles, after a phase that filled the
// cache with tiles read again: the fresh tiles are released newest first, yet one released
// and asked for again soon loads as read again, so that the look-ups' tiles take the place of
// the old phase's within a round rather than after two turnovers of the cache.
TEST_F(PageCacheTest, LookUpsComingBackToTheirTilesGetThemCachedSoon) {
  auto client = CacheOver(u"lookups.dat", 200, 512);  // a cache of 64 tiles
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  // Orders where no tile follows the one before: no scan reads ahead.
  for (int again = 0; again < 2; ++again)
    for (int i = 0; i < 60; ++i) site->LoadPage(i * 7 % 60);
  std::vector<int> loop;
  for (int i = 0; i < 20; ++i) loop.push_back(100 + i * 37 % 100);
  int readsInLastRound = 0;
  for (int round = 0; round < 3; ++round) {
    const int reads = fs.reads;
    for (const int p : loop) {
      site->LoadPage(p);
      ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
      ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
    }
    readsInLastRound = fs.reads - reads;
  }
  EXPECT_EQ(readsInLastRound, 0);
  for (const int p : loop) EXPECT_NE(storage.FindTile(p), nullptr) << p;
}

// Look-ups at random that come back to their tiles, after a filling that made its tiles and
// read them again and left the cache full of them, some of which the look-ups ask for too (a
// table filled, then searched): the filling's tiles count as read lately for two turnovers, so
// the look-ups' fresh tiles are the ones released; the filling's tiles released and asked for
// again tell nothing against taking the look-ups' tiles in as read again, so that from their
// second round on the look-ups find their tiles cached.
TEST_F(PageCacheTest, LookUpsAfterAFillingGetTheirTilesCachedFromTheSecondRound) {
  auto client = CacheOver(u"filled.dat", 300, 2048);  // a cache of 256 tiles
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  // The filling: 400 new tiles, each taken again right after the next one was made, written
  // now and then.
  for (int p = 300; p < 700; ++p) {
    site->InitPage(p);
    site->CopyFrom(Pattern(8192, uint8_t(p)), 0, 0, 8192);
    if (p > 300) site->LoadPage(p - 1);
    if (p % 50 == 49) client->Flush();
  }
  client->Flush();
  // The look-ups: tiles the filling released, and tiles from before it.
  std::vector<int> loop;
  for (int i = 0; i < 20; ++i) loop.push_back(400 + i * 3);
  for (int i = 0; i < 20; ++i) loop.push_back(i * 37 % 300);
  std::vector<int> reads;
  for (int round = 0; round < 4; ++round) {
    const int before = fs.reads;
    for (size_t i = 0; i < loop.size(); ++i) {
      const int p = loop[i * 17 % loop.size()];
      site->LoadPage(p);
      ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
      ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
    }
    reads.push_back(fs.reads - before);
  }
  EXPECT_EQ(reads[0], 40);
  EXPECT_EQ(reads[2], 0) << reads[1];
  EXPECT_EQ(reads[3], 0);
  for (const int p : loop) EXPECT_NE(storage.FindTile(p), nullptr) << p;
}

// A file larger than the cache read round and round in an order where no tile follows the one
// before (an index's order over a table): the tiles released in one round are asked for again
// in the next, and those loaded as read again must not push out the part the release order
// keeps: every round still finds a part cached.
TEST_F(PageCacheTest, AFileReadRoundAndRoundAtRandomKeepsAPartCached) {
  for (const int tiles : {18, 24}) {
    SCOPED_TRACE(tiles);
    {
      auto client = CacheOver(tiles == 18 ? u"random18.dat" : u"random24.dat", tiles);
      auto site = client->CreatePageSite();
      for (int round = 0; round < 8; ++round) {
        const int reads = fs.reads;
        for (int i = 0; i < tiles; ++i) {
          const int p = i * 7 % tiles;
          site->LoadPage(p);
          ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
        }
        if (round > 0) {
          EXPECT_LE(fs.reads - reads, tiles - 8) << round;
        }
      }
    }
    pm.UnregisterClient(1, 128);
  }
}

// A modified tile that a cut of the file leaves behind its end, held by no site, turns stale
// and is the first to go at the next release walk, before any tile that may be read again:
// whether the cut looks its tiles up by number (a cut by a few tiles) or walks the cache.
TEST_F(PageCacheTest, AStaleTileNobodyHoldsGoesFirst) {
  for (const int changed : {19, 39}) {  // the cut at tile 19 passes 1 or 21 tiles
    SCOPED_TRACE(changed);
    {
      auto client = CacheOver(changed == 19 ? u"near.dat" : u"far.dat", 40);
      const TQdbStorage& storage = client->Storage();
      // Fourteen modified tiles, read at random (no scan reads ahead), and the one cut off.
      for (int p = 13; p >= 0; --p) client->ReadPage(p)->WriteInt8(0, 1);
      client->ReadPage(changed)->WriteInt8(0, 1);
      client->SetPageCount(19);
      // Tile 14 fills the cache; tile 15 makes it release one tile: the stale one.
      client->ReadPage(14);
      client->ReadPage(15);
      EXPECT_NE(storage.FindTile(14), nullptr);
      EXPECT_NE(storage.FindTile(15), nullptr);
      EXPECT_LE(pm.CacheSize(), pm.CacheLimit());
      client->Undo();
    }
    pm.UnregisterClient(1, 128);
  }
}

// A file cut tile by tile below a tile a site holds (a table losing its last records while a
// reader keeps its last page): each cut lets its tile go and keeps the held one, a tile made at
// that number again is a new one, and each goes at the first cut after it is let go.
TEST_F(PageCacheTest, ATileHeldBeyondTheEndGoesAtTheFirstCutAfterItsSiteLetsGo) {
  auto client = CacheOver(u"cut.dat", 40, 512);
  for (int p = 0; p < 40; ++p) client->ReadPage(p);
  auto held = client->CreatePageSite();
  held->LoadPage(39);
  for (int32_t pages = 39; pages >= 30; --pages) {
    client->SetPageCount(pages);
    ASSERT_EQ(client->Storage().FindTile(pages), nullptr) << pages;
    ASSERT_NE(client->Storage().FindTile(pages - 1), nullptr) << pages;
  }
  for (int32_t p = 30; p < 40; ++p) client->NewPage(p)->WriteInt32(4, p);
  EXPECT_EQ(client->ReadPage(39)->ReadInt32(4), 39);
  client->Flush();
  const size_t free = pm.FreeTileCount(1);
  client->SetPageCount(30);  // the new tiles go, the held one stays
  EXPECT_EQ(pm.FreeTileCount(1), free + 10);
  held->UnloadPage();
  client->SetPageCount(29);  // tile 29 and the one let go
  EXPECT_EQ(pm.FreeTileCount(1), free + 12);
  EXPECT_EQ(client->Storage().FindTile(39), nullptr);
}

// A cache full of clean tiles with a change or two is not full of changes: a transaction's
// write-back waits until its modified tiles alone fill the cache (all but the sixteenth the
// release walk leaves free), and whatever ends them (a write-back, an undo) empties it again.
TEST_F(PageCacheTest, OnlyModifiedTilesFillTheCacheForAWriteBack) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "flush");
    auto client = CacheOver(undo ? u"undo.dat" : u"flush.dat", 24);
    for (int p = 0; p < 24; ++p) client->ReadPage(p);
    client->ReadPage(23)->WriteInt8(0, 1);
    client->ReadPage(0);
    EXPECT_GE(pm.CacheSize(), pm.CacheLimit());  // full, with clean tiles
    EXPECT_FALSE(pm.ChangesFillCache());
    for (int p = 0; p < 13; ++p) client->ReadPage(p)->WriteInt8(0, 1);
    EXPECT_FALSE(pm.ChangesFillCache());  // 14 of the 16 tiles modified
    client->ReadPage(13)->WriteInt8(0, 1);
    client->ReadPage(14);
    EXPECT_TRUE(pm.ChangesFillCache());
    if (undo)
      client->Undo();
    else
      client->Flush();
    client->ReadPage(16);
    EXPECT_FALSE(pm.ChangesFillCache());
    client->Close();
    pm.UnregisterClient(1, 128);
  }
}

// Tiles read again lately stay while one pass over a large file goes by (releasing all idle
// tiles, or the least recently used, would let them go). Reads of cached tiles push nothing
// out of the cache, so they do not age them either: many hits on two other tiles before a pass
// shorter than two turnovers of the cache leave them cached too.
TEST_F(PageCacheTest, APassOverALargeFileKeepsTheTilesReadAgain) {
  struct Case {
    int tiles;      // of the file; the cache holds 16
    int hits;       // on tiles 4 and 5, one after the other
    int passFrom;   // the pass reads the tiles from here to the end of the file
    int passTo;
  };
  const Case cases[] = {{30, 0, 4, 30}, {40, 1000, 6, 26}};
  for (const Case& c : cases) {
    {
      auto client = CacheOver(u"pass" + std::u16string(1, char16_t(u'0' + (&c - cases))) + u".dat", c.tiles);
      const TQdbStorage& storage = client->Storage();
      auto site = client->CreatePageSite();
      for (int again = 0; again < 2; ++again)
        for (int p = 0; p < 4; ++p) site->LoadPage(p);
      for (int hit = 0; hit < c.hits; ++hit) site->LoadPage(4 + hit % 2);
      for (int p = c.passFrom; p < c.passTo; ++p) site->LoadPage(p);
      for (int p = 0; p < 4; ++p) EXPECT_NE(storage.FindTile(p), nullptr) << p << " after " << c.hits << " hits";
      EXPECT_NE(storage.FindTile(c.passTo - 1), nullptr);
      EXPECT_LE(pm.CacheSize(), pm.CacheLimit());
    }
    pm.UnregisterClient(1, 128);  // the next case's cache of 16 tiles
  }
}

// A tile taken again within a moment of its last move to the newest end stays where it is
// (no list move per cache hit), yet a working set taken now and then keeps its place over
// many turnovers of a larger cache while reads at random go by: its tiles are never the
// ones released.
// Look-ups through a small index into a file much larger than the cache, after a phase that
// read tiles once each: the earlier phase's tiles, not read again for long, go before the
// tiles the look-ups read again, and the look-ups' index ends up cached while the tiles of
// the large file, each read once in a long while, come and go.
TEST_F(PageCacheTest, LookUpsThroughAnIndexPushOutAnEarlierPhasesTilesReadOnce) {
  auto client = CacheOver(u"phases.dat", 1200, 512);  // a cache of 64 tiles
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  // Orders where no tile follows the one before: no scan reads ahead.
  for (int i = 0; i < 60; ++i) site->LoadPage(i * 7 % 60);
  int readsInLastLookUps = 0;
  for (int i = 0; i < 4000; ++i) {
    if (i == 3600) readsInLastLookUps = fs.reads;
    const int index = 100 + i * 13 % 40, record = 200 + i * 7 % 1000;
    for (const int p : {index, record}) {
      site->LoadPage(p);
      ASSERT_EQ(site->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 4)) << p;
    }
    ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
  }
  readsInLastLookUps = fs.reads - readsInLastLookUps;
  for (int p = 0; p < 60; ++p) EXPECT_EQ(storage.FindTile(p), nullptr) << p;
  int indexCached = 0;
  for (int p = 100; p < 140; ++p) indexCached += storage.FindTile(p) != nullptr;
  EXPECT_EQ(indexCached, 40);
  EXPECT_LE(readsInLastLookUps, 400 + 40) << indexCached;
}

// Look-ups at random through a small index into a file of records much larger than the cache:
// each takes the index's root, one of its other pages (each comes back only after as many
// look-ups as the index has pages) and a record's tile. The records' file seldom finds the
// tile it takes cached, so its tiles not read again go first and the whole index stays: from
// then on a look-up reads its record alone. A record tile taken twice is kept like any other
// tile read again, a changed one stays until it is written, and a scan over the records'
// file leaves the index cached too.
TEST_F(PageCacheTest, AnIndexOutlivesTheRecordsItsLookUpsReadOnce) {
  enum class Twist { None, TakenAgain, Changed, Scan };
  struct Case {
    const char* name;
    Twist twist;             // what happens to the record tile of look-up kMarked
    bool markedStays;
  };
  const Case cases[] = {{"read once", Twist::None, false},
                        {"taken twice", Twist::TakenAgain, true},
                        {"changed", Twist::Changed, true},
                        {"a scan over the records", Twist::Scan, false}};
  constexpr int kIndexTiles = 40, kRecordTiles = 800, kMarked = 1500, kAfter = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pm.RegisterClient(1, 512);  // a cache of 64 tiles
    {
      MakeFile(u"index.dat", 8192, kIndexTiles);
      MakeFile(u"records.dat", 8192, kRecordTiles);
      auto indexFile = Client(u"index.dat");
      auto recordFile = Client(u"records.dat");
      indexFile->Open(false, false);
      recordFile->Open(false, false);
      auto indexSite = indexFile->CreatePageSite();
      auto recordSite = recordFile->CreatePageSite();
      // No record tile follows the one before: no scan reads ahead.
      const auto recordOf = [&](int i) { return i * 7 % kRecordTiles; };
      const auto lookUp = [&](int i) {
        indexSite->LoadPage(0);
        indexSite->LoadPage(1 + i * 11 % (kIndexTiles - 1));
        recordSite->LoadPage(recordOf(i));
        ASSERT_EQ(recordSite->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(recordOf(i))), 4)) << i;
        ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
      };
      for (int i = 0; i <= kMarked; ++i) lookUp(i);
      const int marked = recordOf(kMarked);
      if (c.twist == Twist::TakenAgain) recordFile->ReadPage(marked);
      if (c.twist == Twist::Changed) recordSite->WriteInt8(0, 99);
      if (c.twist == Twist::Scan)
        for (int p = 0; p < kRecordTiles; ++p) recordSite->LoadPage(p);
      int reads = 0;
      for (int i = kMarked + 1; i <= kMarked + kAfter; ++i) {
        if (i == kMarked + kAfter / 2) reads = fs.reads;
        lookUp(i);
      }
      if (c.twist != Twist::Scan) {
        EXPECT_EQ(fs.reads - reads, kAfter / 2 + 1);  // the records' tiles alone
      }
      for (int p = 0; p < kIndexTiles; ++p) EXPECT_NE(indexFile->Storage().FindTile(p), nullptr) << p;
      EXPECT_EQ(recordFile->Storage().FindTile(marked) != nullptr, c.markedStays);
      recordSite.reset();
      recordFile->Flush();
      EXPECT_EQ(ReadRaw(dir.file("records.dat"))[size_t(marked) * 8192],
                c.twist == Twist::Changed ? 99 : Pattern(8192, uint8_t(marked))[0]);
    }
    pm.UnregisterClient(1, 512);
  }
}

TEST_F(PageCacheTest, AWorkingSetTakenNowAndThenOutlivesManyTurnovers) {
  auto client = CacheOver(u"working.dat", 400, 512);  // a cache of 64 tiles
  const TQdbStorage& storage = client->Storage();
  auto hot = client->CreatePageSite();
  auto other = client->CreatePageSite();
  const auto takeHot = [&] {
    for (int p = 0; p < 4; ++p) hot->LoadPage(p);
  };
  takeHot();
  takeHot();  // read again
  // Six turnovers, read at random (a stride, so that no scan reads ahead).
  for (int i = 0; i < 400; ++i) {
    other->LoadPage(4 + i * 7 % 396);
    ASSERT_EQ(other->ReadInt32(4), TvnMemory::ReadInt32(Pattern(8192, uint8_t(4 + i * 7 % 396)), 4)) << i;
    if (i % 8 == 7) takeHot();
    for (int p = 0; p < 4; ++p) ASSERT_NE(storage.FindTile(p), nullptr) << p << " after " << i << " reads";
    ASSERT_LE(pm.CacheSize(), pm.CacheLimit());
  }
}

// A scan (tiles asked for one after the other) reads the tiles after the one it has to load
// along, in one read: cached tiles among them keep their tile (a modified one its changes),
// and a failed read leaves no tile of the run behind. Tiles asked for at random are read one
// by one.
TEST_F(PageCacheTest, AScanReadsTheTilesAheadInOneRead) {
  auto client = CacheOver(u"scan.dat", 40, 4096);
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  auto check = [&](int p) {
    site->LoadPage(p);
    ASSERT_EQ(site->ReadInt32(100), TvnMemory::ReadInt32(Pattern(8192, uint8_t(p)), 100)) << p;
  };
  // Tile 9 cached and changed, tile 12 cached.
  site->LoadPage(9);
  site->WriteInt8(0, 77);
  site->LoadPage(12);
  fs.reads = 0;
  for (int p = 0; p < 40; ++p) {
    if (p == 9) {
      site->LoadPage(9);
      EXPECT_EQ(site->ReadInt8(0), 77);
      continue;
    }
    check(p);
  }
  EXPECT_LE(fs.reads, 10);
  for (int p = 0; p < 40; ++p) EXPECT_NE(storage.FindTile(p), nullptr) << p;
  EXPECT_LE(pm.CacheSize(), pm.CacheLimit());
  // At random: one read per tile.
  client->Flush();
  client->Invalidate();
  fs.reads = 0;
  for (int i = 0; i < 40; ++i) check(i * 7 % 40);
  EXPECT_EQ(fs.reads, 40);
  // A failed read in a scan (of tiles 8 to 15): the tiles of the run are not cached.
  client->Invalidate();
  for (int p = 0; p < 8; ++p) check(p);
  fs.failReads = true;
  EXPECT_THROW(site->LoadPage(8), EQdbPageManager);
  fs.failReads = false;
  for (int p = 8; p < 16; ++p) EXPECT_EQ(storage.FindTile(p), nullptr) << p;
  for (int p = 8; p < 40; ++p) check(p);
}

// A tile of a file of pages smaller than its tiles, asked for at random, loads the page asked
// for alone; the tile's other page loads when a site asks for it, and before the tile is first
// changed, so that writing the tile writes the file's bytes around the change. Scans load
// whole tiles. Each case works on a file of 8 pages of 4096 bytes (page p Pattern(4096, p))
// freshly opened; afterwards every page reads and the file holds what the case left.
TEST_F(PageCacheTest, ALookUpLoadsItsPageAloneAndTheTilesOtherPageWhenAskedOrChanged) {
  using Read = std::pair<int64_t, int32_t>;
  struct Case {
    const char* what;
    std::function<void(TQdbClientStorage&)> use;
    std::vector<Read> reads;
    bool changesPage5 = false;
  };
  const std::vector<Case> cases = {
      {"a look-up of page 5", [](TQdbClientStorage& c) { c.ReadPage(5); }, {{20480, 4096}}},
      {"then of page 4 by another site",
       [](TQdbClientStorage& c) {
         auto held = c.ReadPage(5);
         c.ReadPage(4);
       },
       {{20480, 4096}, {16384, 4096}}},
      {"the site moving on to page 4", [](TQdbClientStorage& c) { c.ReadPage(5)->LoadPage(4); },
       {{20480, 4096}, {16384, 4096}}},
      {"page 5 changed and written",
       [](TQdbClientStorage& c) {
         c.ReadPage(5)->WriteInt32(8, 0x01020304);
         c.Flush();
       },
       {{20480, 4096}, {16384, 4096}},
       true},
      {"a failed read of page 4 by the site on page 5",
       [this](TQdbClientStorage& c) {
         auto site = c.ReadPage(5);
         fs.failReads = true;
         EXPECT_THROW(site->LoadPage(4), EQdbPageManager);
         fs.failReads = false;
         EXPECT_EQ(Slice(site->Memory(), 0, 4096), Pattern(4096, 4));
       },
       {{20480, 4096}, {16384, 4096}, {16384, 4096}}},
      {"a scan of tiles 0 to 3", [](TQdbClientStorage& c) { for (int p : {0, 2, 4}) c.ReadPage(p); },
       {{0, 4096}, {8192, 8192}, {16384, 16384}}},
      {"a look-up of page 4 reaching on into page 5",
       [](TQdbClientStorage& c) { c.CreatePageSite()->LoadPage(4, 4096 + 100); },
       {{16384, 8192}}},
      {"a look-up of page 5 reaching past its tile", [](TQdbClientStorage& c) { c.CreatePageSite()->LoadPage(5, 8192); },
       {{20480, 4096}}},
      {"the site on page 4 then reaching on into page 5",
       [](TQdbClientStorage& c) {
         auto site = c.ReadPage(4);
         site->LoadPage(4, 4096 + 1);
         site->LoadPage(5);
       },
       {{16384, 4096}, {20480, 4096}}},
      {"the site on page 5 moving to page 4 reaching on into it",
       [](TQdbClientStorage& c) { c.ReadPage(5)->LoadPage(4, 8192); },
       {{20480, 4096}, {16384, 4096}}},
      {"bytes across tiles 1 and 2 loaded, then their pages",
       [](TQdbClientStorage& c) {
         c.LoadBytes(16384 - 100, 200);
         c.ReadPage(3);
         c.ReadPage(4);
       },
       {{12288, 8192}}},
      {"bytes across tiles 1 and 2, of which tile 1 holds its part",
       [](TQdbClientStorage& c) {
         auto held = c.ReadPage(3);
         c.LoadBytes(16384 - 100, 200);
         c.ReadPage(4);
       },
       {{12288, 4096}, {16384, 4096}}},
      {"bytes within a tile or over three", [](TQdbClientStorage& c) {
         c.LoadBytes(16384 + 100, 200);
         c.LoadBytes(8192 - 100, 8192 + 200);
       },
       {}},
  };
  pm.RegisterClient(1, 1024);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string path = "half" + std::to_string(i) + ".dat";
    const std::u16string name(path.begin(), path.end());
    MakeFile(name, 4096, 8);
    Bytes expected = ReadRaw(dir.file(path));
    if (c.changesPage5) TvnMemory::WriteInt32(expected, 5 * 4096 + 8, 0x01020304);
    auto client = Client(name, 4096);
    client->Open(false, false);
    fs.readSpans.clear();
    c.use(*client);
    EXPECT_EQ(fs.readSpans, c.reads);
    EXPECT_EQ(ReadRaw(dir.file(path)), expected);
    for (int p = 0; p < 8; ++p) {
      auto site = client->ReadPage(p);
      EXPECT_EQ(Bytes(site->Memory().begin(), site->Memory().end()), Slice(expected, size_t(p) * 4096, 4096)) << p;
    }
  }
}

// A tile read ahead of a pass counts as read once when the pass takes it: the pass's tiles
// go before the ones read again lately (as they must without read-ahead).
TEST_F(PageCacheTest, TilesReadAheadOfAPassCountAsReadOnce) {
  auto client = CacheOver(u"ahead.dat", 120, 512);  // 64 tiles
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  for (int again = 0; again < 2; ++again)
    for (int p = 0; p < 4; ++p) site->LoadPage(p);
  fs.reads = 0;
  for (int p = 10; p < 110; ++p) site->LoadPage(p);
  EXPECT_LT(fs.reads, 60);  // read ahead
  for (int p = 0; p < 4; ++p) EXPECT_NE(storage.FindTile(p), nullptr) << p;
  EXPECT_LE(pm.CacheSize(), pm.CacheLimit());
}

// Prefetching is a hint: it loads nothing, changes nothing and takes any position or handle.
TEST_F(PageCacheTest, PrefetchingLoadsAndChangesNothing) {
  auto client = CacheOver(u"hint.dat", 4, 512);
  const TQdbStorage& storage = client->Storage();
  auto site = client->CreatePageSite();
  site->LoadPage(1);
  const int64_t size = pm.CacheSize();
  const int64_t positions[] = {int64_t(-1), int64_t(0), int64_t(8192 + 100), int64_t(3 * 8192), int64_t(1) << 40};
  client->PrefetchBytes(positions);
  for (const int64_t position : positions) client->PrefetchBytes(std::span(&position, 1));
  client->PrefetchBytes({});
  for (const TQdbStorageHdl handle : {0, -3, client->StorageHdl() + 7}) pm.PrefetchBytes(handle, positions);
  EXPECT_EQ(pm.CacheSize(), size);
  EXPECT_EQ(storage.FindTile(0), nullptr);
  EXPECT_EQ(storage.FindTile(3), nullptr);
  EXPECT_EQ(site->ReadInt32(100), TvnMemory::ReadInt32(Pattern(8192, 1), 100));
  client->Close();
  client->PrefetchBytes(positions);
}

TEST_F(PageCacheTest, SessionsOnTwoThreadsShareATightCache) {
  pm.RegisterClient(1, 64);  // 8 tiles for both files together
  auto work = [this](TQdbClientHdl session, const std::u16string& name) {
    auto client = Client(name, 4096, session);
    client->NewStorage();
    for (int round = 0; round < 3; ++round) {
      for (int p = 0; p < 40; ++p) {
        auto site = client->NewPage(p);
        site->CopyFrom(Pattern(4096, uint8_t(p + session)), 0, 0, 4096);
        site->WriteInt32(0, round);
      }
      client->Flush();
    }
  };
  std::thread one(work, 1, u"t1.dat");
  std::thread two(work, 2, u"t2.dat");
  one.join();
  two.join();
  for (int session : {1, 2}) {
    const Bytes raw = ReadRaw(dir.file("t" + std::to_string(session) + ".dat"));
    ASSERT_EQ(raw.size(), 20u * 8192);
    for (size_t p = 0; p < 40; ++p) {
      Bytes expected = Pattern(4096, uint8_t(p + size_t(session)));
      TvnMemory::WriteInt32(expected, 0, 2);
      EXPECT_EQ(Slice(raw, p * 4096, 4096), expected) << "file " << session << " page " << p;
    }
  }
}

TEST_F(PageCacheTest, LogReceivesTheCachesLines) {
  TvnLog log;
  log.SetFilePath(dir.path16() + u"/pm.txt");
  log.SetLogFormat(lfCSV);
  log.SetSeverityThreshold(4);
  pm.SetLog(&log);
  MakeFile(u"log%d.dat", 8192, 1);
  pm.OpenStorage(fs, u"log%d.dat", nullptr, false, false);
  log.SetSeverityThreshold(-1);
  const Bytes text = ReadRaw(dir.file("pm0001.txt"));
  const std::string lines(text.begin(), text.end());
  EXPECT_NE(lines.find(";Page Manager;There are 1 open storages"), std::string::npos) << lines;
  EXPECT_NE(lines.find(";Page Manager;Storage \"log%d.dat\" opened."), std::string::npos) << lines;
}

}  // namespace

// ----- write-backs through a journal -----

// A database folder on a registered file system, with a journal when asked: a.dat and b.dat
// of two pages each, open, and a redo log a.qdbr.
class DatabasePageCacheTest : public PageCacheTest {
protected:
  explicit DatabasePageCacheTest(bool journal) {
    auto owned = std::make_unique<FaultyFileSystem>();
    owned->SetBaseDirectory(dir.path16());
    journaled = owned.get();
    pm.AddFileSystem(u"db", std::move(owned));
    if (journal) pm.AttachJournal(*journaled, u"db.jnl");
    for (const std::u16string name : {u"a.dat", u"b.dat"}) {
      auto maker = std::make_unique<TQdbClientStorage>(pm, *journaled, 1, nullptr);
      maker->SetName(name);
      maker->SetPageSize(8192);
      maker->NewStorage();
      for (int p = 0; p < 2; ++p) maker->NewPage(p)->CopyFrom(Pattern(8192, uint8_t(p)), 0, 0, 8192);
      maker->Flush();
      maker->Close();
      auto client = std::make_unique<TQdbClientStorage>(pm, *journaled, 1, nullptr);
      client->SetName(name);
      client->Open(false, false);
      clients.push_back(std::move(client));
    }
    WriteRaw(dir.file("a.qdbr"), Bytes(8, 1));
    before = Files();
  }
  ~DatabasePageCacheTest() override { clients.clear(); }

  // Page 0 of both files changed, each file flushed, in one scope that removes a.qdbr too.
  void ChangeAndFlushInOneScope() {
    TQdbWriteBackScope scope(pm);
    for (size_t f = 0; f < clients.size(); ++f) {
      clients[f]->ReadPage(0)->CopyFrom(Pattern(8192, uint8_t(100 + f)), 0, 0, 8192);
      clients[f]->Flush();
    }
    scope.Remove(*journaled, u"a.qdbr");
    EXPECT_EQ(Files(), before);  // nothing written before the scope's commit
    scope.Commit();
  }

  std::vector<Bytes> Files() const {
    return {ReadRaw(dir.file("a.dat")), ReadRaw(dir.file("b.dat")), ReadRaw(dir.file("a.qdbr"))};
  }
  std::vector<Bytes> After() const {
    std::vector<Bytes> after;
    for (int f = 0; f < 2; ++f) {
      Bytes file = Pattern(8192, uint8_t(100 + f));
      const Bytes second = Pattern(8192, 1);
      file.insert(file.end(), second.begin(), second.end());
      after.push_back(file);
    }
    after.push_back({});
    return after;
  }

  FaultyFileSystem* journaled = nullptr;  // the database's file system
  std::vector<std::unique_ptr<TQdbClientStorage>> clients;
  std::vector<Bytes> before;
};

class JournaledPageCacheTest : public DatabasePageCacheTest {
protected:
  JournaledPageCacheTest() : DatabasePageCacheTest(true) {}

  // Holds the first sync of a file until ReleaseSync; the future is ready once it has begun.
  std::future<void> HoldFirstSync() {
    journaled->onSync = [this] {
      if (!firstSync.exchange(false)) return;
      syncing.set_value();
      released.wait();
    };
    return syncing.get_future();
  }
  void ReleaseSync() { release.set_value(); }

private:
  std::promise<void> syncing, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> firstSync{true};
};

TEST_F(JournaledPageCacheTest, AScopeWritesEveryStorageAndRemovalInOneWriteBack) {
  ChangeAndFlushInOneScope();
  EXPECT_EQ(Files(), After());
  EXPECT_TRUE(clients[0]->Storage().ModifiedTiles().empty());
  // The journal keeps the write-back until its checkpoint syncs the files and empties it.
  EXPECT_TRUE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
  pm.CheckpointJournals(0);
  EXPECT_FALSE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
}

// A checkpoint syncs the files without the page cache's lock: another session reads on while
// the syncs last. A write-back that comes meanwhile waits for the journal, and stays in it
// for the next checkpoint rather than being emptied with the files it did not sync.
TEST_F(JournaledPageCacheTest, SessionsReadWhileACheckpointSyncsAndAWriteBackWaitsForIt) {
  ChangeAndFlushInOneScope();
  std::future<void> syncing = HoldFirstSync();
  std::thread checkpoint([&] { pm.CheckpointJournals(0); });
  syncing.wait();
  auto read = std::async(std::launch::async, [&] { return clients[1]->ReadPage(1)->ReadInt16(0); });
  const bool readDuringSync = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  auto write = std::async(std::launch::async, [&] {
    TQdbWriteBackScope scope(pm);
    clients[0]->ReadPage(1)->CopyFrom(Pattern(8192, 7), 0, 0, 8192);
    clients[0]->Flush();
    scope.Commit();
  });
  ReleaseSync();
  checkpoint.join();
  write.get();
  EXPECT_TRUE(readDuringSync);
  EXPECT_EQ(read.get(), TvnMemory::ReadInt16(Pattern(8192, 1), 0));
  EXPECT_TRUE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
  pm.CheckpointJournals(0);
  EXPECT_FALSE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
  EXPECT_EQ(Slice(ReadRaw(dir.file("a.dat")), 8192, 8192), Pattern(8192, 7));
}

// The idle round's checkpoint passes by a cache that a write-back holds (it is not idle; each
// leave of the cache would wake a waiting round for nothing); a checkpoint asked for at once
// waits for the cache.
TEST_F(JournaledPageCacheTest, AnIdleRoundPassesByACacheAWriteBackHolds) {
  ChangeAndFlushInOneScope();
  std::future<void> syncing = HoldFirstSync();
  auto write = std::async(std::launch::async, [&] {
    TQdbWriteBackScope scope(pm);
    clients[0]->ReadPage(1)->CopyFrom(Pattern(8192, 7), 0, 0, 8192);
    clients[0]->Flush();
    scope.Commit();
  });
  syncing.wait();  // the write-back syncs its journal, holding the cache
  auto idleRound = std::async(std::launch::async, [&] { pm.CheckpointJournals(1); });
  const bool passedBy = idleRound.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  auto atOnce = std::async(std::launch::async, [&] { pm.CheckpointJournals(0); });
  const bool waited = atOnce.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  ReleaseSync();
  write.get();
  idleRound.get();
  atOnce.get();
  EXPECT_TRUE(passedBy);
  EXPECT_TRUE(waited);
  EXPECT_FALSE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
  EXPECT_EQ(Slice(ReadRaw(dir.file("a.dat")), 8192, 8192), Pattern(8192, 7));
}

TEST_F(JournaledPageCacheTest, AFullDiskBeforeTheCommitPointChangesNoFileAndKeepsTheTilesModified) {
  journaled->writeBudget = 9000;  // the journal fills the disk before its closing record
  EXPECT_NE(MessageOf([&] { ChangeAndFlushInOneScope(); }).find(u"Saving tile"), std::u16string::npos);
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(pm.RecoverJournal(*journaled));
  EXPECT_EQ(Files(), before);
  // Space freed: the next write-back writes what the failed one held.
  journaled->writeBudget = INT64_MAX;
  EXPECT_EQ(clients[0]->Storage().ModifiedTiles().size(), 1u);
  TQdbWriteBackScope scope(pm);
  clients[0]->Flush();
  clients[1]->Flush();
  scope.Remove(*journaled, u"a.qdbr");
  scope.Commit();
  EXPECT_EQ(Files(), After());
}

TEST_F(JournaledPageCacheTest, AFullDiskAfterTheCommitPointLeavesTheWriteBackToTheJournalsReplay) {
  // The journal fits (its header, two records of a tile, the removal, the closing record),
  // the files not.
  journaled->writeBudget = 24 + 2 * (15 + 10 + 8192 + 8) + (15 + 12 + 8) + (15 + 8);
  ChangeAndFlushInOneScope();
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), before[0]);
  // The journal is this process's, kept for its checkpoint: nobody else replays it, and the
  // checkpoint replays it whole before it syncs the files.
  journaled->writeBudget = INT64_MAX;
  EXPECT_FALSE(pm.RecoverJournal(*journaled));
  pm.CheckpointJournals(0);
  EXPECT_EQ(Files(), After());
  EXPECT_FALSE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
  // The tiles kept modified write the same bytes again.
  clients[0]->Flush();
  clients[1]->Flush();
  EXPECT_EQ(Files(), After());
}

TEST_F(JournaledPageCacheTest, AWriteBackCutsTheFileToItsTilesWhateverMadeItLonger) {
  // The write-back asks a file's size only when something may have made the file longer than
  // its tiles; each of these must make it ask, and cut.
  const struct {
    const char* what;
    std::function<void(TQdbClientStorage&)> lengthen;
  } cases[] = {
      {"the page count lowered", [](TQdbClientStorage& client) { client.SetPageCount(1); }},
      {"a direct write past the tiles", [](TQdbClientStorage& client) { client.WriteDirect(2 * 8192, Bytes(100, 9)); }},
      {"lowered after a write-back", [](TQdbClientStorage& client) {
         client.ReadPage(1)->WriteInt32(0, 3);
         client.Flush();
         client.SetPageCount(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQdbClientStorage& client = *clients[0];
    client.SetPageCount(2);
    client.Flush();
    c.lengthen(client);
    client.ReadPage(0)->WriteInt32(0, 7);
    client.Flush();
    const int32_t tiles = client.Storage().TileCount();
    EXPECT_EQ(ReadRaw(dir.file("a.dat")).size(), size_t(tiles) * 8192u);
    EXPECT_EQ(TvnMemory::ReadInt32(ReadRaw(dir.file("a.dat")), 0), 7);
  }
}

// A database open for reading without its journal: whatever path modifies a page of it, the
// write-back is refused before anything is written, and the files stay as they are byte for
// byte; a file outside the folder (a temporary table) is written as before.
class ReadOnlyPageCacheTest : public DatabasePageCacheTest {
protected:
  ReadOnlyPageCacheTest() : DatabasePageCacheTest(false) { pm.SetReadOnly(*journaled, dir.path16()); }
};

TEST_F(ReadOnlyPageCacheTest, AWriteBackWithoutAJournalIsRefusedAndChangesNoFile) {
  const struct {
    const char* what;
    std::function<void()> writeBack;
  } cases[] = {
      {"a modified page flushed", [&] {
         clients[0]->ReadPage(0)->WriteInt32(0, 7);
         clients[0]->Flush();
       }},
      {"the page count lowered", [&] {
         clients[0]->SetPageCount(1);
         clients[0]->Flush();
       }},
      {"the page size changed", [&] {
         clients[1]->ReadPage(1)->WriteInt32(0, 7);
         clients[1]->SetPageSize(16384);  // two tiles a page: the tiles change their shape
       }},
      {"a scope's write-back", [&] { ChangeAndFlushInOneScope(); }},
      {"a log removed", [&] {
         TQdbWriteBackScope scope(pm);
         scope.Remove(*journaled, u"a.qdbr");
         scope.Commit();
       }},
      {"bytes added to a log", [&] {
         TQdbWriteBackScope scope(pm);
         scope.Append({journaled, u"a.qdbr", 8, Bytes(8, 2), [](bool) { ADD_FAILURE() << "written"; }});
         scope.Commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(MessageOf(c.writeBack).find(u"open for reading only"), std::u16string::npos);
    EXPECT_EQ(Files(), before);
    for (auto& client : clients) client->Undo();
  }
  // A file with nothing to write flushes; one outside the folder is written.
  clients[0]->Flush();
  testing_support::TempDir elsewhere;
  TQdbClientStorage temporary(pm, *journaled, 1, nullptr);
  temporary.SetName(elsewhere.path16() + u"/t.dat");
  temporary.SetPageSize(8192);
  temporary.NewStorage();
  temporary.NewPage(0)->WriteInt32(0, 5);
  temporary.Flush();
  EXPECT_EQ(ReadRaw(elsewhere.file("t.dat")).size(), 8192u);
  EXPECT_EQ(Files(), before);
}

// After a tile's first write-back the cache keeps its bytes as written, and a later
// write-back journals and writes only the runs that differ from them.
class JournaledRunsTest : public JournaledPageCacheTest {
protected:
  JournaledRunsTest() {
    pm.RegisterClient(1, 1024);  // the kept bytes take at most an eighth of the cache
    ChangeAndFlushInOneScope();
    pm.CheckpointJournals(0);
    // The emptied journal keeps its bytes: cut, it holds the write-backs of a test alone.
    std::filesystem::resize_file(dir.file("db.jnl"), 0);
    written = ReadRaw(dir.file("a.dat"));
  }

  // The first `length` bytes of a journal file, when only zeros follow them (else all of it,
  // which fails the caller's expectations).
  static Bytes Written(const Bytes& journal, size_t length) {
    const bool zerosBehind =
        journal.size() >= length && std::all_of(journal.begin() + ptrdiff_t(length), journal.end(), [](uint8_t b) { return b == 0; });
    EXPECT_TRUE(zerosBehind) << journal.size();
    return zerosBehind ? Slice(journal, 0, length) : journal;
  }

  // Writes `value` at `offset` of page 0 of a.dat and flushes it: a write-back of a tile
  // alone, which leaves its bytes to the journal's checkpoint.
  void Change(size_t offset, int32_t value) {
    clients[0]->ReadPage(0)->WriteInt32(offset, value);
    clients[0]->Flush();
  }
  // The same in a write-back that removes a file too, which writes its tiles at once.
  void ChangeWritingAtOnce(size_t offset, int32_t value) {
    TQdbWriteBackScope scope(pm);
    Change(offset, value);
    scope.Remove(*journaled, u"a.qdbr");
    scope.Commit();
  }
  // a.dat once the bytes the write-backs deferred are written.
  Bytes FileWithDeferredBytes() {
    pm.WriteDeferred(*journaled);
    return ReadRaw(dir.file("a.dat"));
  }

  // Replays `journal` in a copy of the database folder whose a.dat is `file`, as the next
  // process would after a crash: the replayed a.dat.
  Bytes ReplayedOver(const Bytes& file, const Bytes& journal) {
    testing_support::TempDir copy;
    WriteRaw(copy.file("a.dat"), file);
    WriteRaw(copy.file("db.jnl"), journal);
    {
      TQdbPageManager next;
      auto fileSystem = std::make_unique<TvnOSFileSystem>();
      fileSystem->SetBaseDirectory(copy.path16());
      TvnFileSystem& folder = *fileSystem;
      next.AddFileSystem(u"copy", std::move(fileSystem));
      next.AttachJournal(folder, u"db.jnl");
      next.RecoverJournal(folder);
    }
    return ReadRaw(copy.file("a.dat"));
  }

  // Writes page 1's bytes from `from` on for `size` bytes over with their own, which marks
  // their parts, and changes the word at `word` among them: one run changed.
  void RewriteWithOwnBytesAndChangeAWord(size_t from, size_t size, size_t word) {
    {
      auto site = clients[0]->ReadPage(1);
      const Bytes same(site->Memory().begin() + ptrdiff_t(from), site->Memory().begin() + ptrdiff_t(from + size));
      site->CopyFrom(same, 0, from, same.size());
      site->WriteInt32(word, kWord);
    }
  }
  // After its flush: the journal holds the word's run alone, and a.dat holds the word both
  // with the deferred bytes written and replayed after a crash before they were.
  void ExpectTheWordAloneJournaled(size_t word) {
    const Bytes journal = Written(ReadRaw(dir.file("db.jnl")), kOneRunWriteBack);
    Bytes expected = written;
    TvnMemory::WriteInt32(expected, 8192 + word, kWord);
    EXPECT_EQ(FileWithDeferredBytes(), expected);
    EXPECT_EQ(ReplayedOver(written, journal), expected);
  }

  // A write-back of one run of 8 bytes: a header, the run's record (named "a.dat") and the
  // closing record.
  static constexpr size_t kOneRunWriteBack = 24 + (15 + 10 + 8 + 8) + (15 + 8);
  static constexpr int32_t kWord = 0x0A0B0C0D;
  Bytes written;  // a.dat after the first write-back
};

TEST_F(JournaledRunsTest, OnlyTheChangedRunsAreJournaledAndTheReplayOfThemMakesTheFileWhole) {
  Change(100, 0x11223344);
  Change(5000, 0x55667788);
  // Two write-backs, each a header, one record of its run (8 bytes named "a.dat") and the
  // closing record; not a tile. Behind them the zeros the journal grew by.
  const Bytes journal = Written(ReadRaw(dir.file("db.jnl")), 2 * kOneRunWriteBack);
  const Bytes changed = FileWithDeferredBytes();
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 100, 0x11223344);
  TvnMemory::WriteInt32(expected, 5000, 0x55667788);
  EXPECT_EQ(changed, expected);
  // A crash before the runs reached the file: the replay puts them there; the rest of the
  // tile is in the file already.
  EXPECT_EQ(ReplayedOver(written, journal), expected);
}

TEST_F(JournaledRunsTest, ATornRecordOfARunIsNeverApplied) {
  Change(100, 0x11223344);
  const Bytes journal = Written(ReadRaw(dir.file("db.jnl")), kOneRunWriteBack);
  // Every cut short of the whole journal, and the whole one with a byte of the run's bytes or
  // of its check flipped: nothing of the write-back is applied.
  for (size_t length = 0; length < journal.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ReplayedOver(written, Slice(journal, 0, length)), written);
  }
  for (const size_t at : {24 + 15 + 10 + 3, 24 + 15 + 10 + 8 + 2}) {
    SCOPED_TRACE(at);
    Bytes damaged = journal;
    damaged[at] ^= 0x40;
    EXPECT_EQ(ReplayedOver(written, damaged), written);
  }
}

TEST_F(JournaledRunsTest, AChangeTakenBackAfterAWriteBackThatMissedTheFileIsNotLost) {
  Change(4000, 0x55667788);  // the journal is kept for its checkpoint from here
  // The journal takes the next change (header, the run's record, the removal, the closing
  // record), the file not: the write-back waits for the journal's replay, which the
  // checkpoint makes.
  journaled->writeBudget = 24 + (15 + 10 + 8 + 8) + (15 + 12 + 8) + (15 + 8);
  ChangeWritingAtOnce(100, 0x11223344);
  journaled->writeBudget = INT64_MAX;
  pm.CheckpointJournals(0);
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 4000, 0x55667788);
  Bytes replayed = expected;
  TvnMemory::WriteInt32(replayed, 100, 0x11223344);
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), replayed);
  // The change taken back: the tile equals what the file held before the failed write-back,
  // but the file holds the change now, and the bytes must go again.
  ChangeWritingAtOnce(100, TvnMemory::ReadInt32(written, 100));
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), expected);
  const Bytes journal = ReadRaw(dir.file("db.jnl"));
  // And a crash before the files were synced replays to the same bytes.
  EXPECT_EQ(ReplayedOver(replayed, journal), expected);
}

TEST_F(JournaledRunsTest, ATileWithoutKeptBytesGoesByItsFewMarkedPartsAndANewTileGoesWhole) {
  // Page 1 was never written back through this cache: no kept bytes. Its one marked part (of
  // 128 bytes) goes as it is, without a read of the file's bytes. Page 2 lies beyond the
  // file's end: nothing to compare it with.
  clients[0]->ReadPage(1)->WriteInt32(200, 0x0A0B0C0D);
  clients[0]->NewPage(2)->WriteInt32(0, 0x01020304);
  clients[0]->Flush();
  // A header, page 1's part, page 2 whole and the closing record.
  const Bytes journal =
      Written(ReadRaw(dir.file("db.jnl")), 24 + (15 + 10 + 128 + 8) + (15 + 10 + 8192 + 8) + (15 + 8));
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 8192 + 200, 0x0A0B0C0D);
  expected.resize(3 * 8192, 0);
  TvnMemory::WriteInt32(expected, 2 * 8192, 0x01020304);
  EXPECT_EQ(FileWithDeferredBytes(), expected);
  EXPECT_EQ(ReplayedOver(written, journal), expected);
}

TEST_F(JournaledRunsTest, ATileWithoutKeptBytesMarkedOverMoreThanAQuarterIsComparedWithTheFile) {
  // Page 1 (no kept bytes) written over from byte 1000 on with its own bytes, which marks most
  // of its parts, and one word of it changed: the file's bytes read and compared leave that
  // word's run (8 bytes) alone to go.
  RewriteWithOwnBytesAndChangeAWord(1000, 8192 - 1000, 6000);
  clients[0]->Flush();
  ExpectTheWordAloneJournaled(6000);
}

// Outside its marked parts a tile equals the file: a tile compared with the file has the
// file's bytes read from its first marked byte to its last, which finds the run that changed.
TEST_F(JournaledRunsTest, ATileComparedWithTheFileReadsItWhereItsMarksLie) {
  // Page 1's bytes from 4096 on written over with its own for 20 parts of 128 bytes (more than
  // a quarter of the tile is not), and one word of them changed.
  RewriteWithOwnBytesAndChangeAWord(4096, 20 * 128, 5000);
  journaled->readSpans.clear();
  clients[0]->Flush();
  const std::pair<int64_t, int32_t> marked{8192 + 4096, 20 * 128};
  EXPECT_NE(std::find(journaled->readSpans.begin(), journaled->readSpans.end(), marked), journaled->readSpans.end());
  ExpectTheWordAloneJournaled(5000);
}

// A tile a look-up loaded for one of its pages and then changed there has its other page
// loaded first: the write-back, and its replay after a crash before the file got the bytes,
// leave the file's bytes of that page as they were.
TEST_F(JournaledRunsTest, ATileLoadedForOnePageAndChangedThereKeepsTheFilesBytesOfTheOther) {
  clients[0]->SetPageSize(4096);
  clients[0]->ReadPage(2);  // tile 1: tile 0, asked for next, follows no scan
  clients[0]->Invalidate();
  journaled->readSpans.clear();
  clients[0]->ReadPage(1)->WriteInt32(100, 0x0A0B0C0D);
  EXPECT_EQ(journaled->readSpans, (std::vector<std::pair<int64_t, int32_t>>{{4096, 4096}, {0, 4096}}));
  clients[0]->Flush();
  const Bytes journal = ReadRaw(dir.file("db.jnl"));
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 4096 + 100, 0x0A0B0C0D);
  EXPECT_EQ(ReplayedOver(written, journal), expected);
  EXPECT_EQ(FileWithDeferredBytes(), expected);
}

// A file whose comparisons with its bytes find most of the marked bytes changed, judged from
// 64 KB of them on, has its tiles go by their marked parts, unread, but for one write-back in
// eight; one whose comparisons find them mostly unchanged goes on comparing. Each round
// changes 3000 bytes of page 1 of its file (marking 25 parts of 128 bytes), cached afresh
// without kept bytes, and writes them back; the fixture compared page 0 whole before.
TEST_F(JournaledRunsTest, AFileWhoseComparisonsFindMostBytesChangedComparesOnlyNowAndThen) {
  struct Case {
    const char* what;
    bool sameBytes;  // the bytes written over with themselves, one word changed
    int comparisons;
  };
  // Other bytes: the rounds up to 64 KB (8192 + 18 * 3200 bytes) compare, then two of the
  // other 22 (the 8th and the 16th).
  const Case cases[] = {{"the same bytes", true, 40}, {"other bytes", false, 18 + 2}};
  for (size_t f = 0; f < 2; ++f) {
    const Case& c = cases[f];
    SCOPED_TRACE(c.what);
    TQdbClientStorage& client = *clients[f];
    int comparisons = 0;
    for (int round = 0; round < 40; ++round) {
      client.Invalidate();
      {
        auto site = client.ReadPage(1);
        const Bytes bytes = c.sameBytes ? Slice(site->Memory(), 1000, 3000) : Pattern(3000, uint8_t(50 + round));
        site->CopyFrom(bytes, 0, 1000, bytes.size());
        site->WriteInt32(2000, round);
      }
      journaled->readSpans.clear();
      client.Flush();
      // The comparison reads from the first marked part of 128 bytes on.
      comparisons += int(std::count_if(journaled->readSpans.begin(), journaled->readSpans.end(),
                                       [](const std::pair<int64_t, int32_t>& read) { return read.first == 8192 + 896; }));
    }
    EXPECT_EQ(comparisons, c.comparisons);
    const Bytes page = Slice(client.ReadPage(1)->Memory(), 0, 8192);
    pm.WriteDeferred(*journaled);
    EXPECT_EQ(Slice(ReadRaw(dir.file(f == 0 ? "a.dat" : "b.dat")), 8192, 8192), page);
  }
}

// A write-back compares only the parts of a tile its writes marked: every kind of write must
// mark what it changes, or the change never reaches the file. Each write goes alone into a
// write-back, on either page, the first of them on a tile with kept bytes (page 0) and on one
// compared with the file (page 1); a write across two parts (of 128 bytes) marks both.
TEST_F(JournaledRunsTest, EveryKindOfWriteReachesTheFile) {
  struct WriteCase {
    const char* what;
    std::function<void(TQdbStoragePageSite& site)> write;
  };
  const Bytes source = Pattern(300, 77);
  const WriteCase cases[] = {
      {"WriteInt8", [](TQdbStoragePageSite& site) { site.WriteInt8(5001, int8_t(site.ReadInt8(5001) ^ 0x5A)); }},
      {"WriteInt16", [](TQdbStoragePageSite& site) { site.WriteInt16(255, int16_t(site.ReadInt16(255) ^ 0x5A5A)); }},
      {"WriteInt32", [](TQdbStoragePageSite& site) { site.WriteInt32(8188, site.ReadInt32(8188) ^ 0x5A5A5A5A); }},
      {"Copy", [](TQdbStoragePageSite& site) { site.Copy(0, 3000, 700); }},
      {"CopyFrom bytes", [&](TQdbStoragePageSite& site) { site.CopyFrom(source, 10, 6500, 290); }},
      {"CopyFrom a page", [](TQdbStoragePageSite& site) {
         auto other = site.CreateSibling();
         other->LoadPage(1 - site.PageNo());
         site.CopyFrom(*other, 7000, 1000, 1100);
       }},
      {"WP strings", [](TQdbStoragePageSite& site) {
         site.WriteWPAnsiString(4000, "a string");
         size_t offset = 7600;
         site.WriteWPWideString(u"a wide string", offset);
       }},
      {"Change", [](TQdbStoragePageSite& site) { std::ranges::fill(site.Change(2000, 40), uint8_t(0xEE)); }},
      {"ChangeFrom", [](TQdbStoragePageSite& site) { std::ranges::fill(site.ChangeFrom(8000), uint8_t(0xDD)); }},
      {"MovePage", [](TQdbStoragePageSite& site) { site.MovePage(1 - site.PageNo()); }},
  };
  for (const WriteCase& c : cases) {
    for (const int32_t page : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " on page " + std::to_string(page));
      auto site = clients[0]->ReadPage(page);
      c.write(*site);
      const Bytes cached(site->Memory().begin(), site->Memory().end());
      const int32_t changedPage = site->PageNo();
      site.reset();
      clients[0]->Flush();
      EXPECT_EQ(Slice(FileWithDeferredBytes(), size_t(changedPage) * 8192, 8192), cached);
    }
  }
}

TEST_F(JournaledRunsTest, NeighbouringTilesGoInOneWriteThatKeepsTheFilesBytesBetweenTheirChanges) {
  // Page 0 (kept bytes) changed near its end, page 1 (compared with the file) near both its
  // ends, page 2 new, in a write-back that writes its tiles at once: one write from page 0's
  // change to page 2's end, carrying the unchanged bytes between the changes as the file
  // holds them.
  {
    TQdbWriteBackScope scope(pm);
    clients[0]->ReadPage(0)->WriteInt32(8000, 0x11223344);
    clients[0]->ReadPage(1)->WriteInt32(300, 0x55667788);
    clients[0]->ReadPage(1)->WriteInt32(8100, 0x66778899);
    clients[0]->NewPage(2)->WriteInt32(4, 0x01020304);
    clients[0]->Flush();
    scope.Remove(*journaled, u"a.qdbr");
    scope.Commit();
  }
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 8000, 0x11223344);
  TvnMemory::WriteInt32(expected, 8192 + 300, 0x55667788);
  TvnMemory::WriteInt32(expected, 8192 + 8100, 0x66778899);
  expected.resize(3 * 8192, 0);
  TvnMemory::WriteInt32(expected, 2 * 8192 + 4, 0x01020304);
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), expected);
  EXPECT_EQ(ReplayedOver(written, ReadRaw(dir.file("db.jnl"))), expected);
  // The kept bytes followed the write: a change taken back goes again.
  ChangeWritingAtOnce(8000, TvnMemory::ReadInt32(written, 8000));
  TvnMemory::WriteInt32(expected, 8000, TvnMemory::ReadInt32(written, 8000));
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), expected);
}

// A small write-back of tiles alone leaves their bytes in the journal, which keeps them until
// its checkpoint: the cache reads them meanwhile (however full it gets), the checkpoint puts
// them in the file, and after a crash the next process's replay does.
TEST_F(JournaledRunsTest, ASmallWriteBackLeavesItsBytesToTheJournalsCheckpointOrItsReplay) {
  Change(100, 0x11223344);
  Change(5000, 0x55667788);
  Bytes expected = written;
  TvnMemory::WriteInt32(expected, 100, 0x11223344);
  TvnMemory::WriteInt32(expected, 5000, 0x55667788);
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), written);
  // Another file read through a cache of twice its limit: the tile with bytes deferred stays.
  MakeFile(u"big.dat", 8192, 256);
  auto big = Client(u"big.dat");
  big->Open(false, false);
  for (int32_t page = 0; page < 256; ++page) big->ReadPage(page);
  EXPECT_EQ(clients[0]->ReadPage(0)->ReadInt32(100), 0x11223344);
  EXPECT_EQ(clients[0]->ReadPage(0)->ReadInt32(5000), 0x55667788);
  EXPECT_EQ(ReplayedOver(written, ReadRaw(dir.file("db.jnl"))), expected);
  pm.CheckpointJournals(0);
  EXPECT_EQ(ReadRaw(dir.file("a.dat")), expected);
  EXPECT_FALSE(TQdbJournal::StartsWriteBack(ReadRaw(dir.file("db.jnl"))));
}

// Whatever lets a tile go, turns it stale or changes its shape first puts the bytes it
// deferred into the file, from which it is read again (or which another process reads), and
// so does WriteDeferred, which a session calls before another process may read the files.
TEST_F(JournaledRunsTest, EveryWayATileLeavesTheCacheWritesTheBytesItDeferredFirst) {
  const struct {
    const char* what;
    std::function<void(TQdbClientStorage&)> leave;
  } cases[] = {
      {"a later change undone", [](TQdbClientStorage& client) {
         client.ReadPage(1)->WriteInt32(100, 9);
         client.Undo();
       }},
      {"the cache invalidated", [](TQdbClientStorage& client) { client.Invalidate(); }},
      {"the page size changed", [](TQdbClientStorage& client) {
         client.SetPageSize(16384);
         client.SetPageSize(8192);
       }},
      {"the storage closed", [](TQdbClientStorage& client) {
         client.Close();
         client.Open(false, false);
       }},
      {"written for other readers", [&](TQdbClientStorage&) { pm.WriteDeferred(*journaled); }},
      {"the page count lowered below it", [](TQdbClientStorage& client) { client.SetPageCount(1); }},
  };
  int32_t value = 0x11223344;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clients[0]->ReadPage(1)->WriteInt32(100, ++value);
    clients[0]->Flush();
    ASSERT_NE(TvnMemory::ReadInt32(ReadRaw(dir.file("a.dat")), 8192 + 100), value);  // deferred
    c.leave(*clients[0]);
    EXPECT_EQ(TvnMemory::ReadInt32(ReadRaw(dir.file("a.dat")), 8192 + 100), value);
    if (clients[0]->PageCount() > 1) {
      EXPECT_EQ(clients[0]->ReadPage(1)->ReadInt32(100), value);
    }
  }
}
