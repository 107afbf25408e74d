/*
 * Stores word changes in two containers: an ordered map from word to node, and one flat vector of
 * entries shared by all words. A node holds the index of its word's newest entry and each entry
 * the index of the one before, so the chains survive a growing vector. ChangeWordFrequency looks
 * at that newest entry only, and ForEachWord follows the chains from it.
 */
#include "engine/storage/fulltext/QdbKeywordBuffer.h"

#include <algorithm>

namespace {

constexpr size_t kReferenceCapacity = 1000;

// Callers add two int16_t values in int, so the sum is exact before it is clamped: 32767 + 1 stays
// 32767.
int16_t Saturated(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

}  // namespace

bool TKeywordBuffer::TWordLess::operator()(const std::u16string& a, const std::u16string& b) const {
  return LocaleCompareW(a, b, buffer->options_, buffer->locale_) < 0;
}

TKeywordBuffer::TKeywordBuffer() : words_(TWordLess{this}) { references_.reserve(kReferenceCapacity); }

void TKeywordBuffer::SetCollation(TLocaleId locale, TStrCmpOptions options) {
  // The map must be empty before the collation changes, because its nodes are ordered by the old
  // one.
  Clear();
  locale_ = locale;
  options_ = options;
}

void TKeywordBuffer::Clear() {
  words_.clear();
  references_.clear();
}

void TKeywordBuffer::ChangeWordFrequency(std::u16string_view word, int32_t recordNo, int16_t columnNo,
                                         uint64_t columnBit, int16_t delta) {
  auto node = words_.try_emplace(std::u16string(word)).first;
  int32_t& last = node->second.LastReference;
  // Only the newest entry is compared: records 5, 6, 5 give a word three entries, so a record's
  // changes should come together.
  if (last < 0 || references_[size_t(last)].RecordNo != recordNo) {
    references_.push_back(TKeywordReference{recordNo, delta, columnNo, delta, columnBit,
                                            delta < 0 ? 0 : columnBit, last});
    last = static_cast<int32_t>(references_.size()) - 1;
    return;
  }
  TKeywordReference& ref = references_[size_t(last)];
  ref.FrequencyChange = Saturated(ref.FrequencyChange + delta);
  const bool sameColumn = ref.LastColumn == columnNo;
  if (sameColumn) {
    ref.ColumnCount = Saturated(ref.ColumnCount + delta);
  } else {
    ref.LastColumn = columnNo;
    ref.ColumnCount = delta;
  }
  if (delta < 0) {
    if (!sameColumn) {
      ref.ChangedColumns |= columnBit;
      ref.PresentColumns &= ~columnBit;
    }
  } else if (sameColumn && ref.ColumnCount == 0) {
    // Removal then addition in one column: the count goes from -1 to 0, and both bits are cleared.
    ref.ChangedColumns &= ~columnBit;
    ref.PresentColumns &= ~columnBit;
  } else {
    ref.ChangedColumns |= columnBit;
    ref.PresentColumns |= columnBit;
  }
}

void TKeywordBuffer::EliminateFrequentWords(int32_t limit) {
  for (auto& [word, node] : words_)
    if (node.Frequency > limit) node.LastReference = -1;
}

void TKeywordBuffer::ForEachWord(
    const std::function<void(const std::u16string&, const std::vector<const TKeywordReference*>&)>& visit) const {
  std::vector<const TKeywordReference*> chain;
  for (const auto& [word, node] : words_) {
    chain.clear();
    // The pointers handed to visit stay valid only while no entry is added.
    for (int32_t i = node.LastReference; i >= 0; i = references_[size_t(i)].Previous)
      chain.push_back(&references_[size_t(i)]);
    visit(word, chain);
  }
}
