/*
 * Turns field values into condition and assignment text for the engine. The Locate condition and
 * the detail filter both take their literals from QdbLiteral, which doubles quotes inside text so
 * that a value cannot end its own literal early. Replace works differently: its expressions are
 * only split and paired with field names, never quoted.
 */
#include "components/QdbConditions.h"

#include "engine/foundation/text/vnStrUtils.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

using namespace QdbDataSet;

std::u16string QuoteQdbString(std::u16string_view text) {
  std::u16string result(1, u'\'');
  for (char16_t c : text) {
    result += c;
    if (c == u'\'') result += c;
  }
  result += u'\'';
  return result;
}

std::u16string QdbLiteral(const Variant& value, QdbDataSet::TQdbDataType type, int precision) {
  switch (type) {
    case dtString: case dtMemo: case dtWideString: case dtWideMemo: case dtGuid:
      return QuoteQdbString(VarToStr(value));
    case dtFloat:
      return FloatToStrDot(value.AsDouble());
    case dtBoolean:
      return value.AsBoolean() ? u"True" : u"False";
    case dtDate:
      return FormatDateTime(u"dd.mm.yyyy", value.AsDateTime());
    case dtTime: {
      static constexpr size_t kLengths[] = {2, 5, 8, 12, 15};
      std::u16string text = FormatDateTime(u"hh:nn:ss.zzz", value.AsDateTime());
      // The full text has 12 characters: precision 2 cuts it to 5, as in "09:05", while precision
      // 5 allows 15. The size test keeps resize from padding the text with null characters.
      if (precision >= 1 && precision <= 5 && text.size() > kLengths[precision - 1]) text.resize(kLengths[precision - 1]);
      return text;
    }
    case dtDateTime:
      return FormatDateTime(u"dd.mm.yyyy_hh:nn:ss.zzz", value.AsDateTime());
    default:
      return VarToStr(value);
  }
}

const Variant& KeyValueAt(const Variant& keyValues, size_t index) {
  if (keyValues.IsVariantArray() && static_cast<int>(index) <= keyValues.ArrayHighBound())
    return keyValues.Elements()[index];
  // This refers to the caller's object, so the result must not outlive keyValues.
  return keyValues;
}

std::u16string BuildLocateCondition(const std::vector<TQdbConditionField>& fields, const Variant& keyValues,
                                    bool partialKey) {
  std::u16string condition;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TQdbConditionField& field = fields[i];
    const Variant& value = KeyValueAt(keyValues, i);
    if (!condition.empty()) condition += u" and ";
    // Null is tested before the type, so a null gives "is null" even for an enumeration or a
    // partial key.
    if (value.IsEmptyOrNull())
      condition += u" " + field.Name + u" is null";
    else if (field.Type == dtEnum)
      condition += u" " + field.Name + u" = " + QuoteQdbString(VarToStr(value));
    else if (partialKey && (field.Type == dtString || field.Type == dtWideString))
      condition += u"$" + field.Name + u" like " + QuoteQdbString(VarToStr(value) + u"%");
    else
      condition += u"$" + field.Name + u"=" + QdbLiteral(value, field.Type, field.Precision);
  }
  return condition;
}

std::u16string DetailFilterPart(const TQdbConditionField& detail, const Variant& masterValue) {
  if (masterValue.IsEmptyOrNull()) return detail.Name + u" IS NULL";
  return detail.Name + u" = " + QdbLiteral(masterValue, detail.Type, detail.Precision);
}

std::vector<std::u16string> SplitReplaceExpressions(std::u16string_view expressions) {
  std::vector<std::u16string> items;
  std::u16string item;
  char16_t quote = 0;
  int depth = 0;
  for (char16_t c : expressions) {
    // Inside quotes only the same quote character counts. A doubled quote, as in 'it''s', closes
    // and reopens at once, so commas after it stay protected.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')' && depth > 0) {
      // An unmatched ")" never gets here, so depth cannot go negative and later commas still
      // split.
      --depth;
    } else if (c == u',' && depth == 0) {
      if (item.empty()) return items;
      items.push_back(std::move(item));
      item.clear();
      continue;
    }
    item += c;
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::u16string BuildReplaceAssignments(std::u16string_view fields, std::u16string_view expressions) {
  TStringList names;
  names.SetCommaText(fields);
  const std::vector<std::u16string> values = SplitReplaceExpressions(expressions);
  // An empty expression shortens the list, so the fields A,B,C with "1,,2" fail here with three
  // names against one value.
  if (static_cast<size_t>(names.Count()) != values.size())
    DatabaseError(u"Number of fields differs from number of expressions");
  std::u16string text;
  for (size_t i = 0; i < values.size(); ++i) text += names[static_cast<int>(i)] + u":=" + values[i] + u";";
  return text;
}
