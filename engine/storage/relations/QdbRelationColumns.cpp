// The relation as a whole: columns, the names of its files and indexes by table level, its
// index slots, and the creation, lazy opening, rebuilding and dropping of index files.
#include <algorithm>
#include <atomic>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/QdbRuleNaming.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Format.h"

namespace {

// Slots searched for a free one, by level.
int SlotCount(int16_t level) { return LevelFeatures(level).ColumnSlots; }

// The extension of a name with its dot ("" for none).
std::u16string_view ExtensionOf(std::u16string_view name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  // A dot to the left of the last slash belongs to a folder name: for "a.b/c" the dot is at 1 and
  // the slash at 3, so there is no extension.
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    return {};
  return name.substr(dot);
}

// The file name without folder and extension.
std::u16string_view BaseName(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  if (slash != std::u16string_view::npos) path = path.substr(slash + 1);
  // Only the last extension goes: "data/cust.old.qdbt" becomes "cust.old". A name without one
  // keeps its full length, because ExtensionOf then has size 0.
  return path.substr(0, path.size() - ExtensionOf(path).size());
}

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareTextBuiltIn(a, b) == 0; }

// A digit 1 to 9 as its number, else 0.
int DigitOf(char16_t c) { return c >= u'1' && c <= u'9' ? c - u'0' : 0; }

}  // namespace

// ----- life cycle -----

