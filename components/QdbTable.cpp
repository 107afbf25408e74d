/*
 * Drives one database table as a data set. Opening gets a relation handle, creates a cursor on it,
 * reads the index, constraint and foreign key definitions and then applies the chosen order, which
 * is held either as an index name or as a list of field names. Key searches write values into a
 * key buffer through the fields of the active index, let the engine move the cursor and then
 * resync the record buffers. Definitions are read through the relation handle, while moves, locks
 * and filters go through the cursor, so both must be open together.
 */
#include "components/QdbTable.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbProgress.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/storage/locking/QdbLocks.h"
#include "platform/dataset/DBConsts.h"
#include "platform/rtl/StringList.h"

namespace {

constexpr int kIndexNameLength = 44;
constexpr int kDescriptionLength = 1023;
// Passed as the item count when a search is to use the whole key buffer; FindKey passes the number
// of its values instead.
constexpr std::int16_t kAllKeyItems = 256;

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view end) {
  // The size test must come first, as the subtraction would wrap round for a text shorter than the
  // ending.
  return text.size() >= end.size() && SameFieldName(text.substr(text.size() - end.size()), end);
}

// An index name without the extensions ".ind" and ".qdbi".
std::u16string WithoutIndexExtension(const std::u16string& name) {
  // At most one extension is removed: "a.ind" gives "a", but "a.qdbi.ind" gives "a.qdbi".
  for (std::u16string_view extension : {u".ind", u".qdbi"})
    if (EndsWithIgnoringCase(name, extension)) return name.substr(0, name.size() - extension.size());
  return name;
}

std::u16string Trimmed(std::u16string_view text) {
  // Everything up to and including the space character counts as blank, so tabs and line ends go
  // too. A text of blanks gives an empty string.
  size_t start = 0, end = text.size();
  while (start < end && text[start] <= u' ') ++start;
  while (end > start && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(start, end - start));
}

// The items of a list separated by sep, where the characters between open and close (or two
// quotes) belong to one item.
std::vector<std::u16string> SplitItems(std::u16string_view text, char16_t sep, char16_t open, char16_t close) {
  std::vector<std::u16string> items;
  std::u16string item;
  int depth = 0;
  for (char16_t c : text) {
    // With the same quote for open and close, the depth test makes the first one open and the
    // second one close. Nested braces count up instead. The delimiters stay part of the item, so
    // callers that want the bare name must remove them.
    if (c == open && (open != close || depth == 0)) {
      ++depth;
    } else if (c == close && depth > 0) {
      --depth;
    } else if (c == sep && depth == 0) {
      items.push_back(Trimmed(item));
      item.clear();
      continue;
    }
    item += c;
  }
  // A blank text gives no items, but after a separator the last item counts even when it is empty:
  // "a," gives "a" and "".
  if (!Trimmed(item).empty() || !items.empty()) items.push_back(Trimmed(item));
  return items;
}

// A column name of an index description item: without "-", braces, quotes and a key length.
std::u16string IndexItemColumn(std::u16string item) {
  // Works from the outside in: "-{Name:20}" loses the minus, then the braces, then ":20", and
  // "Name" is left.
  item = Trimmed(item);
  if (!item.empty() && item[0] == u'-') item = Trimmed(item.substr(1));
  if (item.size() >= 2 && ((item.front() == u'{' && item.back() == u'}') || (item.front() == u'"' && item.back() == u'"')))
    item = item.substr(1, item.size() - 2);
  // Only a colon with nothing but digits after it starts a key length, so the column name "a:b"
  // stays whole.
  if (const size_t colon = item.rfind(u':'); colon != std::u16string::npos && colon + 1 < item.size() &&
                                               std::all_of(item.begin() + colon + 1, item.end(), [](char16_t c) {
                                                 return c >= u'0' && c <= u'9';
                                               }))
    item.resize(colon);
  return item;
}

}  // namespace

// ---- creation

TQdbTable::TQdbTable(TComponent* owner)
    : TQdbDataSet(owner), indexDefs_(this), fulltextIndexDefs_(this), masterLink_(this) {
  masterLink_.OnMasterChange = [this](TMasterDataLink*) { MasterChanged(); };
  masterLink_.OnMasterDisable = [this](TMasterDataLink*) { MasterDisabled(); };
}

