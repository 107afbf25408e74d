/*
 * Implements the text value types on one shared field image: optional null indicator, length
 * prefix, characters. The constructor fixes the layout from column code, maximum length,
 * nullability and level, and later reads and writes take their offsets from it. Writes funnel into
 * StoreCharacters, which sizes the buffer, copies, sets the length and marks the value present, in
 * that order; reads go through CharacterBytes, which checks the stored length first. The 8-bit and
 * wide subclasses add conversion, comparison, concatenation, case mapping and pattern matching
 * under the type's own locale and options. Callers test IsNull before reading characters, because
 * a null value can still hold old ones.
 */
#include "engine/foundation/values/QdbStringType.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

// Floor, in characters, for the buffer of an unlimited direct value, so short texts can grow
// without a new allocation. A nullable wide memo holding 5 characters gets 1 + 4 + 80 * 2 = 165
// bytes.
constexpr int32_t kMinimumUnlimitedCapacity = 80;

// The result is a view of the same bytes, so it is valid only as long as they are.
std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::span<const uint8_t> AsBytes(std::u16string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2};
}

// Copies the units with memcpy instead of casting the pointer, because characters inside a field
// image can start at an odd address. An odd last byte is dropped, and the empty check keeps a null
// source pointer away from memcpy.
std::u16string WideOf(std::span<const uint8_t> bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// Whether a pattern (UTF-16 bytes) is a run of literal characters closed by one MultiJoker
// and the value begins with exactly those characters: then it matches whatever the
// collation (the same characters compare equal under every one), and the collation's
// matching is not needed. A run holding a joker or the escape character (a zero character
// when there is no escape) is left to the matching.
bool BeginsWithLiteralRun(std::span<const uint8_t> Value, std::span<const uint8_t> Pattern, char16_t MultiJoker,
                          char16_t SingleJoker, char16_t Escape) {
  // For the pattern "ab%" with % as MultiJoker, count is 3 and runBytes is 4, so the value must
  // start with the 4 bytes of "ab". A lone "%" leaves a run of 0 bytes and accepts any value. A
  // false result means undecided, so the caller must still run the full matching.
  const size_t count = Pattern.size() / 2;
  if (count == 0 || TvnMemory::ReadUInt16(Pattern, Pattern.size() - 2) != MultiJoker) return false;
  const size_t runBytes = (count - 1) * 2;
  if (Value.size() < runBytes) return false;
  for (size_t i = 0; i < runBytes; i += 2) {
    const char16_t c = TvnMemory::ReadUInt16(Pattern, i);
    if (c == MultiJoker || c == SingleJoker || c == Escape) return false;
  }
  return std::equal(Pattern.begin(), Pattern.begin() + std::ptrdiff_t(runBytes), Value.begin());
}

// 8-bit texts are code page 1252. The built-in collation compares them as they are; an
// operating-system locale compares their UTF-16 form, decoded through 1252 (not through
// the locale's own code page, which would read other letters).
// A text ending in a zero character (the upper bound GetMaximumFill makes) keeps the 8-bit
// rule on that path too: it sorts after every text that begins with it.
int CompareAnsi(std::string_view a, std::string_view b, TStrCmpOptions options,
                TLocaleId locale) {
  if (locale == BuiltInLocaleId) return LocaleCompareA(a, b, options, locale);
  const bool endsA = !a.empty() && a.back() == '\0';
  const bool endsB = !b.empty() && b.back() == '\0';
  const std::u16string wa = AnsiToWide(endsA ? a.substr(0, a.size() - 1) : a);
  const std::u16string wb = AnsiToWide(endsB ? b.substr(0, b.size() - 1) : b);
  // Both or neither end in a zero character, so that character cannot decide the order and the
  // stripped texts are compared.
  if (endsA == endsB) return LocaleCompareW(wa, wb, options, locale);
  const TStrCmpOptions prefixOptions = PrefixRangeOptions(options, locale);
  size_t used = 0;
  if (endsA) {
    // The arguments are swapped to ask whether b begins with a's stripped text, so a nonzero
    // result is negated to read as a against b. With a = "ab" plus zero and b = "abc", the prefix
    // matches and a sorts after b, giving 1.
    const int r = LocaleComparePrefixW(wb, wa, used, prefixOptions, locale);
    return r == 0 ? 1 : -r;
  }
  const int r = LocaleComparePrefixW(wa, wb, used, prefixOptions, locale);
  return r == 0 ? -1 : r;
}

bool MatchAnsi(std::string_view value, std::string_view pattern, char16_t escape,
               char16_t anyString, char16_t anyChar, TStrCmpOptions options, TLocaleId locale) {
  if (locale == BuiltInLocaleId)
    return LocaleMatchPatternA(value, pattern, static_cast<char>(WideToAnsiChar(escape)),
                               static_cast<char>(WideToAnsiChar(anyString)),
                               static_cast<char>(WideToAnsiChar(anyChar)), options, locale);
  return LocaleMatchPatternW(AnsiToWide(value), AnsiToWide(pattern), escape, anyString, anyChar,
                             options, locale);
}

std::string CaseMapAnsi(std::string_view text, bool upper, TLocaleId locale) {
  if (locale == BuiltInLocaleId)
    return upper ? LocaleUpperCaseA(text, locale) : LocaleLowerCaseA(text, locale);
  // The case tables of a system locale work on UTF-16, so the text goes out through code page 1252
  // and comes back the same way.
  const std::u16string wide = AnsiToWide(text);
  return WideToAnsi(upper ? LocaleUpperCaseW(wide, locale) : LocaleLowerCaseW(wide, locale));
}

}  // namespace

