// The B-tree of fixed-size items. Input: u8 version (1 to 6 by its low bits), u16 length of
// the index file, the file, then keys of the tree's key size to insert and delete.
#include "engine/storage/indexes/QdbBTree.h"
#include "fuzz/FuzzTrees.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint16_t version = std::uint16_t(1 + input.Byte() % 6);
  const fuzzing::TInput file = input.Take(input.Word());
  auto storage = fuzzing::TFuzzStorage::Client("tree.qdbi", file);
  fuzzing::Tolerate([&] {
    storage->SetPageSize(4096);
    storage->Open(false, false);
    TQdbBTree tree(*storage, version, std::int16_t(version <= 3 ? 0 : 6), testing_support::BytesLess());
    tree.Open(nullptr);
    const std::size_t keySize = std::size_t(tree.KeySize());
    std::int64_t count = 0;
    const bool checked = fuzzing::TreeCheckPasses(tree, count);
    fuzzing::WalkTree(tree, keySize, [&] { return keySize; }, false, checked, count);
    std::vector<std::vector<std::uint8_t>> items;
    for (fuzzing::TInput rest = input.Rest(); rest.size() >= keySize && items.size() < 64; rest = rest.subspan(keySize))
      items.emplace_back(rest.begin(), rest.begin() + std::ptrdiff_t(keySize));
    fuzzing::ChangeTree(tree, items, keySize, false, checked);
  });
  return 0;
}
