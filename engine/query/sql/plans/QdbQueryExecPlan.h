#pragma once
// Query execution plans: the combinations of records of several relations that a query, a
// record loop of the engine language or a cursor's search over linked tables visits.
//
// A plan is a tree: leaves are relations, each read through its record accessor in the
// plan's accessor set; inner nodes are nested-loop joins (cross, inner, left, right and full
// outer). A join may be driven by a link (an index of its right relation whose key comes
// from the current record of a left relation) or by an ON condition. A relation may be
// restricted to an index range (given as range ends, or computed from bound expressions on
// every reset), to a full-text result or pinned to a single record.
//
// After each combination the plan tests its search condition (or else its filter); when the
// test fails, the relations the condition reports as deciding tell the plan where to cut:
// every relation placed after the deepest deciding one fails at once, so only that one
// advances.
//
// Errors: building raises Exception "Invalid link" or "Could not open indexes."; resetting
// raises "Could not create index." when a link's index cannot be had, IndexNotFoundOrInvalid
// (EQdbEngine) when an index the plan chose was dropped or made anew otherwise since. A relation that fails
// to advance for another reason than its end raises the failure (EQdbEngine) out of FindNext:
// an error never looks like the end of the data. Errors of the conditions pass through.
//
// The plan owns its tree; the tree owns nodes, link definitions, range ends and range
// expressions. Accessors, catalogue, accessor set, search condition, filter and ON
// conditions belong to the caller and must outlive the plan's use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbBitArray.h"
#include "engine/query/sql/plans/QdbIndexChoice.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/query/sql/trees/QdbSqlTableExpression.h"

class TQdbAccessor;
class TQdbAccessorSet;
class TQdbCatalog;
class TQdbFulltextResult;
class TQdbIndexFile;
class TQdbKeyItemTable;
class TQdbQueryExecPlan;
class TQdbQueryRelationNode;
class TQdbRecordImageTest;
class TQdbSortDef;
class TQdbSqlVariable;

enum TQdbQueryBrowseMode : uint8_t {
  qbmNormal,  // rows are delivered
  qbmLog,     // rows delivered are remembered
  qbmOuter    // only rows never remembered are delivered
};

// The position in a plan's relation order that cuts nothing.
inline constexpr int kNoCutRltnPos = 32767;

class TQdbQueryExecNode {
public:
  explicit TQdbQueryExecNode(TQdbQueryExecPlan& Plan) : FQueryExecPlan(&Plan) {}
  virtual ~TQdbQueryExecNode();
  TQdbQueryExecNode(const TQdbQueryExecNode&) = delete;
  TQdbQueryExecNode& operator=(const TQdbQueryExecNode&) = delete;

  TQdbQueryBrowseMode BrowseMode() const { return FBrowseMode; }
  int32_t RowNo() const { return FRowNo; }
  int RltnVectorIdx() const { return FRltnVectorIdx; }

  // The node as a relation node; nullptr for a join.
  virtual TQdbQueryRelationNode* AsRelation() { return nullptr; }
  // A copy of the node and its subtree in Plan (see TQdbQueryExecPlan::CreateCopy).
  virtual std::unique_ptr<TQdbQueryExecNode> CloneNode(TQdbQueryExecPlan& Plan) const = 0;
  virtual std::u16string GetExpressionText() const = 0;
  // Every relation node of the subtree, left before right, until Visit answers true;
  // whether one did.
  virtual bool ForEachRelation(const std::function<bool(TQdbQueryRelationNode&)>& Visit) = 0;
  // A join (not a cross join) in the subtree joins the two relations, in either order.
  virtual bool HasLink(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx) const = 0;
  // Turns the lowest cross join between the two relations into a link (see the plan).
  virtual bool SetLink(TQdbJoinType Operator, TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
                       const TQdbSortDef& LeftDef, const TQdbSortDef& RightDef) = 0;
  // The indexes of the links of the subtree, children first.
  virtual void DefineLinks() {}
  // Appends the subtree's relations left to right and assigns the positions; answers the
  // position of its last relation.
  virtual int AssignPositions(std::vector<TQdbRltnIdx>& Order) = 0;
  // The record numbers of the subtree's relations (what makes a row of it distinct).
  virtual void RowKey(std::vector<int32_t>& Key) const = 0;
  virtual void Reset() = 0;
  // Record-number access, before the first record.
  virtual void ToBot() = 0;
  // The next row; false at the end. Nodes placed after CutRltnPos fail at once, until a
  // node at or before it has moved on: the cut holds for one step only.
  virtual bool FindNext(int CutRltnPos) = 0;

  // Log: forgets the rows remembered; Outer: resets the node. Both start the row count anew.
  void SwitchMode(TQdbQueryBrowseMode Mode);
  // The current row is remembered / was remembered.
  void MarkVisited();
  bool IsVisited() const;

protected:
  TQdbQueryExecPlan& Plan() const { return *FQueryExecPlan; }

