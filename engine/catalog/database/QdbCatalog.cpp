// The catalogue's slots, opening and closing of tables, lookups, link resolution and equate
// joins.
#include "engine/catalog/database/QdbCatalog.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/database/QdbFolderListing.h"
#include "engine/catalog/database/QdbUnlockThread.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbRuleNaming.h"
#include "engine/storage/relations/QdbVirtualRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Random.h"

namespace {

using namespace catalog_paths;

constexpr const char16_t* kSystemTables = u"sys_UserTables";
constexpr const char16_t* kSystemColumns = u"sys_UserColumns";
constexpr int kPasswordLength = 256;

// The downcast is not checked. Callers first make sure that the column's type is ctLink or
// ctRelation, since those are the columns handled as link definitions.
TQdbAdlColumnDef& AdlColumn(TQdbRelation& Relation, int16_t FieldNo) {
  return static_cast<TQdbAdlColumnDef&>(*Relation.GetColumnDef(FieldNo));
}

}  // namespace

// ----- life -----

TQdbCatalog::TQdbCatalog(TQdbServices& Services, IQdbTableFactory& Tables,
                         TQdbPageManager& PageManager)
    : FServices(Services),
      FTables(Tables),
      FPageManager(PageManager),
      FAccessorSet(std::make_unique<TQdbAccessorSet>(*this, true)),
      FAdlModel(std::make_unique<TQdbAdlModel>(*this)) {}

TQdbCatalog::~TQdbCatalog() {
  try {
    Close();
  } catch (...) {
    // The session closes the catalogue itself first and reports what failed.
  }
  // The thread ends before the relations it passes over go.
  FUnlockThread.reset();
  // Relations registered while the catalogue was closed go too, their accessors first.
  FAccessorSet->Clear();
  // The process-wide list is given the address of each relation, so the entries have to go before
  // the slots destroy the relations.
  for (TQdbRltnIdx i : Occupied()) RelationList().RemoveRelation(CalcRltnHdl(i));
}

// A thread already running keeps its pace. Null for either argument means the defaults that Open
// chooses: the interval pacer and the current time source.
void TQdbCatalog::SetUnlockPacing(std::shared_ptr<TvnIdleLockPacer> Pacer, os::TimeSource* Clock) {
  FUnlockPacer = std::move(Pacer);
  FUnlockClock = Clock;
  // The next opening starts a thread of the new pace.
  FUnlockPacingChanged = true;
}

// Decides whether the database is managed by system tables, opens those and then the tables they
// name, and finally starts or resumes the unlock thread. FOpen is set first because GetKey answers
// from the system table only while the catalogue is open. A second call does nothing.
void TQdbCatalog::Open() {
  if (FOpen) return;
  FOpen = true;
  FManagementLevel = tmlUnmanaged;
  TvnFileSystem* data = FServices.DataFileSystem();
  // System tables count only as a pair with the same extension. The lambda uses the file system
  // without a check, so the condition below tests data for null before calling it.
  auto both = [&](const char16_t* extension) {
    return data->FileExists(kSystemTables + std::u16string(extension)) &&
           data->FileExists(kSystemColumns + std::u16string(extension));
  };
  // A folder of the operating system's files is listed once: the listing tells whether the
  // system tables may be there and which sessions' files only another letter case finds
  // (MayBeInOtherCase). Without it, system tables named as written are found with a look
  // each, and one listing for both kinds tells that no entry of any letter case matches their
  // name with some extension: neither kind is there.
  const std::u16string systemTablesMask = kSystemTables + std::u16string(u".*");
  FFolderListing.reset();
  if (data && dynamic_cast<TvnOSFileSystem*>(data))
    FFolderListing = TQdbFolderListing::List(FolderOf(data->ExpandFileName(systemTablesMask)), systemTablesMask);
  auto mayHaveSystemTables = [&] {
    if (FFolderListing) return FFolderListing->MayHoldSystemTables();
    return data->FileExistsAsWritten(kSystemTables + std::u16string(u".qdbt")) || data->AnyEntryMatches(systemTablesMask);
  };
  if (data && mayHaveSystemTables() && (both(u".qdbt") || both(u".dat"))) {
    // The first system table goes through TryOpenTable, which may ask for a password. It has to
    // take a slot before the others, because GetKey and DbEncryptionMethod look for it in slot 1.
    bool opened = TryOpenTable(kSystemTables, FKey, kAccessRights, true, false).Number() > 0;
    if (opened) {
      // Must come before the next open: GetKey reads the key from the system table only at this
      // level, so a password typed for the first table also opens the second without asking again.
      FManagementLevel = tmlManaged;
      opened = OpenTable(kSystemColumns, GetKey(), kAccessRights, true, false, false).Number() > 0;
    }
    if (!opened) {
      // The error is recorded; nothing stays open.
      CloseRelations(AllRltnIdxSet());
      FManagementLevel = tmlUnmanaged;
      FOpen = false;
      throw EQdbEngine(kNonCriticalEngineError);
    }
    // Runs only with system tables. An unmanaged database starts without tables, and callers open
    // them one by one.
    OpenAllTables();
  }
  FPageManager.RegisterClient(Handle(), CacheSize);
  // The thread of an earlier opening, paused by its close, serves again.
  if (FUnlockThread && !FUnlockPacingChanged) {
    FUnlockThread->Resume();
    return;
  }
  // The old thread is ended before its successor is made, so two threads never pass over the same
  // relations.
  FUnlockThread.reset();
  FUnlockPacingChanged = false;
  FUnlockThread = std::make_unique<TQdbUnlockThread>(
      [this](uint32_t ticks) { CheckUnlockTables(ticks); },
      FUnlockPacer ? FUnlockPacer : std::make_shared<TvnIntervalPacer>(TQdbUnlockThread::kPassIntervalMs),
      FUnlockClock ? *FUnlockClock : os::CurrentTimeSource());
}

// Ends the transaction, pauses the unlock thread, closes the relations and only then empties
// accessors and slots. The first failure is returned, but the steps after it still run, so the
// catalogue ends up closed either way.
TQdbEngineResult TQdbCatalog::Close() {
  if (!FOpen) return TQdbEngineResult::Success();
  // A transaction still running ends with the database, rolled back: closed under it, its
  // tables would write its changes with their logs, leave them to the next lone opening to
  // undo (visible to the other sessions until then), and the session would still count the
  // transaction as running. Should the rollback fail, the tables close as they are.
  TQdbEngineResult closed = EndTransaction(false);
  // TryCloseRelation refuses a table written in a transaction unless the level is tilNone. Without
  // this line, tables left over from a failed rollback could not be closed.
  FServices.SetIsolationLevel(tilNone);
  // The thread passes over the open tables, so it has to rest before they are closed. It is kept
  // for the next Open, which resumes it.
  if (FUnlockThread) FUnlockThread->Pause();
  if (const TQdbEngineResult relations = CloseRelations(AllRltnIdxSet()); closed.Succeeded()) closed = relations;
  if (FServices.DataFileSystem()) FPageManager.UnregisterClient(Handle(), CacheSize);
  FOpen = false;
  FAdlModel->ClearStaticLinks();
  // Accessors refer to relations, so they are freed before the slots below destroy those.
  FAccessorSet->Clear();
  std::lock_guard lock(FRelationListSync);
  // Relations that CloseRelations had to leave, because something still used them, are dropped
  // here all the same; each leaves the process-wide list before its slot is emptied.
  for (TQdbRltnIdx i : Occupied()) {
    RelationList().RemoveRelation(CalcRltnHdl(i));
    *Slot(i) = TSlot{};
  }
  FLegalFiles = TQdbRltnIdxSet{};
  qdb_rule_naming::Changed();
  return closed;
}

