/*
 * Turns a table definition into files: first come checks that touch nothing, then a table object
 * in memory, a catalogue slot for the time of the work, and at last the data and index files.
 * CreateTable drives these steps and leaves to SetUpNewTable whatever needs the registered table.
 * Relation tables come after the main table and pass through CreateTable again by way of
 * CreateRelationTable. File names are gathered on the way, so that a later failure can delete what
 * was made. Temporary tables and clones merely fill in a definition and take the same path.
 */
#include "engine/catalog/tables/QdbTableCreator.h"

#include <algorithm>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogBaseTable.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Random.h"

using namespace catalog_paths;

namespace {

constexpr int kMaxRelationColumns = 10;
// Eight letters out of 26 give about 209 thousand million names, so a collision is rare and a few
// new attempts are enough.
constexpr int kTempNameLetters = 8;
constexpr uint16_t kTempTableRights = 0x109;

// Either extension of the level passes, whatever the table is for: at level 5 both ".dat" and
// ".rel" fit, while ".qdbt" does not.
bool ExtensionFitsLevel(const std::u16string& Extension, int16_t Level) {
  const TQdbFileExtension data = LevelFeatures(Level).DataExtension;
  return SameName(Extension, data.Table) || SameName(Extension, data.RelationTable);
}

// The collation a table is made with: empty for the built-in one.
std::u16string TableCollation(const std::u16string& Collation) {
  // CloneRelation passes "*" for a relation that is no base table. Without this mapping it would
  // reach ParseCollationName as if it were the name of a collation.
  return Collation == u"*" || SameName(Collation, BuiltInCollationName) ? std::u16string() : Collation;
}

// An index of the position of a named definition among those before it, -1 when none has
// the name (an empty name is never a duplicate).
int EarlierNamed(const TQdbNamedDefs& Defs, int Position) {
  const std::u16string& name = Defs.GetItem(Position)->Name();
  if (name.empty()) return -1;
  // Looking only backwards lets the first of two equal names pass and reports the second: for A,
  // B, A, position 2 answers 0 and position 0 answers -1.
  for (int i = 0; i < Position; ++i)
    if (SameName(Defs.GetItem(i)->Name(), name)) return i;
  return -1;
}

}  // namespace

TQdbEngineResult TQdbTableCreator::Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) const {
  return FCatalog.Services().RecordFailure(Code, Args);
}

TQdbEngineResult TQdbTableCreator::Recorded(const EQdbEngine& Error) const {
  return FCatalog.Services().RecordFailure(Error);
}

std::u16string TQdbTableCreator::CalcTableFileName(const std::u16string& FileName, int16_t Level,
                                                   bool IsRelFile) const {
  std::u16string name;
  if (FCatalog.IsSingleFile())
    name = ExpandPathRelativeTo(u"/", FileName);
  else if (!FCatalog.Location.empty())
    name = ExpandPathRelativeTo(FCatalog.Location, FileName);
  else
    name = ExpandFileName(FileName);
  // A name that has an extension keeps it, and IsRelFile then plays no part. Without one, Books
  // becomes Books.qdbt at level 6 and Books.dat or Books.rel at level 5.
  if (!HasExtension(name)) name += LevelFeatures(Level).DataExtension.Of(IsRelFile);
  return name;
}

TQdbEngineResult TQdbTableCreator::CheckWritable(const std::u16string& StoragePath) const {
  // The exception for the private folder is what lets CreateAndOpenTempTable work in a database
  // open for reading.
  if (!FCatalog.ReadOnly || InFolder(StoragePath, FCatalog.Services().PrivateDir())) return TQdbEngineResult::Success();
  return Fail(TQdbEngineCode::PermissionNotGranted);
}

TQdbEngineResult TQdbTableCreator::CreateTable(const TQdbTableDefinition& Definition) {
  std::vector<std::u16string> made;
  return CreateTable(Definition, made);
}

