// TQdbDataSet: field definitions from the cursor, field values between the record image and
// the framework's native buffers (link and relation columns through their display texts),
// and the editing of records through the cursor.
#include <algorithm>
#include <cstring>

#include "components/QdbDataSet.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbFieldClasses.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "platform/dataset/BlobField.h"
#include "platform/dataset/DBConsts.h"

using namespace QdbDataSet;

namespace {

// Used both as the size of link fields and as the longest text asked of the engine, so that an
// answer fits its field.
constexpr int kLinkTextLength = 255;
// The size of relation fields; GetFieldData cuts the joined text of the entries to it.
constexpr int kRelationTextLength = 8192;

// dsCalcFields is among these states for the sake of calculated fields. SetFieldData refuses it
// again for fields that have a column.
bool IsWriteState(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey || state == dsCalcFields || state == dsFilter ||
         state == dsNewValue || state == dsInternalCalc;
}

// The record-id column definition's items, "," separated and possibly quoted, as a
// ";"-separated list.
std::u16string RecordIdSpecification(const std::u16string& selectOrLink) {
  std::u16string result, item;
  int pos = 1;
  while (NextListItem(selectOrLink, u',', u'"', item, pos)) {
    // The separator is added once there is text before it, so A,B,C becomes A;B;C without a
    // leading semicolon.
    if (!result.empty()) result += u';';
    result += item;
  }
  return result;
}

}  // namespace

// ---- field definitions

void TQdbDataSet::InternalInitFieldDefs() {
  // Definitions and fieldInfo_ are rebuilt together from the cursor's columns. Columns are taken
  // in order, so column i ends up at index i - 1, which InfoOf relies on. Pointers obtained from
  // InfoOf earlier are no longer valid afterwards.
  fieldDefsQdb_.BeginUpdate();
  try {
    fieldDefsQdb_.Clear();
    fieldInfo_.clear();
    const std::int16_t count = QdbTableGetNumFields(tableHdl_);
    for (std::int16_t i = 1; i <= count; ++i) {
      TQdbFieldSpec column;
      CheckResult(QdbTableGetFieldSpec(tableHdl_, i, column), u"Reading field definitions");
      const QdbDataSet::TQdbDataType type = ColumnTypeToDataType(column.FldType);
      TFieldInfo info;
      info.Name = std::u16string(SlotText(column.Name));
      info.SelectOrLink = std::u16string(SlotText(column.SelectOrLink));
      info.ColumnType = column.FldType;
      TQdbFieldDef* def = fieldDefsQdb_.Add(info.Name, type, 0);
      def->SetFieldNo(i);
      def->InitialFieldNo = i;
      def->Options = column.Options;
      def->BufferPosition = column.InternalPosition;
      def->BufferSize = column.InternalSize;
      def->CalcExpression = std::u16string(SlotText(column.RangeOrFormula));
      TFieldAttributes attributes = 0;
      // The engine computes these columns, so their fields are read-only.
      if ((column.Options & kFieldOptionCalculated) != 0) {
        def->SetInternalCalcField(true);
        attributes |= faReadonly;
      }
      // For a record-id column the special option decides whether a value is required; for other
      // columns it is the lack of the nullable option.
      const bool required = type == dtAutoInc ? (column.Options & kFieldOptionSpecial) != 0
                                              : (column.Options & kFieldOptionNullable) == 0;
      if (required) attributes |= faRequired;
      switch (type) {
        case dtString: case dtWideString:
          def->SetSize(column.Param);
          def->Specification = info.SelectOrLink;
          break;
        // Enumerations, links and relations reach the framework as display text. Their sizes are
        // therefore lengths of text, not the sizes of what the record image holds.
        case dtEnum:
          def->SetSize(40);
          def->Specification = info.SelectOrLink;
          break;
        case dtLink:
          def->SetSize(kLinkTextLength);
          def->Specification = info.SelectOrLink;
          break;
        case dtRelation:
          def->SetSize(kRelationTextLength);
          def->Specification = info.SelectOrLink;
          break;
        case dtGuid:
          // The text form of a GUID: 32 hexadecimal digits, 4 hyphens and 2 braces.
          def->SetSize(38);
          break;
        case dtFloat: case dtTime:
          // Param holds the number of digits here, while for string columns it holds the length.
          def->SetPrecision(column.Param);
          break;
        case dtAutoInc:
          attributes |= faReadonly;
          def->Specification = RecordIdSpecification(info.SelectOrLink);
          break;
        case dtMemo: case dtWideMemo:
          def->Specification = info.SelectOrLink;
          break;
        default:
          break;
      }
      def->SetAttributes(attributes);
      info.Layout.Type = type;
      info.Layout.Position = column.InternalPosition;
      info.Layout.Size = column.InternalSize;
      info.Layout.NullByte = (column.Options & kFieldOptionNullByte) != 0;
      // Size and precision are taken from the definition, so this has to follow the switch that
      // sets them.
      info.Layout.MaxLength = def->Size();
      info.Layout.Precision = def->Precision();
      fieldInfo_.push_back(std::move(info));
    }
  } catch (...) {
    // Ends the update on the failing path too, or the definitions would stay locked in it.
    fieldDefsQdb_.EndUpdate();
    throw;
  }
  fieldDefsQdb_.EndUpdate();
  // The enumeration lists live in fieldInfo_, which no longer grows.
  for (TFieldInfo& info : fieldInfo_) info.Layout.EnumValues = info.SelectOrLink;
}