namespace qdb_rule_naming {

namespace {

// One counter for all relations of the process. It starts at 1, so a holder that remembers 0 finds
// a difference at its first comparison.
std::atomic<uint64_t> gEpoch{1};

}  // namespace

// The acquire load pairs with the release half of the increment in Changed: whoever sees a new
// number also sees the writes made before it.
uint64_t Epoch() noexcept { return gEpoch.load(std::memory_order_acquire); }

void Changed() noexcept { gEpoch.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace qdb_rule_naming

// Runs DoOpen and then brings the relation's own name and its link targets into standard form. A
// failed open is closed again here, so the caller gets the failure with the definitions already
// cleared.
TQdbEngineResult TQdbRelation::Open(bool Force) {
  IsRelFile = false;
  const TQdbEngineResult result = DoOpen(Force);
  // Raised before the result is looked at, since even a failed DoOpen may have altered
  // definitions. On failure Close raises it a second time.
  qdb_rule_naming::Changed();
  if (result.Failed()) {
    Close();
    return result;
  }
  SetStdName(CalcStdTableName(GetFullName()));
  // The link targets are rewritten in place, so that later comparisons by standard name can use
  // LinkedTable directly. Column definitions are counted from 0 here, while field numbers count
  // from 1.
  for (int i = 0; i < FColumnDefs.GetCount(); ++i)
    if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(FColumnDefs.GetColumnDef(i)))
      link->LinkedTable = CalcStdTableName(link->LinkedTable);
  return result;
}

// The definitions and the record buffer are discarded even if DoClose fails; its result is only
// passed on. The epoch moves last, after the old definitions are gone.
TQdbEngineResult TQdbRelation::Close() {
  const TQdbEngineResult result = DoClose();
  ClearDefinitions();
  FRecBuffer.clear();
  qdb_rule_naming::Changed();
  return result;
}

// ----- columns -----

std::u16string TQdbRelation::GetFieldName(int16_t FieldNo) const { return GetColumnDef(FieldNo)->Name; }
// Like the other accessors by FieldNo, this hands the number to GetColumnDef unchecked and uses
// the result at once: the caller must pass a valid field number.
int32_t TQdbRelation::GetFieldPos(int16_t FieldNo) const { return GetColumnDef(FieldNo)->Position; }
int16_t TQdbRelation::GetFieldSize(int16_t FieldNo) const { return GetColumnDef(FieldNo)->Size; }
bool TQdbRelation::GetHasNullByte(int16_t FieldNo) const { return IsOptionSet(FieldNo, kColumnHasNullByte); }
bool TQdbRelation::GetCalculated(int16_t FieldNo) const { return IsOptionSet(FieldNo, kColumnCalcRecomputed); }

bool TQdbRelation::IsOptionSet(int16_t FieldNo, uint32_t Option) const {
  return (GetColumnDef(FieldNo)->Options & Option) != 0;
}

// Both tests are needed: the cast proves that the definition has a LinkedTable, the type that the
// column is a link or relation. Everything else yields an empty string.
std::u16string TQdbRelation::GetLinkedTableName(int16_t FieldNo) const {
  const auto* link = dynamic_cast<const TQdbAdlColumnDef*>(GetColumnDef(FieldNo));
  const int16_t type = GetDataType(FieldNo);
  return link && (type == ctLink || type == ctRelation) ? link->LinkedTable : std::u16string();
}

// Returns the field number, counted from 1, or 0 if no column matches. With several matches the
// first wins; a hit at list position 2 gives 3.
int16_t TQdbRelation::FindColumn(const std::u16string& S, bool CaseSensitive) {
  for (int i = 0; i < FColumnDefs.GetCount(); ++i) {
    const std::u16string& name = FColumnDefs.GetColumnDef(i)->Name;
    if (CaseSensitive ? name == S : SameText(name, S)) return int16_t(i + 1);
  }
  return 0;
}

// Works by exclusion: a column type added later counts as indexable until it is listed here.
bool TQdbRelation::CanIndexColumnType(int16_t ColumnType) {
  return ColumnType != ctMemo && ColumnType != ctBlob && ColumnType != ctRelation &&
         ColumnType != ctWideMemo;
}

// One shared purpose is enough; an empty set of purposes gives false.
bool TQdbRelation::HasCalculationPurpose(const TQdbCalculationPurposes& Purposes) const {
  return (FCalculationPurposes & Purposes).any();
}

// An empty result stands for "no ID index": CreateSysIndexDef builds no definition from it. It
// arises without a record ID column, or when that column's definition carries no IndexSpec.
std::u16string TQdbRelation::IdIndexExpression() const {
  if (!HasRecordId()) return {};
  const auto* id = dynamic_cast<const TQdbRecordIdColumnDef*>(GetColumnDef(FRecordIdFieldNo));
  return id ? id->IndexSpec : std::u16string();
}

// HasRecordId must come first, because IsOptionSet looks up the column of FRecordIdFieldNo without
// a check of its own.
bool TQdbRelation::IdUnique() const {
  return HasRecordId() && IsOptionSet(FRecordIdFieldNo, kColumnUniqueIdInfo);
}

// ----- names -----

bool TQdbRelation::IsSameTableName(const std::u16string& TableName) {
  return HasStdName(TBuiltInName(CalcStdTableName(TableName)));
}

// With named relation tables, "cust.qdbt" and the column "Orders" give "cust!rel_Orders.qdbt", so
// equal column names in different tables stay apart. Other levels give "Orders.rel", which does
// not depend on the table name.
std::u16string TQdbRelation::CalcRelTableFileName(std::u16string_view TableStdName,
                                                  std::u16string_view RelationColumnName,
                                                  int16_t Level) {
  if (LevelFeatures(Level).NamedRelationTables)
    return std::u16string(TableStdName.substr(0, TableStdName.size() - ExtensionOf(TableStdName).size())) +
           u"!rel_" + std::u16string(RelationColumnName) + u".qdbt";
  return std::u16string(RelationColumnName) + u".rel";
}

std::u16string TQdbRelation::CalcRelTableFileName(const std::u16string& RelFieldName) {
  return CalcRelTableFileName(StdName(), RelFieldName, GetLevel());
}

// Numbers name the roles: -3 primary, -2 ID, -1 Inr, 1 to 9 the link columns in column order as
// CreateSysIndexDef counts them. SysIndexNameToNo reads the names back, so both must change
// together.
std::u16string TQdbRelation::GetSysIndexName(int No) {
  if (LevelFeatures(GetLevel()).NamedIndexes) {
    switch (No) {
      case -3: return u"sys_Primary";
      case -2: return u"sys_Id";
      case -1: return u"sys_Inr";
      default: return No >= 1 && No <= 9 ? u"sys_In" + std::u16string(1, char16_t(u'0' + No)) : u"";
    }
  }
  // At levels without named indexes the name derives from the table's file name, cut to 40
  // characters before the extension is added. Numbers without an extension of their own, such as
  // -3, get the bare base name.
  const std::u16string base(BaseName(GetFullName()).substr(0, 40));
  switch (No) {
    case -2: return base + u".id";
    case -1: return base + u".inr";
    default: return No >= 1 && No <= 9 ? base + u".in" + std::u16string(1, char16_t(u'0' + No)) : base;
  }
}

// Number 7 becomes "tmp007" with named indexes, otherwise "cust.$07" for a table "cust".
// GetIndexKind recognises temporary indexes by exactly these forms, and TempIndexNumber depends on
// the digit counts.
std::u16string TQdbRelation::CalcTempIndexName(int n) {
  if (LevelFeatures(GetLevel()).NamedIndexes) return Format(u"tmp%.3d", {n});
  return Format(u"%s.$%.2d", {std::u16string(BaseName(GetFullName())), n});
}

// Returns 0 for a name that is not temporary, which is unambiguous because CreateTempIndex numbers
// from 1. For "tmp012" the digits run 0, 1, 12.
int TQdbRelation::TempIndexNumber(std::u16string_view Name) {
  std::u16string_view digits;
  if (LevelFeatures(GetLevel()).NamedIndexes) {
    if (Name.substr(0, 3) == u"tmp") digits = Name.substr(3, 3);
  } else if (const size_t at = Name.rfind(u".$"); at != std::u16string_view::npos) {
    digits = Name.substr(at + 2, 2);
  }
  int n = 0;
  for (char16_t c : digits) {
    // A single character that is no digit rejects the whole name: "tmpabc" gives 0 and not a
    // partial number.
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// Derives the kind from the spelling of the name alone, without looking at the slots.
// CalcIndexFileName chooses the folder by it, so a change here also changes where files are looked
// for.
TQdbIndexKind TQdbRelation::GetIndexKind(std::u16string_view IndexName) {
  const std::u16string_view ext = ExtensionOf(IndexName);
  if (LevelFeatures(GetLevel()).NamedIndexes) {
    if (!ext.empty()) return tikUser;
    if (IndexName.size() >= 4 && SameText(IndexName.substr(0, 4), u"sys_")) {
      const std::u16string_view rest = IndexName.substr(4);
      // Tested before the numbered form, because "Inr" also begins with "In" and would otherwise
      // end up as a constraint index.
      if (SameText(rest, u"Id") || SameText(rest, u"Inr")) return tikAdl;
      if (rest.size() > 2 && SameText(rest.substr(0, 2), u"In")) {
        int n = 0;
        bool digits = true;
        for (char16_t c : rest.substr(2)) {
          digits = digits && c >= u'0' && c <= u'9';
          // The cap at 1000 keeps a long row of digits from overflowing; only "greater than 0"
          // matters afterwards. "sys_In12" gives 12 and is automatic, while "sys_In0" and
          // "sys_Index" fall through to tikConstraint.
          if (digits) n = std::min(n * 10 + (c - u'0'), 1000);
        }
        if (digits && n > 0) return tikAdl;
      }
      return tikConstraint;
    }
    return IndexName.substr(0, 3) == u"tmp" ? tikTemporary : tikUser;
  }
  // Must precede the next test: ".$$i" also has four characters with a '$' after the dot and would
  // be taken for a temporary index.
  if (ext.empty() || SameText(ext, u".ind") || SameText(ext, u".$$i")) return tikUser;
  if (ext.size() == 4 && ext[1] == u'$') return tikTemporary;
  if (SameText(ext, u".inr") || SameText(ext, u".id")) return tikAdl;
  if (ext.size() == 4 && SameText(ext.substr(0, 3), u".in") && DigitOf(ext[3]) > 0) return tikAdl;
  return tikUnknown;
}

// The reverse of GetSysIndexName. Without named indexes only the extension counts, so the base
// name is not compared with the table's; a name that fits nothing gives kNoSysIndex.
int TQdbRelation::SysIndexNameToNo(std::u16string_view Name) {
  if (LevelFeatures(GetLevel()).NamedIndexes) {
    if (SameText(Name, u"sys_Inr")) return -1;
    if (SameText(Name, u"sys_Id")) return -2;
    if (SameText(Name, u"sys_Primary")) return -3;
    if (Name.size() == 7 && SameText(Name.substr(0, 6), u"sys_In") && DigitOf(Name[6]) > 0)
      return DigitOf(Name[6]);
    return kNoSysIndex;
  }
  const std::u16string_view ext = ExtensionOf(Name);
  if (SameText(ext, u".inr")) return -1;
  if (SameText(ext, u".id")) return -2;
  if (ext.size() == 4 && SameText(ext.substr(0, 3), u".in") && DigitOf(ext[3]) > 0) return DigitOf(ext[3]);
  return kNoSysIndex;
}

// With named indexes the table name is put in front, so tables sharing a folder can have indexes
// of the same name: table "cust" and index "sys_Id" give "cust!sys_Id" plus the level's extension.
std::u16string TQdbRelation::CalcIndexFileName(const std::u16string& IndexName) {
  const std::u16string dir = GetPhysicalDirectory(GetIndexKind(IndexName));
  const std::u16string name = GetName();
  const TQdbLevelFeatures& features = LevelFeatures(GetLevel());
  if (features.NamedIndexes) {
    // One string built in place: a table's set-up names each of its indexes' files.
    std::u16string fileName;
    fileName.reserve(dir.size() + name.size() + 1 + IndexName.size() + features.IndexExtension.size());
    fileName.append(dir).append(name).append(u"!").append(IndexName).append(features.IndexExtension);
    return fileName;
  }
  // A name that brings its own extension is used as it is. Otherwise "byname" becomes
  // "byname.ind", or "byname.$$i" if the table's name starts with '~'.
  if (!ExtensionOf(IndexName).empty()) return dir + IndexName;
  return dir + IndexName + (!name.empty() && name[0] == u'~' ? u".$$i" : u".ind");
}

// ----- index slots -----

TQdbEngineResult TQdbRelation::GetIndexNo(const std::u16string& IndexName) {
  // Stays negative if a system name matches but its slot field holds no index, so that this case
  // ends in the same recorded failure as an unknown name.
  int16_t result = -1;
  const bool named = LevelFeatures(GetLevel()).NamedIndexes;
  // The system indexes' names ("sys_…", or the table's name with an extension) hold a
  // character that no other character compares equal to: a name without it is none of
  // them, and the search spares building theirs.
  const bool maybeSystem = IndexName.find(named ? u'_' : u'.') != std::u16string::npos;
  if (maybeSystem && named && SameText(IndexName, GetSysIndexName(-3))) result = FPrimIndexNo;
  else if (maybeSystem && SameText(IndexName, GetSysIndexName(-2))) result = FIdIndexNo;
  else if (maybeSystem && SameText(IndexName, GetSysIndexName(-1))) result = FInrIndexNo;
  else {
    // Without named indexes a user index may be asked for without its extension: "byname" is
    // searched as "byname.ind".
    const std::u16string name =
        !LevelFeatures(GetLevel()).NamedIndexes && ExtensionOf(IndexName).empty() ? IndexName + u".ind" : IndexName;
    for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
      TQdbIndexFile* index = GetIndexFile(i);
      if (index && index->IsSameName(name)) return TQdbEngineResult::Success(i);
    }
  }
  if (result < 0) return RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, {IndexName});
  return TQdbEngineResult::Success(result);
}

// For the special numbers this returns the remembered slot. A positive IndexType counts on from
// the highest of the three: with slots 0, 1 and 2, type 3 gives 2 + 3 = 5. The result is not
// checked for an index in that slot.
TQdbIndexNo TQdbRelation::GetSysIndexNo(int IndexType) {
  switch (IndexType) {
    case 0: return -1;
    case -3: return FPrimIndexNo;
    case -2: return FIdIndexNo;
    case -1: return FInrIndexNo;
    default: return TQdbIndexNo(std::max({FPrimIndexNo, FIdIndexNo, FInrIndexNo}) + IndexType);
  }
}

// Returns the lowest empty slot, or -1 when all slots of the level are taken; the caller must test
// for that before using the number.
TQdbIndexNo TQdbRelation::FindFreeIndexSlot() {
  for (int i = 0; i < SlotCount(GetLevel()); ++i)
    if (GetIndexFile(TQdbIndexNo(i)) == nullptr) return TQdbIndexNo(i);
  return -1;
}

// Builds the definition of an automatic index from the current columns, so OpenIndex can replace
// one that no longer fits. Returns null if the table has no column for this number or the ID
// expression cannot be compiled.
std::unique_ptr<TQdbSortDef> TQdbRelation::CreateSysIndexDef(int No) {
  std::unique_ptr<TQdbSortDef> def;
  if (No == -2) {
    const std::u16string description = IdIndexExpression();
    if (description.empty() || CalcIndexDefinition(description, IdUnique(), def).Failed()) return nullptr;
  } else if (No == -1) {
    if (!HasRecordId()) return nullptr;
    def = std::make_unique<TQdbSortDef>(GetSysIndexName(-1));
    def->AddLevel(TQdbSortItem{uint8_t(ctRecordId), FRecordIdFieldNo, 4, false});
  } else if (No >= 1 && No <= 9) {
    int seen = 0;
    for (int16_t c = 1; c <= GetColumnCount() && !def; ++c) {
      // The order of the tests matters: seen grows only for link columns without
      // kColumnUniqueIdInfo. With links in columns 2, 5 and 7, of which 5 has the option, No 2
      // skips 5 and picks column 7.
      if (GetDataType(c) != ctLink || IsOptionSet(c, kColumnUniqueIdInfo) || ++seen != No) continue;
      def = std::make_unique<TQdbSortDef>(GetSysIndexName(No));
      def->AddLevel(TQdbSortItem{uint8_t(ctLink), c, 4, false});
    }
    if (!def) return nullptr;
  } else {
    return nullptr;
  }
  // Needed for the ID index, whose definition comes from an expression text without the system
  // name. The item size follows last, when all levels are in place.
  def->SetName(GetSysIndexName(No));
  def->FSize = CalcIndexItemSize(*def, GetLevel());
  return def;
}

int32_t TQdbRelation::GetMaxIndexExpressionLength() { return LevelFeatures(GetLevel()).MaxIndexExpressionLength; }
int16_t TQdbRelation::GetMaxIndLevelCount() { return LevelFeatures(GetLevel()).IndexLevels; }
int32_t TQdbRelation::GetMaxIndSize() { return LevelFeatures(GetLevel()).MaxIndexSize; }

// ----- index operations -----

bool TQdbRelation::CheckIndexOpen(TQdbIndexNo IndexNo, bool) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr) return false;
  // The result of OpenIndex is dropped on purpose of the bool answer; IsOpen alone decides, and
  // the cause of a failure stays where OpenIndex recorded it.
  if (!index->IsOpen) OpenIndex(IndexNo);
  return index->IsOpen;
}