// Failures are handled in three ways, by how far the work has come. Up to AddRelation a plain
// return is enough, as there is neither a slot nor a file. From there to FreeRelation nothing may
// return early, or the slot would stay taken. After that a failure has to pass through
// DeleteMadeFiles.
TQdbEngineResult TQdbTableCreator::CreateTable(const TQdbTableDefinition& Definition,
                                               std::vector<std::u16string>& Made) {
  TQdbServices& services = FCatalog.Services();
  if (const TQdbEngineResult writable = CheckWritable(Definition.StoragePath); writable.Failed()) return writable;
  // The checks below have to use this resolved level and not the one asked for: level 9 becomes 6,
  // so a path ending in ".dat" is then refused.
  const int16_t level = IsKnownTableLevel(Definition.Level) ? Definition.Level : kNewestLevel;
  if (Definition.ColumnDefs == nullptr || Definition.ColumnDefs->GetCount() == 0)
    return Fail(TQdbEngineCode::FeatureNotSupportedByLevel,
                {Definition.StoragePath, u"No columns"});
  const std::u16string extension = ExtensionOf(Definition.StoragePath);
  if (!extension.empty() && !ExtensionFitsLevel(extension, level))
    return Fail(TQdbEngineCode::InvalidTableOrIndexName, {Definition.StoragePath});
  const std::u16string name = BaseNameOf(Definition.StoragePath);
  // The identifier check may throw, while callers expect an engine result, so the exception is
  // recorded and answered as its code.
  try {
    // The test for an empty name has to come first, since front() of an empty string is undefined.
    if (name.empty() || (!LevelFeatures(level).LongIdentifiers && name.front() != u'~' &&
                          !LanguageServices().IsValidIdentifier(name)))
      return Fail(TQdbEngineCode::InvalidIdentifier, {name});
  } catch (const EQdbEngine& e) {
    return Recorded(e);
  }
  // Only the base name is compared, so an open table of the same name refuses the new one even
  // when their folders differ.
  if (FCatalog.FindRltnIdx(name) != 0) return Fail(TQdbEngineCode::TableAlreadyOpen, {name});
  const std::u16string collation = TableCollation(Definition.Collation);
  // Parsing serves only as a test that the collation exists. The table is given the name, and
  // locale and options are not used further.
  TLocaleId locale;
  TStrCmpOptions options;
  if (!collation.empty() && !ParseCollationName(collation, locale, options))
    return Fail(TQdbEngineCode::CollationDoesNotExist, {collation});

  auto created = std::make_unique<TQdbBaseTable>(&services, FCatalog.PageManager());
  // The reference stays good when created is moved into the catalogue below, because the same
  // object changes owner. It must not be used after FreeRelation, so the relation tables are made
  // from fileName, level and collation.
  TQdbBaseTable& table = *created;
  // The level goes in before the columns, because AddColumn reads it back from the table for
  // relation file names and calculations.
  table.SetLevel(level);
  table.SetCapacity(Definition.Capacity);
  table.SetCollationName(collation);
  const std::u16string fileName = CalcTableFileName(Definition.StoragePath, level, SameName(extension, u".rel"));
  table.SetFileName(fileName);
  std::vector<TRelationColumn> relationColumns;
  for (int i = 0; i < Definition.ColumnDefs->GetCount(); ++i)
    if (const TQdbEngineResult added =
            AddColumn(table, *Definition.ColumnDefs->GetColumnDef(i), Definition, relationColumns);
        added.Failed())
      return added;

  table.OpenForTranslate();
  const TQdbEngineResult added =
      FCatalog.AddRelation(std::make_unique<TQdbCatalogBaseTable>(std::move(created)));
  if (added.Failed()) return added;
  const TQdbRltnIdx index = TQdbRltnIdx(added.Value());
  // The files this call makes, deleted again when it fails.
  std::vector<std::u16string> made;
  bool filesMade = false;
  // From here on the outcome is kept in result instead of being returned, so that the closing
  // steps below run after a failure too.
  TQdbEngineResult result = SetUpNewTable(table, index, Definition, relationColumns, filesMade);
  table.CloseForTranslate();
  FCatalog.CheckFiles(1);
  // The names are asked for while the table object still exists. They are listed even when set-up
  // failed after NewFile, for instance on an index, since those files have to be deleted too.
  if (filesMade) {
    std::vector<std::u16string> files;
    table.GetFileNames(files);
    made.insert(made.end(), files.begin(), files.end());
    // An error of Close counts only when set-up succeeded, so the first error is the one answered.
    if (const TQdbEngineResult closed = table.Close(); result.Succeeded() && closed.Failed()) result = closed;
  }
  FCatalog.FreeRelation(index);

  if (result.Succeeded() && Definition.RelFieldsMode != rfmNone) {
    // In a restructuring the link columns are named after the table being restructured and not
    // after the new file.
    const std::u16string owner = Definition.BaseRelation ? Definition.BaseRelation->FileName() : Definition.StoragePath;
    for (const TRelationColumn& column : relationColumns) {
      // Relation tables go into the folder of the data file. The nested call adds to made only
      // what it completed and deletes its own files when it fails.
      result = CreateRelationTable(owner, column.LinkedTable, DirectoryPart(fileName) + column.FileName, level,
                                   collation, Definition.Capacity, made);
      if (result.Failed()) break;
    }
  }
  // When the second of two relation tables fails, made holds the main table's files and those of
  // the first relation table, and all of them go.
  if (result.Failed()) {
    DeleteMadeFiles(made);
    return result;
  }
  // The caller's list grows only on success, so it never names files that were deleted again.
  Made.insert(Made.end(), made.begin(), made.end());
  return TQdbEngineResult::Success();
}

