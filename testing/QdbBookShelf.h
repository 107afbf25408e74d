#pragma once
// A table for tests of a base table's record operations and transactions: "Books" in a
// BaseTableBench database of a chosen kind and level, with the columns
//   1 record id ("_XXX" over a B+ data file, else "Id"; shown by the title), 2 Title (string
//   40, the primary
//   key), 3 Price (32-bit integer, the user index "ByPrice"), 4 Notes (memo), 5 Cover (blob),
//   6 Blurb (wide memo),
// a catalogue double, a listener that notes record moves, and the analysis written into a
// report table of a second session. Books are read back whole and found by their titles.
// For full-text work the shelf makes the dictionary "Words" and the full-text index "Texts"
// over Title and Notes, and searches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbTableDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace testing_support {

struct ShelfKind {
  bool singleFile = false;
  int16_t level = 6;
  bool bplus = false;  // over a B+ data file (level 6 only)

  std::string Name() const {
    return (singleFile ? "single file" : "directory") + std::string(", level ") + std::to_string(level) +
           (bplus ? ", B+ data file" : "");
  }
};

struct Book {
  std::string title;
  int32_t price = 0;
  std::string notes, cover;
  std::u16string blurb;
  friend bool operator==(const Book&, const Book&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Book& book) {
  return out << "{" << book.title << ", " << book.price << ", \"" << book.notes << "\", \"" << book.cover << "\", \""
             << Utf16ToUtf8(book.blurb) << "\"}";
}

class MoveLog : public IRelationListener {
public:
  std::vector<std::pair<int32_t, int32_t>> moves;
  int changes = 0, emptied = 0;
  void GetTag(std::u16string& tag) override { tag = u"moves"; }
  void RecordMoved(int32_t deleted, int32_t moved) override { moves.emplace_back(deleted, moved); }
  void RecordChanged(int32_t) override { ++changes; }
  void RelationChanged() override { ++changes; }
  void RelationEmptied() override { ++emptied; }
  void CanDropIndex(TQdbIndexNo, bool&) override {}
  void IndexDropped(TQdbIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }
};

// Every kind of table the record tests run on.
inline const std::vector<ShelfKind> kEveryShelfKind = {{false, 6, false}, {false, 5, false}, {false, 4, false},
                                                       {true, 6, false},  {false, 6, true},  {true, 6, true}};

// The books the tests put on a shelf: memos, blobs and wide memos of one block and of
// several, and empty ones.
inline const std::vector<Book> kShelfBooks = {
    {"Abigel", 20, "Szabo Magda", "cover of Abigel", u"Gina"},
    {"Egri csillagok", 30, "Gardonyi Geza", "cover of Eger", u"Eger"},
    {"Tuskevar", 25, "Fekete Istvan", std::string(3000, 'T'), u"Matula"},
    {"Legy jo mindhalalig", 20, std::string(700, 'M'), "", u"Nyilas Misi"},
    {"Kincskereso kisködmön", 15, "Mora Ferenc", "cover", u""},
};

class BookShelf {
public:
  static constexpr int16_t kId = 1, kTitle = 2, kPrice = 3, kNotes = 4, kCover = 5, kBlurb = 6;

  explicit BookShelf(ShelfKind kind = {}) : kind_(kind), bench(kind.singleFile) {
    TQdbServices& reports = bench.AddSession();
    auto report = bench.NewTable(reports, u"Report");
    for (auto [name, type, size] : {std::tuple{u"TableName", ctString, 40}, {u"ObjectKind", ctInt16, 0},
                                    {u"ObjectName", ctString, 40}, {u"Severity", ctInt16, 0},
                                    {u"Message", ctString, 250}})
      EXPECT_EQ(report->AddColumn(name, int8_t(type), size, 0, u"", u""), TQdbEngineResult::Success());
    bench.Create(*report);
    report_ = bench.Open(reports, u"Report");
  }