// ----- properties -----

int16_t TQdbCatalog::Handle() const { return FServices.SessionHdl(); }

bool TQdbCatalog::IsSingleFile() const { return FServices.DatabaseType() == dbtSingleFile; }

int16_t TQdbCatalog::CalcRltnHdl(TQdbRltnIdx RltnIdx) const {
  return TRelationList::CalcRltnHdl(Handle(), RltnIdx);
}

// While closed, this is the key set for the coming open. While open, it is the key of the system
// table in slot 1, or an empty text for an unmanaged database.
std::u16string TQdbCatalog::GetKey() {
  if (!FOpen) return FKey;
  IQdbCatalogTable* system = FManagementLevel == tmlManaged ? GetTable(1) : nullptr;
  return system ? system->GetKey() : std::u16string();
}

TQdbEncryptionMethod TQdbCatalog::DbEncryptionMethod() {
  IQdbCatalogTable* system = FManagementLevel == tmlManaged ? GetTable(1) : nullptr;
  if (system == nullptr) return temNone;
  const TQdbEncryptionMethod method = system->GetEncryptionMethod();
  // Callers get a definite method: a system table that says default counts as not encrypted.
  return method == temDefault ? temNone : method;
}

int TQdbCatalog::RelationCount() const {
  // Counts in the process-wide list rather than in the slots, trying each possible index under
  // this session's handle.
  int count = 0;
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    count += RelationList().GetSessionRelation(Handle(), i) ? 1 : 0;
  return count;
}

// The highest occupied index. The maximum with 0 makes an empty set answer 0, which is no valid
// index.
TQdbRltnIdx TQdbCatalog::MaxRltnIdx() const { return TQdbRltnIdx(std::max(RltnIdxSetLast(FLegalFiles), 0)); }

char16_t TQdbCatalog::GetDecimalChar() const { return FServices.DecimalChar; }

void TQdbCatalog::SetDecimalChar(char16_t Value) { FServices.DecimalChar = Value; }

// Records the error with the session's services and returns it as the result, so callers can
// report and leave in one statement.
TQdbEngineResult TQdbCatalog::Failed(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) const {
  return FServices.RecordFailure(Code, Args);
}

TQdbEngineResult TQdbCatalog::NeedOperations(const char16_t* What) const {
  return Failed(TQdbEngineCode::FeatureNotSupported, {What});
}

// ----- slots and lookup -----

TQdbCatalog::TSlot* TQdbCatalog::Slot(TQdbRltnIdx RltnIdx) {
  // Indexes run from 1 while the array starts at 0, so index 1 is element 0. Index 0, the answer
  // for "not found", gives nullptr, which lets callers pass a look-up's result straight on.
  return RltnIdx >= 1 && RltnIdx <= kMaxRltnIdx ? &FRelations[size_t(RltnIdx - 1)] : nullptr;
}

const TQdbCatalog::TSlot* TQdbCatalog::Slot(TQdbRltnIdx RltnIdx) const {
  return RltnIdx >= 1 && RltnIdx <= kMaxRltnIdx ? &FRelations[size_t(RltnIdx - 1)] : nullptr;
}

TQdbRelation* TQdbCatalog::GetRelation(TQdbRltnIdx RltnIdx) const {
  const TSlot* slot = Slot(RltnIdx);
  return slot ? slot->Get() : nullptr;
}

// Answers nullptr also for an occupied slot that holds a plain relation, such as a virtual one.
// Use GetRelation to learn whether a slot is taken.
IQdbCatalogTable* TQdbCatalog::GetTable(TQdbRltnIdx RltnIdx) const {
  const TSlot* slot = Slot(RltnIdx);
  return slot ? slot->Table.get() : nullptr;
}

TQdbAccessor* TQdbCatalog::GetAccessor(TQdbRltnIdx RltnIdx) const {
  return FAccessorSet->GetAccessor(RltnIdx);
}

bool TQdbCatalog::IsActiveRltnIdx(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = GetRelation(RltnIdx);
  return relation && relation->GetActive();
}

bool TQdbCatalog::IsVirtualRltnIdx(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = GetRelation(RltnIdx);
  return relation != nullptr && relation->AsVirtualRelation() != nullptr;
}

// Answers the lowest free index, or 0 when all slots are taken. It closes nothing to make room;
// FindOrFreeRltnIdx does that.
TQdbRltnIdx TQdbCatalog::GetFreeRltnIdx() const {
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (!GetRelation(i)) return i;
  return 0;
}

TQdbRltnIdxSet TQdbCatalog::GetCurrentRltnSet() const { return FLegalFiles; }

TQdbRltnIdx TQdbCatalog::FindRltnIdx(const std::u16string& RelationName) const {
  // The name's standard form and its fingerprint are made once; only a relation of that form
  // can accept the name (planning a statement of many tables looks names up among as many
  // relations, most of which the fingerprint turns away).
  const TBuiltInName stdName(TQdbRelation::CalcStdTableName(RelationName));
  for (TQdbRltnIdx i : Occupied())
    if (TQdbRelation* relation = GetRelation(i); relation->HasStdName(stdName) && relation->IsSameTableName(RelationName))
      return i;
  return 0;
}

TQdbRelation* TQdbCatalog::FindRelation(const std::u16string& RelationName) const {
  // An unknown name gives index 0, and GetRelation turns that into nullptr.
  return GetRelation(FindRltnIdx(RelationName));
}

bool TQdbCatalog::IsTableNameEqual(const std::u16string& TableName1, const std::u16string& TableName2) {
  return CompareTextBuiltIn(TQdbRelation::CalcStdTableName(TableName1),
                            TQdbRelation::CalcStdTableName(TableName2)) == 0;
}

// Counts the virtual relations whose base is this very object, compared by address; names play no
// part.
int TQdbCatalog::CountVirtualRelations(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* base = GetRelation(RltnIdx);
  int count = 0;
  if (base == nullptr) return 0;
  for (TQdbRltnIdx i : Occupied())
    if (TQdbVirtualRelation* alias = GetRelation(i)->AsVirtualRelation(); alias && &alias->BaseRelation() == base)
      ++count;
  return count;
}