TQdbTable::~TQdbTable() {
  Destroying();
  // Closing has to happen here, because a base class destructor can no longer reach the overrides
  // of this class, and InternalClose below still uses its members.
  Close();
  // Without this the full text table would keep a pointer to a destroyed object in its
  // notification list.
  if (fullTextTable_ != nullptr) fullTextTable_->RemoveFreeNotification(this);
}

// ---- names

void TQdbTable::SetTableName(const std::u16string& value) {
  // During loading the name is just stored, without the check for a closed table and without the
  // change event.
  if (Has(csLoading)) {
    tableName_ = value;
    return;
  }
  if (value == tableName_) return;
  CheckInactive();
  tableName_ = value;
  DataEvent(dePropertyChange, 0);
}

void TQdbTable::SetReadOnly(bool value) {
  CheckInactive();
  readOnly_ = value;
}

void TQdbTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TQdbTable::SetTableLevel(int value) {
  if (value < 1 || value > 6) DatabaseErrorFmt(u"Table level %d is not allowed; levels 1 to 6 are", {value}, this);
  // Counts while the table is closed, for instance for the file extension in TableFileName;
  // InternalOpen replaces it with the level of the cursor.
  tableLevel_ = value;
}

// "data/Customer.dat" gives "CUSTOMER". Only the letters a to z are raised, so an accented letter
// keeps its case.
std::u16string TQdbTable::ShortName() const {
  const size_t slash = tableName_.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? tableName_ : tableName_.substr(slash + 1);
  for (std::u16string_view extension : {u".dat", u".qdbt"})
    if (EndsWithIgnoringCase(name, extension)) {
      name.resize(name.size() - extension.size());
      break;
    }
  for (char16_t& c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return name;
}

std::u16string TQdbTable::TableFileName() {
  if (Active()) {
    TQdbTableInfo info;
    CheckResult(QdbRltnGetTableInfo(rltnHdl_, info), u"Retrieving table info");
    return std::u16string(SlotText(info.FileName));
  }
  // For a closed table the name is put together from the database location and the table name.
  // Without a matching named database, the database name itself serves as the location. "/db" and
  // "Customer" give "/db/Customer" plus the extension of the table level.
  std::u16string location = DatabaseName();
  const int index = TQdbDatabase::FindDatabaseByName(DatabaseName());
  if (TQdbDatabase* database = TQdbDatabase::DatabaseAt(index); database != nullptr && !database->DatabaseName().empty())
    location = database->DatabaseType() == dbtSingleFile ? u"/" : database->Location();
  std::u16string name = tableName_;
  if (!IsAbsolutePath(name) && !location.empty())
    name = location + (location.back() == u'/' ? u"" : u"/") + name;
  // The search for a dot starts at the last slash, so the dot in "/my.db/Customer" does not pass
  // for an extension.
  const size_t slash = name.rfind(u'/');
  if (name.find(u'.', slash == std::u16string::npos ? 0 : slash) == std::u16string::npos)
    name += LevelFeatures(tableLevel_).DataExtension.Table;
  return name;
}

bool TQdbTable::Exists() {
  if (Active()) return true;
  if (tableName_.empty()) return false;
  // The question goes to the engine through the session handle, so the connection has to be there
  // first.
  ConnectDatabase();
  return QdbSessExistsTable(SessionHandle(), tableName_) == 1;
}

// ---- opening

std::u16string TQdbTable::CursorName() const { return u"VCLTable_For_" + tableName_; }

void TQdbTable::OpenRelation() {
  ConnectDatabase();
  if (tableName_.empty()) DatabaseErrorFmt(u"No table name defined for \"%s\".", {Name()});
  TQdbDatabase& database = *Database();
  const bool force = OpenMode == tomForce;
  std::int16_t relation = database.OpenRelation(
      tableName_, Password, database.CalcTableRights(exclusive_, kAllAccessRights, FlushMode), force);
  // A table that can only be read opens without write rights.
  constexpr std::int16_t kCannotOpen = QdbResult(TQdbResultCode::CannotOpenTable);
  // Only the "cannot open" code leads to a second try, now with no access rights asked for. Other
  // errors are raised with their own code, and a table or database already set to read-only is not
  // tried again.
  if (relation == kCannotOpen && !readOnly_ && !database.ReadOnly())
    relation = database.OpenRelation(tableName_, Password, database.CalcTableRights(exclusive_, 0, FlushMode), force);
  // Valid handles start at 1. A negative answer is an error code and is raised as it is; zero
  // carries no code, so it is reported as "cannot open".
  if (relation < 1)
    RaiseQdbErrorFmt(SessionHandle(), u"Opening table \"%s\"", {tableName_}, relation < 0 ? relation : kCannotOpen);
  rltnHdl_ = relation;
}

void TQdbTable::OpenTableHandle() {
  ConnectDatabase();
  OpenRelation();
  // The cursor is created on the relation handle that OpenRelation has just stored, so the two
  // calls cannot change places.
  const std::int16_t cursor = QdbTableCreate(rltnHdl_, CursorName());
  if (cursor <= 0)
    RaiseQdbErrorFmt(SessionHandle(), u"Opening QarnuDB table %s", {tableName_},
                     cursor < 0 ? cursor : QdbResult(TQdbResultCode::CannotOpenTable));
  SetTableHandle(cursor);
}

void TQdbTable::InternalOpen() {
  TQdbDataSet::InternalOpen();
  TQdbTableInfo info;
  // A failure here does not stop the opening: the collation, encryption method and capacity then
  // keep their earlier values.
  if (QdbRltnGetTableInfo(rltnHdl_, info) >= 0) {
    Collation = std::u16string(SlotText(info.Language));
    EncryptionMethod = static_cast<TQdbEncryptionMethod>(info.EncryptionMethod);
    Capacity = info.Capacity;
  }
  tableLevel_ = CursorTableLevel();
  if (MasterSource() != nullptr) {
    SetupMasterLink();
    ApplyMasterLink();
  }
  SetCanModifyFlag(CanModify() && !readOnly_);
  // The buffers live from here until InternalClose frees them; LocateKey dereferences its buffer
  // without a test and so relies on an open table.
  for (auto& buffer : keyBuffers_) buffer = NewRecordBuffer();
  ReadIndexDefs();
  ReadFulltextIndexDefs(fulltextIndexDefs_);
  ReadConstraints();
  ReadForeignKeyDefs(ForeignKeyDefs());
  // The setters leave at least one of the two empty. Should both be filled, the field names win.
  if (!indexFieldNames_.empty())
    ApplyIndexFieldNames();
  else if (!indexName_.empty())
    ApplyIndexName();
  // Comes last so that the cursor starts at the first record of the order just applied.
  InternalFirst();
}

void TQdbTable::InternalClose() {
  for (auto& buffer : keyBuffers_) buffer.reset();
  TQdbDataSet::InternalClose();
  // Zeroed after the base class has closed, so the handle is still known while that runs.
  rltnHdl_ = 0;
}

void TQdbTable::CheckOpen() { CheckActive(); }

// ---- index selection

void TQdbTable::ApplyIndexName() {
  // The shortened name is also kept: "ByName.ind" reads back as "ByName", the form compared with
  // the index definitions later.
  indexName_ = WithoutIndexExtension(indexName_);
  const std::int16_t answer = QdbTableSetIndex(Handle(), indexName_, 0);
  if (answer == kQdbErrNoIndex) DatabaseErrorFmt(u"The index %s does not exist", {indexName_});
  if (answer != 0) RaiseQdbErrorFmt(SessionHandle(), u"The index %s does not exist", {indexName_}, answer);
}

void TQdbTable::ApplyIndexFieldNames() {
  std::u16string order = indexFieldNames_;
  // The engine gets "Name,City" for "Name;City". The change is made in a copy, so the property
  // keeps its semicolons.
  std::replace(order.begin(), order.end(), u';', u',');
  CheckResult(QdbTableSetSortOrder(Handle(), order), u"Setting index field names");
}

void TQdbTable::SetIndexName(const std::u16string& value) {
  if (value != indexName_) ChangeOrder(value, u"");
}

void TQdbTable::SetIndexFieldNames(const std::u16string& value) {
  if (value != indexFieldNames_) ChangeOrder(u"", value);
}

void TQdbTable::ChangeOrder(const std::u16string& indexName, const std::u16string& fieldNames) {
  if (!Active()) {
    // A closed table only remembers the choice; InternalOpen applies it. Since the setters pass an
    // empty string for the other kind, choosing an index name drops the field names and the other
    // way round.
    indexName_ = indexName;
    indexFieldNames_ = fieldNames;
    return;
  }
  CheckBrowseMode();
  const std::u16string oldName = indexName_, oldFields = indexFieldNames_;
  // Read before the switch, because the number is what finds the same record again in the new
  // order.
  const std::int32_t recordNo = RecordNo();
  indexName_ = indexName;
  indexFieldNames_ = fieldNames;
  try {
    if (fieldNames.empty())
      ApplyIndexName();
    else
      ApplyIndexFieldNames();
  } catch (...) {
    // Both names go back to their old values before the error travels on, so the properties do not
    // show an order that was refused.
    indexName_ = oldName;
    indexFieldNames_ = oldFields;
    throw;
  }
  // The current record stays current; the buffers follow the new order.
  if (recordNo > 0 && QdbTableSetRecNo(Handle(), recordNo) == recordNo) {
    SetOutOfTableState(ootNone);
    Resync(rmExact | rmCenter);
  } else {
    First();
  }
}

std::u16string TQdbTable::ActiveIndexDescription() {
  // An order chosen by field names alone has no index name, so it gives an empty description, as
  // does an index that the engine cannot describe.
  if (indexName_.empty()) return {};
  std::u16string description;
  if (QdbRltnGetIndexDesc(rltnHdl_, indexName_, description, kDescriptionLength, 0, 1) < 0) return {};
  return description;
}

TQdbTable::TIndexColumn::TIndexColumn(std::u16string columnName) : name(std::move(columnName)) {
  // The internal form of a description names columns by their numbers.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    std::int64_t value = 0;
    // The limit is applied after each digit, so a long run of digits can overflow neither the
    // 64-bit product nor the cast to int.
    for (char16_t c : name) value = std::min<std::int64_t>(value * 10 + (c - u'0'), INT32_MAX);
    number = static_cast<int>(value);
  }
}

