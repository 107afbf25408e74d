// TQdbTable: creating, restructuring, repairing, renaming, deleting and emptying tables,
// indexes and full-text indexes, and the table's definitions read back into the
// component's collections.
#include <algorithm>

#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbProgress.h"
#include "components/QdbTable.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/storage/definitions/QdbDefinitions.h"

using namespace QdbDataSet;

namespace {

// Put into the Fields of a full-text index definition when the engine returns an error for that
// index, so the entry still shows up in the collection instead of dropping out of it.
constexpr char16_t kCorruptIndex[] = u"CORRUPT: DELETE AND RECREATE";
constexpr char16_t kWordCharacters[] = u"_0123456789";

// Works on its own copy, so the caller's text stays as it was. The collections separate field
// names with ";" and the engine's specifications with ",", so the same helper converts in both
// directions: "KEV;CIM" becomes "KEV,CIM" on the way in and back again on the way out.
std::u16string Replaced(std::u16string text, char16_t from, char16_t to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// The size test comes first because the subtraction is unsigned: a text shorter than the ending
// would otherwise wrap round to a huge offset.
bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() && SameFieldName(text.substr(text.size() - end.size()), end);
}

// The names of a ";"-separated list, double quotes enclosing a name.
std::vector<std::u16string> NameList(std::u16string_view text) {
  std::vector<std::u16string> names;
  std::u16string name;
  bool quoted = false;
  for (char16_t c : text) {
    if (c == u'"') {
      // The quote only switches the state and is itself dropped, so "A;B";C in that form gives the
      // two names A;B and C.
      quoted = !quoted;
    } else if (c == u';' && !quoted) {
      names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  // A trailing ";" adds no name, but an empty part in the middle is kept: "A;" gives one entry,
  // "A;;B" gives three with an empty one between. An empty text gives an empty list.
  if (!name.empty()) names.push_back(name);
  // Trimming runs after the quotes are gone, so spaces just inside quotes are stripped as well.
  for (std::u16string& n : names) {
    while (!n.empty() && n.front() == u' ') n.erase(n.begin());
    while (!n.empty() && n.back() == u' ') n.pop_back();
  }
  return names;
}

// Index names the engine keeps itself: ".id", ".inr", ".in1" to ".in9" and "sys_".
bool IsSystemIndexName(const std::u16string& name) {
  if (EndsWithIgnoringCase(name, u".id") || EndsWithIgnoringCase(name, u".inr")) return true;
  // Looks at the last four characters: three for ".in" and one digit. For "Skipped.in3" the
  // substring starts at 7 and gives ".in", and "3" lies in the range, so it counts as a system
  // name; "Kept.in0" does not, because 0 is outside it.
  if (name.size() >= 4 && SameFieldName(std::u16string_view(name).substr(name.size() - 4, 3), u".in") &&
      name.back() >= u'1' && name.back() <= u'9')
    return true;
  return name.size() >= 4 && SameFieldName(std::u16string_view(name).substr(0, 4), u"sys_");
}

}  // namespace

// The index description the engine takes for an index definition.
std::u16string IndexDescriptionOf(const std::u16string& fields, TIndexOptions options,
                                  const std::u16string& descFields, const std::u16string& expression) {
  // An expression index is described by its expression alone, in parentheses; fields and
  // descFields play no part.
  if ((options & ixExpression) != 0) return u"(" + expression + u")";
  const std::vector<std::u16string> descending = NameList(descFields);
  std::u16string description;
  for (const std::u16string& name : NameList(fields)) {
    // A field is descending when its name also stands in descFields; names there that are not
    // among the fields have no effect. Fields "KEV;CIM" with descFields "KEV" give
    // "-${KEV},${CIM}".
    const bool desc = std::any_of(descending.begin(), descending.end(),
                                  [&](const std::u16string& d) { return SameFieldName(d, name); });
    if (!description.empty()) description += u',';
    description += (desc ? u"-$" : u"$") + (u"{" + name + u"}");
  }
  return description;
}

// A text column's own collation: none when it is the table's, and none below level 6, whose
// columns have no collations of their own (read back, they show the table's).
std::u16string TQdbTable::ColumnCollation(const std::u16string& collation) const {
  if (!LevelFeatures(tableLevel_).ColumnCollations || SameFieldName(collation, Collation)) return {};
  return collation;
}

// What creating and restructuring a table both hand to the engine, filled by BuildDefinitions.
// Keys holds primary and unique indexes only; the other indexes and the full-text indexes are not
// part of it, and CreateTable makes them one by one afterwards.
struct TQdbTable::TDefinitions {
  TQdbTableInfo Info;
  std::vector<TQdbFieldSpec> Fields;
  std::vector<TQdbKeySpec> Keys;
  std::vector<TQdbCheckSpec> Checks;
  std::vector<TQdbIntegrityRuleSpec> Rules;
};

// Runs work with rltnHdl_ valid, opening just the relation when there is none yet and no cursor.
// Use it for calls that need the relation handle alone; work that needs Handle() belongs in
// WithTableOpen.
template <class Work>
void TQdbTable::WithRelation(Work&& work) {
  const bool wasOpen = rltnHdl_ > 0;
  if (!wasOpen) OpenRelation();
  // Runs on a normal return and on an exception alike. A relation that was open before stays open,
  // and so does one that an active table now relies on; otherwise the handle goes back to 0, which
  // the test above reads as closed.
  const TQdbScopeExit close([&] {
    if (wasOpen || Active()) return;
    QdbRltnClose(rltnHdl_);
    rltnHdl_ = 0;
  });
  work();
}

// Runs work on an active table and puts the earlier state back: a table that was closed is closed
// again whether work returns or throws, and one that was open is left open.
template <class Work>
void TQdbTable::WithTableOpen(Work&& work) {
  const bool wasActive = Active();
  if (!wasActive) Open();
  try {
    work();
  } catch (...) {
    if (!wasActive) Close();
    throw;
  }
  if (!wasActive) Close();
}

// ---- definitions sent to the engine

TQdbTable::TDefinitions TQdbTable::BuildDefinitions() {
  // Collects the component's own collections, not what the engine has stored. A field that cannot
  // be expressed raises an error here, before CreateTable or AlterTable has asked the engine to
  // make or rebuild anything.
  TDefinitions d;
  SetSlotText(d.Info.FileName, tableName_);
  d.Info.Level = static_cast<std::int16_t>(tableLevel_);
  SetSlotText(d.Info.Language, Collation);
  d.Info.EncryptionMethod = EncryptionMethod;
  d.Info.Capacity = Capacity;
  TQdbFieldDefs& fields = FieldDefsQdb();
  for (int i = 0; i < fields.Count(); ++i) {
    TQdbFieldDef* def = fields.GetFieldDef(i);
    const QdbDataSet::TQdbDataType type = def->DataTypeQdb();
    const std::int16_t code = DataTypeToColumnType(type);
    if (code == kNoColumnType)
      DatabaseErrorFmt(u"Data type of field %s is not available with QarnuDB tables.", {def->Name()});
    TQdbFieldSpec description;
    description.No = def->InitialFieldNo;
    TQdbFieldSpec::SetText(description.Name, def->Name());
    description.FldType = code;
    TQdbFieldSpec::SetText(description.RangeOrFormula, def->CalcExpression);
    if (def->InternalCalcField()) description.Options |= kFieldOptionCalculated;
    // At levels without NullValues a string column is not marked nullable even when the field is
    // optional, while an optional integer there still is. Record id columns are left unmarked at
    // every level.
    const bool textWithoutNull = (code == ctString || code == ctWideString) && !LevelFeatures(tableLevel_).NullValues;
    if (!def->Required() && code != ctRecordId && !textWithoutNull) description.Options |= kFieldOptionNullable;
    // Longer text is cut off without an error: at 40 characters for a collation, at 255 for the
    // other uses.
    const auto selectOrLink = [&](std::u16string_view text, size_t maxLength) {
      TQdbFieldSpec::SetText(description.SelectOrLink, text.substr(0, std::min(text.size(), maxLength)));
    };
    switch (code) {
      case ctString: case ctWideString:
        description.Param = def->Size();
        selectOrLink(ColumnCollation(def->Specification), 40);
        break;
      case ctMemo: case ctWideMemo:
        selectOrLink(ColumnCollation(def->Specification), 40);
        break;
      case ctEnum:
        if (def->Specification.empty())
          DatabaseError(u"Enumeration field must specify enumeration values in Specification property.");
        selectOrLink(def->Specification, 255);
        break;
      case ctRecordId: {
        std::u16string items = def->Specification;
        // Text that starts with "(" goes through unchanged; anything else is taken as a field
        // list, whose separators must become commas.
        if (!items.empty() && items[0] != u'(') items = Replaced(items, u';', u',');
        selectOrLink(items, 255);
        description.Param = 1;
        if (def->IsSpecial()) description.Options |= kFieldOptionSpecial;
        break;
      }
      case ctLink: case ctRelation:
        if (def->Specification.empty())
          DatabaseError(u"Link and relation fields must specify linked table in Specification property.");
        selectOrLink(def->Specification, 255);
        // A required link has missed kFieldOptionNullable in the test above and gets
        // kFieldOptionNullByte in its place.
        if (def->Required()) description.Options |= kFieldOptionNullByte;
        if (def->IsSpecial()) description.Options |= kFieldOptionSpecial;
        break;
      case ctFloat: case ctTime:
        // Param depends on the type: the size for strings, the precision for floats and times, and
        // 1 for record ids.
        description.Param = def->Precision();
        break;
      default:
        break;
    }
    d.Fields.push_back(description);
  }
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const TIndexDef* def = indexDefs_.Items(i);
    // The same test, reversed, picks the indexes in CreateTable's loop, so that an index is sent
    // either as a key here or by its own call there. Change both together.
    if ((def->Options & (ixPrimary | ixUnique)) == 0) continue;
    TQdbKeySpec key;
    key.IsPrimaryKey = (def->Options & ixPrimary) != 0;
    SetSlotText(key.Name, def->Name());
    SetSlotText(key.Fields, IndexDescriptionOf(def->Fields, def->Options, def->DescFields, def->Expression));
    d.Keys.push_back(key);
  }
  for (int i = 0; i < Constraints().Count(); ++i) {
    const TCheckConstraint* constraint = Constraints().Items(i);
    TQdbCheckSpec check;
    SetSlotText(check.Name, constraint->DisplayName());
    SetSlotText(check.SearchCondition, constraint->ImportedConstraint);
    d.Checks.push_back(check);
  }
  TQdbForeignKeyDefs& keys = ForeignKeyDefs();
  for (int i = 0; i < keys.Count(); ++i) {
    const QdbDataSet::TQdbForeignKeyDef* def = keys.GetIntegrityRule(i);
    TQdbIntegrityRuleSpec rule;
    SetSlotText(rule.Name, def->Name());
    // ChildFields go to IndexSpec and ParentFields to MasterIndexSpec; ReadForeignKeyDefs relies
    // on the same pairing.
    SetSlotText(rule.IndexSpec, Replaced(def->ChildFields, u';', u','));
    SetSlotText(rule.MasterTable, def->ParentTableName);
    SetSlotText(rule.MasterIndexSpec, Replaced(def->ParentFields, u';', u','));
    rule.UpdateAction = def->UpdateAction;
    rule.DeleteAction = def->DeleteAction;
    d.Rules.push_back(rule);
  }
  return d;
}

// ---- tables

void TQdbTable::CreateTable() {
  // Works in two stages: the table with its keys, checks and foreign keys in one engine call, then
  // the remaining indexes through a relation opened for the purpose. An error in the second stage
  // leaves the table in existence, with the indexes made so far.
  CheckInactive();
  ConnectDatabase();
  TDefinitions d = BuildDefinitions();
  const std::int16_t answer =
      QdbSessCreateTable(SessionHandle(), d.Info, Password, d.Fields, d.Keys, d.Checks, d.Rules);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Creating table \"%s\"", {tableName_}, answer);
  if (indexDefs_.Count() == 0 && fulltextIndexDefs_.Count() == 0) return;
  OpenRelation();
  // The guard closes this copy and clears the member, so that later calls find the component
  // without a relation, also after an index has failed.
  const std::int16_t relation = rltnHdl_;
  const TQdbScopeExit close([&] {
    QdbRltnClose(relation);
    rltnHdl_ = 0;
  });
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const TIndexDef* def = indexDefs_.Items(i);
    // Keys already went along with the table, and the engine keeps the system indexes itself, so
    // neither is created here.
    if ((def->Options & (ixPrimary | ixUnique)) != 0 || IsSystemIndexName(def->Name())) continue;
    TQdbProgressScope progress(this);
    const std::int16_t created = QdbRltnCreateIndex(
        relation, def->Name(), IndexDescriptionOf(def->Fields, def->Options, def->DescFields, def->Expression), 0,
        Capacity, &QdbProgressCallback);
    if (created < 0) RaiseQdbErrorFmt(SessionHandle(), u"Creating index \"%s\"", {def->Name()}, created);
  }
  for (int i = 0; i < fulltextIndexDefs_.Count(); ++i) {
    const TQdbFulltextIndexDef* def = fulltextIndexDefs_.GetFulltextIndexDef(i);
    const std::int16_t created =
        QdbRltnCreateFullTextIndex2(relation, def->Name(), Replaced(def->Fields, u';', u','), def->Dictionary,
                                    def->Separators, &QdbProgressCallbackWithParam, ProgressParam());
    if (created < 0) RaiseQdbErrorFmt(SessionHandle(), u"Creating full-text index %s", {def->Name()}, created);
  }
}

