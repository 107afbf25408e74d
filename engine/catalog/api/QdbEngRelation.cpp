/*
 * Implements the interface's calls on one relation handle: queries about its definition, and
 * changes such as building indexes, restructuring and closing. Each call hands OnRelation or
 * OnBaseTable two lambdas, one working on the local session and relation, the other forwarding to
 * the remote session. The local side turns engine results into interface codes, and text goes back
 * cut to the caller's limit or into the slots of a record. Helpers at the top hold the longer
 * local work. They share the catalog's link model, whose primary relation QdbRltnGetMasterLink
 * changes for the length of one call.
 */
#include "engine/catalog/api/QdbEngRelation.h"

#include <algorithm>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/catalog/api/QdbEngDefinitions.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

namespace {

// A call on a base table: Local gets the session and the table; another relation gives -17.
template <class R = int16_t, class Local, class Remote>
R OnBaseTable(int16_t RltnHdl, Local&& OnLocal, Remote&& OnRemote, R Invalid = kQdbErrInvalidRelationHandle) {
  // Invalid is passed on to OnRelation only. A relation that is found but is not a base table gets
  // kQdbErrInvalidRelationHandle even when the caller chose another code for Invalid, as
  // QdbRltnDeleteFulltextIndex does.
  return OnRelation<R>(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation& relation) {
        TQdbBaseTable* table = dynamic_cast<TQdbBaseTable*>(&relation);
        // FlatAnswer brings OnLocal's result to R, so that a local lambda may return a plain
        // number or a TQdbInterfaceResult and both arms still have one type.
        return table ? FlatAnswer<R>(OnLocal(session, *table)) : R(kQdbErrInvalidRelationHandle);
      },
      OnRemote, Invalid);
}

// A list of names each followed by a zero character, and one more zero, cut to MaxLen
// characters with a zero as the last one.
void CopyNameList(std::u16string& Dest, const std::vector<std::u16string>& Names, int16_t MaxLen) {
  // The names "AB" and "C" give AB, zero, C, zero, zero: six characters. No names give a single
  // zero.
  std::u16string list;
  for (const std::u16string& name : Names) list.append(name).push_back(u'\0');
  list.push_back(u'\0');
  CopyText(Dest, list, MaxLen);
  // Restores the closing zero after a cut. With the six characters above and MaxLen 4, the cut
  // leaves AB, zero, C, and the C is overwritten, so a reader sees only the whole name "AB". The
  // test for empty protects back() when MaxLen leaves no room at all.
  if (!Dest.empty() && Dest.size() < list.size()) Dest.back() = u'\0';
}

// The relation column n as a link or relation column.
const TQdbAdlColumnDef* AdlColumn(TQdbRelation& Relation, int16_t FieldNo) {
  // The cast gives nullptr for a column definition of another kind, so a result has to be tested
  // unless the number came from RelationColumns.
  return dynamic_cast<const TQdbAdlColumnDef*>(Relation.GetColumnDef(FieldNo));
}

// The numbers of the Relation columns.
std::vector<int16_t> RelationColumns(TQdbRelation& Relation) {
  std::vector<int16_t> columns;
  // Column numbers start at 1. Testing AdlColumn here is what lets the loops over this list
  // dereference AdlColumn(...) without a test of their own; dropping it would expose them to a
  // null pointer.
  for (int16_t n = 1; n <= Relation.GetColumnCount(); ++n)
    if (Relation.GetDataType(n) == ctRelation && AdlColumn(Relation, n)) columns.push_back(n);
  return columns;
}

// Both names are brought to the standard form first, so two spellings that share one standard form
// count as the same table.
bool SameTableName(std::u16string_view Name1, std::u16string_view Name2) {
  return CompareTextBuiltIn(TQdbRelation::CalcStdTableName(Name1), TQdbRelation::CalcStdTableName(Name2)) == 0;
}

// The Relation column of Relation whose relation table is RelTable; empty when none.
std::u16string FindRelationColumnByRelTable(TQdbRelation& Relation, TQdbRelation& RelTable) {
  // Columns are tried in ascending order and the first match wins, should two Relation columns
  // have the same relation table.
  for (int16_t n : RelationColumns(Relation)) {
    const std::u16string name = Relation.GetFieldName(n);
    if (SameTableName(Relation.CalcRelTableFileName(name), RelTable.StdName())) return name;
  }
  return {};
}

