/*
 * Writes rows into a relation through an accessor owned by the writer. Append starts a record,
 * lets Put store each cell by its column's type, and posts the record; if the post fails, it
 * cancels it, so the writer can be used again.
 */
#include "engine/catalog/systemtables/QdbRowWriter.h"

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"

TQdbRowWriter::TQdbRowWriter(TQdbRelation& Relation, std::u16string Tag)
    : FRelation(Relation), FAccessor(std::make_unique<TQdbAccessor>(Relation, std::move(Tag))) {}

// Defined here because the header only declares TQdbAccessor, and unique_ptr needs the complete
// type to delete it.
TQdbRowWriter::~TQdbRowWriter() = default;

TQdbEngineResult TQdbRowWriter::Append(std::initializer_list<TCell> Cells) {
  if (const TQdbEngineResult appended = FAccessor->Append(); appended.Failed()) return appended;
  int16_t field = 1;
  // Fewer cells than columns are allowed; the remaining fields stay as the accessor's Append left
  // them.
  for (const TCell& cell : Cells) Put(field++, cell);
  const TQdbEngineResult posted = FAccessor->Post();
  if (posted.Failed()) FAccessor->Cancel();
  return posted;
}

void TQdbRowWriter::Put(int16_t FieldNo, const TCell& Cell) {
  if (const auto* text = std::get_if<std::u16string>(&Cell)) {
    FAccessor->SetAsStringW(FieldNo, *text, false);
    return;
  }
  const bool null = std::holds_alternative<std::monostate>(Cell);
  const int16_t type = FRelation.GetDataType(FieldNo);
  // Without this branch a null text would reach the default case and be written as a 32-bit
  // number.
  if (null && (type == ctString || type == ctWideString)) {
    FAccessor->SetAsStringW(FieldNo, u"", true);
    return;
  }
  const int32_t number = null ? 0 : std::get<int32_t>(Cell);
  const TQdbRecordBytes record = FAccessor->RecordPtr();
  switch (type) {
    case ctInt16:
      FRelation.SetInt16(record, FieldNo, int16_t(number), null);
      break;
    case ctByte:
      FRelation.SetUInt8(record, FieldNo, uint8_t(number), null);
      break;
    case ctBoolean:
      FRelation.SetBoolean(record, FieldNo, number != 0, null);
      break;
    // The null byte counts in the field size: a size of 2 with a null byte leaves 1, so the
    // ordinal is stored as one byte.
    case ctEnum: {
      // An enumeration's ordinal takes the bytes its field has.
      const int16_t size = int16_t(FRelation.GetFieldSize(FieldNo) - (FRelation.GetHasNullByte(FieldNo) ? 1 : 0));
      if (size == 1)
        FRelation.SetUInt8(record, FieldNo, uint8_t(number), null);
      else if (size == 2)
        FRelation.SetInt16(record, FieldNo, int16_t(number), null);
      else
        FRelation.SetInt32(record, FieldNo, number, null);
      break;
    }
    default:
      FRelation.SetInt32(record, FieldNo, number, null);
      break;
  }
}
