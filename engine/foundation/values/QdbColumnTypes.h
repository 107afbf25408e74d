#pragma once
// Column type codes of table files, value records and value types. The same numbers are
// stored in table headers, index definitions and the remote protocol.
#include <cstdint>

enum TQdbColumnType : int16_t {
  ctNull = -1,  // the type of the null literal (values only, never a column)
  ctChar = 0,
  ctString = 1,
  ctInt16 = 2,
  ctFloat = 3,
  ctByte = 4,
  ctBoolean = 5,
  ctDate = 6,
  ctMemo = 7,
  ctEnum = 8,
  ctRecordId = 9,
  ctLink = 10,
  ctBlob = 11,
  ctRelation = 12,
  ctTime = 13,
  ctLongInt = 16,
  ctDateTime = 17,
  ctWideString = 18,
  ctWideMemo = 19,
  ctInt64 = 20,
  ctGuid = 21,
  ctObject = 99,  // values of the engine language's classes (object references)
};
