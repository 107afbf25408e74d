// Writes the seed inputs of every fuzz target with the system's own writers (libjpeg and
// libtiff for the image formats the system only reads): `fuzz_seed_writer <folder>` fills
// <folder>/<target>/ with valid files in the form each target takes its input.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "app/core/archive/BackupLog.h"
#include "components/exchange/QdbEngExchange.h"
#include "engine/foundation/ciphers/QdbDCPbase64.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/datafiles/QdbBPlusDataFile.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/fulltext/QdbFTIndex.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/locking/QdbLocks.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/storage/locking/QdbRedoLog.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "fuzz/FuzzFullText.h"
#include "fuzz/FuzzImport.h"
#include "fuzz/FuzzStorage.h"
#include "fuzz/FuzzTables.h"
#include "platform/imaging/BmpFormat.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/ZipFile.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/PipeMessages.h"
#include "testing/QdbTableDefs.h"
#include "testing/QdbTreeFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every writer below makes one of these for its target, builds a file in the fuzz folder with the
// system's own classes, reads it back as bytes and hands it to Add with the target's leading bytes
// in front. Each Add makes one file, and its name matters only for telling the seeds apart.
class TSeeds {
public:
  // Missing parent folders are made too, and a folder that exists already is no error, so the
  // program can run again over the same output folder. Seeds of an earlier run stay there unless a
  // new one has the same name.
  TSeeds(const std::filesystem::path& root, const std::string& target) : FFolder(root / target) {
    std::filesystem::create_directories(FFolder);
  }
  // A second seed of the same name replaces the first, so names built in loops must include each
  // loop value that changes the contents. Binary mode keeps the bytes from being altered as line
  // ends.
  void Add(const std::string& name, const Bytes& bytes) {
    std::ofstream out(FFolder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

private:
  std::filesystem::path FFolder;
};

// The name is relative to the fuzz folder, not to the output folder. The writer of the file must
// have flushed or closed it before, and a file that cannot be opened comes back as an empty
// vector, not as an error.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(fuzzing::Folder().file(name), std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leading bytes of an input, then its parts.
Bytes Join(std::initializer_list<std::uint8_t> head, const Bytes& body, const Bytes& tail = {}) {
  // The head comes first, so a target can choose its variant from fixed positions. The tail
  // follows the body with no mark between them; where the target must find the border, WithLength
  // or WithLength32 is used instead.
  Bytes out(head);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}
// Like Join, but with the body's size as two bytes, low byte first, between head and body, so that
// the reader can tell body from tail. A body of 600 bytes (0x0258) is preceded by 58 02. Two bytes
// can state sizes up to 65535.
Bytes WithLength(std::initializer_list<std::uint8_t> head, const Bytes& body, const Bytes& tail = {}) {
  Bytes out(head);
  out.push_back(std::uint8_t(body.size()));
  out.push_back(std::uint8_t(body.size() >> 8));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// ----- compound file -----

void WriteCompoundFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "compound_file");
  // The count sets the size of each stored file: 0 gives 100 bytes, 3 gives 100 + 3 * 8192 = 24676
  // bytes, so one seed has small contents only and the other has contents that run well past 8192
  // bytes.
  for (const int bigTiles : {0, 3}) {
    const std::u16string name = fuzzing::Folder().file16("seed.qdbd");
    // The second round uses the same file name, so the first round's file is removed before
    // NewFile makes its own.
    std::filesystem::remove(fuzzing::Folder().file("seed.qdbd"));
    {
      // The inner scope ends the object's life before the file is read back below.
      TvnCompoundFileIntf file;
      file.SetFileName(name);
      file.SetIdleLockPacer(std::make_shared<testing_support::ManualIdleLockPacer>());
      file.NewFile();
      file.Open();
      file.CreateDir(u"/data");
      file.CreateDir(u"/data/sub");
      const std::string text(std::size_t(100 + bigTiles * 8192), 'c');
      // The same text goes to a file in the root, one in a folder and one in a folder within that
      // folder, so the seed has paths of three depths.
      for (const std::u16string path : {u"/root.txt", u"/data/table.qdbt", u"/data/sub/x"}) {
        const TvnFileHandle h = file.CreateFile(path);
        file.FileWrite(h, 0, text.data(), std::int32_t(text.size()));
        file.CloseFile(h);
      }
      // The first file made is deleted after the others were written, so the seed shows the state
      // after a removal and not just after additions.
      file.DeleteFile(u"/root.txt");
      file.Close();
    }
    seeds.Add("tiles" + std::to_string(bigTiles), ReadFile("seed.qdbd"));
  }
}

// ----- heap data file -----

// Every column type the level's types know (`all`), or a String, a Float, an Int16 and a Date.
void AddColumns(testing_support::TableDefs& defs, int16_t level, bool all) {
  // The order counts: without `all` just the first two entries are used, which must stay the Int16
  // and the Date promised above. New types belong after them.
  static constexpr int16_t kColumns[] = {ctInt16, ctDate,   ctLongInt, ctInt64, ctByte, ctBoolean, ctTime,
                                         ctDateTime, ctGuid, ctMemo, ctBlob, ctWideMemo, ctChar};
  // From level 4 on the column is nullable and has a null byte; below that it gets no flags.
  defs.Columns.Add(u"Name", TQdbDataType::GetStringType(ctString, level >= 4, 20, u"", level),
                   level >= 4 ? kColumnNullable | kColumnHasNullByte : 0);
  defs.Columns.Add(u"Price", TQdbDataType::GetFloatType(ctFloat, false, 2, level), 0);
  for (const int16_t columnType : std::span(kColumns).first(all ? std::size(kColumns) : 2)) {
    try {
      // A type the level does not know may show as a null result or as an Exception, and either
      // way the column is left out and the loop goes on. The column's name takes its letter from
      // the type's number, so two types never share a name.
      if (const TQdbDataType* type = TQdbDataType::GetDataType(columnType, false, level))
        defs.Columns.Add(u"C" + std::u16string(1, char16_t(u'A' + columnType)), type, 0);
    } catch (const Exception&) {
    }
  }
  // Both columns share one try block, so if the wide string is refused the enum column is not
  // added either.
  if (all && level >= 4) {
    try {
      defs.Columns.Add(u"Wide", TQdbDataType::GetStringType(ctWideString, false, 10, u"", level), 0);
      defs.Columns.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"novel,poem,essay", 0, level));
    } catch (const Exception&) {
    }
  }
}

