/*
 * Runs the data definition statements for creating, altering and dropping tables and for creating,
 * updating and dropping indexes. CreateDdlCommand picks a command class by the type of the
 * statement tree; the shared base opens the table if the command asked for that, creates the
 * context, and later calls the command's Run. Run reads its clauses from the tree and hands the
 * change to the table or to the catalog's operations. Exceptions raised in Run come back as
 * recorded failures, and the relation is listed for exclusion from locking.
 */
#include "engine/query/sql/commands/QdbDdlCommand.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbCatalogOperations.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {


class TCreateTableCommand final : public TQdbDdlCommand {
public:
  TCreateTableCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), false) {}

private:
  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlCreateTableCommand&>(*FSqlCommand);
    TQdbColumnDefs columns;
    for (int i = 0; i < tree.ColumnDefinitionCount(); ++i) columns.Add(tree.CreateColumnDef(i, Services()));
    TQdbNamedDefs checks;
    for (int i = 0; i < tree.CheckCount(); ++i) checks.Add(tree.CreateCheckDef(i, Services()).release());
    // The definition holds pointers to the local lists above and to lists of the tree, so it is
    // valid just while Run is at work.
    TQdbTableDefinition definition;
    definition.StoragePath = tree.TableName();
    definition.Collation = tree.Language();
    definition.EncryptionMethod = tree.SecurityLevel();
    definition.Key = tree.Key();
    definition.Level = tree.Level();
    definition.Capacity = tree.Capacity();
    definition.ColumnDefs = &columns;
    definition.KeyDefs = &tree.CandidateKeys();
    definition.CheckDefs = &checks;
    definition.ForeignKeyDefs = &tree.ForeignKeys();
    definition.RelFieldsMode = rfmAll;
    if (const TQdbEngineResult created = TQdbTableCreator(FCatalog).CreateTable(definition); created.Failed())
      return created;
    const TQdbEngineResult opened =
        FCatalog.TryOpenTable(tree.TableName(), tree.Key(), TQdbCatalog::kAccessRights, true, false);
    return opened.Failed() ? opened : TQdbEngineResult::Success();
  }
};

class TCreateIndexCommand final : public TQdbDdlCommand {
public:
  TCreateIndexCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), true) {}

private:
  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlCreateIndexCommand&>(*FSqlCommand);
    TQdbBaseTable* table = Table();
    if (table == nullptr)
      return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, tree.TableName());
    const TQdbEngineResult created =
        table->CreateUserIndex(tree.IndexName(), tree.QdbIndexExpression(), tree.Unique(), table->GetCapacity(), nullptr);
    return created.Failed() ? created : TQdbEngineResult::Success();
  }
};

// Opens its table in Run rather than in OpenTables, and without its relation tables. FTable
// therefore stays 0 and Table() finds the table by name.
class TCreateFulltextIndexCommand final : public TQdbDdlCommand {
public:
  TCreateFulltextIndexCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), false) {}

private:
  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlCreateFulltextIndexCommand&>(*FSqlCommand);
    TQdbBaseTable* table = FindOrOpenTable(tree.TableName(), false).Succeeded() ? Table() : nullptr;
    if (table == nullptr)
      return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, tree.TableName());
    std::u16string fields;
    // Joins the names with commas and no spaces: Title and Body become "Title,Body".
    for (const std::u16string& name : tree.FieldNames()) fields += (fields.empty() ? u"" : u",") + name;
    return table->CreateFullTextIndex(tree.IndexName(), fields, tree.DictionaryName(), tree.Separators(), nullptr, 0);
  }
};

class TUpdateIndexCommand final : public TQdbDdlCommand {
public:
  TUpdateIndexCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), true) {}

private:
  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlUpdateIndexCommand&>(*FSqlCommand);
    TQdbBaseTable* table = Table();
    if (table == nullptr) return NotABaseTable();
    // With a star no single index is looked up; IsFulltext decides between refreshing the
    // full-text indexes and the table's RegenIndex.
    if (tree.IndexName() == u"*")
      return Done(tree.IsFulltext() ? table->RefreshAllFulltextIndexes() : table->RegenIndex(nullptr));
    // A named index: the index of that name unless full text is asked for, else the
    // full-text index of that name.
    if (const TQdbEngineResult index = table->GetIndexNo(tree.IndexName()); index.Succeeded() && !tree.IsFulltext())
      return Done(table->ErzeugeIndexFile(TQdbIndexNo(index.Value()), table->GetCapacity(), true, nullptr));
    // Reached when full text is asked for or when no ordinary index has the name, so a full-text
    // index can be updated without naming its kind. A number of 0 or less means not found.
    const int16_t fulltext = table->GetFullTextIndexNo(tree.IndexName());
    if (fulltext <= 0) return Services().RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, tree.IndexName());
    return Done(table->RefreshFullTextIndex(fulltext, nullptr, 0));
  }
};

class TDropCommand final : public TQdbDdlCommand {
public:
  TDropCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), true) {}