// ----- TQdbStringType -----

TQdbStringType::TQdbStringType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                               std::u16string_view CollationName, int16_t Level, bool OneByteField)
    : TQdbDataType(ColumnType, Nullable, Level),
      FOneByteField(OneByteField && ColumnType == ctString && MaxLength == 1),
      FCollationName(CollationName) {
  // Memo types skip the range check because their length argument is ignored: they are unlimited
  // whatever is passed.
  const bool memo = ColumnType == ctMemo || ColumnType == ctWideMemo;
  if (!memo) {
    const int32_t limit = ColumnType == ctWideString ? kMaxWideLength : kMaxAnsiLength;
    if (MaxLength < 0 || MaxLength > limit) RaiseStringLengthOutOfRange(MaxLength, 1, limit);
  }
  // Must be set before the layout below, which reads it directly and through IsUnlimited. A length
  // of 0 passed the range check and becomes unlimited here.
  FMaxLength = memo || MaxLength == 0 ? kUnlimited : MaxLength;
  if (!ParseCollationName(CollationName, FLocaleId, FStrCmpOptions))
    RaiseEngineError(TQdbEngineCode::CollationDoesNotExist, CollationName);
  // The prefix width follows the largest count the type can hold. String(255) takes 1 byte and
  // String(256) takes 2; a limited WideString takes 2 even when short. Limited lengths stay below
  // 65535, so the 4-byte case serves the unlimited types.
  if (FOneByteField)
    FSizeByteCount = 0;
  else if (memo || FMaxLength > 65535)
    FSizeByteCount = 4;
  else
    FSizeByteCount = ColumnType == ctString && FMaxLength < 256 ? 1 : 2;
  // An unlimited image reserves no fixed character area, so it has no constant place for a
  // trailing indicator; its indicator leads at every level.
  FLeadingIndicatorBytes = FNullable && (LevelFeatures(FLevel).LeadingNullIndicator || IsUnlimited()) ? 1 : 0;
}

int TQdbStringType::GetDataSize() const {
  // An unlimited text lives outside the record, which holds a 4-byte reference to it.
  if (IsUnlimited()) return 4;
  // A nullable String(10) takes 1 + 1 + 10 = 12 bytes, and a nullable WideString(10) takes 1 + 2 +
  // 20 = 23. CalcMaxLength undoes this sum, so the two must change together.
  return (FNullable ? 1 : 0) + GetSizeByteCount() + FMaxLength * CharSize();
}

bool TQdbStringType::GetHasNullByte() const { return FNullable; }

std::u16string TQdbStringType::GetSqlName() const {
  switch (FColumnType) {
    case ctMemo:
      return u"LONGVARCHAR";
    case ctWideMemo:
      return u"LONGVARWCHAR";
    case ctWideString:
      return u"VARWCHAR(" + IntToText(FMaxLength) + u")";
    default:
      if (FCollationName.empty()) return u"VARCHAR(" + IntToText(FMaxLength) + u")";
      return u"VARCHAR(" + IntToText(FMaxLength) + u") COLLATE " + FCollationName;
  }
}

const TQdbDataType* TQdbStringType::GetNullableType(bool Nullable) const {
  if (Nullable == FNullable) return this;
  if (FColumnType == ctMemo || FColumnType == ctWideMemo)
    return GetDataType(FColumnType, Nullable, FLevel);
  // Unlimited is passed as 0, since the stored 2147483647 would fail the constructor's length
  // limit. The one-byte flag goes along too, otherwise the new type would have a different layout.
  return GetStringType(FColumnType, Nullable, IsUnlimited() ? 0 : FMaxLength, FCollationName,
                       FLevel, FOneByteField);
}

const TQdbDataType* TQdbStringType::GetLevelType(int16_t Level) const {
  if (Level == FLevel) return this;
  if (FColumnType == ctMemo || FColumnType == ctWideMemo)
    return GetDataType(FColumnType, FNullable, Level);
  return GetStringType(FColumnType, FNullable, IsUnlimited() ? 0 : FMaxLength, FCollationName,
                       Level, FOneByteField);
}

