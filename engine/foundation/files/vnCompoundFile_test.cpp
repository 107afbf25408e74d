/*
 * Tests the compound file through its public view: a header and chain table in tile 0, the root
 * directory in tile 1, and files stored as chains of 8192-byte tiles. The fixture opens one view,
 * and its Idle forces a commit at a chosen moment, so a test can look at the state on either side
 * of it. Results are checked through a second, unshared view or in the raw bytes on disk. The
 * damage tests build a sample, patch or cut it and compare the error texts. The last tests drive
 * the page cache on top of the same file.
 */
#include "engine/foundation/files/vnCompoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/os/File.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Unicode.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/RefusedBytes.h"
#include "testing/TempDir.h"

namespace {

using testing_support::ManualIdleLockPacer;

// Binary mode and raw buffer iterators keep zero bytes and line ends as they are. A file that does
// not open gives an empty string.
std::string ReadOsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The stream is a temporary, so the bytes are flushed and the file is
// closed before the function returns.
void WriteOsFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Patches bytes of an operating-system file in place.
void Patch(const std::string& path, int64_t pos, const std::string& bytes) {
  // Opening for reading and writing together keeps the existing content; opening for writing alone
  // would truncate the file and lose all but the patch.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(pos);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Encodes a header or table value as the file stores it, lowest byte first: 999 (0x3E7) becomes E7
// 03 00 00, and -1 becomes four FF bytes. The cast to unsigned makes the shift bring in zeros for
// negative values.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// Makes test data in which a misplaced tile shows. Since 7 * 8192 is a multiple of 256, i * 7
// alone would repeat the same bytes in each tile; i / 251 adds 32 at the start of the second tile
// and so shifts its content. The seed tells the data of different files and pages apart.
std::string Pattern(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251 + seed);
  return s;
}

// A compound file in a temporary folder with one open view whose idle-lock rounds run on
// request.
class CompoundFixture : public ::testing::Test {
protected:
  // The file is created through the closed view and then opened. This view is made first, so its
  // pacer is pacers.front(), the one that Idle runs; views a test adds later bring pacers of their
  // own, which Idle leaves alone.
  void SetUp() override {
    path = dir.file("base.qdbd");
    view = MakeView();
    view->NewFile();
    view->Open();
  }

  // The returned view is still closed. With shared set to false it gets an implementation of its
  // own, so what it reads has to come from the file on disk and proves that a commit took place.
  std::unique_ptr<TvnCompoundFileIntf> MakeView(bool shared = true) {
    auto v = std::make_unique<TvnCompoundFileIntf>();
    v->SetFileName(Utf8ToUtf16(path));
    v->SetSharedAccess(shared);
    auto pacer = std::make_shared<ManualIdleLockPacer>();
    pacers.push_back(pacer);
    v->SetIdleLockPacer(pacer);
    return v;
  }

  // Commits: the idle-lock thread gives up the physical locks.
  void Idle() { pacers.front()->RunRound(); }

  // Returns the handle still open, and the caller closes it. Nothing is committed here: the bytes
  // can sit in the cache until Idle, a close or a write-back. Empty content is allowed and gives a
  // file of length 0.
  TvnFileHandle Create(const std::u16string& name, const std::string& bytes, TvnCompoundFileIntf* v = nullptr) {
    if (!v) v = view.get();
    const TvnFileHandle h = v->CreateFile(name);
    EXPECT_TRUE(TvnFileSystem::IsValidHandle(h)) << Utf16ToUtf8(name);
    EXPECT_EQ(v->FileWrite(h, 0, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    return h;
  }

  // The text "<missing>" keeps a file that is not there apart from an empty one, which gives an
  // empty string. The handle is closed again, as an open one would block a later delete, rename or
  // compress.
  std::string ReadAll(TvnCompoundFileIntf& v, const std::u16string& name) {
    const TvnFileHandle h = v.OpenFile(name, fmOpenRead);
    if (!TvnFileSystem::IsValidHandle(h)) return "<missing>";
    std::string s(static_cast<size_t>(v.GetFileSize(h)), '\0');
    EXPECT_EQ(v.FileRead(h, 0, s.data(), static_cast<int32_t>(s.size())), static_cast<int32_t>(s.size()));
    v.CloseFile(h);
    return s;
  }

  // Collects the names in a set, so a test does not depend on the order of the entries.
  // Directories get a trailing slash to tell them from files. The search is closed even when its
  // first step found nothing.
  std::set<std::u16string> List(const std::u16string& pattern) {
    std::set<std::u16string> names;
    TvnFindFileRec rec;
    for (bool found = view->FindFirstFile(pattern, 0, rec); found; found = view->FindNextFile(rec))
      names.insert(rec.Name + ((rec.Attr & faDirectory) ? u"/" : u""));
    view->FindFileClose(rec);
    return names;
  }

  // Fields are destroyed in reverse order: the view goes first and closes its file while the
  // folder still exists.
  testing_support::TempDir dir;
  std::string path;
  std::vector<std::shared_ptr<ManualIdleLockPacer>> pacers;
  std::unique_ptr<TvnCompoundFileIntf> view;
};

}  // namespace

// A journal left beside an earlier file of the name would be replayed onto the new file: it
// goes, and a journal that cannot be removed (here a folder of its name, which no delete
// removes) fails the creation.
TEST(vnCompoundFile, NewFileRemovesAStaleJournalOrFails) {
  testing_support::TempDir dir;
  const std::u16string path = dir.file16("new.qdbd");
  const std::string journal = dir.file("new.qdbd.journal");
  TvnCompoundFileIntf view;
  view.SetFileName(path);
  {
    std::ofstream(journal, std::ios::binary) << "an earlier file's write-back";
    view.NewFile();
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(TvnCompoundFileIntf::IsCompoundFile(path));
  }
  // The first file has to go, or the check at the end could not tell whether the failed creation
  // left one.
  ASSERT_TRUE(os::DeleteFile(Utf16ToUtf8(path)));
  std::filesystem::create_directory(journal);
  try {
    view.NewFile();
    FAIL() << "created beside a journal that stays";
  } catch (const EInOutError& e) {
    // The message must name the journal, since that is what the user has to remove.
    EXPECT_NE(e.Message().find(u"new.qdbd.journal"), std::u16string::npos) << Utf16ToUtf8(e.Message());
  }
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(path)));
}

