#pragma once
// A real database for tests of the engine language: the language services over the real
// catalogue (TQplCatalogViews) installed, a local session made through the flat interface on
// a directory database in a temporary folder, and a table "Books" of level 4 (where checks
// and calculated columns are written in the engine language; MakeBooks makes such a table
// at other levels too):
//   1 Title   String(30) (WideString from level 5 on)
//   2 Pages   LongInt
//   3 Twice   LongInt, calculated "Pages * 2" when a record is appended
// with the check "Pages > 0". Books are appended through a cursor of the interface.
// Header-only: a test binary that uses it links engine_query_language.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/language/QplCatalogViews.h"
#include "engine/query/language/QplLanguageServices.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "platform/rtl/Unicode.h"
#include "testing/ManualClock.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/TempDir.h"

namespace testing_support {

class QplDatabaseFixture : public ::testing::Test {
protected:
  QplDatabaseFixture() {
    InstallLanguageServices(&language);
    session = QdbCreateSession(dir.file16("books"));
    EXPECT_GT(session, 0);
    Local().Catalog().SetUnlockPacing(pacer, &clock);
    EXPECT_EQ(QdbSessCreateDatabase(session, dbtDirectory, dir.file16("books"), tmlUnmanaged, temNone, u""), 0);
    EXPECT_EQ(QdbSessOpenDb(session, dir.file16("books"), u"", u"", 40960, 0), 0) << LastError();
    MakeBooks(u"Books", 4, u"");
  }
  ~QplDatabaseFixture() override {
    QdbSessDelete(session);
    InstallLanguageServices(nullptr);
  }

  // Creates the books' table under Name at Level, its check and calculation written after
  // Prefix ("@" marks the engine language from level 5 on), and opens a cursor on it (books,
  // table).
  void MakeBooks(std::u16string_view name, int16_t level, std::u16string_view prefix) {
    const std::u16string head(prefix);
    TQdbFieldSpec fields[] = {Field(u"Title", level <= 4 ? ctString : ctWideString, 30), Field(u"Pages", ctLongInt),
                              Field(u"Twice", ctLongInt, 0, head + u"Pages * 2", kRecomputedOnAppend)};
    TQdbCheckSpec check;
    SetSlotText(check.Name, u"HasPages");
    SetSlotText(check.SearchCondition, head + u"Pages > 0");
    TQdbTableInfo info;
    SetSlotText(info.FileName, name);
    info.Level = level;
    info.Capacity = 100;
    EXPECT_EQ(QdbSessCreateTable(session, info, u"", fields, {}, {&check, 1}, {}), 0) << LastError();
    books = QdbSessOpenTable(session, name, u"", 15, 1, 0);
    EXPECT_GT(books, 0) << LastError();
    table = QdbTableCreate(books, u"grid");
    EXPECT_GT(table, 0) << LastError();
  }

  TQdbLocalSession& Local() const { return *GetLocalSessionByHandle(session); }
  TQdbRelation& Relation() const { return *LocalRelation(books); }
  std::string LastError() const {
    int16_t code = 0;
    std::u16string text;
    QdbSessGetLastError(session, code, text, 300);
    return std::to_string(code) + " " + Utf16ToUtf8(text);
  }

  // Field options: nullable, and for a calculated column when it is computed.
  static constexpr uint8_t kNullable = 0x20;
  static constexpr uint8_t kRecomputedOnAppend = 0x05;
  static TQdbFieldSpec Field(std::u16string_view name, int16_t type, int32_t param = 0,
                             std::u16string_view formula = {}, uint8_t options = 0) {
    TQdbFieldSpec description;
    SetSlotText(description.Name, name);
    description.FldType = type;
    description.Options = uint8_t(kNullable | options);
    description.Param = param;
    SetSlotText(description.RangeOrFormula, formula);
    return description;
  }

  // Appends a book through the cursor: the confirmation's result (0, or the refusal).
  int16_t Append(std::u16string_view title, int32_t pages) {
    const int16_t size = QdbTableGetRecordSize(table);
    std::vector<uint8_t> record(size_t(size), 0);
    if (const int16_t appended = QdbTableAppend(table); appended < 0) return appended;
    EXPECT_EQ(QdbTableGetRecord(table, record, size), 0);
    Relation().SetAsStringW(record, 1, std::u16string(title), false);
    Relation().SetInt32(record, 2, pages, false);
    EXPECT_EQ(QdbTableSetRecord(table, record, size), 0);
    const int16_t confirmed = QdbTableAppendConfirm(table);
    if (confirmed < 0) QdbTableAppendCancel(table);
    return confirmed;
  }
  // A column of the cursor's current record as an integer.
  int32_t Column(int16_t columnNo) const {
    const int16_t size = QdbTableGetRecordSize(table);
    std::vector<uint8_t> record(size_t(size), 0);
    EXPECT_EQ(QdbTableGetRecord(table, record, size), 0);
    int32_t value = 0;
    Relation().GetInt32(record, columnNo, value);
    return value;
  }

  TempDir dir;
  TQplCatalogViews views;
  TQplLanguageServices language{views};
  std::shared_ptr<ManualIdleLockPacer> pacer = std::make_shared<ManualIdleLockPacer>();
  ManualClock clock;
  int16_t session = 0;
  int16_t books = 0;
  int16_t table = 0;
};

}  // namespace testing_support
