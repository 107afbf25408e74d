/*
 * Checks the value types from the outside: how type objects are looked up, how two types are
 * combined, and how values are stored. Lookups are compared by address, since one description must
 * give one object. Stored values are checked against the separate record-field readers, so the
 * value types and the field encoders have to agree on each byte, the null indicator included.
 * Failures are checked by error code or message text as well as by the exception being thrown.
 */
#include "engine/foundation/values/QdbData.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbCharType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"

namespace {

// Gives nullptr for codes that need more parameters or do not exist, so a test may only
// dereference the result for codes known to stand alone.
const TQdbDataType* Type(int16_t code, bool nullable = true, int16_t level = 6) {
  return TQdbDataType::GetDataType(code, nullable, level);
}

// The comparisons here are between pointers: the same description must give the same address, and
// a change in any one part must give another.
TEST(QdbDataRegistry, HandsOutOneObjectPerDescription) {
  const TQdbDataType* a = Type(ctLongInt, true, 6);
  EXPECT_EQ(a, Type(ctLongInt, true, 6));
  EXPECT_NE(a, Type(ctLongInt, false, 6));
  EXPECT_NE(a, Type(ctLongInt, true, 5));
  // These two differ in both nullability and level, which catches a lookup key in which one
  // difference cancels the other.
  EXPECT_NE(Type(ctLongInt, false, 6), Type(ctLongInt, true, 5));
  EXPECT_EQ(a->GetNullableType(false), Type(ctLongInt, false, 6));
  EXPECT_EQ(a->GetLevelType(5), Type(ctLongInt, true, 5));
  // A Float asked for without a precision is the one with precision 2, so asking for 4 must give a
  // separate object, and changing its nullability must keep the 4.
  EXPECT_EQ(TQdbDataType::GetFloatType(ctFloat, true, 2, 6), Type(ctFloat));
  EXPECT_NE(TQdbDataType::GetFloatType(ctFloat, true, 4, 6), Type(ctFloat));
  EXPECT_EQ(TQdbDataType::GetFloatType(ctFloat, true, 4, 6)->GetNullableType(false),
            TQdbDataType::GetFloatType(ctFloat, false, 4, 6));
}

// An impossible request is answered with nullptr, not with an exception. That covers codes lacking
// their parameters, unknown codes, and a factory called with a code of the wrong family.
TEST(QdbDataRegistry, TypesThatNeedParametersOrDoNotExistGiveNothing) {
  for (int16_t code : {int16_t{ctString}, int16_t{ctEnum}, int16_t{ctWideString}, int16_t{22},
                       int16_t{14}, int16_t{500}})
    EXPECT_EQ(Type(code), nullptr) << code;
  EXPECT_NE(Type(ctGuid), nullptr);
  EXPECT_EQ(TQdbDataType::GetStringType(ctLongInt, true, 10, u"", 6), nullptr);
  EXPECT_EQ(TQdbDataType::GetBinaryType(ctMemo, true, 10, 6), nullptr);
}

// Length 4321 is used nowhere else in these tests, so the threads race to create the object and do
// not just find a finished one.
TEST(QdbDataRegistry, ConcurrentLookupsAgreeOnOneObject) {
  std::vector<const TQdbDataType*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // Each thread writes only its own element of a vector that is already full size, so no lock
      // is needed; the elements are read after all threads have joined.
      seen[i] = TQdbDataType::GetStringType(ctWideString, true, 4321, u"", 3);
    });
  for (auto& t : threads) t.join();
  for (const auto* type : seen) EXPECT_EQ(type, seen[0]);
}