const uint8_t* TQdbStringType::Image(const TQdbDataValue& Value) const {
  // A reference works directly on the bytes it points at, so writing through the mutable overload
  // changes the record itself.
  if (IsReference(Value)) return Value.DataPtr;
  return Value.Buffer.empty() ? nullptr : Value.Buffer.data();
}

uint8_t* TQdbStringType::Image(TQdbDataValue& Value) const {
  if (IsReference(Value)) return Value.DataPtr;
  return Value.Buffer.empty() ? nullptr : Value.Buffer.data();
}

// A limited type reserves its full maximum whatever Len is, which keeps the trailing indicator at
// a constant offset. Only an unlimited type sizes its buffer by the text.
size_t TQdbStringType::ImageBytesFor(int32_t Len) const {
  const size_t head = static_cast<size_t>(LeadingIndicatorBytes() + GetSizeByteCount());
  if (IsUnlimited())
    return head + static_cast<size_t>(std::max(Len, kMinimumUnlimitedCapacity)) *
                      static_cast<size_t>(CharSize());
  return head + static_cast<size_t>(FMaxLength) * static_cast<size_t>(CharSize()) +
         (FNullable && LeadingIndicatorBytes() == 0 ? 1 : 0);
}

// Call this before taking a pointer with Image: the resize can move the buffer. Bytes added by
// growth are zero, while bytes already there keep their old content.
void TQdbStringType::Prepare(TQdbDataValue& Value, int32_t Len) const {
  Claim(Value);
  if (IsReference(Value)) {
    // A referenced image has no room to grow; an unlimited one holds what it holds.
    if (IsUnlimited() && Len > GetLength(Value))
      RaiseEngineError(TQdbEngineCode::UnknownError, u"text does not fit the referenced field");
    return;
  }
  const size_t needed = ImageBytesFor(Len);
  if (Value.Buffer.size() < needed) Value.Buffer.resize(needed, 0);
}

// Needs an image to exist, so Prepare comes first. A nullable String(10) with a trailing indicator
// has it at offset 1 + 10 = 11, behind the whole reserved area and not behind the current text.
void TQdbStringType::MarkPresent(TQdbDataValue& Value, bool Present) const {
  if (!FNullable) return;
  uint8_t* image = Image(Value);
  if (LeadingIndicatorBytes() == 1)
    image[0] = Present ? 1 : 0;
  else
    image[static_cast<size_t>(CharactersOffset() + FMaxLength * CharSize())] = Present ? 1 : 0;
}

int32_t TQdbStringType::GetLength(const uint8_t* Ptr) const {
  if (Ptr == nullptr) return 0;
  const uint8_t* prefix = Ptr + LeadingIndicatorBytes();
  // There is no prefix to read here: the character byte itself tells, with zero for the empty text
  // and anything else for one character.
  if (FOneByteField) return *prefix != 0 ? 1 : 0;
  const TvnConstBytes bytes(prefix, static_cast<size_t>(GetSizeByteCount()));
  int64_t length;
  switch (GetSizeByteCount()) {
    case 1:
      length = TvnMemory::ReadUInt8(bytes, 0);
      break;
    case 2:
      length = TvnMemory::ReadUInt16(bytes, 0);
      break;
    default:
      length = TvnMemory::ReadInt32(bytes, 0);
      break;
  }
  // Guards the callers that turn this count into a span. A String(10) whose prefix byte reads 200
  // raises here instead of reaching past its field. For an unlimited type only a negative count
  // can fail.
  if (length < 0 || length > FMaxLength) RaiseDamagedField(0, GetDataSize());
  return static_cast<int32_t>(length);
}

int32_t TQdbStringType::GetLength(const TQdbDataValue& Value) const {
  const uint8_t* image = Image(Value);
  if (image == nullptr) return 0;
  // The buffer must reach past the prefix before the prefix is read. A reference carries no size
  // to check, so its count is bounded by the type's maximum alone.
  if (!IsReference(Value) && Value.Buffer.size() < static_cast<size_t>(CharactersOffset()))
    RaiseDamagedField(0, static_cast<int>(Value.Buffer.size()));
  const int32_t length = GetLength(image);
  if (!IsReference(Value)) {
    // A direct value's own buffer bounds the count as well.
    const size_t room = Value.Buffer.size() - static_cast<size_t>(std::min<size_t>(
                                                   Value.Buffer.size(), CharactersOffset()));
    if (static_cast<size_t>(length) * static_cast<size_t>(CharSize()) > room)
      RaiseDamagedField(0, static_cast<int>(Value.Buffer.size()));
  }
  return length;
}