  // The table's files with no record; Define adds checks, keys and foreign keys of its own.
  void Create(const std::function<void(TQdbBaseTable&, TQdbNamedDefs& checks, TQdbNamedDefs& foreignKeys)>& Define = {}) {
    TQdbServices& services = Session();
    auto table = bench.NewTable(services, u"Books", kind_.level);
    EXPECT_EQ(table->AddColumn(kind_.bplus ? u"_XXX" : u"Id", ctRecordId, 1, 0, u"Title", u""), TQdbEngineResult::Success()) << Message();
    EXPECT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
    EXPECT_EQ(table->AddColumn(u"Price", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success());
    EXPECT_EQ(table->AddColumn(u"Notes", ctMemo, 0, 0, u"", u""), TQdbEngineResult::Success());
    EXPECT_EQ(table->AddColumn(u"Cover", ctBlob, 0, 0, u"", u""), TQdbEngineResult::Success());
    EXPECT_EQ(table->AddColumn(u"Blurb", ctWideMemo, 0, 0, u"", u""), TQdbEngineResult::Success());
    TQdbNamedDefs checks, keys, foreignKeys;
    keys.Add(new TQdbCandidateKeyDef(u"", u"Title", true));
    if (Define) Define(*table, checks, foreignKeys);
    ASSERT_EQ(table->NewFile(*bench.DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success()) << Message();
    ASSERT_EQ(table->Setup(true), TQdbEngineResult::Success()) << Message();
    ASSERT_GE(SlotOf(table->CreateIndex(u"ByPrice", u"Price", false, 0, nullptr)), 0) << Message();
    ASSERT_EQ(table->Close(), TQdbEngineResult::Success()) << Message();
  }

  // Opens the table of the session; true when it opened and was set up.
  bool Open() {
    table = bench.NewTable(Session(), u"Books", kind_.level);
    table->SetRights(0x0F);
    table->SetCatalog(&catalog);
    if (table->Open(false).Failed()) return false;
    table->AddAccessor(&log);
    return table->Setup(false).Succeeded();
  }
  // The catalogue's unlock thread finds the table idle: its lock-file level falls (writing
  // the modified pages when it leaves write level).
  void Idle() { table->CheckUnlock(os::GetTickCount() + 1000); }

  void Close() {
    if (table) {
      table->RemoveAccessor(&log);
      table->Close();
    }
    table.reset();
  }

  std::vector<uint8_t> Record(const std::string& title, int32_t price) {
    std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
    EXPECT_EQ(table->InitRecord(record, true), TQdbEngineResult::Success()) << Message();
    table->SetAnsiString(record, kTitle, title, false);
    table->SetInt32(record, kPrice, price, false);
    return record;
  }
  static TQdbBlobDataList Values(const Book& book) {
    return {TQdbBlobData{kNotes, book.notes, u""}, TQdbBlobData{kCover, book.cover, u""},
            TQdbBlobData{kBlurb, "", book.blurb}};
  }
  // Appends the first Count books of kShelfBooks, numbered 1, 2, ...
  void Fill(size_t Count) {
    for (size_t i = 0; i < Count; ++i)
      ASSERT_EQ(Append(kShelfBooks[i]), TQdbEngineResult::Success(int32_t(i + 1))) << Message();
  }
  // Appends a book: success with its record number, or the failure.
  TQdbEngineResult Append(const Book& book) { return table->AppendRecord(Record(book.title, book.price), Values(book)); }
  // Replaces the record of a title by a book.
  TQdbEngineResult Replace(const std::string& title, const Book& book) {
    const int32_t recNo = Find(title);
    std::vector<uint8_t> old(size_t(table->GetRecordSize()), 0);
    EXPECT_TRUE(table->ReadRecord(recNo, old).Succeeded()) << Message();
    std::vector<uint8_t> record = old;
    table->SetAnsiString(record, kTitle, book.title, false);
    table->SetInt32(record, kPrice, book.price, false);
    return table->ReplaceRecord(record, old, Values(book), recNo);
  }
  TQdbEngineResult Delete(const std::string& title) {
    const int32_t recNo = Find(title);
    std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
    return table->DeleteRecord(record, recNo);
  }

  Book Read(int32_t recNo) {
    std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
    Book book;
    EXPECT_TRUE(table->ReadRecord(recNo, record).Succeeded()) << Message();
    table->GetAnsiString(record, kTitle, book.title);
    table->GetInt32(record, kPrice, book.price);
    TQdbRelation& relation = *table;  // the reads through a record's field
    relation.ReadMemoString(record, kNotes, book.notes, -1, false);
    relation.ReadBlobData(record, kCover, book.cover);
    relation.ReadBlobDataWide(record, kBlurb, book.blurb);
    return book;
  }
  // Every book in record-number order.
  std::vector<Book> All() {
    std::vector<Book> books;
    for (int32_t recNo = table->GetFirstRecordNo(); recNo > 0; recNo = table->GetNextRecordNo(recNo))
      books.push_back(Read(recNo));
    return books;
  }
  // The record number of a title, 0 when none has it.
  int32_t Find(const std::string& title) {
    for (int32_t recNo = table->GetFirstRecordNo(); recNo > 0; recNo = table->GetNextRecordNo(recNo))
      if (Read(recNo).title == title) return recNo;
    return 0;
  }
  // The titles in the order of the primary index.
  std::vector<std::string> TitleOrder() {
    std::vector<std::string> titles;
    const TQdbIndexNo primary = table->PrimIndexNo();
    std::vector<uint8_t> item = table->GetIndexFile(primary)->CreateLongIndexInfo();
    for (bool r = table->FindFirstIndexInfo(primary, item).Found(); r; r = table->FindNextIndexInfo(primary, item).Found())
      titles.push_back(Read(DateiVerweis(item)).title);
    return titles;
  }

  // The record numbers of every index of the table in its order, by index name.
  std::map<std::u16string, std::vector<int32_t>> IndexOrders() {
    std::map<std::u16string, std::vector<int32_t>> orders;
    for (TQdbIndexNo slot = table->GetFirstIndexNo(); slot <= table->GetLastIndexNo(); ++slot) {
      if (!table->CheckIndexOpen(slot, true)) continue;
      std::vector<int32_t>& order = orders[table->GetIndexFile(slot)->Name()];
      std::vector<uint8_t> item = table->GetIndexFile(slot)->CreateLongIndexInfo();
      for (bool r = table->FindFirstIndexInfo(slot, item).Found(); r; r = table->FindNextIndexInfo(slot, item).Found())
        order.push_back(DateiVerweis(item));
    }
    return orders;
  }

  // ----- full text -----

  // Makes the dictionary "Words" of full-text indexes: Word (a string of 40), Id (its record
  // id, the word's id) and the index "ByWord". The catalogue opens it in the table's session
  // when a full-text index asks for it.
  void CreateDictionary() {
    auto words = bench.NewTable(Session(), u"Words");
    EXPECT_EQ(words->AddColumn(u"Word", ctString, 40, 0, u"", u""), TQdbEngineResult::Success()) << Message();
    EXPECT_EQ(words->AddColumn(u"Id", ctRecordId, 1, 0, u"Word", u""), TQdbEngineResult::Success()) << Message();
    bench.Create(*words);
    auto opened = bench.Open(Session(), u"Words");
    EXPECT_TRUE(opened->CreateUserIndex(u"ByWord", u"Word", false, 0, nullptr).Succeeded()) << Message();
    opened->Close();
    catalog.OnOpen = [this](const std::u16string& name, uint16_t rights) -> TQdbRelation* {
      if (name != u"Words") return nullptr;
      dictionary = bench.Open(Session(), name, 6, rights);
      return dictionary->GetActive() ? dictionary.get() : nullptr;
    };
  }
  // Closes the dictionary (after the table whose full-text index reads it).
  void CloseDictionary() {
    if (!dictionary) return;
    catalog.Forget(*dictionary);
    dictionary->Close();
    dictionary.reset();
  }
  // Makes the full-text index "Texts" over Title and Notes: its number.
  TQdbEngineResult AddFullTextIndex() { return table->NewFullTextIndex(u"Texts", u"Title,Notes", u"Words", u"", nullptr, 0); }
  // The records the first full-text index finds for a search text, ascending: through the
  // table's search (a set of records), and by iterating over the index's items.
  // Columns: only words in these columns count (none: every indexed column).
  std::vector<int32_t> Search(const std::u16string& text, const TQdbColumnNoList& columns = {}) {
    TQdbFulltextResult result(0);
    EXPECT_EQ(table->SearchFullText(columns, text, result, 1, nullptr), TQdbEngineResult::Success()) << Message();
    std::vector<int32_t> found;
    for (int32_t recNo = 1; recNo <= result.MaxRecordCount(); ++recNo)
      if (result.IsIncluded(recNo)) found.push_back(recNo);
    return found;
  }
  std::vector<int32_t> IteratedSearch(const std::u16string& text) {
    EXPECT_TRUE(table->CheckFullTextIndexOpen(1)) << Message();
    EXPECT_TRUE(table->BeginRead(true).Succeeded()) << Message();
    TQdbBookmarkList bookmarks;
    SearchFullTextIndex(table->GetFullTextIndex(1)->SearchIndex(), text, kAllFullTextColumns, bookmarks, nullptr);
    table->EndRead();
    bookmarks.Sort();
    std::vector<int32_t> found;
    for (int32_t i = 0; i < bookmarks.Count(); ++i) found.push_back(bookmarks.GetItem(i));
    return found;
  }

  // The findings of the analysis, "object: text" each in sorted order; none for a sound table.
  std::vector<std::string> Analysis() {
    const int32_t before = report_->GetRecordCount();
    EXPECT_EQ(table->Check(report_.get(), nullptr), TQdbEngineResult::Success()) << Message();
    std::vector<std::string> findings;
    std::vector<uint8_t> row(size_t(report_->GetRecordSize()), 0);
    for (int32_t recNo = before + 1; recNo <= report_->GetRecordCount(); ++recNo) {
      EXPECT_TRUE(report_->ReadRecord(recNo, row).Succeeded());
      std::string object, text;
      report_->GetAnsiString(row, 3, object);
      report_->GetAnsiString(row, 5, text);
      findings.push_back(object + ": " + text);
    }
    std::sort(findings.begin(), findings.end());
    return findings;
  }

  // The table's session reaches its files through a file system that fails on request.
  FaultInjectingFileSystem& InjectFaults() { return bench.InjectFaults(Session()); }

  TQdbServices& Session() { return session_ ? *session_ : *(session_ = &bench.AddSession()); }
  std::string Message() { return BaseTableBench::Message(Session()); }
  const ShelfKind& Kind() const { return kind_; }

private:
  ShelfKind kind_;

public:
  BaseTableBench bench;
  TestTableCatalog catalog;
  MoveLog log;
  // The dictionary of full-text indexes while the catalogue has it open.
  std::unique_ptr<TQdbBaseTable> dictionary;
  std::unique_ptr<TQdbBaseTable> table;

private:
  TQdbServices* session_ = nullptr;
  std::unique_ptr<TQdbBaseTable> report_;
};

}  // namespace testing_support