TField* TQdbTable::IndexColumnField(TIndexColumn& column) {
  const std::uint64_t version = Fields().Version();
  // The field found last time, while no field joined or left the list and it still answers
  // to the column (a field renamed since is looked up again).
  if (column.field != nullptr && column.fieldsVersion == version &&
      ((column.number >= 0 && column.field->FieldNo() == column.number) ||
       SameFieldName(column.field->FieldName(), column.name)))
    return column.field;
  // A number is tried first, then the text. A column whose name is made of digits is therefore
  // still found by name when no field has that number.
  TField* field = column.number >= 0 ? FieldByNumber(column.number) : nullptr;
  if (field == nullptr) field = FieldByName(column.name);
  column.field = field;
  column.fieldsVersion = version;
  return field;
}

std::vector<TQdbTable::TIndexColumn>& TQdbTable::ActiveIndexColumns() {
  // An index added or deleted since the definitions were read makes them stale.
  if (!indexDefs_.Updated) ReadIndexDefs();
  // The parsed columns belong to one index name. ReadIndexDefsFromRelation resets the known flag,
  // so newly read definitions are parsed again.
  if (indexColumns_.known && indexColumns_.index == indexName_) return indexColumns_.columns;
  indexColumns_.columns.clear();
  TIndexDef* def = indexDefs_.FindDef(indexName_);
  if (def == nullptr) {
    std::u16string realName;
    // If the definitions do not list the name as given, the engine is asked for the real one and
    // the search is repeated with that.
    if (QdbRltnGetRealIndexName(rltnHdl_, indexName_, realName, kIndexNameLength) >= 0)
      def = indexDefs_.FindDef(realName);
  }
  if (def != nullptr)
    for (const std::u16string& item : SplitItems(def->Fields, u';', u'"', u'"'))
      indexColumns_.columns.emplace_back(IndexItemColumn(item));
  // An index that was not found is remembered as well, with no columns, so GetIndexField then
  // reports 0 fields.
  indexColumns_.index = indexName_;
  indexColumns_.known = true;
  return indexColumns_.columns;
}