private:
  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlDropCommand&>(*FSqlCommand);
    TQdbBaseTable* table = Table();
    if (table == nullptr) return NotABaseTable();
    if (!tree.ForIndex()) {
      IQdbCatalogTableOperations* operations = FCatalog.TableOperations();
      if (operations == nullptr)
        return Services().RecordFailure(TQdbEngineCode::FeatureNotSupported, u"DROP TABLE");
      return operations->DeleteTable(TableRltnIdx(), rfmAll, true);
    }
    // An ordinary index wins over a full-text index of the same name, which is tried when the
    // first lookup fails.
    if (const TQdbEngineResult index = table->GetIndexNo(tree.IndexName()); index.Succeeded())
      return Done(table->DeleteIndex(TQdbIndexNo(index.Value())));
    const int16_t fulltext = table->GetFullTextIndexNo(tree.IndexName());
    if (fulltext <= 0) return Services().RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, tree.IndexName());
    return Done(table->DeleteFulltextIndex(fulltext));
  }
};

// Builds a complete new structure from the table's present one and the statement's changes, then
// passes it on in one call. The table is not changed before that call, so an early failure leaves
// it as it was.
class TAlterTableCommand final : public TQdbDdlCommand {
public:
  TAlterTableCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> Tree)
      : TQdbDdlCommand(Catalog, Binding, std::move(Tree), true) {}

private:
  // Copies of the named definitions without those the statement drops.
  void CopyKept(TQdbNamedDefs& Into, int Count, const std::function<const TQdbNamedDef*(int)>& Item) {
    auto& tree = static_cast<TQdbSqlAlterTableCommand&>(*FSqlCommand);
    for (int i = 0; i < Count; ++i) {
      const TQdbNamedDef* def = Item(i);
      bool dropped = false;
      // The search ends at the first match. One list of dropped names serves keys, checks and
      // integrity rules alike, so a name removes the definition in whichever of them it occurs.
      for (int d = 0; d < tree.DeletedConstraintCount() && !dropped; ++d)
        dropped = CompareNamesBuiltIn(tree.GetDeletedConstraintName(d), def->Name()) == 0;
      if (!dropped) Into.Add(def->Clone().release());
    }
  }

  TQdbEngineResult Run() override {
    auto& tree = static_cast<TQdbSqlAlterTableCommand&>(*FSqlCommand);
    TQdbBaseTable* table = Table();
    auto* operations = dynamic_cast<TQdbCatalogOperations*>(FCatalog.TableOperations());
    if (table == nullptr) return NotABaseTable();
    if (operations == nullptr)
      return Services().RecordFailure(TQdbEngineCode::FeatureNotSupported, u"ALTER TABLE");
    // New columns start as the old ones, each filled from itself.
    TQdbColumnDefs columns;
    // Runs parallel to columns: each entry is the 1-based number of the old column that fills it,
    // or 0 for a new column. Adding or deleting a column must change both lists alike.
    std::vector<int16_t> sources;
    for (int16_t n = 1; n <= table->GetColumnCount(); ++n) {
      columns.Add(table->GetColumnDef(n)->Clone());
      sources.push_back(n);
    }
    // The entries work on the list as changed so far, so after a rename a later entry has to use
    // the new name.
    for (int i = 0; i < tree.ColumnDefinitionCount(); ++i) {
      const std::u16string& oldName = tree.GetOldColumnName(i);
      if (oldName.empty()) {
        columns.Add(tree.CreateColumnDef(i, Services()));
        sources.push_back(0);
        continue;
      }
      const int position = columns.Find(oldName);
      if (position < 0) return Services().RecordFailure(TQdbEngineCode::NotADataField, oldName);
      if (tree.ColumnDefinition(i) == nullptr) {
        columns.Delete(position);
        sources.erase(sources.begin() + position);
      } else if (tree.GetNewColumnType(i) != sqlNone) {
        // The type changes but the name does not: the new definition takes over the old name, and
        // its source number stays, so the old data is still transferred.
        std::unique_ptr<TQdbColumnDef> changed = tree.CreateColumnDef(i, Services());
        changed->Name = columns.GetColumnDef(position)->Name;
        columns.Replace(position, std::move(changed));
      } else {
        columns.GetColumnDef(position)->Name = tree.GetNewColumnName(i);
      }
    }
    TQdbTransferVector transfer;
    // Turns the sources into pairs of old and new column numbers. With columns A, B, C, dropping B
    // and adding D leaves sources 1, 3, 0: the pairs are 1 to 1 and 3 to 2, and D gets none.
    for (size_t n = 0; n < sources.size(); ++n)
      if (sources[n] > 0) {
        transfer.Source[transfer.Size] = sources[n];
        transfer.Dest[transfer.Size] = int16_t(n + 1);
        ++transfer.Size;
      }
    TQdbNamedDefs keys, checks, rules;
    CopyKept(keys, table->GetCandidateKeyCount(), [&](int i) { return table->GetCandidateKeyDef(i); });
    CopyKept(checks, table->GetConstraintCount(), [&](int i) { return table->GetConstraint(i); });
    CopyKept(rules, table->GetIntegrityRuleCount(), [&](int i) { return table->GetIntegrityRule(i); });
    // New definitions are added once the dropped ones have been left out, so a statement can reuse
    // a name it drops.
    for (int i = 0; i < tree.CandidateKeys().Count(); ++i) keys.Add(tree.CandidateKeys().GetNamedDef(i)->Clone().release());
    for (int i = 0; i < tree.CheckCount(); ++i) checks.Add(tree.CreateCheckDef(i, Services()).release());
    for (int i = 0; i < tree.ForeignKeys().Count(); ++i) rules.Add(tree.ForeignKeys().GetNamedDef(i)->Clone().release());
    TQdbTableDefinition structure;
    structure.Collation = tree.Language().empty() ? table->GetCollationName() : tree.Language();
    // Without a LEVEL clause the table keeps its level.
    structure.Level = tree.Level() < kQdbLowestTableLevel ? table->GetLevel() : tree.Level();
    structure.Capacity = tree.Capacity() < 1 ? table->GetCapacity() : tree.Capacity();
    // Without an ENCRYPTION clause the table stays as it is encrypted.
    structure.EncryptionMethod = tree.EncryptionGiven() ? tree.EncryptionMethod() : table->GetEncryptionMethod();
    // Uses the same test as the method, so method and key come from the same source.
    structure.Key = tree.EncryptionGiven() ? tree.Key() : table->Key();
    structure.ColumnDefs = &columns;
    structure.KeyDefs = &keys;
    structure.CheckDefs = &checks;
    structure.ForeignKeyDefs = &rules;
    return operations->Restructure().AlterTable(TableRltnIdx(), structure, transfer, nullptr);
  }
};

}  // namespace

