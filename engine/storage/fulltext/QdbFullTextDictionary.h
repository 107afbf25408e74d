#pragma once
// The dictionary of a full-text index: a table with one record per word, the word in its
// first column (the keyword column, an 8-bit or a wide string), the record id as the word's
// id, and an index whose first level is the keyword column (the word index). Full-text index
// files store word ids only; the word scanner of relation columns writes its dictionaries
// the same way.
//
// Words are compared under the keyword column's collation over at most the column's length:
// a longer word stands for its first MaxLength characters.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/storage/indexes/QdbIndexFile.h"

class TQdbRelation;
class TQdbSortDef;

// The result of a table operation, a failure raised as EQdbEngine: the silent code 9999 when
// the table recorded it (-9999), else the negated code.
int32_t CheckTableResult(int32_t result);
// The value of a typed table result, a failure raised as above.
int32_t CheckTableResult(TQdbEngineResult result);

class IQdbFullTextDictionary {
public:
  virtual ~IQdbFullTextDictionary() = default;
  // The keyword column is a wide string (else 8-bit, code page 1252).
  virtual bool Wide() const = 0;
  // The keyword column's collation.
  virtual TLocaleId Locale() const = 0;
  virtual TStrCmpOptions Options() const = 0;
  // Characters the keyword column holds.
  virtual int32_t MaxLength() const = 0;
  // The write lock around changes (waiting); a refusal raises EQdbEngine 9999 (the table
  // recorded why).
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  // The id of the word equal to `word`, 0 when the dictionary lacks it.
  virtual int32_t FindWordId(std::u16string_view word) = 0;
  // Appends `word` (cut to MaxLength) with a new record id; answers that id.
  virtual int32_t AppendWord(std::u16string_view word) = 0;
  // Enumerates the words matching `pattern` ("*" any run of characters, "?" one character,
  // under the collation) in word-index order: the first call passes an empty word and
  // recNo 0, every later one what the previous call left there. Answers the matching word's
  // record id and leaves the word and its record number (the continuation key) in word and
  // recNo; 0 when none is left.
  virtual int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) = 0;
  // Removes every word.
  virtual void Clear() = 0;
};

// The dictionary as a table of the session, reached through its relation (not owned).
// Its changes are no part of a transaction the session runs: between BeginWrite and EndWrite
// the dictionary table logs nothing and keeps no lock for the transaction. A word appended for
// a record change that is undone later stays, unused; the undo of that change (even at the
// next open, after a crash) needs it to find the record's items again.
class TQdbRelationDictionary : public IQdbFullTextDictionary {
public:
  // Raises EQdbEngine 64 when the table has no record-id column, Exception when its first
  // column is no string or no index has the keyword column as its first level (ascending).
  explicit TQdbRelationDictionary(TQdbRelation& relation);
  ~TQdbRelationDictionary() override;

  bool Wide() const override { return wide_; }
  TLocaleId Locale() const override { return locale_; }
  TStrCmpOptions Options() const override { return options_; }
  int32_t MaxLength() const override { return maxLength_; }
  void BeginWrite() override;
  void EndWrite() override;
  int32_t FindWordId(std::u16string_view word) override;
  int32_t AppendWord(std::u16string_view word) override;
  int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) override;
  void Clear() override;

  TQdbRelation& Relation() const { return relation_; }
  TQdbIndexNo WordIndexNo() const { return wordIndexNo_; }
  // The word of a record buffer and the buffer's word set (cut to MaxLength).
  std::u16string WordOf(std::span<const uint8_t> record) const;
  void PutWord(std::span<uint8_t> record, std::u16string_view word) const;

private:
  // The open word index (EQdbEngine 9999 when it cannot be opened).
  TQdbIndexFile& WordIndex();
  // The first index item at or after (word, recNo) into found; false when there is none.
  bool Seek(std::u16string_view word, int32_t recNo, TQdbLongIndexInfo found);
  // The first index item after the one of record recNo holding word into found.
  bool SeekAfter(std::u16string_view word, int32_t recNo, TQdbLongIndexInfo found);
  // Reads record recNo into record_; its record id.
  int32_t ReadWordRecord(int32_t recNo);
  // Ends a BeginWrite: the session's transaction is in force again after the outermost one.
  void EndTransactionPause();

  TQdbRelation& relation_;
  // The session's isolation level while a write runs outside its transaction.
  TQdbIsolationLevel isolation_ = tilNone;
  int32_t writeDepth_ = 0;
  bool wide_ = false;
  TLocaleId locale_ = BuiltInLocaleId;
  TStrCmpOptions options_ = 0;
  int32_t maxLength_ = 0;
  TQdbIndexNo wordIndexNo_ = -1;
  // The word index's definition cut to its first level: items agree on the word.
  std::unique_ptr<TQdbSortDef> wordLevel_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> probe_;
};
