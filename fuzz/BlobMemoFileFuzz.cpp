// Blob and memo files. Input: u8 choice (bit 0 memo, bit 1 table level 4 rather than 6,
// bit 2 encrypted blocks), then the file. The file is opened, its block list made, every value
// a block could start read, and values written, replaced and released.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "fuzz/FuzzStorage.h"

namespace {

constexpr int32_t kMaxValuesRead = 256;

void ReadValues(TQdbBlockedBinaryFile& file) {
  std::vector<TQdbBlockInfo> blocks;
  int32_t count = 0, firstFree = 0;
  file.CreateBlockList(blocks, count, firstFree);
  std::string value;
  const int32_t last = std::min(file.LastBlock(), kMaxValuesRead);
  for (int32_t n = 0; n <= last; ++n) {
    file.ReadString(n, value);
    if (auto* memo = dynamic_cast<TQdbMemoFile*>(&file)) {
      memo->ReadMemo(n, value, 100, true);
      memo->CalcMemoLength(n);
    } else if (auto* blob = dynamic_cast<TQdbBlobFile*>(&file)) {
      blob->CalcBlobLength(n);
      blob->ReadBlobType(n);
    }
  }
}

void ChangeValues(TQdbBlockedBinaryFile& file) {
  const std::string text(700, 'x');
  const int32_t first = file.WriteString(0, text).Number();
  file.WriteString(1, "short\r\nvalue");
  file.WriteString(first > 0 ? first : 0, "replaced");
  file.ReleaseChain(std::min(file.LastBlock(), 2));
  file.Update();
  file.Undo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint8_t choice = input.Byte();
  const bool memo = choice & 1;
  auto storage = fuzzing::TFuzzStorage::Client(memo ? "values.qdbm" : "values.qdbb", input.Rest());
  std::unique_ptr<TQdbBlockedBinaryFile> file;
  if (memo)
    file = std::make_unique<TQdbMemoFile>(std::move(storage));
  else
    file = std::make_unique<TQdbBlobFile>(std::move(storage));
  file->SetVersion(choice & 2 ? 4 : 6);
  TvnCryptor cryptor;
  if (choice & 4) {
    cryptor.SetEncryptionMethod(emBlowfish);
    cryptor.SetKey(fuzzing::kTableKey);
    cryptor.Initialize();
    file->SetEncryption(cryptor.Encryption());
  }
  fuzzing::Tolerate([&] {
    if (file->Open(false, false).Failed()) return;
    ReadValues(*file);
    ChangeValues(*file);
    ReadValues(*file);
    file->Close();
  });
  return 0;
}