// Finds the relation that RltnIdx hangs on and describes the link from both sides. On success the
// value is the parent's handle, or 0 when there is none. The result depends on the model's primary
// relation, which QdbRltnGetMasterLink uses to steer it.
TQdbInterfaceResult GetParentRltn(TQdbCatalog& Catalog, TQdbRltnIdx RltnIdx, std::u16string& ParentFields,
                                  std::u16string& ChildFields, int16_t ParentMaxLen, int16_t ChildMaxLen) {
  TQdbAdlModel& model = Catalog.AdlModel();
  TQdbRltnIdx parent = model.GetParentRltnIdx(RltnIdx);
  // Without a parent the call succeeds and leaves both texts as the caller passed them.
  if (parent < 1) return TQdbResultCode::NoError;
  std::u16string parentText, childText;
  TQdbRelation& relation = *Catalog.GetRelation(RltnIdx);
  TQdbRelation* relTable = Catalog.GetRelation(parent);
  // A relation table between child and parent is normally stepped over. If it is itself the
  // primary relation, it is reported as the parent and described by its indexes like an ordinary
  // table.
  if (relTable && relTable->IsRelFile && parent != model.PrimaryRltnIdx()) {
    // The link runs through a Relation column: the parent reported is the relation table's
    // own parent.
    parent = model.GetParentRltnIdx(parent);
    // Decides which side owns the Relation column. If the relation table's first column links to
    // this relation, the column is searched here and only childText can be filled; otherwise it is
    // searched in the reported parent and only parentText can be filled. The other text stays
    // empty.
    if (relTable->GetColumnCount() >= 1 && relation.IsSameTableName(relTable->GetLinkedTableName(1))) {
      childText = FindRelationColumnByRelTable(relation, *relTable);
    } else if (TQdbRelation* reported = Catalog.GetRelation(parent)) {
      parentText = FindRelationColumnByRelTable(*reported, *relTable);
    }
  } else {
    // A link index that cannot be opened is the interface's unavailable index.
    TQdbEngineResult described = model.GetParentIndexDesc(RltnIdx, parent, parentText);
    // The child side is asked only after the parent side succeeded, so the failure translated
    // below is the first one that occurred.
    if (described.Succeeded()) described = model.GetChildIndexDesc(RltnIdx, parent, childText);
    if (described.Failed()) return InterfaceResultOf(described, TQdbResultCode::IndexNotAvailable);
  }
  // Both lengths are checked before either text is assigned, so the caller gets both or neither.
  // Unlike the calls that use CopyText, this one does not cut: ten characters fit a limit of 10,
  // eleven answer BufferTooSmall.
  if (int32_t(childText.size()) > ChildMaxLen || int32_t(parentText.size()) > ParentMaxLen)
    return TQdbResultCode::BufferTooSmall;
  ParentFields = parentText;
  ChildFields = childText;
  // After a relation table has been stepped over, parent may be below 1 because that table has no
  // parent of its own. The value is then 0, although childText may have been filled.
  return TQdbInterfaceResult::Success(parent > 0 ? Catalog.CalcRltnHdl(parent) : 0);
}

// With a name, one index is rebuilt. With an empty name, the table's indexes are regenerated and
// then those of the relation tables behind its Relation columns.
TQdbInterfaceResult RefreshIndexes(TQdbCatalog& Catalog, TQdbBaseTable& Table, std::u16string_view IndexName,
                                   TQdbProgressFunc ProgFun) {
  if (!IndexName.empty()) {
    const TQdbEngineResult indexNo = Table.GetIndexNo(std::u16string(IndexName));
    if (indexNo.Failed()) return TQdbResultCode::NoIndex;
    // The index is built with the capacity the table already has, so a refresh does not alter it.
    return Table.ErzeugeIndexFile(TQdbIndexNo(indexNo.Value()), Table.GetCapacity(), true, ProgFun).Failed()
               ? TQdbInterfaceResult(TQdbResultCode::Engine)
               : TQdbResultCode::NoError;
  }
  bool failed = Table.RegenIndex(ProgFun).Failed();
  // RegenIndex stands to the left of || on purpose: with the operands swapped, one failure would
  // skip the remaining relation tables. As written, each one that is a base table is regenerated,
  // and an earlier failure is still remembered. LinkedRltnIdx leads to the relation table, whereas
  // RelatedRltnIdx leads to the dictionary.
  for (int16_t n : RelationColumns(Table))
    if (auto* relTable = dynamic_cast<TQdbBaseTable*>(Catalog.GetRelation(AdlColumn(Table, n)->LinkedRltnIdx)))
      failed = relTable->RegenIndex(ProgFun).Failed() || failed;
  return failed ? TQdbInterfaceResult(TQdbResultCode::Engine) : TQdbResultCode::NoError;
}

// The local session of the engine behind a relation call; nullptr for another kind of local
// session.
TQdbLocalSession* EngineSession(IQdbCursorSession& Session) { return dynamic_cast<TQdbLocalSession*>(&Session); }

// The mode bits of the full-text builder for a definition.
int16_t FullTextMode(const TQdbFullTextDefinition& Definition) {
  // Mind the second flag, which is inverted: bit 2 is set when new words are not to be included.
  // UseExistingIndexTable and ScanHtml set with the other three false give 1 + 2 + 8 = 11; a
  // definition with all five false gives 2, not 0.
  return int16_t((Definition.UseExistingIndexTable ? 1 : 0) | (Definition.IncludeNewWords ? 0 : 2) |
                 (Definition.MinimalMode ? 4 : 0) | (Definition.ScanHtml ? 8 : 0) | (Definition.ScanRTF ? 16 : 0));
}

