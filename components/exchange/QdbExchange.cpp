/*
 * Moves records between an engine cursor and an external table, as text, field by field. Export
 * walks the cursor under a read lock and appends a row for each record that meets the condition.
 * Import opens the file, takes a write lock, builds one record per row in the catalogue's accessor
 * and then appends, overwrites or deletes according to the batch mode. Both keep the first error
 * in the cursor's services and, on failure, add a line with the number of records done, so an
 * error must be recorded before that line is set.
 */
#include "components/exchange/QdbExchange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "components/exchange/QdbExtTable.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorCondition.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/ExceptionMessage.h"

namespace {

constexpr int32_t kFlushEvery = 100;
const TQdbCalculationPurposes kAtUpdate(0b100);

// FieldNo counts from 1 and must not be lower. 0 means the field takes no part, which is also the
// answer past the end of the list: with {3, 0, 1}, field 1 gives 3, while fields 2 and 4 give 0.
int16_t ColumnAt(TColumnList Columns, int16_t FieldNo) {
  return size_t(FieldNo) <= Columns.size() ? Columns[size_t(FieldNo - 1)] : int16_t(0);
}

// The condition over Accessor in the language its relation's level reads.
std::unique_ptr<TQdbCondition> CreateCondition(IQdbCursorSession& Session, TQdbAccessor& Accessor,
                                               std::u16string_view Text) {
  // No text means no filter; callers take the null pointer as "every record".
  if (Text.empty()) return nullptr;
  int syntax = tesQarnuSQL;
  if (!LevelFeatures(Accessor.Relation().GetLevel()).SqlExpressions) {
    syntax = tesQarnuPL;
  } else if (Text.front() == u'@') {
    // The leading @ only selects the language and is no part of the expression: "@A > 1" is
    // compiled as "A > 1". At a level without SqlExpressions the text is passed on unchanged.
    Text.remove_prefix(1);
    syntax = tesQarnuPL;
  }
  return TQdbCursorCondition::Create(Session, Accessor, Text, syntax, {});
}

// Whether the accessor's record meets the condition. The evaluation lends the accessor a
// copy of the record and leaves its buffer unknown afterwards, so a new record not yet
// written is put back.
bool Meets(TQdbCondition& Condition, TQdbAccessor& Accessor) {
  const TQdbRecordBytes record = Accessor.RecordPtrExc();
  // A copy of its own, because the view into the accessor's buffer would change along with the
  // buffer during the evaluation.
  const std::vector<uint8_t> image(record.begin(), record.end());
  const bool met = Condition.Evaluate(Accessor.RltnIdx(), image);
  Accessor.SetRecord(image);
  return met;
}

// The recorded error keeps its code and message; the line tells how far the work came.
void SetErrorLine(TQdbServices& Services, std::u16string_view Line) {
  const std::u16string message = Services.LastErrorMsg();
  Services.SetLastErrorMsgPos(Services.LastErrorCode(), message, 0, Line);
}

// A failed engine result as the recorded error: the services' own when they recorded it.
[[noreturn]] void RaiseResult(TQdbServices& Services, TQdbEngineResult Result) {
  const TQdbEngineCode code = Result.Failure();
  // When the services hold the same code, their message belongs to this failure and says more than
  // the bare code, so it travels with the exception.
  if (Services.LastErrorCode() == EngineCodeNumber(code))
    throw EQdbEngine::CreateMsg(Services.LastErrorCode(), Services.LastErrorMsg());
  throw EQdbEngine(code, u"");
}

bool IsNumberType(int16_t ColumnType) {
  return ColumnType == ctInt16 || ColumnType == ctFloat || ColumnType == ctByte || ColumnType == ctLongInt;
}

// The import's reading of a Boolean text, in any case: True/False, Ja/Nein, T/F, J/N, 1/0.
// Nothing for any other text.
std::optional<bool> ImportedBoolean(std::u16string_view Text) {
  static constexpr std::pair<std::u16string_view, bool> kWords[] = {
      {u"true", true}, {u"false", false}, {u"ja", true}, {u"nein", false}, {u"t", true},
      {u"f", false},   {u"j", true},      {u"n", false},  {u"1", true},    {u"0", false}};
  // Only A to Z are lowered, which is enough for the words in the table. Blanks are not trimmed,
  // so " ja" is no match.
  std::u16string lower(Text);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  for (const auto& [word, value] : kWords)
    if (lower == word) return value;
  return std::nullopt;
}

// Calls the table's Close after a failure; a second failure adds nothing to the first.
void CloseAfterFailure(TExternalTable& Table) {
  try {
    Table.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

void RecordExportException(TQdbServices& Services, const std::exception& Exc) {
  Services.SetLastError(TQdbEngineCode::UnknownError, ExceptionMessage(Exc));
}

// Call it after the error is recorded: it reads the code and message back and adds the line, such
// as "Erfolgreich exportiert: 250".
TQdbInterfaceResult EndFailedExport(TQdbServices& Services, int32_t Exported) {
  SetErrorLine(Services, Format(u"Erfolgreich exportiert: %d", {Exported}));
  return TQdbResultCode::ExportFailed;
}

// Fills the external table's current row; Append before it and Post after it are the caller's.
// TargetColumns is indexed by the cursor's field and holds the table's column counted from 1, with
// 0 or less for a field to leave out.
void CopyRecordToExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TColumnList TargetColumns) {
  TQdbRelation& relation = Cursor.Relation();
  const int16_t fields = relation.GetColumnCount();
  for (int16_t k = 1; k <= fields; ++k) {
    const int16_t target = ColumnAt(TargetColumns, k);
    if (target <= 0) continue;
    const int16_t type = relation.GetDataType(k);
    // Stays empty for a blob, so its column receives an empty text instead of the content.
    std::u16string text;
    if (type != ctBlob) {
      const TQdbEngineResult result = Cursor.Accessor().GetAsString(k, text);
      if (result.Failed()) RaiseResult(Cursor.Services(), result);
      // Drops the leading blanks of a number: "   42" becomes "42". With nothing but blanks the
      // search gives npos, and the min cuts that down to the length, so the text ends up empty.
      if (IsNumberType(type)) text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
    }
    Table.SetFieldString(target - 1, text);
  }
}

// A stop by the user is still a success with the count of rows written; only the recorded
// OperationCanceled tells it from a complete export.
TQdbInterfaceResult ExportToExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TColumnList TargetColumns,
                                          TQdbProgressFunc ProgFun, std::u16string_view Condition) {
  IQdbCursorSession& session = Cursor.Session();
  TQdbServices& services = Cursor.Services();
  int32_t exported = 0;
  bool failed = false;
  bool stopped = false;
  {
    // Held until the last progress call, so the condition is compiled and the whole walk made
    // under the same lock.
    TQdbRelationLock lock(Cursor.Relation(), TQdbRelationLock::lvRead);
    std::unique_ptr<TQdbCondition> condition;
    if (lock.Failed()) {
      const TQdbEngineCode refused = lock.Result().Failure();
      // An error the lock recorded under the same code is kept, since setting it again would
      // replace its message with an empty one.
      if (services.LastErrorCode() != EngineCodeNumber(refused)) services.SetLastError(refused, u"");
      failed = true;
    } else {
      try {
        condition = CreateCondition(session, Cursor.Accessor(), Condition);
      } catch (const EQdbEngine& e) {
        services.SetLastError(e);
        failed = true;
      } catch (const std::exception& e) {
        RecordExportException(services, e);
        failed = true;
      }
    }
    if (!failed) {
      const int32_t total = Cursor.RecordCount();
      // Reports progress about a hundred times: 250 records give a step of 2, while 40 would give
      // 0 and are raised to 1, which also keeps the modulo below from dividing by zero.
      const int32_t step = std::max(total / 100, 1);
      int32_t counted = 0;
      if (ProgFun) ProgFun(0, total);
      try {
        Table.SetWriting(true);
        Table.Open();
        session.SetCtrlU(false);
        for (bool at = Cursor.First().Succeeded(); at && !stopped; at = Cursor.Next().Succeeded()) {
          // Asked before the record is copied, so a break leaves out the current one. A stop
          // through ProgFun comes after the record has been handled.
          if (session.UserBreak()) {
            stopped = true;
            break;
          }
          if (!condition || Meets(*condition, Cursor.Accessor())) {
            Table.Append();
            CopyRecordToExternalTable(Cursor, Table, TargetColumns);
            Table.Post();
            ++exported;
            if (exported % kFlushEvery == 0) Table.Flush();
          }
          // Counts the records visited, including those the condition turns down, so that progress
          // is measured against the total.
          ++counted;
          if (counted % step == 0 && ProgFun && ProgFun(counted, total) == 1) stopped = true;
        }
        // Inside the try because closing can fail as well, and then the export counts as failed.
        Table.Close();
      } catch (const std::exception& e) {
        CloseAfterFailure(Table);
        RecordExportException(services, e);
        failed = true;
      }
      if (ProgFun) ProgFun(counted, total);
    }
  }
  if (failed) return EndFailedExport(services, exported);
  if (stopped) services.SetLastError(TQdbEngineCode::OperationCanceled, u"");
  return TQdbInterfaceResult::Success(exported);
}

namespace {

// One import run: the engine's state between its steps.
class TImportRun {
public:
  // The catalogue's accessor is dereferenced here without a test; ImportFromExternalTable makes
  // sure beforehand that there is one.
  TImportRun(TQdbCursor& Cursor, TExternalTable& Table, TQdbBatchMode Mode, bool KeepIds, TColumnList SourceColumns,
             TQdbProgressFunc ProgFun)
      : FCursor(Cursor),
        FServices(Cursor.Services()),
        FRelation(Cursor.Relation()),
        FAccessor(*Cursor.Catalog().GetAccessor(Cursor.RltnIdx())),
        FTable(Table),
        FMode(Mode),
        FKeepIds(KeepIds),
        FSourceColumns(SourceColumns),
        FProgFun(ProgFun) {}