// Without a dot the first relation of the set that has the column wins, in the order the set is
// walked. In "Books.Year" the dot is at 5, so "Books" must be an open relation inside the set and
// "Year" one of its columns. The output arguments are written only on success.
bool TQdbCatalog::FindField(const std::u16string& FieldName, const TQdbRltnIdxSet& RltnIdxSet,
                            bool CaseSensitive, TQdbRltnIdx& RltnIdx, int16_t& FieldNo) const {
  const size_t dot = FieldName.find(u'.');
  if (dot == std::u16string::npos) {
    for (TQdbRltnIdx i : TQdbRltnIdxMembers(RltnIdxSet)) {
      TQdbRelation* relation = GetRelation(i);
      const int16_t column = relation ? relation->FindColumn(FieldName, CaseSensitive) : int16_t(0);
      if (column > 0) {
        RltnIdx = i;
        FieldNo = column;
        return true;
      }
    }
    return false;
  }
  const TQdbRltnIdx table = FindRltnIdx(FieldName.substr(0, dot));
  if (table == 0 || !RltnIdxSetContains(RltnIdxSet, table)) return false;
  const int16_t column = GetRelation(table)->FindColumn(FieldName.substr(dot + 1), CaseSensitive);
  if (column <= 0) return false;
  RltnIdx = table;
  FieldNo = column;
  return true;
}

// The primary relation is asked before the allowed ones, so its values win when a name occurs in
// several. 0 stands for "not found", which is why each search goes on past a zero.
int32_t TQdbCatalog::GetEnumValue(const std::u16string& Name, const TQdbRltnIdxSet& AllowedRltnIdxs,
                                  TQdbRltnIdx PrimaryRltnIdx) const {
  auto search = [&](TQdbRltnIdx index) -> int32_t {
    TQdbRelation* relation = GetRelation(index);
    for (int16_t n = 1; relation && n <= relation->GetColumnCount(); ++n)
      if (relation->GetDataType(n) == ctEnum)
        if (const int32_t value = relation->GetEnumValue(n, Name); value != 0) return value;
    return 0;
  };
  if (PrimaryRltnIdx >= 1)
    if (const int32_t value = search(PrimaryRltnIdx); value != 0) return value;
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(AllowedRltnIdxs))
    if (const int32_t value = search(i); value != 0) return value;
  return 0;
}

TQdbRltnIdxSet TQdbCatalog::LinkedRltnSet(const TQdbRltnIdxSet& RltnSet) const {
  // The walk is over the given set while additions go into the copy. Only direct links are
  // therefore followed, not those of the tables just added.
  TQdbRltnIdxSet result = RltnSet;
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(RltnSet)) {
    TQdbRelation* relation = GetRelation(i);
    for (int16_t n = 1; relation && n <= relation->GetColumnCount(); ++n)
      if (relation->GetDataType(n) == ctLink)
        if (const TQdbRltnIdx linked = AdlColumn(*relation, n).LinkedRltnIdx; linked != 0)
          RltnIdxSetInclude(result, linked);
  }
  return result;
}

TQdbRltnIdxSet TQdbCatalog::AllFiles(const TQdbAdlModel& AdlModel, const TQdbRltnIdxSet& FW) const {
  TQdbRltnIdxSet result = FW;
  for (TQdbRltnIdx a : TQdbRltnIdxMembers(FW)) {
    // A parent chain is at most as long as there are relations.
    TQdbRltnIdx member = a;
    for (int step = 0; step < kMaxRltnIdx; ++step) {
      const TQdbRltnIdx parent = AdlModel.GetParentRltnIdx(member);
      if (parent == 0) break;
      RltnIdxSetInclude(result, member);
      member = parent;
    }
  }
  return result;
}

// An empty set passes; otherwise each index in it must have a relation in its slot.
bool TQdbCatalog::TestFiles(const TQdbRltnIdxSet& Fs) const {
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(Fs))
    if (!GetRelation(i)) return false;
  return true;
}

// A is the index of the last entry, not the count, and an entry takes three bytes: the relation
// index, then the column number, low byte first. A = 1 thus needs six bytes, and the entry 2, 3, 0
// means column 3 of relation 2. A negative A or too few bytes fail before anything is read.
bool TQdbCatalog::TestChain(std::span<const uint8_t> Chain, int A) const {
  if (A < 0 || size_t(A + 1) * 3 > Chain.size()) return false;
  for (int e = 0; e <= A; ++e) {
    const std::span<const uint8_t> entry = Chain.subspan(size_t(e) * 3, 3);
    TQdbRelation* relation = RelationList().GetSessionRelation(Handle(), TQdbRltnIdx(entry[0]));
    const int16_t field = int16_t(entry[1] | (entry[2] << 8));
    if (relation == nullptr || !relation->GetActive() || field < 1 || field > relation->GetColumnCount())
      return false;
  }
  return true;
}

std::u16string TQdbCatalog::CalcTemporaryTableName(const std::u16string& BaseName) const {
  // A free base name is used as it stands. Otherwise a random number is appended to the base name,
  // not to the last attempt, until no open relation has the name; files on disk are not looked at.
  std::u16string name = BaseName;
  while (FindRltnIdx(name) != 0) name = Format(u"%s%d", {BaseName, int32_t(Random(2147483647))});
  return name;
}

// ----- equate joins -----

TQdbEngineResult TQdbCatalog::SplitLink(const std::u16string& Link, std::u16string& LeftTable,
                               std::u16string& LeftSpec, std::u16string& RightTable,
                               std::u16string& RightSpec) {
  // Takes apart a text such as Books[AuthorId]=Authors[Id] into two table names and the raw text
  // between the brackets. The scanner reports a syntax error by raising EQdbEngine, which becomes
  // a recorded failure here; other exceptions pass on.
  try {
    std::unique_ptr<TQPlScanner> scanner = LanguageServices().CreateScanner();
    scanner->Initialize(Link, u"");
    scanner->ReadNextToken(false);
    auto side = [&](std::u16string& table, std::u16string& description) {
      scanner->CheckTokenType(tptIdentifier);
      table = scanner->TokenText();
      scanner->ReadNextToken(false);
      scanner->SkipToken(tptLeftBracket);
      // The bracket's content is read as raw text, since it may be more than one token. ParseLink
      // hands it to CalcIndexDefinition.
      description = scanner->ReadToToken(tptRightBracket);
      scanner->CheckTokenType(tptRightBracket);
      // Moves past the closing bracket, so that after the left side the scanner stands on the
      // equals sign.
      scanner->ReadNextToken(false);
    };
    side(LeftTable, LeftSpec);
    scanner->SkipToken(tptEqual);
    side(RightTable, RightSpec);
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return FServices.RecordFailure(e);
  }
}

// Splits the link, finds both tables and builds a sort definition for each side. The outputs are
// filled step by step: if the right table is missing, LeftRltnIdx is already set. Use them only
// after success.
TQdbEngineResult TQdbCatalog::ParseLink(const std::u16string& Link, TQdbRltnIdx& LeftRltnIdx,
                               TQdbRltnIdx& RightRltnIdx, std::unique_ptr<TQdbSortDef>& LeftDef,
                               std::unique_ptr<TQdbSortDef>& RightDef) {
  std::u16string leftTable, leftSpec, rightTable, rightSpec;
  if (const TQdbEngineResult split = SplitLink(Link, leftTable, leftSpec, rightTable, rightSpec); split.Failed())
    return split;
  // A table that is not open has no columns to build its side from.
  LeftRltnIdx = FindRltnIdx(leftTable);
  if (LeftRltnIdx == 0) return Failed(TQdbEngineCode::TableNotFound, {leftTable});
  RightRltnIdx = FindRltnIdx(rightTable);
  if (RightRltnIdx == 0) return Failed(TQdbEngineCode::TableNotFound, {rightTable});
  if (const TQdbEngineResult left = GetRelation(LeftRltnIdx)->CalcIndexDefinition(leftSpec, false, LeftDef);
      left.Failed())
    return left;
  return GetRelation(RightRltnIdx)->CalcIndexDefinition(rightSpec, false, RightDef);
}

