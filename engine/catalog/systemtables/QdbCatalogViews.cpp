/*
 * Generates the temporary tables that describe a database's tables, columns, constraints and
 * indexes. Each view is one entry of kViews: a name, a function that defines its columns, and a
 * writer that turns one open table into rows. OpenView creates the table from the column function,
 * then FillSystemView hands the writer one database table after another. Cells reach their columns
 * by position alone, so a writer's Append list and its column function must change together. A
 * failed append travels up through the writer and FillSystemView to OpenView, which closes the
 * view again.
 */
#include "engine/catalog/systemtables/QdbCatalogViews.h"

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/systemtables/QdbRowWriter.h"
#include "engine/catalog/systemtables/QdbSystemColumns.h"
#include "engine/catalog/systemtables/QdbSystemTables.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

using namespace catalog_paths;
using namespace system_columns;

namespace {

using TCell = TQdbRowWriter::TCell;

constexpr int32_t kNameLength = 40;
constexpr const char16_t* kPrimaryKeyName = u"sys_Primary";
// WriteKeyColumns lists the record id under this name; that row comes from HasRecordId, not from
// an index definition.
constexpr const char16_t* kRecordNumberIndexName = u"sys_Inr";
// IndexKind of a full-text index: the view's enumeration names it after the two index kinds.
constexpr int32_t kFullTextIndexKind = 3;

void NameColumns(TQdbColumnDefs& Columns, std::initializer_list<const char16_t*> Names) {
  for (const char16_t* name : Names) AddText(Columns, name, kNameLength);
}

// ----- the column sets -----

void TablesViewColumns(TQdbColumnDefs& C) {
  AddText(C, u"TableName", kNameLength);
  AddText(C, u"FileName", 255);
  AddText(C, u"Key", kNameLength, 16);
}

// Precision, Expression and Specification accept null because WriteColumns has no value for them
// in many columns. ExpressionType does not, so a null cell there reads back as 0.
void ColumnsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"ColumnName"});
  AddPlain(C, u"Ordinal", ctInt16);
  AddPlain(C, u"DataType", ctByte);
  AddPlain(C, u"Nullable", ctBoolean);
  AddPlain(C, u"Precision", ctInt16, kNullable);
  AddPlain(C, u"ExpressionType", ctByte);
  AddText(C, u"Expression", 255, kNullable);
  AddText(C, u"Specification", 255, kNullable);
}

void TableConstraintsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"ConstraintName", u"TableName"});
  // The stored value is a name's place in this list, from PrimaryKey 1 to Check 4.
  // WriteTableConstraints writes these numbers as literals, so reordering the names would change
  // what its rows say.
  AddEnum(C, u"ConstraintType", u"PrimaryKey,Unique,ForeignKey,Check");
}

void KeyColumnsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"IndexName", u"ColumnName"});
  AddPlain(C, u"Ordinal", ctInt16);
}

void CheckConstraintsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"ConstraintName"});
  AddText(C, u"CheckClause", 1000);
}

void ReferentialConstraintsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"ConstraintName", u"ReferencedTableName", u"UniqueConstraintName"});
  AddEnum(C, u"UpdateRule", u"NoAction,Cascade");
  AddEnum(C, u"DeleteRule", u"NoAction,Cascade");
}

void IndexesViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"IndexName"});
  AddEnum(C, u"IndexKind", u"Hierarchical,Calculated,FullText");
  AddPlain(C, u"IsUnique", ctBoolean);
}

void IndexColumnsViewColumns(TQdbColumnDefs& C) {
  NameColumns(C, {u"TableName", u"IndexName", u"ColumnName"});
  AddPlain(C, u"Ordinal", ctInt16);
  AddEnum(C, u"SortDirection", u"Ascending,Descending");
}

// ----- what the writers read of a table -----

// The definition of an index that can be opened, nullptr otherwise.
const TQdbSortDef* OpenIndexDef(TQdbRelation& Table, TQdbIndexNo IndexNo) {
  TQdbIndexFile* index = Table.GetIndexFile(IndexNo);
  // An index number may have no file, and a file's index may fail to open; in both cases the
  // definition is not touched.
  if (index == nullptr || !Table.CheckIndexOpen(IndexNo, true)) return nullptr;
  return index->IndexDef();
}

// Calls Visit(index file, definition) for each index that can be opened.
template <class Visit>
TQdbEngineResult ForEachOpenIndex(TQdbRelation& Table, Visit visit) {
  // Numbers without an index that opens are skipped and do not count as failures. Only a failed
  // visit ends the walk early, and its result goes to the caller unchanged.
  for (TQdbIndexNo i = Table.GetFirstIndexNo(); i <= Table.GetLastIndexNo(); ++i)
    if (const TQdbSortDef* def = OpenIndexDef(Table, i))
      if (const TQdbEngineResult written = visit(*Table.GetIndexFile(i), *def); written.Failed()) return written;
  return TQdbEngineResult::Success();
}