  TQdbInterfaceResult Run(std::u16string_view ConditionText, int32_t& ErrorCount);

private:
  // A failure with engine error Code (formatted with the table's name for CannotOpenFile and
  // ErrorReadingFile), unless the services recorded it already.
  void Fail(TQdbEngineCode Code) {
    // The first failure wins: later ones, such as a failing flush or close, must not hide the
    // cause.
    if (FFailed) return;
    FFailed = true;
    // These two codes are recorded again even if the services already hold them, so that the
    // table's name gets into the error.
    const bool named = Code == TQdbEngineCode::CannotOpenFile || Code == TQdbEngineCode::ErrorReadingFile;
    if (FServices.LastErrorCode() == EngineCodeNumber(Code) && !named) return;
    FServices.SetLastError(Code, named ? std::u16string_view(FTable.TableName()) : std::u16string_view());
  }
  void FailRecorded(const EQdbEngine& Exc) {
    if (FFailed) return;
    FFailed = true;
    FServices.SetLastError(Exc);
  }
  void FailResult(TQdbEngineResult Result) { Fail(Result.Failure()); }
  void FailWithMessage(TQdbEngineCode Code, std::u16string_view Message) {
    if (FFailed) return;
    FFailed = true;
    FServices.SetLastErrorMsgPos(EngineCodeNumber(Code), Message, 0, u"");
  }
  // A row of the file failed: the row's number goes into the error line.
  void FailRow() { FFailedRow = FTable.RowNumber(); }
  void ImportRows(TQdbCondition* Condition);
  // Fills the accessor's new record from the row: false when a value does not convert.
  bool FillRecord();
  void WriteRecord();
  // The record with the row's key (0: none, or no look-up in this mode); a failed look-up
  // is answered as its failure.
  TQdbEngineResult LocateMatch();