std::u16string TQdbCatalog::ComposeLink(const std::u16string& LeftTableName,
                                        const std::u16string& RightTableName,
                                        const std::u16string& LeftColumnName,
                                        const std::u16string& RightColumnName) {
  // The inverse of SplitLink. Both tables come first among the parameters, while in the text each
  // table stands beside its own column.
  return Format(u"%s[%s]=%s[%s]", {LeftTableName, LeftColumnName, RightTableName, RightColumnName});
}

// ----- registering -----

void TQdbCatalog::PutSlot(TQdbRltnIdx RltnIdx, TSlot Entry) {
  // Slot, set of occupied indexes and process-wide list change under one lock, so they agree for
  // others who take it. Callers may hold the lock already, as AddSlot does, so it has to be
  // re-entrant.
  std::lock_guard lock(FRelationListSync);
  // The reference stays good after Entry is moved into the slot: the relation is held through a
  // pointer, and only that pointer moves.
  TQdbRelation& relation = *Entry.Get();
  relation.SetRltnIdx(RltnIdx);
  BindIntegrityRules(relation);
  // Base tables get a link back to the catalogue, through which they find and open other tables.
  // Plain relations have no table and are passed over.
  if (TQdbBaseTable* table = Entry.Table ? Entry.Table->BaseTable() : nullptr) table->SetCatalog(&FTableLink);
  *Slot(RltnIdx) = std::move(Entry);
  RltnIdxSetInclude(FLegalFiles, RltnIdx);
  RelationList().SetRelation(CalcRltnHdl(RltnIdx), &relation);
  qdb_rule_naming::Changed();
}

// Finds a free index, giving up more at each stage: first unused temporary tables (only if
// TemporaryFirst), then what registered holders can release, and last unused ordinary tables.
// System tables are never closed for this. Answers 0 if it is still full.
TQdbRltnIdx TQdbCatalog::FindOrFreeRltnIdx(bool TemporaryFirst) {
  TQdbRltnIdx index = GetFreeRltnIdx();
  if (index == 0 && TemporaryFirst) {
    CloseUnneededTables(true, false);
    index = GetFreeRltnIdx();
  }
  if (index == 0 && !FReleasables.empty()) {
    ReleaseHolders();
    CloseUnneededTables(true, false);
    index = GetFreeRltnIdx();
  }
  if (index == 0) {
    CloseUnneededTables(false, false);
    index = GetFreeRltnIdx();
  }
  return index;
}

TQdbEngineResult TQdbCatalog::AddSlot(TSlot Entry) {
  // Held from the search to the placing, so that no other thread taking this lock can fill the
  // index in between.
  std::lock_guard lock(FRelationListSync);
  const TQdbRltnIdx index = FindOrFreeRltnIdx(true);
  if (index == 0) return Failed(TQdbEngineCode::TooManyTablesPerSession);
  PutSlot(index, std::move(Entry));
  // The new relation may be the target of link columns in tables opened earlier, so all relations
  // are resolved again, not just the new one.
  CheckFiles(1);
  AddDefaultAccessor(index, kDefaultAccessorTag, false);
  return TQdbEngineResult::Success(index);
}

TQdbEngineResult TQdbCatalog::AddRelation(std::unique_ptr<IQdbCatalogTable> Table) {
  return AddSlot(TSlot{std::move(Table), nullptr});
}

TQdbEngineResult TQdbCatalog::AddRelation(std::unique_ptr<TQdbRelation> Relation) {
  return AddSlot(TSlot{nullptr, std::move(Relation)});
}

// Only places the table. Unlike AddRelation it neither resolves links nor adds the default
// accessor; the caller does both once the table is open.
void TQdbCatalog::SetRelation(TQdbRltnIdx RltnIdx, std::unique_ptr<IQdbCatalogTable> Table) {
  PutSlot(RltnIdx, TSlot{std::move(Table), nullptr});
}

void TQdbCatalog::SetRelation(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbRelation> Relation) {
  PutSlot(RltnIdx, TSlot{nullptr, std::move(Relation)});
}

// Takes the relation out without closing it, so a caller has to close it first if its changes
// matter. The list entry and the accessors go before the slot is emptied, because emptying it
// destroys the relation they refer to.
void TQdbCatalog::FreeRelation(TQdbRltnIdx RltnIdx) {
  if (!GetRelation(RltnIdx)) return;
  {
    std::lock_guard lock(FRelationListSync);
    RelationList().RemoveRelation(CalcRltnHdl(RltnIdx));
    FAccessorSet->DeleteAccessor(RltnIdx);
    RltnIdxSetExclude(FLegalFiles, RltnIdx);
    *Slot(RltnIdx) = TSlot{};
  }
  qdb_rule_naming::Changed();
  FAdlModel->DeleteStaticLinks(RltnIdx);
}

void TQdbCatalog::AddDefaultAccessor(TQdbRltnIdx RltnIdx, const char16_t* Tag, bool ToFirst) {
  auto accessor = std::make_unique<TQdbAccessor>(*GetRelation(RltnIdx), Tag);
  // Positioning reads the relation, so ToFirst is for relations that are already open.
  if (ToFirst) accessor->First();
  FAccessorSet->AddAccessor(std::move(accessor));
}

// ----- opening -----

std::u16string TQdbCatalog::ResolveTableFileName(const std::u16string& StoragePath, bool& AsWritten) const {
  // For a name without extension, such as Books, the order is Books.dat, then Books.qdbt as
  // written, and only then both again in any letter case. An empty result means not found. With
  // AsWritten false, the path returned may differ in letter case from the file on disk.
  AsWritten = true;
  TvnFileSystem* fileSystem = FServices.DetermineFileSystem(FolderOf(StoragePath));
  if (fileSystem == nullptr) return {};
  if (HasExtension(StoragePath) && fileSystem->FileExistsAsWritten(StoragePath)) return StoragePath;
  // A file named as written comes first: the usual table is found without listing its
  // folder for the extension it does not have.
  constexpr const char16_t* kExtensions[] = {u".dat", u".qdbt"};
  if (!HasExtension(StoragePath))
    for (const char16_t* extension : kExtensions)
      if (fileSystem->FileExistsAsWritten(StoragePath + extension)) return StoragePath + extension;
  AsWritten = false;
  if (HasExtension(StoragePath)) return fileSystem->FileExists(StoragePath) ? StoragePath : std::u16string();
  for (const char16_t* extension : kExtensions)
    if (fileSystem->FileExists(StoragePath + extension)) return StoragePath + extension;
  return {};
}