  int FRltnVectorIdx = 0;
  TQdbQueryBrowseMode FBrowseMode = qbmNormal;
  int32_t FRowNo = 0;

private:
  TQdbQueryExecPlan* FQueryExecPlan;
  // Rows delivered in qbmLog mode: record numbers of a relation node (bit = number - 1),
  // row keys of a join.
  std::unique_ptr<TQdbBitArray> FVisitedRows;
  std::vector<std::vector<int32_t>> FVisitedKeys;  // sorted
};

// A leaf: one relation, read through its accessor.
class TQdbQueryRelationNode final : public TQdbQueryExecNode {
public:
  // Access paths of FIndexNo besides index numbers.
  static constexpr int16_t kRecordNumbers = -1;
  static constexpr int16_t kBookmarks = -2;
  static constexpr int16_t kNotSet = -3;

  TQdbQueryRelationNode(TQdbQueryExecPlan& Plan, TQdbCatalog& Catalog, TQdbAccessor& Accessor);
  ~TQdbQueryRelationNode() override;

  TQdbAccessor& Accessor() const { return *FAccessor; }
  TQdbRltnIdx RltnIdx() const;
  int16_t IndexNo() const { return FIndexNo; }
  bool HasFulltextResult() const { return FFulltextResult != nullptr; }
  // Counts the changes of what RangeCovers reads (the index, the range and its bounds, a
  // link, a full-text result): an answer of RangeCovers holds while the count stays.
  uint32_t RangeGeneration() const { return FRangeGeneration; }

  void SetFixedRecord(int32_t RecNo) { FFixedRecNo = RecNo; }
  // The access path with both range ends copied.
  void SetFilter(int16_t IndexNo, std::span<const uint8_t> FirstIndexInfo,
                 std::span<const uint8_t> LastIndexInfo);
  void SetIndex(int16_t IndexNo);
  // The index read backwards (an order it serves so).
  void SetReverse(bool Reverse) { FReverse = Reverse; }
  // The index and the range bounds taken over (the caller's are left empty), computed on
  // every reset in Sql for the relation's view Accessor.
  void SetIndexRange(int16_t IndexNo, TQdbIndexBounds& Bounds, TQdbSqlEnvironment& Sql,
                     TQdbSqlAccessor& View);
  // How the keys of the range its bounds give prove Condition on every record in it (see
  // RangeCoversCondition).
  TQdbRangeCover RangeCovers(TQdbSearchCondition& Condition) const;
  // Whether the range the last reset set proves what Cover says: that range is read, every
  // fixed level's value known (and for ByExactBounds every bound exact), and no pinned
  // record reads past it.
  bool RangeProves(TQdbRangeCover Cover) const {
    return Cover != TQdbRangeCover::None && FBoundsKnown && FFixedRecNo <= 0 &&
           (Cover == TQdbRangeCover::ByKeys || FBoundsExact);
  }
  // Taken over: the accessor reads only its hits.
  void SetFulltextResult(std::unique_ptr<TQdbFulltextResult> Result);
  // Set by the plan before each reset: the rows may come in any order, and a row reads what
  // the index items do not hold. A reset that sets a range of the node's own index then
  // walks the range's items at once and delivers their records by ascending record number:
  // the records are read in file order, each tile once with the next ones read ahead,
  // instead of wherever the index leads.
  void SetRecordOrder(bool RecordOrder) { FRecordOrderWanted = RecordOrder; }
  // The relation is read by the records whose column ToColumn, a 32-bit whole number, holds
  // the value of From's column FromField (one of them) in its current record, or is null
  // where that is null: a superset of the records an equality (or a null-equality) of the
  // two lets pass, which the conditions still test. The records come from a table of the
  // relation's keys and record numbers, made by one scan at the first reset after
  // ForgetKeyTable: the temporary index of a relation no declared index serves, which costs
  // no more than that scan and goes with the plan.
  void SetKeyTable(TQdbAccessor& From, int16_t FromField, int16_t ToColumn);
  // The relation is read by the records whose items under Def (an index of the relation that
  // no file holds) lie in the range the bounds give, computed on every reset for the
  // relation's view View, as they would come from an index file of Def with that range.
  // The items are made by one scan at the first reset after ForgetKeyTable and go with the
  // plan: the temporary index of a relation no declared index serves, for keys of every
  // type. Table and bounds are taken over (the caller's bounds are left empty).
  void SetKeyItemTable(std::unique_ptr<TQdbKeyItemTable> Table, TQdbIndexBounds& Bounds, TQdbSqlAccessor& View);
  bool HasKeyTable() const { return FKeyTable.has_value() || FKeyItems != nullptr; }
  // A new run of the plan: the relation's records may have changed since the last (its key
  // table goes).
  void ForgetKeyTable();
  void DefineLink(int16_t IndexNo, TQdbRltnIdx LinkRltnIdx, const TQdbSortDef& LinkIndexDef);
  // Whether every reset sets a range of the node's index that the relations before it key
  // (a link, or bounds computed anew), which the node walks itself: no key table, fixed
  // record, full-text result or outer join's marks.
  bool WalksKeyedRange() const;
  // The records of the range the last reset set, in the index's order, appended to RecNos:
  // the walk reads the index items only. The node stands after its range afterwards.
  void AppendRangeRecords(std::vector<int32_t>& RecNos);
  // The accessor on the record (record-number access): false where it is gone; raises any
  // other failure.
  bool PositionOn(int32_t RecNo);