  TQdbCursor& FCursor;
  TQdbServices& FServices;
  TQdbRelation& FRelation;
  TQdbAccessor& FAccessor;
  TExternalTable& FTable;
  TQdbBatchMode FMode;
  bool FKeepIds;
  TColumnList FSourceColumns;
  TQdbProgressFunc FProgFun;
  bool FFailed = false;
  int32_t FImported = 0;
  int32_t FErrors = 0;
  // Text of the value read last, as the file gave it; it ends up in the error line after "Feld".
  std::u16string FLastText;
  // Stays 0 when the failure belongs to no particular row; the error line then has no "Zeile"
  // part.
  int64_t FFailedRow = 0;
};

// The steps depend on each other: condition, access path, file, lock, rows, flush. A condition
// that does not compile or a file that does not open ends the run before the relation is locked or
// changed.
TQdbInterfaceResult TImportRun::Run(std::u16string_view ConditionText, int32_t& ErrorCount) {
  ErrorCount = 0;
  // The default accessor serves the import only for its time: whatever path the import
  // left on it, later work of the catalogue finds it in natural order again.
  TQdbScopeExit resetAccessor([&] { FAccessor.Reset(); });
  std::unique_ptr<TQdbCondition> condition;
  try {
    condition = CreateCondition(FCursor.Session(), FAccessor, ConditionText);
  } catch (const EQdbEngine& e) {
    FailRecorded(e);
  } catch (const std::exception& e) {
    FServices.SetLastError(TQdbEngineCode::UnknownError, ExceptionMessage(e));
    FFailed = true;
  }
  if (!FFailed) {
    // Brings over the cursor's access path, by which LocateMatch later decides whether and through
    // which index it looks for a match.
    FAccessor.TakeOver(FCursor.Accessor(), tomCopy);
    bool opened = false;
    try {
      FTable.SetWriting(false);
      FTable.Open();
      opened = true;
    } catch (const ETable& e) {
      // The format's own reason (a dBase variant it does not read, a format written only)
      // says more than the bare "cannot open".
      FailWithMessage(TQdbEngineCode::CannotOpenFile, e.Message());
    } catch (const std::exception&) {
      Fail(TQdbEngineCode::CannotOpenFile);
    }
    // Close is called only for a table whose Open succeeded.
    if (opened) {
      if (FProgFun) FProgFun(0, int32_t(FTable.Size()));
      {
        TQdbRelationLock lock(FRelation, TQdbRelationLock::lvWrite);
        if (lock.Failed()) {
          FailResult(lock.Result());
        } else {
          ImportRows(condition.get());
          // With KeepIds the record ids come from the file and not from the relation's own
          // numbering, so that is worked out anew once all rows are in.
          if (!FFailed && FKeepIds && FRelation.HasRecordId())
            if (auto* table = dynamic_cast<TQdbBaseTable*>(&FRelation)) table->RecalcAutoInc();
          // Also done after a failed row, because the rows before it stay in the relation. Its own
          // failure is recorded only if none came earlier.
          if (const TQdbEngineResult flushed = FRelation.Flush(true); flushed.Failed()) FailResult(flushed);
          if (FFailed || FImported > 0) FCursor.Accessor().RelationChanged();
          if (!FFailed && FProgFun) FProgFun(100, 100);
        }
      }
      try {
        FTable.Close();
      } catch (const std::exception&) {
        Fail(TQdbEngineCode::ErrorReadingFile);
      }
    }
  }
  ErrorCount = FErrors;
  if (!FFailed) return TQdbInterfaceResult::Success(FImported);
  // Gives, for example, "Erfolgreich importiert: 12, Feld: abc, Zeile: 13". SetErrorLine keeps the
  // code and message recorded by the failure.
  std::u16string line = Format(u"Erfolgreich importiert: %d, Feld: %s", {FImported, FLastText});
  if (FFailedRow > 0) line += Format(u", Zeile: %d", {FFailedRow});
  SetErrorLine(FServices, line);
  return TQdbResultCode::ImportFailed;
}

// Ends at the first row that fails; what was written before is not undone.
void TImportRun::ImportRows(TQdbCondition* Condition) {
  try {
    // The old records go before the first row is read, so a file that fails later does not bring
    // them back.
    if (FMode == tbmCopy) {
      if (const TQdbEngineResult cleared = FRelation.ClearDat(); cleared.Failed()) return FailResult(cleared);
    }
    FTable.First();
    while (!FFailed && !FTable.Eof()) {
      // Blobs left pending by the previous row must not go into this one, since the same accessor
      // serves all rows.
      FAccessor.PendingBlobs().Clear();
      if (const TQdbEngineResult result = FAccessor.InitRecord(!FKeepIds); result.Failed()) return FailResult(result);
      if (!FillRecord()) return FailRow();
      // The condition is asked about the converted new record and not the file's text. A row it
      // turns down counts neither as imported nor as an error.
      if (!Condition || Meets(*Condition, FAccessor)) WriteRecord();
      if (FFailed) return FailRow();
      if (FProgFun) FProgFun(int32_t(FTable.Position()), int32_t(FTable.Size()));
      // Every row read must move the table on: one that stays would be imported forever.
      const int64_t row = FTable.RowNumber();
      FTable.Next();
      // Eof is asked first, as the row number need not grow past the last row. Otherwise a table
      // at row 7 must now report at least 8.
      if (!FTable.Eof() && FTable.RowNumber() <= row) {
        ++FErrors;
        FailWithMessage(TQdbEngineCode::ErrorReadingFile,
                        Format(u"Error while reading from file \"%s\": the table does not move on from row %d",
                               {FTable.TableName(), row}));
        return FailRow();
      }
    }
  } catch (const EQdbEngine& e) {
    FailRecorded(e);
    FailRow();
  } catch (const std::exception&) {
    // The file could not give its next row (a text row that does not parse, a damaged
    // record): a failed row.
    ++FErrors;
    Fail(TQdbEngineCode::ErrorReadingFile);
    FailRow();
  }
}

// Stops at the first value that does not convert; the half-filled record is then never written,
// because ImportRows leaves the loop.
bool TImportRun::FillRecord() {
  const int16_t fields = FRelation.GetColumnCount();
  const int columns = FTable.ColumnCount();
  for (int16_t k = 1; k <= fields; ++k) {
    const int16_t source = ColumnAt(FSourceColumns, k);
    // Fields without a source column, or with one the file does not have, keep what InitRecord
    // gave them.
    if (source <= 0 || source > columns) continue;
    // Without KeepIds the record keeps the id it has from InitRecord, even if the file supplies
    // one.
    if (FRelation.GetDataType(k) == ctRecordId && !FKeepIds) continue;
    FLastText = FTable.GetFieldString(source - 1);
    std::u16string text = FLastText;
    // An empty text is not a wrong Boolean; it goes on to the accessor like any other empty value.
    if (FRelation.GetDataType(k) == ctBoolean && !text.empty()) {
      const std::optional<bool> value = ImportedBoolean(text);
      if (!value) {
        ++FErrors;
        FServices.SetLastError(TQdbEngineCode::NumberExpected, text + u" -> Boolean");
        FFailed = true;
        return false;
      }
      text = *value ? u"True" : u"False";
    }
    if (const TQdbEngineResult result = FAccessor.SetAsStringW(k, text, text.empty()); result.Failed()) {
      ++FErrors;
      FailResult(result);
      return false;
    }
  }
  return true;
}

TQdbEngineResult TImportRun::LocateMatch() {
  // The plain success has the value 0, which WriteRecord takes as "no match". So without an index
  // tbmUpdate and tbmDelete pass over every row, and tbmAppendUpdate appends them all.
  if (FMode == tbmAppend || FMode == tbmCopy || FAccessor.AccessType() != tatIndex) return TQdbEngineResult::Success();
  return FRelation.LocateRecord(FAccessor.RecordPtrExc(), FAccessor.CurrentIndexNo());
}

void TImportRun::WriteRecord() {
  // Fail leaves an error of the same code alone, so an older one would be mistaken for this row's.
  FServices.ClearLastError();
  const TQdbEngineResult located = LocateMatch();
  if (located.Failed()) {
    ++FErrors;
    return FailResult(located);
  }
  const int32_t match = located.Value();
  TQdbEngineResult result = TQdbEngineResult::Success();
  bool written = false;
  if (match == 0) {
    // Nothing to update or delete: the row is passed over and is no error.
    if (FMode == tbmUpdate || FMode == tbmDelete) return;
    if (FKeepIds) FRelation.AdjustRecordId(FAccessor.RecordPtrExc());
    result = FAccessor.AppendRecord();
    written = true;
  } else if (FMode == tbmDelete) {
    result = FAccessor.GotoRecord(match);
    if (result.Succeeded()) result = FAccessor.DeleteRecord();
    written = true;
  } else if (FMode == tbmUpdate || FMode == tbmAppendUpdate) {
    // The overwritten record must keep its own id. If the new record was given 51 and the match
    // holds 7, CancelAutoNum is called with 51 before SetRecordId replaces it with 7; the other
    // way round, 51 would be lost.
    if (FRelation.HasRecordId() && !FKeepIds) {
      std::vector<uint8_t> matched(size_t(FRelation.GetRecordSize()));
      int32_t id = 0;
      result = FRelation.ReadRecord(match, matched);
      if (result.Succeeded()) {
        FRelation.GetRecordId(matched, id);
        FRelation.CancelAutoNum(FAccessor.WorkRecordId());
        result = FAccessor.SetRecordId(id);
      }
    }
    // Formulas are computed from the new values, and after the id is settled, so they have to run
    // before WriteTo stores the record.
    if (result.Succeeded())
      result = FRelation.BerechneFormeln(FAccessor.RecordPtrExc(), kAtUpdate);
    if (result.Succeeded()) result = FAccessor.WriteTo(match);
    written = true;
  }
  // A mode without an action for a match leaves the existing record as it is.
  if (!written) return;
  if (result.Failed()) {
    ++FErrors;
    return FailResult(result);
  }
  // Deleted and overwritten records count as imported, just like appended ones.
  ++FImported;
}

}  // namespace

TQdbInterfaceResult ImportFromExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TQdbBatchMode Mode,
                                            int32_t& ErrorCount, TQdbProgressFunc ProgFun, bool KeepIds,
                                            std::u16string_view Condition, TColumnList SourceColumns) {
  // Set here too, because the refusals below return before Run is reached.
  ErrorCount = 0;
  if (!Cursor.CanModify()) {
    Cursor.Services().SetLastError(TQdbEngineCode::PermissionNotGranted, u"");
    return TQdbResultCode::ReadOnly;
  }
  // Run relies on both checks: its constructor dereferences this accessor. This refusal records no
  // error in the services; the result code alone tells it.
  if (dynamic_cast<TQdbBaseTable*>(&Cursor.Relation()) == nullptr ||
      Cursor.Catalog().GetAccessor(Cursor.RltnIdx()) == nullptr)
    return TQdbResultCode::InvalidTableHandle;
  return TImportRun(Cursor, Table, Mode, KeepIds, SourceColumns, ProgFun).Run(Condition, ErrorCount);
}