// Maps a column to the general form Table.AddColumn takes, where text and size change meaning with
// the type: text is a collation, an enum's value list, an index expression or a linked table, and
// size a length, scale, precision or start value. The casts rely on the type code matching the
// class of the definition, so a new type needs its own case here.
TQdbEngineResult TQdbTableCreator::AddColumn(TQdbBaseTable& Table, const TQdbColumnDef& Column,
                                             const TQdbTableDefinition& Definition,
                                             std::vector<TRelationColumn>& RelationColumns) {
  const int16_t type = Column.GetColumnType();
  const int16_t level = Table.GetLevel();
  std::u16string text;
  int32_t size = 0;
  switch (type) {
    case ctString:
    case ctWideString:
      text = static_cast<const TQdbTextColumnDef&>(Column).CollationName();
      size = static_cast<const TQdbTextColumnDef&>(Column).GetMaxLen();
      break;
    case ctMemo:
    case ctWideMemo:
      text = static_cast<const TQdbTextColumnDef&>(Column).CollationName();
      break;
    case ctFloat:
      size = static_cast<const TQdbNumberColumnDef&>(Column).GetScale();
      break;
    case ctEnum:
      text = static_cast<const TQdbEnumColumnDef&>(Column).CalcEnumValueList(u",");
      break;
    case ctRecordId:
      text = static_cast<const TQdbRecordIdColumnDef&>(Column).IndexSpec;
      size = 1;  // the start value
      break;
    case ctLink:
    case ctRelation:
      text = static_cast<const TQdbAdlColumnDef&>(Column).LinkedTable;
      break;
    case ctTime:
      size = static_cast<const TQdbTimeColumnDef&>(Column).GetPrecision();
      break;
    case ctChar:
    case ctInt16:
    case ctByte:
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctLongInt:
    case ctDateTime:
    case ctInt64:
    case ctGuid:
      break;
    default:
      // A column no table can keep is refused, never left out of the new table.
      return Fail(TQdbEngineCode::FeatureNotSupportedByLevel, {Column.Name, u"Data type"});
  }
  std::u16string relationTable;
  if (type == ctRelation) {
    // This code is answered without being recorded, unlike the other refusals of this method.
    if (RelationColumns.size() >= kMaxRelationColumns) return TQdbEngineCode::TooManyIndexedLinkFields;
    // Column Words of table Books, for instance, gets the relation table known as Books!rel_Words.
    relationTable = TQdbRelation::CalcRelTableFileName(Table.StdName(), Column.Name, level);
  }
  const TQdbEngineResult added = Table.AddColumn(Column.Name, int8_t(type), size, uint16_t(Column.Options), text,
                                                 TQdbServices::GetCalculationDef(Column.Calculation(), level));
  if (added.Failed()) return added;
  // Noted only after the table has accepted the column. Relation tables the restructured table
  // already has are left out, so CreateTable does not try to make them again.
  if (type == ctRelation && !(Definition.BaseRelation && Definition.BaseRelation->HasRelTable(relationTable)))
    RelationColumns.push_back(TRelationColumn{text, relationTable});
  return TQdbEngineResult::Success();
}