// The column names of the definition's list as the builder's comma-separated list; an empty
// list stays empty.
std::u16string FieldListText(const TQdbFullTextDefinition& Definition) {
  // The comma goes in front of a name once there is text before it, so the names A and B become
  // "A,B" with no comma at the end.
  std::u16string text;
  for (const std::u16string& name : Definition.FieldNames()) {
    if (!text.empty()) text += u',';
    text += name;
  }
  return text;
}

// Builds the index that ties a Relation column of this relation to a dictionary table. The
// dictionary, the column and the relation table are checked in that order before the builder runs,
// so a refused call has built nothing. The definition is both input and output: its three counters
// are overwritten after the build.
TQdbInterfaceResult CreateOlderFullTextIndex(TQdbLocalSession& Session, TQdbRelation& Relation,
                                             TQdbRltnIdx RltnIdx, TQdbFullTextDefinition& Definition,
                                             TQdbProgressFunc Progress) {
  TQdbCatalog& catalog = Session.Catalog();
  // The dictionary is looked up by name among the catalog's relations; 0 or a negative index means
  // it was not found.
  const TQdbRltnIdx dictionary = catalog.FindRltnIdx(std::u16string(SlotText(Definition.IndexTable)));
  if (dictionary <= 0) return TQdbResultCode::InvalidRelationHandle;
  const std::u16string columnName(SlotText(Definition.Relation));
  const int16_t fieldNo = Relation.FindColumn(columnName, false);
  const TQdbAdlColumnDef* column =
      fieldNo > 0 && Relation.GetDataType(fieldNo) == ctRelation ? AdlColumn(Relation, fieldNo) : nullptr;
  // Being a Relation column is not enough: it must point to the very dictionary named in the
  // definition, or the build would join tables that do not belong together. The column's name is
  // recorded with the engine error, since the returned code alone does not say which column was
  // meant.
  if (column == nullptr || column->RelatedRltnIdx != dictionary) {
    Session.Services().SetLastError(TQdbEngineCode::UnknownIdentifier, columnName);
    return TQdbResultCode::UnknownColumn;
  }
  if (catalog.GetRelation(column->LinkedRltnIdx) == nullptr) return TQdbResultCode::InvalidRelationHandle;
  const std::u16string maskName(SlotText(Definition.MaskField));
  // A negative answer from FindColumn is raised to 0, the value that an empty mask name gives as
  // well. A mask name that is not found therefore does not stop the build.
  const int16_t mask = maskName.empty() ? int16_t(0) : std::max<int16_t>(Relation.FindColumn(maskName, false), 0);
  TRelationFullTextCounts counts;
  const TQdbEngineResult built = Session.Operations().Tools().CreateFullTextIndex(
      RltnIdx, columnName, FieldListText(Definition), std::u16string(SlotText(Definition.ExtendedCharSet)),
      Definition.MaxReference, std::u16string(SlotText(Definition.ContraIndex)), mask, FullTextMode(Definition),
      Definition.WorkStep, Progress, counts);
  // The counters are copied before the result is looked at, so the definition receives them after
  // a failed build too.
  Definition.RecordsRead = counts.RecordsRead;
  Definition.SizeOfIndexTable = counts.DictionarySize;
  Definition.SizeOfRelTable = counts.RelationSize;
  // Cursors standing on the dictionary are sent back to the first record, after a failed build as
  // well, so that none keeps a position from before it. The catalog's address is compared along
  // with the index, because an index number has meaning only within its own catalog.
  for (int16_t handle = 1; handle <= TQdbCursorTable::kMaxCursors; ++handle)
    if (TQdbCursor* cursor = CursorTable().Get(handle); cursor && &cursor->Catalog() == &catalog &&
                                                        cursor->RltnIdx() == dictionary)
      cursor->First();
  // The relation table's row count stays the builder's: the call answers 0.
  return built.Failed() ? TQdbInterfaceResult(TQdbResultCode::Engine) : TQdbResultCode::NoError;
}