  TQdbQueryRelationNode* AsRelation() override { return this; }
  std::unique_ptr<TQdbQueryExecNode> CloneNode(TQdbQueryExecPlan& Plan) const override;
  std::u16string GetExpressionText() const override;
  bool ForEachRelation(const std::function<bool(TQdbQueryRelationNode&)>& Visit) override;
  bool HasLink(TQdbRltnIdx, TQdbRltnIdx) const override { return false; }
  bool SetLink(TQdbJoinType, TQdbRltnIdx, TQdbRltnIdx, const TQdbSortDef&,
               const TQdbSortDef&) override {
    return false;
  }
  int AssignPositions(std::vector<TQdbRltnIdx>& Order) override;
  void RowKey(std::vector<int32_t>& Key) const override;
  void Reset() override;
  void ToBot() override;
  bool FindNext(int CutRltnPos) override;
  // FindNext of the plan's one relation (no cut), where the accessor walks the relation
  // itself (no fixed record, key table, single item or outer join's marks): the records Test
  // rejects are passed over before they become current (TQdbAccessor::NextPassing), counted
  // in PassedOver.
  bool FindNextPassing(TQdbRecordImageTest& Test, int32_t& PassedOver);
  // Whether the range the reset set holds one item of a unique key at most.
  bool HasSingleItem() const { return FSingleItem; }
  // Reset and FindNext in one, where the node's only access is a unique key that statement
  // parameters fix at every level (a prepared look-up executed again, the accessor still on
  // its index): the key of the parameters' values is searched for once. Found answers whether
  // its record is the row, the node then as Reset and FindNext leave it. False, nothing
  // moved, where the look-up does not apply now (a parameter null or without a value, the
  // accessor off its index): Reset and FindNext then find the row.
  bool LookUpKey(bool& Found);
  // After a row found: whether the range's one item was it (FSingleItem), so that FindNext
  // would find no further row. The accessor is then left as that FindNext leaves it.
  bool EndAfterSingleItem();
  // Whether the relation's index can be opened.
  bool IndexOpens() const;
  // Whether the index the plan chose for the relation is still the one it chose: an index of
  // the same definition at its number. An index dropped, or made anew over other columns or
  // levels, leaves the plan's range and order wrong for it: the plan must be made again.
  // Holds without a chosen index (a link's index is found again at every reset).
  bool IndexHolds() { return FChosenIndex.Holds(); }
  // Raises IndexNotFoundOrInvalid, naming the chosen index, where it does not hold.
  void RequireIndexHolds() { FChosenIndex.RequireHolds(); }

private:
  // No row found yet, no range taken in record order or from key records: the state a reset
  // starts from, for a walk of the range a reset sets (SingleKey false) or of the one key a
  // look-up searches for (true: bounds known and exact, one item at most).
  void StartWalk(bool SingleKey);
  // The link's range from the link relation's current record.
  void SetLinkRange();
  void SetExpressionRange();
  // A range fixed at every level by 32-bit whole-number columns of other relations (a key
  // join) or by parameters of that type (a prepared look-up executed again) is keyed by
  // copying the numbers of their current records and values into a key record, as the
  // bounds' expressions would give them. Decided at the first range; checked against the
  // index's definition and the columns' again whenever the index file, its definition or its
  // stamp, or the column definitions of the relations copied to or from, are not those of
  // the last check (a prepared look-up executed again checks nothing). False where it does
  // not apply now (a null, missing or unreadable value, no current record): the expressions
  // then make the range.
  bool SetCopiedKeyRange();
  // Whether the key copies are decided and fit the index FIndexNo now (see SetCopiedKeyRange).
  bool KeyCopiesReady();
  // The key of the copies' current values into FRangeFirst, with the record number 1; false
  // where a value is null, missing or unreadable.
  bool WriteCopiedKey();
  // A reset's range of one key, a 32-bit whole number copied from another relation's current
  // record (a join's inner side keyed by its outer row), taken from the items of a steady
  // index in their order (TQdbAccessor::AppendKeyRecords) as FPartners, the accessor on record
  // numbers: no range is set and walked, and the item after the key's last one, kept, starts
  // the next outer row's key where that is the next in the index. False where that does not
  // apply now (the range is then set as ever).
  bool TakeKeyRecords();
  // Whether the rows come from FPartners (a key table's, a range taken in record order, a
  // key's records taken from its items) rather than from the accessor's walk.
  bool DeliversPartners() const { return (HasKeyTable() && BrowseMode() != qbmOuter) || FInRecordOrder || FKeyRecords; }
  bool DecideKeyCopies(const TQdbSortDef& IndexDef);
  // The highest column-definition stamp of the relation and those FKeyCopies copy from.
  uint64_t KeyCopiesColumnsStamp() const;
  // Whether FKeyCopies still key Index (its definition, its columns and those they are
  // copied from as decided); makes the key record for the relation's records.
  bool KeyCopiesFit(const TQdbIndexFile& Index);
  // Whether every level of the index the accessor reads is fixed (see FSingleItem).
  bool FixesUniqueKey() const;
  // Next of the accessor: true moved, false at the end; raises any other failure.
  bool Advance();
  // The range the reset set, read in record order where SetRecordOrder asks for it and the
  // node walks that range itself (see FInRecordOrder).
  void TakeRangeInRecordOrder(bool RangeSet);
  void BuildKeyTable();
  // The partners of the current outer values: those of the key table's key, else those of
  // the key item table's range.
  void FindPartners();
  // The next record of the key table's partners of the current key; false after the last.
  bool NextPartner();

