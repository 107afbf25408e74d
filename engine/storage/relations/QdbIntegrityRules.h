#pragma once
// What a table calls for its foreign keys. Checking a key needs the parent table and acting on
// a parent's change needs its child tables, and only the catalogue that holds the session's
// open relations can find them: so the catalogue implements this interface and binds it to
// every relation it registers (TQdbRelation::SetIntegrityRules). A table without bound rules
// checks nothing.
//
// A failure's error is already recorded in the session's services.
#include <cstdint>

#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/values/QdbDataFields.h"

class TQdbRelation;
class TQdbForeignKeyDef;

class IQdbIntegrityRules {
public:
  // Whether the record image of Child has a parent row for ForeignKey (a key whose columns
  // are all null needs none): NoParentRow when it has none.
  virtual TQdbEngineResult CheckReferentialIntegrity(TQdbRelation& Child, const TQdbForeignKeyDef& ForeignKey,
                                                     TQdbConstRecordBytes Record) = 0;
  // A record was appended to Parent.
  virtual TQdbEngineResult ExecuteInsertIntegrityRules(TQdbRelation& Parent, TQdbConstRecordBytes Record) = 0;
  // Parent's record changes from OldRecord to NewRecord. Called with Restrict true before the
  // change (the restricting rules refuse it) and with Restrict false after it (the cascading
  // rules follow it); IntegrityRuleViolated when a restricting rule refuses.
  virtual TQdbEngineResult ExecuteUpdateIntegrityRules(TQdbRelation& Parent, TQdbConstRecordBytes NewRecord,
                                                       bool Restrict, TQdbConstRecordBytes OldRecord) = 0;
  // Parent's record is deleted; Restrict as for updates.
  virtual TQdbEngineResult ExecuteDeleteIntegrityRules(TQdbRelation& Parent, bool Restrict,
                                                       TQdbConstRecordBytes Record) = 0;

protected:
  ~IQdbIntegrityRules() = default;
};