void TQdbStringType::SetLength(TQdbDataValue& Value, int32_t Len) const {
  uint8_t* image = Image(Value);
  // A nonempty text needs nothing here, because its character was already written in place. This
  // is why the characters are stored before SetLength is called.
  if (FOneByteField) {
    // The character byte is the length: an empty text is a zero byte.
    if (Len == 0) image[CharactersOffset()] = 0;
    return;
  }
  const TvnBytes bytes(image + LeadingIndicatorBytes(), static_cast<size_t>(GetSizeByteCount()));
  switch (GetSizeByteCount()) {
    case 1:
      // The narrowing loses nothing as long as Len stays within FMaxLength, which is below 256
      // whenever the prefix is 1 byte wide.
      TvnMemory::WriteUInt8(bytes, 0, static_cast<uint8_t>(Len));
      break;
    case 2:
      TvnMemory::WriteUInt16(bytes, 0, static_cast<uint16_t>(Len));
      break;
    default:
      TvnMemory::WriteInt32(bytes, 0, Len);
      break;
  }
}

// The span points into the value's buffer or the referenced record and stops being valid when the
// buffer grows or the value is reset. The null indicator is not consulted.
std::span<const uint8_t> TQdbStringType::CharacterBytes(const TQdbDataValue& Value) const {
  const uint8_t* image = Image(Value);
  if (image == nullptr) return {};
  const int32_t length = GetLength(Value);
  return {image + CharactersOffset(), static_cast<size_t>(length) * static_cast<size_t>(CharSize())};
}

void TQdbStringType::StoreCharacters(TQdbDataValue& Value,
                                     std::span<const uint8_t> Bytes) const {
  // Longer texts are cut silently: 15 characters stored in a String(10) keep the first 10.
  // Dividing by CharSize also drops an odd trailing byte of wide input.
  const int32_t length =
      static_cast<int32_t>(std::min<size_t>(Bytes.size() / static_cast<size_t>(CharSize()),
                                            static_cast<size_t>(FMaxLength)));
  const size_t count = static_cast<size_t>(length) * static_cast<size_t>(CharSize());
  // Characters from the value itself (its buffer, which growing or clearing would move or
  // free) are copied out first; any others (a parameter's, a record's) are read where they
  // lie, which may be the very record a referencing value writes to.
  const auto within = [&](const void* begin, size_t size) {
    // std::less and std::less_equal give a defined order even for pointers into unrelated objects,
    // which the plain operators do not promise.
    const auto* at = reinterpret_cast<const uint8_t*>(begin);
    return std::less_equal<>()(at, Bytes.data()) && std::less<>()(Bytes.data(), at + size);
  };
  std::vector<uint8_t> copy;
  // The range runs to the capacity, not the size, to cover the whole allocation, and the second
  // test covers characters kept inside the value object itself.
  if (count > 0 && (within(Value.Buffer.data(), Value.Buffer.capacity()) || within(&Value, sizeof Value))) {
    copy.assign(Bytes.begin(), Bytes.begin() + static_cast<ptrdiff_t>(count));
    Bytes = copy;
  }
  Prepare(Value, length);
  // Image is asked again after Prepare, which may have moved the buffer. memmove is needed because
  // a source in the referenced record may overlap the target.
  if (count > 0) std::memmove(Image(Value) + CharactersOffset(), Bytes.data(), count);
  SetLength(Value, length);
  MarkPresent(Value, true);
}

// "ab" in a String(10) becomes "ab" plus a zero character with length 3, an upper bound for texts
// that begin with "ab". A text already at its maximum length stays as it is.
void TQdbStringType::GetMaximumFill(TQdbDataValue& Value) const {
  const int32_t length = GetLength(Value);
  if (length >= FMaxLength) return;
  Prepare(Value, length + 1);
  // The zero is written explicitly because a reused buffer can still hold an older, longer text at
  // this place.
  std::memset(Image(Value) + CharactersOffset() + length * CharSize(), 0,
              static_cast<size_t>(CharSize()));
  SetLength(Value, length + 1);
}

void TQdbStringType::GetDefault(TQdbDataValue& Value) const { StoreCharacters(Value, {}); }

void TQdbStringType::GetMaximum(TQdbDataValue& Value) const {
  // Starts from the empty text, so for a type with a length prefix the fill leaves one zero
  // character, the upper bound for the empty prefix.
  StoreCharacters(Value, {});
  GetMaximumFill(Value);
}

void TQdbStringType::GetMinimum(TQdbDataValue& Value) const {
  // Null serves as the lowest value only where the level supports null values; otherwise the empty
  // text does.
  if (FNullable && LevelFeatures(FLevel).NullValues)
    SetNull(Value);
  else
    StoreCharacters(Value, {});
}

int TQdbStringType::GetSize(const TQdbDataValue& Value) const {
  // Counts the characters in use, not the reserved area: "abc" in a nullable String(10) gives 1 +
  // 1 + 3 = 5, where GetDataSize gives 12.
  return (FNullable ? 1 : 0) + GetSizeByteCount() + GetLength(Value) * CharSize();
}

// Copying a reference makes Other point at the same image, so both see later changes and the
// record must outlive both. A direct value has its characters copied.
void TQdbStringType::CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const {
  if (IsReference(Value))
    SetReference(Other, Value.DataPtr);
  else
    Assign(Other, Value, this);
}