// Translates the interface's description of a table into an engine definition and has the engine
// alter the table. The refusals before AlterTable leave the table as it was.
TQdbInterfaceResult Restructure(TQdbLocalSession& Session, TQdbBaseTable& Table, TQdbRltnIdx RltnIdx,
                                const TQdbTableInfo& TableInfo, std::u16string_view NewKey,
                                std::span<const TQdbFieldSpec> Fields, std::span<const TQdbKeySpec> Keys,
                                std::span<const TQdbCheckSpec> Checks, std::span<const TQdbIntegrityRuleSpec> Rules,
                                TQdbProgressFunc ProgFun) {
  TQdbServices& services = Session.Services();
  const int16_t level = ValidTableLevel(TableInfo.Level);
  // The level tested is the new one, not the table's present one. If it has no constraints, a
  // single key, check or rule is enough to refuse the whole call, rather than dropping them
  // silently.
  if (!LevelFeatures(level).Constraints && (!Keys.empty() || !Checks.empty() || !Rules.empty())) {
    services.SetLastError(TQdbEngineCode::FeatureNotSupportedByLevel,
                          {FormatArg(std::u16string_view(Table.FileName())),
                           FormatArg(std::u16string_view(u"Checks"))});
    return TQdbResultCode::RestructureFailed;
  }
  TQdbTableDefinition definition;
  definition.Collation = SlotText(TableInfo.Language);
  definition.EncryptionMethod = TQdbEncryptionMethod(TableInfo.EncryptionMethod);
  definition.Key = NewKey;
  definition.Level = level;
  definition.Capacity = TableInfo.Capacity;
  // Declared beside the definition it is attached to, so both stay alive until AlterTable has
  // returned; keep it out of any narrower scope.
  TQdbSpecLists lists;
  // Build receives the table's present level as well as the new one, because the field and
  // constraint specifications are taken from one to the other. If it fails, the definition is not
  // used.
  if (!lists.Build(Fields, Keys, Checks, Rules, Table.GetLevel(), level, definition.Collation, services))
    return TQdbResultCode::RestructureFailed;
  lists.Attach(definition);
  // The transfer vector is filled from the same field specifications as the definition, so both
  // describe the same columns. Passing different lists to the two would break the match between
  // old and new data.
  auto transfer = std::make_unique<TQdbTransferVector>();
  FillTransferVector(Fields, *transfer);
  const TQdbEngineResult altered =
      Session.Operations().Restructure().AlterTable(RltnIdx, definition, *transfer, ProgFun);
  // Whatever made AlterTable fail, the caller sees RestructureFailed; the engine's own result code
  // is not part of the answer.
  return altered.Failed() ? TQdbInterfaceResult(TQdbResultCode::RestructureFailed) : TQdbResultCode::NoError;
}

}  // namespace

// ----- definition queries -----

int16_t QdbRltnGetName(int16_t RltnHdl, std::u16string& Name, int16_t TextLen, uint16_t FullName) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // Any nonzero FullName asks for the full name. A name longer than TextLen is cut, and the
        // answer is still 0.
        CopyText(Name, FullName != 0 ? relation.GetFullName() : relation.GetName(), TextLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetName(RltnHdl, Name, TextLen, FullName); });
}

int16_t QdbRltnGetTableInfo(int16_t RltnHdl, TQdbTableInfo& TableInfo) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbBaseTable& table) {
        SetSlotText(TableInfo.FileName, table.FileName());
        TableInfo.Level = table.GetLevel();
        SetSlotText(TableInfo.Language, table.GetCollationName());
        TableInfo.EncryptionMethod = uint8_t(table.GetEncryptionMethod());
        TableInfo.Capacity = table.GetCapacity();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        // The two texts travel through local strings and reach the record only when the remote
        // call succeeded. Level, encryption method and capacity are passed by reference, so the
        // remote call can write to them directly.
        std::u16string fileName, language;
        const int16_t result = remote.QdbRltnGetTableInfo(RltnHdl, fileName, TableInfo.Level, language,
                                                          TableInfo.EncryptionMethod, TableInfo.Capacity);
        if (result >= 0) {
          SetSlotText(TableInfo.FileName, fileName);
          SetSlotText(TableInfo.Language, language);
        }
        return result;
      });
}

// The count and the error codes share one return value. A negative local count is therefore raised
// to 0, so that it cannot be mistaken for an error.
int32_t QdbRltnRecordCount(int16_t RltnHdl) {
  return OnRelation<int32_t>(
      RltnHdl, [](IQdbCursorSession&, TQdbRelation& relation) { return std::max(relation.GetRecordCount(), 0); },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnRecordCount(RltnHdl); }, kQdbErrInvalidTableHandle);
}

int16_t QdbRltnGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        std::u16string names;
        // Index numbers may have gaps, and those without an index file are skipped. The separator
        // depends on the text so far, not on the number: if 1 is A, 2 is missing and 3 is B, the
        // list is "A,B". A cut at MaxLen can fall inside a name.
        for (TQdbIndexNo i = relation.GetFirstIndexNo(); i <= relation.GetLastIndexNo(); ++i)
          if (const TQdbIndexFile* index = relation.GetIndexFile(i)) {
            if (!names.empty()) names += u',';
            names += index->Name();
          }
        CopyText(Names, names, MaxLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetIndexNames(RltnHdl, Names, MaxLen); });
}

// A successful answer carries the kind of index: 2 for the primary key, 1 for another unique
// index, 0 for the rest. Negative values are errors, so callers must not treat nonzero as failure.
int16_t QdbRltnGetIndexDesc(int16_t RltnHdl, std::u16string_view Name, std::u16string& Desc, int16_t MaxLen,
                            int16_t Readable, int16_t IncludeLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        const TQdbEngineResult found = relation.GetIndexNo(std::u16string(Name));
        if (found.Failed()) return kQdbErrNoIndex;
        const TQdbIndexNo indexNo = TQdbIndexNo(found.Value());
        // The index must be open before its specification is read; one that exists but cannot be
        // opened gets a code of its own, distinct from an unknown name.
        if (!relation.CheckIndexOpen(indexNo, true)) return kQdbErrIndexNotAvailable;
        // Readable goes in twice, once straight and once negated, so exactly one of the two
        // switches is on.
        CopyText(Desc,
                 relation.GetIndexSpecification(indexNo, Readable != 0, Readable == 0, IncludeLen != 0 ? 1 : 0, false),
                 MaxLen);
        const TQdbIndexFile& index = *relation.GetIndexFile(indexNo);
        // The primary key is tested first; the other way round, one that is also unique would be
        // reported as 1.
        return index.IsPrimaryKey() ? int16_t(2) : index.Unique() ? int16_t(1) : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbRltnGetIndexDesc(RltnHdl, Name, Desc, MaxLen, Readable, IncludeLen);
      });
}

