#pragma once
// TQdbGroupedResult: the final rows of a grouped, aggregated or DISTINCT SELECT, written into
// a temporary base table ("GroupResultSet", one column per select element) from the rows of
// an intermediate result set.
//
// The intermediate result holds the non-aggregated select elements in select-list order;
// the group key is its GROUP BY expressions as intermediate column numbers, and the
// intermediate's order is the group key's. Filling streams the rows of the intermediate's
// plan once, the query's relations on each row's records, so the select elements and HAVING
// compute from them; afterwards the intermediate's rows are one row per group (the group's
// last row, in group order) or, for a distinct copy, the rows written.
//
// Filling the result table (emptied first):
//   - aggregation (aggregates, GROUP BY or HAVING): every row finds its group by its key
//     (keys the group order holds equal are one group: a text level's collation may hold
//     different texts equal) and advances that group's aggregate state of the select
//     elements and of HAVING, which starts reset. Then the groups in group order put the
//     relations on their last row and take back their state; a group row is written only
//     when HAVING is true. Without rows and without GROUP BY one row of aggregates over
//     nothing is written (COUNT gives 0, the others NULL).
//   - distinct copy (DISTINCT without aggregation): every row is written as it comes.
// With DISTINCT the result table has a unique index over the ORDER BY columns and then every
// other column an index keeps (memo, blob, relation and wide-memo columns take no part); a
// row that index refuses (RecordsMustBeUnique) is a duplicate and left out. Without DISTINCT an ORDER BY
// gives a non-unique index. That index is the order a cursor reads (IndexNo); without one
// the rows stand in group order. TOP keeps the first rows of that order.
//
// Failures: a failure of the intermediate's plan, of a group key's column, of an aggregate or
// a refused post of a row (other than a duplicate) ends the filling with that failure, its
// error recorded. Rows written before stay in the result table.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbAccessor;
class TQdbExpression;
class TQdbFunction;
struct TQdbAggregationState;
class TQdbRelation;
class TQdbResultSet;
class TQdbSearchCondition;
class TQdbServices;
class TQdbSortDef;
class TQdbSqlSelectExpression;

// The index a result table is read in: with Distinct a unique one over the columns of Order
// and then every other column an index keeps (memo, blob, relation and wide-memo columns do
// not); without, Order itself (no index without levels). IndexNo: the new index, or
// TQdbGroupedResult::kNoIndex. Success, or the failure recorded (DataFieldNotOfRequiredType
// for an Order column that no index keeps).
TQdbEngineResult CreateResultIndex(TQdbRelation& Result, std::unique_ptr<TQdbSortDef> Order, bool Distinct,
                                   uint8_t& IndexNo);

// Deletes the records RecordNos names through Accessor: success, or the first failure (the
// records deleted before it stay deleted).
TQdbEngineResult DeleteRecords(TQdbAccessor& Accessor, std::vector<int32_t> RecordNos);

class TQdbGroupedResult {
public:
  static constexpr uint8_t kNoIndex = 255;

  // The order of the group key over the intermediate's columns (1-based) GroupKeyColumns;
  // nullptr for none (one group). It is the intermediate's order.
  static std::unique_ptr<TQdbSortDef> GroupDef(TQdbRelation& Intermediate, const std::vector<int16_t>& GroupKeyColumns);

  // GroupDef: the group key's order (nullptr: one group). OrderDef: the result table's order
  // from ORDER BY (nullptr: none); DISTINCT makes it unique and completes it. Prepare
  // creates the result table's index.
  TQdbGroupedResult(TQdbSqlSelectExpression& Select, TQdbResultSet& Intermediate, TQdbRelation& Result,
                    std::unique_ptr<TQdbSortDef> GroupDef, std::unique_ptr<TQdbSortDef> OrderDef);
  ~TQdbGroupedResult();
  TQdbGroupedResult(const TQdbGroupedResult&) = delete;
  TQdbGroupedResult& operator=(const TQdbGroupedResult&) = delete;

  // The result table's index: success, or the failure recorded (DataFieldNotOfRequiredType
  // for an ORDER BY column that no index keeps).
  TQdbEngineResult Prepare();
  // The result's index a cursor reads; kNoIndex for record order.
  uint8_t IndexNo() const { return FIndexNo; }
  // Refills the result table from the rows of the intermediate's plan (run again here, with
  // the parameter values it holds now).
  TQdbEngineResult Fill();

private:
  class TGroups;

  bool Aggregates() const;
  // The select elements when the one result row takes the rows as a set: no groups and no
  // HAVING, and every select element one aggregation alone whose value no order of the rows
  // changes (TQdbFunction::AggregatesInAnyOrder); nullopt otherwise.
  std::optional<std::vector<TQdbExpression*>> SetReaders() const;
  TQdbEngineResult Aggregate();
  // Writes the groups in group order; exceptions pass.
  TQdbEngineResult EmitGroups(TGroups& Groups);
  TQdbEngineResult CopyDistinct();
  // One result row from the current records and aggregate state; Posted tells whether it
  // was written (HAVING true, no duplicate). Success, or the failure of a refused write.
  TQdbEngineResult EmitRow(TQdbAccessor& Writer, bool& Posted);
  // The aggregate functions of the select list and HAVING, found once per aggregation pass.
  void FindAggregations();
  void ResetAggregations();
  void CalcAggregations();
  // The aggregate functions keep their running values in States (one per function, in
  // FAggregations' order; nullptr: their own).
  void UseAggregationStates(TQdbAggregationState* States);
  // Deletes the rows after the first TOP of the result's order.
  TQdbEngineResult KeepTop();
  TQdbServices& Services() const;

  TQdbSqlSelectExpression& FSelect;
  TQdbResultSet& FIntermediate;
  TQdbRelation& FResult;
  std::unique_ptr<TQdbSortDef> FOrderDef;
  std::unique_ptr<TQdbSortDef> FGroupDef;
  std::vector<TQdbFunction*> FAggregations;
  uint8_t FIndexNo = kNoIndex;
};
