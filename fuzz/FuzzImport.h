/*
 * Sets up a working database for the lifetime of one object, which hands out the numbers of its
 * session and cursor. The constructor installs the language services, creates and opens the
 * database, creates the table, and only then opens it and puts a cursor on it. A step that reports
 * failure ends the process through Disagreement, so a finished object holds a positive cursor
 * number. The destructor deletes the session before it takes the services away.
 */
#pragma once
// What the import target and its seeds share: a directory database in the fuzz folder with
// the table "Books" that imports go into, and a cursor on it. Columns: Id (record id), NEV
// (String 40), DB (LongInt), AR (Float, scale 2), NAP (Date), LEIR (Memo), KESZ (Boolean).
#include <cstdint>
#include <string>

#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzing {

// Column numbers from 1, in the order CreateBooks adds the columns; a column added there is left
// out until its number stands here too.
inline constexpr int16_t kImportColumns[] = {1, 2, 3, 4, 5, 6, 7};

class TImportDatabase {
public:
  // The database in the folder `name` of the fuzz folder, made anew.
  explicit TImportDatabase(const std::string& name) {
    // The pointer goes to a member of this object and the destructor installs null, so two objects
    // must not live at once: the first to go would take the services from the other.
    InstallLanguageServices(&FLanguage);
    const std::u16string folder = Folder().file16(name);
    FSession = QdbCreateSession(folder);
    if (QdbSessCreateDatabase(FSession, dbtDirectory, folder, tmlUnmanaged, temNone, u"") != 0 ||
        QdbSessOpenDb(FSession, folder, u"", u"", 40960, 0) != 0)
      Disagreement("the fuzz database cannot be made");
    CreateBooks();
    const int16_t relation = QdbSessOpenTable(FSession, u"Books", u"", 15, 1, 0);
    // A relation that did not open leaves 0 here, so the one test below covers both failures.
    FTable = relation > 0 ? QdbTableCreate(relation, u"import") : int16_t(0);
    if (FTable <= 0) Disagreement("the fuzz table cannot be opened");
  }
  ~TImportDatabase() {
    QdbSessDelete(FSession);
    InstallLanguageServices(nullptr);
  }
  TImportDatabase(const TImportDatabase&) = delete;
  TImportDatabase& operator=(const TImportDatabase&) = delete;

  int16_t Session() const { return FSession; }
  int16_t Table() const { return FTable; }

private:
  void CreateBooks() {
    TQdbColumnDefs defs;
    defs.Add(TQdbColumnDef::CreateColumnDef(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"NEV", TQdbDataType::GetStringType(ctString, true, 40, u"", 6),
                                            kColumnNullable));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"DB", TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"AR", TQdbDataType::GetFloatType(ctFloat, true, 2, 6), kColumnNullable));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"NAP", TQdbDataType::GetDataType(ctDate, true, 6), kColumnNullable));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"LEIR", TQdbDataType::GetDataType(ctMemo, true, 6), kColumnNullable));
    defs.Add(TQdbColumnDef::CreateColumnDef(u"KESZ", TQdbDataType::GetDataType(ctBoolean, true, 6),
                                            kColumnNullable));
    TQdbTableDefinition definition;
    definition.StoragePath = u"Books";
    // The definition holds only a pointer, so defs must live until CreateTable has returned.
    definition.ColumnDefs = &defs;
    if (TQdbTableCreator(GetLocalSession(FSession)->Catalog()).CreateTable(definition).Failed())
      Disagreement("the fuzz table cannot be made");
  }

  // Declared before FLanguage, which is built from it: members are made in declaration order and
  // destroyed in reverse.
  TQdbCatalogBinding FBinding;
  TQdbSqlLanguageServices FLanguage{FBinding, FBinding};
  int16_t FSession = 0;
  int16_t FTable = 0;
};

}  // namespace fuzzing