// A record whose every column holds a value made from `n`.
Bytes SampleRecord(const TQdbColumnDefs& columns, int n) {
  // The record starts as zeros, and a column that gets no value below keeps them.
  Bytes record(std::size_t(columns.GetRecordSize()), 0);
  for (int i = 0; i < columns.GetCount(); ++i) {
    const TQdbColumnDef& column = *columns.GetColumnDef(i);
    const int16_t type = column.GetColumnType();
    // The table files made from these records have no blob or memo file beside them, so these
    // columns stay zero instead of referring to one.
    if (type == ctMemo || type == ctBlob || type == ctWideMemo) continue;
    try {
      TQdbDataValue value;
      // The value refers to the column's own bytes inside the record, so the conversion below
      // writes straight into the record and nothing has to be copied back.
      column.DataType->SetReference(value, record.data() + column.Position);
      // The text is chosen so that the column's type can parse it and so that records differ where
      // that is easy. For n = 2 a Date gets 2024-03-13, a String gets "Title xx" and a type not
      // named here gets "3". The digit is made by adding n to '1', so n must stay between 0 and 8.
      const std::u16string text = type == ctDate       ? u"2024-03-1" + std::u16string(1, char16_t(u'1' + n))
                                  : type == ctString   ? u"Title " + std::u16string(std::size_t(n), u'x')
                                  : type == ctDateTime ? u"2024-03-15 12:30"
                                  : type == ctTime     ? u"12:30:15"
                                  : type == ctGuid     ? u"{12345678-1234-1234-1234-123456789ABC}"
                                  : type == ctEnum     ? u"poem"
                                  : type == ctChar     ? u"c"
                                                       : std::u16string(1, char16_t(u'1' + n));
      // A type that refuses its text throws, which ends the work on this column alone; the
      // remaining columns are still filled.
      column.DataType->ConvertFromString(value, text);
    } catch (const Exception&) {
    }
  }
  return record;
}

// Makes seed.qdbt in the fuzz folder with five records and leaves it there for the caller to read.
// False means that NewFile refused the definition; an Exception from a method or column the level
// does not take goes through to the caller.
bool WriteHeapFile(int16_t level, TvnEncryptionMethod method, bool allColumns) {
  TQdbServices services{1};
  testing_support::InstallTextExpressions(services);
  testing_support::TableDefs defs;
  AddColumns(defs, level, allColumns);
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(method);
  // The key is the constant from the fuzz headers, so a target that uses the same constant can
  // open the encrypted seeds.
  cryptor.SetKey(method == emNone ? u"" : fuzzing::kTableKey);
  TQdbHeapDataFile file(services, fuzzing::TFuzzStorage::NewClient("seed.qdbt"));
  file.SetIndexSpecParser(testing_support::ParseOneColumnSpec);
  if (file.NewFile(level, cryptor, 1000, u"", defs.Refs()).Failed()) return false;
  for (int n = 0; n < 5; ++n) {
    Bytes record = SampleRecord(defs.Columns, n);
    file.InsertRecord(record);
  }
  // The name is only entered in the table file's list, so that the list is not empty; no index
  // file is built for it here.
  file.IndexNames().push_back(u"ByName");
  file.WriteIndexNames();
  file.Flush();
  file.Close();
  return true;
}

void WriteHeapFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "heap_data_file");
  // Six levels and seven methods give at most 42 seeds. Combinations that are refused add none, so
  // the number of files in the folder can be smaller.
  for (int16_t level = 1; level <= 6; ++level)
    for (const TvnEncryptionMethod method : {emNone, emProtection, emClassic1, emClassic5, emFast, emBlowfish, emRijndael})
      try {
        // The table with all columns is tried first and the one with few columns only if the first
        // returns false. An Exception from the first attempt skips the second as well, since the
        // catch lies around both.
        if (WriteHeapFile(level, method, true) || WriteHeapFile(level, method, false))
          seeds.Add("level" + std::to_string(level) + "_method" + std::to_string(int(method)), ReadFile("seed.qdbt"));
      } catch (const Exception&) {
        // A method the level does not take.
      }
}

// ----- B+ data file -----

// A record id column, then the heap file's columns; five records with ids 1 to 5.
bool WriteBPlusDataFile(int16_t level, TvnEncryptionMethod method) {
  TQdbServices services{1};
  testing_support::InstallTextExpressions(services);
  testing_support::TableDefs defs;
  // The record id must be the first column, because its value is later written at offset 0 of the
  // record. A column put ahead of it would be overwritten there.
  defs.Columns.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Name", 0,
                                                           TQdbDataType::GetDataType(ctRecordId, false, level)));
  AddColumns(defs, level, true);
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(method);
  cryptor.SetKey(method == emNone ? u"" : fuzzing::kTableKey);
  TQdbBPlusDataFile file(services, fuzzing::TFuzzStorage::NewClient("seed.qdbt"));
  file.SetIndexSpecParser(testing_support::ParseOneColumnSpec);
  if (file.NewFile(level, cryptor, 1000, u"", defs.Refs()).Failed()) return false;
  for (int n = 0; n < 5; ++n) {
    Bytes record = SampleRecord(defs.Columns, n);
    // This replaces whatever SampleRecord left in the id column. With n from 0 to 4 the ids are 1
    // to 5, each used once.
    TvnMemory::WriteInt32(record, 0, n + 1);
    file.InsertRecord(record);
  }
  file.IndexNames().push_back(u"ByName");
  file.WriteIndexNames();
  file.Flush();
  file.Close();
  return true;
}

void WriteBPlusDataFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "bplus_data_file");
  // Unlike the heap file loop there is no catch here, so an Exception would leave the function and
  // end the whole run. Add only levels and methods that the file accepts.
  for (int16_t level = 5; level <= 6; ++level)
    for (const TvnEncryptionMethod method : {emNone, emRijndael})
      if (WriteBPlusDataFile(level, method))
        seeds.Add("level" + std::to_string(level) + "_method" + std::to_string(int(method)), ReadFile("seed.qdbt"));
}

// ----- trees -----

Bytes Key(std::uint32_t n, std::size_t size) { return testing_support::NumberItem(n * 7919 % 10007, size, std::uint8_t(n)); }