// The size is the text bytes plus overhead. A String of 255 takes 256 bytes, one of 256 takes 258
// because its overhead grows from one byte to two, and a nullable type adds one more. A WideString
// of 10 takes 2 * 10 + 2 = 22 bytes, or 23 when nullable.
TEST(QdbDataRegistry, StringTypesBySizeAndApproximateLength) {
  struct Case {
    int16_t code;
    bool nullable;
    int size;
    int32_t length;
  };
  for (const Case& c : {Case{ctString, false, 256, 255}, Case{ctString, true, 257, 255},
                        Case{ctString, false, 258, 256}, Case{ctString, true, 259, 256},
                        Case{ctWideString, false, 22, 10}, Case{ctWideString, true, 23, 10}}) {
    const auto* t = static_cast<const TQdbStringType*>(
        TQdbDataType::GetDataType(c.code, c.nullable, c.size, int16_t{6}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->MaxLength(), c.length) << c.size;
    EXPECT_EQ(t->GetDataSize(), c.size) << c.size;
    EXPECT_EQ(TQdbStringType::CalcMaxLength(c.code, c.nullable, c.size, 6), c.length);
  }
  // The length asked for is raised to the next step, 101 becoming 200, and past 10000 it jumps to
  // the largest length. For wide strings that is 16382, half of 32764, as each character takes two
  // bytes.
  const std::vector<std::pair<int32_t, int32_t>> approx = {
      {7, 10}, {11, 20}, {101, 200}, {999, 1000}, {1001, 2000}, {10001, 32764}};
  for (auto [asked, expected] : approx)
    EXPECT_EQ(TQdbDataType::GetApproxStringType(ctString, true, asked, u"", 6)->MaxLength(),
              expected);
  EXPECT_EQ(TQdbDataType::GetApproxStringType(ctWideString, true, 10001, u"", 6)->MaxLength(),
            16382);
}

TEST(QdbDataRegistry, VariableAndEngineLanguageTypes) {
  const TQdbDataType* memo = Type(ctMemo);
  // A memo becomes an unlimited String when held in a variable, while a type such as Int16 stays
  // the very same object.
  const auto* variable =
      static_cast<const TQdbStringType*>(TQdbDataType::GetVariableType(memo));
  EXPECT_EQ(variable->ColumnType(), ctString);
  EXPECT_EQ(variable->MaxLength(), TQdbStringType::kUnlimited);
  EXPECT_EQ(TQdbDataType::GetVariableType(Type(ctInt16)), Type(ctInt16));
  // Byte widens to a nullable Int64, Enum becomes a Byte that is not nullable, and Guid has no
  // counterpart, which shows as nullptr.
  EXPECT_EQ(TQdbDataType::GetQarnuPLDataType(ctByte), Type(ctInt64, true, 6));
  EXPECT_EQ(TQdbDataType::GetQarnuPLDataType(ctEnum), Type(ctByte, false, 6));
  EXPECT_EQ(TQdbDataType::GetQarnuPLDataType(ctDate), Type(ctDate, true, 6));
  EXPECT_EQ(TQdbDataType::GetQarnuPLDataType(ctGuid), nullptr);
  EXPECT_EQ(static_cast<const TQdbStringType*>(TQdbDataType::GetQarnuPLDataType(ctString))
                ->MaxLength(),
            16382);
}

// LongInt cannot compare itself with Float, so the Float type has to do the work. The answer must
// still follow the order of the arguments: 5 against 7.5 is less, even though the type that
// compares belongs to the second value.
TEST(QdbDataCombining, CompareAsksTheTypeThatCanCompare) {
  TQdbDataValue five, sevenHalf;
  Type(ctLongInt)->SetInteger(five, 5);
  Type(ctFloat)->SetDouble(sevenHalf, 7.5);
  EXPECT_FALSE(Type(ctLongInt)->CanCompareTo(Type(ctFloat)));
  EXPECT_EQ(TQdbDataType::Compare(five, sevenHalf, Type(ctLongInt), Type(ctFloat), 0), cmpLess);
  EXPECT_EQ(TQdbDataType::Compare(sevenHalf, five, Type(ctFloat), Type(ctLongInt), 0),
            cmpGreater);
  // A null operand gives cmpNull, a result of its own, rather than sorting before or after the
  // number.
  TQdbDataValue null;
  Type(ctLongInt)->SetNull(null);
  EXPECT_EQ(TQdbDataType::Compare(null, sevenHalf, Type(ctLongInt), Type(ctFloat), 0), cmpNull);
}

TEST(QdbDataCombining, SuperTypes) {
  // The null literal adds nullability and nothing else: a not nullable Int16 turns into the
  // nullable Int16 of the same level.
  const TQdbDataType* smallInt = Type(ctInt16, false, 5);
  EXPECT_EQ(TQdbDataType::GetSuperType(TQdbDataType::GetNullType(5), smallInt),
            Type(ctInt16, true, 5));
  struct Case {
    int16_t a, b, expected;
  };
  for (const Case& c : {Case{ctInt16, ctLongInt, ctLongInt}, Case{ctFloat, ctInt16, ctFloat},
                        Case{ctByte, ctInt64, ctInt64}}) {
    // Both argument orders are tried, because the common type must not depend on which operand
    // comes first.
    EXPECT_EQ(TQdbDataType::GetSuperType(Type(c.a), Type(c.b))->ColumnType(), c.expected);
    EXPECT_EQ(TQdbDataType::GetSuperType(Type(c.b), Type(c.a))->ColumnType(), c.expected);
  }
  EXPECT_EQ(TQdbDataType::GetSuperType(Type(ctGuid), Type(ctLongInt)), nullptr);
}

TEST(QdbDataCombining, ConvertsOrRaisesTypeMismatch) {
  TQdbDataValue number, text;
  Type(ctLongInt)->SetInteger(number, -1234);
  const TQdbDataType* string = TQdbDataType::GetStringType(ctString, true, 20, u"", 6);
  TQdbDataType::Convert(number, text, Type(ctLongInt), string, true);
  EXPECT_EQ(string->GetAnsiString(text), "-1234");

  TQdbDataValue guid, target;
  Type(ctGuid)->SetGuid(guid, TGUID{1, 2, 3, {}});
  // FAIL() leaves the test at once, so reaching it means that no exception came; only an
  // EQdbEngine with the right code and type names passes.
  try {
    TQdbDataType::Convert(guid, target, Type(ctGuid), Type(ctLongInt), true);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
    EXPECT_NE(e.Message().find(u"Guid->Integer"), std::u16string::npos);
  }

  // Converting in place releases the old value and holds the new one.
  TQdbDataValue value;
  // Source and target are the same value here, so the integer 12 has to be read before its storage
  // is overwritten with 12.0.
  Type(ctInt16)->SetInteger(value, 12);
  TQdbDataType::Convert(value, Type(ctInt16), Type(ctFloat), false);
  EXPECT_EQ(Type(ctFloat)->GetDouble(value), 12.0);
}

TEST(QdbDataCombining, CalculateFallsBackToTheSecondTypeOrRaises) {
  TQdbDataValue a, b, r;
  Type(ctLongInt)->SetInteger(a, 2);
  Type(ctFloat)->SetDouble(b, 0.5);
  const TQdbDataType* result =
      TQdbDataType::GetResultDataType(dboMultiply, Type(ctLongInt), Type(ctFloat));
  // An ASSERT rather than an EXPECT, since the result type is dereferenced below.
  ASSERT_EQ(result, Type(ctFloat));
  TQdbDataType::Calculate(dboMultiply, a, b, r, Type(ctLongInt), Type(ctFloat), result);
  EXPECT_EQ(result->GetDouble(r), 1.0);
  TQdbDataValue g;
  Type(ctGuid)->SetGuid(g, TGUID{});
  // Neither Guid nor LongInt can add these operands, so the call must raise whatever result type
  // it is given.
  EXPECT_THROW(TQdbDataType::Calculate(dboPlus, g, a, r, Type(ctGuid), Type(ctLongInt), result),
               Exception);
}

TEST(QdbDataNullType, EveryValueIsNullAndNullSpreads) {
  const TQdbDataType* null = TQdbDataType::GetNullType(6);
  EXPECT_EQ(null, TQdbDataType::GetNullType(6));
  EXPECT_EQ(null->GetSqlName(), u"<null type>");
  TQdbDataValue v;
  null->SetNull(v);
  // A value of the null type carries the column type -1 and counts as filled, which keeps "is
  // null" apart from "was never set".
  EXPECT_EQ(v.ColumnType, -1);
  EXPECT_TRUE(null->IsValueOfType(v));
  EXPECT_FALSE(TQdbDataType::IsEmpty(v));
  EXPECT_FALSE(TQdbDataType::IsReference(v));
  EXPECT_THROW(null->SetReference(v, v.Data), Exception);
  // The null literal assigned to a nullable integer makes it null.
  TQdbDataValue n;
  Type(ctLongInt)->Assign(n, v, null);
  EXPECT_TRUE(Type(ctLongInt)->IsNull(n));
  // Only the receiving type grants this conversion: the null type says no when asked whether it
  // can convert, and LongInt says yes.
  EXPECT_TRUE(null->CanConvertTo(Type(ctLongInt), false) == false);
  EXPECT_TRUE(Type(ctLongInt)->CanConvertFrom(null, false));
}

TEST(QdbDataValues, ReferencesReadAndWriteTheRecordImage) {
  // Every fixed-size type writes through a reference exactly the field the encoders read.
  uint8_t record[40] = {};
  // At level 5 a nullable LongInt takes four bytes and a trailing indicator, so writing at offset
  // 3 fills bytes 3 to 7 and nothing else.
  const TQdbDataType* longInt = Type(ctLongInt, true, 5);
  TQdbDataValue ref;
  longInt->SetReference(ref, record + 3);
  EXPECT_TRUE(TQdbDataType::IsReference(ref));
  longInt->SetInteger(ref, 7);
  // Little-endian 7 comes first, then an indicator of 1, which means that a value is present.
  EXPECT_EQ(std::vector<uint8_t>(record + 3, record + 8), (std::vector<uint8_t>{7, 0, 0, 0, 1}));
  int32_t back = 0;
  EXPECT_TRUE(FieldGetInt32(record, 3, 5, back, 5, true));
  EXPECT_EQ(back, 7);
  // A copy of a reference refers to the same image; a copy of a direct value is its own.
  TQdbDataValue copy;
  longInt->CopyTo(ref, copy);
  // The copied reference holds the same address, so the record has to outlive every reference made
  // from it.
  EXPECT_EQ(copy.DataPtr, record + 3);
  TQdbDataValue direct, directCopy;
  longInt->SetInteger(direct, 9);
  longInt->CopyTo(direct, directCopy);
  EXPECT_FALSE(TQdbDataType::IsReference(directCopy));
  EXPECT_EQ(longInt->GetInteger(directCopy), 9);
  // A reference to another value's inline data.
  TQdbDataValue toDirect;
  // Writing 11 through the reference changes the 9 held in direct, so direct must stay alive as
  // long as the reference is used.
  longInt->SetReference(toDirect, direct, longInt);
  longInt->SetInteger(toDirect, 11);
  EXPECT_EQ(longInt->GetInteger(direct), 11);
}

// Every column type with a record field: the value type writes through a reference exactly
// the field the record-field readers read, at each level layout, indicator included.
TEST(QdbDataValues, ValuesAreRecordFieldsOfEveryLevel) {
  // A case pairs a type factory and a writer, which go through the value type, with a reader that
  // uses only the record-field functions.
  struct Case {
    const char* name;
    std::function<const TQdbDataType*(bool nullable, int16_t level)> type;
    std::function<void(const TQdbDataType*, TQdbDataValue&)> set;
    std::function<bool(TQdbConstRecordBytes, int size, int16_t level, bool hasNull)> readBack;
  };
  auto plain = [](int16_t code) {
    return [code](bool nullable, int16_t level) { return TQdbDataType::GetDataType(code, nullable, level); };
  };
  // Packed as year * 512 + month * 32 + day: 2014-04-01 is 1031168 + 128 + 1 = 1031297.
  const int32_t date = (2014 << 9) | (4 << 5) | 1;
  // Two entries depart from the pattern: RecordId is requested as not nullable whatever the loop
  // asks for, and the Link reader is always told that there is an indicator.
  const std::vector<Case> cases = {
      {"Char", plain(ctChar), [](auto t, auto& v) { t->SetAnsiString(v, "\xE9"); },
       [](auto r, int s, int16_t l, bool n) { char c; return FieldGetChar(r, 3, s, c, l, n) && c == '\xE9'; }},
      {"String", [](bool n, int16_t l) { return TQdbDataType::GetStringType(ctString, n, 10, u"", l); },
       [](auto t, auto& v) { t->SetAnsiString(v, "abc"); },
       [](auto r, int s, int16_t l, bool n) { std::string x; return FieldGetAnsiString(r, 3, s, x, l, n) && x == "abc"; }},
      {"Int16", plain(ctInt16), [](auto t, auto& v) { t->SetInteger(v, -2); },
       [](auto r, int s, int16_t l, bool n) { int16_t x; return FieldGetInt16(r, 3, s, x, l, n) && x == -2; }},
      {"Float", plain(ctFloat), [](auto t, auto& v) { t->SetDouble(v, 1.5); },
       [](auto r, int s, int16_t l, bool n) { double x; return FieldGetDouble(r, 3, s, x, l, n) && x == 1.5; }},
      {"Byte", plain(ctByte), [](auto t, auto& v) { t->SetInteger(v, 200); },
       [](auto r, int s, int16_t l, bool n) { uint8_t x; return FieldGetUInt8(r, 3, s, x, l, n) && x == 200; }},
      {"Boolean", plain(ctBoolean), [](auto t, auto& v) { t->SetInteger(v, 1); },
       [](auto r, int s, int16_t l, bool n) { uint8_t x; return FieldGetUInt8(r, 3, s, x, l, n) && x == 1; }},
      {"Date", plain(ctDate), [date](auto t, auto& v) { t->SetDate(v, date); },
       [date](auto r, int s, int16_t l, bool n) { int32_t x; return FieldGetInt32(r, 3, s, x, l, n) && x == date; }},
      {"Enum", [](bool n, int16_t l) { return TQdbDataType::GetEnumType(n, false, {{u"A", 1}, {u"B", 2}}, l); },
       [](auto t, auto& v) { t->SetInteger(v, 2); },
       [](auto r, int s, int16_t l, bool n) { uint8_t x; return FieldGetEnum(r, 3, s, x, l, n) && x == 2; }},
      {"RecordId", [](bool, int16_t l) { return TQdbDataType::GetDataType(ctRecordId, false, l); },
       [](auto t, auto& v) { t->SetInteger(v, 77); },
       [](auto r, int s, int16_t l, bool n) { int32_t x; return FieldGetInt32(r, 3, s, x, l, n) && x == 77; }},
      {"Link", plain(ctLink), [](auto t, auto& v) { t->SetInteger(v, 9); },
       [](auto r, int s, int16_t l, bool) { int32_t x; return FieldGetLink(r, 3, s, x, l, true) && x == 9; }},
      {"Time", plain(ctTime), [](auto t, auto& v) { t->SetTime(v, 45296789LL * 10000); },
       [](auto r, int s, int16_t l, bool n) { int64_t x; return FieldGetTime(r, 3, s, x, l, n) && x == 45296789LL * 10000; }},
      {"LongInt", plain(ctLongInt), [](auto t, auto& v) { t->SetInteger(v, -70000); },
       [](auto r, int s, int16_t l, bool n) { int32_t x; return FieldGetInt32(r, 3, s, x, l, n) && x == -70000; }},
      {"DateTime", plain(ctDateTime), [date](auto t, auto& v) { t->SetTimeStamp(v, TQdbTimeStamp{date, 5}); },
       [date](auto r, int s, int16_t l, bool n) {
         TQdbTimeStamp x{}; return FieldGetTimeStamp(r, 3, s, x, l, n) && x == TQdbTimeStamp{date, 5}; }},
      {"WideString", [](bool n, int16_t l) { return TQdbDataType::GetStringType(ctWideString, n, 4, u"", l); },
       [](auto t, auto& v) { t->SetWideString(v, u"őű"); },
       [](auto r, int s, int16_t l, bool n) { std::u16string x; return FieldGetWideString(r, 3, s, x, l, n) && x == u"őű"; }},
      {"Int64", plain(ctInt64), [](auto t, auto& v) { t->SetInteger(v, 1LL << 40); },
       [](auto r, int s, int16_t l, bool n) { int64_t x; return FieldGetInt64(r, 3, s, x, l, n) && x == 1LL << 40; }},
      {"Guid", plain(ctGuid), [](auto t, auto& v) { t->SetGuid(v, TGUID{7, 8, 9, {1, 2, 3, 4, 5, 6, 7, 8}}); },
       [](auto r, int s, int16_t l, bool n) {
         TGUID x; return FieldGetGuid(r, 3, s, x, l, n) && x == TGUID{7, 8, 9, {1, 2, 3, 4, 5, 6, 7, 8}}; }},
  };
  for (const Case& c : cases) {
    for (int16_t level : {int16_t{1}, int16_t{5}, int16_t{6}}) {
      for (bool nullable : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + (nullable ? " nullable" : ""));
        const TQdbDataType* type = c.type(nullable, level);
        ASSERT_NE(type, nullptr);
        const int size = type->GetDataSize();
        // The field starts at offset 3, with three guard bytes of 0xEE on either side; a write
        // outside the field changes one of them.
        std::vector<uint8_t> record(static_cast<size_t>(size) + 6, 0xEE);
        TQdbDataValue ref;
        type->SetReference(ref, record.data() + 3);
        c.set(type, ref);
        // Taken from the type rather than from the nullable flag, because the layout depends on
        // whether an indicator byte is really there.
        const bool hasNull = type->GetHasNullByte();
        EXPECT_TRUE(c.readBack(record, size, level, hasNull));
        for (size_t i : {size_t{0}, size_t{1}, size_t{2}, record.size() - 3, record.size() - 2, record.size() - 1})
          EXPECT_EQ(record[i], 0xEE) << i;
        if (hasNull) {
          // The indicator leads the field from level 6 on and ends it below that. A five-byte
          // field at level 5 has it at 2 + 5 = 7, the last of bytes 3 to 7.
          EXPECT_EQ(record[level >= 6 ? 3 : static_cast<size_t>(2 + size)], 1);
        }
        // The direct value holds the same image.
        TQdbDataValue direct;
        type->CopyTo(ref, direct);
        TQdbDataValue owned;
        // Assign must produce a value with storage of its own, which is then compared with the
        // reference into the record.
        type->Assign(owned, direct, type);
        EXPECT_FALSE(TQdbDataType::IsReference(owned));
        EXPECT_EQ(type->CompareTo(owned, ref, type, 0), cmpEqual);
        // RecordId is left out because its type is never nullable here, and SetNull raises for
        // such a type.
        if (nullable && type->ColumnType() != ctRecordId) {
          type->SetNull(ref);
          EXPECT_TRUE(type->IsNull(ref));
          EXPECT_TRUE(FieldIsNull(record, type->ColumnType(), 3, level, hasNull, size));
        }
      }
    }
  }
}