uint16_t TQdbCatalog::AdjustRights(uint16_t Rights, bool Internal) const {
  // The catalogue's own opens keep the rights they ask for; the database-wide settings below apply
  // to callers from outside.
  if (Internal) return Rights;
  // Has to precede the shared read-only test. With ReadOnly and SharedReadOnly both set, the
  // access rights are cleared first, and the cleared bits then bring in kRightSharedReadOnly.
  if (ReadOnly) Rights &= uint16_t(~kAccessRights);
  if (Exclusive) Rights |= kRightExclusive;
  if (SharedReadOnly && (Rights & kAccessRights) == 0)
    Rights |= kRightSharedReadOnly;
  else
    Rights &= uint16_t(~kRightSharedReadOnly);
  return Rights;
}

void TQdbCatalog::CloseOpenedSince(const TQdbRltnIdxSet& Before) {
  // What is open now, less what was open before, is what a failed operation has to take back. The
  // result of closing is dropped, since the caller already has a failure to report.
  TQdbRltnIdxSet opened = GetCurrentRltnSet();
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(Before)) RltnIdxSetExclude(opened, i);
  CloseRelations(opened);
}

// Resolves the file, places a new table in a slot and opens it there, then opens the related
// tables, adds the default accessor and runs Setup. On success the result's value is the index.
// Force lets the open go on when related tables or Setup fail.
TQdbEngineResult TQdbCatalog::OpenTable(const std::u16string& StoragePath, const std::u16string& Key,
                                        uint16_t Rights, bool WithRelTables, bool Force, bool Internal) {
  const TQdbRltnIdxSet before = GetCurrentRltnSet();
  const TQdbRltnIdx index = FindOrFreeRltnIdx(false);
  if (index == 0) return Failed(TQdbEngineCode::TooManyTablesPerSession);
  const std::u16string baseName = BaseNameOf(StoragePath);
  if (FindRltnIdx(baseName) != 0) return Failed(TQdbEngineCode::TableAlreadyOpen, {baseName});
  bool asWritten = false;
  const std::u16string fileName = ResolveTableFileName(StoragePath, asWritten);
  if (fileName.empty()) {
    // In a database without system tables their names may still be asked for; the table operations
    // can then supply a view in place of the missing file.
    if (HasSystemPrefix(StoragePath) && FManagementLevel == tmlUnmanaged && FTableOperations &&
        FTableOperations->IsCatalogView(StoragePath))
      return FTableOperations->OpenCatalogView(StoragePath);
    return Failed(TQdbEngineCode::FileNotFoundOrAccessDenied, {baseName});
  }
  std::unique_ptr<IQdbCatalogTable> created = FTables.CreateTable(FServices);
  IQdbCatalogTable& table = *created;
  TQdbRelation& relation = table.Relation();
  // The table gets its slot before it opens. A related table that links back is then found by name
  // in OpenRelTables and not opened again, which ends circles of links.
  SetRelation(index, std::move(created));
  uint16_t rights = AdjustRights(Rights, Internal);
  // A database open for reading (its file is read-only, or its journal could not be made)
  // changes none of its own tables, not even through the catalogue's own opens (system
  // tables, a command's tables); the session's temporary tables stay writable.
  if (ReadOnly && !InFolder(fileName, FServices.PrivateDir())) rights &= uint16_t(~kAccessRights);
  relation.SetRights(rights);
  table.SetFileName(fileName, asWritten);
  // A caller without a key gets the database's key, so tables of a managed database open with the
  // one password.
  table.SetKey(Key.empty() ? GetKey() : Key);
  TQdbEngineResult result = relation.Open(Force);
  // A file that cannot be written is still opened for reading. The second try is made only if
  // writing was asked for, as nothing would differ otherwise.
  if (result.Is(TQdbEngineCode::NoWriteAccess) && (rights & kAccessRights) != 0) {
    relation.SetRights(uint16_t(rights & ~kAccessRights));
    result = relation.Open(Force);
  }
  if (result.Failed()) {
    FreeRelation(index);
    return result;
  }
  if (WithRelTables)
    if (const TQdbEngineResult related = OpenRelTables(index); related.Failed() && !Force) {
      CloseOpenedSince(before);
      return related;
    }
  // The accessor starts at the first record and therefore comes after the open; it exists by the
  // time Setup runs.
  AddDefaultAccessor(index, kDefaultAccessorTag, true);
  if (const TQdbEngineResult setUp = relation.Setup(Force); setUp.Failed() && !Force) {
    CloseOpenedSince(before);
    return setUp;
  }
  CheckFiles(1);
  return TQdbEngineResult::Success(index);
}

// OpenTable with fallbacks: a table already open is answered with its index, a failed open is
// tried again for reading, and refused credentials lead to the password callback. For an open
// table the rights and key passed in are not looked at.
TQdbEngineResult TQdbCatalog::TryOpenTable(const std::u16string& TableName, const std::u16string& Key,
                                           uint16_t Rights, bool WithRelTables, bool MustBeWritable) {
  if (const TQdbRltnIdx open = FindRltnIdx(TableName); open != 0) return TQdbEngineResult::Success(open);
  if (DeepFlush) Rights |= kRightSecureFlush;
  TQdbEngineResult result = OpenTable(TableName, Key, Rights, WithRelTables, false, false);
  if (result.Is(TQdbEngineCode::FileNotFoundOrAccessDenied) && !MustBeWritable) {
    // The reduced rights stay in force for the password tries below, so a table that needed this
    // fallback is opened for reading there too.
    Rights &= uint16_t(~kAccessRights);
    result = OpenTable(TableName, Key, Rights, WithRelTables, false, false);
  }
  // Asks until the table opens, the error is a different one, or the callback answers non-zero. In
  // the last case the refusal for wrong credentials is the result.
  while (result.Is(TQdbEngineCode::InvalidCredentials) && FServices.PasswordCallback) {
    std::array<char16_t, kPasswordLength> password;
    password.fill(char16_t(0x5858));
    password.back() = 0;
    if (FServices.PasswordCallback(Handle(), TableName.c_str(), password.data()) != 0) break;
    // The callback may fill the whole buffer without a final zero.
    const auto end = std::find(password.begin(), password.end(), u'\0');
    result = OpenTable(TableName, std::u16string(password.begin(), end), Rights, WithRelTables, false, false);
  }
  return result;
}

TQdbEngineResult TQdbCatalog::AddTable(const std::u16string& TableFileName, const std::u16string& Key,
                                       uint16_t Rights, bool Force) {
  const TQdbEngineResult opened = OpenTable(TableFileName, Key, Rights, true, Force, false);
  // A success with value 0 names no slot, so there is nothing to record in the system tables.
  if (opened.Failed() || opened.Value() == 0) return opened;
  if (FTableOperations == nullptr)
    return FManagementLevel == tmlManaged ? NeedOperations(u"system tables") : opened;
  const TQdbEngineResult recorded = FTableOperations->RecordTableInSystemTables(TQdbRltnIdx(opened.Value()));
  return recorded.Failed() ? recorded : opened;
}