void TQdbRelation::CheckIndexOpen(TQdbIndexNo IndexNo) {
  // Throws the general NonCritical code, because OpenIndex has dealt with the details;
  // RequireIndexOpen is the variant that names the cause and the index.
  if (!CheckIndexOpen(IndexNo, true)) throw CreateEngineError(TQdbEngineCode::NonCritical);
}

void TQdbRelation::RequireIndexOpen(TQdbIndexNo IndexNo) {
  if (CheckIndexOpen(IndexNo, true)) return;
  const TQdbIndexFile* index = GetIndexFile(IndexNo);
  // Refused access is told apart from damage, so that the message names the file in the one case
  // and the index in the other. An empty slot is reported as corrupt with an empty name.
  if (index && index->AccessRefused())
    throw EQdbEngine(TQdbEngineCode::NoWriteAccess, {index->FileName()});
  throw EQdbEngine(TQdbEngineCode::IndexCorrupt,
                   index ? std::u16string_view(index->Name()) : std::u16string_view());
}

// Opens the index of a slot if needed. A lost index is refused at once. An automatic index that is
// missing, unreadable or inconsistent is built anew from the table, while a user index in that
// state is reported as a failure.
TQdbEngineResult TQdbRelation::OpenIndex(TQdbIndexNo IndexNo) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr)
    return FailWithError(TQdbEngineCode::IndexNotFoundOrInvalid,
                         {Format(u"#%d", {int32_t(IndexNo)})});
  // Success with 1 while the file still has to be opened.
  auto openOrLost = [&]() -> TQdbEngineResult {
    if (index->IsOpen) return TQdbEngineResult::Success();
    if (index->IsLost) return RecordFailure(TQdbEngineCode::IndexCorrupt, {index->Name()});
    return TQdbEngineResult::Success(1);
  };
  // Value 1 means "go on", so a state is final if it failed or has value 0.
  auto done = [](TQdbEngineResult state) { return state.Failed() || state.Value() == 0; };
  if (const TQdbEngineResult state = openOrLost(); done(state)) return state;
  // Opens the file and checks its definition against the columns.
  auto openChecked = [&]() -> TQdbEngineResult {
    if (const TQdbEngineResult locked = WaitRead(); locked.Failed()) return locked;
    // Asked again under the lock, since the state may have changed during the wait. This early
    // exit has to release the read lock itself.
    if (const TQdbEngineResult state = openOrLost(); done(state)) {
      EndRead();
      return state;
    }
    TQdbEngineResult opened = TQdbEngineResult::Success();
    ChangeIndexFile([&] { opened = index->Open(); });
    EndRead();
    if (opened.Failed()) return opened;
    TQdbSortDef& def = *index->IndexDef();
    // Comes before the check, because it can adjust the key type of a calculated index;
    // ErzeugeIndexFile keeps the same order.
    PrepareKeyCalculation(def);
    const bool sound = CheckIndexDefinition(def);
    // An automatic index that missed a key of a record change is built again below, like an
    // inconsistent one; a user index stays in use until RegenIndex rebuilds it.
    const bool rebuild = sound && index->IsAutomatic() && index->NeedsRebuild();
    if (sound && !rebuild) return TQdbEngineResult::Success();
    ChangeIndexFile([&] { index->Close(); });
    // Returned without IsLost and without a recorded error: for an automatic index this is only
    // the signal for the rebuild below, not a failure the user should see.
    if (rebuild) return TQdbEngineCode::InconsistentIndexDefinition;
    index->IsLost = true;
    return RecordFailure(TQdbEngineCode::InconsistentIndexDefinition, {index->Name()});
  };
  try {
    TQdbEngineResult result = openChecked();
    const bool automatic = index->IsAutomatic();
    // The columns may have changed since the definition was stored, so it is derived again. If
    // CreateSysIndexDef has none to offer, the existing definition stays.
    if (automatic && (result.Is(TQdbEngineCode::InconsistentIndexDefinition) || index->IndexDef() == nullptr)) {
      if (auto sysDef = CreateSysIndexDef(SysIndexNameToNo(index->Name())))
        index->SetIndexDefinition(std::move(sysDef));
    }
    if (automatic && (result.Is(TQdbEngineCode::InconsistentIndexDefinition) ||
                      result.Is(TQdbEngineCode::FileNotFoundOrAccessDenied) ||
                      result.Is(TQdbEngineCode::ErrorReadingFile) || result.Is(TQdbEngineCode::CannotOpenFile))) {
      const bool readOnly = index->ReadOnly();
      // The build has to write a new file, so the read-only flag is lifted for it and put back
      // before the index is opened again.
      index->SetReadOnly(false);
      // Without this reset openOrLost would refuse the reopening after a successful build.
      index->IsLost = false;
      result = ErzeugeIndexFile(IndexNo, GetCapacity(), false, nullptr);
      index->SetReadOnly(readOnly);
      // The build closes the file: open it again, so that the first use after a rebuild
      // finds the index open.
      if (result.Succeeded()) result = openChecked();
      if (result.Failed()) {
        ChangeIndexFile([&] { index->Close(); });
        // Marks the index so that later calls fail at once instead of trying the rebuild on every
        // access. DropTempIndexes may later remove such an automatic index.
        index->IsLost = true;
      }
    }
    return result;
  } catch (const EQdbEngine& e) {
    // Turns an engine exception into a recorded result, with the index closed and marked as lost.
    ChangeIndexFile([&] { index->Close(); });
    index->IsLost = true;
    return RecordFailure(e);
  }
}

