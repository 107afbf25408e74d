/*
 * Takes the catalogue's tables and connection down so that other code can work on the table files,
 * then brings them back. WithCatalogueClosed drives the sequence: CloseCatalogue, the caller's
 * work, then ReopenCatalogue, which hands the table components to OpenTables. Both directions walk
 * one list of names, each resolved to its component through CatalogueTable. A table that fails to
 * open adds a text instead of stopping the loop, and ReopenCatalogue raises the gathered texts as
 * one exception.
 */
#include "app/core/data/CatalogueClosing.h"

#include <array>
#include <exception>

#include "app/core/data/Catalogue.h"
#include "app/core/common/TextUtils.h"
#include "components/QdbDefinitions.h"
#include "components/QdbErrors.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/Exceptions.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ErrorTexts.h"

namespace {

// Shared by closing and reopening: a table left out here would not be opened again by
// ReopenCatalogue.
constexpr std::array<std::u16string_view, 21> kClosingOrder{
    u"T_torzs",          u"K_torzs",    u"SZ_torzs",        u"KA_torzs",         u"K_data",
    u"K_data_tmp",       u"KA_tmp",     u"Cimtar",          u"Cimtar_Tmp",       u"Stat_tmp",
    u"Irsz",             u"SZ_tmp",     u"Szamla",          u"Szamla_Tet",       u"Szamla_Tet_Tmp",
    u"Szamla_Tet_Ktars", u"Szamla_Tet_Ktars_Tmp", u"K_All", u"K_All_tmp",        u"SZA_torzs",
    u"SZA_tmp"};

}  // namespace

TQdbTable& CatalogueTable(TDataModule1& module, std::u16string_view tableName) {
  const catalogue::Table* table = catalogue::FindTable(tableName);
  // The components are compared exactly, against the catalogue's own spelling of the name and not
  // the caller's. A name the catalogue does not know ends in the same exception as a table without
  // a component.
  if (table)
    for (TQdbTable* component : module.Tables())
      if (component->TableName() == table->TableName) return *component;
  throw EInvalidOperation(u"The data module has no table " + std::u16string(tableName));
}

std::u16string TableFailureText(const TQdbTable& table, const std::exception& failure) {
  const std::u16string name = table.TableName();
  std::u16string text = Format(u"Nem nyitható meg %s %s tábla (állománya: %s).",
                               {HungarianArticle(name), name, name + u".qdbt"});
  // The engine's codes of a damaged table, index, memo or blob file.
  const auto* engine = dynamic_cast<const EQarnuDBError*>(&failure);
  // A failure that is not the engine's gets 0, which matches none of the codes below, so the text
  // gives no advice about damage.
  const std::int16_t reason = engine != nullptr ? engine->Reason() : 0;
  if (reason == 95 || reason == 112 || reason == 113 || reason == 134)
    text += u" A tábla állománya sérült: a „Helyreállítás” javíthatja, vagy egy biztonsági mentés visszaállítása.";
  const auto* plain = dynamic_cast<const Exception*>(&failure);
  return text + u"\n" + (plain != nullptr ? plain->Message() : Utf8ToUtf16(failure.what()));
}

namespace {

// Re-creates an open table under the catalogue's collation with its rows; its text columns,
// which keep a collation of their own, follow the table's from then on.
void ConvertToCatalogueCollation(TQdbTable& table) {
  // Set before the loop, because the text columns copy their collation from here.
  table.Collation = std::u16string(catalogue::kCollation);
  TQdbFieldDefs& fields = table.FieldDefsQdb();
  for (int i = 0; i < fields.Count(); ++i) {
    TQdbFieldDef& field = *fields.GetFieldDef(i);
    switch (field.DataTypeQdb()) {
      case QdbDataSet::dtString:
      case QdbDataSet::dtWideString:
      case QdbDataSet::dtMemo:
      case QdbDataSet::dtWideMemo: field.Specification = table.Collation; break;
      default: break;
    }
  }
  // Has to come last: this step re-creates the table from the definitions changed above.
  table.AlterTable();
}

}  // namespace

std::u16string OpenTables(std::span<TQdbTable* const> tables) {
  std::u16string failures;
  for (TQdbTable* table : tables) {
    // A table that is already open is passed over entirely, so its collation is not checked
    // either.
    if (table->Active()) continue;
    try {
      table->Open();
      // A table made before the catalogue took the Hungarian order (an older catalogue, a
      // restored older backup) keeps its collation in its file: it is re-created under the
      // catalogue's collation with its rows, and its indexes are built anew in that order.
      if (!catalogue::HasCatalogueCollation(table->Collation)) ConvertToCatalogueCollation(*table);
    } catch (const EAbort&) {
      // An abort ends the whole loop: later tables are not tried and the texts gathered so far are
      // dropped.
      throw;
    } catch (const std::exception& e) {
      // The conversion runs inside the same try, so its failure is reported for this table too and
      // the loop goes on.
      if (!failures.empty()) failures += u"\n\n";
      failures += TableFailureText(*table, e);
    }
  }
  return failures;
}

void CloseCatalogue(TDataModule1& module) {
  for (std::u16string_view name : kClosingOrder) {
    TQdbTable& table = CatalogueTable(module, name);
    table.Close();
    // Nothing keeps the old filter, so ReopenCatalogue does not bring it back.
    table.SetFilter(u"");
    table.SetFiltered(false);
  }
  module.QdbDatabase1.SetConnected(false);
}

void ReopenCatalogue(TDataModule1& module) {
  module.QdbDatabase1.SetConnected(true);
  std::vector<TQdbTable*> tables;
  for (std::u16string_view name : kClosingOrder) tables.push_back(&CatalogueTable(module, name));
  const std::u16string failures = OpenTables(tables);
  if (!failures.empty()) throw EUserMessage(failures);
}

std::u16string DatabaseFolder(const TDataModule1& module) { return module.QdbDatabase1.Location(); }

void WithCatalogueClosed(TDataModule1& module, const std::function<void()>& work) {
  Screen->SetCursor(crHourGlass);
  // Holds what the close or the work threw, so that the catalogue can be reopened before the
  // exception travels on.
  std::exception_ptr failure;
  try {
    CloseCatalogue(module);
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // After a close that stopped halfway, the tables still open are skipped by OpenTables and only
    // the closed ones are opened.
    ReopenCatalogue(module);
  } catch (...) {
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
  if (failure) std::rethrow_exception(failure);
}