// The column type code of Char is 0, so a check that takes 0 for "nothing stored" would lose real
// Char values in CopyTo and Assign.
TEST(QdbDataValues, CharValuesAreNotEmptyValues) {
  const TQdbDataType* charType = Type(ctChar, false);
  TQdbDataValue c, copy, assigned;
  charType->SetAnsiString(c, "A");
  EXPECT_EQ(c.ColumnType, 0);
  EXPECT_FALSE(TQdbDataType::IsEmpty(c));
  EXPECT_TRUE(charType->IsValueOfType(c));
  charType->CopyTo(c, copy);
  charType->Assign(assigned, c, charType);
  EXPECT_EQ(charType->GetAnsiString(copy), "A");
  EXPECT_EQ(charType->GetAnsiString(assigned), "A");
  TQdbDataValue empty;
  EXPECT_TRUE(TQdbDataType::IsEmpty(empty));
  EXPECT_FALSE(charType->IsValueOfType(empty));
  // Assigning an empty value empties the target as well, although it held "A" before.
  charType->Assign(assigned, empty, charType);
  EXPECT_TRUE(TQdbDataType::IsEmpty(assigned));
}

TEST(QdbDataValues, NotNullableTypesRefuseNull) {
  TQdbDataValue v;
  try {
    Type(ctLongInt, false)->SetNull(v);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 47);
    EXPECT_NE(e.Message().find(u"Integer"), std::u16string::npos);
  }
  // The same call that falls back to null for a nullable type stores the default, 0, for this one.
  Type(ctLongInt, false)->SetNullOrDefault(v);
  EXPECT_EQ(Type(ctLongInt, false)->GetInteger(v), 0);
}

TEST(QdbDataValues, UnsupportedOperationsRaiseTheirTexts) {
  TQdbDataValue v;
  const TQdbDataType* guid = Type(ctGuid);
  // Returns "(none)" when nothing is thrown, so a missing exception shows up as a differing text.
  // The value is never set, as each of these operations must be refused by the type itself.
  auto message = [](auto&& call) -> std::u16string {
    try {
      call();
    } catch (const Exception& e) {
      return e.Message();
    }
    return u"(none)";
  };
  EXPECT_EQ(message([&] { guid->SetInteger(v, 1); }), u"Cannot assign integer.");
  EXPECT_EQ(message([&] { guid->GetTime(v); }), u"Is not a time.");
  EXPECT_EQ(message([&] { guid->SetWideString(v, u"x"); }), u"Cannot assign Unicode string.");
  EXPECT_EQ(message([&] { guid->GetBytes(v); }), u"Is not a binary.");
  EXPECT_NE(message([&] { guid->GetDouble(v); }).find(u"Guid->Double"), std::u16string::npos);
}

}  // namespace