TQdbEngineResult TQdbRelation::CreateIndex(const std::u16string& IndexName, const std::u16string& DefinitionText,
                                           bool Unique, int32_t Capacity, TQdbProgressFunc ProgFun) {
  std::unique_ptr<TQdbSortDef> def;
  if (const TQdbEngineResult result = CalcIndexDefinition(DefinitionText, Unique, def); result.Failed())
    return result;
  // The definition compiled from text gets its name only here; the overload below passes that name
  // on to NewIndex.
  def->SetName(IndexName);
  return CreateIndex(*def, Capacity, ProgFun);
}

// Both limits of the table level are checked before NewIndex is called, so a refusal changes
// nothing. The error carries the index specification as text.
TQdbEngineResult TQdbRelation::CreateIndex(const TQdbSortDef& IndexDef, int32_t Capacity,
                                           TQdbProgressFunc ProgFun) {
  if (IndexDef.LevelCount() > GetMaxIndLevelCount())
    return FailWithError(TQdbEngineCode::TooManyIndexLevels,
                         {CalcIndexSpecification(IndexDef, true, false, 0, false)});
  if (CalcIndexItemSize(IndexDef, GetLevel()) > GetMaxIndSize())
    return FailWithError(TQdbEngineCode::IndexDataTooLarge,
                         {CalcIndexSpecification(IndexDef, true, false, 0, false)});
  return NewIndex(IndexDef.Name(), IndexDef, Capacity, ProgFun);
}

