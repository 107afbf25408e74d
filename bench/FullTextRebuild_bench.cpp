// The rebuild of a full-text index held in a relation column, through the flat interface of a
// local session on a directory database: 20,000 books whose titles hold 8 words each, drawn
// from 40,000 words (about 39,000 of them found, 160,000 rows of the relation table).
//   Full            scans every book, writes the relation table and the dictionary anew;
//   DictionaryOnly  rewrites the dictionary and its indexes from itself, without scanning.
// The dictionary's records come in word order with their ids in the order the words were
// first found; its three indexes (record numbers, record ids, words) are built in bulk after
// the last record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/language/QplCatalogViews.h"
#include "engine/query/language/QplLanguageServices.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/relations/QdbRelation.h"

namespace {

constexpr int kBooks = 20000;
constexpr int kWordsPerTitle = 8;
constexpr int kVocabulary = 40000;

TQdbFieldSpec Field(std::u16string_view name, int16_t type, uint8_t options, int32_t param = 0,
                    std::u16string_view link = {}) {
  TQdbFieldSpec field;
  SetSlotText(field.Name, name);
  field.FldType = type;
  field.Options = options;
  field.Param = param;
  SetSlotText(field.SelectOrLink, link);
  return field;
}

TQdbTableInfo Info(std::u16string_view fileName) {
  TQdbTableInfo info;
  SetSlotText(info.FileName, fileName);
  info.Level = 6;
  info.EncryptionMethod = temNone;
  info.Capacity = kBooks;
  return info;
}

// A word of letters for a number.
std::u16string LetterWord(int number) {
  std::u16string word;
  do {
    word += char16_t(u'a' + number % 26);
    number /= 26;
  } while (number > 0);
  return word + u"e";
}

// The database with the books, their dictionary "Words" (Word, Count, Id; an index by word)
// and the books' relation column "Keywords".
class Library {
public:
  Library() {
    InstallLanguageServices(&language_);
    session_ = QdbCreateSession(dir_.path16());
    if (session_ <= 0 ||
        QdbSessCreateDatabase(session_, dbtDirectory, dir_.path16(), tmlUnmanaged, temNone, u"") != 0 ||
        QdbSessOpenDb(session_, dir_.path16(), u"", u"", 40960, 0) != 0)
      return;
    const TQdbFieldSpec words[] = {Field(u"Word", ctWideString, 0x20, 40), Field(u"Count", ctInt16, 0x20),
                                   Field(u"Id", ctRecordId, 0x40, 0, u"Id")};
    if (QdbSessCreateTable(session_, Info(u"Words"), u"", words, {}, {}, {}) != 0) return;
    const int16_t dictionary = QdbSessOpenTable(session_, u"Words", u"", 15, 1, 0);
    if (dictionary <= 0 || QdbRltnCreateIndex(dictionary, u"ByWord", u"Word", 1, 0, nullptr) != 0) return;
    const TQdbFieldSpec books[] = {Field(u"Id", ctRecordId, 0x40, 0, u"Id"), Field(u"Title", ctWideString, 0x20, 400),
                                   Field(u"Keywords", ctRelation, 0, 0, u"Words")};
    if (QdbSessCreateTable(session_, Info(u"Books"), u"", books, {}, {}, {}) != 0) return;
    books_ = QdbSessOpenTable(session_, u"Books", u"", 15, 1, 0);
    const int16_t cursor = books_ > 0 ? QdbTableCreate(books_, u"append") : int16_t(-1);
    if (cursor <= 0) return;
    TQdbRelation& relation = *LocalRelation(books_);
    const int16_t size = QdbTableGetRecordSize(cursor);
    std::vector<uint8_t> record(size_t(size), 0);
    std::mt19937 random(108);
    for (int book = 0; book < kBooks; ++book) {
      std::u16string title;
      for (int word = 0; word < kWordsPerTitle; ++word)
        title += LetterWord(int(random() % kVocabulary)) + u" ";
      if (QdbTableAppend(cursor) != 0 || QdbTableGetRecord(cursor, record, size) != 0) return;
      relation.SetWideString(record, 2, title, false);
      if (QdbTableSetRecord(cursor, record, size) != 0 || QdbTableAppendConfirm(cursor) != 0) return;
    }
    QdbTableDelete(cursor);
    ready_ = true;
  }
  ~Library() {
    if (session_ > 0) QdbSessDelete(session_);
    InstallLanguageServices(nullptr);
  }

  // One build; the dictionary's size, or -1 when it failed.
  int32_t Build(bool dictionaryOnly) {
    TQdbFullTextDefinition definition;
    SetSlotText(definition.IndexTable, u"Words");
    SetSlotText(definition.Relation, u"Keywords");
    const std::u16string columns[] = {u"Title"};
    definition.SetFieldNames(columns);
    definition.IncludeNewWords = true;
    definition.ScanRTF = dictionaryOnly;  // the interface's flag of the dictionary-only mode
    definition.WorkStep = 64 << 20;
    return QdbRltnCreateFullTextIndex(books_, definition, nullptr) == 0 ? definition.SizeOfIndexTable : -1;
  }
  bool Ready() const { return ready_; }

private:
  BenchDir dir_{"fulltext"};
  TQplCatalogViews views_;
  TQplLanguageServices language_{views_};
  int16_t session_ = 0;
  int16_t books_ = 0;
  bool ready_ = false;
};

void Rebuild(benchmark::State& state, bool dictionaryOnly) {
  Library library;
  if (!library.Ready() || library.Build(false) <= 0) {
    state.SkipWithError("the library could not be made");
    return;
  }
  int32_t words = 0;
  for (auto _ : state) {
    words = library.Build(dictionaryOnly);
    if (words <= 0) {
      state.SkipWithError("the build failed");
      return;
    }
  }
  state.counters["words"] = double(words);
  state.counters["words/s"] = benchmark::Counter(double(words) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FullTextRebuild_Full(benchmark::State& state) { Rebuild(state, false); }
void BM_FullTextRebuild_DictionaryOnly(benchmark::State& state) { Rebuild(state, true); }

BENCHMARK(BM_FullTextRebuild_Full)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullTextRebuild_DictionaryOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