// These types need the component's own field classes; other types, ftMemo among them, get the
// framework's.
TFieldClass TQdbDataSet::GetFieldClass(TFieldType fieldType) const {
  switch (fieldType) {
    case ftString: return &CreateFieldOf<TQdbStringField>;
    case ftWideString: return &CreateFieldOf<TQdbWideStringField>;
    case ftLargeint: return &CreateFieldOf<TQdbLargeIntField>;
    case ftBlob: case ftWideMemo: return &CreateFieldOf<TQdbBlobField>;
    default: return TDataSet::GetFieldClass(fieldType);
  }
}

// Gives nullptr for a null field, for fields without a column (number 0 or below) and for numbers
// past the last column. With 5 columns, numbers 1 to 5 give entries 0 to 4 and 6 gives nullptr.
const TQdbDataSet::TFieldInfo* TQdbDataSet::InfoOf(const TField* field) const {
  const int fieldNo = field != nullptr ? field->FieldNo() : 0;
  if (fieldNo < 1 || fieldNo > static_cast<int>(fieldInfo_.size())) return nullptr;
  return &fieldInfo_[static_cast<size_t>(fieldNo - 1)];
}

QdbDataSet::TQdbDataType TQdbDataSet::FieldDataTypeQdb(const TField* field) const {
  const TFieldInfo* info = InfoOf(field);
  return info != nullptr ? info->Layout.Type : dtUnknown;
}

TQdbConditionField TQdbDataSet::ConditionFieldOf(const TField* field) const {
  const TFieldInfo* info = InfoOf(field);
  // A field without a column is described by its framework type, with precision 0.
  if (info == nullptr) return {field->FieldName(), FieldTypeToDataType(field->DataType()), 0};
  return {field->FieldName(), info->Layout.Type, info->Layout.Precision};
}

// ---- reading fields

std::u16string TQdbDataSet::LinkText(std::int16_t cursor, int fieldNo, std::int32_t recordId,
                                     std::u16string_view context) const {
  std::u16string text;
  // The cursor is a parameter because two kinds are asked: the data set's own for a link field,
  // and a relation cursor, whose column 2 RelationsOf reads.
  const std::int16_t answer = QdbTableGetLinkInfo1(cursor, static_cast<std::int16_t>(fieldNo), recordId, text,
                                                   kLinkTextLength);
  // A target that no longer exists (or has no text to show) shows its id.
  if (answer == kQdbErrUnknownColumn || (answer >= 0 && text.empty())) return u"(" + IntToText(recordId) + u")";
  // Other negative answers raise; only the unknown-column one is turned into the id, so id 17
  // shows as (17).
  CheckResult(answer, context);
  return text;
}