// Rebuilds the open table to match the component's definitions. The level stored in the table and
// tableLevel_ may differ, in which case calculated fields need their expressions adapted first. An
// error in that step comes before the table is closed or changed.
void TQdbTable::AlterTable() {
  CheckActive();
  TDefinitions d = BuildDefinitions();
  TQdbTableInfo current;
  CheckResult(QdbRltnGetTableInfo(rltnHdl_, current), u"Retrieving table info");
  for (TQdbFieldSpec& description : d.Fields) {
    std::u16string text(SlotText(description.RangeOrFormula));
    if (text.empty()) continue;
    const std::u16string name(SlotText(description.Name));
    const bool sqlBefore = LevelFeatures(current.Level).SqlExpressions;
    const bool sqlAfter = LevelFeatures(tableLevel_).SqlExpressions;
    // At a level with SqlExpressions a leading "@" marks a QarnuPL expression. Going down, "@A+B"
    // becomes "A+B", and one without the mark is refused because it would need translating; going
    // up, "A+B" becomes "@A+B". When both levels are of the same kind the text stays as it is.
    if (sqlBefore && !sqlAfter) {
      if (text[0] != u'@')
        DatabaseErrorFmt(u"Altering table %s: Expression for calculated field \"%s\" can not be translated to "
                         u"QarnuPL. Translate it manually, prefix it with \"@\" and try again",
                         {tableName_, name});
      text.erase(0, 1);
    } else if (!sqlBefore && sqlAfter) {
      // The marker takes one character of the 255 that fit: 254 still becomes 255, while 255 would
      // become 256.
      if (text.size() > 254)
        DatabaseErrorFmt(u"Altering table %s: Expression for calculated field \"%s\" is too long to add the "
                         u"necessary \"@\" marker. Make it one character shorter",
                         {tableName_, name});
      text.insert(0, 1, u'@');
    }
    TQdbFieldSpec::SetText(description.RangeOrFormula, text);
  }
  RestructureTo(d);
}

