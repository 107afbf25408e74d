// The index file of a relation. Input: u8 table level (1 to 6 by its low bits), then the
// file. It is opened (page 0, the tree header and the definition block), checked, walked
// forward and backward, searched for each item met, and then takes a changed copy of its first
// item and loses it again, and is flushed. Items compare by their bytes, as the seeds are
// written.
#include <cstdint>
#include <vector>

#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "fuzz/FuzzStorage.h"
#include "fuzz/FuzzTrees.h"

namespace {

TQdbServices& Services() {
  static TQdbServices services{1};
  return services;
}

void Walk(TQdbIndexFile& index) {
  const TQdbLongIndexInfo item = index.GetWorkInfo(0);
  const TQdbLongIndexInfo found = index.GetWorkInfo(1);
  std::int64_t walked = 0;
  for (TQdbIndexSearch r = index.Erster_Index(item); r.Found() && walked < fuzzing::kMaxWalk; r = index.Naechster_Index(item), ++walked) {
    std::copy(item.begin(), item.end(), found.begin());
    index.Suche_Index(found);
  }
  walked = 0;
  for (TQdbIndexSearch r = index.Letzter_Index(item); r.Found() && walked < fuzzing::kMaxWalk; r = index.Vorheriger_Index(item))
    ++walked;
}

void Change(TQdbIndexFile& index) {
  const TQdbLongIndexInfo item = index.GetWorkInfo(2);
  if (!index.Erster_Index(item).Found()) return;
  // The next record number, wrapping at the largest (a stored item may hold any).
  SetDateiVerweis(item, std::int32_t(std::uint32_t(DateiVerweis(item)) + 1u));
  index.Add_Index(item);
  index.Loesche_Index(item);
  index.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::int16_t level = std::int16_t(1 + input.Byte() % 6);
  fuzzing::Tolerate([&] {
    TQdbIndexFile index(&Services(), level, fuzzing::TFuzzStorage::Client("table!index.qdbi", input.Rest()));
    index.SetName(u"index");
    index.SetFileName(fuzzing::Folder().file16("table!index.qdbi"));
    index.SetCompareFunction(testing_support::BytesLess());
    if (index.Open().Failed()) return;
    std::int64_t count = 0, wrongSort = 0;
    fuzzing::Tolerate([&] { index.Check(count, wrongSort); });
    Walk(index);
    Change(index);
    index.Close();
  });
  return 0;
}