TEST(vnCompoundFile, NewFileHasTheEmptyLayout) {
  testing_support::TempDir dir;
  TvnCompoundFileIntf view;
  view.SetFileName(dir.file16("new.qdbd"));
  view.NewFile();
  const std::string bytes = ReadOsFile(dir.file("new.qdbd"));
  ASSERT_EQ(bytes.size(), 8301u);
  EXPECT_EQ(bytes.substr(0, 4), "\x81\x75\xE4\x39");
  // Four-byte fields, lowest byte first: version 1, tile size 0x2000 = 8192, 2 tiles, root
  // directory length 0x6D = 109, free list start 0x80000000 (INT32_MIN, an empty list) and a zero.
  // The explicit length 24 is needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(4, 24), std::string("\x01\0\0\0\0\x20\0\0\x02\0\0\0\x6D\0\0\0\0\0\0\x80\0\0\0\0", 24));
  EXPECT_EQ(bytes.substr(28, 996), std::string(996, '\0'));
  // The chain table starts at offset 1024 with four bytes for each tile. Tiles 0 and 1 both hold
  // -1, the end of a chain, because the master file and the root directory take one tile each.
  EXPECT_EQ(bytes.substr(1024, 8), std::string(8, '\xFF'));
  EXPECT_EQ(bytes[8192], '\0');
  // The root directory holds one entry of 109 bytes, so the file ends at 8192 + 109 = 8301. Its
  // name is empty, and its first tile, at offset 105 in the entry, is -1.
  EXPECT_EQ(bytes.substr(8192 + 105, 4), std::string(4, '\xFF'));

  EXPECT_TRUE(TvnCompoundFileIntf::IsCompoundFile(dir.file16("new.qdbd")));
  WriteOsFile(dir.file("text.txt"), "just text");
  EXPECT_FALSE(TvnCompoundFileIntf::IsCompoundFile(dir.file16("text.txt")));
  WriteOsFile(dir.file("short"), "\x81\x75");
  // Two bytes match the start of the signature, but a file shorter than the signature does not
  // count.
  EXPECT_FALSE(TvnCompoundFileIntf::IsCompoundFile(dir.file16("short")));
  // A file another opener holds exclusively cannot be read: the open that follows tells why.
  const int held = FileOpen(dir.file16("text.txt"), fmOpenReadWrite | fmShareExclusive);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(TvnCompoundFileIntf::IsCompoundFile(dir.file16("text.txt")));
  TvnCompoundFileIntf other;
  other.SetFileName(dir.file16("text.txt"));
  try {
    other.Open();
    FAIL() << "opened a file held exclusively";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file " + dir.file16("text.txt") + u".");
  }
  os::CloseHandle(held);
}

// 20000 bytes need three tiles, because two hold 16384. With the master and root tiles that makes
// 5, or 40960 bytes on disk. The file gets tiles 2, 3 and 4, and a tile number outside the file
// raises an error instead of returning -1.
TEST_F(CompoundFixture, FilesAreWrittenIntoTilesAndFreedFromTheEnd) {
  const TvnFileHandle h = Create(u"a.dat", Pattern(20000));
  EXPECT_EQ(h, 32);
  EXPECT_EQ(view->GetFileSize(h), 20000);
  view->CloseFile(h);
  Idle();
  EXPECT_EQ(view->PageCount(), 5);
  EXPECT_EQ(std::filesystem::file_size(path), 40960u);
  EXPECT_EQ(view->GetFirstPageNo(u"a.dat"), 2);
  EXPECT_EQ(view->GetSuccessorPage(2), 3);
  EXPECT_EQ(view->GetSuccessorPage(3), 4);
  EXPECT_EQ(view->GetSuccessorPage(4), -1);
  EXPECT_THROW(view->GetSuccessorPage(5), EvnCompoundFileError);
  EXPECT_THROW(view->GetSuccessorPage(-1), EvnCompoundFileError);
  std::vector<uint8_t> tile;
  view->GetPageData(3, tile);
  EXPECT_EQ(std::string(tile.begin(), tile.end()), Pattern(20000).substr(8192, 8192));

  // Another view (its own implementation) reads what was committed.
  auto other = MakeView(false);
  other->Open();
  // The file was created as a.dat: a lookup ignores case, and a name without a leading slash
  // belongs to the root.
  EXPECT_EQ(ReadAll(*other, u"/A.DAT"), Pattern(20000));
  other->Close();

  EXPECT_TRUE(view->DeleteFile(u"a.dat"));
  // The deleted tiles were the last ones, so the file shrinks to its first two tiles and the free
  // list stays empty, shown by INT32_MIN. The size on disk follows at the next commit.
  EXPECT_EQ(view->PageCount(), 2);
  EXPECT_EQ(view->GetFreeListPage(), INT32_MIN);
  Idle();
  EXPECT_EQ(std::filesystem::file_size(path), 16384u);
  EXPECT_FALSE(view->FileExists(u"a.dat"));
  EXPECT_FALSE(view->DeleteFile(u"a.dat"));
  // Some codes are negative and come back through an unsigned result, so -254 reads as 4294967042.
  // The cast in the expectation does the same conversion.
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-254));
}