void TQdbTable::RestructureTo(TDefinitions& d) {
  // The table closes (its cursor must not stand on the relation while it is rebuilt) and
  // opens again on the new structure, at the record it showed.
  const std::int16_t relation = rltnHdl_;
  // Relation, session and record number are read while the table is still open, as they are needed
  // after Close().
  const std::int16_t session = SessionHandle();
  const std::int32_t recordNo = RecordNo();
  TQdbDatabase* database = Database();
  // The copied relation handle is used after Close(), between Hold() and Unhold(); both ways out
  // of the block must therefore release the hold.
  database->Hold();
  std::int16_t answer;
  try {
    Close();
    TQdbProgressScope progress(this);
    // A failure is kept in answer and not raised at once, so that the table opens again first. The
    // error follows at the end, when the component is active and the hold released.
    answer = QdbRltnRestructure(relation, d.Info, Password, d.Fields, d.Keys, d.Checks, d.Rules, &QdbProgressCallback);
    Open();
    // The old position counts only if the engine reports landing on that very number; otherwise
    // the table stays where Open() put it.
    if (recordNo > 0 && QdbTableSetRecNo(Handle(), recordNo) == recordNo) {
      SetOutOfTableState(ootNone);
      Resync(rmExact | rmCenter);
    }
  } catch (...) {
    database->Unhold();
    throw;
  }
  database->Unhold();
  if (answer < 0) RaiseQdbErrorFmt(session, u"Altering table %s", {tableName_}, answer);
}

