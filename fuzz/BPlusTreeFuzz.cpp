// The B+-tree of variable-size items. Input: u8 header offset in page 0 (by its low bits),
// u16 length of the index file, the file, then items to insert and delete, each a u8 length
// and its bytes.
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "fuzz/FuzzTrees.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint16_t offset = std::uint16_t(input.Byte() % 4 * 8);
  const fuzzing::TInput file = input.Take(input.Word());
  std::vector<std::vector<std::uint8_t>> items;
  while (!input.Rest().empty() && items.size() < 64) {
    const fuzzing::TInput item = input.Take(input.Byte());
    items.emplace_back(item.begin(), item.end());
  }
  auto storage = fuzzing::TFuzzStorage::Client("tree.qdbi", file);
  fuzzing::Tolerate([&] {
    storage->SetPageSize(4096);
    storage->Open(false, false);
    TQdbBPlusTree tree(*storage, 6, offset, testing_support::BytesLess());
    tree.Open(nullptr);
    const std::size_t bufferSize = std::size_t(tree.GetPageSize());
    std::int64_t count = 0;
    const bool checked = fuzzing::TreeCheckPasses(tree, count) && count == tree.GetItemCount();
    fuzzing::WalkTree(tree, bufferSize, [&] { return std::size_t(tree.FoundSize()); }, true, checked,
                      count);
    fuzzing::ChangeTree(tree, items, bufferSize, true, checked);
  });
  return 0;
}