void WriteBTrees(const std::filesystem::path& root) {
  TSeeds seeds(root, "btree");
  constexpr std::size_t kKeySize = 8;
  for (std::uint16_t version = 1; version <= 6; ++version)
    for (const int items : {0, 12, 400}) {
      {
        // The tree refers to the storage, so the storage is declared first and destroyed last.
        // Both are gone at the end of the scope, before the file is read back.
        auto storage = fuzzing::TFuzzStorage::NewClient("seed.qdbi");
        // Small pages make a tree of several pages out of few items: 400 items of 8 bytes are 3200
        // bytes and cannot fit into fewer than 13 pages of 256. The same size is given to New
        // below.
        storage->SetPageSize(256);
        storage->NewStorage();
        // The third argument is 0 up to version 3 and 6 from version 4 on.
        TQdbBTree tree(*storage, version, std::int16_t(version <= 3 ? 0 : 6), testing_support::BytesLess());
        tree.SetItemSize(kKeySize);
        tree.New(256, nullptr);
        // Key scatters the numbers, so the insertions do not come in sorted order: 1, 2 and 3
        // become 7919, 5831 and 3743. As 10007 is prime, different n below it never give the same
        // number.
        for (int n = 0; n < items; ++n) tree.Insert(Key(std::uint32_t(n), kKeySize));
        // Every third item goes again, rebuilt from the same n and size: of 12 items 4 are deleted
        // and 8 stay, of 400 items 134 are deleted and 266 stay.
        for (int n = 0; n < items; n += 3) tree.Delete(Key(std::uint32_t(n), kKeySize));
        tree.Flush();
      }
      // Eight more keys for the target, from the numbers 1, 6, 11 up to 36. They mix the cases: in
      // the tree of 12 items, 1 and 11 are present, 6 was deleted and 16 and above were never
      // inserted. In the empty tree none is found.
      Bytes extra;
      for (std::uint32_t n = 0; n < 8; ++n) {
        const Bytes key = Key(n * 5 + 1, kKeySize);
        extra.insert(extra.end(), key.begin(), key.end());
      }
      // The input is the version less one, the tree file with its 16-bit length, then the keys.
      // The keys need no lengths, since each has the fixed size of 8 bytes.
      seeds.Add("v" + std::to_string(version) + "_" + std::to_string(items),
                WithLength({std::uint8_t(version - 1)}, ReadFile("seed.qdbi"), extra));
    }
}

void WriteBPlusTrees(const std::filesystem::path& root) {
  TSeeds seeds(root, "bplus_tree");
  for (const std::uint8_t offsetChoice : {0, 3})
    for (const int items : {0, 10, 300, -300}) {
      {
        auto storage = fuzzing::TFuzzStorage::NewClient("seed.qdbi");
        storage->SetPageSize(256);
        storage->NewStorage();
        // The offset is the choice times 8, so the two choices give 0 and 24. The choice itself,
        // not the product, is the first byte of the input.
        TQdbBPlusTree tree(*storage, 6, std::uint16_t(offsetChoice * 8), testing_support::BytesLess());
        tree.New(256, nullptr);
        // A negative count: the items inserted and all deleted again, pages and free chain kept.
        for (int n = 0; n < std::abs(items); ++n) tree.Insert(Key(std::uint32_t(n), 4 + std::size_t(n % 20)));
        // The size must be worked out exactly as for the insertion, or the key would be another
        // one. Item 25, for example, has 4 + 25 % 20 = 9 bytes both times.
        if (items < 0)
          for (int n = 0; n < -items; ++n) tree.Delete(Key(std::uint32_t(n), 4 + std::size_t(n % 20)));
        tree.Flush();
      }
      // The numbers are those of the B-tree seeds, but the sizes run from 4 to 11 and differ from
      // the stored ones: number 6 was inserted with 10 bytes and appears here with 5.
      Bytes extra;
      for (std::uint32_t n = 0; n < 8; ++n) {
        const Bytes key = Key(n * 5 + 1, 4 + n);
        // Sizes vary here, so each key carries its own in one byte ahead of it; a key may
        // therefore not be longer than 255 bytes.
        extra.push_back(std::uint8_t(key.size()));
        extra.insert(extra.end(), key.begin(), key.end());
      }
      seeds.Add("o" + std::to_string(offsetChoice) + "_" + std::to_string(items),
                WithLength({offsetChoice}, ReadFile("seed.qdbi"), extra));
    }
}

// ----- index files -----

// Index files of levels 3, 4 and 6 with a fixed-size two-level key (a B-tree) and, at level 6,
// a variable-size text key (a B+-tree), filled with items and some deleted again.
void WriteIndexFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "index_file");
  TQdbServices services{1};
  for (const std::int16_t level : {3, 4, 6})
    for (const bool text : {false, true}) {
      // The text key is made at level 6 alone, which gives four files in all: numbers at levels 3,
      // 4 and 6 and text at level 6.
      if (text && level < 6) continue;
      auto def = std::make_unique<TQdbSortDef>(u"index");
      if (text) {
        def->AddLevel(TQdbSortItem{std::uint8_t(ctWideString), 1, 41, false});
        def->IsVarSize = true;
      } else {
        def->AddLevel(TQdbSortItem{std::uint8_t(ctLongInt), 1, 4, false});
        def->AddLevel(TQdbSortItem{std::uint8_t(ctLongInt), 2, 4, true});
      }
      // The size depends on the levels added above, so it is worked out after them and before the
      // definition is given to the index.
      def->FSize = CalcIndexItemSize(*def, level);
      // Copied now because the definition is moved into the index below and `def` is then empty.
      const std::size_t itemSize = std::size_t(def->FSize);
      {
        TQdbIndexFile index(&services, level, fuzzing::TFuzzStorage::NewClient("seed.qdbi"));
        index.SetName(u"index");
        index.SetFileName(fuzzing::Folder().file16("seed.qdbi"));
        index.SetCompareFunction(testing_support::BytesLess());
        index.SetIndexDefinition(std::move(def));
        // The page size is asked from the index itself for 300 items, so the definition must be
        // set before. If the file cannot be made, `continue` goes to the next kind and no seed is
        // added.
        if (index.NewStorage(level, index.CalcPageSizeForCapacity(300)).Failed()) continue;
        for (std::uint32_t n = 0; n < 300; ++n) {
          // Text items vary from 4 to 33 bytes, while number items must have the full size of the
          // definition.
          Bytes item = Key(n, text ? 4 + n % 30 : itemSize);
          // Each item carries its own number, from 1 to 300, written into it before it is added.
          SetDateiVerweis(item, std::int32_t(n + 1));
          index.Add_Index(item);
          // Every fourth item is taken out directly after it went in, starting with the first: 75
          // of the 300 go and 225 stay. The removal thus falls between insertions rather than
          // after them.
          if (n % 4 == 0) index.Loesche_Index(item);
        }
        index.Flush();
        index.Close();
      }
      seeds.Add("level" + std::to_string(level) + (text ? "_text" : "_numbers"),
                Join({std::uint8_t(level - 1)}, ReadFile("seed.qdbi")));
    }
}