// Tries the numbers 1 to 99 until one is free. If all are taken, the caller gets the result of the
// last attempt.
TQdbEngineResult TQdbRelation::CreateTempIndex(std::unique_ptr<TQdbSortDef> IndexDef) {
  TQdbEngineResult result = TQdbEngineCode::IndexFileExists;
  for (int n = 1; n <= 99; ++n) {
    result = NewIndex(CalcTempIndexName(n), *IndexDef, GetCapacity(), nullptr);
    // Only a name collision leads to the next number. Any other outcome, success or a different
    // error, ends the search, since another name would not change it.
    if (!result.Is(TQdbEngineCode::IndexFileExists) && !result.Is(TQdbEngineCode::IndexAlreadyOpen)) break;
  }
  return result;
}

// Does nothing for an index without calculation. For a calculated one the expression is bound
// first, and the key type is adjusted from the prepared calculation.
void TQdbRelation::PrepareKeyCalculation(TQdbSortDef& IndexDef) {
  if (!IndexDef.IsCalculated || IndexDef.Calculation() == nullptr) return;
  IndexDef.Calculation()->Prepare(FRltnIdx, {});
  AdjustCalculatedKeyType(*IndexDef.Calculation());
}

// The reading position of one bulk build, kept between the calls of GetBulkIndexItem. It refers to
// the index's definition without owning it, so the definition must outlive the build.
struct TQdbRelation::TBulkState {
  TQdbIndexNo IndexNo;
  const TQdbSortDef* Def;
  int32_t LastRecNo = 0;  // the last record read, 0 before the first batch
  bool Done = false;
  std::vector<uint8_t> Arena;           // the batch's items one after the other
  std::vector<std::pair<size_t, uint32_t>> Items;  // offset and used size, sorted
  // The next entry of Items to hand out; when it reaches the end, the batch is used up and a new
  // one is read.
  size_t Next = 0;
};