// Whatever can be refused from the definition alone is tested before NewFile, so that most bad
// definitions never touch the disk. The keys come before NewFile for another reason too:
// completing a primary key changes its columns, and the file has to be written with the changed
// ones.
TQdbEngineResult TQdbTableCreator::SetUpNewTable(TQdbBaseTable& Table, TQdbRltnIdx RltnIdx,
                                                 const TQdbTableDefinition& Definition,
                                                 const std::vector<TRelationColumn>& RelationColumns,
                                                 bool& FilesMade) {
  TQdbServices& services = FCatalog.Services();
  const int16_t level = Table.GetLevel();
  if (!RelationColumns.empty() && !Table.HasRecordId())
    return Fail(TQdbEngineCode::NoRecordIdColumn, {Table.StdName()});
  if (Table.HasRecordId() && !Table.IdIndexExpression().empty()) {
    // The definition built here is thrown away. Its only use is to find a bad index expression
    // before any file exists.
    std::unique_ptr<TQdbSortDef> idIndex;
    if (Table.CalcIndexDefinition(Table.IdIndexExpression(), false, idIndex).Failed())
      return TQdbEngineCode::NonCritical;
  }
  try {
    // Columns count from 1. Calculations are prepared with the slot's index, which is why the
    // table had to be registered first.
    for (int16_t c = 1; c <= Table.GetColumnCount(); ++c)
      if (TQdbCalculation* calculation = Table.GetColumnDef(c)->Calculation()) calculation->Prepare(RltnIdx, {});
  } catch (const EQdbEngine& e) {
    return Recorded(e);
  }
  // Empty lists take the place of absent ones, so the steps below need no null tests. They are
  // declared out here because the references have to stay valid until NewFile returns.
  TQdbNamedDefs noKeys, noChecks, noForeignKeys;
  TQdbNamedDefs& keys = Definition.KeyDefs ? *Definition.KeyDefs : noKeys;
  TQdbNamedDefs& checks = Definition.CheckDefs ? *Definition.CheckDefs : noChecks;
  TQdbNamedDefs& foreignKeys = Definition.ForeignKeyDefs ? *Definition.ForeignKeyDefs : noForeignKeys;
  if (const TQdbEngineResult completed = CompleteKeys(Table, keys, level); completed.Failed()) return completed;
  if (const TQdbEngineResult completed = CompleteChecks(RltnIdx, checks); completed.Failed()) return completed;
  if (const TQdbEngineResult completed = CompleteForeignKeys(Table, foreignKeys); completed.Failed())
    return completed;

  // A method given in the definition goes with the definition's own key, even when it is temNone.
  // Only temDefault ignores Definition.Key and takes both from the database.
  if (Definition.EncryptionMethod != temDefault) {
    Table.SetEncryptionMethod(Definition.EncryptionMethod);
    Table.SetKey(Definition.Key);
  } else {
    Table.SetEncryptionMethod(FCatalog.DbEncryptionMethod());
    Table.SetKey(FCatalog.GetKey());
  }
  TvnFileSystem* fileSystem = services.DetermineFileSystem(FolderOf(Table.FileName()));
  if (fileSystem == nullptr)
    return Fail(TQdbEngineCode::FileNotFoundOrAccessDenied, {Table.FileName()});
  if (const TQdbEngineResult made = Table.NewFile(*fileSystem, checks, keys, foreignKeys); made.Failed())
    return made;
  // Set between the two file steps on purpose: if CreateIndexFiles fails, the caller must know
  // that there are files to close and delete.
  FilesMade = true;
  return CreateIndexFiles(Table, Definition, level);
}