int16_t QdbRltnGetRealIndexName(int16_t RltnHdl, std::u16string_view IndexName, std::u16string& RealIndexName,
                                int16_t MaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // Standard exceptions are turned into kQdbErrEngine here, so they do not leave the local
        // lambda. An empty result means that no index matched, and RealIndexName then keeps its
        // old content.
        try {
          const std::u16string real = relation.GetRealIndexName(std::u16string(IndexName));
          if (real.empty()) return kQdbErrNoIndex;
          CopyText(RealIndexName, real, MaxLen);
          return int16_t(0);
        } catch (const std::exception&) {
          return kQdbErrEngine;
        }
      },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::QdbRltnGetRealIndexName(); });
}

int16_t QdbRltnGetCheckCount(int16_t RltnHdl) {
  return OnRelation(
      RltnHdl, [](IQdbCursorSession&, TQdbRelation& relation) { return int16_t(relation.GetConstraintCount()); },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetCheckCount(RltnHdl); });
}

int16_t QdbRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TQdbCheckSpec& CheckSpec) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // Checks are counted from 0: with three of them, 0 to 2 are valid.
        // QdbRltnGetIntegrityRuleSpec counts from 1, so a loop cannot be carried over from one
        // call to the other unchanged.
        if (Index < 0 || Index >= relation.GetConstraintCount()) return kQdbErrNoIndex;
        const TQdbCheckDef& check = *relation.GetConstraint(Index);
        SetSlotText(CheckSpec.Name, check.Name());
        // The stored condition is turned back into text according to the table's level, so the
        // same check may read differently at another level.
        SetSlotText(CheckSpec.SearchCondition, TQdbServices::GetConditionDef(check.Condition(), relation.GetLevel()));
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetCheckSpec(RltnHdl, Index, CheckSpec); });
}

int16_t QdbRltnGetIntegrityRuleCount(int16_t RltnHdl) {
  return OnRelation(
      RltnHdl,
      [](IQdbCursorSession&, TQdbRelation& relation) { return int16_t(relation.GetIntegrityRuleCount()); },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetIntegrityRuleCount(RltnHdl); });
}

int16_t QdbRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, TQdbIntegrityRuleSpec& IntegrityRuleSpec) {
  TQdbIntegrityRuleSpec& description = IntegrityRuleSpec;
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // Rules are counted from 1 here but from 0 in the relation: with three rules, 1 to 3 are
        // valid and read entries 0 to 2. An index outside the range answers kQdbErrUnknownColumn,
        // not the kQdbErrNoIndex of the check call.
        if (Index < 1 || Index > relation.GetIntegrityRuleCount()) return kQdbErrUnknownColumn;
        const TQdbForeignKeyDef& rule = *relation.GetIntegrityRule(Index - 1);
        SetSlotText(description.Name, rule.Name());
        SetSlotText(description.MasterTable, rule.ParentTableName());
        SetSlotText(description.MasterIndexSpec, rule.ParentColumnNamesStr());
        SetSlotText(description.IndexSpec, rule.ColumnNamesStr());
        description.InsertAction = int16_t(rule.UpdateAction());
        description.UpdateAction = int16_t(rule.UpdateAction());
        description.DeleteAction = int16_t(rule.DeleteAction());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        // The four texts are held back until the call has succeeded, so an error leaves the
        // record's text slots alone. The three actions are handed over by reference and have no
        // such protection.
        std::u16string name, masterTable, masterIndexSpec, indexSpec;
        const int16_t result =
            remote.QdbRltnGetIntegrityRuleSpec(RltnHdl, Index, name, masterTable, masterIndexSpec, indexSpec,
                                               description.InsertAction, description.UpdateAction, description.DeleteAction);
        if (result >= 0) {
          SetSlotText(description.Name, name);
          SetSlotText(description.MasterTable, masterTable);
          SetSlotText(description.MasterIndexSpec, masterIndexSpec);
          SetSlotText(description.IndexSpec, indexSpec);
        }
        return result;
      });
}

int16_t QdbRltnGetFullTextIndexCount(int16_t RltnHdl) {
  return OnBaseTable(
      RltnHdl, [](IQdbCursorSession&, TQdbBaseTable& table) { return table.GetFullTextIndexCount(); },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnGetFullTextIndexCount(RltnHdl); });
}

