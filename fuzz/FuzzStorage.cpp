/*
 * Gives the process one page manager and one file system, both made on first use, and puts each
 * new client storage on them.
 */
#include "fuzz/FuzzStorage.h"

#include <filesystem>

namespace fuzzing {

TQdbPageManager& TFuzzStorage::PageManager() {
  static TQdbPageManager manager;
  // The initialiser of a static runs once, so client 1 is registered a single time, before a
  // storage made below uses that number.
  static const bool registered = (manager.RegisterClient(1, 4096), true);
  (void)registered;
  return manager;
}

TvnOSFileSystem& TFuzzStorage::FileSystem() {
  static TvnOSFileSystem fileSystem;
  static const bool based = (fileSystem.SetBaseDirectory(Folder().path16()), true);
  (void)based;
  return fileSystem;
}

std::unique_ptr<TQdbClientStorage> TFuzzStorage::Client(const std::string& name, TInput bytes) {
  WriteFile(name, bytes);
  auto storage = std::make_unique<TQdbClientStorage>(PageManager(), FileSystem(), 1, nullptr);
  storage->SetName(Folder().file16(name));
  return storage;
}

std::unique_ptr<TQdbClientStorage> TFuzzStorage::NewClient(const std::string& name) {
  // A missing file is no error here: remove just answers false.
  std::filesystem::remove(Folder().file(name));
  auto storage = std::make_unique<TQdbClientStorage>(PageManager(), FileSystem(), 1, nullptr);
  storage->SetName(Folder().file16(name));
  return storage;
}

}  // namespace fuzzing
