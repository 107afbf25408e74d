// The full-text index file of a table. Input: u8 choice, then the file. It is opened (page 0:
// the level, the tree header, the column list, the separators, the dictionary name), its tree
// checked and walked item by item through the search interface, and searched by set and by
// iteration; with choice bit 0 a record's words are added and removed again through the keyword
// buffer (over a dictionary in memory) and the file flushed.
#include <cstdint>
#include <limits>

#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/fulltext/QdbFTIndex.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "fuzz/FuzzFullText.h"
#include "fuzz/FuzzStorage.h"
#include "fuzz/FuzzTrees.h"

namespace {

void Walk(TQdbFulltextIndex& index) {
  TQdbFullTextItem item;
  int32_t word = std::numeric_limits<int32_t>::min(), record = std::numeric_limits<int32_t>::min();
  for (std::int64_t walked = 0; walked < fuzzing::kMaxWalk && index.FindItem(word, record, item); ++walked) {
    // Only forward: an item before the key asked for ends the walk.
    if (item.WordId < word || (item.WordId == word && item.RecordNo < record)) return;
    if (item.RecordNo == std::numeric_limits<int32_t>::max()) {
      if (item.WordId == std::numeric_limits<int32_t>::max()) return;
      word = item.WordId + 1;
      record = std::numeric_limits<int32_t>::min();
    } else {
      word = item.WordId;
      record = item.RecordNo + 1;
    }
  }
}

void Search(TQdbFulltextIndex& index) {
  TQdbFulltextResult result(64);
  index.Search(u"reg* -anna, ?gri", kAllFullTextColumns, result);
  TQdbBookmarkList bookmarks;
  index.Search(u"regény+csillag*", index.CalcColumnMask({1}), bookmarks, nullptr);
}

void Change(TQdbFulltextIndex& index) {
  if (index.Columns().empty()) return;
  TQdbBlobDataList texts;
  for (const std::u16string& text : fuzzing::kFullTextSample) texts.push_back({index.Columns().front(), {}, text});
  index.StartScan();
  index.InsertStrings(texts, 3);
  index.ApplyScan();
  index.StartScan();
  index.RemoveStrings(texts, 3);
  index.ApplyScan();
  index.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint8_t choice = input.Byte();
  fuzzing::Tolerate([&] {
    TQdbFulltextIndex index(u"Text", fuzzing::TFuzzStorage::Client("table!Text.qdbf", input.Rest()), 6);
    index.SetFileName(fuzzing::Folder().file16("table!Text.qdbf"));
    index.Open();
    index.SetDictionary(fuzzing::SampleDictionary());
    index.Separators();
    std::int64_t count = 0, wrongSort = 0;
    fuzzing::Tolerate([&] { index.CheckTree(count, wrongSort); });
    fuzzing::Tolerate([&] { Walk(index); });
    fuzzing::Tolerate([&] { Search(index); });
    if (choice & 1) Change(index);
    index.Close();
  });
  return 0;
}
