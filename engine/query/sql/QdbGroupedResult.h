#pragma once
// TQdbGroupedResult: the final rows of a grouped, aggregated or DISTINCT SELECT, written into
// a temporary base table ("GroupResultSet", one column per select element) from the rows of
// an intermediate result set.
//
// The intermediate result holds the non-aggregated select elements in select-list order; a
// grouped query sorts it by the group key (its GROUP BY expressions as intermediate column
// numbers). Reading an intermediate row puts the query's relations on the row's records, so
// the select elements and HAVING compute from them.
//
// Filling the result table (emptied first):
//   - aggregation (aggregates, GROUP BY or HAVING): one ordered pass; a group ends where the
//     next row's key differs from the previous row's; the aggregate state of the select
//     elements and of HAVING is reset at each group and advanced by every row; a group row
//     is written only when HAVING is true. Without rows and without GROUP BY one row of
//     aggregates over nothing is written (COUNT gives 0, the others NULL).
//   - distinct copy (DISTINCT without aggregation): every intermediate row is written.
// With DISTINCT the result table has a unique index over the ORDER BY columns and then every
// other column an index keeps (memo, blob, relation and wide-memo columns take no part); a
// row that index refuses (-30) is a duplicate and left out. Without DISTINCT an ORDER BY
// gives a non-unique index. That index is the order a cursor reads (IndexNo); without one
// the rows stand in group order. TOP keeps the first rows of that order.
//
// Failures: a refused post of a group row (other than a duplicate) ends the grouping with
// -60 (its error recorded); the distinct copy ends with the negated code. Rows written before
// stay in the result table.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"

class TQdbAccessor;
class TQdbExpression;
class TQdbFunction;
class TQdbRelation;
class TQdbResultSet;
class TQdbSearchCondition;
class TQdbServices;
class TQdbSortDef;
class TQdbSqlSelectExpression;

// The index a result table is read in: with Distinct a unique one over the columns of Order
// and then every other column an index keeps (memo, blob, relation and wide-memo columns do
// not); without, Order itself (no index without levels). IndexNo: the new index, or
// TQdbGroupedResult::kNoIndex. 0, or the negated code (162 for an Order column that no
// index keeps, recorded).
int16_t CreateResultIndex(TQdbRelation& Result, std::unique_ptr<TQdbSortDef> Order, bool Distinct, uint8_t& IndexNo);

// Deletes the records RecordNos names through Accessor: 0, or the first failure (the
// records deleted before it stay deleted).
int16_t DeleteRecords(TQdbAccessor& Accessor, std::vector<int32_t> RecordNos);

class TQdbGroupedResult {
public:
  static constexpr uint8_t kNoIndex = 255;

  // The order of the group key over the intermediate's columns (1-based) GroupKeyColumns;
  // nullptr for none (one group). The intermediate rows must be sorted in it.
  static std::unique_ptr<TQdbSortDef> GroupDef(TQdbRelation& Intermediate, const std::vector<int16_t>& GroupKeyColumns);

  // GroupDef: the group key's order (nullptr: one group). OrderDef: the result table's order
  // from ORDER BY (nullptr: none); DISTINCT makes it unique and completes it. Prepare
  // creates the result table's index.
  TQdbGroupedResult(TQdbSqlSelectExpression& Select, TQdbResultSet& Intermediate, TQdbRelation& Result,
                    std::unique_ptr<TQdbSortDef> GroupDef, std::unique_ptr<TQdbSortDef> OrderDef);
  ~TQdbGroupedResult();
  TQdbGroupedResult(const TQdbGroupedResult&) = delete;
  TQdbGroupedResult& operator=(const TQdbGroupedResult&) = delete;

  // The result table's index; 0 or the negated code (162 for an ORDER BY column that no index
  // keeps, recorded).
  int16_t Prepare();
  // The result's index a cursor reads; kNoIndex for record order.
  uint8_t IndexNo() const { return FIndexNo; }
  // Refills the result table from the intermediate rows as they are (recalculated before).
  int16_t Fill();

private:
  bool Aggregates() const;
  int16_t Aggregate(TQdbAccessor& Writer);
  int16_t CopyDistinct(TQdbAccessor& Writer);
  // The intermediate row RecNo read (the query's relations put on its records).
  void ReadRow(int32_t RecNo);
  // One result row from the current records and aggregate state; Posted tells whether it
  // was written (HAVING true, no duplicate). 0 or the negated code of a refused post.
  int16_t EmitRow(TQdbAccessor& Writer, bool& Posted);
  // The aggregate functions of the select list and HAVING, found once per aggregation pass.
  void FindAggregations();
  void ResetAggregations();
  void CalcAggregations();
  // Deletes the rows after the first TOP of the result's order.
  int16_t KeepTop();
  // The group key of the record read last into FRecord.
  void GroupKey(int32_t RecNo, std::vector<uint8_t>& Key);
  TQdbServices& Services() const;

  TQdbSqlSelectExpression& FSelect;
  TQdbResultSet& FIntermediate;
  TQdbRelation& FResult;
  std::unique_ptr<TQdbSortDef> FOrderDef;
  std::unique_ptr<TQdbSortDef> FGroupDef;
  std::vector<uint8_t> FRecord;
  std::vector<TQdbFunction*> FAggregations;
  uint8_t FIndexNo = kNoIndex;
};
