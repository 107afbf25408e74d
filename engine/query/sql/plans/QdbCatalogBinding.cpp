/*
 * Lets SQL code reach the relations and indexes of a catalogue through thin views over its
 * accessors. SqlEnvironment is the way in: it keeps one set view in the evaluation context and
 * binds it anew to the catalogue, accessor set and compile environment on each call. Field and
 * table names are then resolved among the accessors in use, and each hit is handed out as a cached
 * accessor view. Index calls go by relation number to the catalogue's own relation instead.
 */
#include "engine/query/sql/plans/QdbCatalogBinding.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/sql/plans/QdbKeyItemTable.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/trees/QdbSqlSortDefs.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// A name without the braces that may enclose it.
std::u16string_view Unbraced(std::u16string_view Name) {
  // The length test keeps a lone brace, which is both first and last character, from being taken
  // for a pair. Only one pair is removed, and the result still points into the caller's text.
  if (Name.size() >= 2 && Name.front() == u'{' && Name.back() == u'}')
    return Name.substr(1, Name.size() - 2);
  return Name;
}

// A name that relations are asked whether they answer to: their own names, or those of the
// relation they show under another name. The name's standard form is made once, and the
// catalogue's relation of the name is looked up once, when a relation's own names first do
// not answer: a statement of many tables asks each of its relations for each name it reads.
// Both forms carry fingerprints, which turn most relations away without a comparison.
class TRelationName {
public:
  TRelationName(TQdbCatalog& Catalog, std::u16string_view Name)
      : FCatalog(Catalog), FName(std::u16string(Name)), FStdName(TQdbRelation::CalcStdTableName(Name)) {}
  // Tries the relation's own names first and the catalogue last. The last step compares relation
  // numbers, so an object that is not the catalogue's own still answers to the catalogue name of
  // its slot.
  bool Names(TQdbRelation& Relation) {
    if ((Relation.HasStdName(FStdName) && Relation.IsSameTableName(FName.Text())) || Relation.HasStdName(FName))
      return true;
    // The catalogue's relation of the name answers to it by the first test above: the
    // catalogue's own relation of a slot that did not answer is not it, without looking up.
    if (FCatalog.GetRelation(Relation.RltnIdx()) == &Relation) return false;
    // The flag, not the index, records that the lookup was done, so a name the catalogue does not
    // know is not searched for again with each relation.
    if (!FLookedUp) {
      FCatalogRltnIdx = FCatalog.FindRltnIdx(FName.Text());
      FLookedUp = true;
    }
    return FCatalogRltnIdx == Relation.RltnIdx();
  }

private:
  TQdbCatalog& FCatalog;
  const TBuiltInName FName;
  const TBuiltInName FStdName;
  bool FLookedUp = false;
  // Means something only once FLookedUp is set.
  TQdbRltnIdx FCatalogRltnIdx = 0;
};

}  // namespace

// ----- TQdbAccessorView -----

TQdbRltnIdx TQdbAccessorView::RltnIdx() const { return FAccessor->RltnIdx(); }

const TQdbDataType* TQdbAccessorView::GetFieldType(int FieldNo) const {
  return FAccessor->GetDataType(int16_t(FieldNo));
}

void TQdbAccessorView::GetValue(int FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType) {
  // With a negative record number there is no record to read, so the data type supplies null or
  // its default; DataType must therefore not be null here. Failures of a real read are raised, not
  // returned.
  if (FAccessor->RecordNo() < 0) {
    DataType->SetNullOrDefault(Value);
    return;
  }
  const TQdbEngineResult result = FAccessor->GetValue(int16_t(FieldNo), Value, DataType);
  if (result.Failed()) RaiseEngineResult(FAccessor->Services(), result);
}

const TQdbDataValue* TQdbAccessorView::BoundField(int FieldNo, const TQdbDataType* Type) {
  return FAccessor->FieldInPlace(int16_t(FieldNo), Type);
}

int TQdbAccessorView::FieldImageOffset(int FieldNo, const TQdbDataType* Type) const {
  return FAccessor->FieldImageOffset(int16_t(FieldNo), Type);
}

int16_t TQdbAccessorView::PutFieldValue(int FieldNo, const TQdbDataValue& Value,
                                        const TQdbDataType* DataType) {
  // Unlike GetValue, this hands the engine's result number back instead of raising it, so the
  // caller has to look at it.
  return FAccessor->PutFieldValue(int16_t(FieldNo), Value, DataType).Number();
}

int TQdbAccessorView::FindColumn(std::u16string_view Name) {
  return FAccessor->Relation().FindColumn(std::u16string(Unbraced(Name)), false);
}

int32_t TQdbAccessorView::RecordNo() const { return FAccessor->RecordNo(); }
int32_t TQdbAccessorView::RecordCount() { return FAccessor->RecordCount(); }

void TQdbAccessorView::AddFullTextResult(std::unique_ptr<TQdbFulltextResult> Result) {
  FAccessor->AddFullTextResult(std::move(Result));
}

// ----- TQdbAccessorSetView -----