// Hands BulkInsert one item per call and returns false at the end. Memory stays bounded, because
// records are read in batches of about FBulkBatchBytes of key data.
bool TQdbRelation::GetBulkIndexItem(TBulkState& State, TQdbLongIndexInfo Item, int32_t& ItemSize) {
  if (State.Next == State.Items.size() && !State.Done) {
    // A new batch: the records after the last one read, in the data file's record order, so
    // that record numbers with gaps (a B+ data file) are neither skipped nor repeated.
    State.Arena.clear();
    State.Items.clear();
    State.Next = 0;
    const size_t itemSize = size_t(State.Def->FSize);
    std::vector<uint8_t> item(itemSize);
    int64_t keyBytes = 0;
    int32_t recNo = State.LastRecNo == 0 ? GetFirstRecordNo() : GetNextRecordNo(State.LastRecNo);
    // The limit is tested before each record, so a batch can exceed it by its last key. An end of
    // the records leaves recNo at 0 or below, which is told apart from a full batch after the
    // loop.
    for (; recNo > 0 && keyBytes < FBulkBatchBytes; recNo = GetNextRecordNo(recNo)) {
      // An exception is needed here: returning false would look like the regular end and leave an
      // index with missing records.
      if (ReadRecord(recNo, FRecBuffer).Failed()) throw CreateEngineError(TQdbEngineCode::NonCritical);
      const size_t keyLength = CalcIndexInfo(FRecBuffer, *State.Def, recNo, item);
      // Fixed-size items always travel whole (the B-tree takes its full item size).
      const size_t used = State.Def->IsVarSize ? std::min(itemSize, keyLength + 4) : itemSize;
      // Offsets are stored instead of pointers, because the arena may move in memory as it grows.
      State.Items.emplace_back(State.Arena.size(), uint32_t(used));
      State.Arena.insert(State.Arena.end(), item.begin(), item.begin() + std::ptrdiff_t(used));
      keyBytes += int64_t(keyLength);
      State.LastRecNo = recNo;
    }
    if (recNo <= 0) State.Done = true;
    // Sorts within this batch only; the items of the next batch may again start with smaller keys.
    SortIndexItems(State.Arena, State.Items, *State.Def);
  }
  // Also covers an empty table and a new batch that found no further records.
  if (State.Next == State.Items.size()) return false;
  const auto [offset, used] = State.Items[State.Next++];
  std::copy_n(State.Arena.begin() + std::ptrdiff_t(offset), used, Item.begin());
  ItemSize = int32_t(used);
  return true;
}

