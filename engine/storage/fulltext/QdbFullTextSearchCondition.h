#pragma once
// Full-text search conditions: a search expression parsed into terms and evaluated against a
// full-text index, either as a set (TQdbFulltextResult) or by iterating over the matching
// record numbers (into a bookmark list).
//
// Expression syntax. Tokens are separated by the index's separator characters, except that
// "," "+" "/" "-" are tokens of their own and the jokers "*" (any run of characters) and "?"
// (one character) belong to words. "/" means the same as "+".
//   condition := term { [","] term }      every term must hold
//   term      := "-" word                 the word must not occur
//              | ["+"] word { "+" word }  any of the words may occur
// Parsing never fails: unknown characters are separators, a "-" without a word excludes the
// empty word, and a term position without any word is skipped.
//
// The index is reached through IQdbFullTextSearchIndex, which the full-text index file
// implements.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/text/vnCollation.h"

class TQdbBookmarkList;
class TQdbFulltextResult;

// Every column bit: the column mask of a search over all indexed columns.
inline constexpr uint64_t kAllFullTextColumns = ~uint64_t{0};

// One item of a full-text index tree. Items are ordered by word id, then record number.
struct TQdbFullTextItem {
  int32_t RecordNo = 0;
  int32_t WordId = 0;
  // The columns containing the word, as column bits (every bit for levels up to 5).
  uint64_t Columns = 0;
  // How often the record holds the word (as stored: capped).
  int32_t Frequency = 0;
};

// What a search needs of a full-text index.
class IQdbFullTextSearchIndex {
public:
  virtual ~IQdbFullTextSearchIndex() = default;
  // The table level; up to 5 items carry no column information.
  virtual int16_t Version() const = 0;
  // The whole separator set the index cuts words at (the control part included).
  virtual std::u16string SearchSeparators() const = 0;
  // The locale whose ligatures the keyword buffer expands.
  virtual TLocaleId KeywordLocale() const = 0;
  // Number of items in the index tree.
  virtual int32_t ItemCount() = 0;
  // Enumerates the dictionary words matching pattern in word-index order: start with an
  // empty word and recNo 0, then pass back what the previous call left there (the word and
  // its dictionary record number, the continuation key). Answers the matching word's id,
  // the dictionary record's record id; 0 when none is left.
  virtual int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) = 0;
  // The first item whose key is at or after (wordId, recordNo); false when none is.
  virtual bool FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) = 0;
};

// A part of a condition. Iteration (Reset, FindNext, GetRecordNo, GetRank) and TestRecord
// look at items whose columns meet the column mask given to Prepare; Evaluate takes its own.
// Using a term that is not prepared raises EInvalidOperation.
class TQdbFullTextTerm {
public:
  virtual ~TQdbFullTextTerm() = default;
  virtual int32_t GetRecordNo() const = 0;
  virtual int32_t GetRank() const = 0;
  virtual void Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) = 0;
  virtual void Unprepare() = 0;
  // Whether recordNo satisfies the term; leaves the iteration where it was.
  virtual bool TestRecord(int32_t recordNo) = 0;
  virtual void Reset() = 0;
  // The next record satisfying the term; false when none is left.
  virtual bool FindNext() = 0;
  // Fills result (its MaxRecordCount records) with the records satisfying the term.
  virtual void Evaluate(uint64_t columnMask, TQdbFulltextResult& result) = 0;
  // True for a term that holds for records lacking a word.
  virtual bool IsExcluding() const { return false; }
};

// One word pattern; excluded: the word must not occur.
class TQdbFullTextAtom : public TQdbFullTextTerm {
public:
  TQdbFullTextAtom(int16_t version, std::u16string word, bool excluded);

  const std::u16string& Word() const { return word_; }
  bool Excluded() const { return excluded_; }

  int32_t GetRecordNo() const override { return recordNo_; }
  int32_t GetRank() const override { return 1; }
  void Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) override;
  void Unprepare() override;
  bool TestRecord(int32_t recordNo) override;
  void Reset() override;
  // Not excluded: the records holding a matching word, word by word. Excluded: the records
  // the index knows that hold none (a record with no indexed word at all is not known).
  bool FindNext() override;
  void Evaluate(uint64_t columnMask, TQdbFulltextResult& result) override;
  bool IsExcluding() const override { return excluded_; }

