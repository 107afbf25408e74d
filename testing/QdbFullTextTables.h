#pragma once
// Tables of the full-text tests, as test tables (QdbTestRelation.h) registered in the
// relation list under session 1:
//   dictionary   Word (string), [Count (16-bit)], Id (record id); indexes on the record id
//                and on Word. Its record ids start at a chosen value, so that word ids and
//                record numbers differ.
//   books        Id (record id), Title (string), Note (string), Mask (16-bit), Words (a
//                relation column linking the relation table and the dictionary).
//   relation     Book (link to books), Word (link to the dictionary), [Mask (16-bit)];
//                system indexes 1 and 2 on the two links.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/relations/TRelationList.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbTestRelation.h"

namespace testing_support {

class FullTextTables : public TableBench {
public:
  static constexpr TQdbRltnIdx kBooks = 1, kDictionary = 2, kRelation = 3;

  ~FullTextTables() {
    for (TQdbRltnIdx index : registered_) RelationList().RemoveRelation(TRelationList::CalcRltnHdl(1, index));
  }

  // The dictionary; collation "" is the built-in one (case-insensitive).
  TestTableRelation& MakeDictionary(int16_t level, bool wide, bool countColumn, int32_t firstId,
                                    std::u16string collation = u"", int32_t wordLength = 30) {
    TestTableRelation& t = NewTable(level, u"Words");
    const int16_t text = level >= 6 && wide ? ctWideString : ctString;
    t.ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(
        u"Word", TQdbDataType::GetStringType(text, true, wordLength, collation, level), kColumnNullable, collation));
    if (countColumn) t.ColumnDefs().Add(u"Count", TQdbDataType::GetDataType(ctInt16, true, level), kColumnNullable);
    AddRecordId(t, level, u"Word");
    Create(t);
    SystemIndexes(t);
    EXPECT_GE(t.CreateIndex(u"ByWord", u"Word", false, 0, nullptr), 0) << Utf16ToUtf8(services.LastErrorMsg());
    StartIds(t, firstId);
    Register(t, kDictionary);
    return t;
  }

  TestTableRelation& MakeBooks(int16_t level, int32_t firstId) {
    TestTableRelation& t = NewTable(level, u"Books");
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
    Create(t);
    SystemIndexes(t);
    StartIds(t, firstId);
    Register(t, kBooks);
    return t;
  }

  TestTableRelation& MakeRelationTable(int16_t level, bool maskColumn) {
    TestTableRelation& t = NewTable(level, u"BooksWords");
    for (auto [name, linked, index] : {std::tuple{u"Book", u"Books", kBooks}, std::tuple{u"Word", u"Words", kDictionary}}) {
      auto link = std::make_unique<TQdbAdlColumnDef>(name, linked, 0, TQdbDataType::GetDataType(ctLink, false, level));
      link->LinkedRltnIdx = index;
      t.ColumnDefs().Add(std::move(link));
    }
    if (maskColumn) t.ColumnDefs().Add(u"Mask", TQdbDataType::GetDataType(ctInt16, false, level), 0);
    Create(t);
    for (int link : {1, 2})
      EXPECT_GE(t.CreateIndex(*t.CreateSysIndexDef(link), 0, nullptr), 0) << Utf16ToUtf8(services.LastErrorMsg());
    Register(t, kRelation);
    return t;
  }

  // Appends a book with title and note; its record number.
  int32_t AddBook(TestTableRelation& books, std::u16string_view title, std::u16string_view note = u"",
                  int16_t mask = 0) {
    std::vector<uint8_t> record(size_t(books.GetRecordSize()), 0);
    books.InitRecord(record, true);
    PutText(books, record, 2, title);
    PutText(books, record, 3, note);
    books.SetInt16(record, 4, mask, false);
    return books.AppendRecord(record, {});
  }

  static void PutText(TestTableRelation& t, std::span<uint8_t> record, int16_t field, std::u16string_view text) {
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
  std::vector<Word> Words(TestTableRelation& dictionary) {
    std::vector<Word> out;
    std::vector<uint8_t> record(size_t(dictionary.GetRecordSize()), 0);
    for (int32_t n = dictionary.GetFirstRecordNo(); n > 0; n = dictionary.GetNextRecordNo(n)) {
      EXPECT_GE(dictionary.ReadRecord(n, record), 0);
      Word word{{}, 0, -1};
      dictionary.GetAsStringW(record, 1, word.text);
      dictionary.GetRecordId(record, word.id);
      if (dictionary.GetColumnCount() > 2) dictionary.GetInt16(record, 2, word.count);
      out.push_back(word);
    }
    return out;
  }

private:
  static void AddRecordId(TestTableRelation& t, int16_t level, std::u16string key) {
    t.ColumnDefs().Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", std::move(key), 0,
                                                               TQdbDataType::GetDataType(ctRecordId, false, level)));
  }
  void SystemIndexes(TestTableRelation& t) {
    const int16_t inr = t.CreateIndex(*t.CreateSysIndexDef(-1), 0, nullptr);
    const int16_t id = t.CreateIndex(*t.CreateSysIndexDef(-2), 0, nullptr);
    EXPECT_TRUE(inr >= 0 && id >= 0) << Utf16ToUtf8(services.LastErrorMsg());
    t.SetSystemIndexes(inr, id);
  }
  static void StartIds(TestTableRelation& t, int32_t firstId) {
    std::vector<uint8_t> record(size_t(t.GetRecordSize()), 0);
    t.SetRecordId(record, firstId - 1);
    t.AdjustRecordId(record);
  }
  void Register(TestTableRelation& t, TQdbRltnIdx index) {
    t.SetRltnIdx(index);
    RelationList().SetRelation(TRelationList::CalcRltnHdl(1, index), &t);
    registered_.push_back(index);
  }

  std::vector<TQdbRltnIdx> registered_;
};

}  // namespace testing_support