int16_t QdbRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, TQdbFullTextIndexSpec& FulltextSpec) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbBaseTable& table) {
        const IQdbTableFullTextIndex* index = table.GetFullTextIndex(IndexNo);
        if (index == nullptr) return kQdbErrNoIndex;
        // The name is stored before the index is opened, so a caller that gets
        // kQdbErrIndexNotAvailable from a local table can still tell which index it was. The
        // remaining slots are filled only for an open index.
        SetSlotText(FulltextSpec.Name, index->Name());
        if (!table.CheckFullTextIndexOpen(IndexNo)) return kQdbErrIndexNotAvailable;
        SetSlotText(FulltextSpec.Fields, index->FieldNames());
        SetSlotText(FulltextSpec.Separators, index->Separators());
        SetSlotText(FulltextSpec.Dictionary, index->DictionaryName());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        std::u16string name, fields, separators, dictionary;
        const int16_t result =
            remote.QdbRltnGetFulltextIndexSpec(RltnHdl, IndexNo, name, fields, separators, dictionary);
        if (result >= 0) {
          SetSlotText(FulltextSpec.Name, name);
          SetSlotText(FulltextSpec.Fields, fields);
          SetSlotText(FulltextSpec.Separators, separators);
          SetSlotText(FulltextSpec.Dictionary, dictionary);
        }
        return result;
      });
}

int16_t QdbRltnFullTextIndexGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation& relation) {
        std::vector<std::u16string> names;
        // Lists the dictionary behind each Relation column by its standard name. A column whose
        // dictionary the catalog cannot supply is left out without an error, and two columns
        // sharing one dictionary list it twice.
        for (int16_t n : RelationColumns(relation))
          if (TQdbRelation* related = session.Catalog().GetRelation(AdlColumn(relation, n)->RelatedRltnIdx))
            names.push_back(TQdbRelation::CalcStdTableName(related->GetName()));
        CopyNameList(Names, names, MaxLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnFullTextIndexGetIndexNames(RltnHdl, Names, MaxLen); });
}

int16_t QdbRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t IndexHdl, std::u16string& Names,
                                             int16_t MaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation& relation) {
        std::vector<std::u16string> names;
        const TQdbRltnIdx indexRltnIdx = TQdbCatalog::GetRltnIdx(IndexHdl);
        // The handle is reduced to an index and turned back again. Only if that yields the same
        // handle does it belong to this session's catalog; otherwise an index that happens to be
        // equal would match a different table. A foreign handle gives an empty list and the answer
        // 0, not an error.
        if (session.Catalog().CalcRltnHdl(indexRltnIdx) == IndexHdl)
          for (int16_t n : RelationColumns(relation))
            if (AdlColumn(relation, n)->RelatedRltnIdx == indexRltnIdx) names.push_back(relation.GetFieldName(n));
        CopyNameList(Names, names, MaxLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbRltnFullTextIndexGetRelationNames(RltnHdl, IndexHdl, Names, MaxLen);
      });
}

int16_t QdbRltnGetRelationTableName(int16_t RltnHdl, std::u16string_view FieldName, std::u16string& TableName,
                                    int16_t MaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // The file name is derived from the column name alone, with no test here that the column
        // is a Relation column; the answer is 0 once the text has been copied.
        CopyText(TableName, relation.CalcRelTableFileName(std::u16string(FieldName)), MaxLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbRltnGetRelationTableName(RltnHdl, FieldName, TableName, MaxLen);
      });
}

int16_t QdbRltnGetParentRltn(int16_t RltnHdl, std::u16string& ParentFields, std::u16string& ChildFields,
                             int16_t ParentMaxLen, int16_t ChildMaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation&) {
        // Answers the parent's handle, 0 for no parent, or a negative code. The two texts have the
        // same type, as have the two limits, so swapping parent and child here would compile
        // unnoticed. The remote call takes them in another order, with each text followed by its
        // own limit.
        return GetParentRltn(session.Catalog(), TQdbCatalog::GetRltnIdx(RltnHdl), ParentFields, ChildFields,
                             ParentMaxLen, ChildMaxLen);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbRltnGetParentRltn(RltnHdl, ParentFields, ParentMaxLen, ChildFields, ChildMaxLen);
      });
}