// Resolves each key's column list into a sort definition and leaves it in the key, where NewFile
// and later InitSystemIndexes find it. Unnamed keys get no name here, and several of them may
// stand side by side.
TQdbEngineResult TQdbTableCreator::CompleteKeys(TQdbBaseTable& Table, TQdbNamedDefs& Keys, int16_t Level) {
  for (int i = 0; i < Keys.Count(); ++i) {
    auto& key = static_cast<TQdbCandidateKeyDef&>(*Keys.GetItem(i));
    if (EarlierNamed(Keys, i) >= 0) return Fail(TQdbEngineCode::DuplicateIdentifier, {key.Name()});
    std::unique_ptr<TQdbSortDef> def;
    if (const TQdbEngineResult built = Table.CalcIndexDefinition(key.GetColumnNamesStr(), true, def); built.Failed())
      return built;
    // A primary key makes its columns not nullable, but only at the newest level. The sort
    // definition was built from the columns as they were, so after the change the column
    // information is refreshed and the definition is built a second time.
    if (key.IsPrimary() && Level >= TQdbTableCreator::kNewestLevel) {
      for (int k = 0; k < def->LevelCount(); ++k)
        if (const int16_t column = def->Level(k).ColumnNo; column > 0) Table.GetColumnDef(column)->SetNullable(false, Level);
      Table.ColumnDefChanged();
      Table.UpdateColumnInfo();
      if (const TQdbEngineResult built = Table.CalcIndexDefinition(key.GetColumnNamesStr(), true, def);
          built.Failed())
        return built;
    }
    key.IndexDef = std::move(def);
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbTableCreator::CompleteChecks(TQdbRltnIdx RltnIdx, TQdbNamedDefs& Checks) {
  for (int i = 0; i < Checks.Count(); ++i) {
    auto& check = static_cast<TQdbCheckDef&>(*Checks.GetItem(i));
    // The number is the position in the list, not a count of unnamed checks: an unnamed third
    // check becomes Check3. The name is given before the duplicate test, so an earlier check
    // already called Check3 makes this one fail.
    if (check.Name().empty()) check.SetName(Format(u"Check%d", {i + 1}));
    if (EarlierNamed(Checks, i) >= 0)
      return Fail(TQdbEngineCode::DuplicateIdentifier, {check.Name()});
    // A check without a condition still takes part in naming and in the duplicate test; there is
    // just nothing to prepare.
    if (check.Condition() == nullptr) continue;
    try {
      check.Condition()->Prepare(RltnIdxSetOf(RltnIdx), RltnIdx, {});
    } catch (const EQdbEngine& e) {
      return Recorded(e);
    }
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbTableCreator::CompleteForeignKeys(TQdbBaseTable& Table, TQdbNamedDefs& ForeignKeys) {
  for (int i = 0; i < ForeignKeys.Count(); ++i) {
    auto& key = static_cast<TQdbForeignKeyDef&>(*ForeignKeys.GetItem(i));
    if (key.Name().empty()) key.SetName(Format(u"FK%d", {i + 1}));
    if (EarlierNamed(ForeignKeys, i) >= 0)
      return Fail(TQdbEngineCode::DuplicateIdentifier, {key.Name()});
    // Both definitions built into def are dropped again. They prove that the columns exist, first
    // in the new table and then in the parent.
    std::unique_ptr<TQdbSortDef> def;
    if (const TQdbEngineResult built = Table.CalcIndexDefinition(key.ColumnNamesStr(), false, def); built.Failed())
      return built;
    TQdbRelation* parent = FCatalog.FindRelation(key.ParentTableName());
    if (parent == nullptr) return Fail(TQdbEngineCode::TableNotFound, {key.ParentTableName()});
    // The parent's columns are resolved with true, as CompleteKeys does for a candidate key, while
    // the referring columns above are resolved with false.
    if (const TQdbEngineResult built = parent->CalcIndexDefinition(key.ParentColumnNamesStr(), true, def);
        built.Failed())
      return built;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbTableCreator::CreateIndexFiles(TQdbBaseTable& Table, const TQdbTableDefinition& Definition,
                                                    int16_t Level) {
  TQdbServices& services = FCatalog.Services();
  if (Definition.IndexDefs)
    for (int i = 0; i < Definition.IndexDefs->Count(); ++i) {
      auto& def = static_cast<TQdbSortDef&>(*Definition.IndexDefs->GetItem(i));
      // The definition has to be completed against the table before it is added as an index. A
      // failure here is answered as NonCritical, the code for an error recorded before.
      if (Table.CalcIndexDefinition(def).Failed() || Table.AddIndex(def).Failed()) return TQdbEngineCode::NonCritical;
    }
  try {
    TQdbNamedDefs noKeys;
    // System indexes have to be set up before the loop below, which gives storage to every index
    // the table then has.
    Table.InitSystemIndexes(Definition.KeyDefs ? *Definition.KeyDefs : noKeys);
  } catch (const EQdbEngine& e) {
    return Recorded(e);
  }
  for (TQdbIndexNo i = Table.GetFirstIndexNo(); i <= Table.GetLastIndexNo(); ++i) {
    TQdbIndexFile* index = Table.GetIndexFile(i);
    // Index numbers may have gaps, and an index that is open already has its storage.
    if (index == nullptr || index->IsOpen) continue;
    if (const TQdbEngineResult made = index->NewStorage(Level, index->CalcPageSizeForCapacity(Definition.Capacity)); made.Failed()) {
      // The failure of NewStorage is recorded here with the index's name, so NonCritical is enough
      // for the caller.
      services.SetLastError(made.Failure(), {index->Name()});
      return TQdbEngineCode::NonCritical;
    }
  }
  return Table.WriteIndNames();
}

// The file system is determined anew for each file from its folder. A file that is missing, or
// whose folder has no file system, is passed over, so the remaining ones are still deleted.
void TQdbTableCreator::DeleteMadeFiles(const std::vector<std::u16string>& Made) {
  for (const std::u16string& file : Made)
    if (TvnFileSystem* fileSystem = FCatalog.Services().DetermineFileSystem(FolderOf(file));
        fileSystem && fileSystem->FileExists(file))
      fileSystem->DeleteFile(file);
}

TQdbEngineResult TQdbTableCreator::CreateRelationTable(const std::u16string& OwnerFileName,
                                                       const std::u16string& RelatedTable,
                                                       const std::u16string& FileName, int16_t Level,
                                                       const std::u16string& Collation, int32_t Capacity,
                                                       std::vector<std::u16string>& Made) {
  TvnFileSystem* fileSystem = FCatalog.Services().DetermineFileSystem(FolderOf(FileName));
  // Without a file system this test is passed over, and the nested CreateTable answers the error
  // when it looks for one itself.
  if (fileSystem && fileSystem->FileExists(FileName))
    return Fail(TQdbEngineCode::FileOrDirectoryExists, {FileName});
  const std::u16string owner = BaseNameOf(OwnerFileName);
  // A column linked to "@" in table Books gives the columns O-Books and R-Books; the prefixes keep
  // the two names apart.
  const std::u16string related = RelatedTable == u"@" ? owner : BaseNameOf(RelatedTable);
  const TQdbDataType* link = TQdbDataType::GetDataType(ctLink, false, Level);
  TQdbColumnDefs columns;
  columns.Add(std::make_unique<TQdbAdlColumnDef>(u"O-" + owner, owner, 0, link));
  columns.Add(std::make_unique<TQdbAdlColumnDef>(u"R-" + related, related, 0, link));
  TQdbTableDefinition definition;
  definition.StoragePath = FileName;
  definition.Collation = Collation;
  definition.Level = Level;
  // A relation table is planned for ten times its owner's capacity: 1000000 becomes 10000000.
  // Above 214748364 the product would overflow int32_t, so the capacity is then kept as it is,
  // like one of zero or less.
  definition.Capacity = Capacity > 0 && Capacity <= INT32_MAX / 10 ? Capacity * 10 : Capacity;
  definition.ColumnDefs = &columns;
  // The recursion ends at this depth: both columns are links and not relations, so the nested call
  // finds no relation table to make.
  return CreateTable(definition, Made);
}

TQdbEngineResult TQdbTableCreator::CreateAndOpenTempTable(const std::u16string& TableName,
                                                          const TQdbColumnDefs& ColumnDefs) {
  TQdbEngineResult collision = TQdbEngineResult::Success();
  for (int attempt = 0; attempt < kTempTableAttempts; ++attempt) {
    std::u16string name = TableName + u"_";
    // Random(26) gives 0 to 25, so the letters run from a to z and Report may become
    // Report_kqzbwhta.
    for (int i = 0; i < kTempNameLetters; ++i) name += char16_t(u'a' + Random(26));
    const std::u16string path = FCatalog.Services().PrivateDir() + name;
    TQdbTableDefinition definition;
    definition.StoragePath = path;
    definition.EncryptionMethod = temDefault;
    definition.Capacity = kTempTableCapacity;
    definition.ColumnDefs = &ColumnDefs;
    // A relation column among ColumnDefs gets no relation table of its own in a temporary table.
    definition.RelFieldsMode = rfmNone;
    const TQdbEngineResult created = CreateTable(definition);
    // Only these two codes mean that the name was taken. Another name would not cure other
    // failures, so they are answered at once.
    if (created.Is(TQdbEngineCode::FileOrDirectoryExists) || created.Is(TQdbEngineCode::TableAlreadyOpen)) {
      collision = created;
      continue;
    }
    if (created.Failed()) return created;
    const TQdbEngineResult opened = FCatalog.OpenTable(path, u"", kTempTableRights, true, true, true);
    // The open's error is recorded.
    if (opened.Number() <= 0) return TQdbEngineCode::NonCritical;
    // The flag can be set only now, because CreateTable leaves no relation open and the table gets
    // its lasting slot from OpenTable.
    FCatalog.GetRelation(TQdbRltnIdx(opened.Value()))->Temporary = true;
    return opened;
  }
  // Reached only when every attempt met a taken name; the last collision is answered.
  return collision;
}

// Copies the structure and no rows. Version 0 on a level 4 relation gives level 4, and Version 9
// is cut to 6. RelFieldsMode keeps its default, so relation columns get new, empty relation tables
// beside the clone.
TQdbEngineResult TQdbTableCreator::CloneRelation(TQdbRelation& R, const std::u16string& FN, int16_t Version) {
  // Without a version asked for the clone keeps the relation's level.
  const int16_t level = std::min<int16_t>(Version >= kQdbLowestTableLevel ? Version : R.GetLevel(), kNewestLevel);
  TQdbColumnDefs columns;
  // The definitions are cloned so that the new table shares none of them with R.
  for (int16_t c = 1; c <= R.GetColumnCount(); ++c) columns.Add(R.GetColumnDef(c)->Clone());
  TQdbTableDefinition definition;
  definition.StoragePath = FN;
  if (auto* table = dynamic_cast<TQdbBaseTable*>(&R)) {
    definition.Collation = table->GetCollationName();
    definition.Capacity = table->GetCapacity();
  } else {
    definition.Collation = u"*";
  }
  // Only the key is taken from the database; EncryptionMethod keeps its default temNone, so
  // SetUpNewTable sets this key together with no encryption.
  definition.Key = FCatalog.GetKey();
  definition.Level = level;
  definition.ColumnDefs = &columns;
  return CreateTable(definition);
}