// The component takes the new name only after the engine has succeeded, so a failed rename leaves
// it pointing at the existing table.
void TQdbTable::RenameTable(const std::u16string& newTableName) {
  CheckInactive();
  ConnectDatabase();
  if (newTableName.find(u'/') != std::u16string::npos)
    DatabaseError(u"Renaming a table cannot move it. Omit directory", this);
  const std::int16_t answer = QdbSessRenameTable(SessionHandle(), tableName_, newTableName, Password);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Renaming table %s", {tableName_}, answer);
  tableName_ = newTableName;
}

void TQdbTable::DeleteTable() {
  CheckInactive();
  ConnectDatabase();
  // Has to precede the delete call, so that the database's cached tables are closed by the time
  // the engine removes this one.
  Database()->CloseCachedTables();
  const std::int16_t answer = QdbSessDeleteTable(SessionHandle(), tableName_, Password);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Deleting table \"%s\"", {tableName_}, answer);
}

// The common end of EmptyTable and DeleteAll; it does no emptying itself but receives the engine's
// answer to a call already made. On success the remembered filtered count no longer holds and the
// cursor's record may be gone, hence the reset and First().
void TQdbTable::EmptyOpenTable(std::int16_t answer) {
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Emptying table %s", {tableName_}, answer);
  ForgetFilteredCount();
  First();
}

