/*
 * Evaluates a search expression by recursive descent, straight into bit sets and without a syntax
 * tree. SearchRelationFullText checks the dictionary and the relation tables, then lets
 * TExpressionSearch read the text. Expression, Term and Factor share the read position and the
 * first syntax error, and each returns a bit set of the same length. A word pattern is turned into
 * word ids by the dictionary, and each id is looked up in the fast index of each table, whose
 * entries give the records to mark. The caller's hits are assigned only after the whole text has
 * been read without an error.
 */
#include "engine/storage/fulltext/QdbRelationFullTextSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/fulltext/QdbFastRelIndex.h"
#include "engine/storage/fulltext/QdbFullTextDictionary.h"
#include "engine/storage/fulltext/QdbWordCutter.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// A relation table with its fast index.
struct TLinkTable {
  TQdbRelation* relation;
  TQdbIndexNo slot;
  bool withMask;
};

// One object serves one Evaluate call, since position_ and error_ are not reset. It keeps a view
// of the text and a reference to the query, so both must outlive it.
class TExpressionSearch {
public:
  TExpressionSearch(TQdbRelationDictionary& dictionary, std::vector<TLinkTable> tables, std::u16string_view text,
                    const TRelationFullTextQuery& query, uint32_t length)
      : dictionary_(dictionary), tables_(std::move(tables)), text_(text), query_(query), length_(length) {}

  // The records found, or the negated code.
  int32_t Evaluate(TQdbBitArray& hits) {
    TQdbBitArray found = Expression();
    SkipBlanks();
    // Whatever the grammar could not take is an error: with the default operators "a b" stops
    // before b and answers -204.
    if (error_ == 0 && position_ < text_.size()) error_ = kSearchTextAfterExpression;
    if (error_ != 0) return -error_;
    TQdbBitArray::AssignBitArray(hits, found);
    int32_t count = 0;
    for (uint32_t bit = 0; bit < length_; ++bit) count += found.TestBit(bit) ? 1 : 0;
    return count;
  }

private:
  TQdbBitArray Empty() const { return TQdbBitArray(length_, false); }
  char16_t AndOp() const { return query_.Operators[0]; }
  char16_t OrOp() const { return query_.Operators[1]; }
  char16_t NotOp() const { return query_.Operators[2]; }

  void SkipBlanks() {
    while (position_ < text_.size() && (text_[position_] == u' ' || text_[position_] == u'\t')) ++position_;
  }
  // Takes op when it is the next token.
  bool Take(char16_t op) {
    // Blanks stay skipped even when op is not found, which is harmless because no token begins
    // with one.
    SkipBlanks();
    if (position_ >= text_.size() || text_[position_] != op) return false;
    ++position_;
    return true;
  }
  bool IsPatternChar(char16_t c) const {
    return c == u'*' || c == u'?' || IsFullTextWordChar(c, query_.ExtendedChars);
  }

  // OR binds loosest: "a+b,c" finds the records with a, and those with both b and c.
  TQdbBitArray Expression() {
    TQdbBitArray result = Term();
    while (error_ == 0 && Take(OrOp())) TQdbBitArray::OrBitArray(result, Term());
    return result;
  }

  TQdbBitArray Term() {
    TQdbBitArray result = Factor();
    while (error_ == 0) {
      if (Take(AndOp())) {
        // NOT after AND has to be taken here: Factor knows no operators and would read an empty
        // word instead. "a,-b" and "a-b" therefore give the same records.
        if (Take(NotOp()))
          TQdbBitArray::AndNotBitArray(result, Factor());
        else
          TQdbBitArray::AndBitArray(result, Factor());
      } else if (Take(NotOp())) {
        TQdbBitArray::AndNotBitArray(result, Factor());
      } else {
        break;
      }
    }
    return result;
  }

  TQdbBitArray Factor() {
    if (Take(u'(')) {
      TQdbBitArray result = Expression();
      // An error from inside the parentheses is kept; only an otherwise good "(a" reports the
      // missing one.
      if (error_ == 0 && !Take(u')')) error_ = kSearchMissingParenthesis;
      return result;
    }
    SkipBlanks();
    // The run is greedy and looks for no operators: with "-" among the extra characters "a-b" is
    // one pattern.
    const size_t start = position_;
    while (position_ < text_.size() && IsPatternChar(text_[position_])) ++position_;
    // Without a word the set stays empty and parsing goes on: "a+" gives the records of a, ",a"
    // gives none.
    TQdbBitArray result = Empty();
    if (position_ > start) MarkWord(text_.substr(start, position_ - start), result);
    return result;
  }

  void MarkWord(std::u16string_view pattern, TQdbBitArray& result) {
    std::u16string word;
    int32_t recNo = 0;
    // The same word and recNo go into each call, and id 0 ends the matches. Marks add up, so a
    // pattern finds the union over its words and tables.
    for (int32_t id = dictionary_.FindWord(pattern, word, recNo); id != 0; id = dictionary_.FindWord(pattern, word, recNo))
      for (const TLinkTable& table : tables_) MarkLinked(table, id, result);
  }