void TQdbAccessorSetView::Bind(TQdbCatalog* Catalog, TQdbAccessorSet* AccessorSet,
                               TQplCompileEnvironment* Environment) {
  // The accessor set's own catalogue takes precedence over the one passed in, so the two cannot
  // disagree. The pointers are only borrowed and must stay valid until the next Bind.
  FCatalog = AccessorSet != nullptr ? &AccessorSet->Catalog() : Catalog;
  FAccessorSet = AccessorSet;
  FEnvironment = Environment;
}

TQdbAccessorView& TQdbAccessorSetView::View(TQdbAccessor& Accessor) {
  // The lookup creates an empty entry for a new accessor, which the next line fills. Later calls
  // return the same object, so a view's address stays the same while the map grows.
  std::unique_ptr<TQdbAccessorView>& view = FViews[&Accessor];
  if (!view) view = std::make_unique<TQdbAccessorView>(Accessor);
  return *view;
}

std::vector<TQdbAccessor*> TQdbAccessorSetView::InUse() const {
  std::vector<TQdbAccessor*> accessors;
  if (FAccessorSet == nullptr) return accessors;
  // An empty set of available relations means no restriction, not that nothing is available.
  const bool restricted =
      FEnvironment != nullptr && !RltnIdxSetIsEmpty(FEnvironment->FAvailableRltnIdxs);
  for (int i = 0; i < FAccessorSet->AccessorCount(); ++i) {
    TQdbAccessor* accessor = FAccessorSet->GetAccessorAt(i);
    if (accessor == nullptr) continue;
    if (restricted && !RltnIdxSetContains(FEnvironment->FAvailableRltnIdxs, accessor->RltnIdx()))
      continue;
    accessors.push_back(accessor);
  }
  return accessors;
}

TQdbRelation* TQdbAccessorSetView::Relation(TQdbRltnIdx RltnIdx) const {
  return FCatalog != nullptr ? FCatalog->GetRelation(RltnIdx) : nullptr;
}

// Resolves a column name, with or without a table, to an accessor, its column number and its
// relation position. The outputs are set only on success. A bound catalogue is required, as it is
// dereferenced even when no accessor is in use.
bool TQdbAccessorSetView::FindField(std::u16string_view Name, TQdbSqlAccessor*& Accessor,
                                    int& FieldNo, int& RltnPos) {
  const std::vector<TQdbAccessor*> accessors = InUse();
  const std::u16string_view name = Unbraced(Name);
  // The split is at the first dot, so Orders.{Ship.Date} gives table Orders and column Ship.Date.
  const size_t dot = name.find(u'.');
  const std::u16string_view table = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(0, dot);
  const std::u16string column(Unbraced(dot == std::u16string_view::npos ? name : name.substr(dot + 1)));
  auto found = [&](TQdbAccessor& accessor, int16_t fieldNo) {
    Accessor = &View(accessor);
    FieldNo = fieldNo;
    RltnPos = FAccessorSet->RltnPosFromRltnIdx(accessor.RltnIdx());
    return true;
  };
  TRelationName tableName(*FCatalog, Unbraced(table));
  // The first match in accessor set order wins: a bare column name held by two relations goes to
  // the earlier one without an error.
  for (TQdbAccessor* accessor : accessors) {
    if (!table.empty() && !tableName.Names(accessor->Relation())) continue;
    if (const int16_t fieldNo = accessor->Relation().FindColumn(column, false); fieldNo > 0)
      return found(*accessor, fieldNo);
  }
  // A column that a relation in use shows from another open relation (a result set's
  // column of a base table), named by that relation.
  if (FAccessorSet == nullptr || table.empty()) return false;
  TQdbRltnIdx baseIdx = 0;
  int16_t baseField = 0;
  if (!FCatalog->FindField(std::u16string(table) + u"." + column, FCatalog->LegalFiles(), false,
                           baseIdx, baseField))
    return false;
  // Looks for the column whose base pair equals the one found. If the name is field 2 of relation
  // 3 and a result set shows that field as its column 4, the answer is 4, the number in the result
  // set. Column numbers start at 1.
  for (TQdbAccessor* accessor : accessors) {
    TQdbRelation& relation = accessor->Relation();
    for (int16_t n = 1; n <= relation.GetColumnCount(); ++n) {
      const TQdbColumnDef& def = *relation.GetColumnDef(n);
      if (def.BaseRltnIdx == baseIdx && def.BaseFieldNo == baseField) return found(*accessor, n);
    }
  }
  return false;
}

char16_t TQdbAccessorSetView::DecimalChar() const {
  return FCatalog != nullptr ? FCatalog->Services().DecimalChar : u',';
}