// Removes all records whatever filter is set, in contrast to DeleteAll, and also works on a closed
// table.
void TQdbTable::EmptyTable() {
  WithTableOpen([this] {
    CheckBrowseMode();
    EmptyOpenTable(QdbTableEmpty(Handle()));
  });
}

void TQdbTable::DeleteAll() {
  CheckBrowseMode();
  UpdateFilter();
  std::int16_t answer;
  // The filter's text decides, not whether it is switched on: with a filter set but Filtered()
  // false, still only the matching records go. Without a filter text the whole table is emptied.
  if (!Filter().empty()) {
    // An active filter is switched off just for the deletion. The answer is checked after it is
    // back on, so a failed deletion does not leave it off.
    if (Filtered()) QdbTableActivateFilter(Handle(), 0);
    answer = QdbTableDeleteMarkedRecs(Handle(), nullptr, 0);
    if (Filtered()) QdbTableActivateFilter(Handle(), 1);
  } else {
    answer = QdbTableEmpty(Handle());
  }
  EmptyOpenTable(answer);
}

// ---- indexes

void TQdbTable::AddIndex(const std::u16string& name, const std::u16string& fields, TIndexOptions options,
                         const std::u16string& descFields) {
  // The fields argument is passed on twice, as field list and as expression; ixExpression in
  // options settles which of the two is used.
  WithTableOpen([&] {
    TQdbProgressScope progress(this);
    std::u16string plainName = name;
    // Each ending is tried once, in this order: "ByYear.ind" gives "ByYear", and "X.ind.qdbi"
    // gives "X.ind". The error message keeps the name as the caller wrote it.
    for (std::u16string_view extension : {u".ind", u".qdbi"})
      if (EndsWithIgnoringCase(plainName, extension)) plainName.resize(plainName.size() - extension.size());
    const std::int16_t answer =
        QdbRltnCreateIndex(rltnHdl_, plainName, IndexDescriptionOf(fields, options, descFields, fields),
                           (options & ixUnique) != 0 ? 1 : 0, Capacity, &QdbProgressCallback);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Creating index \"%s\"", {name}, answer);
  });
  // Marks the collection as out of date. Not reached when the engine refuses, since that raises an
  // error first.
  indexDefs_.Updated = false;
}

