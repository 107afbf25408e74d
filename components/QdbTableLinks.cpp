// TQdbTable: following a master data set (through the engine's static link for a table
// master, through a filter on the master's values otherwise) and ranges of the active index.
#include "components/QdbConditions.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbTable.h"
#include "platform/dataset/DBConsts.h"

using namespace QdbDataSet;

namespace {

// The file-name part of a table name without a ".dat" extension.
std::u16string LinkTableName(const std::u16string& tableName) {
  // Only "/" counts as a separator. "data/K_All.dat" has its slash at 4, so "K_All.dat" remains,
  // and dropping the last 4 of its 9 characters gives "K_All".
  const size_t slash = tableName.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? tableName : tableName.substr(slash + 1);
  if (name.size() >= 4 && SameFieldName(std::u16string_view(name).substr(name.size() - 4), u".dat")) name.resize(name.size() - 4);
  return name;
}

// "$A,$B" of a ";"-separated list.
std::u16string LinkFieldList(const std::u16string& names) {
  std::u16string list;
  for (const std::u16string& name : SplitFieldNames(names)) {
    if (!list.empty()) list += u',';
    list += u"$" + name;
  }
  return list;
}

// The detail stands left of the equals sign and the master right: table K_All following K_data by
// CIM gives "$K_All[$CIM]=$K_data[$CIM]". An empty field list leaves empty brackets, which
// StaticLinkText uses for relation columns.
std::u16string FormatStaticLink(const std::u16string& detailTable, const std::u16string& detailFields,
                        const std::u16string& masterTable, const std::u16string& masterFields) {
  return u"$" + LinkTableName(detailTable) + u"[" + LinkFieldList(detailFields) + u"]=$" + LinkTableName(masterTable) +
         u"[" + LinkFieldList(masterFields) + u"]";
}

}  // namespace

// ---- properties

std::u16string TQdbTable::MasterFields() const { return Active() ? masterLink_.FieldNames() : masterFields_; }

// The names are kept twice: SetupMasterLink, StaticLinkText and the value filter read
// masterFields_, while MasterFields() answers from the link as long as the table is active.
void TQdbTable::SetMasterFields(const std::u16string& value) {
  masterFields_ = value;
  masterLink_.SetFieldNames(value);
}

void TQdbTable::SetDetailFields(const std::u16string& value) {
  detailFields_ = value;
  if (rltnHdl_ > 0) SetupMasterLink();
}

void TQdbTable::SetMasterSource(TDataSource* value) {
  // Checked before anything is changed, so a refused source leaves the former one in place. The
  // test covers a source that shows this very table and one that already depends on it.
  if (value != nullptr && (value->DataSet() == this || IsLinkedTo(value)))
    DatabaseError(DBConsts::SCircularDataLink, this);
  if (masterSource_ != nullptr) masterSource_->RemoveFreeNotification(this);
  masterSource_ = value;
  if (value != nullptr) value->FreeNotification(this);
  // Clearing the source takes effect at once, even on a closed table. A new source on a closed
  // table is only stored, because looking up the engine's link needs this table's open relation.
  if (value == nullptr || rltnHdl_ > 0) SetupMasterLink();
}

// ---- setting up and applying the link

std::u16string TQdbTable::RecordIdColumnOf(std::int16_t rltnHdl) {
  // The field specifications are read through a temporary cursor on the open relation. Without a
  // cursor the result is empty, the same answer as for a table that has no record-id column.
  const std::int16_t cursor = QdbTableCreate(rltnHdl, u"FindAutoInc_Temp");
  if (cursor <= 0) return {};
  std::u16string name;
  const std::int16_t count = QdbTableGetNumFields(cursor);
  // Engine fields are numbered from 1. The loop ends at the first record-id column because name is
  // then no longer empty.
  for (std::int16_t i = 1; i <= count && name.empty(); ++i) {
    TQdbFieldSpec description;
    if (QdbTableGetFieldSpec(cursor, i, description) >= 0 && description.FldType == ctRecordId) name = std::u16string(SlotText(description.Name));
  }
  QdbTableDelete(cursor);
  return name;
}

// Chooses what the link watches; the cursor itself is tied to the master later, in
// ApplyMasterLink. A table master without MasterFields uses the link the engine knows between the
// two relations, and other masters are watched through the names in masterFields_.
void TQdbTable::SetupMasterLink() {
  if (masterSource_ == nullptr) {
    masterLink_.SetDataSource(nullptr);
    return;
  }
  auto* master = dynamic_cast<TQdbTable*>(masterSource_->DataSet());
  if (master != nullptr && masterFields_.empty()) {
    // The engine compares two open relations, so the master's has to be open before its handle is
    // passed on.
    master->OpenRelation();
    std::u16string parent, child;
    if (QdbRltnGetMasterLink(rltnHdl_, master->RltnHdl(), parent, child, 511, 511) > 0) {
      masterLink_.SetDataSource(masterSource_);
      std::u16string names;
      // With no MasterFields to go by, every field of the master is named in the link, separated
      // by ";".
      for (TField* field : master->Fields()) names += (names.empty() ? u"" : u";") + field->DisplayName();
      masterLink_.SetFieldNames(names);
    }
    masterLink_.FIsAdlLink = true;
    return;
  }
  masterLink_.SetDataSource(masterSource_);
  masterLink_.SetFieldNames(masterFields_);
  masterLink_.FIsAdlLink = false;
}