TField* TQdbTable::GetIndexField(int position) {
  std::vector<TIndexColumn> described;
  std::vector<TIndexColumn>* columns = &described;
  if (!indexName_.empty()) {
    // A pointer to the kept list, not a copy, so the field that IndexColumnField finds is
    // remembered for the next call. The list built for field names below lasts for this call only.
    columns = &ActiveIndexColumns();
  } else if (!indexFieldNames_.empty()) {
    std::u16string access;
    CheckResult(QdbTableGetAccess(Handle(), access, kIndexNameLength), u"Retrieven active index name");
    std::u16string description;
    QdbRltnGetIndexDesc(rltnHdl_, access, description, kDescriptionLength, 0, 0);
    // Dollar signs become blanks, which the splitting then trims at the ends of an item: "Name$"
    // gives "Name".
    std::replace(description.begin(), description.end(), u'$', u' ');
    for (const std::u16string& item : SplitItems(description, u',', u'{', u'}')) described.emplace_back(IndexItemColumn(item));
  } else {
    DatabaseError(u"This operation requires an active index.");
  }
  if (position < 0 || position >= static_cast<int>(columns->size()))
    DatabaseErrorFmt(u"Active index has only %d fields", {static_cast<int>(columns->size())}, this);
  return IndexColumnField((*columns)[static_cast<size_t>(position)]);
}