// Tells how a relation is linked when MasterRltnHdl is taken as the primary relation: 2 means its
// parent is that master, 1 that it has some other parent, 0 that it has none.
int16_t QdbRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, std::u16string& ParentIndexDesc,
                             std::u16string& ChildIndexDesc, int16_t ParentMaxLen, int16_t ChildMaxLen) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation&) {
        TQdbCatalog& catalog = session.Catalog();
        TQdbAdlModel& model = catalog.AdlModel();
        const TQdbRltnIdx primary = model.PrimaryRltnIdx();
        const TQdbRltnIdx master = TQdbCatalog::GetRltnIdx(MasterRltnHdl);
        // GetParentRltn steps over a relation table unless it is the primary relation. Making the
        // master primary first means that a master which is itself a relation table is reported as
        // the parent, giving 2, instead of being passed over.
        model.SetPrimaryRltnIdx(master);
        // The old primary relation was read before the change and is put back on each way out of
        // the lambda, exceptions included. Without this, later calls on the same catalog would
        // follow links from the wrong starting point.
        TQdbScopeExit restore([&] { model.SetPrimaryRltnIdx(primary); });
        const TQdbInterfaceResult parent = GetParentRltn(catalog, TQdbCatalog::GetRltnIdx(RltnHdl), ParentIndexDesc,
                                                         ChildIndexDesc, ParentMaxLen, ChildMaxLen);
        // A failure and the value 0 are both final, and neither contains a handle that could be
        // compared with the master.
        if (parent.Failed() || parent.Value() == 0) return QdbAnswer(parent);
        return TQdbCatalog::GetRltnIdx(int16_t(parent.Value())) == master ? int16_t(2) : int16_t(1);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbRltnGetMasterLink(RltnHdl, MasterRltnHdl, ParentIndexDesc, ParentMaxLen, ChildIndexDesc,
                                           ChildMaxLen);
      },
      kQdbErrInvalidSessionHandle);
}

// ----- changes -----

int16_t QdbRltnCreateIndex(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Desc,
                           int16_t MustBeUnique, int32_t Capacity, TQdbProgressFunc ProgFun) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbBaseTable& table) {
        // Whichever way the engine refuses the index locally, the code is kQdbErrInvalidIndexDef.
        // Capacity and ProgFun serve the local table only; the remote call takes neither.
        return RecordingEngineErrors(session.Services(), TQdbResultCode::InvalidIndexDef, [&] {
          const TQdbEngineResult created =
              table.CreateUserIndex(std::u16string(Name), std::u16string(Desc), MustBeUnique != 0, Capacity, ProgFun);
          return created.Failed() ? kQdbErrInvalidIndexDef : int16_t(0);
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnCreateIndex(RltnHdl, Name, Desc, MustBeUnique); });
}

int16_t QdbRltnDeleteIndex(int16_t RltnHdl, std::u16string_view Name) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbBaseTable& table) {
        const TQdbEngineResult indexNo = table.GetIndexNo(std::u16string(Name));
        if (indexNo.Failed()) {
          // The failed lookup may have left an engine error behind. It is cleared because an
          // unknown name is fully reported by kQdbErrNoIndex, and a caller reading the last error
          // should not find a leftover.
          session.Services().ClearLastError();
          return kQdbErrNoIndex;
        }
        return table.DeleteIndex(TQdbIndexNo(indexNo.Value())).Failed() ? kQdbErrCannotDeleteIndex : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnDeleteIndex(RltnHdl, Name); });
}

int16_t QdbRltnRefreshIndex(int16_t RltnHdl, std::u16string_view IndexName, TQdbProgressFunc ProgFun) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbBaseTable& table) {
        // An empty IndexName selects the wide refresh in RefreshIndexes, relation tables included.
        // Progress is reported for local tables only, as the remote call has no parameter for it.
        return RefreshIndexes(session.Catalog(), table, IndexName, ProgFun);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnRefreshIndex(RltnHdl, IndexName); });
}

int16_t QdbRltnRecalcAutoInc(int16_t RltnHdl) {
  return OnBaseTable(
      RltnHdl,
      [](IQdbCursorSession&, TQdbBaseTable& table) {
        table.RecalcAutoInc();
        return int16_t(0);
      },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::NotYetImplemented(); });
}

int16_t QdbRltnDeleteFulltextIndex(int16_t RltnHdl, std::u16string_view IndexName) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbBaseTable& table) {
        const int16_t indexNo = table.GetFullTextIndexNo(std::u16string(IndexName));
        // Full-text indexes are numbered from 1, so anything lower means that the name was not
        // found. It must be tested before the number is used to delete.
        if (indexNo < 1) return kQdbErrNoIndex;
        return table.DeleteFulltextIndex(indexNo).Failed() ? kQdbErrCannotDeleteIndex : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnDeleteFulltextIndex(RltnHdl, IndexName); },
      kQdbErrInvalidSessionHandle);
}

int16_t QdbRltnCreateFullTextIndex(int16_t RltnHdl, TQdbFullTextDefinition& FullTextDefinition,
                                   TQdbProgressFunc Progress) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation& relation) {
        TQdbLocalSession* engine = EngineSession(session);
        // The builder is reached through TQdbLocalSession, so another kind of local session is
        // refused. The result type is written out because both returns of the lambda must have the
        // same type, and the other one yields a TQdbInterfaceResult.
        if (engine == nullptr) return TQdbInterfaceResult(TQdbResultCode::InvalidRelationHandle);
        return RecordingEngineErrors(session.Services(), TQdbResultCode::Engine, [&] {
          return CreateOlderFullTextIndex(*engine, relation, TQdbCatalog::GetRltnIdx(RltnHdl), FullTextDefinition,
                                          Progress);
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnCreateFullTextIndex(RltnHdl, FullTextDefinition); });
}

