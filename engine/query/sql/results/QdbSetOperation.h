#pragma once
// TQdbSetOperation: UNION, EXCEPT or INTERSECT of the results of two queries, written into
// a temporary base table ("SetOpResult") whose columns merge the two sides' columns by
// position (a text column as long as the longer side's, every column nullable).
//
//   UNION ALL       every row of the left side, then every row of the right side
//   UNION           the same under a unique index over every indexable column, which
//                   refuses the second row of equal values
//   EXCEPT          the distinct left rows, then each right row's equal found through that
//                   index and deleted
//   INTERSECT       the distinct left rows, then every one without an equal right row
//                   deleted
// Memo, blob, relation and wide-memo columns take no part in the comparison. EXCEPT ALL and
// INTERSECT ALL are refused (FeatureNotSupported). An ORDER BY is the result's index (first in
// the unique index when there is one). Results: success, or the failure recorded.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/support/QdbEngineResult.h"

class TQdbAccessor;
class TQdbColumnDefs;
class TQdbRelation;
class TQdbServices;
class TQdbSortDef;

enum class TQdbSetKind : uint8_t { Union, Except, Intersect };

class TQdbSetOperation {
public:
  TQdbSetOperation(TQdbSetKind Kind, bool All, TQdbRelation& Left, TQdbRelation& Right, TQdbRelation& Result);

  // The result's columns for two sides: NumberOfColumnsDoesNotFit for different column
  // counts, TypeMismatch with the two type names for a pair that converts neither way
  // (recorded).
  static TQdbEngineResult MergeColumns(TQdbRelation& Left, TQdbRelation& Right, TQdbColumnDefs& Columns);
  // The result's index; Order from ORDER BY (nullptr: none).
  TQdbEngineResult Prepare(std::unique_ptr<TQdbSortDef> Order);
  // The index a cursor reads; TQdbGroupedResult::kNoIndex for record order.
  uint8_t IndexNo() const { return FIndexNo; }
  // Refills the result from the two sides as they are.
  TQdbEngineResult Fill();

private:
  bool Distinct() const { return !FAll || FKind != TQdbSetKind::Union; }
  // Appends every row of Side (a refused duplicate left out).
  TQdbEngineResult CopyRows(TQdbRelation& Side, TQdbAccessor& Writer);
  // The result record of Side's current row, and the result record with the same key (0:
  // none); a failure to read either raises it.
  int32_t FindEqual(TQdbAccessor& Side, std::vector<uint8_t>& Record);
  TQdbServices& Services() const;

  TQdbSetKind FKind;
  bool FAll;
  TQdbRelation& FLeft;
  TQdbRelation& FRight;
  TQdbRelation& FResult;
  uint8_t FIndexNo;
};