// False means that the field is null or cannot be read in this state; the buffer is then left as
// it was. The record comes from CurrentStateBuffer, so the same code serves browsing, editing and
// calculating.
bool TQdbDataSet::GetFieldData(TField* field, std::span<std::uint8_t> buffer) {
  TRecordBuffer* record = CurrentStateBuffer();
  if (field->FieldNo() <= 0) {
    const TDataSetState state = State();
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsBlockRead)
      return false;
    if (record == nullptr) return false;
    // Calculated values lie behind the record image, each after a byte that tells whether it is
    // assigned. With a record size of 100 and an offset of 8 that byte is at 108 and the value
    // starts at 109.
    const size_t offset = static_cast<size_t>(recordSize_ + field->Offset());
    const bool assigned = (*record)[offset] != 0;
    if (assigned)
      std::copy_n(record->begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                  std::min(buffer.size(), static_cast<size_t>(field->DataSize())), buffer.begin());
    return assigned;
  }
  const TFieldInfo* info = InfoOf(field);
  if (record == nullptr || info == nullptr) return false;
  const std::span<std::uint8_t> image = RecordImage(*record);
  switch (info->Layout.Type) {
    case dtLink: {
      std::int32_t id = 0;
      // An id of 0 or less names no record and reads as null.
      if (!FieldGetLink(image, info->Layout.Position, info->Layout.Size, id, tableLevel_, true) || id <= 0)
        return false;
      PutNativeWideText(buffer, LinkText(tableHdl_, field->FieldNo(), id, u"Reading Data"));
      return true;
    }
    case dtRelation: {
      // The text is put together from the buffer's relation entries, not from the record image.
      // This is why unsaved changes show, and why the first read of the field may query the
      // engine.
      std::u16string text = RelationsOf(*record, field->FieldNo()).Text();
      if (text.empty()) return false;
      if (text.size() > kRelationTextLength) text.resize(kRelationTextLength);
      PutNativeWideText(buffer, text);
      return true;
    }
    default:
      return ReadNativeValue(image, info->Layout, tableLevel_, buffer);
  }
}

// ---- relation entries

TRelations& TQdbDataSet::RelationsOf(TRecordBuffer& buffer, int fieldNo) {
  // The entries of a field are read from the engine on first request and kept in the buffer's
  // slot, so later calls see the unsaved changes too. The returned reference points into a vector:
  // loading another relation field of the same buffer can move it, so it must not be held across
  // such a call.
  auto* entries = relationInfoList_.Get(RelationsSlot(buffer));
  if (entries == nullptr) {
    SetRelationsSlot(buffer, relationInfoList_.Allocate({}));
    entries = relationInfoList_.Get(RelationsSlot(buffer));
  }
  for (auto& [number, relations] : *entries)
    if (number == fieldNo) return relations;
  // The list is filled as a local and added only when complete. A failed read leaves nothing
  // cached, and the next call starts over.
  TRelations relations;
  const std::int16_t cursor =
      QdbTableCreateRelTable(tableHdl_, RecordImage(buffer), fieldInfo_[static_cast<size_t>(fieldNo - 1)].Name);
  // CheckResult lets 0 pass, but 0 is no usable cursor, so it is turned into an engine error.
  if (cursor <= 0) CheckResult(cursor < 0 ? cursor : kQdbErrEngine, u"Creating access to relations");
  try {
    // A negative answer ends the loop; with no entries the first call gives one and the list stays
    // empty.
    for (std::int32_t answer = QdbTableFirst(cursor); answer >= 0; answer = QdbTableMoveBy(cursor, 1)) {
      CheckResult(QdbTableGetRecord(cursor, fieldBuffer_, static_cast<std::int32_t>(fieldBuffer_.size())),
                  u"Creating access to relations");
      std::int32_t target;
      // The id of the related record is at bytes 4 to 7 of the entry's record. It is copied
      // because the position need not be aligned for an integer.
      std::memcpy(&target, fieldBuffer_.data() + 4, 4);
      relations.AddStored(target, LinkText(cursor, 2, target, u"Creating access to relations"));
    }
  } catch (...) {
    // The relation cursor belongs to this method and has to be deleted on the failing path as
    // well.
    QdbTableDelete(cursor);
    throw;
  }
  QdbTableDelete(cursor);
  entries->emplace_back(fieldNo, std::move(relations));
  return entries->back().second;
}