// ---- key buffers and key searches

TRecordBuffer* TQdbTable::GetKeyBuffer() const { return keyBuffers_[keyIndex_].get(); }

void TQdbTable::BeginKeyEdit(TKeyIndex keyIndex, bool clear) {
  CheckBrowseMode();
  keyIndex_ = keyIndex;
  // SetKey starts from a freshly initialised key, while EditKey keeps the earlier values for
  // changing.
  if (clear && keyBuffers_[keyIndex]) InternalInitRecord(*keyBuffers_[keyIndex]);
  SetState(dsSetKey);
  DataEvent(deDataSetChange, 0);
}

void TQdbTable::SetKey() { BeginKeyEdit(kiLookup, true); }
void TQdbTable::EditKey() { BeginKeyEdit(kiLookup, false); }

void TQdbTable::SetKeyFields(TKeyIndex keyIndex, std::span<const Variant> values) {
  const TKeyIndex savedIndex = keyIndex_;
  keyIndex_ = keyIndex;
  const TDataSetState saved = SetTempState(dsSetKey);
  // Runs on each way out of the method. Three values for an index of two columns make
  // GetIndexField throw, and the state and key index are still put back.
  const TQdbScopeExit restore([&] {
    RestoreState(saved);
    keyIndex_ = savedIndex;
  });
  for (size_t i = 0; i < values.size(); ++i) GetIndexField(static_cast<int>(i))->AssignValue(values[i]);
}

bool TQdbTable::LocateKey(bool exact, std::int16_t items, std::u16string_view context) {
  bool exactMatch = exact;
  const std::int32_t answer =
      QdbTableLocateRec2(Handle(), indexName_, *keyBuffers_[kiLookup], items, exactMatch);
  // Errors are raised here, so the result false means only that no record matched.
  CheckResult(answer, context);
  return answer > 0;
}

bool TQdbTable::FindKey(std::initializer_list<Variant> keyValues) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (indexName_.empty()) DatabaseError(u"GotoKey needs an active index", this);
  SetKeyFields(kiLookup, keyValues);
  // The number of values goes along as the item count, so a key may name just the leading columns
  // of the index. A miss returns before the buffers are resynced.
  if (!LocateKey(true, static_cast<std::int16_t>(keyValues.size()), u"Searching record by key")) return false;
  SetOutOfTableState(ootNone);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

bool TQdbTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (indexName_.empty()) DatabaseError(u"GotoKey needs an active index", this);
  // Searches with the whole key as SetKey or EditKey left it, where FindKey fills in the values
  // itself.
  if (!LocateKey(true, kAllKeyItems, u"Searching record by key")) return false;
  SetOutOfTableState(ootNone);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

