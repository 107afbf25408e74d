#include "engine/catalog/QdbInterfaceRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(QdbInterfaceRecordsTest, SlotTextsAreCutToTheSlotAndEndInZero) {
  std::array<char16_t, 4> slot;
  slot.fill(u'x');
  SetSlotText(slot, u"abcdef");
  EXPECT_EQ(SlotText(slot), u"abc");
  EXPECT_EQ(slot[3], 0);
  SetSlotText(slot, u"a");
  EXPECT_EQ(SlotText(slot), u"a");
  EXPECT_EQ(slot[2], 0);
  // A slot without a zero reads whole.
  const std::array<char16_t, 2> full{u'p', u'q'};
  EXPECT_EQ(SlotText(full), u"pq");
}

TEST(QdbInterfaceRecordsTest, FullTextFieldListHoldsNamesEndedByZeros) {
  TQdbFullTextDefinition definition;
  const std::u16string names[] = {u"Cim", u"Leiras"};
  ASSERT_TRUE(definition.SetFieldNames(names));
  EXPECT_EQ(definition.FieldNames(), (std::vector<std::u16string>{u"Cim", u"Leiras"}));
  EXPECT_EQ(definition.FieldList[3], 0);
  EXPECT_EQ(definition.FieldList[10], 0);
  EXPECT_EQ(definition.FieldList[11], 0);

  // Names that do not fit with their zeros leave the list as it was.
  const std::u16string tooLong[] = {std::u16string(200, u'a'), std::u16string(55, u'b')};
  EXPECT_FALSE(definition.SetFieldNames(tooLong));
  EXPECT_EQ(definition.FieldNames().size(), 2u);

  // A list filling its slot without the closing zero ends at the slot.
  definition.FieldList.fill(u'z');
  const std::vector<std::u16string> read = definition.FieldNames();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].size(), definition.FieldList.size());
}

TEST(QdbInterfaceRecordsTest, FullTextDefinitionImageRoundTrip) {
  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, u"Szavak");
  SetSlotText(definition.MaskField, u"Maszk");
  definition.WorkStep = 300;
  definition.MinimalMode = true;
  definition.SizeOfRelTable = 77;
  const std::vector<uint8_t> image = definition.Image();
  ASSERT_EQ(image.size(), TQdbFullTextDefinition::kImageSize);
  EXPECT_EQ(image[0], 'S');
  EXPECT_EQ(image[1710], 'M');
  EXPECT_EQ(image[1804], 1);
  TQdbFullTextDefinition read;
  read.LoadImage(image);
  EXPECT_EQ(read.Image(), image);
  // A short image leaves what it lacks empty.
  read.LoadImage(std::span(image).first(100));
  EXPECT_EQ(SlotText(read.IndexTable), u"Szavak");
  EXPECT_EQ(read.WorkStep, 0);
  EXPECT_FALSE(read.MinimalMode);
}

}  // namespace
