/*
 * Runs the jobs that concern a whole database: checking, backup, compression and full-text
 * indexing. Checking, compression and indexing answer with an engine result, whereas the backup
 * throws and leaves the catching to its caller. The backup is the most order-bound: it opens the
 * tables, locks them, flushes them, makes the target and then copies file by file, with the two
 * guard objects undoing locks and target on each way out.
 */
#include "engine/catalog/tables/QdbDatabaseTools.h"

#include <memory>
#include <vector>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/systemtables/QdbSystemColumns.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/storage/tables/QdbBaseTable.h"

using namespace catalog_paths;
using namespace system_columns;

namespace {

constexpr int32_t kCopyChunk = 65536;
constexpr uint32_t kReadSharingAll = 0x40;
constexpr int32_t kCompoundTileSize = 8192;

// Read locks of the backup, given back however it ends.
class TBackupLocks {
public:
  // The list of relations is kept as a member so that the destructor releases the same set that
  // was locked, whatever the accessor set holds by then. If locking fails the constructor throws,
  // and the destructor then does not run.
  explicit TBackupLocks(TQdbCatalog& Catalog) : FCatalog(Catalog), FRelations(Catalog.AccessorSet().RltnIdxVector()) {
    if (FCatalog.AcquireReadLocks(FRelations).Failed()) throw EQdbEngine(kNonCriticalEngineError);
  }
  ~TBackupLocks() { FCatalog.ReleaseReadLocks(FRelations); }
  TBackupLocks(const TBackupLocks&) = delete;
  TBackupLocks& operator=(const TBackupLocks&) = delete;

private:
  TQdbCatalog& FCatalog;
  TQdbRltnIdxVector FRelations;
};

// The backup's file system, closed however the backup ends.
struct TTarget {
  std::unique_ptr<TvnFileSystem> FileSystem;
  // Also closes the target after a successful copy. The pointer is empty when the backup failed
  // before making a file system or has already cleaned up.
  ~TTarget() {
    if (FileSystem) FileSystem->Close();
  }
};

// Copies one file under its bare name, without the source folder. Both handles are closed before
// an error is thrown, whichever side failed.
void CopyFile(TvnFileSystem& Source, const std::u16string& SourceName, TvnFileSystem& Target) {
  const TvnFileHandle target = Target.CreateFile(FilePart(SourceName));
  if (!TvnFileSystem::IsValidHandle(target))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {SourceName});
  const TvnFileHandle source = Source.OpenFile(SourceName, kReadSharingAll);
  if (!TvnFileSystem::IsValidHandle(source)) {
    Target.CloseFile(target);
    throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {SourceName});
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  int16_t failure = 0;
  // A read shorter than a chunk marks the end. A file of 150000 bytes is read as 65536, 65536 and
  // 18928; one of exactly 131072 needs a third read, which returns 0 and writes nothing.
  for (int64_t pos = 0;;) {
    const int32_t read = Source.FileRead(source, pos, buffer.data(), kCopyChunk);
    // The numbers are engine error codes, 2 for reading and 3 for writing. A failed read also
    // blocks the write on the next line, so the first failure is the one kept.
    if (read < 0) failure = 2;
    if (failure == 0 && read > 0 && Target.FileWrite(target, pos, buffer.data(), read) != read) failure = 3;
    if (failure != 0 || read < kCopyChunk) break;
    pos += read;
  }
  Source.CloseFile(source);
  Target.CloseFile(target);
  if (failure != 0) throw EQdbEngine(failure, {SourceName});
}

}  // namespace

TQdbEngineResult TQdbDatabaseTools::CheckTable(TQdbRltnIdx RltnIdx, TQdbProgressFunc ProgFun) {
  // Index 0 stands for all tables and so passes this test.
  if (RltnIdx != 0 && !FCatalog.IsActiveRltnIdx(RltnIdx)) return TQdbEngineResult::Success();
  TQdbColumnDefs columns;
  AddText(columns, u"TableName", 40, kNullable);
  AddEnum(columns, u"ObjectType", u"Meta,Table,Index,Blob");
  AddText(columns, u"ObjectName", 40, kNullable);
  AddPlain(columns, u"Severity", ctByte);
  AddText(columns, u"Description", 255);
  const TQdbEngineResult made = FCreator.CreateAndOpenTempTable(u"CheckResults", columns);
  if (made.Failed()) return made;
  const TQdbRltnIdx report = TQdbRltnIdx(made.Value());
  TQdbRelation* reportRelation = FCatalog.GetRelation(report);
  // An empty slot, or one whose base table is missing or inactive, counts as a success, which lets
  // the loop below run over the whole slot range.
  auto check = [&](TQdbRltnIdx index) -> TQdbEngineResult {
    IQdbCatalogTable* entry = FCatalog.GetTable(index);
    TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
    return table && table->GetActive() ? table->Check(reportRelation, ProgFun) : TQdbEngineResult::Success();
  };
  // A check that could not run found nothing: its failure is answered, not an empty report.
  if (RltnIdx != 0) {
    const TQdbEngineResult checked = check(RltnIdx);
    return checked.Failed() ? checked : TQdbEngineResult::Success(report);
  }
  TQdbEngineResult result = TQdbEngineResult::Success(report);
  // A failure does not stop the loop, and a later one replaces an earlier one: if slots 3 and 7
  // fail, the answer is that of slot 7.
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (const TQdbEngineResult checked = check(i); checked.Failed()) result = checked;
  return result;
}

