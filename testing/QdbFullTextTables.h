#pragma once
// Tables of the full-text tests, base tables of a bench's session (handle 1) made and kept
// open, registered in the relation list under that session:
//   dictionary   Word (string), [Count (16-bit)], Id (record id, Word its key); the
//                record-id indexes and an index on Word. Its record ids start at a chosen
//                value, so that word ids and record numbers differ.
//   books        Id (record id), Title (string), Note (string), Mask (16-bit), Words (a
//                relation column linking the relation table and the dictionary).
//   relation     Book (link to books), Word (link to the dictionary), [Mask (16-bit)]; the
//                table's indexes on the two links.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbIndexSlot.h"

namespace testing_support {

class FullTextTables {
public:
  static constexpr TQdbRltnIdx kBooks = 1, kDictionary = 2, kRelation = 3;

  ~FullTextTables() {
    for (TQdbRltnIdx index : registered_) RelationList().RemoveRelation(TRelationList::CalcRltnHdl(1, index));
  }

  // The dictionary; collation "" is the built-in one (case-insensitive).
  TQdbBaseTable& MakeDictionary(int16_t level, bool wide, bool countColumn, int32_t firstId,
                                    std::u16string collation = u"", int32_t wordLength = 30) {
    TQdbBaseTable& t = NewTable(level, u"Words");
    const int16_t text = level >= 6 && wide ? ctWideString : ctString;
    t.ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(
        u"Word", TQdbDataType::GetStringType(text, true, wordLength, collation, level), kColumnNullable, collation));
    if (countColumn) t.ColumnDefs().Add(u"Count", TQdbDataType::GetDataType(ctInt16, true, level), kColumnNullable);
    AddRecordId(t, level, u"Word");
    bench.CreateOpen(t);
    EXPECT_GE(SlotOf(t.CreateIndex(u"ByWord", u"Word", false, 0, nullptr)), 0) << Utf16ToUtf8(services.LastErrorMsg());
    StartIds(t, firstId);
    Register(t, kDictionary);
    return t;
  }

  TQdbBaseTable& MakeBooks(int16_t level, int32_t firstId) {
    TQdbBaseTable& t = NewTable(level, u"Books");
    AddRecordId(t, level, u"Title");
    const int16_t text = level >= 6 ? ctWideString : ctString;
    for (const char16_t* name : {u"Title", u"Note"})
      t.ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(
          name, TQdbDataType::GetStringType(text, true, 80, u"", level), kColumnNullable, u""));
    t.ColumnDefs().Add(u"Mask", TQdbDataType::GetDataType(ctInt16, true, level), kColumnNullable);
    auto words = std::make_unique<TQdbAdlColumnDef>(u"Words", u"Words", 0,
                                                    TQdbDataType::GetDataType(ctRelation, false, level));
    words->LinkedRltnIdx = kRelation;
    words->RelatedRltnIdx = kDictionary;
    t.ColumnDefs().Add(std::move(words));
    bench.CreateOpen(t);
    StartIds(t, firstId);
    Register(t, kBooks);
    return t;
  }

  TQdbBaseTable& MakeRelationTable(int16_t level, bool maskColumn) {
    TQdbBaseTable& t = NewTable(level, u"BooksWords");
    for (auto [name, linked, index] : {std::tuple{u"Book", u"Books", kBooks}, std::tuple{u"Word", u"Words", kDictionary}}) {
      auto link = std::make_unique<TQdbAdlColumnDef>(name, linked, 0, TQdbDataType::GetDataType(ctLink, false, level));
      link->LinkedRltnIdx = index;
      t.ColumnDefs().Add(std::move(link));
    }
    if (maskColumn) t.ColumnDefs().Add(u"Mask", TQdbDataType::GetDataType(ctInt16, false, level), 0);
    bench.CreateOpen(t);
    Register(t, kRelation);
    return t;
  }

  // Appends a book with title and note; its record number.
  int32_t AddBook(TQdbBaseTable& books, std::u16string_view title, std::u16string_view note = u"",
                  int16_t mask = 0) {
    std::vector<uint8_t> record(size_t(books.GetRecordSize()), 0);
    books.InitRecord(record, true);
    PutText(books, record, 2, title);
    PutText(books, record, 3, note);
    books.SetInt16(record, 4, mask, false);
    return books.AppendRecord(record, {}).Number();
  }

  static void PutText(TQdbBaseTable& t, std::span<uint8_t> record, int16_t field, std::u16string_view text) {
    if (t.GetDataType(field) == ctWideString)
      t.SetWideString(record, field, text, false);
    else
      t.SetAnsiString(record, field, WideToAnsi(text), false);
  }

  // The words of the dictionary with their record ids and counts (-1 without a count column).
  struct Word {
    std::u16string text;
    int32_t id;
    int16_t count;
    bool operator==(const Word&) const = default;
    friend void PrintTo(const Word& w, std::ostream* out) {
      *out << Utf16ToUtf8(w.text) << "#" << w.id << "x" << w.count;
    }
  };
  std::vector<Word> Words(TQdbBaseTable& dictionary) {
    std::vector<Word> out;
    std::vector<uint8_t> record(size_t(dictionary.GetRecordSize()), 0);
    for (int32_t n = dictionary.GetFirstRecordNo(); n > 0; n = dictionary.GetNextRecordNo(n)) {
      EXPECT_TRUE(dictionary.ReadRecord(n, record).Succeeded());
      Word word{{}, 0, -1};
      dictionary.GetAsStringW(record, 1, word.text);
      dictionary.GetRecordId(record, word.id);
      if (dictionary.GetColumnCount() > 2) dictionary.GetInt16(record, 2, word.count);
      out.push_back(word);
    }
    return out;
  }

private:
  static void AddRecordId(TQdbBaseTable& t, int16_t level, std::u16string key) {
    t.ColumnDefs().Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", std::move(key), 0,
                                                               TQdbDataType::GetDataType(ctRecordId, false, level)));
  }
  static void StartIds(TQdbBaseTable& t, int32_t firstId) { EXPECT_EQ(t.SetNextRecordId(firstId), TQdbEngineResult::Success()); }
  void Register(TQdbBaseTable& t, TQdbRltnIdx index) {
    t.SetRltnIdx(index);
    RelationList().SetRelation(TRelationList::CalcRltnHdl(1, index), &t);
    registered_.push_back(index);
  }

public:
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  // The bench's folder, the session's file system of it and the page cache.
  TempDir& dir = bench.dir;
  TvnFileSystem& fileSystem = *bench.DataFileSystem(services);
  TQdbPageManager& pageManager = bench.pages;

private:
  // A table of the database without files: its columns are added, then it is made.
  TQdbBaseTable& NewTable(int16_t level, const std::u16string& name) {
    tables_.push_back(bench.NewTable(services, name, level));
    return *tables_.back();
  }

  std::vector<std::unique_ptr<TQdbBaseTable>> tables_;
  std::vector<TQdbRltnIdx> registered_;
};

}  // namespace testing_support