// Builds the link text from whichever side has names. Without any names the text is empty; with
// only DetailFields the master's key is derived, and with only MasterFields the detail's key is.
std::u16string TQdbTable::StaticLinkText(TQdbTable& master) {
  // The one link or relation column of a table that names the other table.
  const auto linkColumn = [](TQdbTable& table, const std::u16string& names, const std::u16string& otherTable) {
    const std::vector<std::u16string> list = SplitFieldNames(names);
    // Only a single column can be a link or relation column. A list of two names, an unknown name,
    // another type or a column that points to a different table gives dtUnknown.
    if (list.size() != 1) return dtUnknown;
    TQdbFieldDef* def = table.FieldDefsQdb().Find(list[0]);
    if (def == nullptr) return dtUnknown;
    const QdbDataSet::TQdbDataType type = def->DataTypeQdb();
    if ((type != dtLink && type != dtRelation) || !SameFieldName(LinkTableName(def->Specification), LinkTableName(otherTable)))
      return dtUnknown;
    return type;
  };
  if (masterFields_.empty()) {
    if (detailFields_.empty()) return {};
    const QdbDataSet::TQdbDataType type = linkColumn(*this, detailFields_, master.TableName());
    if (type == dtUnknown) return {};
    // A link column is matched with the master's record-id column. A relation column needs no key
    // on the other side, so the master's brackets stay empty.
    const std::u16string masterKey = type == dtLink ? RecordIdColumnOf(master.RltnHdl()) : std::u16string();
    return FormatStaticLink(tableName_, detailFields_, master.TableName(), masterKey);
  }
  std::u16string detailKey = detailFields_;
  if (detailKey.empty()) {
    // Here the master may hold the link column. A dtLink column pairs with this table's record id
    // and a dtRelation column with nothing; with plain columns the same names serve both sides, so
    // MasterFields "CIM" also means CIM in the detail.
    const QdbDataSet::TQdbDataType type = linkColumn(master, masterFields_, tableName_);
    if (type == dtLink)
      detailKey = RecordIdColumnOf(rltnHdl_);
    else if (type != dtRelation)
      detailKey = masterFields_;
  }
  return FormatStaticLink(tableName_, detailKey, master.TableName(), masterFields_);
}

// Ties the open cursor to the master's current record. A missing or inactive master leaves the
// cursor as it is. A table master goes through the engine's link, and other data sets become an
// SQL filter made of the master's present values, which has to be rebuilt whenever those change.
void TQdbTable::ApplyMasterLink() {
  TDataSet* masterSet = masterSource_ != nullptr ? masterSource_->DataSet() : nullptr;
  if (masterSet == nullptr || !masterSet->Active()) return;
  if (auto* master = dynamic_cast<TQdbTable*>(masterSet)) {
    const std::u16string text = StaticLinkText(*master);
    master->BeginStoredProcedure();
    const std::int16_t answer = QdbTableLink(Handle(), master->Handle(), master->RecordNo(), text, ActiveIndexDescription());
    if (answer < 0) RaiseQdbError(SessionHandle(), u"Linking to master table:" + text, answer);
  } else {
    if (masterFields_.empty()) DatabaseError(u"You need to define a value for MasterFields", this);
    const std::vector<std::u16string> masterNames = SplitFieldNames(masterFields_);
    const std::vector<std::u16string> detailNames = SplitFieldNames(detailFields_.empty() ? masterFields_ : detailFields_);
    std::u16string condition;
    // Fields are paired by position and surplus names on either side are ignored: three master
    // names with two detail names give two conditions joined by "and".
    for (size_t i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
      std::u16string part;
      try {
        // An unknown field name ends in the same message as an unsuitable type, since both lookups
        // stand inside the try.
        part = DetailFilterPart(ConditionFieldOf(FieldByName(detailNames[i])),
                                masterSet->FieldByName(masterNames[i])->AsVariant());
      } catch (const Exception&) {
        DatabaseError(u"Cannot use this field type for master-detail relationship", this);
      }
      condition += (condition.empty() ? u"" : u" and ") + part;
    }
    std::int16_t answer = QdbTableSetSQLFilter(Handle(), condition, 1, 1);
    if (answer >= 0) answer = QdbTableActivateFilter(Handle(), 1);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Opening QarnuDB detail table %s", {tableName_}, answer);
    const std::u16string order = ActiveIndexDescription();
    // The order is set again once the filter is active; an empty description means there is none
    // to set.
    if (!order.empty()) QdbTableSetSortOrder(Handle(), order);
  }
  if (Handle() <= 0) RaiseQdbErrorFmt(SessionHandle(), u"Opening QarnuDB detail table %s", {tableName_}, -1);
}

