/*
 * Moves rows between a QarnuDB data set and either a file or a second data set, in the direction
 * and mode set on the component. Execute checks the settings, publishes the running object through
 * a thread-local pointer, freezes the bound controls and picks the path. File transfers build a
 * list of column numbers and leave the work to the engine, whose plain callback finds its way back
 * through that pointer. Data-set transfers are done row by row by a helper object that maps the
 * fields, filters the source and posts to the target. The data set's own batch and save methods
 * wrap a temporary batch move.
 */
#include "components/QdbBatchMove.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "components/QdbErrors.h"
#include "components/QdbTable.h"
#include "components/exchange/QdbEngExchange.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/rtl/StringList.h"

using namespace QdbDataSet;

namespace {

// One pointer per thread, so moves running on different threads do not see each other. Execute
// sets it and puts the earlier value back.
thread_local TQdbBatchMove* gCurrent = nullptr;

// The interface's progress callback: the current batch move's OnProgress.
std::int16_t ProgressAdapter(std::int32_t achieved, std::int32_t total) {
  TQdbBatchMove* current = TQdbBatchMove::Current();
  // Without a running move or a handler the answer is 0, the same as a handler that does not ask
  // to stop.
  if (current == nullptr || !current->OnProgress) return 0;
  bool stop = false;
  current->OnProgress(current, TQdbBatchMove::Percentage(achieved, total), stop);
  return stop ? 1 : 0;
}

std::u16string Trimmed(std::u16string_view text) {
  // Blank means any character up to U+0020, so tabs, line ends and control characters go too; a
  // no-break space (U+00A0) stays.
  const auto blank = [](char16_t c) { return c <= u' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

// n of a text "$n" (n from 1); 0 for any other text.
int DollarNumber(std::u16string_view text) {
  // At most five digits are accepted, so n cannot pass 99999 and the sum below cannot overflow.
  // "$12" gives 1, then 1 * 10 + 2 = 12; "$0" gives 0 and so counts as no number.
  if (text.size() < 2 || text.size() > 6 || text.front() != u'$') return 0;
  int n = 0;
  for (const char16_t c : text.substr(1)) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// A line of Mappings split at its first "=": the target (untrimmed, as the error messages
// show it) and the source, trimmed. A line without "=" names its target as its source too.
struct TMappingLine {
  std::u16string TargetText;
  std::u16string Target;
  std::u16string Source;
};

// "Title = $2" gives the target text "Title " with its blank, the target "Title" and the source
// "$2". Later equals signs belong to the source: "A=B=C" has the source "B=C".
TMappingLine SplitMapping(const std::u16string& line) {
  const size_t equals = line.find(u'=');
  if (equals == std::u16string::npos) return {line, Trimmed(line), Trimmed(line)};
  return {line.substr(0, equals), Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
}

// A field by name or by "$" and its 1-based number; nullptr for none.
TField* FieldOf(TDataSet& dataSet, const std::u16string& text) {
  // A number beyond the last field gives nullptr and is not tried as a name. "$0" or "$x" is no
  // number here and is looked up as a name.
  if (const int n = DollarNumber(text); n > 0) return n <= dataSet.FieldCount() ? dataSet.FieldByNumber(n) : nullptr;
  return dataSet.FindField(text);
}

}  // namespace

TQdbBatchMove::TQdbBatchMove(TComponent* owner) : TComponent(owner), FMappings(std::make_unique<TStringList>()) {}

TQdbBatchMove::~TQdbBatchMove() {
  // Keeps the progress callback from reaching a destroyed object if the move is freed while it is
  // the current one.
  if (gCurrent == this) gCurrent = nullptr;
}

TQdbBatchMove* TQdbBatchMove::Current() { return gCurrent; }

int TQdbBatchMove::Percentage(std::int64_t Achieved, std::int64_t Total) {
  // A total of 0 means it is not known: the amount achieved stands in for it, so 50 of 0 reports
  // 100. Otherwise the share is rounded to the nearest whole number, 1 of 8 (12.5) giving 13, and
  // held within 0 to 100.
  if (Total == 0) Total = Achieved;
  if (Total <= 0) return 100;
  const auto percent = static_cast<std::int64_t>(std::llround(double(Achieved) * 100.0 / double(Total)));
  return int(std::clamp<std::int64_t>(percent, 0, 100));
}

// The data set is not owned. The free notification lets Notification clear the pointer when the
// data set is destroyed first, so the old one must be unregistered before the pointer changes.
void TQdbBatchMove::SetQdbDataSet(TQdbDataSet* value) {
  if (FQdbDataSet == value) return;
  if (FQdbDataSet) FQdbDataSet->RemoveFreeNotification(this);
  FQdbDataSet = value;
  if (value) value->FreeNotification(this);
}

void TQdbBatchMove::SetDataSet(TDataSet* value) {
  if (FDataSet == value) return;
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = value;
  if (value) value->FreeNotification(this);
}

void TQdbBatchMove::SetMappings(const TStringList& value) { FMappings->Assign(&value); }

void TQdbBatchMove::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Two separate tests, not an else: the same component may be set in both properties, and then
  // both pointers must be cleared.
  if (component == FDataSet) FDataSet = nullptr;
  if (component == FQdbDataSet) FQdbDataSet = nullptr;
}

// Returns true when the handler asks to stop; without a handler the move goes on.
bool TQdbBatchMove::Progress(int percent) {
  bool stop = false;
  if (OnProgress) OnProgress(this, std::clamp(percent, 0, 100), stop);
  return stop;
}

// The settings are checked before any state changes, so a failure up to here needs no clean-up. A
// closed data set passes if it names a database, since a data-set transfer can open its target
// itself.
void TQdbBatchMove::Execute() {
  if (FQdbDataSet == nullptr) DatabaseErrorFmt(u"No QarnuDB data set defined for batch move %s.", {Name()});
  if (!FQdbDataSet->Active() && FQdbDataSet->DatabaseName().empty())
    DatabaseErrorFmt(u"QarnuDB data set %s must be open or have database set.", {FQdbDataSet->Name()});
  if (FileName.empty() && FDataSet == nullptr)
    DatabaseErrorFmt(u"%s: Either FileName or DataSet must be set for batch move.", {Name()});
  // Remembered so that a move started from within another one, say in its OnProgress handler,
  // hands the callback back to the outer move when it ends.
  TQdbBatchMove* const previous = gCurrent;
  gCurrent = this;
  TQdbDataSet& dataSet = *FQdbDataSet;
  dataSet.DisableControls();
  // Runs after success and failure alike. An import refreshes the open data set so that the new
  // rows show. If that refresh fails, the controls are still enabled again, and its error is
  // passed on only when the transfer itself succeeded, so that it cannot hide the first error.
  const auto finish = [&](bool failed) {
    gCurrent = previous;
    try {
      if (Direction == bmdImport && dataSet.Active()) dataSet.Refresh();
    } catch (const Exception&) {
      dataSet.EnableControls();
      if (!failed) throw;
      return;
    }
    dataSet.EnableControls();
  };
  try {
    // When both DataSet and FileName are set, the data set wins and the file is not touched.
    if (FDataSet != nullptr)
      DataSetTransfer();
    else
      FileTransfer();
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
}

// ---- file transfers

void TQdbBatchMove::FileTransfer() {
  if (!FQdbDataSet->Active()) DatabaseError(u"QarnuDB data set for batch move is not open.");
  const std::int16_t table = FQdbDataSet->Handle();
  // A negative result is raised to 0, because the count becomes a vector size and would turn into
  // a huge one through the cast to size_t.
  const int fieldCount = std::max<int>(QdbTableGetNumFields(table), 0);
  if (Direction == bmdExport)
    ExportToFile(table, fieldCount);
  else
    ImportFromFile(table, fieldCount);
}

void TQdbBatchMove::ExportToFile(std::int16_t table, int fieldCount) {
  // The comparison relies on the order of the enumerators: the formats that can be exported must
  // not come after tffQdb.
  if (FileType > tffQdb) DatabaseError(u"Cannot export to this data format.");
  std::vector<std::int16_t> columns(static_cast<size_t>(fieldCount));
  // Column numbers count from 1, so a table of three fields passes {1, 2, 3}: every column, in
  // table order.
  for (int k = 0; k < fieldCount; ++k) columns[size_t(k)] = std::int16_t(k + 1);
  std::int32_t result = 0;
  switch (FileType) {
    case tffDBase:
      result = QdbTableExportToDBase(table, FileName, CharSet, columns, Filter, ProgressAdapter);
      break;
    case tffSDF:
      result = QdbTableExportToText(table, FileName, Quote, Separator, ColumnNames, CharSet, columns, Filter,
                                    ProgressAdapter);
      break;
    case tffMyBase:
      result = QdbTableExportToXml(table, FileName, columns, Filter, ProgressAdapter);
      break;
    case tffQdb:
      result = QdbTableExportToQdb(table, FileName, columns, Filter, ProgressAdapter);
      break;
  }
  if (result == kQdbErrInvalidTableHandle)
    DatabaseErrorFmt(u"%s: \"%s\" must be an open database table (not a result set and not a detail table).",
                     {Name(), FQdbDataSet->Name()});
  // The engine returns one number for both outcomes: below 0 it is an error code, otherwise the
  // row count kept in FMovedCount.
  if (result < 0)
    RaiseQdbErrorFmt(FQdbDataSet->SessionHandle(), u"Exporting from data set component \"%s\" into file \"%s\"",
                     {FQdbDataSet->Name(), FileName}, std::int16_t(result));
  FMovedCount = result;
}

// Entry i of the result belongs to table field i + 1 and holds the file's column number, or 0 for
// a field that gets none. With four fields, the single mapping "$3=$1" gives {0, 0, 1, 0}.
std::vector<std::int16_t> TQdbBatchMove::FileImportColumns(std::int16_t table, int fieldCount) {
  std::vector<std::int16_t> columns(static_cast<size_t>(fieldCount), 0);
  const auto isRecordId = [&](int fieldNo) { return QdbTableGetDataType(table, std::int16_t(fieldNo)) == ctRecordId; };
  if (FMappings->Count() == 0) {
    // Record ids come from the file whenever the table is to keep them.
    for (int k = 1; k <= fieldCount; ++k)
      if (!(RecalcAutoInc && isRecordId(k))) columns[size_t(k - 1)] = std::int16_t(k);
    return columns;
  }
  for (int i = 0; i < FMappings->Count(); ++i) {
    const TMappingLine line = SplitMapping(FMappings->Get(i));
    int fieldNo = DollarNumber(line.Target);
    if (fieldNo == 0) fieldNo = QdbTableGetFieldNo(table, line.Target);
    if (fieldNo < 1 || fieldNo > fieldCount) DatabaseErrorFmt(u"Wrong target column name '%s'", {line.TargetText});
    // A file's columns can be named by number alone, while the target may be a name or a number. A
    // line without "=" therefore passes only in the form "$n", which then stands for both sides.
    const int column = DollarNumber(line.Source);
    if (column < 1) DatabaseErrorFmt(u"Wrong source column name '%s'", {line.Source});
    if (RecalcAutoInc && isRecordId(fieldNo))
      DatabaseErrorFmt(u"Must not import into AutoInc field \"%s\" if property RecalcAutoInc is set", {line.Source});
    // If two lines name the same target field, the later one replaces the earlier.
    columns[size_t(fieldNo - 1)] = std::int16_t(column);
  }
  return columns;
}

void TQdbBatchMove::ImportFromFile(std::int16_t table, int fieldCount) {
  if (FileType == tffMyBase || FileType > tffQdb) DatabaseError(u"Cannot import from this table format.");
  const std::vector<std::int16_t> columns = FileImportColumns(table, fieldCount);
  const bool keepIds = !RecalcAutoInc;
  std::int32_t problems = 0;
  std::int32_t result = 0;
  switch (FileType) {
    case tffDBase:
      result = QdbTableImportFromDBase(table, FileName, Mode, CharSet, columns, Filter, keepIds, ProgressAdapter,
                                       problems);
      break;
    case tffSDF:
      result = QdbTableImportFromText(table, FileName, Mode, Quote, Separator, ColumnNames, CharSet, columns, Filter,
                                      keepIds, ProgressAdapter, problems);
      break;
    default:
      result = QdbTableImportFromQdb(table, FileName, Mode, columns, Filter, keepIds, ProgressAdapter, problems);
      break;
  }
  // Stored before the result is tested, so the problem count can be read after a failed import
  // too.
  FProblemCount = problems;
  if (result < 0) {
    // The import's error line tells how many rows arrived, the last value taken and the
    // file's line that failed: it goes with the error, on a line of its own.
    std::u16string line;
    QdbSessGetLastErrorPos(FQdbDataSet->SessionHandle(), line, 255);
    try {
      RaiseQdbErrorFmt(FQdbDataSet->SessionHandle(), u"Importing from file %s into table %s",
                       {FileName, FQdbDataSet->Name()}, std::int16_t(result));
    } catch (Exception& e) {
      // The exception is caught by reference and rethrown with a bare throw, so the caller gets
      // the same object with its type and the longer message.
      if (!line.empty()) e.SetMessage(e.Message() + u"\r\n" + line);
      throw;
    }
  }
  FMovedCount = result;
}

// ---- data-set transfers

// One transfer between two data sets of the framework.
class TDataSetTransfer {
public:
  TDataSetTransfer(TQdbBatchMove& Move, TDataSet& Source, TDataSet& Target)
      : FMove(Move), FSource(Source), FTarget(Target), FTargetTable(dynamic_cast<TQdbTable*>(&Target)) {}

  void Run() {
    // The other modes need a table that can be recreated or searched by key. This test also guards
    // RecreateTarget and SeekKey, which use FTargetTable without checking it.
    if (FMove.Mode != tbmAppend && FTargetTable == nullptr)
      DatabaseError(u"Export to non-QarnuDB table only works in append mode");
    if (!FSource.Active()) DatabaseError(u"Source data set must be open for the batch move");
    FSource.DisableControls();
    FTarget.DisableControls();
    const std::u16string savedFilter = FSource.Filter();
    const bool savedFiltered = FSource.Filtered();
    bool filterSet = false;
    const auto finish = [&] {
      // When record ids are copied from the source, the table's automatic numbering is
      // recalculated afterwards. This happens after a failure too, as rows may already have been
      // posted.
      if (!FMove.RecalcAutoInc && FTargetTable != nullptr && FTargetTable->Active())
        QdbRltnRecalcAutoInc(QdbTableGetRltnHdl(FTargetTable->Handle()));
      if (filterSet) {
        FSource.SetFilter(savedFilter);
        FSource.SetFiltered(savedFiltered);
      }
      FTarget.EnableControls();
      FSource.EnableControls();
    };
    try {
      // The order matters: the target must exist before it is opened, and its fields are needed
      // for the map. The source's filter is changed last, so an earlier failure leaves it alone.
      if (FMove.Mode == tbmCopy) RecreateTarget();
      FTarget.Open();
      BuildMap();
      // Set before the filter is touched, so that a SetFilter that throws is undone as well.
      filterSet = true;
      FSource.SetFilter(FMove.Filter);
      FSource.SetFiltered(true);
      MoveRecords();
    } catch (...) {
      try {
        finish();
      } catch (const Exception&) {
        // The first failure is the one reported.
      }
      throw;
    }
    finish();
  }

private:
  void RecreateTarget();
  void BuildMap();
  void MoveRecords();
  // Positions the target on the record whose key the mapped fields give: true when found.
  bool SeekKey();
  void CopyValue(TField& From, TField& To);

  TQdbBatchMove& FMove;
  TDataSet& FSource;
  TDataSet& FTarget;
  TQdbTable* FTargetTable;
  // The source field of each target field by its index; nullptr: not filled.
  std::vector<TField*> FMap;
};

// Drops an existing target table with its rows and creates an empty one from the source's column
// definitions. Indexes, foreign keys and constraints are cleared and not taken over.
void TDataSetTransfer::RecreateTarget() {
  TQdbTable& target = *FTargetTable;
  target.Close();
  if (target.Exists()) target.DeleteTable();
  auto* sourceTable = dynamic_cast<TQdbTable*>(&FSource);
  target.SetTableLevel(sourceTable != nullptr ? sourceTable->TableLevel() : 6);
  TQdbFieldDefs& defs = target.FieldDefsQdb();
  defs.Clear();
  target.IndexDefs().Clear();
  target.FulltextIndexDefs().Clear();
  target.ForeignKeyDefs().Clear();
  target.Constraints().Clear();
  auto* qdbSource = dynamic_cast<TQdbDataSet*>(&FSource);
  TStringList& mappings = FMove.Mappings();
  if (mappings.Count() == 0) {
    if (qdbSource != nullptr)
      defs.Assign(&qdbSource->FieldDefsQdb());
    else
      defs.Assign(&FSource.FieldDefs());
  }
  for (int i = 0; i < mappings.Count(); ++i) {
    const TMappingLine line = SplitMapping(mappings.Get(i));
    const std::u16string& sourceName = line.Source.empty() ? line.Target : line.Source;
    if (qdbSource != nullptr) {
      const TQdbFieldDef* from = qdbSource->FieldDefsQdb().Find(sourceName);
      if (from == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {sourceName});
      TQdbFieldDef* added = defs.Add(line.Target, from->DataTypeQdb(), from->Size());
      added->Assign(from);
      // The name is set again after Assign, so that the new column keeps the target's name and not
      // the source's.
      added->SetName(line.Target);
    } else {
      const TFieldDef* from = FSource.FieldDefs().Find(sourceName);
      if (from == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {sourceName});
      defs.Add(line.Target, FieldTypeToDataType(from->DataType()), from->Size());
    }
  }
  target.CreateTable();
}

void TDataSetTransfer::BuildMap() {
  // Slots follow the target's field index: with "Name=$2" the slot of Name holds the source's
  // second field.
  FMap.assign(size_t(FTarget.FieldCount()), nullptr);
  TStringList& mappings = FMove.Mappings();
  for (int i = 0; i < mappings.Count(); ++i) {
    const TMappingLine line = SplitMapping(mappings.Get(i));
    TField* to = FieldOf(FTarget, line.Target);
    if (to == nullptr) DatabaseErrorFmt(u"Unknown target column name \"%s\".", {line.Target});
    TField* from = FieldOf(FSource, line.Source);
    if (from == nullptr) DatabaseErrorFmt(u"Unknown source column name \"%s\".", {line.Source});
    if (FMove.RecalcAutoInc && to->DataType() == ftAutoInc)
      DatabaseErrorFmt(u"QdbBatchMove cannot assign to AutoInc field \"%s\", if property RecalcAutoInc is set",
                       {line.Target});
    FMap[size_t(to->Index())] = from;
  }
  if (mappings.Count() == 0) {
    // Without mappings, fields pair up by position, not by name, up to the shorter side. A skipped
    // AutoInc target does not shift the rest: if it is field 1, source field 1 is dropped and
    // field 2 still goes to field 2.
    for (int k = 0; k < FTarget.FieldCount() && k < FSource.FieldCount(); ++k) {
      TField* to = FTarget.FieldByNumber(k + 1);
      if (to == nullptr || (FMove.RecalcAutoInc && to->DataType() == ftAutoInc)) continue;
      FMap[size_t(to->Index())] = FSource.FieldByNumber(k + 1);
    }
  }
  // Mapped fields must accept values, so their read-only mark is taken off; it is not put back
  // after the move.
  for (size_t i = 0; i < FMap.size(); ++i)
    if (FMap[i] != nullptr) FTarget.FieldByNumber(int(i) + 1)->SetReadOnly(false);
}

bool TDataSetTransfer::SeekKey() {
  // After SetKey the assignments below fill the search key instead of changing a record, so this
  // call has to come first. Blob fields are left out of the key.
  FTargetTable->SetKey();
  for (size_t i = 0; i < FMap.size(); ++i)
    if (FMap[i] != nullptr && !FMap[i]->IsBlob()) FTarget.FieldByNumber(int(i) + 1)->AssignValue(FMap[i]->AsVariant());
  return FTargetTable->GotoKey();
}

void TDataSetTransfer::MoveRecords() {
  // Counted once, after the filter is on. The loop stops after that many rows, so rows added to
  // the source during the move cannot prolong it.
  const int count = FSource.RecordCount();
  FMove.FMovedCount = 0;
  if (FMove.Progress(0)) return;
  int visited = 0;
  // A source that cannot tell its count (-1) is walked to its end.
  for (FSource.First(); !FSource.Eof() && (count < 0 || visited < count); FSource.Next()) {
    const TQdbBatchMode mode = FMove.Mode;
    // These modes look for the target row first. Without a match, tbmAppendUpdate adds the row,
    // while tbmUpdate and tbmDelete skip it; the remaining modes append without looking.
    if (mode == tbmUpdate || mode == tbmAppendUpdate || mode == tbmDelete) {
      if (SeekKey()) {
        if (mode == tbmDelete)
          FTarget.Delete();
        else
          FTarget.Edit();
      } else if (mode == tbmAppendUpdate) {
        FTarget.Append();
      }
    } else {
      FTarget.Append();
    }
    // The target's state tells whether there is a row to fill: after a deletion or a skipped row
    // there is none. FMovedCount thus counts posted rows, not deleted ones.
    if (FTarget.State() == dsEdit || FTarget.State() == dsInsert) {
      for (size_t i = 0; i < FMap.size(); ++i)
        if (FMap[i] != nullptr) CopyValue(*FMap[i], *FTarget.FieldByNumber(int(i) + 1));
      FTarget.Post();
      ++FMove.FMovedCount;
    }
    ++visited;
    // The 64-bit product avoids an overflow, which 32 bits would meet from about 21.5 million
    // rows. Division cuts off, so 1 of 3 reports 33; with an unknown count each row reports 100.
    if (FMove.Progress(count > 0 ? int(std::int64_t(visited) * 100 / count) : 100)) return;
  }
}

void TDataSetTransfer::CopyValue(TField& From, TField& To) {
  auto* source = dynamic_cast<TQdbDataSet*>(&FSource);
  auto* target = dynamic_cast<TQdbDataSet*>(&FTarget);
  if (source != nullptr && target != nullptr) {
    switch (source->FieldDataTypeQdb(&From)) {
      case dtLink:
        // In this mode the link data is copied as it stands. In the other modes the link field
        // goes through the ordinary value copy below.
        if (FMove.AdlBatchMode == tamRecordId) {
          target->SetLinkData(&To, source->GetLinkData(&From));
          return;
        }
        break;
      case dtRelation:
        // A relation field is not copied as a value in any mode: it is cleared in record-id mode
        // and otherwise left as it is.
        if (FMove.AdlBatchMode == tamRecordId) To.Clear();
        return;
      default:
        break;
    }
  }
  const Variant value = From.AsVariant();
  // Some table levels have no null values. For those, an empty source value becomes an empty
  // string in text and memo fields; other types still get the null through AssignValue.
  if (value.IsEmptyOrNull() && target != nullptr && FTargetTable != nullptr &&
      !LevelFeatures(FTargetTable->TableLevel()).NullValues) {
    switch (target->FieldDataTypeQdb(&To)) {
      case dtString:
      case dtMemo:
      case dtWideString:
      case dtWideMemo:
        To.SetAsString(u"");
        return;
      default:
        break;
    }
  }
  To.AssignValue(value);
}

void TQdbBatchMove::DataSetTransfer() {
  // The QarnuDB data set is the source of an export and the target of an import; the other data
  // set takes the opposite part.
  TDataSet& source = Direction == bmdExport ? static_cast<TDataSet&>(*FQdbDataSet) : *FDataSet;
  TDataSet& target = Direction == bmdExport ? *FDataSet : static_cast<TDataSet&>(*FQdbDataSet);
  TDataSetTransfer(*this, source, target).Run();
}

// ---- the data set's and the table's own transfers

int TQdbTable::BatchMove(TDataSet* source, TQdbBatchMode mode) {
  // A local object without an owner, so it is released on return and when Execute throws. This
  // table is the target, and its own OnProgress handler serves the move.
  TQdbBatchMove move(nullptr);
  move.SetQdbDataSet(this);
  move.SetDataSet(source);
  move.Direction = bmdImport;
  move.Mode = mode;
  move.OnProgress = OnProgress;
  move.Execute();
  return move.MovedCount();
}

// The data set must be open, as FileTransfer checks. No filter, quote, separator or character set
// is passed on here, so those keep the component's defaults.
int TQdbDataSet::SaveToFile(const std::u16string& fileName, TQdbTableFormat format) {
  TQdbBatchMove move(nullptr);
  move.SetQdbDataSet(this);
  move.FileName = fileName;
  move.Direction = bmdExport;
  move.FileType = format;
  move.Mode = tbmCopy;
  move.OnProgress = OnProgress;
  move.Execute();
  return move.MovedCount();
}