TQdbEngineResult TQdbCatalog::OpenRelTables(TQdbRltnIdx RltnIdx) {
  TQdbRelation* relation = GetRelation(RltnIdx);
  if (relation == nullptr) return TQdbEngineResult::Success();
  // Related tables are looked for in the folder of the table itself and opened with its rights.
  const std::u16string folder = relation->GetPhysicalDirectory(tikUser);
  const uint16_t rights = relation->Rights();
  for (int16_t n = 1; n <= relation->GetColumnCount(); ++n) {
    const int16_t type = relation->GetDataType(n);
    if (type == ctLink) {
      const std::u16string linked = relation->GetLinkedTableName(n);
      // "@" links a table to itself.
      if (linked != u"@" && FindRltnIdx(linked) == 0) OpenTable(folder + linked, u"", rights, true, false, false);
    } else if (type == ctRelation) {
      const std::u16string file = folder + relation->CalcRelTableFileName(relation->GetFieldName(n));
      if (FindRltnIdx(file) == 0)
        if (const TQdbEngineResult opened = OpenTable(file, u"", rights, true, false, false); opened.Failed())
          return opened;
    }
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbCatalog::OpenVirtualRelation(const std::u16string& Name, TQdbRelation& Base) {
  // Takes a free slot or fails. No table is closed to make room, so Base cannot go away during the
  // call.
  const TQdbRltnIdx index = GetFreeRltnIdx();
  if (index == 0) return Failed(TQdbEngineCode::TooManyTablesPerSession);
  auto alias = std::make_unique<TQdbVirtualRelation>(&FServices, Name, Base);
  alias->SetRltnIdx(index);
  // The alias is not in a slot yet, so after a failed open its unique_ptr frees it and the
  // catalogue is unchanged.
  if (const TQdbEngineResult opened = alias->Open(false); opened.Failed()) return opened;
  SetRelation(index, std::unique_ptr<TQdbRelation>(std::move(alias)));
  AddDefaultAccessor(index, kDefaultAccessorTag, false);
  CheckFiles(1);
  return TQdbEngineResult::Success(index);
}

// Opens a relation again that CloseRelation closed with Remove false and so left in its slot. The
// tables behind its relation columns follow by recursion, and the first failure stops the loop.
// What this call added to the open set is then closed again.
TQdbEngineResult TQdbCatalog::ReopenRelation(TQdbRltnIdx RltnIdx, bool WithoutAccessor, bool Force) {
  TQdbRelation* relation = GetRelation(RltnIdx);
  if (relation == nullptr) return Failed(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(RltnIdx)})});
  const TQdbRltnIdxSet before = GetCurrentRltnSet();
  TQdbEngineResult result = relation->Open(Force);
  if (result.Succeeded()) {
    if (!WithoutAccessor) AddDefaultAccessor(RltnIdx, kReopenAccessorTag, false);
    result = relation->Setup(Force);
  }
  for (int16_t n = 1; result.Succeeded() && n <= relation->GetColumnCount(); ++n) {
    if (relation->GetDataType(n) != ctRelation) continue;
    const TQdbRltnIdx table = AdlColumn(*relation, n).LinkedRltnIdx;
    if (table > 0 && GetRelation(table)) result = ReopenRelation(table, WithoutAccessor, Force);
  }
  if (result.Failed()) {
    CloseOpenedSince(before);
    return result;
  }
  CheckFiles(1);
  return result;
}

void TQdbCatalog::OpenAllTables() {
  if (FTableOperations == nullptr) return;
  // Results are ignored, so one damaged table does not keep the rest from opening. A table already
  // open as a relative of an earlier one is simply found.
  for (const std::u16string& name : FTableOperations->GetTableNames())
    TryOpenTable(name, u"", kAccessRights, true, false);
}

// ----- closing -----

namespace {

// How many users keep each slot's relation in use: virtual relations over it and relation
// columns of open relations pointing to it. Counted in one pass over the slots; a close that
// only takes relations away forgets what they used, so that a pass closing k of n relations
// looks at the n once, not once per closed relation.
class TRelationUses {
public:
  explicit TRelationUses(const TQdbCatalog& Catalog) { Count(Catalog); }
  bool Used(TQdbRltnIdx RltnIdx) const { return FUses[size_t(RltnIdx)] > 0; }
  // After Closed was asked to close; Before is the set of occupied slots before. The relations
  // that left stop using theirs; any other change (Closed stayed, a slot came) counts again.
  void Update(const TQdbCatalog& Catalog, TQdbRltnIdx Closed, const TQdbRltnIdxSet& Before) {
    const TQdbRltnIdxSet& after = Catalog.LegalFiles();
    // Subtracting is right only if Closed has gone and nothing came in; otherwise the stored lists
    // no longer describe the slots.
    if (RltnIdxSetContains(after, Closed) || !RltnIdxSetIsSubset(after, Before)) return Count(Catalog);
    TQdbRltnIdxSet left = Before;
    // Takes the remaining relations out of the earlier set bit by bit: {2, 5, 7} before and {2, 7}
    // after leave {5}.
    for (size_t b = 0; b < left.Bits.size(); ++b) left.Bits[b] &= uint8_t(~after.Bits[b]);
    // The stored ranges still tell what the departed relations used, though the relations are
    // gone. A table used through two columns was counted twice and is taken off twice.
    for (TQdbRltnIdx i : TQdbRltnIdxMembers(left))
      for (size_t u = FFirst[size_t(i)]; u < FEnd[size_t(i)]; ++u) --FUses[size_t(FUsed[u])];
  }

private:
  void Count(const TQdbCatalog& Catalog) {
    FUses.fill(0);
    FUsed.clear();
    FFirst.fill(0);
    FEnd.fill(0);
    for (TQdbRltnIdx i : Catalog.Occupied()) {
      FFirst[size_t(i)] = uint16_t(FUsed.size());
      TQdbRelation* relation = Catalog.GetRelation(i);
      // The catalogue places every relation with its slot's index.
      if (const TQdbVirtualRelation* alias = relation->AsVirtualRelation()) {
        const TQdbRelation& base = alias->BaseRelation();
        // A base counts only if this catalogue holds that very object under its index; otherwise
        // the count would go to an unrelated slot.
        if (Catalog.GetRelation(base.RltnIdx()) == &base) FUsed.push_back(base.RltnIdx());
      }
      // Plain link columns are not counted. A table can be closed while links point to it, and
      // CheckFiles then sets those links back to 0.
      for (int16_t n = 1; n <= relation->GetColumnCount(); ++n)
        if (relation->GetDataType(n) == ctRelation)
          if (const TQdbRltnIdx linked = AdlColumn(*relation, n).LinkedRltnIdx; linked > 0 && linked <= kMaxRltnIdx)
            FUsed.push_back(linked);
      FEnd[size_t(i)] = uint16_t(FUsed.size());
    }
    for (TQdbRltnIdx used : FUsed) ++FUses[size_t(used)];
  }

  std::array<int, 256> FUses{};
  // What each occupied slot's relation uses: FUsed[FFirst[i]] up to FUsed[FEnd[i]].
  std::vector<TQdbRltnIdx> FUsed;
  std::array<uint16_t, 256> FFirst{}, FEnd{};
};

// A table the running transaction writes keeps its log until the transaction ends: closed
// now, its changes would leave the transaction, which would then commit without them.
bool WrittenInTransaction(const TQdbCatalog& Catalog, TQdbRltnIdx RltnIdx) {
  if (Catalog.Services().GetIsolationLevel() == tilNone) return false;
  const IQdbCatalogTable* table = Catalog.GetTable(RltnIdx);
  return table && table->InTransaction();
}

}  // namespace

