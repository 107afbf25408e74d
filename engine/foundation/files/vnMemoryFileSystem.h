#pragma once
// The process-wide store of files kept in memory: a root directory whose entries are
// subdirectories and files, each owned by the directory that names it, with names compared
// without regard to case and "/" between the parts of a path. The store is created when the
// program starts and freed when it ends. Nothing in the engine reads or writes files through
// it yet, so it offers its structure only: whoever adds file operations takes the store's
// critical section around every one of them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/TvnCriticalSection.h"
#include "platform/rtl/StringList.h"

// A file of the store: its bytes.
class TvnMemoryFile : public TObject {
public:
  std::vector<uint8_t> Data;
};

// A directory: a list of entry names (case-insensitive) whose objects, subdirectories or
// files, the directory owns. Deleting an entry or clearing the list frees the objects.
class TvnMemoryDirectory : public TStringList {
public:
  TvnMemoryDirectory() = default;
  ~TvnMemoryDirectory() override;

  // Adds Name with its entry; -1 (Entry freed, nothing added) when the name is taken.
  int AddEntry(const std::u16string& Name, std::unique_ptr<TObject> Entry);
  // The entry of a name, nullptr when there is none.
  TObject* FindEntry(std::u16string_view Name) const;

  void Delete(int index) override;
  void Clear() override;

private:
  std::vector<std::unique_ptr<TObject>> FOwned;
};

class TvnMemoryFileImpl {
public:
  TvnMemoryFileImpl() = default;
  TvnMemoryFileImpl(const TvnMemoryFileImpl&) = delete;
  TvnMemoryFileImpl& operator=(const TvnMemoryFileImpl&) = delete;

  char16_t Slash() const { return FSlash; }
  TvnCriticalSection& CriticalSection() { return FCriticalSection; }
  TvnMemoryDirectory& RootDirectory() { return *FRootDirectory; }

private:
  // Declared first so that it is freed last, after the root directory.
  TvnCriticalSection FCriticalSection;
  char16_t FSlash = u'/';
  std::unique_ptr<TvnMemoryDirectory> FRootDirectory = std::make_unique<TvnMemoryDirectory>();
};

// The store of the process.
TvnMemoryFileImpl& MemoryFileStore();