TQdbSqlAccessor* TQdbAccessorSetView::FindAccessor(std::u16string_view TableName) {
  const std::vector<TQdbAccessor*> accessors = InUse();
  if (TableName.empty()) {
    // An empty name asks for the primary relation: the environment's choice, then the accessor
    // set's if that is not positive. If the primary is not in use, the first accessor stands in,
    // and null is returned only when there is none.
    TQdbRltnIdx primary = FEnvironment != nullptr ? FEnvironment->PrimaryRltnIdx() : TQdbRltnIdx(0);
    if (primary <= 0 && FAccessorSet != nullptr) primary = FAccessorSet->PrimaryRltnIdx();
    for (TQdbAccessor* accessor : accessors)
      if (accessor->RltnIdx() == primary) return &View(*accessor);
    return accessors.empty() ? nullptr : &View(*accessors.front());
  }
  TRelationName name(*FCatalog, Unbraced(TableName));
  for (TQdbAccessor* accessor : accessors)
    if (name.Names(accessor->Relation())) return &View(*accessor);
  return nullptr;
}

TQdbRelation* TQdbAccessorSetView::FindRelation(std::u16string_view TableName) {
  // Searches the whole catalogue, so the relation found need not have an accessor in use. The name
  // is passed on with any braces it has.
  return FCatalog != nullptr ? FCatalog->FindRelation(std::u16string(TableName)) : nullptr;
}

int16_t TQdbAccessorSetView::LastIndexNo(TQdbRltnIdx RltnIdx) {
  TQdbRelation* relation = Relation(RltnIdx);
  return relation != nullptr ? relation->GetLastIndexNo() : int16_t(-1);
}

const TQdbSortDef* TQdbAccessorSetView::GetIndexDef(TQdbRltnIdx RltnIdx, int16_t IndexNo) {
  TQdbRelation* relation = Relation(RltnIdx);
  // The index file must exist before it can be checked for being open, and its definition is read
  // only after that check succeeds. Each refusal gives null.
  if (relation == nullptr || IndexNo < 0 || relation->GetIndexFile(IndexNo) == nullptr) return nullptr;
  if (!relation->CheckIndexOpen(IndexNo, true)) return nullptr;
  return relation->GetIndexFile(IndexNo)->IndexDef();
}

int16_t TQdbAccessorSetView::CreateTemporaryIndex(TQdbRltnIdx RltnIdx,
                                                  std::unique_ptr<TQdbSortDef> Def) {
  TQdbRelation* relation = Relation(RltnIdx);
  // The relation test also covers an unbound catalogue, for which Relation returns null, so
  // FCatalog can be dereferenced after it. The definition must be completed before it is moved
  // into the relation.
  if (relation == nullptr || !FCatalog->Services().AutoCreateIndexes) return -1;
  CompleteSortDef(*Def, relation->GetLevel());
  const TQdbEngineResult made = relation->CreateTempIndex(std::move(Def));
  return made.Succeeded() ? int16_t(made.Value()) : int16_t(-1);
}

void TQdbAccessorSetView::CalcIndexInfo(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                                        std::span<const TQdbDataValue> LevelValues, int32_t RecNo,
                                        std::span<uint8_t> Info) {
  TQdbRelation* relation = Relation(RltnIdx);
  const TQdbSortDef* def = GetIndexDef(RltnIdx, IndexNo);
  // A missing relation or an index that cannot be opened is an exception here, whereas GetIndexDef
  // reports it as null.
  if (relation == nullptr || def == nullptr) throw EQdbEngine(kNonCriticalEngineError);
  FKeyRecord.MakeItem(*relation, *def, LevelValues, RecNo, Info);
}

void TQdbAccessorSetView::CalcIndexInfos(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                                         std::span<const TQdbDataValue> LevelValues, int32_t FirstRecNo,
                                         std::span<uint8_t> First, int32_t LastRecNo,
                                         std::span<uint8_t> Last) {
  CalcIndexInfo(RltnIdx, IndexNo, LevelValues, FirstRecNo, First);
  // An item is its record number in front of the key, and the key comes from the level
  // values alone (TQdbRelation::CalcIndexInfo).
  if (Last.size() != First.size()) {
    CalcIndexInfo(RltnIdx, IndexNo, LevelValues, LastRecNo, Last);
    return;
  }
  std::copy(First.begin(), First.end(), Last.begin());
  // Has to follow the copy, which brings FirstRecNo along with the key; this puts LastRecNo in its
  // place and saves building the key twice.
  SetDateiVerweis(Last, LastRecNo);
}

// ----- TQdbCatalogBinding -----

TQdbSqlEnvironment& TQdbCatalogBinding::SqlEnvironment(TQplEvalContext& Context,
                                                       TQplCompileEnvironment& Environment) {
  // The cast gives null both for a missing extension and for one of another type; either way a new
  // view is installed. The context owns it, so the reference returned lasts only as long as that
  // extension.
  auto* view = dynamic_cast<TQdbAccessorSetView*>(Context.Extension());
  if (view == nullptr) {
    auto made = std::make_unique<TQdbAccessorSetView>();
    view = made.get();
    Context.SetExtension(std::move(made));
  }
  // Done on every call, because a reused view still points at the environment and accessor set of
  // the call before.
  view->Bind(CatalogOf(Environment.Catalog()), Context.AccessorSet(), &Environment);
  return *view;
}