// Fills an index from all records of the table, either into new storage or, with Repair, into the
// existing file after emptying it. The index is closed afterwards, whether or not the insertion
// succeeded, so callers must open it before use.
TQdbEngineResult TQdbRelation::ErzeugeIndexFile(TQdbIndexNo IndexNo, int32_t Capacity, bool Repair,
                                                TQdbProgressFunc ProgFun) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr || index->IndexDef() == nullptr)
    return FailWithError(TQdbEngineCode::IndexNotFoundOrInvalid,
                         {Format(u"#%d", {int32_t(IndexNo)})});
  if (!Repair) {
    // The definition is checked before the file exists: a refusal leaves no file behind.
    PrepareKeyCalculation(*index->IndexDef());
    if (!CheckIndexDefinition(*index->IndexDef())) return TQdbEngineCode::NonCritical;
    if (Capacity < 1) Capacity = GetCapacity();
    const TQdbEngineResult created = index->NewStorage(GetLevel(), index->CalcPageSizeForCapacity(Capacity));
    if (created.Failed()) return created;
  } else if (CheckIndexOpen(IndexNo, false)) {
    index->Clear_Index();
  } else {
    return TQdbEngineCode::NonCritical;
  }
  // A new build only reads the table and takes the read lock; a repair takes the write lock. The
  // release at the end must follow the same choice.
  if (const TQdbEngineResult locked = Repair ? WaitWrite() : WaitRead(); locked.Failed()) return locked;
  // The buffer is shared by the whole relation and emptied by Close, so it may be too small here.
  // A larger one is kept.
  if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
  TBulkState state{IndexNo, index->IndexDef(), 0, false, {}, {}};
  const TQdbEngineResult result = index->BulkInsert(
      GetRecordCount(),
      [&](TQdbLongIndexInfo item, int32_t& size) { return GetBulkIndexItem(state, item, size); },
      ProgFun);
  // Flushed before closing, and both while the lock is still held.
  index->Flush();
  index->Close();
  if (Repair) EndWrite(); else EndRead();
  return result;
}