  TQdbCatalog* FCatalog;
  TQdbAccessor* FAccessor;
  int16_t FIndexNo = kNotSet;
  // FIndexNo's index as the plan chose it; no choice for a link's index (see IndexHolds).
  TQdbIndexChoice FChosenIndex;
  bool FReverse = false;
  std::vector<uint8_t> FFirstIndexInfo;
  std::vector<uint8_t> FLastIndexInfo;
  int32_t FFixedRecNo = 0;
  TQdbIndexBounds FBounds;
  std::vector<uint8_t> FRangeFirst;
  std::vector<uint8_t> FRangeLast;
  // The last reset set the range from the bounds, every fixed level's value known; and
  // every bound exact (TQdbIndexRangeFacts).
  bool FBoundsKnown = false;
  bool FBoundsExact = false;
  // The last reset fixed every level of a unique index to a known value: the range holds
  // one item at most, and no step is taken after it.
  bool FSingleItem = false;
  TQdbSqlEnvironment* FRangeSql = nullptr;
  TQdbSqlAccessor* FRangeView = nullptr;
  // Level i of the index takes column FromField of From's current record, or the value of
  // the statement's parameter Parameter where one is given.
  struct TKeyCopy {
    TQdbAccessor* From;
    int16_t FromField;
    int16_t ToColumn;
    const TQdbSqlVariable* Parameter = nullptr;
  };
  // The key table (SetKeyTable): its key, its entries (key, record number) sorted, null
  // keys apart; whether it is made for this run; the partners of the current key.
  std::optional<TKeyCopy> FKeyTable;
  bool FKeyTableBuilt = false;
  std::vector<std::pair<int32_t, int32_t>> FKeyEntries;
  std::vector<int32_t> FNullKeyRecords;
  const int32_t* FPartner = nullptr;
  const int32_t* FPartnersEnd = nullptr;
  std::vector<int32_t> FPartners;
  bool FRecordOrderWanted = false;
  // The last reset took the range's records in record order: they are FPartners, delivered
  // by record number as a key table's partners are.
  bool FInRecordOrder = false;
  // The last reset took the records of its key from the index items (TakeKeyRecords): they
  // are FPartners, delivered in the index's order.
  bool FKeyRecords = false;
  std::unique_ptr<TQdbKeyItemTable> FKeyItems;
  std::vector<uint8_t> FKeyItemFirst;
  std::vector<uint8_t> FKeyItemLast;
  // -1 not decided yet, 0 the expressions make every range, 1 FKeyCopies do when they can.
  int8_t FKeyCopying = -1;
  std::vector<TKeyCopy> FKeyCopies;
  std::vector<uint8_t> FKeyRecord;
  // The index file, its definition and stamp, and the columns' stamp
  // (KeyCopiesColumnsStamp) when KeyCopiesFit last found the copies fit; no index after a
  // new decision.
  const TQdbIndexFile* FKeyCopiesIndex = nullptr;
  const TQdbSortDef* FKeyCopiesDef = nullptr;
  uint64_t FKeyCopiesIndexStamp = 0;
  uint64_t FKeyCopiesColumnsStamp = 0;
  // FixesUniqueKey of that index, as KeyCopiesFit found it.
  bool FKeyCopiesFixUniqueKey = false;
  // A 32-bit number's field as the field encoders lay it out at its table's level: its four
  // bytes at Value, its null indicator (where it has one) at Indicator, the field's bytes
  // ending at End. Worked out once, where the key copies are fitted, not at every range.
  struct TNumberField {
    size_t Value = 0;
    size_t Indicator = 0;
    size_t End = 0;
    bool HasNull = false;
    // Nothing where the field cannot hold the four bytes.
    static std::optional<TNumberField> Of(int32_t Position, int32_t Size, bool HasNull, int16_t Level);
    // The number in Record: false where it is null or Record ends before the field.
    bool Read(TQdbConstRecordBytes Record, int32_t& Number) const;
    // The number into Item (which holds the field), present.
    void Write(std::span<uint8_t> Item, int32_t Number) const;
  };
  // Per copy, where KeyCopiesFit found the key to hold the field images of its levels: the
  // column copied from (in its record) and the level's field in the key item. Empty: the
  // key record and the item's computation make the key.
  struct TKeyImage {
    TNumberField From;
    TNumberField To;
  };
  std::vector<TKeyImage> FKeyImages;
  // FRangeFirst holds the last key written from images (its other bytes zero).
  bool FKeyImagesInRange = false;
  // Kept until the first reset hands it to the accessor; afterwards the accessor owns it.
  std::unique_ptr<TQdbFulltextResult> FFulltextResult;
  const TQdbFulltextResult* FFulltextHanded = nullptr;
  TQdbRltnIdx FLinkRltnIdx = 0;
  std::unique_ptr<TQdbSortDef> FLinkIndexDef;
  uint32_t FRangeGeneration = 0;
};