// ----- full-text index files -----

// ----- a base table's files -----

Bytes WithLength32(const Bytes& body) {
  Bytes out;
  // The size goes out low byte first in four bytes, so 600 becomes 58 02 00 00. This form is for
  // parts that could outgrow the two bytes of WithLength.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(body.size() >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The table "Books" (a record id "_XXX" first for a B+ data file; Title, Notes memo, Cover
// blob) with the index "ByTitle", made, filled and closed by the table itself: five books,
// short and long notes and covers, the second deleted. Its files in input order.
std::vector<Bytes> WriteBaseTable(int16_t level, bool bplus) {
  const std::vector<std::string> names = fuzzing::BaseTableFileNames(level);
  // Files of the table made before would otherwise still be there when this one creates its own
  // under the same names.
  for (const std::string& name : names) std::filesystem::remove(fuzzing::Folder().file(name));
  TQdbServices services{1};
  fuzzing::UseFuzzFolder(services);
  {
    // The table lives in its own scope, closed and destroyed before its files are read back.
    TQdbBaseTable table(&services, fuzzing::TFuzzStorage::PageManager());
    table.SetLevel(level);
    table.SetFileName(fuzzing::Folder().file16(names[0]));
    table.SetCapacity(100);
    if (bplus) table.AddColumn(u"_XXX", ctRecordId, 1, 0, u"", u"");
    table.AddColumn(u"Title", ctString, 40, 0, u"", u"");
    table.AddColumn(u"Notes", ctMemo, 0, 0, u"", u"");
    table.AddColumn(u"Cover", ctBlob, 0, 0, u"", u"");
    TQdbNamedDefs checks, keys, foreignKeys;
    // The order matters and is kept by the short circuit: the file is made, then set up, then
    // indexed, and the first failure stops the rest. The empty result tells the caller to leave
    // this kind out.
    if (table.NewFile(*services.DataFileSystem(), checks, keys, foreignKeys).Failed() || table.Setup(true).Failed() ||
        table.CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr).Failed())
      return {};
    // Column numbers count from 1, and the record id column moves Title from 1 to 2. Notes and
    // Cover follow as first + 1 and first + 2.
    const int16_t first = bplus ? 2 : 1;
    Bytes record(std::size_t(table.GetRecordSize()));
    for (int n = 0; n < 5; ++n) {
      table.InitRecord(record, true);
      // The titles are "Book a", "Book bb" up to "Book eeeee", so each key of the index differs in
      // both text and length.
      table.SetAnsiString(record, first, "Book " + std::string(std::size_t(n + 1), char('a' + n)), false);
      // Notes grow by 200 bytes and covers by 400 with each book: the first has empty ones, the
      // fifth 800 and 1600 bytes.
      const TQdbBlobDataList values = {{first + 1, std::string(std::size_t(n * 200), char('m' + n)), u""},
                                       {first + 2, std::string(std::size_t(n * 400), char('0' + n)), u""}};
      if (table.AppendRecord(record, values).Failed()) return {};
    }
    // The buffer still holds the fifth book after the loop, and DeleteRecord takes the contents
    // along with the number, so record 2 is read into it first.
    if (table.ReadRecord(2, record).Failed() || table.DeleteRecord(record, 2).Failed()) return {};
    table.Close();
  }
  std::vector<Bytes> files;
  for (const std::string& name : names) files.push_back(ReadFile(name));
  return files;
}

void WriteBaseTables(const std::filesystem::path& root) {
  TSeeds seeds(root, "base_table");
  struct Kind {
    const char* name;
    std::uint8_t choice;
    int16_t level;
    bool bplus;
  };
  // Both level 6 kinds have the choice 0, since the choice follows the level; whether the data
  // file is a B+ file shows only in its contents.
  for (const Kind& kind : {Kind{"level6", 0, 6, false}, Kind{"level6_bplus", 0, 6, true}, Kind{"level5", 1, 5, false},
                           Kind{"level4", 2, 4, false}}) {
    const std::vector<Bytes> files = WriteBaseTable(kind.level, kind.bplus);
    // A table that failed gives no files at all, and the input below needs exactly four.
    if (files.size() != 4) continue;
    Bytes input{kind.choice};
    // The first three files carry their 32-bit length. The fourth needs none, because it runs to
    // the end of the input.
    for (std::size_t i = 0; i < 3; ++i) {
      const Bytes part = WithLength32(files[i]);
      input.insert(input.end(), part.begin(), part.end());
    }
    input.insert(input.end(), files[3].begin(), files[3].end());
    seeds.Add(kind.name, input);
  }
}