void TQdbStringType::SetReference(TQdbDataValue& Value, uint8_t* Ref) const {
  TQdbDataType::SetReference(Value, Ref);
}

void TQdbStringType::SetReference(TQdbDataValue& Value, TQdbDataValue& OtherValue,
                                  const TQdbDataType* OtherType) const {
  if (IsReference(OtherValue)) return SetReference(Value, OtherValue.DataPtr);
  // An empty direct value has no buffer and so no address to refer to; preparing it creates one.
  // OtherValue must then stay alive and keep its buffer in place while Value refers to it.
  if (OtherValue.Buffer.empty()) Prepare(OtherValue, 0);
  SetReference(Value, OtherValue.Buffer.data());
}

void TQdbStringType::DoneValue(TQdbDataValue& Value) const { Value = TQdbDataValue{}; }

bool TQdbStringType::IsNull(const TQdbDataValue& Value) const {
  if (!FNullable) return false;
  const uint8_t* image = Image(Value);
  // A nullable value without a buffer counts as null, while a type that is not nullable has
  // already answered false above.
  if (image == nullptr) return true;
  if (LeadingIndicatorBytes() == 1) return image[0] == 0;
  const size_t indicator = static_cast<size_t>(CharactersOffset() + FMaxLength * CharSize());
  // A direct value made through another type of this code may hold a shorter image.
  if (!IsReference(Value) && indicator >= Value.Buffer.size())
    RaiseDamagedField(0, static_cast<int>(Value.Buffer.size()));
  return image[indicator] == 0;
}

// Only the indicator changes. The length and characters of an earlier text stay in the image, so
// GetLength can still report them and IsNull has to be asked first.
void TQdbStringType::SetNull(TQdbDataValue& Value) const {
  if (!FNullable) RaiseNotNullable();
  Prepare(Value, 0);
  MarkPresent(Value, false);
}

std::u16string TQdbStringType::ConvertToString(const TQdbDataValue& Value) const {
  // Null and empty both come out as an empty string, so the caller cannot tell them apart from
  // this result.
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return GetWideString(Value);
}

void TQdbStringType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  SetWideString(Value, Str);
}

void TQdbStringType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                 const TQdbDataType* OtherType) const {
  // With one object on both sides, writing the result would overwrite the source while it is still
  // being read, so that case takes the detour below.
  if (&Value != &OtherValue) return TQdbDataType::ConvertFrom(Value, OtherValue, OtherType);
  // Converting a record into itself: build the result apart, then move it into place.
  TQdbDataValue converted;
  TQdbDataType::ConvertFrom(converted, OtherValue, OtherType);
  Value = std::move(converted);
}

const TQdbDataType* TQdbStringType::GetResultDataType(TQdbDataUnaryOperator Op) const {
  return Op == duoStringUpper || Op == duoStringLower ? this : nullptr;
}

const TQdbDataType* TQdbStringType::GetSuperType(const TQdbDataType* OtherType) const {
  const auto* other = dynamic_cast<const TQdbStringType*>(OtherType);
  // An 8-bit type offers no common type with a wide one. Between two types of the same width the
  // longer maximum wins, and a tie keeps this type.
  if (other == nullptr || (!IsWide() && other->IsWide())) return nullptr;
  return other->FMaxLength > FMaxLength ? other : this;
}

// A nullable WideString field of 23 bytes has net 22, and 22 / 2 - 1 = 10 characters, the 1
// standing for its 2-byte prefix.
int32_t TQdbStringType::CalcMaxLength(int16_t ColumnType, bool Nullable, int Size, int16_t) {
  const int net = Nullable ? Size - 1 : Size;
  if (ColumnType == ctWideString) return net / 2 - 1;
  if (net == 1) return 1;  // the one-byte field
  // A net size of 256 is a 1-byte prefix and 255 characters, while 258 is a 2-byte prefix and 256
  // characters.
  return net > 256 ? net - 2 : net - 1;
}

const TQdbStringType* TQdbStringType::GetFieldType(int16_t ColumnType, bool Nullable, int Size,
                                                   std::u16string_view CollationName,
                                                   int16_t Level) {
  const int32_t length = CalcMaxLength(ColumnType, Nullable, Size, Level);
  // Must come before GetStringType, where a length of 0 would be taken as unlimited. A wide field
  // with a net size of 2 has room for its prefix only and ends here with length 0.
  if (length < 1)
    RaiseStringLengthOutOfRange(length, 1, ColumnType == ctWideString ? kMaxWideLength : kMaxAnsiLength);
  // A net size of 1 and a net size of 2 both give length 1, so the length alone cannot tell the
  // field without a prefix from the one with it.
  const bool oneByte = ColumnType == ctString && (Nullable ? Size - 1 : Size) == 1;
  return GetStringType(ColumnType, Nullable, length, CollationName, Level, oneByte);
}