// A nested-loop join: the left operand is the outer loop.
class TQdbQueryOperatorNode final : public TQdbQueryExecNode {
public:
  TQdbQueryOperatorNode(TQdbQueryExecPlan& Plan, std::unique_ptr<TQdbQueryExecNode> Left,
                        TQdbJoinType Operator, std::unique_ptr<TQdbQueryExecNode> Right);
  ~TQdbQueryOperatorNode() override;

  TQdbJoinType Operator() const { return FOperator; }
  TQdbQueryExecNode& LeftOperand() const { return *FLeftOperand; }
  TQdbQueryExecNode& RightOperand() const { return *FRightOperand; }
  // The link: the right relation is read through its index for RightDef, keyed by LeftDef's
  // columns of the left relation's current record. Relations 0: a plain join.
  void SetLinkRelations(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
                        std::unique_ptr<TQdbSortDef> LeftDef, std::unique_ptr<TQdbSortDef> RightDef);
  void SetSearchCondition(TQdbSearchCondition* Condition) { FSearchCondition = Condition; }
  // A comparison every row the join delivers must meet, tested as soon as the right operand
  // moved (see TQdbQueryExecPlan::TestEarly).
  void AddStepTest(TQdbBooleanFactor& Factor) { FStepTests.push_back(&Factor); }
  // The same for the left operand: tested as soon as it moved.
  void AddLeftTest(TQdbBooleanFactor& Factor) { FLeftTests.push_back(&Factor); }
  TQdbSearchCondition* OnCondition() const { return FSearchCondition; }
  // Set by the plan before each reset: the rows may come in any order, and a row reads what
  // the right relation's index items do not hold. A reset of an inner or cross join of two
  // relations whose right one walks a range its left row keys (WalksKeyedRange) then finds
  // every left row first, and delivers the pairs of left rows and right records batch by
  // batch, each batch by ascending right record number: a tile of the right relation is
  // read once per batch, in file order, instead of once for each left row that leads to it,
  // wherever the index leads. The range of each left row is walked over its index items
  // only; the tests of the right side and the ON condition are tested as each pair is
  // delivered, the cut of a failed test is not taken (the pairs that follow are tested
  // instead).
  void SetRecordOrder(bool RecordOrder) { FRecordOrderWanted = RecordOrder; }

  std::unique_ptr<TQdbQueryExecNode> CloneNode(TQdbQueryExecPlan& Plan) const override;
  std::u16string GetExpressionText() const override;
  bool ForEachRelation(const std::function<bool(TQdbQueryRelationNode&)>& Visit) override;
  bool HasLink(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx) const override;
  bool SetLink(TQdbJoinType Operator, TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
               const TQdbSortDef& LeftDef, const TQdbSortDef& RightDef) override;
  void DefineLinks() override;
  int AssignPositions(std::vector<TQdbRltnIdx>& Order) override;
  void RowKey(std::vector<int32_t>& Key) const override;
  void Reset() override;
  void ToBot() override;
  bool FindNext(int CutRltnPos) override;

private:
  // Whether the subtree holds the relation.
  static bool Holds(TQdbQueryExecNode& Node, TQdbRltnIdx RltnIdx);
  // The left operand's next row. Where it is a relation whose first left tests compare its
  // own columns, its records are tested as images in the accessor (FindNextPassing) and those
  // the tests surely fail never become current; the tests still test the rows it delivers.
  bool LeftStep(int CutRltnPos);
  // The right operand's next row that meets the ON condition.
  bool InnerStep(int CutRltnPos);
  bool FindNextRow(int CutRltnPos);
  static bool Passes(const std::vector<TQdbBooleanFactor*>& Tests);
  bool IsOuterFromLeft() const {
    return FOperator == tjtLeftOuterJoin || FOperator == tjtFullOuterJoin;
  }
  // Whether the join can be read in record order (see SetRecordOrder); after the reset's
  // decisions.
  bool TakesRecordOrder();
  // The left rows that pass the left tests, by record number, into FLeftRecords.
  void TakeLeftRows();
  // The next batch of pairs, sorted; false once every left row is done.
  bool FillPairs();
  // The next pair that passes the right side's tests and the ON condition, both accessors
  // on it; false at the end.
  bool NextPair();

