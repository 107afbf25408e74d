// The heap data file of every level and encryption (FuzzDataFiles.h tells what is done).
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "fuzz/FuzzDataFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::FuzzDataFile<TQdbHeapDataFile>({data, size}, "table.qdbt");
}
