/*
 * Checks that the field classes convert values correctly in both directions, using a memory table
 * with one column per tested type. Each test builds its own AllTypes, whose constructor opens the
 * table and appends a row, then writes through one accessor of a field and reads back through
 * another, so both conversions are covered. The expected texts assume Hungarian formats: a decimal
 * comma and dates such as 2014.04.01. No row is posted; the values live in the record being
 * inserted.
 */
#include "platform/dataset/FieldClasses.h"

#include <gtest/gtest.h>

#include "platform/dataset/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "testing/MemDataSet.h"

namespace {
// The owner is declared before the table because members are initialized in declaration order and
// the table's initializer takes the owner's address.
struct AllTypes {
  TComponent owner{nullptr};
  TMemDataSet* table = new TMemDataSet(
      &owner, {{u"S", ftString, 10}, {u"W", ftWideString, 10}, {u"SI", ftSmallint}, {u"I", ftInteger},
               {u"L", ftLargeint}, {u"B", ftBoolean}, {u"F", ftFloat}, {u"D", ftDate}, {u"T", ftTime},
               {u"DT", ftDateTime}, {u"G", ftGuid}, {u"VB", ftVarBytes, 4}, {u"C", ftBCD}, {u"WO", ftWord}});
  AllTypes() {
    table->Open();
    // Puts the table into insert state, so the setters have a record to write to and untouched
    // fields start out null.
    table->Append();
  }
  TField* F(const char16_t* name) { return table->FieldByName(name); }
};
}  // namespace

