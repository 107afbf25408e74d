// The catalogue's book table end to end: made with its 23 columns and 15 indexes, filled with
// a few thousand books with Hungarian titles, closed, opened again, every title found by its
// index, the keyword index walked key by key, the title index walked in the Hungarian order,
// and the analysis finding nothing to report.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/locale/OsLocale.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbBookTable.h"
#include "testing/QdbReportRows.h"
#include "testing/QdbIndexSlot.h"

using namespace testing_support;

namespace {

constexpr int32_t kBooks = 3000;

// The order of the Hungarian alphabet as the platform's ICU collation gives it (case
// ignored, accents not), asked directly rather than through the engine.
bool HungarianLess(const std::u16string& a, const std::u16string& b) {
  constexpr oslocale::LCID kHungarian = 0x040E;
  const int r = oslocale::CompareStringW(kHungarian, oslocale::NORM_IGNORECASE, a, b);
  EXPECT_NE(r, 0) << "the platform cannot compare in Hungarian";
  return r == oslocale::CSTR_LESS_THAN;
}

std::u16string FirstWord(const std::u16string& title) { return title.substr(0, title.find(u' ')); }

class BookTable : public ::testing::Test {
protected:
  void SetUp() override {
    auto fresh = bench.NewTable(services, u"K_data");
    ASSERT_EQ(CreateBookTable(*fresh, *bench.DataFileSystem(services)), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    table = bench.Open(services, u"K_data");
    ASSERT_TRUE(table->GetActive());
  }
  void Reopen() {
    ASSERT_EQ(table->Close(), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    table = bench.Open(services, u"K_data");
    ASSERT_TRUE(table->GetActive());
  }
  TQdbIndexNo Index(const std::u16string& name) {
    const TQdbIndexNo slot = SlotOf(table->GetIndexNo(name));
    EXPECT_GE(slot, 0) << Utf16ToUtf8(name);
    return slot;
  }
  // The item of a key given as text, filed under record number 0 (before every record).
  std::vector<uint8_t> Key(TQdbIndexNo slot, const std::u16string& text) {
    std::vector<uint8_t> key = table->GetIndexFile(slot)->CreateLongIndexInfo();
    EXPECT_EQ(table->StringToIndex(slot, text, 0, u'\t', key), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    return key;
  }
  // The records whose key in the index equals a text, in the index's order.
  std::vector<int32_t> Matches(TQdbIndexNo slot, const std::u16string& text) {
    const std::vector<uint8_t> key = Key(slot, text);
    const TQdbSortDef& def = *table->GetIndexFile(slot)->IndexDef();
    std::vector<uint8_t> item = table->GetIndexFile(slot)->CreateLongIndexInfo();
    std::vector<int32_t> found;
    bool more = table->FindSortInfo(slot, key, item).Found();
    while (more && table->IsSameIndexKey(key, item, def)) {
      found.push_back(DateiVerweis(item));
      more = table->FindNextIndexInfo(slot, item).Found();
    }
    return found;
  }
  // The record numbers of an index in its order.
  std::vector<int32_t> Walk(TQdbIndexNo slot) {
    std::vector<int32_t> order;
    // A user index's item size is known once its file is open.
    EXPECT_TRUE(table->CheckIndexOpen(slot, true)) << BaseTableBench::Message(services);
    std::vector<uint8_t> item = table->GetIndexFile(slot)->CreateLongIndexInfo();
    for (bool r = table->FindFirstIndexInfo(slot, item).Found(); r; r = table->FindNextIndexInfo(slot, item).Found())
      order.push_back(DateiVerweis(item));
    return order;
  }
  CatalogueBook Read(int32_t recNo) {
    std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
    EXPECT_TRUE(table->ReadRecord(recNo, record).Succeeded()) << BaseTableBench::Message(services);
    return ReadBook(*table, record);
  }

  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  std::unique_ptr<TQdbBaseTable> table;
};

TEST_F(BookTable, HungarianTitlesAreFoundByTheirIndexAfterReopeningAndWalkedInCollationOrder) {
  for (int32_t n = 0; n < kBooks; ++n) {
    const BookImage image = BookRecord(*table, MakeBook(n));
    ASSERT_EQ(table->AppendRecord(image.Record, image.Blobs).Number(), n + 1) << BaseTableBench::Message(services);
  }
  Reopen();
  ASSERT_EQ(table->GetRecordCount(), kBooks);
  ASSERT_TRUE(table->BeginRead(true).Succeeded());

  // Every index holds every record once.
  for (const char16_t* name : kBookIndexes) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    std::vector<int32_t> order = Walk(Index(name));
    std::sort(order.begin(), order.end());
    std::vector<int32_t> all(kBooks);
    for (int32_t n = 0; n < kBooks; ++n) all[size_t(n)] = n + 1;
    EXPECT_EQ(order, all);
  }

  // Each title leads to its own book, read back whole.
  const TQdbIndexNo titles = Index(u"CIM");
  for (int32_t n = 0; n < kBooks; ++n) {
    const CatalogueBook book = MakeBook(n);
    ASSERT_EQ(Matches(titles, book.Title), std::vector<int32_t>{n + 1}) << Utf16ToUtf8(book.Title);
    ASSERT_EQ(Read(n + 1), book) << Utf16ToUtf8(book.Title);
  }
  // The title's collation ignores case but not accents; a volume of the book is another title.
  ASSERT_EQ(MakeBook(0).Title, u"Csendes csillagok, Kőszeg");
  struct Case {
    std::u16string text;
    std::vector<int32_t> found;
  };
  for (const Case& c : {Case{u"CSENDES CSILLAGOK, KŐSZEG", {1}}, Case{u"Csendes csillagok, Koszeg", {}},
                        Case{u"Csendes csillagok, Kőszeg 1. kötet", {}}})
    EXPECT_EQ(Matches(titles, c.text), c.found) << Utf16ToUtf8(c.text);

  // A keyword leads to the books that have it, in record-number order.
  std::map<std::u16string, std::vector<int32_t>> byKeyword;
  for (int32_t n = 0; n < kBooks; ++n) byKeyword[MakeBook(n).Keyword].push_back(n + 1);
  const TQdbIndexNo keywords = Index(u"KSZO");
  for (const auto& [keyword, books] : byKeyword) EXPECT_EQ(Matches(keywords, keyword), books) << Utf16ToUtf8(keyword);

  // The title index walks the titles in the Hungarian order.
  std::vector<std::u16string> walked;
  for (int32_t recNo : Walk(titles)) walked.push_back(Read(recNo).Title);
  std::vector<std::u16string> expected;
  for (int32_t n = 0; n < kBooks; ++n) expected.push_back(MakeBook(n).Title);
  std::sort(expected.begin(), expected.end(), HungarianLess);
  for (size_t i = 1; i < expected.size(); ++i)
    ASSERT_TRUE(HungarianLess(expected[i - 1], expected[i])) << "titles that collate equal";
  EXPECT_EQ(walked, expected);
  // The first words as the Hungarian alphabet orders them: "cs", "gy", "ny", "sz" and "zs"
  // after "c", "g", "n", "s" and "z"; "ö" and "ő" after "o", "ü" after "u"; "á", "é", "ó"
  // and "ú" with their base letters (code-point order would put every accented word last).
  std::vector<std::u16string> firstWords;
  for (const std::u16string& title : walked)
    if (firstWords.empty() || firstWords.back() != FirstWord(title)) firstWords.push_back(FirstWord(title));
  const std::vector<std::u16string> alphabetical = {
      u"Ábrándos", u"Arany", u"Cukros", u"Csendes", u"Égő",  u"Elveszett", u"Gazdag", u"Gyöngyös", u"Nagy",  u"Nyári",
      u"Ódon",     u"Olcsó", u"Öreg",   u"Őszi",    u"Sötét", u"Szép",     u"Új",     u"Ünnepi",   u"Zöld", u"Zsúfolt"};
  EXPECT_EQ(firstWords, alphabetical);
  table->EndRead();

  // The analysis finds the data file, the 15 indexes and the blob file in agreement.
  ReportRows report(services);
  EXPECT_EQ(table->Check(&report, nullptr), TQdbEngineResult::Success());
  EXPECT_TRUE(report.Rows.empty()) << report.Rows.size() << " findings, the first: " << std::get<3>(report.Rows.front());
}

}  // namespace
