/*
 * Checks the string value types, with the character, blob and relation types beside them, against
 * the bytes they store and the results they give. A test asks for a type by column type, length,
 * nullability, level and collation, writes a value through it and reads the value back. The type
 * holds the layout and the rules while the value holds the bytes, so a value has to be read with a
 * type of the same layout. Reference values point into a plain byte vector, which lets a test
 * compare the type's view with the record itself.
 */
#include "engine/foundation/values/QdbStringType.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbBinaryType.h"
#include "engine/foundation/values/QdbCharType.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbRelationType.h"

namespace {

// Puts the arguments that vary between tests first. The defaults give a nullable level 6 type, and
// a length of 0 asks for the unlimited type.
const TQdbStringType* Str(int16_t code, int32_t length, bool nullable = true, int16_t level = 6,
                          std::u16string_view collation = u"") {
  return TQdbDataType::GetStringType(code, nullable, length, collation, level);
}

// Copies the first n bytes of the value's buffer. Nothing checks n, so it must not exceed the
// buffer's size.
std::vector<uint8_t> Image(const TQdbDataValue& v, size_t n) {
  return std::vector<uint8_t>(v.Buffer.begin(), v.Buffer.begin() + static_cast<ptrdiff_t>(n));
}

TEST(QdbStringType, ImagesMatchTheRecordFieldOfEachLevel) {
  TQdbDataValue v5, v6;
  Str(ctString, 10, true, 5)->SetAnsiString(v5, "abc");
  Str(ctString, 10, true, 6)->SetAnsiString(v6, "abc");
  // One length byte, ten reserved characters and one indicator byte make 12, however short the
  // stored text is.
  EXPECT_EQ(Str(ctString, 10, true, 5)->GetDataSize(), 12);
  EXPECT_EQ(Image(v5, 4), (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
  EXPECT_EQ(v5.Buffer[11], 1);  // the indicator after the ten reserved characters
  // Level 6 puts the indicator first, so the length byte and the text sit one byte further on than
  // at level 5.
  EXPECT_EQ(Image(v6, 5), (std::vector<uint8_t>{1, 3, 'a', 'b', 'c'}));
  // A reference into a record reads and writes the same field.
  std::vector<uint8_t> record(20, 0);
  const TQdbStringType* t = Str(ctString, 10, true, 5);
  TQdbDataValue ref;
  // The field takes bytes 4 to 15 of the record: offset 4 and the data size of 12, the same two
  // numbers FieldGetAnsiString gets below.
  t->SetReference(ref, record.data() + 4);
  t->SetAnsiString(ref, "hello");
  std::string back;
  ASSERT_TRUE(FieldGetAnsiString(record, 4, 12, back, 5, true));
  EXPECT_EQ(back, "hello");
  EXPECT_EQ(t->GetAnsiString(ref), "hello");
}

TEST(QdbStringType, LengthsAreCutAndLimited) {
  TQdbDataValue v;
  // Fifteen characters go into a type of ten: the text is cut without an error.
  Str(ctString, 10)->SetAnsiString(v, "123456789012345");
  EXPECT_EQ(Str(ctString, 10)->GetAnsiString(v), "1234567890");
  struct Case {
    int16_t code;
    int32_t length;
    const char16_t* message;
  };
  // Both lengths are one past the limit. The wide limit is half the other, as 16382 characters of
  // two bytes take 32764 bytes.
  for (const Case& c :
       {Case{ctString, 32765, u"String type has a length of 32765, which is outside the allowed range of 1 to 32764"},
        Case{ctWideString, 16383, u"String type has a length of 16383, which is outside the allowed range of 1 to 16382"}}) {
    try {
      Str(c.code, c.length);
      // Reached when no exception came, so a type that is wrongly accepted fails the test instead
      // of passing unnoticed.
      FAIL();
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 189);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(Str(ctString, 0)->MaxLength(), TQdbStringType::kUnlimited);
  try {
    // A collation name that is not known is refused with its own code, 138, although the length is
    // valid.
    Str(ctString, 10, true, 6, u"Klingon");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 138);
  }
  // The refused types never entered the registry: a good lookup still works.
  EXPECT_NE(Str(ctString, 10, true, 6, u"Hungarian"), nullptr);
}

TEST(QdbStringType, StoredLengthsAreBoundedByTheField) {
  std::vector<uint8_t> record(12, 0);
  // Not nullable, so there is no indicator and byte 0 is the length byte.
  const TQdbStringType* t = Str(ctString, 10, false, 6);
  TQdbDataValue ref;
  t->SetReference(ref, record.data());
  // A length of 200 is far above the ten characters of the type and would lead a reader past the
  // 12-byte vector, so reading the text and reading its length must both throw.
  record[0] = 200;  // damaged length byte
  EXPECT_THROW(t->GetAnsiString(ref), EQdbEngine);
  EXPECT_THROW(t->GetLength(ref), EQdbEngine);
}

TEST(QdbStringType, UnlimitedStringsHoldLongTextsOutsideTheRecord) {
  const TQdbStringType* t = Str(ctString, 0);
  EXPECT_TRUE(t->IsUnlimited());
  // The record keeps four bytes whatever the length of the text. The 40000 characters below are
  // also more than a limited type could declare.
  EXPECT_EQ(t->GetDataSize(), 4);
  TQdbDataValue v;
  const std::string text(40000, 'a');
  t->SetAnsiString(v, text);
  EXPECT_EQ(t->GetAnsiString(v), text);
  EXPECT_EQ(Str(ctWideString, 0)->GetDataSize(), 4);
}

// A stored field size gives its type: the one-byte String field holds one character and no
// length; a size that holds no character is refused, never taken as unlimited.
TEST(QdbStringType, StoredFieldSizesGiveTheirTypes) {
  struct Case {
    int16_t code;
    bool nullable;
    int size;
    int32_t maxLength;  // 0: refused with 189
    int dataSize;
  };
  // The size minus the overhead gives the length. Two bytes are an indicator and a character when
  // nullable, but a length byte and a character when not. A size of 300 loses two bytes to a
  // longer length prefix, giving 298. A wide field of 4 has two bytes of length and one character,
  // while a size of 3 leaves half a character and is refused.
  for (const Case& c : {Case{ctString, false, 1, 1, 1}, Case{ctString, true, 2, 1, 2}, Case{ctString, false, 2, 1, 2},
                        Case{ctString, true, 1, 0, 0}, Case{ctString, false, 0, 0, 0}, Case{ctString, false, 300, 298, 300},
                        Case{ctWideString, false, 4, 1, 4}, Case{ctWideString, false, 3, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.nullable << " " << c.size);
    if (c.maxLength == 0) {
      EXPECT_THROW(TQdbStringType::GetFieldType(c.code, c.nullable, c.size, u"", 6), EQdbEngine);
      continue;
    }
    const TQdbStringType* t = TQdbStringType::GetFieldType(c.code, c.nullable, c.size, u"", 6);
    EXPECT_EQ(t->MaxLength(), c.maxLength);
    EXPECT_EQ(t->GetDataSize(), c.dataSize);
  }
  // String(1) made by length keeps its length byte; the one-byte field is another type.
  EXPECT_EQ(Str(ctString, 1, false)->GetDataSize(), 2);

  const TQdbStringType* one = TQdbStringType::GetFieldType(ctString, true, 2, u"", 6);
  // The first byte is the indicator, 1 for a value that is not null, and the second is the
  // character itself. There is no length byte.
  std::vector<uint8_t> record = {1, 'A'};
  TQdbDataValue ref;
  one->SetReference(ref, record.data());
  EXPECT_EQ(one->GetAnsiString(ref), "A");
  one->SetAnsiString(ref, "xyz");
  EXPECT_EQ(record, (std::vector<uint8_t>{1, 'x'}));
  // An empty text is stored as a zero character with the indicator still 1, which keeps it apart
  // from null.
  one->SetAnsiString(ref, "");
  EXPECT_EQ(record, (std::vector<uint8_t>{1, 0}));
  EXPECT_FALSE(one->IsNull(ref));
  EXPECT_EQ(one->GetAnsiString(ref), "");
  std::string field;
  // The byte is changed behind the type's back and read by the record function, to show that both
  // understand this layout alike.
  record[1] = 'B';
  ASSERT_TRUE(FieldGetAnsiString(record, 0, 2, field, 6, true));
  EXPECT_EQ(field, "B");
}

TEST(QdbStringType, ConcatenationLimits) {
  const TQdbStringType* a = Str(ctString, 20000);
  // The lengths add up to 40000, which is more than a limited string may have, so the result type
  // stops at 32764 and the joined text is cut there.
  const TQdbDataType* rt = TQdbDataType::GetResultDataType(dboPlus, a, a);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(static_cast<const TQdbStringType*>(rt)->MaxLength(), 32764);
  TQdbDataValue x, r;
  a->SetAnsiString(x, std::string(20000, 'x'));
  TQdbDataType::Calculate(dboPlus, x, x, r, a, a, rt);
  EXPECT_EQ(rt->GetAnsiString(r).size(), 32764u);
  // The first operand may be the result itself.
  const TQdbStringType* s = Str(ctString, 10);
  const TQdbDataType* rs = TQdbDataType::GetResultDataType(dboPlus, s, s);
  TQdbDataValue y, z;
  s->SetAnsiString(y, "ab");
  s->SetAnsiString(z, "cd");
  // Here y is both the first operand and the target. Clearing the target before reading the
  // operands would lose "ab" and leave "cd".
  TQdbDataType::Calculate(dboPlus, y, z, y, s, s, rs);
  EXPECT_EQ(rs->GetAnsiString(y), "abcd");
  // Memo wins; wide with Ansi gives wide.
  EXPECT_EQ(TQdbDataType::GetResultDataType(dboPlus, s, TQdbDataType::GetDataType(ctMemo, true, 6))
                ->ColumnType(),
            ctMemo);
  // The maximum lengths add up across the two encodings: 10 + 10000 = 10010, which is below the
  // wide limit of 16382.
  const TQdbDataType* wide = TQdbDataType::GetResultDataType(dboPlus, s, Str(ctWideString, 10000));
  EXPECT_EQ(wide->ColumnType(), ctWideString);
  EXPECT_EQ(static_cast<const TQdbStringType*>(wide)->MaxLength(), 10010);
  TQdbDataValue w, joined;
  Str(ctWideString, 10000)->SetWideString(w, u"ő");
  // The operand y still holds "abcd" from the joining above. Its 8-bit text is widened, so the "ő"
  // of the other operand survives.
  TQdbDataType::Calculate(dboPlus, y, w, joined, s, Str(ctWideString, 10000), wide);
  EXPECT_EQ(wide->GetWideString(joined), u"abcdő");
}

TEST(QdbStringType, ComparisonFollowsTheCollation) {
  const TQdbStringType* ansi = Str(ctString, 20);
  const TQdbDataType* memo = TQdbDataType::GetDataType(ctMemo, true, 6);
  TQdbDataValue a, b;
  ansi->SetAnsiString(a, "ABC");
  memo->SetAnsiString(b, "abc");
  EXPECT_TRUE(ansi->CanCompareTo(memo));
  // With no option set the case is ignored and the texts are equal. The case-sensitive option
  // tells them apart and puts "ABC" first.
  EXPECT_EQ(TQdbDataType::Compare(a, b, ansi, memo, 0), cmpEqual);
  EXPECT_EQ(TQdbDataType::Compare(a, b, ansi, memo, scoCaseSensitive), cmpLess);
  // Ansi against wide is answered by the wide type.
  const TQdbStringType* wide = Str(ctWideString, 20);
  TQdbDataValue w;
  wide->SetWideString(w, u"abd");
  EXPECT_FALSE(ansi->CanCompareTo(wide));
  EXPECT_EQ(TQdbDataType::Compare(a, w, ansi, wide, 0), cmpLess);
  // The operands are swapped, so the answer must turn round as well. Whichever side is wide does
  // the comparing, and the sign has to follow the caller's order.
  EXPECT_EQ(TQdbDataType::Compare(w, a, wide, ansi, 0), cmpGreater);
  // Wide against wide, short texts and texts longer than a stack copy holds.
  const TQdbStringType* longWide = Str(ctWideString, 1000);
  TQdbDataValue l1, l2;
  // After 300 letters that differ in case alone, the last letter decides when case is ignored: "a"
  // comes before "B". With case respected the first letters already differ, and the answer is the
  // opposite.
  longWide->SetWideString(l1, std::u16string(300, u'x') + u"a");
  longWide->SetWideString(l2, std::u16string(300, u'X') + u"B");
  EXPECT_EQ(TQdbDataType::Compare(l1, l2, longWide, longWide, 0), cmpLess);
  EXPECT_EQ(TQdbDataType::Compare(l2, l1, longWide, longWide, 0), cmpGreater);
  EXPECT_EQ(TQdbDataType::Compare(l1, l2, longWide, longWide, scoCaseSensitive), cmpGreater);
  EXPECT_EQ(TQdbDataType::Compare(w, l1, wide, longWide, 0), cmpLess);
  longWide->SetWideString(l2, u"ABD");
  EXPECT_EQ(TQdbDataType::Compare(w, l2, wide, longWide, 0), cmpEqual);
  // Accented letters: an 8-bit text is code page 1252 under every collation.
  const TQdbStringType* hungarian = Str(ctString, 20, true, 6, u"Hungarian");
  TQdbDataValue h1, h2;
  // By character codes "É" comes after "Z", so a plain comparison of codes would put these two
  // names the wrong way round.
  hungarian->SetWideString(h1, u"Éva");
  hungarian->SetWideString(h2, u"Zoltán");
  EXPECT_EQ(hungarian->CompareTo(h1, h2, hungarian, 0), cmpLess);
  EXPECT_EQ(hungarian->GetWideString(h1), u"Éva");
  // The byte F5 is "õ" in 1252 (an o with an accent) but "ő" in the locale's own code page
  // 1250, which Hungarian sorts after "ö" (F6 in both): read as 1252 it sorts before.
  hungarian->SetAnsiString(h1, "\xF5");
  hungarian->SetAnsiString(h2, "\xF6");
  EXPECT_EQ(hungarian->CompareTo(h1, h2, hungarian, 0), cmpLess);
  EXPECT_EQ(hungarian->GetWideString(h1), u"õ");
  // The greatest text with a prefix sorts after every text that begins with it.
  TQdbDataValue top;
  hungarian->SetAnsiString(top, "ab");
  // The filled "ab" must come after "abzz" and still before "ac". That makes it usable as the
  // upper end of a range of texts with this prefix.
  hungarian->GetMaximumFill(top);
  hungarian->SetAnsiString(h2, "abzz");
  EXPECT_EQ(hungarian->CompareTo(top, h2, hungarian, 0), cmpGreater);
  EXPECT_EQ(hungarian->CompareTo(h2, top, hungarian, 0), cmpLess);
  hungarian->SetAnsiString(h2, "ac");
  EXPECT_EQ(hungarian->CompareTo(top, h2, hungarian, 0), cmpLess);
}

TEST(QdbStringType, AnsiTextsUseCodePage1252BothWays) {
  const TQdbStringType* ansi = Str(ctString, 20);
  TQdbDataValue v;
  // "ë" has the byte EB in code page 1252, but "ő" has none and becomes "?". The loss happens on
  // writing, so reading the value as wide text cannot bring the letter back.
  ansi->SetWideString(v, u"Zoë ő");
  EXPECT_EQ(ansi->GetAnsiString(v), "Zo\xEB ?");
  EXPECT_EQ(ansi->GetWideString(v), u"Zoë ?");
  const TQdbStringType* wide = Str(ctWideString, 20);
  TQdbDataValue w;
  wide->SetAnsiString(w, "\x80 5");
  EXPECT_EQ(wide->GetWideString(w), u"€ 5");
}

TEST(QdbStringType, LikeMatching) {
  const TQdbStringType* ansi = Str(ctString, 20);
  TQdbDataValue v, p, n;
  ansi->SetAnsiString(v, "abc");
  // The last pattern, "A%", matches "abc" because matching ignores case here.
  for (const char* pattern : {"a%", "%c", "a_c", "%", "A%"}) {
    ansi->SetAnsiString(p, pattern);
    EXPECT_TRUE(ansi->Matches(v, p, ansi, u'%', u'_', u'\\')) << pattern;
  }
  ansi->SetAnsiString(p, "b%");
  EXPECT_FALSE(ansi->Matches(v, p, ansi, u'%', u'_', u'\\'));
  ansi->SetNull(n);
  // A null pattern is simply no match; it raises no error.
  EXPECT_FALSE(ansi->Matches(v, n, ansi, u'%', u'_', u'\\'));
  const TQdbStringType* wide = Str(ctWideString, 20);
  TQdbDataValue wv, wp;
  wide->SetWideString(wv, u"a%");
  wide->SetWideString(wp, u"a\\%");
  EXPECT_TRUE(wide->Matches(wv, wp, wide, u'%', u'_', u'\\'));
  wide->SetWideString(wv, u"ab");
  EXPECT_FALSE(wide->Matches(wv, wp, wide, u'%', u'_', u'\\'));
}

// A pattern of literal characters closed by "%" matches a value that begins with exactly
// those characters at once; every other value still goes through the collation's matching
// (here the built-in one: case ignored, accents told apart), as do patterns with more jokers
// or an escape.
TEST(QdbStringType, LikePrefixPatterns) {
  const TQdbStringType* wide = Str(ctWideString, 20);
  struct Case {
    const char16_t* pattern;
    const char16_t* value;
    char16_t escape;
    bool matches;
  };
  // In "100!%%" the first percent sign is escaped and the second is a joker, so "100% kert"
  // matches and "1000 kert" does not. A "%" alone matches even the empty text, and "Csend" fails
  // because it is shorter than the literal part.
  const Case cases[] = {
      {u"Csendes%", u"Csendes kert", u'\\', true}, {u"Csendes%", u"Csendes", u'\\', true},
      {u"Csendes%", u"csENDES kert", u'\\', true}, {u"Csendes%", u"Cs\u00EBndes kert", u'\\', false},
      {u"Csendes%", u"Csend", u'\\', false},       {u"Csendes%", u"Csendet", u'\\', false},
      {u"Cs_ndes%", u"Csendes", u'\\', true},      {u"Cs%s%", u"Csendes", u'\\', true},
      {u"100!%%", u"100% kert", u'!', true},       {u"100!%%", u"1000 kert", u'!', false},
      {u"%", u"", u'\\', true},                    {u"\u00D6reg%", u"\u00F6REG kert", u'\\', true},
      {u"abc%", u"ab", 0, false},
  };
  for (const Case& c : cases) {
    TQdbDataValue v, p;
    wide->SetWideString(v, c.value);
    wide->SetWideString(p, c.pattern);
    EXPECT_EQ(wide->Matches(v, p, wide, u'%', u'_', c.escape), c.matches)
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) << " / "
        << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value));
  }
}

TEST(QdbStringType, CaseOperatorsAndMaximum) {
  const TQdbStringType* wide = Str(ctWideString, 5);
  TQdbDataValue v, r;
  wide->SetWideString(v, u"őrült");
  ASSERT_EQ(wide->GetResultDataType(duoStringUpper), wide);
  wide->CalculateWith(duoStringUpper, r, v, wide);
  EXPECT_EQ(wide->GetWideString(r), u"őRÜLT");  // the built-in map covers Latin-1 only
  const TQdbStringType* hungarian = Str(ctWideString, 5, true, 6, u"Hungarian");
  // The value was written through the type without a collation. It can be read here because the
  // two types differ in collation alone, not in layout.
  hungarian->CalculateWith(duoStringUpper, r, v, wide);
  EXPECT_EQ(hungarian->GetWideString(r), u"ŐRÜLT");
  const TQdbStringType* ansi = Str(ctString, 5, true, 6, u"Hungarian");
  TQdbDataValue a;
  ansi->SetWideString(a, u"árvíz");
  ansi->CalculateWith(duoStringUpper, r, a, ansi);
  EXPECT_EQ(ansi->GetWideString(r), u"ÁRVÍZ");
  TQdbDataValue m;
  // The greatest value is a text of length 1 holding a zero character, not three high characters.
  Str(ctString, 3)->GetMaximum(m);
  EXPECT_EQ(Str(ctString, 3)->GetLength(m), 1);
  EXPECT_EQ(Str(ctString, 3)->GetAnsiString(m), std::string(1, '\0'));
  EXPECT_EQ(Str(ctString, 20)->GetSqlName(), u"VARCHAR(20)");
  EXPECT_EQ(Str(ctString, 20, true, 6, u"Hungarian")->GetSqlName(),
            u"VARCHAR(20) COLLATE Hungarian");
  EXPECT_EQ(TQdbDataType::GetDataType(ctWideMemo, true, 6)->GetSqlName(), u"LONGVARWCHAR");
}

TEST(QdbStringType, CopiesOwnTheirText) {
  const TQdbStringType* t = Str(ctString, 10);
  TQdbDataValue a;
  t->SetAnsiString(a, "one");
  TQdbDataValue b = a;  // the record is copied as a whole
  t->SetAnsiString(a, "two");
  EXPECT_EQ(t->GetAnsiString(b), "one");
  // Releasing the first value empties it, and the copy must keep its text. A copy that shared the
  // storage would fail here.
  t->DoneValue(a);
  EXPECT_TRUE(TQdbDataType::IsEmpty(a));
  EXPECT_EQ(t->GetAnsiString(b), "one");
}

TEST(QdbCharType, OneCharacter) {
  const TQdbDataType* nullable = TQdbDataType::GetDataType(ctChar, true, 6);
  const TQdbDataType* notNull = TQdbDataType::GetDataType(ctChar, false, 6);
  EXPECT_EQ(nullable->GetSqlName(), u"CHAR(1)");
  EXPECT_EQ(notNull->GetSqlName(), u"CHAR(1) NOT NULL");
  TQdbDataValue c;
  nullable->ConvertFromString(c, u"A");
  // The indicator comes first and then the character, both in the value's inline data.
  EXPECT_EQ(std::vector<uint8_t>(c.Data, c.Data + 2), (std::vector<uint8_t>{1, 'A'}));
  EXPECT_THROW(nullable->ConvertFromString(c, u"AB"), EConvertError);
  nullable->ConvertFromString(c, u"é");
  EXPECT_EQ(nullable->GetAnsiString(c), "\xE9");
  EXPECT_EQ(nullable->ConvertToString(c), u"é");
  TQdbDataValue max;
  notNull->GetMaximum(max);
  EXPECT_EQ(static_cast<uint8_t>(notNull->GetAnsiString(max)[0]), 254);
  nullable->SetNull(c);
  // A null character reads as an empty text, so IsNull is needed to tell null from other values.
  EXPECT_TRUE(nullable->IsNull(c));
  EXPECT_EQ(nullable->GetAnsiString(c), "");
}

TEST(QdbBinaryType, BytesAndNull) {
  const TQdbDataType* blob = TQdbDataType::GetDataType(ctBlob, true, 6);
  TQdbDataValue v;
  const uint8_t bytes[] = {1, 2, 3};
  // SetBytes stores its two byte ranges one after the other. The second is empty here, so the size
  // is 3.
  blob->SetBytes(v, bytes, {});
  EXPECT_EQ(blob->GetSize(v), 3);
  EXPECT_FALSE(blob->IsNull(v));
  // Joining a value's own bytes with more.
  blob->SetBytes(v, blob->GetBytes(v), bytes);
  EXPECT_EQ(blob->GetAnsiString(v), std::string("\1\2\3\1\2\3", 6));
  blob->SetNull(v);
  EXPECT_EQ(blob->GetSize(v), 0);
  EXPECT_TRUE(blob->IsNull(v));
  EXPECT_EQ(blob->GetDataSize(), 4);
}

TEST(QdbRelationType, StoresNothingAndIsNeverNull) {
  const TQdbDataType* relation = TQdbDataType::GetDataType(ctRelation, true, 6);
  EXPECT_EQ(relation->GetDataSize(), 0);
  EXPECT_FALSE(relation->GetHasNullByte());
  TQdbDataValue v, w;
  // With no stored bytes there is nowhere to note a null, so SetNull has no effect that IsNull
  // could report.
  relation->SetNull(v);
  EXPECT_FALSE(relation->IsNull(v));
  relation->CopyTo(v, w);
  EXPECT_EQ(relation->GetSize(w), 0);
  EXPECT_EQ(TQdbDataType::GetSuperType(relation, relation), nullptr);
  EXPECT_EQ(relation->GetSqlName(), u"Relation");
}

}  // namespace
