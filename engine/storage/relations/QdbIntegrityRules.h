#pragma once
// What a table calls for its foreign keys. Checking a key needs the parent table and acting on
// a parent's change needs its child tables, and only the catalogue that holds the session's
// open relations can find them: so the catalogue implements this interface and binds it to
// every relation it registers (TQdbRelation::SetIntegrityRules). A table without bound rules
// checks nothing.
//
// Results are engine results: 0 for success, a negated engine code whose error is already
// recorded in the session's services for a failure.
#include <cstdint>

#include "engine/foundation/values/QdbDataFields.h"

class TQdbRelation;
class TQdbForeignKeyDef;

class IQdbIntegrityRules {
public:
  // Whether the record image of Child has a parent row for ForeignKey (a key whose columns
  // are all null needs none): 0, or the failure (-179 for a missing parent row).
  virtual int16_t CheckReferentialIntegrity(TQdbRelation& Child,
                                            const TQdbForeignKeyDef& ForeignKey,
                                            TQdbConstRecordBytes Record) = 0;
  // A record was appended to Parent; 0.
  virtual int16_t ExecuteInsertIntegrityRules(TQdbRelation& Parent,
                                              TQdbConstRecordBytes Record) = 0;
  // Parent's record changes from OldRecord to NewRecord. Called with Restrict true before the
  // change (the restricting rules refuse it) and with Restrict false after it (the cascading
  // rules follow it).
  virtual int16_t ExecuteUpdateIntegrityRules(TQdbRelation& Parent,
                                              TQdbConstRecordBytes NewRecord, bool Restrict,
                                              TQdbConstRecordBytes OldRecord) = 0;
  // Parent's record is deleted; Restrict as for updates.
  virtual int16_t ExecuteDeleteIntegrityRules(TQdbRelation& Parent, bool Restrict,
                                              TQdbConstRecordBytes Record) = 0;

protected:
  ~IQdbIntegrityRules() = default;
};