  std::unique_ptr<TQdbQueryExecNode> FLeftOperand;
  TQdbJoinType FOperator;
  std::unique_ptr<TQdbQueryExecNode> FRightOperand;
  TQdbRltnIdx FLeftRltnIdx = 0;
  TQdbRltnIdx FRightRltnIdx = 0;
  std::unique_ptr<TQdbSortDef> FLeftIndexDef;
  std::unique_ptr<TQdbSortDef> FRightIndexDef;
  TQdbSearchCondition* FSearchCondition = nullptr;
  std::vector<TQdbBooleanFactor*> FStepTests;
  std::vector<TQdbBooleanFactor*> FLeftTests;
  // The first of FLeftTests that test the left relation's record images (LeftStep), bound
  // at the first left step of each run of the plan (the plan's RunNumber then).
  std::vector<TQdbBooleanFactor*> FLeftImageTests;
  uint32_t FLeftImagesRun = 0;
  // The left row was delivered without a partner: its right side is done.
  bool FRightDone = false;
  // How the right operand, a relation, has its range prove the ON condition (see
  // TQdbQueryRelationNode::RangeCovers); decided at the first reset.
  bool FCoverDecided = false;
  TQdbRangeCover FConditionCover = TQdbRangeCover::None;
  TQdbQueryRelationNode* FRightRelation = nullptr;
  // Reading in record order (SetRecordOrder): the left rows found, whether the right range
  // of each proved the ON condition, the next one to pair; the pairs of the batch, each the
  // right record number in the high 32 bits and the left row's place in FLeftRecords in the
  // low ones, and the next one to deliver.
  // At most this many pairs make a batch (a left row's range is never split).
  static constexpr size_t kPairBatch = size_t(1) << 20;
  bool FRecordOrderWanted = false;
  bool FInRecordOrder = false;
  std::vector<int32_t> FLeftRecords;
  std::vector<uint8_t> FLeftProved;
  size_t FNextLeft = 0;
  std::vector<uint64_t> FPairs;
  std::vector<uint64_t> FPairsSorting;
  size_t FNextPair = 0;
  std::vector<int32_t> FRangeRecords;
};

class TQdbQueryExecPlan final : public TQdbQueryExecutionPlan {
public:
  explicit TQdbQueryExecPlan(TQdbCatalog& Catalog);
  ~TQdbQueryExecPlan() override;

  // The tree cloned: a relation node keeps catalogue, accessor, index, range ends and link;
  // not its range expressions, pinned record or full-text result. A join keeps its type,
  // relations and link definitions, not its ON condition.
  static std::unique_ptr<TQdbQueryExecPlan> CreateCopy(const TQdbQueryExecPlan& Plan);

  TQdbCatalog& Catalog() const { return *FCatalog; }
  TQdbAccessorSet* Context() const { return FContext; }
  TQdbSearchCondition* SearchCondition() const { return FSearchCondition; }
  void SetSearchCondition(TQdbSearchCondition* Condition) {
    FSearchCondition = Condition;
    FSearchCover = TQdbRangeCover::None;
    FSearchCoverKnown = false;
    FSearchTestedEarly = false;
    FImageFactorKnown = false;
  }
  // Tested when there is no search condition.
  void SetFilter(TQdbCondition* Filter) { FFilter = Filter; }
  // Until ReadRowsInOrder, whoever reads the rows takes them as a set: nothing it computes
  // depends on their order, and per row it reads the columns of Readers (besides those of
  // the plan's search condition). A plan of one relation read through a range of an index
  // then delivers the range's records in record order where a row reads a column the
  // index's items do not hold (TQdbQueryRelationNode::SetRecordOrder), and a join of two
  // relations whose right one is read through ranges its left rows key delivers its pairs
  // by the right records' order where a row reads such a column of the right relation
  // (TQdbQueryOperatorNode::SetRecordOrder). The readers must outlive that use.
  void ReadRowsAsSet(std::vector<TQdbExpression*> Readers) {
    FRowsAsSet = true;
    FSetReaders = std::move(Readers);
  }
  void ReadRowsInOrder() {
    FRowsAsSet = false;
    FSetReaders.clear();
  }
  // Called after every combination found (correlated sub-queries refresh their values).
  void SetOnNeedOuterReferences(std::function<void()> Event) {
    FOnNeedOuterReferences = std::move(Event);
  }
  // The engine-language selection text a record loop keeps with its plan.
  const std::string& SelectionTokens() const { return FSelectionTokens; }
  void SetSelectionTokens(std::string Tokens) { FSelectionTokens = std::move(Tokens); }
  // The relations in the order of the tree's leaves.
  const TQdbRltnIdxVector& RltnIdxVector() const { return FRltnIdxVector; }
  int RltnIdxCount() const { return FRltnCount; }
  TQdbRltnIdxSet RltnIdxSet() const;
  int32_t RowAccessCount() const { return FRowAccessCount; }
  // Counts the resets: what a node binds for a run of the plan holds while it stays.
  uint32_t RunNumber() const { return FRunNumber; }
  TQdbQueryExecNode* RelationTree() const { return FRelationTree.get(); }