// Both files take two tiles: "a" gets 2 and 3, "b" gets 4 and 5. Deleting "a" cannot shorten the
// file while "b" lies behind it, so its tiles enter the free list and the count stays 6. "c" also
// needs two tiles and uses them up before the file would grow.
TEST_F(CompoundFixture, FreedTilesInTheMiddleAreTakenFirst) {
  view->CloseFile(Create(u"a", Pattern(10000)));
  view->CloseFile(Create(u"b", Pattern(9000, 2)));
  Idle();
  const int32_t firstOfA = view->GetFirstPageNo(u"a");
  EXPECT_EQ(view->PageCount(), 6);
  ASSERT_TRUE(view->DeleteFile(u"a"));
  EXPECT_EQ(view->PageCount(), 6);
  EXPECT_EQ(view->FreePagesCount(), 2);
  EXPECT_EQ(view->GetFreeListPage(), firstOfA);
  view->CloseFile(Create(u"c", Pattern(12000, 3)));
  Idle();
  EXPECT_EQ(view->PageCount(), 6);
  EXPECT_EQ(view->FreePagesCount(), 0);
  EXPECT_EQ(view->GetFirstPageNo(u"c"), firstOfA);
  EXPECT_EQ(ReadAll(*view, u"c"), Pattern(12000, 3));
  EXPECT_EQ(ReadAll(*view, u"b"), Pattern(9000, 2));
}