void TQdbTable::MasterChanged() {
  CheckBrowseMode();
  // Read before relinking, since the record number is what tells afterwards whether the same
  // record still belongs to the master.
  const std::int32_t recordNo = RecordNo();
  ApplyMasterLink();
  // The record is kept only if the engine lands on exactly the number asked for. With two masters
  // named "Dune", moving between them keeps "dune.pdf"; moving on to "Kim" falls back to the first
  // record.
  if (recordNo <= 0 || QdbTableSetRecNo(Handle(), recordNo) != recordNo) {
    First();
    return;
  }
  SetOutOfTableState(ootNone);
  Resync(0);
}

// Gets rid of the link by reopening the cursor. The new cursor has neither filter nor order, so
// both are put back before going to the first record.
void TQdbTable::MasterDisabled() {
  ReopenTableHandle();
  // The flag has to be cleared before UpdateFilter, because the filter was applied to the cursor
  // that has just been replaced.
  SetFilterUpdated(false);
  UpdateFilter();
  if (!indexFieldNames_.empty())
    ApplyIndexFieldNames();
  else if (!indexName_.empty())
    ApplyIndexName();
  First();
}

void TQdbTable::InternalInsert() {
  TDataSet* masterSet = masterSource_ != nullptr ? masterSource_->DataSet() : nullptr;
  if (masterSet == nullptr || !masterSet->Active()) {
    TQdbDataSet::InternalInsert();
    return;
  }
  if (auto* master = dynamic_cast<TQdbDataSet*>(masterSet)) {
    // The engine's append on the linked cursor takes the link values from the master's record,
    // edits included.
    master->PassRecordToCursor();
    TQdbDataSet::InternalInsert();
    return;
  }
  // For a master outside the engine the record is started first and the link values are copied
  // into it afterwards, paired by position as in ApplyMasterLink.
  TQdbDataSet::InternalInsert();
  const std::vector<std::u16string> masterNames = SplitFieldNames(masterFields_);
  const std::vector<std::u16string> detailNames = SplitFieldNames(detailFields_.empty() ? masterFields_ : detailFields_);
  // The values are assigned under a temporary insert state. The catch inside the loop lets later
  // pairs go on after a failed one and RestoreState still be reached.
  const TDataSetState saved = SetTempState(dsInsert);
  for (size_t i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
    try {
      FieldByName(detailNames[i])->AssignValue(masterSet->FieldByName(masterNames[i])->AsVariant());
    } catch (const Exception&) {
      // A pair that cannot be copied is left out.
    }
  }
  RestoreState(saved);
}

// ---- ranges

void TQdbTable::SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
void TQdbTable::SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
// Differs from SetRangeStart only in passing false for clear, so values entered earlier can be
// adjusted.
void TQdbTable::EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
void TQdbTable::EditRangeEnd() { BeginKeyEdit(kiRangeEnd, false); }

// Both key buffers are dereferenced, so they must exist by now. The counts tell how many leading
// index fields of each buffer are given; only the answer 0 counts as a range that was set.
bool TQdbTable::ApplyRangeCounts(std::int16_t startCount, std::int16_t endCount) {
  const std::int16_t answer = QdbTableSetRange(Handle(), *keyBuffers_[kiRangeStart], *keyBuffers_[kiRangeEnd],
                                               RecordSize(), startCount, endCount);
  CheckResult(answer, u"Setting range");
  return answer == 0;
}

void TQdbTable::ApplyRange() {
  CheckBrowseMode();
  // Passes 0 for both counts, as the buffers were filled field by field and no number of values is
  // known here.
  if (ApplyRangeCounts(0, 0)) First();
}

void TQdbTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  // One value on a two-field index gives a count of 1, so {"Dune"} to {"Dune"} spans all entries
  // of that book whatever their second field.
  if (ApplyRangeCounts(static_cast<std::int16_t>(startValues.size()), static_cast<std::int16_t>(endValues.size())))
    First();
}

void TQdbTable::CancelRange() {
  CheckBrowseMode();
  // The engine's cursor is brought to the current record before the range goes, so that Resync
  // shows the same record among the wider set instead of jumping to the first.
  UpdateCursorPos();
  QdbTableClearRange(Handle());
  Resync(0);
}
