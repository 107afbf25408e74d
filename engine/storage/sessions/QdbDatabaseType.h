#pragma once
// How a database keeps its tables. A header of its own, so that the components' public
// headers name it without the session services.
#include <cstdint>

enum TQdbDatabaseType : uint8_t {
  dbtDirectory = 0,   // a folder of table files
  dbtSingleFile = 1,  // one compound file
};