TQdbDdlCommand::TQdbDdlCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                               std::unique_ptr<TQdbSqlCommand> SqlCommand, bool OpensTable)
    : TQdbCommand(Catalog, Binding, std::move(SqlCommand)), FOpensTable(OpensTable) {}

TQdbEngineResult TQdbDdlCommand::OpenTables() {
  if (FOpensTable) {
    const TQdbEngineResult table = FindOrOpenTable(FSqlCommand->TableName(), true);
    if (table.Failed()) return table;
    FTable = TQdbRltnIdx(table.Value());
  }
  // The context is needed even by statements that open no table, because phase 1 of the tree runs
  // in it.
  return CatchEngineErrors(Services(), [&] {
    CreateContext();
    return TQdbEngineResult::Success();
  });
}

TQdbEngineResult TQdbDdlCommand::Execute() {
  if (const TQdbEngineResult subs = TQdbCommand::Execute(); subs.Failed()) return subs;
  return CatchEngineErrors(Services(), [&] { return Run(); });
}

TQdbEngineResult TQdbDdlCommand::NotABaseTable() {
  return Services().RecordFailure(TQdbEngineCode::TableNotFound, FSqlCommand->TableName());
}

// Drops the value of a success, such as an index number, because a command list would add it to
// its count of affected rows.
TQdbEngineResult TQdbDdlCommand::Done(TQdbEngineResult Result) {
  return Result.Failed() ? Result : TQdbEngineResult::Success();
}

void TQdbDdlCommand::Unprepare() {
  TQdbCommand::Unprepare();
  // The relation index is forgotten along with the context, so the next preparation looks the
  // table up again.
  FTable = 0;
}

void TQdbDdlCommand::GetTouchedRelations(TQdbLockLists& Lists) {
  TQdbCommand::GetTouchedRelations(Lists);
  // Looks the name up afresh. For a table not yet created the lookup gives 0, which Add ignores.
  TQdbLockLists::Add(Lists.Exclusion, FCatalog.FindRltnIdx(FSqlCommand->TableName()));
}

// Uses the index found in OpenTables, or else the name. The answer is null if the table is not
// open or has no base table behind it, so callers check it before use.
TQdbBaseTable* TQdbDdlCommand::Table() const {
  const TQdbRltnIdx index = FTable != 0 ? FTable : FCatalog.FindRltnIdx(FSqlCommand->TableName());
  IQdbCatalogTable* table = index != 0 ? FCatalog.GetTable(index) : nullptr;
  return table != nullptr ? table->BaseTable() : nullptr;
}

// Ownership moves into the new command on a match alone. If the tree is null or of another kind
// the answer is null and SqlCommand is left as it was, so the caller can go on with it.
std::unique_ptr<TQdbCommand> CreateDdlCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                                              std::unique_ptr<TQdbSqlCommand>& SqlCommand) {
  TQdbSqlCommand* tree = SqlCommand.get();
  if (dynamic_cast<TQdbSqlCreateTableCommand*>(tree))
    return std::make_unique<TCreateTableCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlAlterTableCommand*>(tree))
    return std::make_unique<TAlterTableCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlCreateIndexCommand*>(tree))
    return std::make_unique<TCreateIndexCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlCreateFulltextIndexCommand*>(tree))
    return std::make_unique<TCreateFulltextIndexCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlUpdateIndexCommand*>(tree))
    return std::make_unique<TUpdateIndexCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlDropCommand*>(tree))
    return std::make_unique<TDropCommand>(Catalog, Binding, std::move(SqlCommand));
  return nullptr;
}
