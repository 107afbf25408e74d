#include "engine/query/sql/results/QdbGroupedResult.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/query/sql/results/QdbResultSet.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/trees/QdbSqlSortDefs.h"
#include "engine/query/sql/trees/QdbSqlTableExpression.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {


bool Indexable(int16_t ColumnType) {
  return ColumnType != ctMemo && ColumnType != ctBlob && ColumnType != ctRelation && ColumnType != ctWideMemo;
}

// Collects every aggregate function of a tree (an aggregate's own arguments hold none).
class TAggregationsVisitor final : public TQdbSyntaxNodeVisitor {
public:
  explicit TAggregationsVisitor(std::vector<TQdbFunction*>& Found) : FFound(Found) {}
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    if (auto* function = dynamic_cast<TQdbFunction*>(&Node); function != nullptr && function->IsAggregation())
      FFound.push_back(function);
    return true;
  }

private:
  std::vector<TQdbFunction*>& FFound;
};

// A hash of key bytes, eight at a time (lookups go by the hash first, then by the bytes).
uint64_t HashBytes(std::string_view Bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  uint64_t hash = Bytes.size() * kMultiplier;
  size_t at = 0;
  for (; at + 8 <= Bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, Bytes.data() + at, 8);
    hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
  }
  uint64_t rest = 0;
  for (; at < Bytes.size(); ++at) rest = rest << 8 | uint8_t(Bytes[at]);
  hash = (std::rotl(hash, 23) ^ rest) * kMultiplier;
  return hash ^ (hash >> 29);
}

// Groups by the bytes of their keys: open addressing over a power-of-two number of slots,
// at most half of them used; the bytes stand one after the other in one buffer.
class TBytesTable {
public:
  TBytesTable() : FSlots(16) {}
  // The slot of Bytes, or the free slot where they would go.
  size_t Find(std::string_view Bytes, uint64_t Hash) const {
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = size_t(Hash) & mask;; slot = (slot + 1) & mask)
      if (FSlots[slot].Group < 0 || (FSlots[slot].Hash == Hash && Holds(slot, Bytes))) return slot;
  }
  // The group of a slot; -1 for a free one.
  int32_t Group(size_t Slot) const { return FSlots[Slot].Group; }
  // Whether the slot holds these bytes.
  bool Holds(size_t Slot, std::string_view Bytes) const {
    const TSlot& slot = FSlots[Slot];
    return slot.Group >= 0 && std::string_view(FBytes).substr(slot.At, slot.Size) == Bytes;
  }
  // Files the bytes under Group in the free slot Find gave (slots may move afterwards).
  void Add(size_t Slot, std::string_view Bytes, uint64_t Hash, int32_t Group) {
    FSlots[Slot] = TSlot{Hash, FBytes.size(), Bytes.size(), Group};
    FBytes.append(Bytes);
    if (++FCount * 2 <= FSlots.size()) return;
    std::vector<TSlot> old(FSlots.size() * 2);
    old.swap(FSlots);
    const size_t mask = FSlots.size() - 1;
    for (const TSlot& moved : old) {
      if (moved.Group < 0) continue;
      size_t slot = size_t(moved.Hash) & mask;
      while (FSlots[slot].Group >= 0) slot = (slot + 1) & mask;
      FSlots[slot] = moved;
    }
  }

private:
  struct TSlot {
    uint64_t Hash = 0;
    size_t At = 0;
    size_t Size = 0;
    int32_t Group = -1;
  };
  std::vector<TSlot> FSlots;
  std::string FBytes;
  size_t FCount = 0;
};

}  // namespace