// Gives 0 when the table has no record-id column. Should there be several, the last one decides,
// as id is reset for each.
std::int32_t TQdbDataSet::RecordIdOf(std::span<const std::uint8_t> record) const {
  std::int32_t id = 0;
  for (const TFieldInfo& info : fieldInfo_)
    if (info.Layout.Type == dtAutoInc) {
      id = 0;
      FieldGetInt32(record, info.Layout.Position, info.Layout.Size, id, tableLevel_, info.Layout.NullByte);
    }
  return id;
}

// Writes only the fields whose entries were loaded into this buffer; relations nobody read or
// changed have no list and need no work. primaryId must be the id of the record as it was posted,
// because the entries refer to it.
void TQdbDataSet::WriteRelationEntries(TRecordBuffer& buffer, std::int32_t primaryId) {
  auto* entries = relationInfoList_.Get(RelationsSlot(buffer));
  if (entries == nullptr) return;
  for (auto& [fieldNo, relations] : *entries) {
    const std::int16_t cursor =
        QdbTableCreateRelTable(tableHdl_, RecordImage(buffer), fieldInfo_[static_cast<size_t>(fieldNo - 1)].Name);
    if (cursor <= 0) CheckResult(cursor < 0 ? cursor : kQdbErrEngine, u"Creating access to relations");
    try {
      for (int i = 0; i < relations.Count(); ++i) {
        const TRelation& item = relations.Items(i);
        // Only differences go to the engine. Old and new pairs such as 5 and 7, 5 and 0 or 0 and 7
        // are written; 5 and 5 or 0 and 0 are skipped.
        if (item.OldRecordId == item.NewRecordId || (item.OldRecordId <= 0 && item.NewRecordId <= 0)) continue;
        const std::int16_t answer = QdbTableChangeRelEntry(cursor, primaryId, item.OldRecordId, item.NewRecordId);
        if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Writing record to dataset %s", {Name()}, answer);
      }
    } catch (...) {
      QdbTableDelete(cursor);
      throw;
    }
    QdbTableDelete(cursor);
    // The new ids become the stored ones only after the whole list was written. After an error the
    // list still knows its differences.
    relations.Commit();
  }
}

// ---- writing fields

