/*
 * Holds the message texts that the data-access code raises, as UTF-16 constants that can be
 * included in many source files because they are inline. Texts with %s are templates: the caller
 * must pass as many arguments as there are placeholders, in the order of the sentence. Changing
 * the wording also changes what users see and what tests compare.
 */
#pragma once
// The data-access framework's own message texts (English, as the framework had them).
// Placeholders are filled by Format (platform/rtl/Format.h); messages raised for a component are prefixed
// by its name (DatabaseError).

namespace DBConsts {
inline constexpr char16_t SDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
// Raised for a data set named Notes, this reads "Notes: Dataset not in edit or insert mode".
inline constexpr char16_t SNotEditing[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t SDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t SDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t SFieldRequired[] = u"Field '%s' must have a value";
inline constexpr char16_t SFieldReadOnly[] = u"Field '%s' cannot be modified";
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
// Takes four arguments: the rejected value, the field, then the lowest and the highest allowed
// value.
inline constexpr char16_t SFieldRangeError[] = u"%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The field comes first, then the expected type, then the actual one; swapped types would still
// format but mislead.
inline constexpr char16_t SFieldTypeMismatch[] = u"Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr char16_t SFieldAccessError[] = u"Cannot access field '%s' as type %s";
inline constexpr char16_t SFieldValueError[] = u"Invalid value for field '%s'";
inline constexpr char16_t SInvalidIntegerValue[] = u"'%s' is not a valid integer value";
inline constexpr char16_t SInvalidFloatValue[] = u"'%s' is not a valid floating point value";
inline constexpr char16_t SInvalidGuidValue[] = u"'%s' is not a valid GUID value";
inline constexpr char16_t SNotABlobField[] = u"Field '%s' is not a blob field";
inline constexpr char16_t SFieldIndexError[] = u"Field index out of range";
inline constexpr char16_t SDuplicateFieldName[] = u"Duplicate field name '%s'";
// Same wording as SFieldNotFound, so the shown message does not tell which of the two constants
// was used.
inline constexpr char16_t SFieldDefNotFound[] = u"Field '%s' not found";
inline constexpr char16_t SIndexNotFound[] = u"Index '%s' not found";
inline constexpr char16_t SDuplicateIndexName[] = u"Duplicate index name '%s'";
inline constexpr char16_t SNoDataSet[] = u"Missing DataSet property";
inline constexpr char16_t SCircularDataLink[] = u"Circular datalinks are not allowed";
inline constexpr char16_t SRecordNotFound[] = u"Record not found";
inline constexpr char16_t SFieldNameMissing[] = u"Field name missing";
inline constexpr char16_t SParameterNotFound[] = u"Parameter '%s' not found";
// Names the field, unlike SNoDataSet; blob fields raise it when a stream is wanted and no data set
// is attached.
inline constexpr char16_t SDataSetMissing[] = u"Field '%s' has no dataset";
// The value comes before the field here, as in SFieldRangeError.
inline constexpr char16_t SNotBoolean[] = u"'%s' is not a valid boolean value for field '%s'";
// Texts the database components raise.
inline constexpr char16_t SNotConnected[] = u"Cannot perform this action on a disconnected database";
inline constexpr char16_t SNoResultSet[] = u"No result set";
}  // namespace DBConsts
