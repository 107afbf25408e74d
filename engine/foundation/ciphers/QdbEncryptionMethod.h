#pragma once
// The encryption method a table is asked for through the handle interface and the components
// (vnCrypt.h maps it onto the method stored in the table files). A header of its own, so that
// the components' public headers name it without the ciphers.
#include <cstdint>

enum TQdbEncryptionMethod : uint8_t {
  temDefault = 0,
  temNone = 1,
  temProtection = 2,
  temClassic = 3,
  temFastEncrypt = 4,
  temBlowfish = 5,
  temRijndael = 6,
};
