// The B+ data file of levels 5 and 6 with and without encryption (FuzzDataFiles.h tells what
// is done): records found by their ids in the file's tree.
#include "engine/storage/datafiles/QdbBPlusDataFile.h"
#include "fuzz/FuzzDataFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::FuzzDataFile<TQdbBPlusDataFile>({data, size}, "table.qdbt");
}
