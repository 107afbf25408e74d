#pragma once
// Whether a database is managed (its catalogue keeps the system tables) or not. A header of its
// own, so that the components' public headers name it without the catalogue.
#include <cstdint>

enum TQdbManagementLevel : uint8_t { tmlUnmanaged, tmlManaged };