void TQdbTable::FindNearest(std::initializer_list<Variant> keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  MoveToNearest();
}

void TQdbTable::GotoNearest() {
  CheckBrowseMode();
  MoveToNearest();
}

void TQdbTable::MoveToNearest() {
  CursorPosChanged();
  // No record at or after the key: the last one, whose move runs the scroll events once.
  if (!LocateKey(false, kAllKeyItems, u"Searching nearest record")) {
    Last();
    return;
  }
  DoBeforeScroll();
  SetOutOfTableState(ootNone);
  Resync(rmCenter);
  DoAfterScroll();
}

void TQdbTable::GotoCurrent(TQdbTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  // A record number means the same record only within the same table. The short names are
  // compared, so "data/Customer.dat" matches "customer" in the same database.
  if (!SameFieldName(DatabaseName(), table.DatabaseName()) || !SameFieldName(ShortName(), table.ShortName()))
    DatabaseError(u"Source and destination tables are incompatible", this);
  // The other table's cursor has to stand on its current record before the number is read from it.
  table.UpdateCursorPos();
  const std::int32_t recordNo = QdbTableGetRecNo(table.Handle());
  QdbTableRefresh(Handle(), 1);
  GotoRecordNo(recordNo, u"Setting to record number %d");
}

// ---- other operations

void TQdbTable::GetIndexNames(TStrings& list) {
  // This also serves a closed table, which is opened just for the reading.
  UpdateIndexDefs();
  list.Clear();
  for (int i = 0; i < indexDefs_.Count(); ++i) list.Add(indexDefs_.Items(i)->Name());
}

void TQdbTable::LockTable(TQdbLockType lockType) {
  CheckActive();
  // A write lock is passed as 1 and the other type as 2. UnlockTable uses the same numbers, and
  // the two must stay alike for a lock to be released.
  const std::int16_t answer = QdbTableLock(Handle(), lockType == tltWriteLock ? 1 : 2, 100);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Locking table %s", {tableName_}, answer);
}

void TQdbTable::UnlockTable(TQdbLockType lockType) {
  CheckActive();
  const std::int16_t answer = QdbTableUnlock(Handle(), lockType == tltWriteLock ? 1 : 2);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Unlocking table %s", {tableName_}, answer);
}

TQdbTableUsage TQdbTable::GetUsage() {
  CheckActive();
  std::vector<std::uint8_t> image(TQdbTableUsage::kHeaderSize + TQdbTableUsage::kMaxUsers * TQdbTableUsage::kUserInfoSize);
  CheckResult(QdbTableGetUsage(Handle(), image), u"Retrieving table usage");
  TQdbTableUsage usage;
  // The order of this list is the layout of the image: eight integers of 4 bytes, with ItemCount
  // at byte 0, UserCount at byte 4 and UpdateCount at byte 28. Moving an entry would assign the
  // numbers wrongly.
  std::int32_t* counters[] = {&usage.ItemCount, &usage.UserCount, &usage.ReadCount, &usage.UpgradeCount,
                              &usage.WriteCount, &usage.WaitCount, &usage.WaitWriteCount, &usage.UpdateCount};
  for (size_t i = 0; i < std::size(counters); ++i) std::memcpy(counters[i], image.data() + 4 * i, 4);
  return usage;
}

void TQdbTable::SetNextAutoIncValue(int fieldNo, std::int32_t value) {
  CheckActive();
  CheckResult(QdbTableSetNextRecordId(Handle(), static_cast<std::int16_t>(fieldNo), value), u"Setting AutoInc value");
}

std::u16string TQdbTable::PSGetKeyFields() {
  std::u16string fields = TQdbDataSet::PSGetKeyFields();
  // Key fields named by the base class win. Otherwise the table must exist, since reading the
  // definitions of a closed table opens it.
  if (!fields.empty() || !Exists()) return fields;
  UpdateIndexDefs();
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const TIndexDef* def = indexDefs_.Items(i);
    // A primary index passes too, because reading the definitions marks it as unique as well. The
    // first unique index whose columns all have a field is taken.
    if ((def->Options & ixUnique) == 0) continue;
    bool all = true;
    for (const std::u16string& name : SplitFieldNames(def->Fields))
      if (FindField(name) == nullptr) all = false;
    if (all) return def->Fields;
  }
  return {};
}