TEST_F(CompoundFixture, ReadsWritesAndSizesStayInsideTheFile) {
  const TvnFileHandle h = Create(u"f", "0123456789");
  char buf[16] = {};
  EXPECT_EQ(view->FileWrite(h, 11, "x", 1), 0);  // no gaps
  EXPECT_EQ(view->FileWrite(h, -1, "x", 1), 0);
  // A write may start exactly at the end and then appends: the length goes from 10 to 12. Offset
  // 11 above would have left a gap, so it wrote nothing.
  EXPECT_EQ(view->FileWrite(h, 10, "AB", 2), 2);
  // A read is cut at the end of the file: 16 bytes asked at offset 8 of 12 give 4. At or past the
  // end, or at a negative offset, it gives 0, while an unknown handle gives -1.
  EXPECT_EQ(view->FileRead(h, 8, buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "89AB");
  EXPECT_EQ(view->FileRead(h, 12, buf, 4), 0);
  EXPECT_EQ(view->FileRead(h, 13, buf, 4), 0);
  EXPECT_EQ(view->FileRead(h, -5, buf, 4), 0);
  EXPECT_TRUE(view->EndOfFile(h, 12));
  EXPECT_FALSE(view->EndOfFile(h, 11));
  EXPECT_EQ(view->FileRead(99, 0, buf, 4), -1);
  EXPECT_EQ(view->GetLastError(), 6u);
  EXPECT_EQ(view->GetLastError(), 0u);  // reading it resets it
  EXPECT_EQ(view->GetFileSize(99), -1);
  // An unknown handle counts as being at the end, so a loop that reads until the end stops.
  EXPECT_TRUE(view->EndOfFile(99, 0));

  // Shrinking and growing: the grown bytes are zero, even where a deleted file lay.
  view->SetFileSize(h, 4);
  EXPECT_EQ(view->GetFileSize(h), 4);
  // Bytes 4 to 11 held "456789AB" before the cut to 4 and must not come back; the growth to 9000
  // also takes a second tile.
  view->SetFileSize(h, 9000);
  EXPECT_EQ(view->GetFileSize(h), 9000);
  std::string back(9000, '?');
  EXPECT_EQ(view->FileRead(h, 0, back.data(), 9000), 9000);
  EXPECT_EQ(back, "0123" + std::string(8996, '\0'));
  view->CloseFile(Create(u"old", Pattern(30000, 5)));
  // This file lies behind the four tiles of "old" (30000 bytes), so deleting "old" leaves them in
  // the free list instead of shortening the file. The 20000 bytes of "g" then need three tiles
  // that still held the old pattern and must read as zeros.
  view->CloseFile(Create(u"keep", "k"));
  ASSERT_TRUE(view->DeleteFile(u"old"));
  ASSERT_EQ(view->FreePagesCount(), 4);
  const TvnFileHandle g = Create(u"g", "");
  view->SetFileSize(g, 20000);
  Idle();
  EXPECT_EQ(ReadAll(*view, u"g"), std::string(20000, '\0'));
  view->SetFileSize(h, 0);
  EXPECT_EQ(view->GetFileSize(h), 0);
  view->CloseFile(h);
  view->CloseFile(g);
  Idle();
  // A file of length 0 owns no tile, so its first tile is -1, as in the root entry of a new file.
  EXPECT_EQ(view->GetFirstPageNo(u"f"), -1);
}

// Walks one directory tree through creation, listing, renaming and removal. Most steps need the
// entries that earlier ones left, so a new step has to keep the names that the later listings
// expect.
TEST_F(CompoundFixture, DirectoriesNamesAndListing) {
  EXPECT_TRUE(view->CreateDir(u"/data"));
  EXPECT_FALSE(view->CreateDir(u"/data"));
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-183));
  EXPECT_FALSE(view->CreateDir(u"/none/sub"));
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-3));
  EXPECT_TRUE(view->CreateDir(u"/data/sub"));
  view->CloseFile(Create(u"/data/one.qdbt", "1"));
  view->CloseFile(Create(u"/data/two.qdbi", "22"));
  view->CloseFile(Create(u"root.txt", "r"));
  EXPECT_EQ(view->CreateFile(u"/none/x"), -1);
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-253));
  // A path that ends in a slash has no file name left to create.
  EXPECT_EQ(view->CreateFile(u"/data/"), -1);

  // The star patterns here list the whole directory: *.qdbt also returns two.qdbi and sub. A
  // pattern without a star finds the one entry of that name, whatever its case.
  EXPECT_EQ(List(u"/data/*.qdbt"), (std::set<std::u16string>{u"one.qdbt", u"two.qdbi", u"sub/"}));
  EXPECT_EQ(List(u"/DATA/ONE.QDBT"), (std::set<std::u16string>{u"one.qdbt"}));
  EXPECT_EQ(List(u"*"), (std::set<std::u16string>{u"data/", u"root.txt"}));
  TvnFindFileRec rec;
  EXPECT_FALSE(view->FindFirstFile(u"/none/*", 0, rec));
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-253));
  EXPECT_TRUE(view->DirectoryExists(u"/data"));
  EXPECT_TRUE(view->DirectoryExists(u"/"));
  EXPECT_FALSE(view->DirectoryExists(u"root.txt"));
  EXPECT_TRUE(view->FileExists(u"/data/two.qdbi"));
  EXPECT_FALSE(view->FileExists(u"/data"));
  EXPECT_EQ(view->OpenFile(u"/data", fmOpenRead), -1);
  EXPECT_EQ(view->GetLastError(), 2u);

  EXPECT_FALSE(view->RemoveDir(u"/data"));  // not empty
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-254));
  EXPECT_FALSE(view->DeleteFile(u"/data"));  // its files would lose their tiles
  EXPECT_FALSE(view->RemoveDir(u"/"));
  // A search survives the removal of its directory: it ends instead of reading freed memory.
  view->CloseFile(Create(u"/data/sub/inner", "i"));
  view->CloseFile(Create(u"/data/sub/inner2", "j"));
  // Two files are needed: the search stands on the first and still has one ahead when the
  // directory goes. Both must be deleted first, because RemoveDir refuses a directory with
  // entries.
  ASSERT_TRUE(view->FindFirstFile(u"/data/sub/*", 0, rec));
  ASSERT_TRUE(view->DeleteFile(u"/data/sub/inner"));
  ASSERT_TRUE(view->DeleteFile(u"/data/sub/inner2"));
  ASSERT_TRUE(view->RemoveDir(u"/data/sub"));
  EXPECT_FALSE(view->FindNextFile(rec));
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-253));
  view->FindFileClose(rec);

  // Renames stay inside their directory and never make two entries of one name.
  EXPECT_FALSE(view->RenameFile(u"/data/one.qdbt", u"/one.qdbt"));
  // RenameFile reports its codes as positive numbers, where the other methods use the negative
  // ones: a missing name is 254 here and -254 from DeleteFile.
  EXPECT_EQ(view->GetLastError(), 255u);
  EXPECT_FALSE(view->RenameFile(u"/data/one.qdbt", u"/data/TWO.qdbi"));
  EXPECT_EQ(view->GetLastError(), 183u);
  EXPECT_FALSE(view->RenameFile(u"/data/none", u"/data/x"));
  EXPECT_EQ(view->GetLastError(), 254u);
  // While a handle is open, renaming, creating over and deleting the file all fail with code 224,
  // negative except from RenameFile. Once it is closed, the same rename works.
  const TvnFileHandle h = view->OpenFile(u"/data/one.qdbt", fmOpenRead);
  EXPECT_FALSE(view->RenameFile(u"/data/one.qdbt", u"/data/three"));
  EXPECT_EQ(view->GetLastError(), 224u);
  EXPECT_EQ(view->CreateFile(u"/data/one.qdbt"), -1);
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-224));
  EXPECT_FALSE(view->DeleteFile(u"/data/one.qdbt"));
  EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-224));
  view->CloseFile(h);
  // A new spelling of the same name finds its own entry and must not be refused as a duplicate,
  // unlike TWO.qdbi above. The next line still finds the entry by its old spelling.
  EXPECT_TRUE(view->RenameFile(u"/data/one.qdbt", u"/data/One.QDBT"));
  EXPECT_TRUE(view->RenameFile(u"/data/one.qdbt", u"/data/three"));
  EXPECT_EQ(ReadAll(*view, u"/data/three"), "1");

  // A name the entry cannot hold exactly (over 79 characters, outside code page 1252) is
  // refused where it would be stored and found nowhere: mapped, it would hit another name.
  const std::u16string name79(79, u'n'), name80(80, u'n');
  view->CloseFile(Create(u"/" + name79, "long"));
  // The name with the question mark is the trap: a conversion that puts ? for a letter that code
  // page 1252 lacks would turn both bad spellings below into it, and an operation on them would
  // hit this file.
  view->CloseFile(Create(u"/K?nyv.qdbt", "question mark"));
  view->CloseFile(Create(u"/K\u00FCnyv.qdbt", "1252"));
  // Creating, making a directory and renaming would store the name, so they fail with code 123,
  // negative except from RenameFile. Opening, searching and deleting merely find nothing, also
  // when the bad name is a directory within the path.
  for (const std::u16string& bad : {name80, std::u16string(u"K\u0151nyv.qdbt"), std::u16string(u"K\u0171nyv.qdbt")}) {
    SCOPED_TRACE(Utf16ToUtf8(bad));
    EXPECT_EQ(view->CreateFile(u"/" + bad), -1);
    EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-123));
    EXPECT_FALSE(view->CreateDir(u"/" + bad));
    EXPECT_EQ(view->GetLastError(), static_cast<uint32_t>(-123));
    EXPECT_FALSE(view->RenameFile(u"/root.txt", u"/" + bad));
    EXPECT_EQ(view->GetLastError(), 123u);
    EXPECT_EQ(view->OpenFile(u"/" + bad, fmOpenRead), -1);
    EXPECT_FALSE(view->FileExists(u"/" + bad));
    EXPECT_FALSE(view->FindFirstFile(u"/" + bad, 0, rec));
    EXPECT_FALSE(view->DeleteFile(u"/" + bad));
    EXPECT_FALSE(view->FindFirstFile(u"/" + bad + u"/*", 0, rec));
  }
  // The listing shows that the refused calls neither added an entry nor renamed or removed one.
  EXPECT_EQ(List(u"/*"), (std::set<std::u16string>{u"data/", u"root.txt", name79, u"K?nyv.qdbt", u"K\u00FCnyv.qdbt"}));
  EXPECT_EQ(ReadAll(*view, u"/K?nyv.qdbt"), "question mark");
  EXPECT_EQ(ReadAll(*view, u"/k\u00FCNYV.qdbt"), "1252");
  std::filesystem::create_directory(dir.file("export"));
  // Unlike *.qdbt above, this star pattern matches nothing: it contains a letter that no stored
  // name can have.
  view->ExportFiles(u"/*\u0151", dir.file16("export"), false);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("export")));

  // Emptying an existing file that nobody has open.
  const TvnFileHandle again = view->CreateFile(u"root.txt");
  EXPECT_EQ(view->GetFileSize(again), 0);
  view->CloseFile(again);
  Idle();
  auto other = MakeView(false);
  other->Open();
  EXPECT_EQ(ReadAll(*other, u"/data/three"), "1");
  EXPECT_EQ(ReadAll(*other, u"root.txt"), "");
  EXPECT_EQ(ReadAll(*other, u"/data/one.qdbt"), "<missing>");
  EXPECT_THROW(other->PerformCheck(), EInOutError);  // an open file is not checked
}

