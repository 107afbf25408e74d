#pragma once
// TKeywordBuffer: the word changes of one full-text scan, collected in memory so that a
// whole scan costs one dictionary lookup per distinct word and one tree update per (word,
// record) pair. Words are kept in the order of the keyword column's collation (words equal
// under it are one word); each word has a chain of reference entries, one per record it was
// changed in, newest first.
//
// A reference entry counts the frequency change of the word in its record and which columns
// changed and hold the word afterwards, as column bits (the j-th indexed column has bit j).
// Within one record, a removal (delta below 0) in a column other than the one counted last
// marks that column changed and no longer holding the word; an addition marks its column
// changed and holding the word, except that an addition that brings the count of the column
// counted last back to 0 (a removal undone) takes the column out of both sets.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/text/vnCollation.h"

struct TKeywordReference {
  int32_t RecordNo = 0;
  // Saturating at -32768 and 32767.
  int16_t FrequencyChange = 0;
  int16_t LastColumn = 0;
  int16_t ColumnCount = 0;  // the count in LastColumn
  uint64_t ChangedColumns = 0;
  uint64_t PresentColumns = 0;
  int32_t Previous = -1;  // the word's older entry, -1 none
};

class TKeywordBuffer {
public:
  TKeywordBuffer();
  TKeywordBuffer(const TKeywordBuffer&) = delete;
  TKeywordBuffer& operator=(const TKeywordBuffer&) = delete;

  // The keyword column's collation; changing it empties the buffer.
  void SetCollation(TLocaleId locale, TStrCmpOptions options);
  TLocaleId LocaleId() const { return locale_; }
  TStrCmpOptions StrCmpOptions() const { return options_; }

  void Clear();
  int32_t WordCount() const { return static_cast<int32_t>(words_.size()); }
  bool Empty() const { return words_.empty(); }

  // Adds delta to the frequency of word in recordNo, counted in column columnNo whose column
  // bit is columnBit.
  void ChangeWordFrequency(std::u16string_view word, int32_t recordNo, int16_t columnNo, uint64_t columnBit,
                           int16_t delta);

  // Drops the reference entries of every word whose frequency over the scanned records is
  // above limit. Those frequencies are not counted (they stay 0): a limit of 0 or more drops
  // nothing.
  void EliminateFrequentWords(int32_t limit);

  // Calls visit for every word in collation order with its reference entries, newest first.
  void ForEachWord(const std::function<void(const std::u16string& word,
                                            const std::vector<const TKeywordReference*>& references)>& visit) const;

private:
  struct TKeywordNode {
    int32_t Frequency = 0;
    int32_t LastReference = -1;
  };
  struct TWordLess {
    const TKeywordBuffer* buffer;
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };

  TLocaleId locale_ = BuiltInLocaleId;
  TStrCmpOptions options_ = 0;
  std::map<std::u16string, TKeywordNode, TWordLess> words_;
  std::vector<TKeywordReference> references_;
};