void TQdbTable::DefChanged(TObject*) { StoreDefs = true; }

void TQdbTable::Notification(TComponent* component, TOperation operation) {
  TQdbDataSet::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Both references are dropped when their component goes away, so no pointer to a destroyed
  // object remains.
  if (component == fullTextTable_) fullTextTable_ = nullptr;
  if (component == MasterSource()) SetMasterSource(nullptr);
}

void TQdbTable::SetFullTextTable(TQdbTable* value) {
  // The old table is released before the new one is registered. Notification then clears the
  // pointer if the new table is removed first.
  if (fullTextTable_ != nullptr) fullTextTable_->RemoveFreeNotification(this);
  fullTextTable_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TQdbTable::Assign(const TPersistent* source) {
  TQdbDataSet::Assign(source);
  const auto* other = dynamic_cast<const TQdbTable*>(source);
  // A source of another class has only its base part copied.
  if (other == nullptr) return;
  SetTableName(other->tableName_);
  EncryptionMethod = other->EncryptionMethod;
  Password = other->Password;
  // This setter and the next check that the table is closed even when the value stays the same, so
  // the target should be closed before assigning.
  SetReadOnly(other->readOnly_);
  SetExclusive(other->exclusive_);
  SetIndexName(other->indexName_);
  indexDefs_.Assign(&other->indexDefs_);
  fulltextIndexDefs_.Assign(&other->fulltextIndexDefs_);
  FulltextIndexName = other->FulltextIndexName;
  StoreDefs = other->StoreDefs;
  SetFullTextTable(other->fullTextTable_);
  SetMasterSource(other->MasterSource());
  SetMasterFields(other->masterFields_);
  SetDetailFields(other->detailFields_);
  Collation = other->Collation;
  Capacity = other->Capacity;
  FlushMode = other->FlushMode;
  OpenMode = other->OpenMode;
}

// ---- index definitions read from the table

void TQdbTable::UpdateIndexDefs() {
  if (Active()) {
    ReadIndexDefs();
    return;
  }
  // A closed table is opened for information only and closed again, also on failure.
  OpenCursor(true);
  try {
    ReadIndexDefs();
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TQdbTable::ReadIndexDefs() { ReadIndexDefsFromRelation(rltnHdl_); }

void TQdbTable::ReadIndexDefsFromRelation(std::int16_t rltnHdl) {
  // Reset before anything can fail, so ActiveIndexColumns parses its columns anew after each
  // reading.
  indexColumns_.known = false;
  indexDefs_.BeginInternalUpdate();
  try {
    indexDefs_.Clear();
    std::u16string names;
    QdbRltnGetIndexNames(rltnHdl, names, kDescriptionLength);
    for (const std::u16string& name : SplitItems(names, u',', u'"', u'"')) {
      if (name.empty()) continue;
      std::u16string description;
      const std::int16_t kind = QdbRltnGetIndexDesc(rltnHdl, name, description, kDescriptionLength, 1, 1);
      TIndexDef* def = indexDefs_.AddIndexDef();
      def->SetName(name);
      // An index without a readable description stays in the list under its name, with this notice
      // as its expression and no options.
      if (kind < 0) {
        def->Expression = u"CORRUPT: DELETE AND RECREATE";
        continue;
      }
      if (!description.empty() && description[0] == u'(') {
        // The last parenthesis ends the expression, so inner pairs survive: "(Upper(Name))" gives
        // "Upper(Name)". Without a closing one, everything after the first character is taken.
        const size_t close = description.rfind(u')');
        def->Expression = description.substr(1, (close == std::u16string::npos ? description.size() : close) - 1);
        def->Options |= ixExpression;
      } else if (!description.empty()) {
        std::u16string fields, descending;
        // A leading minus marks a descending column: "-City,Name" gives the fields "City;Name" and
        // the descending fields "City".
        for (std::u16string item : SplitItems(description, u',', u'{', u'}')) {
          if (!item.empty() && item[0] == u'-') {
            item = Trimmed(item.substr(1));
            descending += (descending.empty() ? u"" : u";") + item;
          }
          fields += (fields.empty() ? u"" : u";") + item;
        }
        def->Fields = fields;
        def->DescFields = descending;
      }
      if (kind == 2) def->Options |= ixPrimary | ixUnique;
      if (kind == 1) def->Options |= ixUnique;
    }
  } catch (...) {
    indexDefs_.EndInternalUpdate();
    throw;
  }
  indexDefs_.EndInternalUpdate();
  // Reached only after a complete reading, as an exception leaves before it.
  indexDefs_.Updated = true;
}

void TQdbTable::ReadConstraints() {
  Constraints().Clear();
  const std::int16_t count = QdbRltnGetCheckCount(rltnHdl_);
  // A negative count runs no loop, and a check that cannot be read is passed over, so the list may
  // be shorter than the count.
  for (std::int16_t i = 0; i < count; ++i) {
    TQdbCheckSpec check;
    if (QdbRltnGetCheckSpec(rltnHdl_, i, check) < 0) continue;
    TCheckConstraint* constraint = Constraints().AddConstraint();
    constraint->SetDisplayName(std::u16string(SlotText(check.Name)));
    constraint->ImportedConstraint = std::u16string(SlotText(check.SearchCondition));
  }
}

// ---- word filters

void TQdbTable::ApplyFilter(const std::u16string& filterText, const std::u16string& wordFilter, TFilterOptions options) {
  TQdbDataSet::ApplyFilter(filterText, wordFilter, options);
  if (wordFilter.empty()) return;
  if (LevelFeatures(CursorTableLevel()).FullTextIndexes) {
    TQdbProgressScope progress(this);
    const std::int16_t answer =
        QdbTableSetWordFilter(Handle(), FulltextIndexName, wordFilter, filterText.empty() ? 1 : 6);
    CheckResult(answer, u"Setting word filter");
  } else {
    // The older kind: a keyword table reached through a relation column.
    std::int16_t keywords = 0;
    std::u16string keywordTable;
    // An assigned full text table takes precedence. If it is closed there is no fallback to the
    // definitions: the handle stays 0 and the error below is raised.
    if (fullTextTable_ != nullptr) {
      if (fullTextTable_->Active()) {
        keywords = fullTextTable_->RltnHdl();
        keywordTable = fullTextTable_->TableName();
      }
    } else if (fulltextIndexDefs_.Count() > 0) {
      // Only the first full text definition is consulted, and its table needs a relation handle
      // that the session can find.
      keywordTable = fulltextIndexDefs_.GetFulltextIndexDef(0)->Name();
      keywords = QdbSessFindRltnHdl(SessionHandle(), keywordTable);
    }
    if (keywords <= 0) DatabaseError(u"Keyword table must be defined and active for keyword filtering", this);
    std::u16string names;
    if (QdbRltnFullTextIndexGetRelationNames(rltnHdl_, keywords, names, kDescriptionLength) < 0 || names.empty() ||
        names[0] == 0)
      DatabaseError(u"The full text table is not linked via a relation field or its first column is not alphanumeric",
                    this);
    // The names are separated by zero characters: the first one up to its zero.
    const std::u16string relationField = names.substr(0, names.find(u'\0'));
    std::u16string linkedTable;
    CheckResult(QdbRltnGetRelationTableName(rltnHdl_, relationField, linkedTable, kIndexNameLength), u"Setting filter");
    TQdbFullTextSearch search;
    // The search gets the bare table name: "data/Words" becomes "Words".
    const size_t slash = keywordTable.rfind(u'/');
    SetSlotText(search.IndexTable, slash == std::u16string::npos ? keywordTable : keywordTable.substr(slash + 1));
    SetSlotText(search.RelationList, linkedTable);
    SetSlotText(search.Expression, wordFilter);
    SetSlotText(search.ExtendedCharSet, u"_0123456789");
    TQdbProgressScope progress(this);
    CheckResult(QdbTableMarkFullText(Handle(), search, filterText.empty() ? 0 : 1, &QdbProgressCallback),
                u"Setting filter");
  }
  // An empty word filter has returned further up, so this is reached only once a word filter was
  // set.
  SetFilterUpdated(true);
}