bool TQdbStringType::IsSupportedCollation(std::u16string_view CollationName) {
  TLocaleId locale = 0;
  TStrCmpOptions options = 0;
  return ParseCollationName(CollationName, locale, options);
}

// ----- TQdbAnsiStringType -----

void TQdbAnsiStringType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  // Between 8-bit types the bytes are copied without conversion. The source is read through its
  // own type, since its prefix width and indicator place can differ from this type's.
  if (const auto* other = dynamic_cast<const TQdbAnsiStringType*>(OtherType))
    StoreCharacters(Value, other->CharacterBytes(OtherValue));
  else
    SetAnsiString(Value, OtherType->GetAnsiString(OtherValue));
}

void TQdbAnsiStringType::SetAnsiString(TQdbDataValue& Value, std::string_view Str) const {
  StoreCharacters(Value, AsBytes(Str));
}

std::string TQdbAnsiStringType::GetAnsiString(const TQdbDataValue& Value) const {
  // Returns an owned copy, which stays valid when the value is written afterwards; GetPAnsiChar
  // returns a view that does not.
  return std::string(GetPAnsiChar(Value));
}

std::string_view TQdbAnsiStringType::GetPAnsiChar(const TQdbDataValue& Value) const {
  return AsChars(CharacterBytes(Value));
}

void TQdbAnsiStringType::SetWideString(TQdbDataValue& Value, std::u16string_view Str) const {
  SetAnsiString(Value, WideToAnsi(Str));
}

void TQdbAnsiStringType::SetAsWideString(TQdbDataValue& Value, std::u16string_view Str) const {
  // Cutting before the conversion avoids converting characters that StoreCharacters would drop.
  SetWideString(Value, Str.substr(0, static_cast<size_t>(FMaxLength)));
}

std::u16string TQdbAnsiStringType::GetWideString(const TQdbDataValue& Value) const {
  return AnsiToWide(GetPAnsiChar(Value));
}

bool TQdbAnsiStringType::CanCompareTo(const TQdbDataType* OtherType) const {
  // An 8-bit type compares with 8-bit types only. A mixed comparison has to be asked of the wide
  // type, which accepts both kinds.
  return IsAnsiStringColumnType(OtherType->ColumnType());
}

int TQdbAnsiStringType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                  const TQdbDataType* OtherType, TStrCmpOptions Options) const {
  const auto* other = dynamic_cast<const TQdbAnsiStringType*>(OtherType);
  if (other == nullptr) return TQdbDataType::CompareTo(Value, OtherValue, OtherType, Options);
  // Null is answered before any characters are read. Otherwise the added 2 turns a result of -1, 0
  // or 1 into 1, 2 or 3. Locale and base options come from this type, not from the other one.
  if (IsNull(Value) || other->IsNull(OtherValue)) return cmpNull;
  return CompareAnsi(GetPAnsiChar(Value), other->GetPAnsiChar(OtherValue),
                     Options | FStrCmpOptions, FLocaleId) +
         2;
}

bool TQdbAnsiStringType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  // An implicit conversion needs the same locale on both sides. An explicit one is accepted
  // between any two 8-bit types, and whatever fails here is left to the base type.
  if (const auto* other = dynamic_cast<const TQdbAnsiStringType*>(OtherType))
    if (Explicitly || other->FLocaleId == FLocaleId) return true;
  return TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

const TQdbDataType* TQdbAnsiStringType::GetResultDataTypeWith(
    TQdbDataBinaryOperator Op, const TQdbDataType* DataType1,
    const TQdbDataType* DataType2) const {
  const auto* a = dynamic_cast<const TQdbAnsiStringType*>(DataType1);
  const auto* b = dynamic_cast<const TQdbAnsiStringType*>(DataType2);
  if (Op != dboPlus || a == nullptr || b == nullptr) return nullptr;
  const bool nullable = a->Nullable() || b->Nullable();
  if (a->ColumnType() == ctMemo || b->ColumnType() == ctMemo)
    return GetStringType(ctMemo, nullable, 0, FCollationName, FLevel);
  // Added in 64 bits, because an unlimited String reports 2147483647 and the sum would overflow 32
  // bits. String(30000) plus String(10000) is capped at 32764.
  const int64_t length = std::min<int64_t>(static_cast<int64_t>(a->MaxLength()) + b->MaxLength(),
                                           kMaxAnsiLength);
  return GetStringType(ctString, nullable, static_cast<int32_t>(length), FCollationName, FLevel);
}