TEST(TField, DefaultFieldClassesFollowTheTypes) {
  AllTypes t;
  EXPECT_NE(dynamic_cast<TStringField*>(t.F(u"S")), nullptr);
  EXPECT_NE(dynamic_cast<TWideStringField*>(t.F(u"W")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(t.F(u"SI")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(t.F(u"L")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(t.F(u"D")), nullptr);
  EXPECT_NE(dynamic_cast<TGuidField*>(t.F(u"G")), nullptr);
  // Character sizes count a terminator: 10 + 1 = 11 bytes, (10 + 1) * 2 = 22 for wide text, 38 + 1
  // = 39 for a GUID in braces.
  EXPECT_EQ(t.F(u"S")->DataSize(), 11);
  EXPECT_EQ(t.F(u"W")->DataSize(), 22);
  EXPECT_EQ(t.F(u"G")->DataSize(), 39);
  EXPECT_EQ(t.F(u"T")->DataSize(), 4);
}

TEST(TField, TextsAndNumbersConvertBothWays) {
  AllTypes t;
  t.F(u"S")->SetAsString(u"Győr-ő-text-too-long");  // cut to the size, ő not in 1252
  EXPECT_EQ(t.F(u"S")->AsString(), u"Gy?r-?-tex");
  t.F(u"W")->SetAsString(u"Győr");
  EXPECT_EQ(t.F(u"W")->AsString(), u"Győr");
  EXPECT_EQ(t.F(u"W")->AsVariant().VarType(), varUString);
  t.F(u"S")->SetAsInteger(42);
  EXPECT_EQ(t.F(u"S")->AsInteger(), 42);
  // The string field accepts the text; the error comes when it is read as a number.
  t.F(u"S")->SetAsString(u"abc");
  EXPECT_THROW(t.F(u"S")->AsInteger(), EConvertError);
  t.F(u"I")->SetAsString(u"-17");
  EXPECT_EQ(t.F(u"I")->AsInteger(), -17);
  EXPECT_THROW(t.F(u"I")->SetAsString(u"1,5"), EConvertError);
  t.F(u"I")->SetAsFloat(2.5);  // rounds half to even
  EXPECT_EQ(t.F(u"I")->AsInteger(), 2);
  // 40000 is above the 16-bit signed maximum of 32767, and a word cannot go below 0; both are
  // refused instead of wrapping.
  EXPECT_THROW(t.F(u"SI")->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(t.F(u"WO")->SetAsInteger(-1), EDatabaseError);
  t.F(u"L")->SetAsLargeInt(1'000'000'000'000);
  EXPECT_EQ(t.F(u"L")->AsString(), u"1000000000000");
  // The value needs more than 32 bits, so reading it as an integer raises an error instead of
  // truncating.
  EXPECT_THROW(t.F(u"L")->AsInteger(), EIntOverflow);
  t.F(u"F")->SetAsString(u"1,5");  // the Hungarian decimal separator
  EXPECT_DOUBLE_EQ(t.F(u"F")->AsFloat(), 1.5);
  t.F(u"F")->SetAsFloat(123456789012345.0);
  EXPECT_EQ(t.F(u"F")->AsString(), u"123456789012345");
  // Fifteen digits are written out in full above; 1e20 would need 21, so the text switches to
  // exponent form.
  t.F(u"F")->SetAsFloat(1e20);
  EXPECT_EQ(t.F(u"F")->AsString(), u"1E20");
  t.F(u"C")->SetAsFloat(2.12345);
  EXPECT_EQ(t.F(u"C")->AsCurrency().Value, 21234);  // ten-thousandths, half to even
  t.F(u"B")->SetAsString(u"t");
  EXPECT_TRUE(t.F(u"B")->AsBoolean());
  EXPECT_EQ(t.F(u"B")->AsString(), u"True");
  EXPECT_THROW(t.F(u"B")->SetAsString(u"maybe"), EDatabaseError);
}

TEST(TField, DatesTravelInTheFrameworksNativeForms) {
  AllTypes t;
  const TDateTime day = EncodeDate(2014, 4, 1);
  // The time part is 45,015,250 ms after midnight, which is the number the T field must hold
  // below.
  const TDateTime noon = day + EncodeTime(12, 30, 15, 250);
  t.F(u"D")->SetAsDateTime(noon);  // a date field keeps the day only
  t.F(u"T")->SetAsDateTime(noon);
  t.F(u"DT")->SetAsDateTime(noon);
  // Eight bytes hold the widest form read here, the double of DT; D and T fill a 32-bit integer in
  // the first four.
  std::vector<std::uint8_t> native(8);
  ASSERT_TRUE(t.F(u"D")->GetData(native));
  std::int32_t days = 0;
  std::memcpy(&days, native.data(), 4);
  EXPECT_EQ(days, static_cast<std::int32_t>(day) + DateDelta);
  ASSERT_TRUE(t.F(u"T")->GetData(native));
  std::int32_t msecs = 0;
  std::memcpy(&msecs, native.data(), 4);
  EXPECT_EQ(msecs, (12 * 3600 + 30 * 60 + 15) * 1000 + 250);
  ASSERT_TRUE(t.F(u"DT")->GetData(native));
  double stamp = 0;
  std::memcpy(&stamp, native.data(), 8);
  // A date-time is one count of milliseconds: the shifted day number times 86,400,000, plus the
  // milliseconds of the day.
  EXPECT_DOUBLE_EQ(stamp, (day + DateDelta) * 86400000.0 + msecs);
  EXPECT_DOUBLE_EQ(t.F(u"D")->AsDateTime(), day);
  // 1e-9 of a day is about 0.09 ms, which tolerates floating-point error yet still catches a lost
  // millisecond.
  EXPECT_NEAR(t.F(u"DT")->AsDateTime(), noon, 1e-9);
  EXPECT_EQ(t.F(u"D")->AsString(), u"2014.04.01");
  EXPECT_EQ(t.F(u"T")->AsString(), u"12:30:15");
  t.F(u"D")->SetAsString(u"2020.02.29");
  EXPECT_DOUBLE_EQ(t.F(u"D")->AsDateTime(), EncodeDate(2020, 2, 29));
  EXPECT_EQ(t.F(u"D")->AsVariant().VarType(), varDate);
}

TEST(TField, GuidsBytesAndNulls) {
  AllTypes t;
  const std::u16string guid = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  t.F(u"G")->SetAsString(guid);
  EXPECT_EQ(t.F(u"G")->AsString(), guid);
  EXPECT_THROW(t.F(u"G")->SetAsString(u"{not-a-guid}"), EDatabaseError);
  // Empty text clears the field, while malformed text is an error.
  t.F(u"G")->SetAsString(u"");
  EXPECT_TRUE(t.F(u"G")->IsNull());
  // Six bytes go into a field of size 4; the excess is dropped without an error.
  t.F(u"VB")->SetAsVariant(Variant::ByteArray({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t.F(u"VB")->AsVariant().Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(t.F(u"I")->AsVariant().IsNull());
  EXPECT_EQ(t.F(u"I")->AsString(), u"");
  EXPECT_EQ(t.F(u"I")->AsInteger(), 0);
}

TEST(TField, AssignValueAndFieldToFieldAssignment) {
  AllTypes t;
  t.F(u"I")->AssignValue(Variant(std::int16_t{7}));
  t.F(u"F")->AssignValue(Variant(u"2,25"));
  t.F(u"D")->AssignValue(Variant::FromDateTime(EncodeDate(2001, 2, 3)));
  // A Boolean stored in a string field becomes the short "T", unlike the "True" a Boolean field
  // gives as its text.
  t.F(u"S")->AssignValue(Variant(true));
  EXPECT_EQ(t.F(u"I")->AsInteger(), 7);
  EXPECT_DOUBLE_EQ(t.F(u"F")->AsFloat(), 2.25);
  EXPECT_EQ(t.F(u"D")->AsString(), u"2001.02.03");
  EXPECT_EQ(t.F(u"S")->AsString(), u"T");
  EXPECT_THROW(t.F(u"I")->AssignValue(VarArrayOf({Variant(1)})), EDatabaseError);
  t.F(u"L")->Assign(t.F(u"I"));
  EXPECT_EQ(t.F(u"L")->AsLargeInt(), 7);
  t.F(u"I")->AssignValue(Variant::Null());
  // L still holds 7 here, so the check proves that assigning a null field clears the target.
  t.F(u"L")->Assign(t.F(u"I"));
  EXPECT_TRUE(t.F(u"L")->IsNull());
}

TEST(TField, TypedCharactersFitTheType) {
  AllTypes t;
  EXPECT_TRUE(t.F(u"I")->IsValidChar(u'7'));
  EXPECT_FALSE(t.F(u"I")->IsValidChar(u','));
  EXPECT_TRUE(t.F(u"F")->IsValidChar(u','));
  EXPECT_FALSE(t.F(u"F")->IsValidChar(u'x'));
  EXPECT_TRUE(t.F(u"S")->IsValidChar(u'x'));
}

TEST(TField, TextEventsReplaceTheShownText) {
  AllTypes t;
  TField* f = t.F(u"I");
  f->SetAsInteger(3);
  // The handler calls AsString on its own field, so AsString must bypass OnGetText or the call
  // would recurse without end. DisplayText passes display as true, Text as false.
  f->OnGetText = [](TField* s, std::u16string& text, bool display) { text = display ? u"#" + s->AsString() : s->AsString(); };
  f->OnSetText = [](TField* s, const std::u16string& text) { s->SetAsInteger(static_cast<int>(text.size())); };
  EXPECT_EQ(f->DisplayText(), u"#3");
  EXPECT_EQ(f->Text(), u"3");
  // The handler stores the length of the text, 4, which shows that the field does not parse "abcd"
  // itself.
  f->SetText(u"abcd");
  EXPECT_EQ(f->AsInteger(), 4);
}