private:
  IQdbFullTextSearchIndex& Index() const;
  bool Counts(const TQdbFullTextItem& item, uint64_t columnMask) const;
  bool ContainsWord(int32_t recordNo);
  void NextWord();
  bool NextItemOfWord();
  bool NextRecordWithoutWord();

  int16_t version_;
  bool excluded_;
  std::u16string word_;
  IQdbFullTextSearchIndex* fulltextIndex_ = nullptr;
  uint64_t columnMask_ = kAllFullTextColumns;
  // Iteration: the current dictionary word and tree item.
  int32_t wordId_ = 0;
  std::u16string currentWord_;
  int32_t currentRecNo_ = 0;
  TQdbFullTextItem indexInfo_;
  bool itemStarted_ = false;
  int32_t recordNo_ = 0;
  // Iteration of an excluded atom: records holding the word, and those delivered.
  TQdbBitArray wordRecords_{0, true};
  TQdbBitArray delivered_{0, true};
};

// Word patterns of which any may occur.
class TQdbFullTextOrList : public TQdbFullTextTerm {
public:
  void Add(std::unique_ptr<TQdbFullTextAtom> word) { words_.push_back(std::move(word)); }
  int32_t WordCount() const { return static_cast<int32_t>(words_.size()); }
  const TQdbFullTextAtom& Word(int32_t index) const { return *words_.at(static_cast<size_t>(index)); }

  int32_t GetRecordNo() const override;
  int32_t GetRank() const override;
  void Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) override;
  void Unprepare() override;
  bool TestRecord(int32_t recordNo) override;
  void Reset() override;
  // The records of the first word, then those of the next, and so on: a record holding two
  // of the words comes twice.
  bool FindNext() override;
  void Evaluate(uint64_t columnMask, TQdbFulltextResult& result) override;

private:
  std::vector<std::unique_ptr<TQdbFullTextAtom>> words_;
  size_t currentWordIdx_ = 0;
};

// Terms that must all hold. A condition without terms holds for no record.
class TQdbFullTextSearchCondition {
public:
  void Add(std::unique_ptr<TQdbFullTextTerm> term) { terms_.push_back(std::move(term)); }
  int32_t TermCount() const { return static_cast<int32_t>(terms_.size()); }
  const TQdbFullTextTerm& Term(int32_t index) const { return *terms_.at(static_cast<size_t>(index)); }

  void Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask = kAllFullTextColumns);
  void Unprepare();
  // Iteration is driven by the first term that does not exclude a word (the first term when
  // all do); the others test its records.
  void Reset();
  bool FindNext();
  int32_t RecordNo() const;
  // The mean of the terms' ranks.
  int32_t Rank() const;
  bool TestRecord(int32_t recordNo);
  // The first term into result, each further one into a result of the same size ANDed in.
  void Evaluate(uint64_t columnMask, TQdbFulltextResult& result);

private:
  std::vector<std::unique_ptr<TQdbFullTextTerm>> terms_;
  size_t driver_ = 0;
};

class TQdbFullTextSearchConditionParser {
public:
  // separators: the index's whole separator set.
  TQdbFullTextSearchConditionParser(int16_t version, std::u16string separators);

  void SetSearchConditionText(std::u16string text);
  std::unique_ptr<TQdbFullTextSearchCondition> ParseSearchCondition();
  // The term at the current token; null when the token starts no term (a "," or a "+"
  // without a word).
  std::unique_ptr<TQdbFullTextTerm> ParseTerm();

private:
  void NextToken();
  bool IsSeparator(char16_t ch) const;
  bool TokenIsWord() const;

  int16_t version_;
  std::u16string separators_;
  std::u16string searchConditionText_;
  size_t position_ = 0;  // 0-based index of the next character
  std::u16string lastTokenString_;
};

// The index's Search operations. Both expand the expression's ligatures under the index's
// keyword locale, parse it and prepare the condition with the index.
//
// Iteration: every record the condition finds is appended to bookmarks once (records
// already there before are not looked at) and, with a relevance list, the condition's rank
// is appended to that. Only items whose columns meet columnMask count.
void SearchFullTextIndex(IQdbFullTextSearchIndex& index, std::u16string_view searchExpression,
                         uint64_t columnMask, TQdbBookmarkList& bookmarks,
                         std::vector<int32_t>* relevanceList);
// Set evaluation into result (its MaxRecordCount records).
void SearchFullTextIndex(IQdbFullTextSearchIndex& index, std::u16string_view searchExpression,
                         uint64_t columnMask, TQdbFulltextResult& result);