// Both opens ask for exclusive reading, yet the second succeeds, and a write through the first
// handle is accepted. The second handle then reads "Mode", so the two share the same content.
TEST_F(CompoundFixture, OpenModesAreIgnoredAndNoFileIsExclusive) {
  EXPECT_FALSE(view->SupportsExclusiveFiles());
  view->CloseFile(Create(u"m", "mode"));
  const TvnFileHandle readOnly = view->OpenFile(u"m", fmOpenRead | fmShareExclusive);
  const TvnFileHandle second = view->OpenFile(u"m", fmOpenRead | fmShareExclusive);
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(readOnly));
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(second));
  EXPECT_EQ(view->FileWrite(readOnly, 0, "M", 1), 1);
  std::string back(4, '\0');
  EXPECT_EQ(view->FileRead(second, 0, back.data(), 4), 4);
  EXPECT_EQ(back, "Mode");
  view->CloseFile(readOnly);
  view->CloseFile(second);
}

TEST_F(CompoundFixture, MasterFileGrowsBeyondTileZero) {
  // 1789 tiles of one file make 1791 tiles in all, the most the master's tile 0 describes.
  const TvnFileHandle big = Create(u"big", "");
  view->SetFileSize(big, 1789 * 8192);
  view->CloseFile(big);
  EXPECT_EQ(view->PageCount(), 1791);
  EXPECT_EQ(view->GetSuccessorPage(0), -1);
  view->CloseFile(Create(u"x", "y"));
  Idle();
  EXPECT_EQ(view->PageCount(), 1793);
  // Tile 0 has (8192 - 1024) / 4 = 1792 table entries, for tiles 0 to 1791. Number 1791 goes to
  // the master's own second tile, so "x" lands in 1792 and one small file raises the count from
  // 1791 to 1793.
  EXPECT_EQ(view->GetSuccessorPage(0), 1791);
  EXPECT_EQ(view->GetSuccessorPage(1791), -1);
  EXPECT_EQ(view->GetFirstPageNo(u"x"), 1792);
  // The check refuses an open file, so the view closes first. Reopening then reads "x" through the
  // longer table.
  view->Close();
  EXPECT_EQ(view->PerformCheck(), 0);
  view->Open();
  EXPECT_EQ(ReadAll(*view, u"x"), "y");
}

TEST_F(CompoundFixture, SharedViewsShareTheCache) {
  auto second = MakeView();
  second->Open();
  const TvnFileHandle h = Create(u"s", "shared");
  // Not committed yet: an unshared view of the same file cannot even lock it, but the shared
  // one reads the cached tiles.
  EXPECT_EQ(ReadAll(*second, u"s"), "shared");
  second->Close();
  view->CloseFile(h);
  // Closing one shared view leaves the file open for the other. The sharing mode cannot change
  // while a view is open, which the last line checks.
  EXPECT_TRUE(view->IsOpen());
  EXPECT_EQ(ReadAll(*view, u"s"), "shared");
  EXPECT_THROW(view->SetSharedAccess(false), EInOutError);
}