TQdbEngineResult DeleteRecords(TQdbAccessor& Accessor, std::vector<int32_t> RecordNos) {
  // A heap file fills a deleted record's place with its last record, whose index items then
  // all change. The records kept end up at places 1 to Kept, so a record to delete above Kept
  // needs nothing moved into its place once the records kept above it have moved down: the
  // last record goes whenever it is one to delete (nothing moves), and otherwise the highest
  // place up to Kept still to free takes the last record, one that stays. No record to delete
  // ever moves, and only places up to Kept are filled. The places are taken from the highest
  // down: a file read forward in steps looks like a scan to the page cache, which reads ahead.
  // (A file that deletes in place moves nothing; its records are taken from the highest down.)
  std::sort(RecordNos.begin(), RecordNos.end());
  TQdbRelation& relation = Accessor.Relation();
  const int64_t kept = int64_t(relation.GetLastRecordNo()) - int64_t(RecordNos.size());
  // RecordNos up to `split` are places up to Kept, the others lie above Kept.
  const size_t split = size_t(std::upper_bound(RecordNos.begin(), RecordNos.end(), kept) - RecordNos.begin());
  size_t places = split, above = RecordNos.size();
  while (places > 0 || above > split) {
    const bool lastGoes = above > split && RecordNos[above - 1] == relation.GetLastRecordNo();
    const int32_t recNo = lastGoes || places == 0 ? RecordNos[--above] : RecordNos[--places];
    TQdbEngineResult result = Accessor.GotoRecord(recNo);
    if (result.Succeeded()) result = Accessor.DeleteRecord();
    if (result.Failed()) return result;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult CreateResultIndex(TQdbRelation& Result, std::unique_ptr<TQdbSortDef> Order, bool Distinct,
                                   uint8_t& IndexNo) {
  TQdbServices& services = *Result.Services();
  IndexNo = TQdbGroupedResult::kNoIndex;
  if (!Order) Order = std::make_unique<TQdbSortDef>(u"");
  if (Distinct) {
    for (int l = 0; l < Order->LevelCount(); ++l) {
      const int16_t column = Order->Level(l).ColumnNo;
      if (!Indexable(Result.GetColumnDef(column)->GetColumnType()))
        return services.RecordFailure(TQdbEngineCode::DataFieldNotOfRequiredType, Result.GetFieldName(column));
    }
    for (int16_t n = 1; n <= Result.GetColumnCount() && Order->LevelCount() < kMaxSortLevels; ++n) {
      const TQdbColumnDef& def = *Result.GetColumnDef(n);
      if (!Order->HasLevelOn(n) && Indexable(def.GetColumnType()))
        Order->AddLevel(TQdbSortItem{uint8_t(def.GetColumnType()), n, def.Size, false});
    }
    Order->IsUnique = true;
  }
  if (Order->LevelCount() == 0) return TQdbEngineResult::Success();
  CompleteSortDef(*Order, Result.GetLevel());
  const TQdbEngineResult index = Result.CreateTempIndex(std::move(Order));
  if (index.Failed())
    return services.LastErrorCode() != 0 ? services.LastFailure() : services.RecordFailure(index.Failure(), u"");
  IndexNo = uint8_t(index.Value());
  return TQdbEngineResult::Success();
}

std::unique_ptr<TQdbSortDef> TQdbGroupedResult::GroupDef(TQdbRelation& Intermediate,
                                                        const std::vector<int16_t>& GroupKeyColumns) {
  if (GroupKeyColumns.empty()) return nullptr;
  auto def = std::make_unique<TQdbSortDef>(u"");
  for (const int16_t column : GroupKeyColumns) {
    const TQdbColumnDef& columnDef = *Intermediate.GetColumnDef(column);
    def->AddLevel(TQdbSortItem{uint8_t(columnDef.GetColumnType()), column, columnDef.Size, false});
  }
  CompleteSortDef(*def, Intermediate.GetLevel());
  return def;
}

TQdbGroupedResult::TQdbGroupedResult(TQdbSqlSelectExpression& Select, TQdbResultSet& Intermediate,
                                     TQdbRelation& Result, std::unique_ptr<TQdbSortDef> GroupDef,
                                     std::unique_ptr<TQdbSortDef> OrderDef)
    : FSelect(Select), FIntermediate(Intermediate), FResult(Result), FOrderDef(std::move(OrderDef)),
      FGroupDef(std::move(GroupDef)) {}

TQdbGroupedResult::~TQdbGroupedResult() = default;

TQdbServices& TQdbGroupedResult::Services() const { return *FResult.Services(); }

bool TQdbGroupedResult::Aggregates() const {
  return FSelect.IsAggregated() || FSelect.HavingCondition() != nullptr;
}

TQdbEngineResult TQdbGroupedResult::Prepare() {
  return CreateResultIndex(FResult, std::move(FOrderDef), FSelect.IsDistinct(), FIndexNo);
}

std::optional<std::vector<TQdbExpression*>> TQdbGroupedResult::SetReaders() const {
  if (FGroupDef || FSelect.HavingCondition() != nullptr || FSelect.GroupByExpressionCount() > 0 || FSelect.IsRastered())
    return std::nullopt;
  std::vector<TQdbExpression*> readers;
  for (int i = 0; i < FSelect.SelectElementCount(); ++i) {
    TQdbExpression* element = FSelect.GetSelectElement(i).ScalarExpression();
    // The element's one factor: the group's last row, on which the result row is made, is
    // read by no other factor.
    const TQdbTerm* term = element != nullptr && element->Expression() == nullptr ? element->Term() : nullptr;
    const auto* factor = term != nullptr && term->Term() == nullptr ? dynamic_cast<const TQdbSimpleFactor*>(term->Factor())
                                                                    : nullptr;
    if (factor == nullptr || !factor->IsFunction() || factor->SqlFunction() == nullptr ||
        !factor->SqlFunction()->AggregatesInAnyOrder())
      return std::nullopt;
    readers.push_back(element);
  }
  return readers;
}

void TQdbGroupedResult::FindAggregations() {
  FAggregations.clear();
  TAggregationsVisitor visitor(FAggregations);
  for (int i = 0; i < FSelect.SelectElementCount(); ++i) FSelect.GetSelectElement(i).ScalarExpression()->TraverseDepthFirst(visitor);
  if (FSelect.HavingCondition() != nullptr) FSelect.HavingCondition()->TraverseDepthFirst(visitor);
}

void TQdbGroupedResult::ResetAggregations() {
  for (TQdbFunction* function : FAggregations) function->ResetAggregations();
}

void TQdbGroupedResult::CalcAggregations() {
  for (TQdbFunction* function : FAggregations) function->CalcAggregations();
}

void TQdbGroupedResult::UseAggregationStates(TQdbAggregationState* States) {
  for (size_t i = 0; i < FAggregations.size(); ++i)
    FAggregations[i]->UseAggregationState(States != nullptr ? &States[i] : nullptr);
}

TQdbEngineResult TQdbGroupedResult::EmitRow(TQdbAccessor& Writer, bool& Posted) {
  Posted = false;
  if (FSelect.HavingCondition() != nullptr && !FSelect.HavingCondition()->Evaluate())
    return TQdbEngineResult::Success();
  if (const TQdbEngineResult appended = Writer.Append(); appended.Failed()) return appended;
  for (int i = 0; i < FSelect.SelectElementCount(); ++i) {
    const int16_t column = int16_t(i + 1);
    if (!Indexable(FResult.GetColumnDef(column)->GetColumnType())) continue;
    TQdbExpression& expression = *FSelect.GetSelectElement(i).ScalarExpression();
    TQdbDataValue value;
    expression.Calculate(value);
    if (const TQdbEngineResult written = Writer.SetValue(column, value, expression.DataType()); written.Failed()) {
      Writer.Cancel();
      return written;
    }
  }
  const TQdbEngineResult posted = Writer.Post();
  if (posted.Failed()) {
    Writer.Cancel();
    return posted.Is(TQdbEngineCode::RecordsMustBeUnique) && FSelect.IsDistinct() ? TQdbEngineResult::Success()
                                                                                 : posted;
  }
  Posted = true;
  return TQdbEngineResult::Success();
}

// The groups found so far, each with its last row and the aggregate states of its functions.
// A row's key is looked up by its bytes first: equal bytes are an equal key. A key of bytes
// not seen before is looked up among the groups' keys in the group order, which holds keys
// equal that differ in their bytes ('a' and 'A' where a text's collation ignores case, a
// null field's unused bytes); its bytes then name the group found too.
class TQdbGroupedResult::TGroups {
public:
  TGroups(TQdbRelation& Intermediate, const TQdbSortDef* Def, size_t Aggregations)
      : FDef(Def), FAggregations(Aggregations), FByKey(TKeyLess{&Intermediate, Def}) {}

  // The group of a row whose key's item (record number 0) is Item, of which the KeyBytes bytes
  // after the record number are the key in use (later bytes take no part in it); without a
  // group key every row's group is the first. Created tells whether the group is new.
  int32_t Find(PQdbLongIndexInfo Item, size_t KeyBytes, bool& Created) {
    Created = false;
    if (FDef == nullptr) {
      if (FStates.empty()) Created = Add();
      return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(Item.data()) + 4, std::min(KeyBytes, Item.size() - 4));
    // Rows of one group often come one after another: the last key's bytes answer at once.
    if (FByBytes.Holds(FLastSlot, bytes)) return FByBytes.Group(FLastSlot);
    const uint64_t hash = HashBytes(bytes);
    FLastSlot = FByBytes.Find(bytes, hash);
    if (FByBytes.Group(FLastSlot) >= 0) return FByBytes.Group(FLastSlot);
    const auto [at, inserted] = FByKey.try_emplace(std::vector<uint8_t>(Item.begin(), Item.end()), Count());
    if (inserted) Created = Add();
    FByBytes.Add(FLastSlot, bytes, hash, at->second);
    FLastSlot = FByBytes.Find(bytes, hash);
    return at->second;
  }
  // The group whose rows had these key field bytes (AppendKeyFieldBytes) before; -1 for bytes
  // not seen yet, which Found files under the group Find gives.
  int32_t FindByFields(std::string_view Bytes) {
    if (FByFields.Holds(FLastFieldsSlot, Bytes)) return FByFields.Group(FLastFieldsSlot);
    FFieldsHash = HashBytes(Bytes);
    FLastFieldsSlot = FByFields.Find(Bytes, FFieldsHash);
    return FByFields.Group(FLastFieldsSlot);
  }
  void Found(std::string_view Bytes, int32_t Group) {
    FByFields.Add(FLastFieldsSlot, Bytes, FFieldsHash, Group);
    FLastFieldsSlot = FByFields.Find(Bytes, FFieldsHash);
  }
  int32_t Count() const { return int32_t(FStates.size()); }
  // The group's states, one per aggregate function (nullptr without functions).
  TQdbAggregationState* States(int32_t Group) { return FStates[size_t(Group)].get(); }
  // Row: the group's row as the intermediate gives it (the same width for every row).
  void Remember(int32_t Group, std::span<const int32_t> Row) {
    FWidth = Row.size();
    if (FRows.size() < size_t(Group + 1) * FWidth) FRows.resize(size_t(Group + 1) * FWidth, 0);
    std::copy(Row.begin(), Row.end(), FRows.begin() + std::ptrdiff_t(size_t(Group) * FWidth));
  }
  // The groups in group order.
  std::vector<int32_t> InOrder() const {
    std::vector<int32_t> order;
    if (FDef == nullptr) {
      if (!FStates.empty()) order.push_back(0);
    } else {
      for (const auto& [item, group] : FByKey) order.push_back(group);
    }
    return order;
  }
  // The rows of the groups in Order, one after the other.
  std::vector<int32_t> RowsOf(const std::vector<int32_t>& Order) const {
    std::vector<int32_t> rows;
    rows.reserve(Order.size() * FWidth);
    for (const int32_t group : Order) {
      const auto from = FRows.begin() + std::ptrdiff_t(size_t(group) * FWidth);
      rows.insert(rows.end(), from, from + std::ptrdiff_t(FWidth));
    }
    return rows;
  }

private:
  struct TKeyLess {
    TQdbRelation* Relation;
    const TQdbSortDef* Def;
    bool operator()(const std::vector<uint8_t>& X, const std::vector<uint8_t>& Y) const {
      bool unique = true;
      return Relation->IndexLess(X, Y, unique, 0, *Def);
    }
  };

  // A new group's states; true.
  bool Add() {
    FStates.push_back(FAggregations > 0 ? std::make_unique<TQdbAggregationState[]>(FAggregations) : nullptr);
    return true;
  }

  const TQdbSortDef* FDef;
  size_t FAggregations;
  size_t FWidth = 0;
  std::vector<std::unique_ptr<TQdbAggregationState[]>> FStates;
  std::vector<int32_t> FRows;
  std::map<std::vector<uint8_t>, int32_t, TKeyLess> FByKey;
  TBytesTable FByBytes;
  size_t FLastSlot = 0;  // the slot of the row before's key bytes
  TBytesTable FByFields;       // the groups by the key's field bytes
  size_t FLastFieldsSlot = 0;  // the slot of the row before's field bytes
  uint64_t FFieldsHash = 0;    // their hash
};

TQdbEngineResult TQdbGroupedResult::Aggregate() {
  FindAggregations();
  // However the pass ends, the functions go back to their own running values.
  const TQdbScopeExit own([this] { UseAggregationStates(nullptr); });
  TGroups groups(FIntermediate, FGroupDef.get(), FAggregations.size());
  std::vector<uint8_t> record(size_t(FIntermediate.GetRecordSize()), 0);
  std::vector<uint8_t> item(FGroupDef ? size_t(CalcIndexItemSize(*FGroupDef, FIntermediate.GetLevel())) : 4, 0);
  std::vector<int32_t> row;
  std::string fields;
  const std::optional<TQdbResultSet::TKeyFields> keyFields =
      FGroupDef ? FIntermediate.KeyFields(*FGroupDef) : std::nullopt;
  int32_t current = -1;
  // Rows taken as a set may come in the order that reads them fastest.
  TQdbQueryExecPlan* const plan = FIntermediate.Plan();
  std::optional<std::vector<TQdbExpression*>> setReaders = plan != nullptr ? SetReaders() : std::nullopt;
  if (setReaders) plan->ReadRowsAsSet(std::move(*setReaders));
  const TQdbScopeExit inOrder([plan] {
    if (plan != nullptr) plan->ReadRowsInOrder();
  });
  const TQdbEngineResult streamed = FIntermediate.Stream([&]() -> TQdbEngineResult {
    // A row whose key fields hold the bytes of a row before is in that row's group: its item
    // is composed only for bytes not seen yet.
    fields.clear();
    const bool byFields = keyFields && TQdbResultSet::AppendKeyFieldBytes(*keyFields, fields);
    int32_t group = byFields ? groups.FindByFields(fields) : -1;
    bool created = false;
    if (group < 0) {
      int32_t keyBytes = 0;
      if (FGroupDef) {
        const TQdbEngineResult composed = FIntermediate.CurrentItem(*FGroupDef, record, item);
        if (composed.Failed()) return composed;
        keyBytes = composed.Value();
      }
      group = groups.Find(item, size_t(keyBytes), created);
      if (byFields) groups.Found(fields, group);
    }
    row.clear();
    FIntermediate.AppendCurrentRow(row);
    groups.Remember(group, row);
    return CatchEngineErrors(Services(), [&] {
      if (group != current) UseAggregationStates(groups.States(group));
      current = group;
      if (created) ResetAggregations();
      CalcAggregations();
      return TQdbEngineResult::Success();
    });
  });
  if (streamed.Failed()) return streamed;
  return CatchEngineErrors(Services(), [&] { return EmitGroups(groups); });
}

TQdbEngineResult TQdbGroupedResult::EmitGroups(TGroups& Groups) {
  const std::vector<int32_t> order = Groups.InOrder();
  FIntermediate.SetRows(Groups.RowsOf(order));
  TQdbAccessor writer(FResult, u"ResultSet");
  // Without ORDER BY and DISTINCT the rows stand in group order: TOP stops the pass.
  const int32_t top = FSelect.TopCount();
  const bool stopAtTop = top > 0 && FIndexNo == kNoIndex;
  int32_t written = 0;
  auto emit = [&]() -> bool {
    bool posted = false;
    if (const TQdbEngineResult result = EmitRow(writer, posted); result.Failed())
      RaiseEngineResult(&Services(), result);
    if (posted) ++written;
    return !(stopAtTop && written >= top);
  };
  if (order.empty() && !FGroupDef) {
    UseAggregationStates(nullptr);
    ResetAggregations();
    emit();
  }
  std::vector<uint8_t> record(size_t(FIntermediate.GetRecordSize()), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    UseAggregationStates(Groups.States(order[i]));
    // The relations on the group's last row, for the select elements and HAVING.
    if (const TQdbEngineResult read = FIntermediate.ReadRecord(int32_t(i + 1), record); read.Failed())
      RaiseEngineResult(&Services(), int16_t(read.Number()));
    if (!emit()) break;
  }
  return KeepTop();
}

TQdbEngineResult TQdbGroupedResult::CopyDistinct() {
  std::vector<int32_t> written;
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    TQdbAccessor writer(FResult, u"ResultSet");
    const TQdbEngineResult streamed = FIntermediate.Stream([&]() -> TQdbEngineResult {
      bool posted = false;
      if (const TQdbEngineResult result = EmitRow(writer, posted); result.Failed()) return result;
      if (posted) FIntermediate.AppendCurrentRow(written);
      return TQdbEngineResult::Success();
    });
    if (streamed.Failed()) return streamed;
    FIntermediate.SetRows(std::move(written));
    return KeepTop();
  });
}

TQdbEngineResult TQdbGroupedResult::KeepTop() {
  const int32_t top = FSelect.TopCount();
  if (top <= 0) return TQdbEngineResult::Success();
  std::vector<int32_t> beyond;
  {
    TQdbAccessor reader(FResult, u"Restricted");
    if (FIndexNo != kNoIndex) reader.SetAccess(FIndexNo, false);
    int32_t seen = 0;
    for (TQdbEngineResult r = reader.First(); r.Succeeded(); r = reader.Next())
      if (++seen > top) beyond.push_back(reader.RecordNo());
  }
  TQdbAccessor deleter(FResult, u"Restricted");
  return DeleteRecords(deleter, std::move(beyond));
}

TQdbEngineResult TQdbGroupedResult::Fill() {
  // A result table that cannot be emptied fails with its recorded error, else with its own
  // code recorded for the table.
  if (const TQdbEngineResult cleared = FResult.ClearDat(); cleared.Failed())
    return Services().LastErrorCode() != 0 ? Services().LastFailure()
                                           : Services().RecordFailure(cleared.Failure(), FResult.GetName());
  const TQdbEngineResult result = Aggregates() ? Aggregate() : CopyDistinct();
  FResult.Flush(false);
  return result;
}