void TQdbRelation::DropIndexFile(TQdbIndexNo IndexNo) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr) return;
  // File system and file name are fetched while the index is still in its slot; after RemoveInd
  // the index is no longer touched. The file is deleted last, when it is closed.
  TvnFileSystem* fileSystem = GetIndexFileSystem(index->Kind());
  const std::u16string fileName = index->FileName();
  if (index->IsOpen) {
    // Pending changes are discarded rather than written, as the file is about to be deleted.
    index->Undo();
    index->Close();
  }
  RemoveInd(IndexNo);
  if (fileSystem) fileSystem->DeleteFile(fileName);
}

// Removes temporary indexes that CanDropIndex releases, and automatic ones marked as lost. Returns
// false if there is nothing to remove or exclusive access is not granted.
bool TQdbRelation::DropTempIndexes() {
  auto droppable = [this](TQdbIndexNo i) {
    TQdbIndexFile* index = GetIndexFile(i);
    if (index == nullptr) return false;
    if (index->Kind() == tikTemporary) return CanDropIndex(i, tikTemporary).Succeeded();
    return index->IsAutomatic() && index->IsLost;
  };
  bool any = false;
  // A first look without exclusive access, ending at the first hit, spares the request for it when
  // nothing is to be done.
  for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo() && !any; ++i) any = droppable(i);
  if (!any || CheckExclusive().Failed()) return false;
  for (int i = 50; i >= 0; --i) {
    // Each slot is tested anew, because the first look stopped early and ran before exclusive
    // access was held. Going downwards, the slots still to be visited lie below the one just
    // removed.
    if (!droppable(TQdbIndexNo(i))) continue;
    DropIndexFile(TQdbIndexNo(i));
    IndexRemoved(TQdbIndexNo(i));
  }
  EndExclusive();
  return true;
}

// ----- errors -----

EQdbEngine TQdbRelation::CreateEngineError(TQdbEngineCode Code,
                                           std::initializer_list<FormatArg> Args) {
  return EQdbEngine(Code, Args);
}

TQdbEngineResult TQdbRelation::FailWithError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  // The specific code and its arguments go to the services; the caller only receives NonCritical.
  // RecordFailure instead returns what the services answer, or the code itself without services.
  if (FServices) FServices->SetLastError(Code, Args);
  return TQdbEngineCode::NonCritical;
}

TQdbEngineResult TQdbRelation::RecordFailure(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  return FServices ? FServices->RecordFailure(Code, Args) : Code;
}

TQdbEngineResult TQdbRelation::RecordFailure(const EQdbEngine& Error) {
  return FServices ? FServices->RecordFailure(Error) : TQdbEngineCode(Error.Code());
}