TEST_F(CompoundFixture, CompressRebuildsWithoutFreeTiles) {
  view->CreateDir(u"d");
  view->CloseFile(Create(u"a", Pattern(30000)));
  view->CloseFile(Create(u"/d/b", Pattern(20000, 7)));
  view->CloseFile(Create(u"c", Pattern(100, 9)));
  ASSERT_TRUE(view->DeleteFile(u"a"));
  Idle();
  // "a" had four tiles and the later files keep them from being cut off the end. The compress
  // copies the live files into a new one, so the count falls from 11 to 7.
  EXPECT_EQ(view->FreePagesCount(), 4);
  const TvnFileHandle open = view->OpenFile(u"c", fmOpenRead);
  EXPECT_THROW(view->Compress(), EvnCompoundFileError);
  view->CloseFile(open);
  view->Compress();
  EXPECT_TRUE(view->IsOpen());
  EXPECT_EQ(view->FreePagesCount(), 0);
  EXPECT_EQ(view->PageCount(), 2 + 1 + 3 + 1);  // root, d, b, c
  EXPECT_EQ(ReadAll(*view, u"/d/b"), Pattern(20000, 7));
  EXPECT_EQ(ReadAll(*view, u"c"), Pattern(100, 9));
  // The old file stays beside the new one as base.bak.qdbd, while the temporary file and its
  // journal are gone.
  EXPECT_TRUE(std::filesystem::exists(dir.file("base.bak.qdbd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("base.tmp.qdbd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("base.tmp.qdbd.journal")));
}

// A compress makes its renames durable before the file takes commits again: a power cut must
// not bring the old file back under the name whose journal then holds the new file's commits.
TEST_F(CompoundFixture, CompressSyncsTheFolderOfItsRenamesBeforeTheFileIsUsedAgain) {
  view->CloseFile(Create(u"a", Pattern(20000)));
  class TRecorder : public os::FileOperationObserver {
  public:
    void Done(const os::FileOperation& operation) override {
      // Keeps renames and folder syncs in the order they finished; other file operations do not
      // matter for this rule.
      if (operation.kind == os::FileOperationKind::kRename || operation.kind == os::FileOperationKind::kSyncFolder)
        seen.emplace_back(operation.kind, std::string(operation.path));
    }
    std::vector<std::pair<os::FileOperationKind, std::string>> seen;
  } recorder;
  {
    const os::ScopedFileObserver watching(recorder);
    view->Compress();
  }
  // The search runs backwards, so the range from rbegin to lastRename holds just what came after
  // the last rename. A sync before it or between two renames does not count.
  const auto lastRename = std::find_if(recorder.seen.rbegin(), recorder.seen.rend(),
                                       [](const auto& seen) { return seen.first == os::FileOperationKind::kRename; });
  ASSERT_NE(lastRename, recorder.seen.rend());
  const bool synced = std::any_of(recorder.seen.rbegin(), lastRename, [&](const auto& seen) {
    // Compares the folders themselves, not their text, because the two paths may be spelled
    // differently.
    return seen.first == os::FileOperationKind::kSyncFolder &&
           std::filesystem::equivalent(seen.second, std::filesystem::path(path).parent_path());
  });
  EXPECT_TRUE(synced);
  EXPECT_EQ(ReadAll(*view, u"a"), Pattern(20000));
}

TEST_F(CompoundFixture, CompressThatCannotReadKeepsTheOriginal) {
  view->CloseFile(Create(u"a", Pattern(20000)));
  view->Close();
  // The bytes are taken while the view is closed, when its changes are in the file, and are
  // compared at the end after another close.
  const std::string before = ReadOsFile(path);
  view->Open();
  {
    // The second tile of "a" cannot be read: neither can the copy.
    testing_support::RefusedBytes tile3(path, 3 * 8192, 8192);
    const os::ScopedFileObserver refusing(tile3);
    EXPECT_THROW(view->Compress(), EvnCompoundFileError);
  }
  // A failed compress removes its temporary file and has not yet moved the original to the backup
  // name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("base.tmp.qdbd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("base.bak.qdbd")));
  EXPECT_EQ(ReadAll(*view, u"a"), Pattern(20000));
  view->Close();
  EXPECT_TRUE(ReadOsFile(path) == before);
}

TEST_F(CompoundFixture, ExportsFilesIncludingUncommittedChanges) {
  view->CreateDir(u"d");
  view->CloseFile(Create(u"/d/one.qdbt", Pattern(9000)));
  Idle();
  // No Idle follows, and the handle stays open during the first export: the content has to come
  // from the cache, not from the disk.
  const TvnFileHandle h = Create(u"/d/two.qdbt", "not committed");
  view->ExportFile(u"/d/two.qdbt", dir.file16("two.out"));
  EXPECT_EQ(ReadOsFile(dir.file("two.out")), "not committed");
  view->CloseFile(h);
  std::filesystem::create_directory(dir.file("out"));
  view->ExportFiles(u"/d/*", dir.file16("out"), false);
  EXPECT_EQ(ReadOsFile(dir.file("out/one.qdbt")), Pattern(9000));
  EXPECT_EQ(ReadOsFile(dir.file("out/two.qdbt")), "not committed");
  try {
    view->ExportFile(u"/d/none", dir.file16("x"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"File /d/none not found.");
  }
  EXPECT_THROW(view->ExportFiles(u"/none/*", dir.file16("out"), false), EInOutError);
  // The source exists here, but the target folder does not: an export does not create folders.
  EXPECT_THROW(view->ExportFile(u"/d/one.qdbt", dir.file16("no/such/dir/x")), EInOutError);
}

TEST_F(CompoundFixture, ClosedAndReadOnlyViewsRefuse) {
  view->CloseFile(Create(u"r", "read me"));
  view->Close();
  EXPECT_FALSE(view->IsOpen());
  try {
    view->CreateFile(u"x");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Compound file \"" + Utf8ToUtf16(path) + u"\" not open.");
  }
  // The mode is changed while the view is closed and applies from the next Open.
  view->SetReadOnly(true);
  view->Open();
  EXPECT_EQ(view->FileMode(), 0x40u);
  EXPECT_EQ(ReadAll(*view, u"r"), "read me");
  EXPECT_THROW(view->CreateFile(u"x"), EInOutError);
  EXPECT_THROW(view->DeleteFile(u"r"), EInOutError);
  EXPECT_THROW(view->NewFile(), EInOutError);
  view->Close();
  // A file nobody may write says so when it is opened for writing.
  ASSERT_TRUE(os::SetFileAttributes(path, os::FILE_ATTRIBUTE_READONLY));
  view->SetReadOnly(false);
  try {
    view->Open();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Compound file " + Utf8ToUtf16(path) + u" is read-only: it can be opened for reading only.");
  }
  // The write-protected file still opens once the view asks for reading only.
  view->SetReadOnly(true);
  view->Open();
  EXPECT_EQ(ReadAll(*view, u"r"), "read me");
}

// ----- damaged files -----

namespace {

// A compound file with one file "f" of 20000 bytes in tiles 2 to 4.
std::string MakeSample(const testing_support::TempDir& dir) {
  const std::string path = dir.file("sample.qdbd");
  TvnCompoundFileIntf view;
  view.SetFileName(Utf8ToUtf16(path));
  view.NewFile();
  view.Open();
  const TvnFileHandle h = view.CreateFile(u"f");
  const std::string data = Pattern(20000);
  view.FileWrite(h, 0, data.data(), 20000);
  view.CloseFile(h);
  // Closing brings the cached tiles into the file, so the tests can patch its bytes. The entry of
  // "f" is the first in the root directory at offset 8192, and its chain runs from tile 2 through
  // 3 to 4. A second call in the same folder builds the file anew.
  view.Close();
  return path;
}

// Opens the file and reads "f" whole: the error text, or "ok".
std::string OpenAndRead(const std::string& path) {
  // Gives the error as text, so one table can compare damage that shows when opening with damage
  // that shows when reading.
  try {
    TvnCompoundFileIntf view;
    view.SetFileName(Utf8ToUtf16(path));
    view.Open();
    const TvnFileHandle h = view.OpenFile(u"f", fmOpenRead);
    if (h < 0) return "missing";
    std::string s(20000, '\0');
    view.FileRead(h, 0, s.data(), 20000);
    return "ok";
  } catch (const Exception& e) {
    return Utf16ToUtf8(e.Message());
  }
}

}  // namespace

TEST(vnCompoundFile, DamagedFilesGiveClearErrors) {
  testing_support::TempDir dir;
  // The offsets follow the layout: version at 4, tile count at 12, root length at 16, free list at
  // 20, and the table entry of tile n at 1024 + 4 * n. Within the entry of "f" at 8192, the length
  // lies at 81 and the first tile at 105. A cut to 3 * 8192 leaves three of five tiles, and a root
  // length of 110 is one byte more than a whole entry.
  struct Case {
    const char* what;
    int64_t pos;      // where to patch, or -1 to cut the file at `cut`
    std::string bytes;
    int64_t cut;
    const char* error;  // a part of the message
  } cases[] = {
      {"short header", -1, "", 20, "is not a valid velnora Compound file"},
      {"bad magic", 0, "XXXX", 0, "is not a valid velnora Compound file"},
      {"newer version", 4, Le32(2), 0, "Do not support velnora Compound file version 2"},
      {"file shorter than its tiles", -1, "", 3 * 8192, "shorter than its tiles"},
      {"tile count of zero", 12, Le32(0), 0, "tile count is out of range"},
      {"free list outside", 20, Le32(999), 0, "free list starts outside"},
      {"root longer than the file", 16, Le32(1000000), 0, "root directory is longer"},
      {"entry's first tile outside", 8192 + 105, Le32(77), 0, "first tile of \"f\" lies outside"},
      {"entry's length outside", 8192 + 81, Le32(900000), 0, "length of \"f\" lies outside"},
      {"chain leaves the file", 1024 + 4 * 3, Le32(4000), 0, "leads outside the file"},
      {"chain runs in a circle", 1024 + 4 * 4, Le32(2), 0, "ok"},  // a circle longer than needed is not walked
      {"chain shorter than the file", 1024 + 4 * 3, Le32(-1), 0, "longer than its chain"},
      {"root of part entries", 16, Le32(110), 0, "not a multiple of the entry size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a newly built sample, so damage from one does not reach the next.
    const std::string path = MakeSample(dir);
    if (c.pos >= 0)
      Patch(path, c.pos, c.bytes);
    else
      std::filesystem::resize_file(path, static_cast<uintmax_t>(c.cut));
    const std::string result = OpenAndRead(path);
    EXPECT_NE(result.find(c.error), std::string::npos) << result;
  }
}

TEST(vnCompoundFile, CirclesInChainsEndWithAnError) {
  testing_support::TempDir dir;
  const std::string path = MakeSample(dir);
  Patch(path, 1024 + 4 * 4, Le32(2));  // tile 4 leads back to tile 2
  TvnCompoundFileIntf view;
  view.SetFileName(Utf8ToUtf16(path));
  view.Open();
  const TvnFileHandle h = view.OpenFile(u"f", fmOpenReadWrite);
  try {
    // 100000 bytes need 13 tiles. The chain gives 2, 3, 4 and then 2 again, so looking for its end
    // must notice the circle instead of running on without end.
    view.SetFileSize(h, 100000);  // walks the whole chain
    FAIL() << "grew a file along a circle";
  } catch (const EvnCompoundFileError& e) {
    EXPECT_NE(e.Message().find(u"runs in a circle"), std::u16string::npos);
  }
}

TEST(vnCompoundFile, PerformCheckReportsDefects) {
  testing_support::TempDir dir;
  const std::string path = MakeSample(dir);
  TvnCompoundFileIntf view;
  view.SetFileName(Utf8ToUtf16(path));
  EXPECT_EQ(view.PerformCheck(), 0);

  // Tile 3 no longer follows tile 2: "f" is too long for its chain, and the chain from tile
  // 3 has no entry.
  Patch(path, 1024 + 4 * 2, Le32(-1));
  std::vector<std::pair<std::u16string, std::u16string>> defects;
  const int32_t n = view.PerformCheck([&](const std::u16string& p, const std::u16string& m) { defects.emplace_back(p, m); });
  EXPECT_EQ(n, 2);
  ASSERT_EQ(defects.size(), 2u);
  EXPECT_EQ(defects[0].first, u"/f");
  EXPECT_EQ(defects[0].second, u"File size is different for directory (20000) and FAT (8192).");
  EXPECT_EQ(defects[1].first, u"<UnassignedFile1>");
  EXPECT_EQ(defects[1].second, u"Tile chain starting at tile no 3 has no corresponding directory entry.");

  // A circle: tile 4 back to 3; tile 2 ends its chain.
  Patch(path, 1024 + 4 * 4, Le32(3));
  defects.clear();
  view.PerformCheck([&](const std::u16string& p, const std::u16string& m) { defects.emplace_back(p, m); });
  bool circle = false;
  for (const auto& d : defects) circle |= d.second.find(u"runs in a circle") != std::u16string::npos;
  EXPECT_TRUE(circle);

  view.Open();
  EXPECT_THROW(view.PerformCheck(), EInOutError);
  view.Close();

  // Flags that turn the file of 20000 bytes into a directory; a root of part entries.
  const std::string turned = MakeSample(dir);
  // Offset 80 of the entry holds its flags, and 1 marks a directory. Its length must then be whole
  // entries of 109 bytes, but 183 * 109 = 19947 leaves 53 of the 20000.
  Patch(turned, 8192 + 80, std::string(1, '\1'));
  view.SetFileName(Utf8ToUtf16(turned));
  defects.clear();
  EXPECT_GE(view.PerformCheck([&](const std::u16string& p, const std::u16string& m) { defects.emplace_back(p, m); }), 1);
  ASSERT_FALSE(defects.empty());
  EXPECT_EQ(defects[0], std::make_pair(std::u16string(u"/f"), std::u16string(u"Directory length 20000 is not a multiple of the entry size.")));
  Patch(turned, 16, Le32(110));
  // A damaged root length raises an error instead of being reported as a defect, because the check
  // cannot split the directory into entries without it.
  EXPECT_THROW(view.PerformCheck(), EvnCompoundFileError);
}

TEST_F(CompoundFixture, PageCacheStoresTablesInsideTheCompoundFile) {
  TQdbPageManager pm;
  const int32_t pageSize = 4096;
  {
    TQdbClientStorage client(pm, *view, 1, nullptr);
    client.SetName(u"/table.qdbt");
    client.SetPageSize(pageSize);
    client.NewStorage();
    for (int p = 0; p < 5; ++p) {
      const std::string page = Pattern(pageSize, p);
      client.NewPage(p)->CopyFrom(std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()), 0, 0, pageSize);
    }
    client.Flush();
  }
  Idle();
  // Three tiles of the storage, read back by another implementation of the file.
  auto other = MakeView(false);
  other->Open();
  std::string expected;
  for (int p = 0; p < 5; ++p) expected += Pattern(pageSize, p);
  // Five pages of 4096 bytes are 20480 bytes, but storage grows by whole tiles: three tiles make
  // 24576, and the rest is zeros.
  expected.resize(3 * 8192, '\0');
  const std::string stored = ReadAll(*other, u"/table.qdbt");
  ASSERT_EQ(stored.size(), expected.size());
  EXPECT_TRUE(stored == expected);
  other->Close();

  TQdbClientStorage reader(pm, *view, 2, nullptr);
  reader.SetName(u"/table.qdbt");
  reader.SetPageSize(pageSize);
  reader.Open(true, false);
  // The count comes from the stored length, 24576 / 4096 = 6, so it includes the zero page behind
  // the five that were written.
  EXPECT_EQ(reader.PageCount(), 6);
  const auto site = reader.ReadPage(3);
  EXPECT_TRUE(std::string(site->Memory().begin(), site->Memory().end()) == Pattern(pageSize, 3));
}

// The page cache writes a tile's changed parts into the compound file, not the whole tile:
// the bytes between them stay as the file holds them, and those of a tile past the file's old
// end are the zeros its new length gives.
TEST_F(CompoundFixture, PageCacheWritesTheChangedPartsOfATileIntoTheCompoundFile) {
  view->CloseFile(Create(u"short.qdbt", std::string(100, '\xAB')));
  Idle();
  TQdbPageManager pm;
  {
    TQdbClientStorage client(pm, *view, 1, nullptr);
    client.SetName(u"/short.qdbt");
    client.SetPageSize(8192);
    client.Open(false, false);
    const auto site = client.ReadPage(0);
    // The two changes lie far apart in one tile. The file had 100 bytes, so the second change
    // makes it grow to a full tile.
    site->WriteInt8(0, 1);
    site->WriteInt8(8000, 2);
    client.Flush();
  }
  Idle();
  std::string expected(8192, '\0');
  // Bytes 1 to 99 keep AB from the file, and 100 to 7999 are zeros, as are those after 8000.
  std::fill_n(expected.begin(), 100, '\xAB');
  expected[0] = 1;
  expected[8000] = 2;
  auto other = MakeView(false);
  other->Open();
  EXPECT_TRUE(ReadAll(*other, u"/short.qdbt") == expected);
  other->Close();
}

TEST_F(CompoundFixture, OneWriteBackOfTheFilesOfAScopeIsOneDurableCommit) {
  // The pages of two tables and the removal of a log reach the file together, when the
  // write-back returns (no idle round runs here).
  view->CloseFile(Create(u"log", "undo entries"));
  // The log must already be in the file on disk; otherwise its absence at the end would prove
  // nothing.
  Idle();
  TQdbPageManager pm;
  const int32_t pageSize = 4096;
  {
    TQdbClientStorage first(pm, *view, 1, nullptr), second(pm, *view, 1, nullptr);
    first.SetName(u"/first.qdbt");
    second.SetName(u"/second.qdbt");
    for (TQdbClientStorage* client : {&first, &second}) {
      client->SetPageSize(pageSize);
      client->NewStorage();
    }
    const std::string a = Pattern(pageSize, 1), b = Pattern(pageSize, 2);
    first.NewPage(0)->CopyFrom(std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()), 0, 0, pageSize);
    second.NewPage(0)->CopyFrom(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), 0, 0, pageSize);
    // The scope opens before the flushes, so the pages of both tables and the removal are gathered
    // in it and go to the file together at Commit.
    TQdbWriteBackScope scope(pm);
    first.Flush();
    second.Flush();
    scope.Remove(*view, u"/log");
    scope.Commit();
  }
  auto other = MakeView(false);
  other->Open();
  // Only the start is compared: each table wrote one page of 4096 bytes, while its storage fills a
  // tile of 8192.
  EXPECT_TRUE(ReadAll(*other, u"/first.qdbt").starts_with(Pattern(pageSize, 1)));
  EXPECT_TRUE(ReadAll(*other, u"/second.qdbt").starts_with(Pattern(pageSize, 2)));
  EXPECT_EQ(ReadAll(*other, u"/log"), "<missing>");
  other->Close();
}