void TQdbTable::DeleteIndex(const std::u16string& name) {
  // The relation is enough to delete an index, so a closed table is not opened with a cursor as it
  // is in AddIndex.
  WithRelation([&] {
    std::u16string plainName = name;
    for (std::u16string_view extension : {u".ind", u".qdbi"})
      if (EndsWithIgnoringCase(plainName, extension)) plainName.resize(plainName.size() - extension.size());
    const std::int16_t answer = QdbRltnDeleteIndex(rltnHdl_, plainName);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Deleting index \"%s\"", {name}, answer);
  });
  indexDefs_.Updated = false;
}

// Needs an open table and hands the name over as given; unlike in AddIndex and DeleteIndex, a file
// ending is not removed.
void TQdbTable::UpdateIndex(const std::u16string& name) {
  CheckActive();
  TQdbProgressScope progress(this);
  const std::int16_t answer = QdbRltnRefreshIndex(rltnHdl_, name, &QdbProgressCallback);
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Updating index %s", {name}, answer);
}

// ---- full-text indexes of level 4 and above

void TQdbTable::AddFulltextIndex2(const std::u16string& name, const std::u16string& fields,
                                  const std::u16string& dictionary, const std::u16string& additionalSeparators) {
  WithTableOpen([&] {
    const std::int16_t answer = QdbRltnCreateFullTextIndex2(rltnHdl_, name, Replaced(fields, u';', u','), dictionary,
                                                            additionalSeparators, &QdbProgressCallbackWithParam, ProgressParam());
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Creating full-text index %s", {name}, answer);
  });
  fulltextIndexDefs_.Updated = false;
}

void TQdbTable::UpdateFulltextIndex(const std::u16string& name) {
  CheckActive();
  const std::int16_t answer = QdbRltnRefreshFullTextIndex(rltnHdl_, name, &QdbProgressCallbackWithParam, ProgressParam());
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Updating full text index %s", {name}, answer);
  Refresh();
}

void TQdbTable::DeleteFulltextIndex(const std::u16string& fulltextIndexName) {
  CheckActive();
  // Below this level a full-text index is an ordinary relation field, so the name passed in is
  // then that field's name.
  if (LevelFeatures(tableLevel_).FullTextIndexes) {
    const std::int16_t answer = QdbRltnDeleteFulltextIndex(rltnHdl_, fulltextIndexName);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Deleting full-text index %s", {fulltextIndexName}, answer);
    fulltextIndexDefs_.Updated = false;
    return;
  }
  // The older kind: a relation column to a keyword table.
  TQdbFieldDef* def = FieldDefsQdb().Find(fulltextIndexName);
  if (def == nullptr) DatabaseErrorFmt(u"Field %s not found", {fulltextIndexName});
  if (def->DataTypeQdb() != dtRelation) DatabaseErrorFmt(u"Field %s is not a relation field", {fulltextIndexName});
  TQdbTable keywords(nullptr);
  keywords.SetDatabaseName(DatabaseName());
  // Must be read before the definition is removed, because its Specification holds the only name
  // of the keyword table used here.
  keywords.SetTableName(def->Specification);
  FieldDefsQdb().TCollection::Remove(def);
  // The column goes before the table it points to. If the restructuring fails, the exception skips
  // the deletion and the keyword table survives.
  AlterTable();
  keywords.DeleteTable();
}

