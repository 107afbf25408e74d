#pragma once
// What a base table asks of the catalogue that owns it. The table lies below the catalogue,
// yet its set-up, its foreign-key tests, its referential actions, the dictionaries of its
// full-text indexes and its calculated columns need other tables of the session: the
// catalogue implements this interface and hands it to each base table it registers
// (TQdbBaseTable::SetCatalog). A table without a catalogue knows no other table.
//
// A failure's error is already recorded in the session's services.
#include <cstdint>
#include <string>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/values/QdbDataFields.h"

class TQdbBaseTable;
class TQdbRelation;

class IQdbTableCatalog {
public:
  // The relation index of the table of that name open in the catalogue, 0 when none is.
  virtual TQdbRltnIdx FindRelation(const std::u16string& TableName) = 0;
  // Opens a table of the database for the catalogue's internal use with Rights (the rights
  // word of an opened table): its relation index as the value.
  virtual TQdbEngineResult OpenRelation(const std::u16string& TableName, uint16_t Rights) = 0;
  // The relation in a slot, nullptr for an empty one.
  virtual TQdbRelation* GetRelation(TQdbRltnIdx RltnIdx) = 0;

  // The parent of a foreign key holds the key of Record.
  virtual TQdbEngineResult CheckReferentialIntegrity(TQdbBaseTable& Table, TQdbForeignKeyDef& ForeignKey,
                                                     TQdbConstRecordBytes Record) = 0;
  // The rules of the foreign keys that name Table as parent, for a change of OldRecord into
  // NewRecord: with Restrict before the change (may it happen?), without after it (cascade,
  // set null, set default).
  virtual TQdbEngineResult ExecuteUpdateIntegrityRules(TQdbBaseTable& Table, TQdbConstRecordBytes NewRecord,
                                                       bool Restrict, TQdbConstRecordBytes OldRecord) = 0;
  // The same for the deletion of Record.
  virtual TQdbEngineResult ExecuteDeleteIntegrityRules(TQdbBaseTable& Table, bool Restrict,
                                                       TQdbConstRecordBytes Record) = 0;
  // Whether a foreign key names Table as its parent: without one, the rules of its updates
  // and deletes have nothing to do, and a change asks once rather than twice.
  virtual bool NamesAsParent(TQdbBaseTable& Table) = 0;

  // Read locks, waiting, on every relation of the set, for calculations that read them; on
  // failure none is kept. EndReadFiles gives back what WaitReadFiles took.
  virtual TQdbEngineResult WaitReadFiles(const TQdbRltnIdxSet& Relations) = 0;
  virtual void EndReadFiles(const TQdbRltnIdxSet& Relations) = 0;

  // Whether a lock file or redo log of a table, FileName as the file system expands it, may
  // be on disk in another letter case than written. False where the catalogue knows that no
  // such file is: the table then opens or looks for it by the name as written alone, without
  // listing its folder.
  virtual bool MayBeInOtherCase(const std::u16string& FileName) { return true; }

protected:
  ~IQdbTableCatalog() = default;
};