// Full-text index files of levels 4 to 6 over 1 to 40 columns (every width of frequency and
// column mask), one with separators of its own, filled from the sample texts record by record
// and some records removed again.
void WriteFullTextIndexes(const std::filesystem::path& root) {
  TSeeds seeds(root, "full_text_index");
  struct TKind {
    std::int16_t level;
    std::int16_t columns;
  };
  for (const TKind kind : {TKind{4, 2}, TKind{5, 3}, TKind{6, 1}, TKind{6, 9}, TKind{6, 20}, TKind{6, 40}}) {
    {
      TQdbFulltextIndex index(u"Text", fuzzing::TFuzzStorage::NewClient("seed.qdbf"), kind.level);
      index.SetFileName(fuzzing::Folder().file16("seed.qdbf"));
      TQdbColumnNoList columns;
      // The indexed columns are numbered from 2, so a kind of 3 columns has 2, 3 and 4.
      for (std::int16_t c = 1; c <= kind.columns; ++c) columns.push_back(std::int16_t(c + 1));
      index.SetColumns(columns);
      index.SetDictionaryName(u"Words");
      if (kind.columns == 9) index.SetSeparators(u" ,;-");
      index.NewFile();
      index.SetDictionary(fuzzing::SampleDictionary());
      // Text and column follow from the record number alone, so a removal can build again exactly
      // what was inserted. With three columns, record 7 falls on index 7 % 3 = 1, which is column
      // 3.
      const auto texts = [&](std::int32_t record) {
        const std::u16string& text = fuzzing::kFullTextSample[size_t(record) % std::size(fuzzing::kFullTextSample)];
        return TQdbBlobDataList{{columns[size_t(record) % columns.size()], {}, text}};
      };
      // Each record is inserted in a scan of its own, while the removals below share a single
      // scan, so both ways of applying changes leave their mark on the file.
      for (std::int32_t record = 1; record <= 60; ++record) {
        index.StartScan();
        index.InsertStrings(texts(record), record);
        index.ApplyScan();
      }
      index.StartScan();
      // Records 7, 14 and so on up to 56 are removed, eight of the 60, which leaves 52.
      for (std::int32_t record = 7; record <= 60; record += 7) index.RemoveStrings(texts(record), record);
      index.ApplyScan();
      index.Flush();
      index.Close();
    }
    seeds.Add("level" + std::to_string(kind.level) + "_" + std::to_string(kind.columns) + "columns",
              Join({1}, ReadFile("seed.qdbf")));
  }
}

// ----- blob and memo files -----

void WriteBlobMemoFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "blob_memo_file");
  // The bits of the choice pick the variant: 1 a memo file instead of a blob file, 2 version 4
  // instead of 6, 4 encryption. Choice 5 is thus an encrypted memo file of version 6. The same
  // byte leads the input, so the target has to read the bits in the same way.
  for (std::uint8_t choice = 0; choice < 8; ++choice) {
    const bool memo = choice & 1;
    // Declared outside the file's scope, so it outlives the file that is given its encryption. It
    // is set up for every choice but used only with bit 4.
    TvnCryptor cryptor;
    cryptor.SetEncryptionMethod(emBlowfish);
    cryptor.SetKey(fuzzing::kTableKey);
    cryptor.Initialize();
    {
      auto storage = fuzzing::TFuzzStorage::NewClient("seed.blk");
      std::unique_ptr<TQdbBlockedBinaryFile> file;
      if (memo)
        file = std::make_unique<TQdbMemoFile>(std::move(storage));
      else
        file = std::make_unique<TQdbBlobFile>(std::move(storage));
      file->SetVersion(choice & 2 ? 4 : 6);
      file->SetBlockSize(memo ? TQdbMemoFile::kMemoBlockSize : 64);
      if (choice & 4) file->SetEncryption(cryptor.Encryption());
      file->NewFile();
      // These 310 bytes need several of the blob file's blocks of 64. The number returned is kept
      // for the replacement below; 0 as the first argument stands for a new entry.
      const int32_t first = file->WriteString(0, std::string(300, 'a') + "\r\nline two").Number();
      file->WriteString(0, "short");
      file->WriteString(0, std::string(std::size_t(memo ? 256 - 4 : 120), 'z'));
      // The first entry is replaced by 14 bytes in place of 310, so the file also shows an entry
      // that has shrunk.
      file->WriteString(first, "replaced value");
      file->Flush();
      file->Close();
    }
    seeds.Add("choice" + std::to_string(choice), Join({choice}, ReadFile("seed.blk")));
  }
}

// ----- redo log -----

void WriteRedoLogs(const std::filesystem::path& root) {
  TSeeds seeds(root, "redo_log");
  constexpr int32_t kRecordSize = 12;
  {
    TQdbRedoLog log(fuzzing::TFuzzStorage::FileSystem(), TQdbRedoLog::FileNameOf(fuzzing::Folder().file16("seed"), 6, false),
                    kRecordSize);
    log.NewFile();
    // The record must have just the size the log was made for.
    const Bytes record(kRecordSize, 0x41);
    log.LogInsert(9);
    log.LogUpdate(2, record, {{1, "old blob", u""}, {0, "", u""}, {3, "", u"wide"}});
    log.LogDelete(3, record, {});
    log.LogInsert(9);
    // The actions reach the file with the table's pages, in a write-back.
    TQdbWriteBackScope scope(fuzzing::TFuzzStorage::PageManager());
    log.EnlistTail(scope);
    scope.Commit();
    log.Close();
  }
  // The size is stored less one, so 12 becomes 11 and one byte can state sizes from 1 to 256.
  seeds.Add("actions", Join({std::uint8_t(kRecordSize - 1)}, ReadFile("seed.qdbr")));
}

// ----- journal -----

void WriteJournals(const std::filesystem::path& root) {
  TSeeds seeds(root, "journal");
  TvnOSFileSystem fileSystem;
  // The bare names below are resolved against this folder, which is also where ReadFile looks for
  // the journal.
  fileSystem.SetBaseDirectory(fuzzing::Folder().path16());
  // A write-back whose process died after its commit point: pages, a size change, a removal.
  {
    TQdbJournal journal(fileSystem, u"seed.qdbj");
    TQdbJournalFileTargets targets(fileSystem);
    TQdbJournalWriteBack writeBack(journal, targets);
    // The steps cover two files: a.dat gets 512 bytes at its start and is then resized to 4096,
    // and b.dat gets 100 bytes at offset 8192.
    writeBack.Write(u"a.dat", 0, Bytes(512, 0x4E));
    writeBack.Write(u"b.dat", 8192, Bytes(100, 0x4D));
    writeBack.Resize(u"a.dat", 4096);
    writeBack.Remove(u"a.qdbr");
    writeBack.Commit();
  }
  seeds.Add("committed", ReadFile("seed.qdbj"));
}

// ----- lock file -----

void WriteLockFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "lock_file");
  // Two lock file objects in one process act as two sessions, with the ids 7 and 8, on the same
  // base name.
  TQdbLockFile first(fuzzing::TFuzzStorage::FileSystem()), second(fuzzing::TFuzzStorage::FileSystem());
  first.SetSessionId(7);
  first.SetSessionName(u"first");
  second.SetSessionId(8);
  second.SetSessionName(u"second");
  const std::u16string base = fuzzing::Folder().file16("seed");
  first.LogIn(base, 6, false);
  second.LogIn(base, 6, false);
  first.LockTable(tltNone, tltWrite, true);
  first.AddRecordMove(5, 2, false);
  first.AddRecordMove(6, 3, false);
  // The first session goes from no lock to a write lock and down to a read lock before the second
  // session locks its record.
  first.UnlockTable(tltWrite, tltRead);
  second.LockRecord(4);
  // The files are read while both sessions are still logged in, so that the entries of both are in
  // them. Logging out first would give a different seed.
  seeds.Add("two_sessions", WithLength({}, ReadFile("seed.qdbl"), ReadFile("seed.qdbv")));
  second.LogOut();
  first.LogOut();
}