// The default accessor alone does not count as use, so the limit is two: default plus one cursor
// already keeps the table open. The refusal is returned without being recorded, as callers use
// this as a question; TryCloseRelation records it.
TQdbEngineResult TQdbCatalog::CheckRelationUnused(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = GetRelation(RltnIdx);
  if (relation == nullptr) return TQdbEngineResult::Success();
  if (relation->GetCountAccessors() >= 2 || TRelationUses(*this).Used(RltnIdx))
    return TQdbEngineCode::TableStillAccessed;
  return TQdbEngineResult::Success();
}

// Holders are asked to let go only if the relation is really in use, and the check then runs once
// more. The release reaches all holders, not just those of this relation.
TQdbEngineResult TQdbCatalog::MakeRelationUnused(TQdbRltnIdx RltnIdx) {
  if (CheckRelationUnused(RltnIdx).Succeeded()) return TQdbEngineResult::Success();
  ReleaseHolders();
  return CheckRelationUnused(RltnIdx);
}

// The holder's address is the key. Registering again replaces the earlier callback, so a holder is
// called at most once per release.
void TQdbCatalog::AddReleasable(const void* Holder, std::function<void()> Release) {
  RemoveReleasable(Holder);
  FReleasables.emplace_back(Holder, std::move(Release));
}

void TQdbCatalog::RemoveReleasable(const void* Holder) {
  std::erase_if(FReleasables, [Holder](const auto& entry) { return entry.first == Holder; });
}

void TQdbCatalog::ReleaseHolders() {
  // A holder letting go may remove or add holders: the list is taken over first.
  std::vector<std::pair<const void*, std::function<void()>>> holders;
  holders.swap(FReleasables);
  // Each callback runs once and is then forgotten. A holder that wants to be asked next time has
  // to register again.
  for (auto& [holder, release] : holders) release();
}

// The checked way to close: refuses a table the transaction has written, lets holders release it,
// then closes unused temporary tables, which may be what still uses it. If that pass took the
// relation itself, the check and CloseRelation both answer success for the empty slot.
TQdbEngineResult TQdbCatalog::TryCloseRelation(TQdbRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
  if (WrittenInTransaction(*this, RltnIdx)) return Failed(TQdbEngineCode::LocksOnTable, {GetRelation(RltnIdx)->StdName()});
  TQdbEngineResult unused = MakeRelationUnused(RltnIdx);
  if (unused.Failed()) {
    CloseUnneededTables(true, false);
    unused = CheckRelationUnused(RltnIdx);
  }
  if (unused.Failed()) return Failed(TQdbEngineCode::TableStillAccessed, {GetRelation(RltnIdx)->StdName()});
  return CloseRelation(RltnIdx, WithRelFields, Remove);
}

// Closes without asking whether the relation is in use; callers check that first. With Remove
// false the closed relation keeps its slot, ready for ReopenRelation.
TQdbEngineResult TQdbCatalog::CloseRelation(TQdbRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
  TQdbRelation* relation = GetRelation(RltnIdx);
  if (relation == nullptr) return TQdbEngineResult::Success();
  // Without the table operations a temporary table is closed like any other; its files stay.
  if (relation->Temporary && GetTable(RltnIdx) && FTableOperations)
    return FTableOperations->DeleteTable(RltnIdx, WithRelFields ? rfmAll : rfmNone, true);
  // Collected before the close, while the columns are certain to be there, for the loop that
  // closes these tables afterwards.
  std::vector<TQdbRltnIdx> relationTables;
  for (int16_t n = 1; n <= relation->GetColumnCount(); ++n)
    if (relation->GetDataType(n) == ctRelation && AdlColumn(*relation, n).LinkedRltnIdx > 0)
      relationTables.push_back(AdlColumn(*relation, n).LinkedRltnIdx);
  TQdbEngineResult closed = relation->Close();
  // A relation table that closes with its owner reports a close that could not write
  // everything as its owner's does; one that stays open (still in use) is no failure.
  if (WithRelFields)
    for (TQdbRltnIdx table : relationTables)
      if (CheckRelationUnused(table).Succeeded())
        if (const TQdbEngineResult tableClosed = TryCloseRelation(table, WithRelFields, Remove);
            tableClosed.Failed() && closed.Succeeded()) {
          TQdbRelation* left = GetRelation(table);
          if (!left || !left->GetActive()) closed = tableClosed;
        }
  if (Remove) FreeRelation(RltnIdx);
  // Columns of other relations may still hold the index just freed; resolving again sets them to 0
  // before a new table can take that slot.
  CheckFiles(1);
  // A close that could not write everything is reported; the relation is closed anyway.
  return closed;
}

void TQdbCatalog::CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem) {
  // Closing one table can make another unused. A table in slot 3 under a virtual relation in slot
  // 4 is passed over first, and the next pass takes it once the virtual one has gone.
  for (bool closed = true; closed;) {
    closed = false;
    // One count of the uses per pass instead of a look over every relation per candidate.
    TRelationUses uses(*this);
    for (TQdbRltnIdx i : Occupied()) {
      TQdbRelation* relation = GetRelation(i);
      if ((TemporaryOnly && !relation->Temporary) || (!IncludeSystem && HasSystemPrefix(relation->StdName())) ||
          relation->GetCountAccessors() >= 2 || uses.Used(i))
        continue;
      // Unused, as TryCloseRelation would find it after counting again.
      const TQdbRltnIdxSet before = FLegalFiles;
      if (WrittenInTransaction(*this, i))
        Failed(TQdbEngineCode::LocksOnTable, {relation->StdName()});
      else
        CloseRelation(i, true, true);
      uses.Update(*this, i, before);
      // Only a slot that really became free counts, so that the passes end.
      closed = closed || GetRelation(i) == nullptr;
    }
  }
}

TQdbEngineResult TQdbCatalog::CloseRelations(const TQdbRltnIdxSet& Relations) {
  // Works on a copy from which relations are struck once their slots are empty. Index 0 belongs to
  // no slot and is taken out first.
  TQdbRltnIdxSet pending = Relations;
  RltnIdxSetExclude(pending, 0);
  TQdbEngineResult failed = TQdbEngineResult::Success();
  // A relation still used in one round may be free in a later one, when its user has closed. The
  // number of rounds is limited, because something that never lets go would keep the set from
  // becoming empty.
  for (int round = 0; round < kMaxRltnIdx && !RltnIdxSetIsEmpty(pending); ++round)
    for (TQdbRltnIdx i : TQdbRltnIdxMembers(pending)) {
      if (!GetRelation(i)) {
        RltnIdxSetExclude(pending, i);
        continue;
      }
      // A relation still in use answers too; only one that went counts.
      const TQdbEngineResult closed = TryCloseRelation(i, false, true);
      // Remembers the first relation that went but could not write everything. One that is merely
      // still in use keeps its slot, is tried again and is not reported.
      if (closed.Failed() && failed.Succeeded() && !GetRelation(i)) failed = closed;
    }
  FAdlModel->DropClosedStaticLinks();
  return failed;
}