void TQdbDataSet::SetFieldData(TField* field, std::span<const std::uint8_t> buffer) {
  // An empty buffer means null. For a field with a column the order is fixed: state, permission to
  // write, the field's own validation, storing, notification. A value refused at one step does not
  // reach the next.
  const TDataSetState state = State();
  if (!IsWriteState(state)) DatabaseError(DBConsts::SNotEditing, this);
  TRecordBuffer* record = CurrentStateBuffer();
  if (field->FieldNo() <= 0) {
    if (record != nullptr) {
      const size_t offset = static_cast<size_t>(recordSize_ + field->Offset());
      (*record)[offset] = buffer.empty() ? 0 : 1;
      // The whole value is cleared first, so a shorter one leaves no old bytes behind: 4 bytes
      // written to a field of 8 are followed by 4 zeros.
      std::fill_n(record->begin() + static_cast<std::ptrdiff_t>(offset) + 1, field->DataSize(), std::uint8_t{0});
      std::copy_n(buffer.begin(), std::min(buffer.size(), static_cast<size_t>(field->DataSize())),
                  record->begin() + static_cast<std::ptrdiff_t>(offset) + 1);
    }
  } else {
    // While calculated fields are being computed only those may change, not the stored columns.
    if (state == dsCalcFields) DatabaseError(DBConsts::SNotEditing, this);
    CheckFieldWrite(field, !buffer.empty());
    field->Validate(buffer);
    // Values of internally calculated fields are validated but not stored in the record image.
    if (field->FieldKind() != fkInternalCalc) {
      try {
        StoreFieldValue(field, buffer);
      } catch (Exception& e) {
        // Without a handler the error goes on to the caller. With one, the preset daFail raises it
        // again unless the handler chooses otherwise, and daAbort becomes a silent EAbort.
        if (!OnWriteFieldError) throw;
        TDataAction action = daFail;
        OnWriteFieldError(this, field, e, action);
        if (action == daFail) throw;
        if (action == daAbort) throw EAbort(u"Operation aborted");
        // Retry: the value is dropped.
        return;
      }
    }
  }
  // No notification goes out in these three states, where values are set while a record is being
  // calculated or filtered.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// A match of kind 2 is taken at once unless ResolveAlways is set. Otherwise OnResolveLink gets the
// id found so far, or 0, and has to clear cancel to have its id accepted. Without a handler cancel
// stays true: id 12 found with match kind 1 then gives 0.
std::int32_t TQdbDataSet::ResolveLink(int fieldNo, const std::u16string& text) {
  std::int16_t matchKind = 0;
  std::int32_t id = QdbTableFindLinkedRecordId(tableHdl_, static_cast<std::int16_t>(fieldNo), text, matchKind);
  // Finding no record is a normal outcome that the handler may still settle; other negative
  // answers are errors.
  if (id < 0 && id != kQdbErrNoRecord) CheckResult(id, u"Finding linked record");
  if (id < 0) {
    id = 0;
    matchKind = 0;
  }
  if (matchKind == 2 && !ResolveAlways) return id;
  bool cancel = true;
  if (OnResolveLink) OnResolveLink(this, fieldNo, text, id, cancel);
  return cancel ? 0 : id;
}

// Turns the framework's native value into what the record image or the relation list holds. Errors
// raised here pass through SetFieldData, which offers them to OnWriteFieldError.
void TQdbDataSet::StoreFieldValue(TField* field, std::span<const std::uint8_t> native) {
  TRecordBuffer* record = CurrentStateBuffer();
  const TFieldInfo* info = InfoOf(field);
  if (record == nullptr || info == nullptr) return;
  const std::span<std::uint8_t> image = RecordImage(*record);
  const TQdbFieldLayout& layout = info->Layout;
  switch (layout.Type) {
    case dtEnum: {
      const std::u16string text = native.empty() ? std::u16string() : NativeWideText(native);
      // An empty text clears the value and is not looked up among the enumeration's names.
      if (text.empty()) {
        FieldSetNull(image, layout.Position, layout.Size, tableLevel_, layout.NullByte, ctEnum);
        return;
      }
      const int ordinal = QdbTableGetEnumValue(tableHdl_, static_cast<std::int16_t>(field->FieldNo()), text);
      // Ordinals start at 1, so 0 is refused along with the engine's negative error codes.
      if (ordinal <= 0) DatabaseErrorFmt(u"'%s' is not a valid enumeration value for this field", {text});
      FieldSetUInt8(image, layout.Position, layout.Size, false, static_cast<std::uint8_t>(ordinal), tableLevel_,
                    layout.NullByte);
      return;
    }
    case dtLink: {
      const std::u16string text = native.empty() ? std::u16string() : NativeWideText(native);
      std::int32_t id = 0;
      if (!text.empty()) {
        id = ResolveLink(field->FieldNo(), text);
        // Text that names no record is an error, whereas empty text leaves id at 0 and stores null
        // below.
        if (id == 0)
          throw EConvertError(Format(u"\"%s\" is no valid entry for field \"%s\"", {text, field->DisplayName()}));
      }
      FieldSetLink(image, layout.Position, layout.Size, id == 0, id, tableLevel_, layout.NullByte);
      return;
    }
    case dtRelation: {
      if (native.empty()) return;
      TRelations& relations = RelationsOf(*record, field->FieldNo());
      // The old links are cleared before new ones are set from entry 0 on, so a shorter list
      // leaves none of the former links behind.
      relations.RemoveAllLinks();
      const std::u16string text = NativeWideText(native);
      int entry = 0;
      // For Anna/Bert the first slash is at 4 and gives Anna. The second search starts at 5, finds
      // none and takes the rest up to 9, giving Bert; start then becomes 10, past the length of 9,
      // and the loop ends.
      for (size_t start = 0; start <= text.size();) {
        const size_t slash = std::min(text.find(u'/', start), text.size());
        const std::u16string item = text.substr(start, slash - start);
        const std::int32_t id = ResolveLink(field->FieldNo(), item);
        // An item that stays unresolved ends the list.
        if (id == 0) break;
        // The text kept is the one the engine shows for the id, which may differ from what was
        // typed.
        relations.SetLink(entry++, id, LinkText(tableHdl_, field->FieldNo(), id, u"Reading Data"));
        start = slash + 1;
      }
      return;
    }
    // Values of long columns do not lie in the record image; they travel through the blob cache
    // and WriteModifiedBlobs.
    case dtMemo: case dtBlob: case dtWideMemo:
      return;
    default:
      WriteNativeValue(image, layout, tableLevel_, native);
  }
}

// Gives the bare record id without looking up a display text. It is 0 when there is no current
// buffer.
std::int32_t TQdbDataSet::GetLinkData(TField* field) {
  const TFieldInfo* info = InfoOf(field);
  if (info == nullptr || info->Layout.Type != dtLink)
    DatabaseErrorFmt(u"Field %s is not a link field", {field->FieldName()});
  TRecordBuffer* record = CurrentStateBuffer();
  if (record == nullptr) return 0;
  std::int32_t id = 0;
  FieldGetLink(RecordImage(*record), info->Layout.Position, info->Layout.Size, id, tableLevel_, true);
  return id;
}

// Stores the id directly, without text resolution, field validation or OnWriteFieldError, and does
// not check that the record exists. An id of 0 or less stores null.
void TQdbDataSet::SetLinkData(TField* field, std::int32_t recordId) {
  const TFieldInfo* info = InfoOf(field);
  if (info == nullptr || info->Layout.Type != dtLink)
    DatabaseErrorFmt(u"Field %s is not a link field", {field->FieldName()});
  TRecordBuffer* record = CurrentStateBuffer();
  if (record == nullptr || !IsWriteState(State())) DatabaseError(DBConsts::SNotEditing, this);
  FieldSetLink(RecordImage(*record), info->Layout.Position, info->Layout.Size, recordId <= 0, recordId, tableLevel_,
               info->Layout.NullByte);
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// Negative answers raise, but 0 is handed on, so a caller has to test for it.
int TQdbDataSet::GetEnumValue(int fieldNo, const std::u16string& enumText) {
  const std::int16_t answer = QdbTableGetEnumValue(tableHdl_, static_cast<std::int16_t>(fieldNo), enumText);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Retrieving enumeration value %s", {enumText}, answer);
  return answer;
}

// ---- editing through the cursor

void TQdbDataSet::InternalInsert() {
  std::int16_t answer;
  // Set only while AppendCopy runs. The cursor has to stand on the record to copy before the
  // engine duplicates it.
  if (copyBaseRecordNo_ > 0) {
    QdbTableSetRecNo(tableHdl_, copyBaseRecordNo_);
    answer = QdbTableAppendDuplicate(tableHdl_);
  } else {
    answer = QdbTableAppend(tableHdl_);
  }
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Inserting record into dataset %s", {Name()}, answer);
  TRecordBuffer& buffer = *ActiveBuffer();
  // The buffer takes the image the engine prepared, so whatever it filled in or copied shows in
  // the fields at once.
  CheckResult(QdbTableGetRecord(tableHdl_, RecordImage(buffer), recordSize_), u"Fetching records");
  // The new record has no place in the table yet: 0 stands for an unknown sequence number and a
  // record without a number.
  SetSequenceNo(buffer, 0);
  SetBufferRecordNo(buffer, 0);
  SetDeletedFlag(buffer, false);
  GetCalcFields(buffer);
}

void TQdbDataSet::AppendCopy() {
  CheckActive();
  // Taken before Append, which leaves the current record. RecordNo gives 0 while inserting and -1
  // on an empty data set; InternalInsert then appends a plain new record.
  copyBaseRecordNo_ = RecordNo();
  try {
    Append();
    SetModified(true);
  } catch (...) {
    // Reset after a failure too, or the next ordinary insert would duplicate this record.
    copyBaseRecordNo_ = 0;
    throw;
  }
  copyBaseRecordNo_ = 0;
}

// The record is read again after the engine has begun the edit, so that editing starts from its
// present state and not from the image fetched for browsing. Cached long values may be just as old
// and are dropped.
void TQdbDataSet::InternalEdit() {
  TRecordBuffer& buffer = *ActiveBuffer();
  CheckNotDeleted(buffer);
  QdbTableSetRecNo(tableHdl_, BufferRecordNo(buffer));
  CheckResult(QdbTableEdit(tableHdl_), u"Entering record");
  GetRecord(buffer, gmCurrent, true);
  DropCachedBlobs(buffer);
}

// Does not position the cursor or confirm anything: the caller must have an edit or append open on
// the right record. InternalPost confirms afterwards; BeginStoredProcedure leaves the edit open.
void TQdbDataSet::WriteRecord() {
  TRecordBuffer& buffer = *ActiveBuffer();
  CheckResult(QdbTableSetRecord(tableHdl_, RecordImage(buffer), recordSize_), u"Writing record");
  WriteModifiedBlobs(buffer);
}

void TQdbDataSet::InternalPost() {
  TDataSet::InternalPost();
  // The posted values may make the record enter or leave the filter, so the cached count no longer
  // holds.
  ForgetFilteredCount();
  TRecordBuffer& buffer = *ActiveBuffer();
  if (State() == dsEdit) {
    CheckNotDeleted(buffer);
    const std::int32_t recordNo = BufferRecordNo(buffer);
    const std::int32_t answer = QdbTableSetRecNo(tableHdl_, recordNo);
    // The engine answers with the record number it reached. When that is another one, such as 0
    // for record 12, it is no error code, so kQdbErrNoRecord is reported in its place. Going on
    // would write to the wrong record.
    if (answer != recordNo)
      RaiseQdbErrorFmt(SessionHandle(), u"Writing record to dataset %s", {Name()},
                       static_cast<std::int16_t>(answer < 0 ? answer : kQdbErrNoRecord));
    WriteRecord();
    // The image and the long values must be with the engine before this call, which completes the
    // edit.
    const std::int16_t confirmed = QdbTableEditConfirm(tableHdl_);
    if (confirmed < 0) RaiseQdbErrorFmt(SessionHandle(), u"Writing record to dataset %s", {Name()}, confirmed);
  } else {
    WriteRecord();
    const std::int16_t confirmed = QdbTableAppendConfirm(tableHdl_);
    if (confirmed < 0) RaiseQdbErrorFmt(SessionHandle(), u"Appending record to dataset %s", {Name()}, confirmed);
    outOfTableState_ = ootNone;
  }
  // Relation entries are written once the record itself stands.
  WriteRelationEntries(buffer, RecordIdOf(RecordImage(buffer)));
  ResetBlobFieldsModified();
}

// An edit only has to be ended in the engine. A cancelled insert also leaves the cursor without
// its record, so a new position has to be found for it.
void TQdbDataSet::InternalCancel() {
  TRecordBuffer& buffer = *ActiveBuffer();
  if (State() == dsEdit) {
    CheckResult(QdbTableEditCancel(tableHdl_), u"Cancelling record");
  } else if (State() == dsInsert) {
    QdbTableSetRecord(tableHdl_, RecordImage(buffer), recordSize_);
    CheckResult(QdbTableAppendCancel(tableHdl_), u"Cancelling Record");
    outOfTableState_ = ootNone;
    const TBookmarkFlag flag = GetBookmarkFlag(buffer);
    const std::int32_t recordNo = BufferRecordNo(buffer);
    // InternalInsert sets the record number to 0, so the buffer of a new record has no bookmark to
    // return to and the cursor goes to the last record. If there is none either, the table counts
    // as being at its end.
    if (flag != bfBOF && flag != bfEOF && recordNo != 0) {
      TBookmark bookmark;
      GetBookmarkData(buffer, bookmark);
      InternalGotoBookmark(bookmark);
    } else if (QdbTableLast(tableHdl_) < 0) {
      outOfTableState_ = ootEOT;
    }
  }
  ResetBlobFieldsModified();
}

// Deletes the record the cursor stands on.
void TQdbDataSet::InternalDelete() {
  if (!CanModify()) DatabaseError(DBConsts::SDataSetReadOnly, this);
  TRecordBuffer& buffer = *ActiveBuffer();
  CheckNotDeleted(buffer);
  // An edit still open on the record is ended before the record is deleted.
  if (State() == dsEdit) QdbTableEditCancel(tableHdl_);
  CheckResult(QdbTableDeleteRecord(tableHdl_), u"Deleting record");
  // With the last row gone there is no record left to stand on.
  if (QdbTableGetRowCount(tableHdl_) == 0) outOfTableState_ = ootEOT;
}

// The flag for appending is ignored, since the engine call used here always appends.
void TQdbDataSet::InternalAddRecord(TRecordBuffer& buffer, bool) {
  CheckResult(QdbTableAppend(tableHdl_), u"Adding record");
  // The buffer's image brings its own record id and would overwrite the one the engine assigned.
  // The number is therefore saved before the image is set and put back afterwards.
  const std::int32_t autoNo = QdbTableGetAutoNo(tableHdl_);
  CheckResult(QdbTableSetRecord(tableHdl_, RecordImage(buffer), recordSize_), u"Adding record");
  QdbTableSetAutoNo(tableHdl_, autoNo);
  WriteModifiedBlobs(buffer);
  const std::int16_t confirmed = QdbTableAppendConfirm(tableHdl_);
  if (confirmed < 0) {
    // A refused append is cancelled before the error is raised, so the cursor is not left in it.
    QdbTableAppendCancel(tableHdl_);
    CheckResult(confirmed, u"Adding record");
  }
  outOfTableState_ = ootNone;
  // Uses the assigned number, because the id in the caller's buffer may be a different one.
  WriteRelationEntries(buffer, autoNo);
  ResetBlobFieldsModified();
}

// Clears the flag on the field objects once a record has been posted, added or cancelled; LinkBlob
// is one place that sets it.
void TQdbDataSet::ResetBlobFieldsModified() {
  for (TField* field : Fields())
    if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetModified(false);
}

void TQdbDataSet::BeginStoredProcedure() {
  CheckActive();
  UpdateCursorPos();
  // The changes are handed over but not confirmed, so the user's edit goes on and can still be
  // cancelled.
  if (State() == dsEdit || State() == dsInsert) WriteRecord();
}

// The counterpart of BeginStoredProcedure. During an edit the cursor's image replaces the
// buffer's, calculated fields are computed anew and the controls are told. When browsing, the
// buffers are fetched again around the current record. In other states nothing happens.
void TQdbDataSet::EndStoredProcedure() {
  if (State() == dsEdit || State() == dsInsert) {
    TRecordBuffer& buffer = *ActiveBuffer();
    CheckResult(QdbTableGetRecord(tableHdl_, RecordImage(buffer), recordSize_), u"Fetching records");
    GetCalcFields(buffer);
    DataEvent(deRecordChange, 0);
  } else if (State() == dsBrowse) {
    UpdateCursorPos();
    Resync(0);
  }
}

void TQdbDataSet::PassRecordToCursor() {
  CheckActive();
  QdbTableSetRecNo(tableHdl_, RecordNo());
  // Without an active buffer only the cursor is moved.
  if (TRecordBuffer* active = ActiveBuffer()) QdbTableSetRecord(tableHdl_, RecordImage(*active), recordSize_);
}

// Does nothing outside dsSetKey. The deCheckBrowseMode event goes out before the state changes, so
// that its receivers still find the key edit open; deDataSetChange follows once the data set is
// browsing again.
void TQdbDataSet::EndKeyEditing() {
  if (State() != dsSetKey) return;
  DataEvent(deCheckBrowseMode, 0);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

// The framework's part runs first. After an ordinary post the state is no longer dsSetKey, so the
// second call has an effect only for a key edit.
void TQdbDataSet::Post() {
  TDataSet::Post();
  EndKeyEditing();
}

// Ends a key edit in the same way as Post, after the framework has cancelled a record being
// edited.
void TQdbDataSet::Cancel() {
  TDataSet::Cancel();
  EndKeyEditing();
}

// Any data set passes on whether it is filtered. One of this class also passes on its database
// name, blob caching, foreign keys, handlers, link resolution, word filter and filter method.
// Sources that are no data set go to the base class.
void TQdbDataSet::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TDataSet*>(source)) {
    SetFiltered(other->Filtered());
    if (const auto* qdb = dynamic_cast<const TQdbDataSet*>(source)) {
      SetDatabaseName(qdb->databaseName_);
      CacheBlobs = qdb->CacheBlobs;
      foreignKeyDefs_.Assign(&qdb->foreignKeyDefs_);
      OnResolveLink = qdb->OnResolveLink;
      OnWriteFieldError = qdb->OnWriteFieldError;
      OnProgress = qdb->OnProgress;
      ResolveAlways = qdb->ResolveAlways;
      SetWordFilter(qdb->wordFilter_);
      FilterMethod = qdb->FilterMethod;
    }
    return;
  }
  TDataSet::Assign(source);
}