// ----- stored values -----

void WriteStoredValues(const std::filesystem::path& root) {
  TSeeds seeds(root, "stored_values");
  // The three strings start at 0, 24 and 48. The last part is the largest because its characters
  // take two bytes each: 20 of them need 40 of the 48 bytes left.
  Bytes strings(96, 0);
  TvnMemory::WriteBPAnsiString(strings, 0, 20, "counted");
  TvnMemory::WriteWPAnsiString(strings, 24, 20, "word counted");
  TvnMemory::WriteWPWideString(strings, 48, 20, u"wide");
  seeds.Add("strings", Join({0}, strings));

  TQdbSortDef def(u"ByTitle");
  def.AddLevel(TQdbSortItem{std::uint8_t(ctString), 1, 21, false});
  def.AddLevel(TQdbSortItem{std::uint8_t(ctLongInt), 2, 4, true});
  TQdbSortVector vector{};
  def.GetVectorData(vector);
  // The key has the size of the two levels above together, 21 + 4 = 25 bytes. The title fills the
  // first part and the number in the second stays zero.
  Bytes key(21 + 4, 0);
  TvnMemory::WriteBPAnsiString(key, 0, 20, "Title");
  seeds.Add("sort_vector", Join({1, 6}, Bytes(vector.begin(), vector.end()), key));

  // Definitions as the target reads them: a String of stored size 21, a LongInt, a Float of
  // scale 2, a nullable Date, a String of stored size 1.
  const Bytes definitions = {2, 6, 5,
                             ctString, 21, 0, 0, 0, 0, 0, 0, 0, 0,
                             ctLongInt, 4, 0, 0, 0, 0, 0, 0, 0, 0,
                             ctFloat, 8, 0, 0, 0, 0, 0, 2, 0, 0,
                             ctDate, 5, 0, 0x28, 0, 0, 0, 0, 0, 0,
                             ctString, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // The stored sizes above add up to 21 + 4 + 8 + 5 + 1 = 39 bytes, so the columns lie within the
  // 64 bytes.
  Bytes record(64, 0);
  TvnMemory::WriteBPAnsiString(record, 0, 20, "Title");
  // No head is given, because the definitions bring their own first byte, 2, next to the 0 and 1
  // of the two seeds before.
  seeds.Add("columns", Join({}, definitions, record));
}

// ----- images -----

void WriteImages(const std::filesystem::path& root) {
  TSeeds seeds(root, "images");
  for (const std::uint16_t bits : {1, 4, 8, 24, 32}) {
    TDib dib;
    dib.width = 5;
    dib.height = 3;
    dib.bitCount = bits;
    // Only depths up to 8 bits use a palette, with one entry for each possible pixel value: 2, 16
    // or 256.
    if (bits <= 8) dib.palette.assign(std::size_t(1) << bits, TRGBQuad{10, 20, 30, 0});
    // Stride depends on width and bit count, so these are set first. The odd width of 5 makes
    // padding matter: BMP rows end on a multiple of four bytes, so 15 bytes of 24-bit pixels take
    // 16.
    dib.bits.assign(std::size_t(dib.Stride() * dib.height), 0x5A);
    dib.ResetFileFields();
    seeds.Add("bmp" + std::to_string(bits), WriteBmp(dib));
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler must be in place before the compressor is created, since libjpeg reports
  // even errors of the creation through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself and lets it grow. `out` and
  // `size` are valid once jpeg_finish_compress has run, and the caller has to free the buffer.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so this must follow the line that sets it.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(16 * 3, 0x80);
  // jpeg_write_scanlines moves next_scanline on, which ends the loop after 8 rows. The same grey
  // row of 16 * 3 bytes serves for each.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  seeds.Add("jpeg", Bytes(out, out + size));
  // Destroying the compressor does not free this buffer; it is freed here, after the seed has
  // copied it.
  std::free(out);

  const std::string tiffPath = fuzzing::Folder().file("seed.tif");
  if (TIFF* tif = TIFFOpen(tiffPath.c_str(), "w")) {
    // TIFFSetField takes variable arguments and cannot convert them, so the type passed must fit
    // the tag: unsigned 32-bit values for width and length, plain ints for the 16-bit tags.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    std::vector<unsigned char> line(4 * 3, 0x33);
    // Rows go out in rising order, as LZW data is one continuous stream that cannot be written at
    // random.
    for (std::uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(tif, line.data(), y, 0);
    // Closing writes the image directory and what is still buffered, so the file is complete only
    // after this.
    TIFFClose(tif);
  }
  seeds.Add("tiff", ReadFile("seed.tif"));
}

// ----- text parsers -----

void WriteTexts(const std::filesystem::path& root) {
  TSeeds seeds(root, "text_parsers");
  // The first byte selects the parser and the rest is the text without a terminator.
  auto text = [](std::uint8_t selector, const std::string& s) { return Join({selector}, Bytes(s.begin(), s.end())); };
  // The last two bytes are a UTF-8 "é", so the decoded data goes beyond ASCII. Six bytes make
  // eight Base64 characters without padding.
  const std::string encoded = Base64Encode(Bytes{'b', 'o', 'o', 'k', 0xC3, 0xA9});
  seeds.Add("base64", text(0, encoded));
  seeds.Add("base64_wide", text(1, encoded));
  seeds.Add("date_time", text(2, "2024.03.15 12:30:15"));
  seeds.Add("engine_date_time", text(3, "2024-03-15_12:30:15.250"));
  seeds.Add("numbers", text(4, "-1234.5678E-3"));
  const char* samples[] = {"-12", "123456", "-9876543210", "7", "True", "1234.56", "2024-03-15",
                           "12:30:15", "2024-03-15 12:30", "{12345678-1234-1234-1234-123456789ABC}"};
  // Sample i goes to selector 5 + i, so the ten samples take 5 to 14 and their order must follow
  // the target's selectors. A sample put in the middle would move the later ones to other parsers.
  for (std::uint8_t i = 0; i < std::size(samples); ++i)
    seeds.Add("value" + std::to_string(i), text(std::uint8_t(5 + i), samples[i]));
}

// ----- engine language -----

void WriteLanguageSources(const std::filesystem::path& root) {
  TSeeds seeds(root, "language");
  auto text = [](std::uint8_t form, const std::string& s) { return Join({form}, Bytes(s.begin(), s.end())); };
  // The module covers each kind of loop and branch. The for loop adds 1 to 10, so `total` is 55
  // and the elseif branch applies; the while loop brings n to 6 and the repeat loop takes it back
  // to 0.
  seeds.Add("module", text(0, R"(
vardef total, rest: integer;
vardef kind: string;
procedure Main;
  vardef i, n: integer;
  total := 0;
  for i := 1 to 10 do
    total := total + i * 1;
  next;
  n := 0;
  while n < 5
    n := n + 2;
  end;
  repeat
    n := n - 1;
  until n <= 0;
  rest := n + Choice(2, 10, 20, 30);
  try
    if total > 100 then kind := 'big';
    elseif total = 55 then kind := 'exact';
    else kind := Upper(Str(total));
    end;
  except
    kind := 'error';
  end;
endproc;
)"));
  seeds.Add("procedures", text(0, "procedure Q(a: integer; var b: string): integer;\n  b := b + Str(a);\n"
                                  "endproc;\nprocedure Main;\n  vardef s: string;\n  Q(1, s);\nendproc;\n"));
  seeds.Add("block", text(1, "Pages := Pages + Length(Lower(Title));"));
  seeds.Add("condition", text(2, "(Pages > 1) and (Pages < 3) or not (Title = 'x') and (1 + 2) * 2 = 6"));
  seeds.Add("calculation", text(3, "Choice(2, 'a', Lower(RightStr(Title, 2))) + FillStr('-', Abs(Pages))"));
  seeds.Add("dates", text(3, "CombineDateTime(12.05.2014, 10:30)"));
}

// ----- remote client -----

void WriteRemoteReplies(const std::filesystem::path& root) {
  using testing_support::Final;
  TSeeds seeds(root, "remote_client");
  // The request numbers of the target's round of calls, in order.
  const int requests[] = {3051, 3045, 3046, 2009, 1026, 2024, 3086, 1009};
  // One reply is a group: a byte with the number of messages, then each message behind its 16-bit
  // size, low byte first.
  auto group = [](Bytes& out, const std::vector<Bytes>& messages) {
    out.push_back(std::uint8_t(messages.size()));
    for (const Bytes& m : messages) {
      out.push_back(std::uint8_t(m.size()));
      out.push_back(std::uint8_t(m.size() >> 8));
      out.insert(out.end(), m.begin(), m.end());
    }
  };
  auto round = [&](bool shortBlob) {
    Bytes out;
    for (int i = 0; i < 12; ++i) {
      // Twelve replies are made from a list of eight, so the last four repeat the first four:
      // 3051, 3045, 3046 and 2009 come twice.
      const int no = requests[i % 8];
      if (no == 3051) {
        // The short form answers with a single message where the full form has three. As 3051
        // comes at rounds 0 and 8, both of its replies change.
        if (shortBlob)
          group(out, {testing_support::Bytes().i16(2).i16(3051).i16(6).b});
        else
          group(out, {Final(3051).i32(4).b, testing_support::Bytes().i32(4).b, testing_support::Bytes().zt(u"ab").b});
      } else if (no == 2024) {
        group(out, {testing_support::Bytes().i16(4).i16(2024).i32(5).i32(10).b, Final(2024).i16(0).b});
      } else {
        group(out, {Final(no).i16(0).zt(u"Cim").zt(u"Konyvek").i32(0).i32(0).b});
      }
    }
    return out;
  };
  seeds.Add("well_formed", round(false));
  seeds.Add("short_wide_blob", round(true));
}

// ----- SQL text -----

void WriteSqlTexts(const std::filesystem::path& root) {
  TSeeds seeds(root, "sql");
  const char* const texts[] = {
      "SELECT * FROM Books",
      "SELECT Title, Pages FROM Books WHERE Pages > 100 AND Title LIKE 'E%' ORDER BY Title DESC",
      "SELECT Shelf, COUNT(*), SUM(Pages), MAX(Published) FROM Books GROUP BY Shelf HAVING COUNT(*) > 0 ORDER BY 2",
      "SELECT TOP 2 DISTINCT Shelf FROM Books ORDER BY 1",
      "SELECT B.Title, S.Name FROM Books B, Shelves S WHERE B.Shelf = S.Rows",
      "SELECT Title FROM Books WHERE Shelf IN (SELECT Rows FROM Shelves) OR Price IS NULL",
      "SELECT Title FROM Books UNION SELECT Name FROM Shelves",
      "SELECT UPPER(Title), Pages * 2 + 1, Pages DIV 7, SUBSTRING(Title FROM 2 FOR 3) FROM Books",
      "SELECT Title FROM Books WHERE Published BETWEEN DATE '2000-01-01' AND DATE '2020-12-31'",
      "SELECT Title FROM Books WHERE Pages >= :From",
      "INSERT INTO Books (Title, Pages) VALUES ('Uj', 10)",
      "UPDATE Books SET Pages = Pages + 1 WHERE Shelf = 1",
      "DELETE FROM Books WHERE Pages IS NULL",
      "CREATE TABLE Extra (Word VARCHAR(30), Id AUTOINC)",
      "CREATE INDEX ByPages ON Books (Pages)",
      "DROP TABLE Shelves",
      "ALTER TABLE Shelves ADD Width INTEGER",
  };
  // Names count from 1 in the order of the list, so a statement put in the middle renames the
  // seeds after it; adding at the end keeps the others as they are.
  int n = 0;
  for (const char* text : texts) seeds.Add("statement" + std::to_string(++n), Bytes(text, text + std::strlen(text)));
}

// ----- import formats -----

// A directory database with the import target's table "Books", filled from a text file by
// the import itself, and exported by each format's writer.
void WriteImportFiles(const std::filesystem::path& root) {
  TSeeds seeds(root, "import");
  // The rows hold the awkward cases of the format: a doubled quote and a line break inside a
  // quoted field, runs of empty fields, a negative number and the leap day 29.02.2000.
  const std::string rows =
      "1;\"Egri csillagok\";3;12.5;01.04.2014;\"Hosszu; \"\"idezett\"\"\r\nleiras\";True\r\n"
      "2;\"Abigel\";;;;;False\r\n"
      "3;\"Emma\";-7;0.25;29.02.2000;\"rovid\";\r\n";
  // Import inputs start with four bytes: the format (0 text, 1 dBase, 2 native), the options, the
  // quote and the separator. The other formats put zeros in the last two places.
  seeds.Add("text", Join({0, 64, '"', ';'}, Bytes(rows.begin(), rows.end())));

  const testing_support::TempDir& dir = fuzzing::Folder();
  const fuzzing::TImportDatabase database("seed-db");
  const int16_t table = database.Table();
  // The stream is a temporary that closes at the end of this statement, so the rows are on disk
  // before the import opens the file.
  std::ofstream(dir.file("rows.txt"), std::ios::binary) << rows;
  const TColumnList all = fuzzing::kImportColumns;
  int32_t errors = 0;
  // Three rows must arrive, since the exports below are made from this table. Otherwise a message
  // goes to stderr and the seeds are still written from what the table holds.
  if (QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, all, u"", true,
                             nullptr, errors) != 3)
    std::fprintf(stderr, "fuzz_seed_writer: the import seeds' rows were not imported\n");

  QdbTableExportToText(table, dir.file16("named"), '"', ';', true, tcsAnsi, all, u"", nullptr);
  seeds.Add("text_named", Join({0, 8 | 64, '"', ';'}, ReadFile("named.txt")));
  for (const TQdbCharSet charSet : {tcsAnsi, tcsOem}) {
    const std::string name = charSet == tcsAnsi ? "dbase" : "dbase_oem";
    QdbTableExportToDBase(table, dir.file16(name), charSet, all, u"", nullptr);
    // The .dbf part gets a 16-bit length so that the .dbt memo part after it can be found.
    seeds.Add(name, WithLength({1, std::uint8_t(charSet == tcsOem ? 16 | 64 : 64), 0, 0}, ReadFile(name + ".dbf"),
                               ReadFile(name + ".dbt")));
  }
  QdbTableExportToQdb(table, dir.file16("native"), all, u"", nullptr);
  // The table file has a 32-bit length here, and the memo file takes the rest of the input.
  seeds.Add("native", Join({2, 64, 0, 0}, WithLength32(ReadFile("native.qdbt")), ReadFile("native.qdbm")));
}

// ----- restore and backup log -----

void WriteRestoreArchives(const std::filesystem::path& root) {
  TSeeds seeds(root, "restore");
  const testing_support::TempDir& dir = fuzzing::Folder();
  auto archive = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& members,
                     TZipCompression compression) {
    TZipFile zip;
    // The archive is built in the fuzz folder and only its bytes go to the seeds.
    zip.Open(dir.file16(name + ".zip"), zmWrite);
    int n = 0;
    for (const auto& [member, contents] : members) {
      // Each member's file stays until Close packs it.
      const std::string file = name + "-" + std::to_string(++n);
      // The file on disk has a plain numbered name, such as "climbing-1", because member names may
      // contain folders or ".." and must not decide where this program writes.
      std::ofstream(dir.file(file), std::ios::binary | std::ios::trunc) << contents;
      zip.Add(dir.file16(file), Utf8ToUtf16(member), compression);
    }
    // The members are packed here, so the archive can be read back only afterwards.
    zip.Close();
    seeds.Add(name, ReadFile(name + ".zip"));
  };
  // These names are the backup list of the restore target and must stay the same as there, or no
  // seed would reach a restore that succeeds.
  const std::vector<std::pair<std::string, std::string>> backup = {
      {"Books.qdbt", "new data"}, {"Books.qdbm", "new memo"}, {"Books!ByTitle.qdbi", "new index"}};
  archive("backup", backup, zcDeflate);
  archive("stored", backup, zcStored);
  // One file of the list is left out here, and the next archive has one too many, for the check of
  // members against the list.
  archive("missing", {backup[0], backup[1]}, zcDeflate);
  archive("stranger", {backup[0], backup[1], backup[2], {"Other.qdbt", "x"}}, zcDeflate);
  // Extracted into one/two/loose, this name would land in one/escaped, still below the root folder
  // that the target searches for strays.
  archive("climbing", {{"../../escaped", "x"}}, zcDeflate);
  archive("nested", {{"deeper/still/Books.qdbt", "x"}}, zcDeflate);
}

void WriteBackupLogs(const std::filesystem::path& root) {
  TSeeds seeds(root, "backup_log");
  // The log is appended to under a fixed name, so it gets a fresh folder of its own; the first
  // seed then holds exactly one block.
  const testing_support::TempDir dir;
  // Reads the log as it stands at the moment of the call: after one block for the first seed,
  // after three for the second. ReadFile would look in the shared fuzz folder instead.
  const auto log = [&] {
    std::ifstream in(dir.file(Utf16ToUtf8(kBackupLogName)), std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  AppendBackupLog(dir.path16(), BackupLogBlock(45000.25, u"/mentes/konyvtar.zip", 81920, 12));
  seeds.Add("backup", log());
  AppendBackupLog(dir.path16(), RestoreLogBlock(45001.75, u"/mentes/konyvtar.zip", 81920, true));
  AppendBackupLog(dir.path16(), RestoreLogBlock(45002.5, u"/mentes/régi.zip", 4096, false));
  seeds.Add("three_runs", log());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer <folder>\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  // The writers share file names such as seed.qdbt and seed.qdbi in the fuzz folder, so they must
  // run one after another, each reading its files back before the next one replaces them. An
  // exception that a writer lets through ends the run, and the later targets get no seeds.
  WriteCompoundFiles(root);
  WriteHeapFiles(root);
  WriteBPlusDataFiles(root);
  WriteBTrees(root);
  WriteBPlusTrees(root);
  WriteIndexFiles(root);
  WriteBaseTables(root);
  WriteFullTextIndexes(root);
  WriteBlobMemoFiles(root);
  WriteRedoLogs(root);
  WriteJournals(root);
  WriteLockFiles(root);
  WriteStoredValues(root);
  WriteImages(root);
  WriteTexts(root);
  WriteLanguageSources(root);
  WriteRemoteReplies(root);
  WriteSqlTexts(root);
  WriteImportFiles(root);
  WriteRestoreArchives(root);
  WriteBackupLogs(root);
  return 0;
}