// ----- link resolution -----

void TQdbCatalog::ResolveLinkColumns(TQdbRelation& Relation, TQdbRltnIdx RltnIdx) {
  Relation.HasLinkField = false;
  if (!Relation.ColumnDefs().HasLinkColumns()) return;
  for (int16_t n = 1; n <= Relation.GetColumnCount(); ++n) {
    const int16_t type = Relation.GetDataType(n);
    if (type == ctRelation) {
      TQdbAdlColumnDef& column = AdlColumn(Relation, n);
      // Reset before the look-up: if the relation table is no longer open, the continue below
      // leaves the column unresolved (0, and 255 for no index) and not pointing to a reused slot.
      column.LinkedRltnIdx = 0;
      column.RelatedRltnIdx = 0;
      column.LinkIndexNo = 255;
      column.LinkColumnNo = 0;
      const TQdbRltnIdx table = FindRltnIdx(Relation.CalcRelTableFileName(column.Name));
      TQdbRelation* relationTable = GetRelation(table);
      if (relationTable == nullptr) continue;
      column.LinkedRltnIdx = table;
      // The second column of a relation table links to the related table. "@" there means the
      // relation table itself.
      const std::u16string related =
          relationTable->GetColumnCount() >= 2 ? relationTable->GetLinkedTableName(2) : std::u16string();
      column.RelatedRltnIdx = related == u"@" ? table : FindRltnIdx(related);
      column.LinkIndexNo = relationTable->GetSysIndexNo(1);
      if (column.RelatedRltnIdx > 0) column.LinkedTable = GetRelation(column.RelatedRltnIdx)->StdName();
      // Reached only when the relation table is open. A link column, in contrast, sets the flag
      // even if its target is missing.
      Relation.HasLinkField = true;
    } else if (type == ctLink) {
      TQdbAdlColumnDef& column = AdlColumn(Relation, n);
      column.RelatedRltnIdx = 0;
      column.LinkColumnNo = 0;
      Relation.HasLinkField = true;
      // "@" stands for the table's own index, which needs no look-up by name.
      column.LinkedRltnIdx = column.LinkedTable == u"@" ? RltnIdx : FindRltnIdx(column.LinkedTable);
      column.LinkIndexNo = 255;
      // Looks for the first index that is led by this very column and not calculated. An index
      // over several columns qualifies only if its first level has column type 25. Without a match
      // the number stays 255.
      for (TQdbIndexNo i = Relation.GetFirstIndexNo(); i <= Relation.GetLastIndexNo(); ++i) {
        // An index whose definition lives only in its file (a user index) opens to tell it;
        // tables open their index files at their first use.
        const TQdbIndexFile* index = Relation.GetIndexFile(i);
        // Opening the index file comes last in the condition, so it happens only when the
        // definition cannot be had without it. IndexDef is read again afterwards.
        const TQdbSortDef* def =
            index && (index->IsOpen || (!index->IsLost && index->IndexDef() != nullptr) || Relation.CheckIndexOpen(i, true))
                ? index->IndexDef()
                : nullptr;
        if (def && !def->IsCalculated && def->LevelCount() >= 1 && def->Level(0).ColumnNo == n &&
            (def->LevelCount() == 1 || def->Level(0).ColumnType == 25)) {
          column.LinkIndexNo = i;
          break;
        }
      }
      if (column.LinkedRltnIdx > 0) RltnIdxSetInclude(Relation.DirectLinkSet, column.LinkedRltnIdx);
    }
  }
}

void TQdbCatalog::CheckFiles(TQdbRltnIdx Ab) {
  for (TQdbRltnIdx i : Occupied())
    if (i >= Ab) ResolveLinkColumns(*GetRelation(i), i);
}

void TQdbCatalog::UncheckFiles(TQdbRltnIdx Ab) {
  // Goes through the process-wide list and clears only the two relation indexes; names and index
  // numbers of the columns stay. A start below 1 is raised to 1.
  for (TQdbRltnIdx i = std::max<TQdbRltnIdx>(Ab, 1); i <= kMaxRltnIdx; ++i) {
    TQdbRelation* relation = RelationList().GetSessionRelation(Handle(), i);
    for (int16_t n = 1; relation && n <= relation->GetColumnCount(); ++n) {
      const int16_t type = relation->GetDataType(n);
      if (type != ctLink && type != ctRelation) continue;
      AdlColumn(*relation, n).LinkedRltnIdx = 0;
      AdlColumn(*relation, n).RelatedRltnIdx = 0;
    }
  }
}

// ----- the base tables' link -----

TQdbRltnIdx TQdbCatalog::TTableLink::FindRelation(const std::u16string& TableName) {
  return FCatalog.FindRltnIdx(TableName);
}

TQdbEngineResult TQdbCatalog::TTableLink::OpenRelation(const std::u16string& TableName, uint16_t Rights) {
  // An internal open: AdjustRights leaves the rights as passed, and the empty key makes OpenTable
  // use the database's own.
  return FCatalog.OpenTable(TableName, u"", Rights, true, false, true);
}

TQdbRelation* TQdbCatalog::TTableLink::GetRelation(TQdbRltnIdx RltnIdx) { return FCatalog.GetRelation(RltnIdx); }

TQdbEngineResult TQdbCatalog::TTableLink::CheckReferentialIntegrity(TQdbBaseTable& Table, TQdbForeignKeyDef& ForeignKey,
                                                                    TQdbConstRecordBytes Record) {
  return FCatalog.CheckReferentialIntegrity(Table, ForeignKey, Record);
}

TQdbEngineResult TQdbCatalog::TTableLink::ExecuteUpdateIntegrityRules(TQdbBaseTable& Table,
                                                                      TQdbConstRecordBytes NewRecord, bool Restrict,
                                                                      TQdbConstRecordBytes OldRecord) {
  return FCatalog.ExecuteUpdateIntegrityRules(Table, NewRecord, Restrict, OldRecord);
}

TQdbEngineResult TQdbCatalog::TTableLink::ExecuteDeleteIntegrityRules(TQdbBaseTable& Table, bool Restrict,
                                                                      TQdbConstRecordBytes Record) {
  return FCatalog.ExecuteDeleteIntegrityRules(Table, Restrict, Record);
}

bool TQdbCatalog::TTableLink::NamesAsParent(TQdbBaseTable& Table) { return FCatalog.NamesAsParent(Table); }

TQdbEngineResult TQdbCatalog::TTableLink::WaitReadFiles(const TQdbRltnIdxSet& Relations) {
  return FCatalog.WaitReadFiles(Relations);
}

void TQdbCatalog::TTableLink::EndReadFiles(const TQdbRltnIdxSet& Relations) { FCatalog.EndReadFiles(Relations); }

bool TQdbCatalog::TTableLink::MayBeInOtherCase(const std::u16string& FileName) {
  // Without a listing nothing is known about the folder, so the answer is true and the caller has
  // to look for itself. Only an existing listing can rule a file out.
  return !FCatalog.FFolderListing || FCatalog.FFolderListing->MayBeInOtherCase(FileName);
}
