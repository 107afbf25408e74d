/*
 * Holds what the file formats share: the exception with its engine code, the column lists, the
 * current row and the default file extension. A format declares columns through AddColumn and
 * keeps one row of texts, which Append empties and SetFieldString fills. Reads outside a list
 * raise EListError, while writing past the row's end extends it.
 */
#include "components/exchange/QdbExtTable.h"

#include "platform/rtl/Exceptions.h"

ETable::ETable(std::u16string Msg, int16_t ErrorCode)
    : Exception(std::move(Msg)), FErrorCode(ErrorCode) {}

ETable ETable::CreateFmt(const std::u16string& Msg, std::initializer_list<FormatArg> Args,
                         int16_t ErrorCode) {
  return ETable(Format(Msg, Args), ErrorCode);
}

void TExternalTable::SetTableName(const std::u16string& Value) { FTableName = Value; }

namespace {
[[noreturn]] void RaiseIndexError(int Index) {
  throw EListError(Format(u"List index out of bounds (%d)", {Index}));
}

template <class T>
const T& ItemAt(const std::vector<T>& items, int Index) {
  if (Index < 0 || Index >= static_cast<int>(items.size())) RaiseIndexError(Index);
  return items[Index];
}
}  // namespace

std::u16string TFileTable::GetColumnName(int Index) const { return ItemAt(FColumnNames, Index); }
int TFileTable::GetColumnType(int Index) const { return ItemAt(FColumnTypes, Index); }
int TFileTable::GetColumnWidth(int Index) const { return ItemAt(FColumnWidths, Index); }
std::u16string TFileTable::GetFieldString(int ColumnIdx) { return ItemAt(FFieldStrings, ColumnIdx); }

void TFileTable::SetFieldString(int ColumnIdx, const std::u16string& Str) {
  // Must come before the cast: -1 would become the largest size_t, adding 1 would wrap it to 0,
  // and the row would be indexed at -1 without having grown.
  if (ColumnIdx < 0) RaiseIndexError(ColumnIdx);
  PadFieldStrings(static_cast<size_t>(ColumnIdx) + 1);
  FFieldStrings[ColumnIdx] = Str;
}

void TFileTable::PadFieldStrings(size_t count) {
  // Grows only; a longer row keeps its values.
  if (FFieldStrings.size() < count) FFieldStrings.resize(count);
}

void TFileTable::Append() {
  if (!FWriting) throw ETable(u"Must be in writing mode to append", 0);
  // Gives each declared column an entry, so the loop below stays within the row.
  PadFieldStrings(FColumnNames.size());
  for (size_t i = 0; i < FColumnNames.size(); ++i) FFieldStrings[i].clear();
}

// The three lists grow together, so one index describes the same column in each.
void TFileTable::AddColumn(const std::u16string& Name, int DataType, int Width) {
  FColumnNames.push_back(Name);
  FColumnTypes.push_back(DataType);
  FColumnWidths.push_back(Width);
}

std::u16string AddDefaultExtension(const std::u16string& name, const std::u16string& ext) {
  size_t slash = name.rfind(u'/');
  size_t dot = name.rfind(u'.');
  // A dot counts only after the last slash: in "/tmp/x.d/a" the dot is at 6 and the slash at 8, so
  // the extension is still added.
  bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return hasExt ? name : name + ext;
}