// Calls Visit(index) for each full-text index of a base table that is open or can be opened.
template <class Visit>
TQdbEngineResult ForEachFullTextIndex(TQdbRelation& Table, Visit visit) {
  // For a relation that is no TQdbBaseTable the cast gives null, which ends the loop before its
  // first round: success without rows.
  auto* base = dynamic_cast<TQdbBaseTable*>(&Table);
  for (int16_t n = 1; base && n <= base->GetFullTextIndexCount(); ++n)
    if (base->GetFullTextIndex(n) && base->CheckFullTextIndexOpen(n))
      if (const TQdbEngineResult written = visit(*base->GetFullTextIndex(n)); written.Failed()) return written;
  return TQdbEngineResult::Success();
}

TCell NameOrNull(const std::u16string& Text) { return Text.empty() ? TCell() : TCell(Text); }

// Follows the order of "NoAction,Cascade" in the view's two rule columns. An action other than
// these two gives 0, the value without a name.
int32_t RuleOf(TQdbReferentialAction Action) {
  return Action == traNone ? 1 : Action == traCascade ? 2 : 0;
}

// ----- the row writers -----

TQdbEngineResult WriteTables(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  // The writers use the result of GetRelation without a null test. They rely on FillSystemView,
  // which calls them only with an index of at least 1 that TryOpenTable has returned.
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  IQdbCatalogTable* table = Catalog.GetTable(Table);
  // Without a catalogue table, or without a base table behind it, the relation's full name stands
  // in for the file name.
  const std::u16string fileName =
      table && table->BaseTable() ? table->BaseTable()->FileName() : relation.GetFullName();
  return Rows.Append({relation.StdName(), fileName, table ? table->GetKey() : std::u16string()});
}

