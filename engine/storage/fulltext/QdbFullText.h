#pragma once
// TFullTextScanner: builds the older kind of full-text index, the one held in a relation
// column. The table's relation column links to a relation table (rows {record id of a table
// record, word id}, see QdbFastRelIndex.h) and to a dictionary table (one record per word:
// the word, optionally a 16-bit count of the records holding it in column 2 when the table
// has more than two columns, and the word id as the record id). The scanner cuts the text of
// chosen columns into words (QdbWordCutter.h), collects them with references to their
// records, and writes the relation table (or its fast index directly) and the dictionary.
// Searching is QdbRelationFullTextSearch.h.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/fulltext/QdbWordCutter.h"
#include "engine/storage/indexes/QdbIndexFile.h"

class TQdbRelation;
class TQdbRelationDictionary;
class TvnFileSystem;

// Mode bits of a build.
enum TRelationFullTextMode : int16_t {
  // Keep the dictionary: its words and ids are read first, new words get ids after them.
  rfmKeepDictionary = 1,
  // Index only words the dictionary already holds (with rfmKeepDictionary).
  rfmOnlyKnownWords = 2,
  // Write the entries straight into the relation table's fast index instead of as rows.
  rfmIndexOnly = 4,
  // The texts are HTML.
  rfmHtml = 8,
  // Only rewrite the dictionary from itself, without scanning.
  rfmDictionaryOnly = 16,
};

struct TRelationFullTextOptions {
  // The comma-separated names of the columns to scan.
  std::u16string Fields;
  // A 16-bit column whose value is kept with each entry (0: none); the relation table then
  // needs its mask column.
  int16_t MaskColumnNo = 0;
  // Bytes of references held before they are written (16 a reference); 0: 1000000.
  int64_t MemoryLimit = 0;
  int16_t Mode = 0;
  // A word found in more records is dropped; 0: no limit.
  int32_t Cut = 0;
  // Words never indexed (compared without regard to case).
  std::vector<std::u16string> StopWords;
  // Characters that also make words.
  std::u16string ExtendedChars;
  TQdbProgressFunc Progress = nullptr;
};

struct TRelationFullTextCounts {
  int32_t RecordsRead = 0;
  int32_t DictionarySize = 0;
  // Rows of the relation table (with rfmIndexOnly: items of its fast index).
  int32_t RelationSize = 0;
};

// The stop-word list: a text file (code page 1252) with one word per line, sorted without
// duplicates; no file name or an unreadable file gives an empty list.
std::vector<std::u16string> WordListFromFile(TvnFileSystem& fileSystem, const std::u16string& fileName);

class TFullTextScanner {
public:
  // The table and the relation column's two tables (not owned), all of one session.
  TFullTextScanner(TQdbRelation& table, TQdbRelation& dictionary, TQdbRelation& relationTable);
  ~TFullTextScanner();

  // Builds the index under write locks on the dictionary and the relation table and a read
  // lock on the table. The relation table is emptied and filled from every record, then the
  // dictionary is written again with every word found in at most Cut records (after a scan
  // always, so that it never keeps words of rows that are gone), its indexes built in bulk
  // after its last record (QdbBulkIndexWriter.h). The result is
  // counts.RelationSize, or the negated code: 50 for an unknown field (recorded), 13 for a
  // mask the relation table cannot keep, a lock's refusal, or the engine error met (recorded;
  // -9999 when the table had recorded it). Nothing is changed when a check or a lock fails.
  int32_t Build(const TRelationFullTextOptions& options, TRelationFullTextCounts& counts);

private:
  struct TReference {
    int32_t RecordId;
    int32_t RecordNo;
    int16_t Mask;
  };
  struct TWordEntry {
    int32_t WordId = 0;
    int32_t Count = 0;        // records holding the word
    int32_t LastRecordNo = 0;  // the record referenced last
    std::vector<TReference> Keys;
  };
  struct TNameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareTextBuiltIn(a, b) < 0; }
  };

  int32_t Run(const TRelationFullTextOptions& options, const std::vector<int16_t>& fields,
              TRelationFullTextCounts& counts);
  void ReadExistingDictionary(bool withCounts);
  void ScanRecords(const std::vector<int16_t>& fields, TRelationFullTextCounts& counts);
  void ScanField(std::span<const uint8_t> record, int16_t fieldNo);
  void AddWord(const std::u16string& word);
  void WriteRelEntries();
  void WriteDictionary(TRelationFullTextCounts& counts);

  TQdbRelation& table_;
  TQdbRelation& dictionaryTable_;
  TQdbRelation& relationTable_;
  std::unique_ptr<TQdbRelationDictionary> dictionary_;
  const TRelationFullTextOptions* options_ = nullptr;
  std::map<std::u16string, TWordEntry, TNameLess> words_;
  int32_t nextWordId_ = 1;
  int64_t memory_ = 0;
  int16_t maskColumnNo_ = 0;
  bool withMask_ = false;
  // The record being scanned.
  int32_t recordId_ = 0;
  int32_t recordNo_ = 0;
  int16_t mask_ = 0;
  std::unique_ptr<TWordCutter> cutter_;
  std::vector<std::u16string> stopWords_;  // sorted by CompareTextBuiltIn
};

// The build for the relation column of that name of the table: its relation table and
// dictionary are the relations the column links (same session); error 50 when it is no
// relation column, 154 when they are not open. See TFullTextScanner::Build.
int32_t BuildRelationFullTextIndex(TQdbRelation& table, const std::u16string& relationColumn,
                                   const TRelationFullTextOptions& options, TRelationFullTextCounts& counts);