// ---- full-text indexes below level 4 (a relation column to a keyword table)

void TQdbTable::AddFulltextIndex(const std::u16string& fields, const std::u16string& relationField,
                                 const std::u16string& counterIndexFileName, int limit) {
  WithTableOpen([&] {
    const std::int16_t fieldNo = QdbTableGetFieldNo(Handle(), relationField);
    if (fieldNo < 0) RaiseQdbError(SessionHandle(), u"Adding full-text index", fieldNo);
    // Zero means there is no such column yet: for a table "Notes" the keyword table
    // "Notes_Keywords" is created, then the relation column is added. With a positive number both
    // steps are skipped and the existing column is used.
    if (fieldNo == 0) {
      TQdbTable keywords(nullptr);
      keywords.SetDatabaseName(DatabaseName());
      keywords.SetTableName(tableName_ + u"_Keywords");
      keywords.SetTableLevel(tableLevel_);
      keywords.FieldDefs().Add(u"Keyword", ftString, 40, true);
      keywords.FieldDefs().Add(u"Frequency", ftSmallint);
      keywords.FieldDefs().Add(u"RecordId", ftAutoInc, 0, true);
      keywords.CreateTable();
      TQdbFieldDef* relation = FieldDefsQdb().Add(relationField, dtRelation, 0);
      relation->Specification = keywords.TableName();
      // Comes after CreateTable() because the new column names the keyword table as its target.
      AlterTable();
      // The keyword table made here is what the index is built into.
      if (fullTextTable_ != nullptr && !fullTextTable_->Active()) fullTextTable_->Open();
    }
    UpdateFulltextIndex(fields, relationField, counterIndexFileName, limit);
  });
}

// Fills the keyword table assigned as FullTextTable, which must already be open. AddFulltextIndex
// ends here, and calling it again later rebuilds the index.
void TQdbTable::UpdateFulltextIndex(const std::u16string& fields, const std::u16string& relationField,
                                    const std::u16string& counterIndexFileName, int limit) {
  CheckActive();
  if (fullTextTable_ == nullptr || !fullTextTable_->Active())
    DatabaseError(u"FullTextTable must be assigned and open to create full-text index", this);
  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, fullTextTable_->ShortName());
  SetSlotText(definition.Relation, relationField);
  // The engine's builder looks the columns up by their plain names.
  const std::vector<std::u16string> names = NameList(Replaced(fields, u',', u';'));
  if (!definition.SetFieldNames(names))
    DatabaseErrorFmt(u"Creating full text index %s: the field list is too long", {fullTextTable_->TableName()});
  SetSlotText(definition.ExtendedCharSet, kWordCharacters);
  SetSlotText(definition.ContraIndex, counterIndexFileName);
  definition.ContraIndexIsAnsi = true;
  definition.MaxReference = limit;
  definition.WorkStep = 1000;
  definition.IncludeNewWords = true;
  {
    TQdbProgressScope progress(this);
    const std::int16_t answer = QdbRltnCreateFullTextIndex(rltnHdl_, definition, &QdbProgressCallback);
    if (answer < 0)
      RaiseQdbErrorFmt(SessionHandle(), u"Creating full text index %s", {fullTextTable_->TableName()}, answer);
  }
  // The build writes to both tables, so both components read their records again.
  Refresh();
  fullTextTable_->Refresh();
}

