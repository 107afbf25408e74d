#pragma once
// The write commands of INSERT, UPDATE and DELETE statement trees. Each opens its target
// table (writable, with its relation tables) and reads and writes it through the accessor
// "WriteCommand_Base" of its context; the statement holds the target's write lock while it
// executes. Execute answers success with the number of rows affected, or the failure recorded.
//
//   INSERT ... VALUES  appends one record with the values assigned; without a column list
//                      the values go to the table's first columns; a column list and values
//                      of different length, or more values than the table has columns, are
//                      refused (NumberOfColumnsDoesNotFit).
//   INSERT ... SELECT  the query runs as a sub-command; every row of its result appends a
//                      record, the k-th result column going to the k-th listed column (the
//                      table's k-th column without a list); record-id columns take their
//                      automatic value. An unknown column is UnknownIdentifier.
//   UPDATE             the records the WHERE condition accepts are collected first, then
//                      each is edited, assigned and posted (a record that cannot be
//                      reached or edited, a refused assignment or post fails the command
//                      with that error).
//   DELETE             without WHERE every record goes (the former count); with WHERE the
//                      accepted records, from the highest record number down.
// A failure part-way keeps what was done before it (nothing is rolled back): a DELETE that
// stops answers its failure with the error recorded, never a smaller count; one that empties
// the whole table and finds records left answers ErrorWritingFile.
//
// Sub-query comparisons of the WHERE condition run as sub-commands (correlated ones for each
// record). A sub-query in the SET list of UPDATE runs as a sub-command too (again for each
// record when correlated) and gives its single value: NULL without a row, engine error
// DoesNotEvaluateToValue with more than one. Every record's sub-query values are read before
// the first record changes, so the sub-queries see the table as it was and a failing one
// leaves it unchanged.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/values/QdbData.h"
#include "engine/query/sql/commands/QdbCommand.h"

class TQdbAccessor;
class TQdbSearchCondition;

class TQdbWriteCommand : public TQdbCommand {
public:
  using TQdbCommand::TQdbCommand;

  TQdbEngineResult OpenTables() override;
  void Unprepare() override;
  void GetTouchedRelations(TQdbLockLists& Lists) override;

protected:
  bool TargetOpen() const;
  // The accessor on the target table; EQdbEngine when the target is not open.
  TQdbAccessor& Target() const;
  // The record numbers of the target's records Condition accepts (every record without
  // one), in record order. The target is read through the range of the index that serves
  // the condition best (as a query reads its relation), else in record order.
  std::vector<int32_t> MatchingRecords(TQdbSearchCondition* Condition);
  // FeatureNotSupported for a tree that holds a sub-query that was not split off.
  TQdbEngineResult RefuseSubQueries();

private:
  // How the target is read for a condition: in record order, through an index range, or
  // through a range whose every item meets the condition (RangeCoversCondition), so that
  // the condition is not tested again on its records.
  enum class TConditionRange : uint8_t { None, Ranged, Proved };
  // The target read through the range of the best index for Condition; None (nothing
  // changed) when no existing index serves it.
  TConditionRange SetConditionRange(TQdbSearchCondition& Condition);
  TQdbRltnIdx FTarget = 0;
  TQdbAccessor* FTargetAccessor = nullptr;
};

class TQdbInsertCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  TQdbEngineResult SplitCommands() override;
  TQdbEngineResult OpenTables() override;
  TQdbEngineResult Execute() override;

private:
  TQdbEngineResult InsertRows();
};

class TQdbQuery;

class TQdbUpdateCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  TQdbEngineResult SplitCommands() override;
  void Unprepare() override;
  TQdbEngineResult Execute() override;

private:
  // A SET column whose value a sub-command gives.
  struct TSetSubQuery {
    int Assignment = 0;
    TQdbQuery* Query = nullptr;
  };
  // The sub-query values of the current record, one per SET sub-query, in the types of
  // their target columns.
  std::vector<TQdbDataValue> SubQueryValues(const std::vector<int16_t>& Columns);
  // The target's column number of each SET sub-query (EQdbEngine UnknownIdentifier for an
  // unknown one).
  std::vector<int16_t> SubQueryColumns();

  std::vector<TSetSubQuery> FSetSubQueries;
};

class TQdbDeleteCommand final : public TQdbWriteCommand {
public:
  using TQdbWriteCommand::TQdbWriteCommand;
  TQdbEngineResult SplitCommands() override;
  TQdbEngineResult Execute() override;
};