  // ----- building -----
  // The accessor set to read through; an old tree is dropped.
  void BeginBuild(TQdbAccessorSet& Context);
  // Pushes a relation node over the set's accessor of the relation.
  void AddRelation(TQdbRltnIdx RltnIdx);
  // Pops the two topmost nodes and pushes their join (the lower one left). A link's
  // relations may be given in either order of the operands; relations that are not in the
  // two operands raise "Invalid link". Relations 0 make a plain join.
  void AddOperator(TQdbJoinType JoinType, TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
                   const TQdbSortDef* LeftIndexDef, const TQdbSortDef* RightIndexDef);
  void AddOperator(TQdbJoinType JoinType, TQdbSearchCondition* Condition);
  // The one node left becomes the tree; its indexes must open; the order is fixed.
  void EndBuild();
  // A plan of one relation.
  void InitFromRelation(TQdbAccessorSet& Context, TQdbRltnIdx RltnIdx);
  // The search condition's comparisons tested as soon as the relations they read are bound,
  // so that a join of many relations leaves a combination that fails one at once instead of
  // combining it with every row of the relations after it. Only where that cannot change
  // the rows: Condition is one AND chain (no OR) that every row must meet; a comparison
  // qualifies when its operands are columns of the plan's relations and constants only (no
  // sub-query, value list or full-text search); it is tested by a cross or inner join of the
  // tree's left spine whose right operand binds the last of its relations, or by the lowest
  // one as its left operand moves. The root may be a left outer join too: it tests only the
  // comparisons of its left operand, as a row of the left side that fails one fails every
  // row made of it, with or without a partner; a right row it filtered out could change
  // which left rows have none. When every comparison of Condition is so tested, the plan
  // delivers its rows without testing Condition again (the outer loop's comparisons are not
  // tested again for every inner row). Condition must be the plan's search condition; its
  // comparisons must outlive the plan's use.
  void TestEarly(TQdbSearchCondition& Condition);

  // ----- settings of single relations: the first fitting relation node takes them -----
  bool HasLink(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx) const;
  bool SetLink(TQdbJoinType Operator, TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
               const TQdbSortDef& LeftDef, const TQdbSortDef& RightDef);
  void SetFixedRecord(TQdbRltnIdx RltnIdx, int32_t RecNo) override;
  // A node without an index yet.
  bool SetFilter(TQdbRltnIdx RltnIdx, int16_t IndexNo, std::span<const uint8_t> FirstIndexInfo,
                 std::span<const uint8_t> LastIndexInfo);
  // A node without a full-text result.
  bool SetIndex(TQdbRltnIdx RltnIdx, int16_t IndexNo);
  // A node without an index, full-text result or key table reads a key table (see
  // TQdbQueryRelationNode::SetKeyTable).
  bool SetKeyTable(TQdbRltnIdx RltnIdx, TQdbAccessor& From, int16_t FromField, int16_t ToColumn);
  // The same for a key item table (see TQdbQueryRelationNode::SetKeyItemTable).
  bool SetKeyItemTable(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbKeyItemTable> Table, TQdbIndexBounds& Bounds,
                       TQdbSqlAccessor& View);
  // A node without an index or full-text result reads the index for its order, forwards or
  // backwards.
  bool SetIndexOrder(TQdbRltnIdx RltnIdx, int16_t IndexNo, bool Reverse);
  // A node with neither index nor full-text result takes the index and the bounds; bounds
  // not taken are freed (Bounds ends empty).
  bool SetIndexRange(TQdbRltnIdx RltnIdx, int16_t IndexNo, TQdbIndexBounds& Bounds,
                     TQdbSqlEnvironment& Sql, TQdbSqlAccessor& View);
  // A node without one.
  bool SetFulltextResult(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbFulltextResult> Result);