// ---- definitions read back

void TQdbTable::ReadFulltextIndexDefs(TQdbFulltextIndexDefs& defs) {
  WithRelation([&] {
    TQdbTableInfo info;
    CheckResult(QdbRltnGetTableInfo(rltnHdl_, info), u"Retrieving table info");
    defs.BeginInternalUpdate();
    try {
      defs.Clear();
      // Goes by the level stored in the table, not by tableLevel_, which may have been set to
      // something else ahead of an AlterTable().
      if (LevelFeatures(info.Level).FullTextIndexes) {
        const std::int16_t count = QdbRltnGetFullTextIndexCount(rltnHdl_);
        for (std::int16_t i = 1; i <= count; ++i) {
          TQdbFullTextIndexSpec description;
          const std::int16_t answer = QdbRltnGetFulltextIndexSpec(rltnHdl_, i, description);
          // The definition is added before the answer is checked; this is how an unreadable index
          // still gets its entry.
          TQdbFulltextIndexDef* def = defs.Add();
          def->SetName(std::u16string(SlotText(description.Name)));
          if (answer < 0) {
            def->Fields = kCorruptIndex;
            continue;
          }
          def->Fields = Replaced(std::u16string(SlotText(description.Fields)), u',', u';');
          def->Separators = std::u16string(SlotText(description.Separators));
          def->Dictionary = std::u16string(SlotText(description.Dictionary));
        }
      } else {
        std::u16string names;
        QdbRltnFullTextIndexGetIndexNames(rltnHdl_, names, 1000);
        // The names arrive in one string, separated by null characters, and an empty name ends the
        // list. With A, null, BC, null, null the loop takes 0 to 1, then 2 to 4, and stops at 5.
        // If the last terminator is missing, min() makes the string's end the limit.
        for (size_t start = 0; start < names.size() && names[start] != 0;) {
          const size_t end = std::min(names.find(u'\0', start), names.size());
          TQdbFulltextIndexDef* def = defs.Add();
          def->SetName(names.substr(start, end - start));
          def->Fields = u"DEPRECATED NON-MAINTAINED v1 FULL-TEXT INDEX";
          start = end + 1;
        }
      }
    } catch (...) {
      defs.EndInternalUpdate();
      throw;
    }
    defs.EndInternalUpdate();
    // Set only after a complete reading; an exception on the way leaves the collection not marked
    // as current.
    defs.Updated = true;
  });
}

void TQdbTable::ReadForeignKeyDefs(TQdbForeignKeyDefs& defs) {
  WithRelation([&] {
    defs.BeginInternalUpdate();
    try {
      defs.Clear();
      const std::int16_t count = QdbRltnGetIntegrityRuleCount(rltnHdl_);
      for (std::int16_t i = 1; i <= count; ++i) {
        TQdbIntegrityRuleSpec description;
        // A rule that cannot be read is left out altogether, so the collection may hold fewer
        // entries than the engine counts.
        if (QdbRltnGetIntegrityRuleSpec(rltnHdl_, i, description) < 0) continue;
        QdbDataSet::TQdbForeignKeyDef* def = defs.Add();
        def->SetName(std::u16string(SlotText(description.Name)));
        def->ParentTableName = std::u16string(SlotText(description.MasterTable));
        // The reverse of what BuildDefinitions sends: commas become semicolons again, with the
        // master side as parent and IndexSpec as child.
        def->ParentFields = Replaced(std::u16string(SlotText(description.MasterIndexSpec)), u',', u';');
        def->ChildFields = Replaced(std::u16string(SlotText(description.IndexSpec)), u',', u';');
        def->UpdateAction = static_cast<TQdbForeignKeyAction>(description.UpdateAction);
        def->DeleteAction = static_cast<TQdbForeignKeyAction>(description.DeleteAction);
      }
    } catch (...) {
      defs.EndInternalUpdate();
      throw;
    }
    defs.EndInternalUpdate();
    defs.Updated = true;
  });
}
