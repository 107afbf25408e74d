/*
 * Checks that an object pointer keeps its full width in a direct value, in a record field and in a
 * copy. The pointer is an invented number, so it is compared but not followed.
 */
#include "engine/foundation/values/QplClass.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(QplClass, ObjectReferencesKeepTheirFullWidth) {
  const TQplClass cursorClass(u"Cursor", 6);
  EXPECT_EQ(cursorClass.GetDataSize(), static_cast<int>(sizeof(void*)));
  EXPECT_EQ(cursorClass.GetQplName(), u"Cursor");
  // An address above 4 GB survives a direct value and a record image.
  auto* object = reinterpret_cast<TQplObject*>(uintptr_t{0x0000'7F12'3456'7890});
  TQdbDataValue direct;
  cursorClass.SetObject(direct, object);
  EXPECT_EQ(direct.ObjectRef, object);
  EXPECT_EQ(cursorClass.GetObject(direct), object);
  EXPECT_FALSE(cursorClass.IsNull(direct));
  for (uint8_t b : direct.Data) EXPECT_EQ(b, 0);  // never squeezed into the inline data

  // The field starts at offset 3, an unaligned address. The EE filling lets the last check see a
  // write that strays before the field.
  std::vector<uint8_t> record(3 + sizeof(void*), 0xEE);
  TQdbDataValue ref;
  cursorClass.SetReference(ref, record.data() + 3);
  cursorClass.Assign(ref, direct, &cursorClass);
  void* stored = nullptr;
  std::memcpy(&stored, record.data() + 3, sizeof stored);
  EXPECT_EQ(stored, object);
  TQdbDataValue copy;
  cursorClass.CopyTo(ref, copy);
  EXPECT_EQ(cursorClass.GetObject(copy), object);
  cursorClass.SetNull(ref);
  EXPECT_TRUE(cursorClass.IsNull(copy));
  EXPECT_EQ(record[0], 0xEE);
}

}  // namespace