  // ----- TQdbQueryExecutionPlan -----
  // From the link model: the used relations and their ancestors joined along their links
  // (outer relations as left outer joins), the rest cross-joined; the accessor set of the
  // context (an evaluation context) takes the plan's order.
  void InitFromAdlModel(TQdbAdlModel& AdlModel, TQplContext& Context,
                        const TQdbRltnIdxSet& UsedRelations) override;
  TQdbAccessor* GetAccessor(TQdbRltnIdx RltnIdx) override;
  // Whether every relation's index is still the one the plan chose (see
  // TQdbQueryRelationNode::IndexHolds): a plan whose index changed must be built again.
  bool IndexesHold();
  // Row count 0; indexes tested (one no longer as chosen raises IndexNotFoundOrInvalid); key
  // tables forgotten; the links' indexes found or made; then
  // every node starts anew (row numbers cleared).
  void Reset() override;
  // The next combination that passes the search condition (or filter). A plan of one
  // relation whose index range proves the search condition does not test it.
  bool FindNext() override;
  // After a row FindNext found: whether FindNext would find no further one because the plan
  // is one relation whose range held one item of a unique key (a look-up), which was that
  // row. The plan then stands where that FindNext would leave it; a reader of the rows
  // spares the step.
  // (Asked for every row found: the plan of many rows answers at once.)
  bool EndAfterSingleItem() {
    return FSingleRelation != nullptr && FSingleRelation->HasSingleItem() && FSingleRelation->EndAfterSingleItem();
  }

  // Reset and FindNext: where the plan is one relation whose range, one unique key of the
  // statement's parameters, proves the search condition (a prepared look-up executed again),
  // the relation looks its key up at once (TQdbQueryRelationNode::LookUpKey).
  bool ResetAndFindNext();

  // The position of a relation in the order; -1 when it is not in the plan.
  int GetRltnPos(TQdbRltnIdx RltnIdx) const;
  // The relation index of the accessor set's Index-th accessor.
  TQdbRltnIdx GetRltnIdx(int Index) const;
  std::u16string GetExpressionText() const;

private:
  TQdbQueryRelationNode* FirstRelation(TQdbRltnIdx RltnIdx,
                                       const std::function<bool(TQdbQueryRelationNode&)>& Fits);
  // The subtree of R from the link model (InitFromAdlModel).
  void AddModelSubtree(TQdbAdlModel& Model, TQdbRltnIdx R, TQdbRltnIdxSet& Pending);
  std::unique_ptr<TQdbQueryExecNode> Pop();
  // FindNext of a plan of one relation (FSingleRelation): the node's rows tested in one
  // loop. A failed test cuts nothing there (no relation lies before it), so the relations
  // that decided it are not looked up.
  bool FindNextOfRelation();
  // Whether a row of the plan reads a column of Node its index's items do not hold: a
  // column of the readers (ReadRowsAsSet), the search condition or OnCondition not among the
  // index's levels, or a filter.
  bool ReadsBeyondIndex(TQdbQueryRelationNode& Node, TQdbSearchCondition* OnCondition = nullptr);
  // The position of the last relation of the order that decided a failed test; 0 when none
  // did.
  int LastDecidingPos(const TQdbRltnIdxSet& Deciding) const;

  TQdbCatalog* FCatalog;
  std::function<void()> FOnNeedOuterReferences;
  std::unique_ptr<TQdbQueryExecNode> FRelationTree;
  std::vector<std::unique_ptr<TQdbQueryExecNode>> FBuildingStack;
  TQdbSearchCondition* FSearchCondition = nullptr;
  std::string FSelectionTokens;
  TQdbCondition* FFilter = nullptr;
  bool FRowsAsSet = false;
  std::vector<TQdbExpression*> FSetReaders;
  TQdbAccessorSet* FContext = nullptr;
  TQdbRltnIdxVector FRltnIdxVector{};
  int FRltnCount = 0;
  int32_t FRowAccessCount = 0;
  uint32_t FRunNumber = 0;
  // The tree's one relation and how its range proves the search condition: decided at a
  // reset, and again at the next after the condition, the tree or the relation's range
  // changed (the condition's tree stays as it was prepared while the plan lives).
  TQdbRangeCover FSearchCover = TQdbRangeCover::None;
  TQdbQueryRelationNode* FSingleRelation = nullptr;
  bool FSearchCoverKnown = false;
  uint32_t FSearchCoverGeneration = 0;
  // Every comparison of the search condition is tested by the joins (TestEarly).
  bool FSearchTestedEarly = false;
  // The search condition's one comparison where it tests the images of the single
  // relation's records (TQdbBooleanFactor::BindImages): decided at the first row of each run
  // of the plan, as the relation's columns stay while it runs.
  TQdbBooleanFactor* FImageFactor = nullptr;
  bool FImageFactorKnown = false;
};
