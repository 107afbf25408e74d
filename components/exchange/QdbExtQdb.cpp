/*
 * Presents a native table as rows of text by passing calls on to a relation and its default
 * accessor in the session's catalogue. Open sets the relation index and the accessor, creating the
 * table first when writing, and the row and column calls depend on both and raise ETable while
 * they are unset. Column indexes are 0-based here and field numbers 1-based in the engine, so each
 * call adds 1. Engine results that signal failure become ETable through Fail, which puts the table
 * name into the message. Close resets the state, and the destructor calls it if the owner has not.
 */
#include "components/exchange/QdbExtQdb.h"

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"

namespace {
constexpr int32_t kCreatedCapacity = 10000000;
}

TExtQdbTable::TExtQdbTable(TQdbCatalog& Catalog)
    : FCatalog(Catalog), FColumnDefs(std::make_unique<TQdbColumnDefs>()) {}

TExtQdbTable::~TExtQdbTable() {
  try {
    // A zero index means not opened or already closed, so an explicit Close is not repeated here.
    if (FRltnIdx != 0) Close();
  } catch (...) {
    // A destructor gives up what it cannot close; Close reports failures to its callers.
  }
}

void TExtQdbTable::AddColumnDef(std::unique_ptr<TQdbColumnDef> ColumnDef) { FColumnDefs->Add(std::move(ColumnDef)); }

void TExtQdbTable::Fail(const char16_t* Msg, TQdbEngineResult Failure) const {
  throw ETable::CreateFmt(Msg, {FTableName}, int16_t(Failure.Number()));
}

// Looks the relation up by its index on each call instead of keeping a pointer; a null answer
// becomes an ETable with code 0, as there is no engine result to report.
TQdbRelation& TExtQdbTable::Relation() const {
  TQdbRelation* relation = FCatalog.GetRelation(FRltnIdx);
  if (relation == nullptr) throw ETable::CreateFmt(u"QarnuDB table \"%s\" is not open.", {FTableName}, 0);
  return *relation;
}

TQdbAccessor& TExtQdbTable::Accessor() const {
  if (FAccessor == nullptr) throw ETable::CreateFmt(u"QarnuDB table \"%s\" is not open.", {FTableName}, 0);
  return *FAccessor;
}

int TExtQdbTable::ColumnCount() const { return Relation().GetColumnCount(); }
std::u16string TExtQdbTable::GetColumnName(int Index) const { return Relation().GetFieldName(int16_t(Index + 1)); }
int TExtQdbTable::GetColumnType(int Index) const { return Relation().GetDataType(int16_t(Index + 1)); }
int TExtQdbTable::GetColumnWidth(int Index) const { return Relation().GetFieldSize(int16_t(Index + 1)); }
int64_t TExtQdbTable::Size() { return Accessor().RecordCount(); }
// Record numbers start at 1 and progress at 0: on record 1 the position is 0, on record 2 it is 1.
int64_t TExtQdbTable::Position() { return Accessor().RecordNo() - 1; }
int64_t TExtQdbTable::RowNumber() { return Accessor().RecordNo(); }

std::u16string TExtQdbTable::GetFieldString(int ColumnIdx) {
  std::u16string text;
  const TQdbEngineResult result = Accessor().GetAsString(int16_t(ColumnIdx + 1), text);
  if (result.Failed()) Fail(u"Could not read from table \"%s\".", result);
  return text;
}

void TExtQdbTable::SetFieldString(int ColumnIdx, const std::u16string& Str) {
  const auto fieldNo = int16_t(ColumnIdx + 1);
  // Returning without an error lets a caller pass a complete row, record id included.
  if (Relation().GetDataType(fieldNo) == ctRecordId) return;
  // The last argument is true for an empty text, which leaves the field undefined.
  const TQdbEngineResult result = Accessor().SetAsStringW(fieldNo, Str, Str.empty());
  if (result.Failed()) Fail(u"Could not set a value in table \"%s\".", result);
}

void TExtQdbTable::Open() {
  if (FWriting) {
    TQdbTableDefinition definition;
    definition.StoragePath = FTableName;
    definition.Level = FTableLevel;
    definition.Capacity = kCreatedCapacity;
    definition.ColumnDefs = FColumnDefs.get();
    const TQdbEngineResult created = TQdbTableCreator(FCatalog).CreateTable(definition);
    if (created.Failed()) Fail(u"Could not create QarnuDB table \"%s\".", created);
  }
  const TQdbEngineResult opened = FCatalog.OpenTable(FTableName, FKey, TQdbCatalog::kAccessRights, true, false, false);
  if (opened.Failed()) Fail(u"Could not open QarnuDB table \"%s\".", opened);
  FRltnIdx = TQdbRltnIdx(opened.Value());
  FAccessor = FCatalog.GetAccessor(FRltnIdx);
}

// The flush needs the open relation, so it runs first, but its result is only kept. Raising at
// once would skip the close and leave the index set; raised last, the failure finds the object
// already reset. The column definitions are cleared too, so another table can be written only
// after new AddColumnDef calls.
void TExtQdbTable::Close() {
  int16_t flushed = 0;
  if (FWriting && FAccessor != nullptr) flushed = int16_t(Relation().Flush(true).Number());
  if (FCatalog.IsValidRltnIdx(FRltnIdx)) FCatalog.TryCloseRelation(FRltnIdx, true, true);
  FRltnIdx = 0;
  FAccessor = nullptr;
  FColumnDefs->Clear();
  if (flushed < 0) Fail(u"Could not post to table \"%s\".", TQdbEngineResult::FromNumber(flushed));
}

void TExtQdbTable::First() {
  // An empty table has no first record; the accessor then goes to the beginning of the table,
  // where the record number is below 1 and Eof answers true.
  if (Accessor().First().Failed()) Accessor().ToBoT();
}

void TExtQdbTable::Next() {
  // Moving on from the last record ends in the same place, so Eof needs only one test for both
  // cases.
  if (Accessor().Next().Failed()) Accessor().ToBoT();
}

bool TExtQdbTable::Eof() { return Accessor().RecordNo() < 1; }

void TExtQdbTable::Append() {
  const TQdbEngineResult result = Accessor().Append();
  if (result.Failed()) Fail(u"Could not append to table \"%s\".", result);
}

void TExtQdbTable::Post() {
  const TQdbEngineResult result = Accessor().Post();
  if (result.Failed()) Fail(u"Could not post to table \"%s\".", result);
}

void TExtQdbTable::Flush() { Relation().Flush(false); }