void TQdbAnsiStringType::CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                                       const TQdbDataValue& Value2, TQdbDataValue& Result,
                                       const TQdbDataType* DataType1,
                                       const TQdbDataType* DataType2,
                                       const TQdbDataType* ResultType) const {
  if (GetResultDataTypeWith(Op, DataType1, DataType2) == nullptr)
    return TQdbDataType::CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2,
                                       ResultType);
  if (DataType1->IsNull(Value1) || DataType2->IsNull(Value2)) return ResultType->SetNull(Result);
  // Both texts are copied before the result is written: it may be one of the operands.
  std::string joined = DataType1->GetAnsiString(Value1);
  joined += DataType2->GetAnsiString(Value2);
  // Storing through a reference would write into the record it points at, so Result is reset to
  // own its buffer. This must follow the reading of both operands, since Result may be one of
  // them.
  if (IsReference(Result)) Result = TQdbDataValue{};
  ResultType->SetAnsiString(Result, joined);
}

void TQdbAnsiStringType::CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                                       const TQdbDataValue& ArgumentValue,
                                       const TQdbDataType* ArgumentType) const {
  if (Op != duoStringUpper && Op != duoStringLower)
    return TQdbDataType::CalculateWith(Op, Value, ArgumentValue, ArgumentType);
  // Null state and text are both taken before Value is reset, because Value and ArgumentValue may
  // be the same object.
  const bool isNull = ArgumentType->IsNull(ArgumentValue);
  const std::string text = isNull ? std::string() : ArgumentType->GetAnsiString(ArgumentValue);
  if (IsReference(Value)) Value = TQdbDataValue{};
  if (isNull) return SetNull(Value);
  SetAnsiString(Value, CaseMapAnsi(text, Op == duoStringUpper, FLocaleId));
}

bool TQdbAnsiStringType::Matches(const TQdbDataValue& Value, const TQdbDataValue& Pattern,
                                 const TQdbDataType* OtherType, char16_t MultiJoker,
                                 char16_t SingleJoker, char16_t Escape) const {
  if (IsNull(Value) || OtherType->IsNull(Pattern)) return false;
  // The value is read in place, while the pattern is fetched as 8-bit text, so a wide pattern is
  // first converted to code page 1252.
  return MatchAnsi(GetPAnsiChar(Value), OtherType->GetAnsiString(Pattern), Escape, MultiJoker,
                   SingleJoker, FStrCmpOptions, FLocaleId);
}

// ----- TQdbWideStringType -----

TQdbWideStringType::TQdbWideStringType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                                       std::u16string_view CollationName)
    : TQdbStringType(ColumnType, Nullable, MaxLength, CollationName, 1) {}

void TQdbWideStringType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  // Wide sources pass their units unchanged. Any other type is asked for its wide text, which an
  // 8-bit string type decodes through code page 1252.
  if (const auto* other = dynamic_cast<const TQdbWideStringType*>(OtherType))
    StoreCharacters(Value, other->CharacterBytes(OtherValue));
  else
    SetWideString(Value, OtherType->GetWideString(OtherValue));
}

void TQdbWideStringType::SetAnsiString(TQdbDataValue& Value, std::string_view Str) const {
  SetWideString(Value, AnsiToWide(Str));
}

std::string TQdbWideStringType::GetAnsiString(const TQdbDataValue& Value) const {
  return WideToAnsi(GetWideString(Value));
}

void TQdbWideStringType::SetWideString(TQdbDataValue& Value, std::u16string_view Str) const {
  StoreCharacters(Value, AsBytes(Str));
}

std::u16string TQdbWideStringType::GetWideString(const TQdbDataValue& Value) const {
  return WideOf(CharacterBytes(Value));
}

// The address can be odd: a leading indicator and a 2-byte prefix put the first character at
// offset 3. Do not read it through a char16_t pointer.
const uint8_t* TQdbWideStringType::GetCharPtr(const TQdbDataValue& Value) const {
  const uint8_t* image = Image(Value);
  return image == nullptr ? nullptr : image + CharactersOffset();
}

bool TQdbWideStringType::CanCompareTo(const TQdbDataType* OtherType) const {
  return IsStringColumnType(OtherType->ColumnType());
}

int TQdbWideStringType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                  const TQdbDataType* OtherType, TStrCmpOptions Options) const {
  if (!IsStringColumnType(OtherType->ColumnType()))
    return TQdbDataType::CompareTo(Value, OtherValue, OtherType, Options);
  if (IsNull(Value) || OtherType->IsNull(OtherValue)) return cmpNull;
  // Two wide texts are compared from their bytes, without building strings.
  if (const auto* wide = dynamic_cast<const TQdbWideStringType*>(OtherType)) {
    // The two images can hold their characters at unaligned addresses, so the views are taken
    // through TAlignedWideChars and not by casting.
    const TAlignedWideChars text(CharacterBytes(Value)), other(wide->CharacterBytes(OtherValue));
    return LocaleCompareW(text.View(), other.View(), Options | FStrCmpOptions, FLocaleId) + 2;
  }
  return LocaleCompareW(GetWideString(Value), OtherType->GetWideString(OtherValue),
                        Options | FStrCmpOptions, FLocaleId) +
         2;
}

