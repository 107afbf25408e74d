#pragma once
// The write commands of INSERT, UPDATE and DELETE statement trees. Each opens its target
// table (writable, with its relation tables) and reads and writes it through the accessor
// "WriteCommand_Base" of its context; the statement holds the target's write lock while it
// executes. Execute answers the number of rows affected or a negated code.
//
//   INSERT ... VALUES  appends one record with the values assigned; without a column list
//                      the values go to the table's first columns; a column list and values
//                      of different length, or more values than the table has columns, are
//                      refused (engine error 57, -64).
//   INSERT ... SELECT  the query runs as a sub-command; every row of its result appends a
//                      record, the k-th result column going to the k-th listed column (the
//                      table's k-th column without a list); record-id columns take their
//                      automatic value. An unknown column is engine error 50 (-10).
//   UPDATE             the records the WHERE condition accepts are collected first, then
//                      each is edited, assigned and posted (a record that cannot be edited
//                      gives -31, a refused assignment or post -25).
//   DELETE             without WHERE every record goes (the former count); with WHERE the
//                      accepted records, from the highest record number down.
// A failure part-way keeps what was done before it (nothing is rolled back): a DELETE that
// stops answers -60 with the error recorded, never a smaller count.
//
// Sub-queries in the WHERE condition and SET list of UPDATE and DELETE are refused (187).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/query/sql/QdbCommand.h"

class TQdbAccessor;
class TQdbSearchCondition;

class TQdbWriteCommand : public TQdbCommand {
public:
  using TQdbCommand::TQdbCommand;

  int16_t OpenTables() override;
  void Unprepare() override;
  void GetTouchedRelations(TQdbLockLists& Lists) override;

protected:
  bool TargetOpen() const;
  // The accessor on the target table; EQdbEngine when the target is not open.
  TQdbAccessor& Target() const;
  // The record numbers of the target's records Condition accepts (every record without
  // one), in record order.
  std::vector<int32_t> MatchingRecords(TQdbSearchCondition* Condition);
  // 187 for a tree that holds a sub-query: they are not split off for UPDATE and DELETE.
  int16_t RefuseSubQueries();

private:
  TQdbRltnIdx FTarget = 0;
  TQdbAccessor* FTargetAccessor = nullptr;
};

class TQdbInsertCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  int16_t SplitCommands() override;
  int16_t OpenTables() override;
  int32_t Execute() override;

private:
  int32_t InsertRows();
};

class TQdbUpdateCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  int32_t Execute() override;
};

class TQdbDeleteCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  int32_t Execute() override;
};
