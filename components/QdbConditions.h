#pragma once
// The engine-language texts the data set builds from field values: literals of a value for
// a column type, the search condition of Locate and Lookup, the filter of a detail table
// over a master that is no table, and the assignment text of Replace.
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbDataTypes.h"
#include "platform/dataset/Variant.h"

// A text between single quotes, each single quote inside doubled.
std::u16string QuoteQdbString(std::u16string_view text);

// The literal of a value for a column of that type: texts, memos and GUIDs quoted, floats
// with "." as decimal point, Booleans True or False, dates dd.mm.yyyy, times hh:nn:ss.zzz
// cut to the column's precision (1 to 5: 2, 5, 8, 12 characters), date-times
// dd.mm.yyyy_hh:nn:ss.zzz, everything else the value's text.
std::u16string QdbLiteral(const Variant& value, QdbDataSet::TQdbDataType type, int precision);

// A column a condition compares.
struct TQdbConditionField {
  std::u16string Name;
  QdbDataSet::TQdbDataType Type = QdbDataSet::dtUnknown;
  int Precision = 0;
};

// The value for the i-th of several key fields: element i of an array, else the value itself.
const Variant& KeyValueAt(const Variant& keyValues, size_t index);

// The condition of Locate and Lookup, parts joined with " and ": a null value " name is
// null"; an enumeration " name = 'text'" (quotes doubled); a text with a partial key
// "$name like 'text%'"; any other "$name=literal".
std::u16string BuildLocateCondition(const std::vector<TQdbConditionField>& fields, const Variant& keyValues,
                                    bool partialKey);

// One part of a detail filter over a master that is no table: "name IS NULL" or
// "name = literal".
std::u16string DetailFilterPart(const TQdbConditionField& detail, const Variant& masterValue);

// The expressions of Replace, split at every "," outside quotes and parentheses; an empty
// item ends the list.
std::vector<std::u16string> SplitReplaceExpressions(std::u16string_view expressions);
// "field:=expression;" for every pair; EDatabaseError "Number of fields differs from number
// of expressions" when the counts differ. fields: comma text.
std::u16string BuildReplaceAssignments(std::u16string_view fields, std::u16string_view expressions);