void TQdbDatabaseTools::BackupDatabase(TQdbDatabaseType DatabaseType, const std::u16string& BackupFilePath) {
  FCatalog.OpenAllTables();
  // Taken after all tables are open, since the set to lock is read from the accessor set at this
  // moment. The target is declared later and so destroyed first: the backup is closed before the
  // locks go.
  TBackupLocks locks(FCatalog);
  // The cache's pages reach the files before they are copied.
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (FCatalog.IsActiveRltnIdx(i) && FCatalog.GetRelation(i)->Flush(true).Failed())
      throw EQdbEngine(kNonCriticalEngineError);

  TvnOSFileSystem disk;
  TTarget target;
  const bool singleFile = DatabaseType == dbtSingleFile;
  // For a single file, "copy" becomes "copy.qdbd" while "copy.bak" stays as it is; a folder path
  // is never changed.
  const std::u16string path = singleFile && !HasExtension(BackupFilePath) ? BackupFilePath + u".qdbd" : BackupFilePath;
  // The cleanup below deletes whatever is at this path, so the backup must refuse one that is
  // already in use before it makes anything there.
  if (disk.FileExists(path) || disk.DirectoryExists(path))
    throw EQdbEngine(TQdbEngineCode::FileOrDirectoryExists, {path});
  if (singleFile) {
    ForceDirectoryPath(ExtractDirectory(path));
    auto compound = std::make_unique<TvnCompoundFileIntf>();
    compound->SetFileName(path);
    compound->SetPageSize(kCompoundTileSize);
    try {
      compound->NewFile();
    } catch (const Exception&) {
      throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {path});
    }
    target.FileSystem = std::move(compound);
  } else {
    if (!ForceDirectoryPath(path)) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {path});
    auto folder = std::make_unique<TvnOSFileSystem>();
    folder->SetBaseDirectory(path);
    target.FileSystem = std::move(folder);
  }
  try {
    target.FileSystem->Open();
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
      IQdbCatalogTable* entry = FCatalog.GetTable(i);
      TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
      // Temporary tables are left out of the backup, as are slots without an active base table.
      if (table == nullptr || !table->GetActive() || table->Temporary) continue;
      std::vector<std::u16string> files;
      table->GetFileNames(files);
      // Bytes the commits left to the journal's checkpoint reach the files first.
      FCatalog.PageManager().WriteDeferred(*table->GetFileSystem());
      // The source is each table's own file system, while all copies go into the one target.
      for (const std::u16string& file : files) CopyFile(*table->GetFileSystem(), file, *target.FileSystem);
    }
  } catch (...) {
    // A backup cut short must not pass for one: what it made goes again.
    target.FileSystem->Close();
    // The target has to be closed and gone before its files are deleted. The empty pointer also
    // keeps the guard's destructor from closing it a second time.
    target.FileSystem.reset();
    if (singleFile) {
      disk.DeleteFile(path);
    } else {
      try {
        DeleteDirectoryTree(path, false);
        disk.RemoveDir(path);
      } catch (const Exception&) {
        // The backup's own failure is the one to report.
      }
    }
    // Throws the original exception on; one raised during the folder's cleanup has been swallowed
    // above.
    throw;
  }
}

TQdbEngineResult TQdbDatabaseTools::CompressDatabase() {
  // The cast gives null for any other kind of file system, and the call then succeeds without
  // doing anything.
  auto* compound = dynamic_cast<TvnCompoundFileIntf*>(FCatalog.Services().DataFileSystem());
  if (!FCatalog.IsSingleFile() || compound == nullptr) return TQdbEngineResult::Success();
  // Has to come before the rebuild, which works on the file those tables are stored in.
  FCatalog.CloseUnneededTables(false, true);
  try {
    compound->Compress();
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    // An engine error is recorded as it is; the two file errors below are both recorded as a write
    // error naming the database file. Other exceptions pass through to the caller.
    return FCatalog.Services().RecordFailure(e);
  } catch (const EInOutError&) {
    return FCatalog.Services().RecordFailure(TQdbEngineCode::ErrorWritingFile, {compound->FileName()});
  } catch (const EvnCompoundFileError&) {
    return FCatalog.Services().RecordFailure(TQdbEngineCode::ErrorWritingFile, {compound->FileName()});
  }
}

TQdbEngineResult TQdbDatabaseTools::CreateFullTextIndex(TQdbRltnIdx RltnIdx, const std::u16string& RelationFieldName,
                                                        const std::u16string& Fields,
                                                        const std::u16string& ExtendedCharSet, int32_t Cut,
                                                        const std::u16string& ContraIndex, int16_t MaskColumnNo,
                                                        int16_t Mode, int32_t Step, TQdbProgressFunc ProgressFunc,
                                                        TRelationFullTextCounts& Counts) {
  TQdbRelation* table = FCatalog.GetRelation(RltnIdx);
  if (table == nullptr)
    return FCatalog.Services().RecordFailure(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(RltnIdx)})});
  TRelationFullTextOptions options;
  options.Fields = Fields;
  options.MaskColumnNo = MaskColumnNo;
  options.MemoryLimit = Step;
  options.Mode = Mode;
  options.Cut = Cut;
  // The word list is looked up in the file system responsible for its folder; if there is none,
  // the stop words keep their default.
  if (TvnFileSystem* words = FCatalog.Services().DetermineFileSystem(FolderOf(ContraIndex)))
    options.StopWords = WordListFromFile(*words, ContraIndex);
  options.ExtendedChars = ExtendedCharSet;
  options.Progress = ProgressFunc;
  // The build answers with a plain number, either a row count or a failure, which is turned into
  // an engine result here.
  return TQdbEngineResult::FromNumber(BuildRelationFullTextIndex(*table, RelationFieldName, options, Counts));
}