bool TQdbWideStringType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  // Accepts 8-bit and wide sources alike, unlike the 8-bit type, whose shortcut covers its own
  // kind only.
  if (const auto* other = dynamic_cast<const TQdbStringType*>(OtherType))
    if (Explicitly || other->LocaleId() == FLocaleId) return true;
  return TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

const TQdbDataType* TQdbWideStringType::GetResultDataTypeWith(
    TQdbDataBinaryOperator Op, const TQdbDataType* DataType1,
    const TQdbDataType* DataType2) const {
  const auto* a = dynamic_cast<const TQdbStringType*>(DataType1);
  const auto* b = dynamic_cast<const TQdbStringType*>(DataType2);
  if (Op != dboPlus || a == nullptr || b == nullptr) return nullptr;
  const bool nullable = a->Nullable() || b->Nullable();
  if (a->ColumnType() == ctWideMemo || b->ColumnType() == ctWideMemo)
    return GetStringType(ctWideMemo, nullable, 0, FCollationName, FLevel);
  // Each operand is capped before the sum. An unlimited Memo counts as 16382, so a WideString(10)
  // joined with it gives WideString(16382); only a WideMemo operand makes the result a memo.
  auto counted = [](const TQdbStringType* t) {
    return std::min<int64_t>(t->MaxLength(), kMaxWideLength);
  };
  const int64_t length = std::min<int64_t>(counted(a) + counted(b), kMaxWideLength);
  return GetStringType(ctWideString, nullable, static_cast<int32_t>(length), FCollationName,
                       FLevel);
}

void TQdbWideStringType::CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                                       const TQdbDataValue& Value2, TQdbDataValue& Result,
                                       const TQdbDataType* DataType1,
                                       const TQdbDataType* DataType2,
                                       const TQdbDataType* ResultType) const {
  if (GetResultDataTypeWith(Op, DataType1, DataType2) == nullptr)
    return TQdbDataType::CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2,
                                       ResultType);
  if (DataType1->IsNull(Value1) || DataType2->IsNull(Value2)) return ResultType->SetNull(Result);
  std::u16string joined = DataType1->GetWideString(Value1);
  joined += DataType2->GetWideString(Value2);
  // The operands are already copied into joined, so resetting Result cannot lose them, and the
  // write below goes to its own buffer and not into a record.
  if (IsReference(Result)) Result = TQdbDataValue{};
  ResultType->SetWideString(Result, joined);
}

void TQdbWideStringType::CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                                       const TQdbDataValue& ArgumentValue,
                                       const TQdbDataType* ArgumentType) const {
  if (Op != duoStringUpper && Op != duoStringLower)
    return TQdbDataType::CalculateWith(Op, Value, ArgumentValue, ArgumentType);
  const bool isNull = ArgumentType->IsNull(ArgumentValue);
  const std::u16string text =
      isNull ? std::u16string() : ArgumentType->GetWideString(ArgumentValue);
  if (IsReference(Value)) Value = TQdbDataValue{};
  if (isNull) return SetNull(Value);
  // The mapping stays in UTF-16 throughout, so no character has to pass through code page 1252 as
  // in the 8-bit type.
  SetWideString(Value, Op == duoStringUpper ? LocaleUpperCaseW(text, FLocaleId)
                                            : LocaleLowerCaseW(text, FLocaleId));
}

bool TQdbWideStringType::Matches(const TQdbDataValue& Value, const TQdbDataValue& Pattern,
                                 const TQdbDataType* OtherType, char16_t MultiJoker,
                                 char16_t SingleJoker, char16_t Escape) const {
  if (IsNull(Value) || OtherType->IsNull(Pattern)) return false;
  // Both texts are read where they lie (copied to the stack when short): a match per row
  // allocates nothing.
  const std::span<const uint8_t> valueBytes = CharacterBytes(Value);
  if (const auto* wide = dynamic_cast<const TQdbWideStringType*>(OtherType)) {
    const std::span<const uint8_t> patternBytes = wide->CharacterBytes(Pattern);
    // Only a positive answer ends the search here. A value that differs in its bytes may still
    // match under the collation, for example by case, so it goes on to the full matching.
    if (BeginsWithLiteralRun(valueBytes, patternBytes, MultiJoker, SingleJoker, Escape)) return true;
    const TAlignedWideChars value(valueBytes);
    const TAlignedWideChars pattern(patternBytes);
    return LocaleMatchPatternW(value.View(), pattern.View(), Escape, MultiJoker, SingleJoker, FStrCmpOptions,
                               FLocaleId);
  }
  // A pattern of another type is converted to a wide string on each call, and the literal-run
  // shortcut is not tried for it.
  const TAlignedWideChars value(valueBytes);
  return LocaleMatchPatternW(value.View(), OtherType->GetWideString(Pattern), Escape, MultiJoker, SingleJoker,
                             FStrCmpOptions, FLocaleId);
}
