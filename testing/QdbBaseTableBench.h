#pragma once
// A bench for base tables: a database in a private folder, as a directory of table files or
// as one compound file, one page cache, and sessions with their own services (handle,
// station number, data and lock file systems) the way a local session sets them up. Tables
// are made with their columns and created or opened by name.
//
// Calculations and conditions read from table files keep only their texts
// (InstallTextExpressions); a test that evaluates them installs its own factories.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Unicode.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/QdbTableDefs.h"
#include "testing/TempDir.h"

namespace testing_support {

class BaseTableBench {
public:
  // The database: a folder (the bench's) or the compound file "Books.qdbd" in it.
  explicit BaseTableBench(bool singleFile = false)
      : ownDir_(std::make_unique<TempDir>()), dir(*ownDir_), singleFile_(singleFile) {
    CreateDatabase();
  }
  // A bench on a database another bench made in Folder (another process's, after a fork).
  BaseTableBench(TempDir& folder, bool singleFile) : dir(folder), singleFile_(singleFile) {}
  // Creates the compound file of a single-file database.
  void CreateDatabase() {
    if (singleFile_) {
      TvnCompoundFileIntf file;
      file.SetFileName(DatabaseFile());
      file.NewFile();
    }
  }
  ~BaseTableBench() {
    for (auto& services : sessions_) pages.UnregisterClient(services->SessionHdl(), 8192);
  }

  // A new session (handles from 1; the station number the handle unless given: sessions of
  // two processes need numbers of their own).
  TQdbServices& AddSession(int32_t stationId = 0) {
    const int16_t handle = int16_t(sessions_.size() + 1);
    auto services = std::make_unique<TQdbServices>(handle);
    services->StationId = stationId != 0 ? stationId : handle;
    services->StationName = u"Session" + Utf8ToUtf16(std::to_string(handle));
    InstallTextExpressions(*services);
    auto lockFileSystem = std::make_unique<TvnOSFileSystem>();
    lockFileSystem->SetBaseDirectory(dir.path16());
    services->SetLockFileSystem(std::move(lockFileSystem));
    if (singleFile_) {
      services->SetDatabaseType(dbtSingleFile);
      osFileSystems_.push_back(std::make_unique<TvnOSFileSystem>());
      services->SetOSFileSystem(osFileSystems_.back().get());
    }
    UseDataFileSystem(*services, NewDataFileSystem());
    pages.RegisterClient(handle, 8192);
    sessions_.push_back(std::move(services));
    return *sessions_.back();
  }

  // Puts a file system that fails on request between a session and the database (the
  // folder's files, or a view of the compound file): every transfer of the session's tables
  // runs through it. No table of the session may be open.
  FaultInjectingFileSystem& InjectFaults(TQdbServices& services) {
    auto faulty = std::make_unique<FaultInjectingFileSystem>(NewDataFileSystem());
    FaultInjectingFileSystem& result = *faulty;
    UseDataFileSystem(services, std::move(faulty));
    return result;
  }

  // The file name a table of that name and level has in this database.
  std::u16string TableFile(const std::u16string& name, int16_t level = 6) const {
    const std::u16string ext = level >= 6 ? u".qdbt" : u".dat";
    return singleFile_ ? u"/" + name + ext : dir.path16() + u"/" + name + ext;
  }

  // A table object of the session named for the database, without files (Table: the base
  // table or a class derived from it for the test).
  template <class Table = TQdbBaseTable>
  std::unique_ptr<Table> NewTable(TQdbServices& services, const std::u16string& name, int16_t level = 6) {
    auto table = std::make_unique<Table>(&services, pages);
    table->SetLevel(level);
    table->SetFileName(TableFile(name, level));
    table->SetCapacity(1000);
    return table;
  }

  // Creates the table's files with the columns added to it, sets it up and closes it.
  void Create(TQdbBaseTable& table) {
    TQdbNamedDefs keys, foreignKeys;
    Create(table, keys, foreignKeys);
  }
  void Create(TQdbBaseTable& table, TQdbNamedDefs& keys, TQdbNamedDefs& foreignKeys) {
    TQdbNamedDefs checks;
    TQdbServices& services = *table.Services();
    ASSERT_EQ(table.NewFile(*DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success()) << Message(services);
    ASSERT_EQ(table.Setup(true), TQdbEngineResult::Success()) << Message(services);
    ASSERT_EQ(table.Close(), TQdbEngineResult::Success()) << Message(services);
  }

  // Creates the table's files with the columns added to it and keeps it open, set up: a
  // table just made is its session's alone (no lock file), its lock levels only counted.
  void CreateOpen(TQdbBaseTable& table) {
    TQdbNamedDefs checks, keys, foreignKeys;
    TQdbServices& services = *table.Services();
    ASSERT_EQ(table.NewFile(*DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success()) << Message(services);
    ASSERT_EQ(table.Setup(true), TQdbEngineResult::Success()) << Message(services);
  }

  // Opens a table of the session with the rights given (no lock file with 0x100 or 0x400).
  template <class Table = TQdbBaseTable>
  std::unique_ptr<Table> Open(TQdbServices& services, const std::u16string& name, int16_t level = 6,
                              uint16_t rights = 0x0F) {
    auto table = NewTable<Table>(services, name, level);
    table->SetRights(rights);
    EXPECT_EQ(table->Open(false), TQdbEngineResult::Success()) << Message(services);
    if (table->GetActive()) {
      EXPECT_EQ(table->Setup(false), TQdbEngineResult::Success()) << Message(services);
    }
    return table;
  }

  TvnFileSystem* DataFileSystem(TQdbServices& services) const {
    return singleFile_ ? services.DataFileSystem() : services.OSFileSystem();
  }
  bool SingleFile() const { return singleFile_; }
  // Runs a round of the idle-lock thread of the compound file (the views of one process
  // share it): committed changes reach the file and its locks are given up.
  void IdleRound() { pacer_->RunRound(); }
  std::u16string DatabaseFile() const { return dir.file16("Books.qdbd"); }
  static std::string Message(const TQdbServices& services) { return Utf16ToUtf8(services.LastErrorMsg()); }

private:
  std::unique_ptr<TempDir> ownDir_;

public:
  TempDir& dir;
  TQdbPageManager pages;

private:
  // The session's data file system (in a directory database its operating-system one too).
  void UseDataFileSystem(TQdbServices& services, std::unique_ptr<TvnFileSystem> fileSystem) {
    if (!singleFile_) services.SetOSFileSystem(fileSystem.get());
    services.SetDataFileSystem(std::move(fileSystem));
  }
  // A file system of the database for a session: the folder's, or an open view of the
  // compound file.
  std::unique_ptr<TvnFileSystem> NewDataFileSystem() {
    if (!singleFile_) {
      auto folder = std::make_unique<TvnOSFileSystem>();
      folder->SetBaseDirectory(dir.path16());
      return folder;
    }
    auto view = std::make_unique<TvnCompoundFileIntf>();
    view->SetFileName(DatabaseFile());
    view->SetIdleLockPacer(pacer_);
    view->Open();
    return view;
  }

  bool singleFile_;
  std::shared_ptr<ManualIdleLockPacer> pacer_ = std::make_shared<ManualIdleLockPacer>();
  std::vector<std::unique_ptr<TvnFileSystem>> osFileSystems_;
  std::vector<std::unique_ptr<TQdbServices>> sessions_;
};

}  // namespace testing_support
