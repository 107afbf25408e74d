#pragma once
// A dictionary in memory for the full-text index file's target and its seeds: words in the
// built-in collation's order, ids from 1 in order of arrival (so ids and positions differ).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/fulltext/QdbFullTextDictionary.h"

namespace fuzzing {

class TMemoryDictionary : public IQdbFullTextDictionary {
public:
  bool Wide() const override { return true; }
  TLocaleId Locale() const override { return BuiltInLocaleId; }
  TStrCmpOptions Options() const override { return 0; }
  int32_t MaxLength() const override { return 40; }
  void BeginWrite() override {}
  void EndWrite() override {}
  int32_t FindWordId(std::u16string_view word) override {
    const auto at = Find(word);
    return at != FWords.end() && Same(at->first, word) ? at->second : 0;
  }
  int32_t AppendWord(std::u16string_view word) override {
    const std::u16string cut(word.substr(0, size_t(MaxLength())));
    FWords.insert(Find(cut), {cut, ++FLastId});
    return FLastId;
  }
  // recNo is the 1-based position of the word delivered last.
  int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) override {
    const std::u16string prefix(pattern.substr(0, pattern.find_first_of(u"*?")));
    size_t at = recNo == 0 ? size_t(Find(prefix) - FWords.begin()) : size_t(recNo);
    for (; at < FWords.size(); ++at) {
      const std::u16string& candidate = FWords[at].first;
      if (CompareTerminatedW(candidate, prefix + u'\0', 0, BuiltInLocaleId) > 0) break;
      if (!LocaleMatchPatternW(candidate, pattern, u'\0', u'*', u'?', 0, BuiltInLocaleId)) continue;
      word = candidate;
      recNo = int32_t(at + 1);
      return FWords[at].second;
    }
    return 0;
  }
  void Clear() override { FWords.clear(); }

private:
  static bool Same(std::u16string_view a, std::u16string_view b) { return BuiltInCompareW(a, b, 0) == 0; }
  std::vector<std::pair<std::u16string, int32_t>>::iterator Find(std::u16string_view word) {
    return std::lower_bound(FWords.begin(), FWords.end(), word,
                            [](const auto& entry, std::u16string_view w) { return BuiltInCompareW(entry.first, w, 0) < 0; });
  }

  std::vector<std::pair<std::u16string, int32_t>> FWords;
  int32_t FLastId = 0;
};

// The texts the target and the seeds scan: words of a few records over the columns.
inline const std::u16string kFullTextSample[] = {
    u"Az ember tragédiája, drámai költemény", u"Egri csillagok; regény", u"A Pál utcai fiúk - ifjúsági regény",
    u"Édes Anna, regény", u"Tündérkert* és ?",
};

// A dictionary holding the words of the sample texts, given ids in the same order wherever
// it is made, so that the seeds' items and the target's dictionary agree.
inline std::unique_ptr<TMemoryDictionary> SampleDictionary() {
  auto dictionary = std::make_unique<TMemoryDictionary>();
  for (const std::u16string& text : kFullTextSample) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of(u" ,;-*?", start);
      if (end == std::u16string::npos) end = text.size();
      const std::u16string word = text.substr(start, end - start);
      if (!word.empty() && dictionary->FindWordId(word) == 0) dictionary->AppendWord(word);
      start = end + 1;
    }
  }
  return dictionary;
}

}  // namespace fuzzing