  // Marks the records of the table's fast index entries for wordId.
  void MarkLinked(const TLinkTable& table, int32_t wordId, TQdbBitArray& result) {
    TQdbRelation& relation = *table.relation;
    relation.CheckIndexOpen(table.slot);
    TQdbIndexFile& index = *relation.GetIndexFile(table.slot);
    const TQdbSortDef& def = *index.IndexDef();
    const size_t wordBytes = size_t(def.Level(0).Size);
    // An item has 4 bytes ahead of its levels: the word is level 0 and the record number level 1,
    // so with a 4-byte word the number is at 8.
    const size_t recordAt = 4 + wordBytes;
    record_.assign(size_t(relation.GetRecordSize()), 0);
    relation.SetLink(record_, 2, wordId, false);
    std::vector<uint8_t> probe(size_t(index.IndSize()), 0);
    // The index code itself builds the probe from a row holding just the word link, so its word
    // bytes have the stored form and can be compared with memcmp.
    relation.CalcIndexInfo(record_, def, 0, probe);
    // The search steps overwrite item, while probe must keep the word bytes for the comparison
    // below.
    std::vector<uint8_t> item = probe;
    for (TQdbIndexSearch found = index.Suche_Index(item); found.Found(); found = index.Naechster_Index(item)) {
      // Entries of one word lie together in the index, so the first with another word ends the
      // loop.
      if (std::memcmp(item.data() + 4, probe.data() + 4, wordBytes) != 0) break;
      if (query_.MaskFilter != 0 && (MaskOf(relation, def, item) & query_.MaskFilter) == 0) continue;
      const int32_t recordNo = TvnMemory::ReadInt32(item, recordAt);
      // Record 1 is bit 0. The lower check matters because 0 would wrap around in the subtraction.
      if (recordNo >= 1 && uint32_t(recordNo) <= length_) result.SetBit(uint32_t(recordNo) - 1);
    }
  }

  // The mask level of an item, read back through a row of the relation table.
  uint16_t MaskOf(TQdbRelation& relation, const TQdbSortDef& def, std::span<const uint8_t> item) {
    const TQdbColumnDef& column = *relation.GetColumnDef(kRelationMaskColumn);
    const size_t at = 4 + size_t(def.Level(0).Size) + size_t(def.Level(1).Size);
    TvnMemory::CheckRange(item.size(), at, size_t(def.Level(2).Size));
    // record_ can be reused here because MarkLinked has finished its probe before it reads any
    // mask.
    std::fill(record_.begin(), record_.end(), 0);
    TvnMemory::CheckRange(record_.size(), size_t(column.Position), size_t(def.Level(2).Size));
    // The level's bytes go back to the column's place in the row, so that GetInt16 decodes them as
    // it does for a stored row.
    std::copy_n(item.begin() + std::ptrdiff_t(at), def.Level(2).Size, record_.begin() + column.Position);
    int16_t mask = 0;
    relation.GetInt16(record_, kRelationMaskColumn, mask);
    return uint16_t(mask);
  }

  TQdbRelationDictionary& dictionary_;
  std::vector<TLinkTable> tables_;
  std::u16string_view text_;
  const TRelationFullTextQuery& query_;
  uint32_t length_;
  size_t position_ = 0;
  int16_t error_ = 0;
  std::vector<uint8_t> record_;
};

bool IsRelationTable(TQdbRelation& relation) {
  // The column count is tested first, so that the types of columns 1 and 2 are asked only when
  // both exist.
  return relation.GetColumnCount() >= 2 && relation.GetDataType(1) == ctLink && relation.GetDataType(2) == ctLink;
}

}  // namespace

int32_t SearchRelationFullText(TQdbRelation& dictionary, std::span<TQdbRelation* const> relationTables,
                               std::u16string_view expression, const TRelationFullTextQuery& query,
                               TQdbBitArray& hits) {
  TQdbServices* services = dictionary.Services();
  try {
    if (!dictionary.HasRecordId()) return -kSearchWithoutRecordId;
    std::vector<TLinkTable> tables;
    for (TQdbRelation* relation : relationTables) {
      if (relation == nullptr || !IsRelationTable(*relation))
        return services ? services->SetLastError(TQdbEngineCode::InvalidRelationTable,
                                                 std::u16string_view{})
                        : EngineFailure(TQdbEngineCode::InvalidRelationTable);
      const TQdbIndexNo slot = relation->GetSysIndexNo(2);
      if (!relation->CheckIndexOpen(slot, true))
        return EngineFailure(TQdbEngineCode::InvalidIndexSpecification);
      const TQdbSortDef& def = *relation->GetIndexFile(slot)->IndexDef();
      const bool withMask = IsFastRelIndexDef(def, 2, true);
      // MaskOf reads level 2, so a mask filter requires the index with masks; without a filter
      // either form will do.
      if (!withMask && (query.MaskFilter != 0 || !IsFastRelIndexDef(def, 2, false)))
        return EngineFailure(TQdbEngineCode::InvalidIndexSpecification);
      tables.push_back({relation, slot, withMask});
    }
    TRelationFullTextQuery effective = query;
    // AndOp, OrOp and NotOp index positions 0 to 2, so a string of any other length is replaced by
    // the default operators. The caller's query stays unchanged.
    if (effective.Operators.size() != 3) effective.Operators = TRelationFullTextQuery{}.Operators;
    TQdbRelationDictionary words(dictionary);
    return TExpressionSearch(words, std::move(tables), expression, effective, hits.Length()).Evaluate(hits);
  } catch (const EQdbEngine& e) {
    return services ? services->SetLastError(e) : -e.Code();
  } catch (const Exception& e) {
    return services ? services->SetLastError(TQdbEngineCode::Exception, {e.Message()})
                    : EngineFailure(TQdbEngineCode::Exception);
  }
}