TQdbEngineResult WriteColumns(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  for (int16_t c = 1; c <= relation.GetColumnCount(); ++c) {
    const TQdbColumnDef& column = *relation.GetColumnDef(c);
    const int16_t type = column.GetColumnType();
    // Both cells start as null and stay null for types without a case below. Precision changes its
    // meaning with the type: the maximum length of a string, the scale of a float, the precision
    // of a time. A text of 40 characters gives 40, a float of scale 2 gives 2.
    TCell precision, specification;
    // Each static_cast relies on the type code to tell the definition's class, so a new case must
    // cast to the class that belongs to its type.
    switch (type) {
      case ctString:
      case ctWideString:
        precision = static_cast<const TQdbTextColumnDef&>(column).GetMaxLen();
        specification = column.GetCollation();
        break;
      case ctMemo:
      case ctWideMemo:
        specification = column.GetCollation();
        break;
      case ctFloat:
        precision = int32_t(static_cast<const TQdbNumberColumnDef&>(column).GetScale());
        break;
      case ctTime:
        precision = int32_t(static_cast<const TQdbTimeColumnDef&>(column).GetPrecision());
        break;
      case ctEnum:
        specification = static_cast<const TQdbEnumColumnDef&>(column).CalcEnumValueList(u",");
        break;
      case ctRecordId:
        specification = NameOrNull(static_cast<const TQdbRecordIdColumnDef&>(column).IndexSpec);
        break;
      case ctLink:
      case ctRelation:
        specification = static_cast<const TQdbAdlColumnDef&>(column).LinkedTable;
        break;
      default:
        break;
    }
    const bool calculated = column.Calculation() != nullptr;
    // The mask keeps the lowest three purpose bits, so the number lies between 0 and 7 and fits
    // the byte column: binary 1010 gives 2.
    const TCell expressionType = calculated ? TCell(int32_t(column.CalculationPurposes().to_ulong() & 7)) : TCell();
    const TCell expression = calculated ? TCell(column.CalculationSource()) : TCell();
    if (const TQdbEngineResult written = Rows.Append({relation.StdName(), column.Name, int32_t(c), int32_t(type),
                                             int32_t(column.Nullable()), precision, expressionType, expression,
                                             specification});
        written.Failed())
      return written;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult WriteTableConstraints(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  const std::u16string& name = relation.StdName();
  if (const TQdbEngineResult written = ForEachOpenIndex(relation, [&](TQdbIndexFile& index, const TQdbSortDef& def) {
        // Only a unique index over plain columns counts as a constraint. Returning success without
        // a row lets the walk go on to the next index.
        if (!index.MustBeUnique() || def.IsCalculated) return TQdbEngineResult::Success();
        // The name alone separates the primary key (1) from the other unique indexes (2).
        return Rows.Append({index.Name(), name, int32_t(SameName(index.Name(), kPrimaryKeyName) ? 1 : 2)});
      });
      written.Failed())
    return written;
  for (int32_t i = 0; i < relation.GetConstraintCount(); ++i)
    if (const TQdbEngineResult written = Rows.Append({relation.GetConstraint(i)->Name(), name, int32_t(4)});
        written.Failed())
      return written;
  for (int32_t i = 0; i < relation.GetIntegrityRuleCount(); ++i)
    if (const TQdbEngineResult written = Rows.Append({relation.GetIntegrityRule(i)->Name(), name, int32_t(3)});
        written.Failed())
      return written;
  return TQdbEngineResult::Success();
}

TQdbEngineResult WriteKeyColumns(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  const std::u16string& name = relation.StdName();
  // The record id gets its row first and independently of the indexes, so a table without any
  // unique index can still show a key column.
  if (relation.HasRecordId())
    if (const TQdbEngineResult written = Rows.Append({name, kRecordNumberIndexName,
                                                      relation.GetFieldName(relation.RecordIdFieldNo()),
                                                      int32_t(relation.RecordIdFieldNo())});
        written.Failed())
      return written;
  return ForEachOpenIndex(relation, [&](TQdbIndexFile& index, const TQdbSortDef& def) {
    if (!index.MustBeUnique() || def.IsCalculated) return TQdbEngineResult::Success();
    for (int k = 0; k < def.LevelCount(); ++k) {
      // Ordinal is the column's number in the table, not its place in the key. A key over Name,
      // the second column of its table, gives 2 even if Name is the key's only column.
      // WriteIndexColumns counts places instead.
      const int16_t column = def.Level(k).ColumnNo;
      if (const TQdbEngineResult written =
              Rows.Append({name, index.Name(), relation.GetFieldName(column), int32_t(column)});
          written.Failed())
        return written;
    }
    return TQdbEngineResult::Success();
  });
}

TQdbEngineResult WriteCheckConstraints(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  for (int32_t i = 0; i < relation.GetConstraintCount(); ++i) {
    const TQdbCheckDef& check = *relation.GetConstraint(i);
    // A check without a condition keeps its row and shows an empty clause.
    const std::u16string clause = check.Condition() ? check.Condition()->Source() : std::u16string();
    if (const TQdbEngineResult written = Rows.Append({relation.StdName(), check.Name(), clause}); written.Failed())
      return written;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult WriteReferentialConstraints(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  for (int32_t i = 0; i < relation.GetIntegrityRuleCount(); ++i) {
    const TQdbForeignKeyDef& key = *relation.GetIntegrityRule(i);
    // UniqueConstraintName is the same constant for each rule; the parent's indexes are not
    // consulted.
    if (const TQdbEngineResult written = Rows.Append({relation.StdName(), key.Name(), key.ParentTableName(),
                                                      kPrimaryKeyName, RuleOf(key.UpdateAction()),
                                                      RuleOf(key.DeleteAction())});
        written.Failed())
      return written;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult WriteIndexes(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  const std::u16string& name = relation.StdName();
  if (const TQdbEngineResult written = ForEachOpenIndex(relation, [&](TQdbIndexFile& index, const TQdbSortDef& def) {
        return Rows.Append({name, index.Name(), int32_t(def.IsCalculated ? 2 : 1), int32_t(index.MustBeUnique())});
      });
      written.Failed())
    return written;
  return ForEachFullTextIndex(relation, [&](IQdbTableFullTextIndex& index) {
    return Rows.Append({name, index.Name(), kFullTextIndexKind, int32_t(0)});
  });
}

TQdbEngineResult WriteIndexColumns(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows) {
  TQdbRelation& relation = *Catalog.GetRelation(Table);
  const std::u16string& name = relation.StdName();
  if (const TQdbEngineResult written = ForEachOpenIndex(relation, [&](TQdbIndexFile& index, const TQdbSortDef& def) {
        // A calculated index appears in WriteIndexes but has no rows here, because this view lists
        // plain columns only.
        if (def.IsCalculated) return TQdbEngineResult::Success();
        for (int k = 0; k < def.LevelCount(); ++k) {
          const TQdbSortItem& level = def.Level(k);
          // Levels count from 0 and Ordinal from 1: the first level of a descending index is
          // written as 1 with direction 2.
          if (const TQdbEngineResult written = Rows.Append({name, index.Name(), relation.GetFieldName(level.ColumnNo),
                                                   int32_t(k + 1), int32_t(level.Descending ? 2 : 1)});
              written.Failed())
            return written;
        }
        return TQdbEngineResult::Success();
      });
      written.Failed())
    return written;
  return ForEachFullTextIndex(relation, [&](IQdbTableFullTextIndex& index) {
    // Full-text columns have a place but no sort direction; the 0 written for it matches no name
    // and reads back as an empty text.
    const TQdbColumnNoList& columns = index.Columns();
    for (size_t k = 0; k < columns.size(); ++k)
      if (const TQdbEngineResult written = Rows.Append({name, index.Name(), relation.GetFieldName(int16_t(columns[k])),
                                               int32_t(k + 1), int32_t(0)});
          written.Failed())
        return written;
    return TQdbEngineResult::Success();
  });
}

struct TViewSpec {
  std::u16string_view Name;
  void (*Columns)(TQdbColumnDefs&);
  TQdbCatalogViews::TRowWriterFunc Writer;
};

// IsCatalogView and OpenView both search this list. IsOpenView in QdbSystemTables.cpp goes by
// kViewNames instead, so a view added here needs its name there too, or CloseSystemViews passes
// over its open tables.
constexpr TViewSpec kViews[] = {
    {u"sys_UserTables", TablesViewColumns, WriteTables},
    {u"sys_UserColumns", ColumnsViewColumns, WriteColumns},
    {u"sys_UserTableConstraints", TableConstraintsViewColumns, WriteTableConstraints},
    {u"sys_UserKeyColumns", KeyColumnsViewColumns, WriteKeyColumns},
    {u"sys_UserCheckConstraints", CheckConstraintsViewColumns, WriteCheckConstraints},
    {u"sys_UserReferentialConstraints", ReferentialConstraintsViewColumns, WriteReferentialConstraints},
    {u"sys_UserIndexes", IndexesViewColumns, WriteIndexes},
    {u"sys_UserIndexColumns", IndexColumnsViewColumns, WriteIndexColumns},
};

const TViewSpec* FindView(const std::u16string& Name) {
  // SameName disregards case, so "SYS_USERTABLES" finds the first entry. The pointer returned
  // leads into kViews and stays valid for the whole run.
  for (const TViewSpec& view : kViews)
    if (SameName(view.Name, Name)) return &view;
  return nullptr;
}

}  // namespace

bool TQdbCatalogViews::IsCatalogView(const std::u16string& Name) const { return FindView(Name) != nullptr; }

TQdbEngineResult TQdbCatalogViews::OpenView(const std::u16string& Name) {
  const TViewSpec* view = FindView(Name);
  if (view == nullptr) return FCatalog.Services().RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {Name});
  TQdbColumnDefs columns;
  view->Columns(columns);
  // The name is taken from kViews, not from the caller, so the temporary table is named after the
  // listed spelling whatever case was asked for.
  const TQdbEngineResult made = FCreator.CreateAndOpenTempTable(std::u16string(view->Name), columns);
  if (made.Failed()) return made;
  const TQdbRltnIdx index = TQdbRltnIdx(made.Value());
  if (const TQdbEngineResult filled = FillSystemView(index, view->Writer); filled.Failed()) {
    // A partly filled view must not stay open. The result of closing it is dropped, so the caller
    // learns why the filling failed.
    FCatalog.TryCloseRelation(index, true, true);
    return filled;
  }
  return made;
}

TQdbEngineResult TQdbCatalogViews::FillSystemView(TQdbRltnIdx View, TRowWriterFunc Writer) {
  TQdbRelation& view = *FCatalog.GetRelation(View);
  if (const TQdbEngineResult cleared = view.ClearDat(); cleared.Failed()) return cleared;
  TQdbRowWriter rows(view, view.StdName() + u"_Temp");
  // The list is complete before the first table is opened, so opening and closing tables inside
  // the loop cannot disturb it.
  for (const std::u16string& name : FSystemTables.GetTableNames()) {
    if (HasSystemPrefix(name)) continue;
    // Taken anew for each table. It contains the view itself and whatever the session already had
    // open, which is what keeps them from being closed below.
    const TQdbRltnIdxSet before = FCatalog.GetCurrentRltnSet();
    const TQdbRltnIdx table = TQdbRltnIdx(FCatalog.TryOpenTable(name, u"", 0, false, false).Number());
    // A table that does not open gives a number below 1 and counts as success: it costs its own
    // rows, not the whole view.
    const TQdbEngineResult written = table >= 1 ? Writer(FCatalog, table, rows) : TQdbEngineResult::Success();
    // What opening the table opened (the table, the parents of its foreign keys) goes again.
    TQdbRltnIdxSet opened = FCatalog.GetCurrentRltnSet();
    // Leaves only the newcomers: with {1, 4} before and {1, 4, 5, 6} now, {5, 6} remains. For a
    // table that was already open nothing new remains, and it stays open.
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
      if (RltnIdxSetContains(before, i)) RltnIdxSetExclude(opened, i);
    FCatalog.CloseRelations(opened);
    // Tested only after the closing, so a failing writer does not leave its table open.
    if (written.Failed()) return written;
  }
  return TQdbEngineResult::Success();
}