int16_t QdbRltnCreateFullTextIndex2(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Fields,
                                    std::u16string_view Dictionary, std::u16string_view Separators,
                                    TQdbFullTextProgressFunc ProgressFunc, intptr_t ProgressParam) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbBaseTable& table) {
        // An index that cannot be opened is singled out as IndexNotAvailable; other failures
        // become InvalidIndexDef, so a caller can tell a bad definition from an unavailable file.
        return InterfaceResultOf(table.CreateFullTextIndex(std::u16string(Name), std::u16string(Fields),
                                                           std::u16string(Dictionary), std::u16string(Separators),
                                                           ProgressFunc, ProgressParam),
                                 TQdbResultCode::InvalidIndexDef,
                                 {{TQdbEngineCode::ErrorOpeningIndex, TQdbResultCode::IndexNotAvailable}});
      },
      [&](TQdbRemoteSession& remote) {
        // Adapts the caller's function to the two arguments used remotely by adding ProgressParam.
        // Without a function it answers 0 and nothing is called. It captures by reference, so it
        // must not be kept beyond this call.
        const auto progress = [&](int32_t Done, int32_t Total) {
          return ProgressFunc ? ProgressFunc(Done, Total, ProgressParam) : int16_t(0);
        };
        return remote.QdbRltnCreateFullTextIndex2(RltnHdl, Name, Fields, Dictionary, Separators, progress);
      });
}

int16_t QdbRltnRefreshFullTextIndex(int16_t RltnHdl, std::u16string_view IndexName,
                                    TQdbFullTextProgressFunc ProgressFunc, intptr_t ProgressParam) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbBaseTable& table) {
        const int16_t indexNo = table.GetFullTextIndexNo(std::u16string(IndexName));
        if (indexNo < 1) return TQdbInterfaceResult(TQdbResultCode::NoIndex);
        const TQdbEngineResult refreshed = table.RefreshFullTextIndex(indexNo, ProgressFunc, ProgressParam);
        // Success answers a plain NoError and not the value inside refreshed, so callers see 0 and
        // no engine number.
        return refreshed.Failed() ? InterfaceResultOf(refreshed, TQdbResultCode::Engine) : TQdbResultCode::NoError;
      },
      [&](TQdbRemoteSession& remote) {
        // The same adapter as in QdbRltnCreateFullTextIndex2, with the same limit on its lifetime.
        const auto progress = [&](int32_t Done, int32_t Total) {
          return ProgressFunc ? ProgressFunc(Done, Total, ProgressParam) : int16_t(0);
        };
        return remote.QdbRltnRefreshFullTextIndex(RltnHdl, IndexName, progress);
      });
}

int16_t QdbRltnActivateEditLocks(int16_t RltnHdl, uint8_t Value) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession&, TQdbRelation& relation) {
        // Any nonzero Value switches the edit locks on, and 0 switches them off.
        relation.ActivateEditLocks(Value != 0);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnActivateEditLocks(RltnHdl, Value); },
      kQdbErrInvalidSessionHandle);
}

int16_t QdbRltnRestructure(int16_t RltnHdl, const TQdbTableInfo& TableInfo, std::u16string_view NewKey,
                           std::span<const TQdbFieldSpec> AFieldSpecs, std::span<const TQdbKeySpec> AKeySpecs,
                           std::span<const TQdbCheckSpec> ACheckSpecs,
                           std::span<const TQdbIntegrityRuleSpec> AIntegrityRuleSpecs, TQdbProgressFunc ProgFun) {
  return OnBaseTable(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbBaseTable& table) {
        TQdbLocalSession* engine = EngineSession(session);
        // AlterTable belongs to the operations of TQdbLocalSession, so the session is checked
        // before any work on the definition starts.
        if (engine == nullptr) return TQdbInterfaceResult(TQdbResultCode::InvalidRelationHandle);
        return RecordingEngineErrors(session.Services(), TQdbResultCode::RestructureFailed, [&] {
          return Restructure(*engine, table, TQdbCatalog::GetRltnIdx(RltnHdl), TableInfo, NewKey, AFieldSpecs,
                             AKeySpecs, ACheckSpecs, AIntegrityRuleSpecs, ProgFun);
        });
      },
      [&](TQdbRemoteSession& remote) {
        // The five descriptions are packed into one table definition for the remote call, while
        // NewKey travels beside it. ProgFun is not passed on, so a remote restructure reports no
        // progress through it.
        const TQdbRemoteSession::TTableDefinition table =
            RemoteTableDefinition(TableInfo, AFieldSpecs, AKeySpecs, ACheckSpecs, AIntegrityRuleSpecs);
        return remote.QdbRltnRestructure(RltnHdl, table, NewKey);
      });
}

int16_t QdbRltnClose(int16_t RltnHdl) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation&) {
        // The relation is closed by its index through the catalog. The lambda leaves its relation
        // parameter unnamed; do not start using it after this call, as the relation may be gone by
        // then.
        return InterfaceResultOf(session.Catalog().TryCloseRelation(TQdbCatalog::GetRltnIdx(RltnHdl), true, true),
                                 TQdbResultCode::CannotDeleteTable);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbRltnClose(RltnHdl); });
}
