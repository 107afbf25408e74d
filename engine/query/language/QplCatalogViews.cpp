/*
 * Adapts the catalogue and the record accessors to the interfaces through which the language
 * compiles names and reads or writes fields. Catalogue links and record accesses are made on first
 * request and kept per catalogue or accessor set; they hold references, so those objects must
 * outlive their use. A cursor drives a single accessor and posts a pending edit before it moves.
 * Negative accessor results become engine exceptions, except the result of moving to the next
 * record, which is handed on as a number.
 */
#include "engine/query/language/QplCatalogViews.h"

#include <deque>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Format.h"

namespace {

// A name without the braces that may enclose it.
std::u16string_view Unbraced(std::u16string_view Name) {
  // The length test keeps a lone brace from counting as both ends. "{Net price}" becomes "Net
  // price". The result is a view into the caller's characters and lives no longer than they do.
  if (Name.size() >= 2 && Name.front() == u'{' && Name.back() == u'}')
    return Name.substr(1, Name.size() - 2);
  return Name;
}

// The engine error of a negative accessor result: the message the session recorded for that
// code, else the message table's text.
[[noreturn]] void RaiseAccessorResult(const TQdbServices* Services, int16_t Result) {
  // Accessors report an error as its negated code: -50 stands for engine error 50.
  const auto code = int16_t(-Result);
  // The session's message is used only if it belongs to this code; otherwise the text of an
  // earlier, unrelated error would be attached.
  if (Services != nullptr && Services->LastErrorCode() == code)
    throw EQdbEngine::CreateMsg(code, Services->LastErrorMsg());
  throw EQdbEngine(code);
}

}  // namespace

// ----- the catalogue link of the compile environment -----

class TQplCatalogViews::TCatalogLink final : public TQplCatalogLink {
public:
  explicit TCatalogLink(TQdbCatalog& Catalog) : FCatalog(Catalog) {}
  TQdbCatalog& Catalog() const { return FCatalog; }

  TQdbRltnIdx FindRltnIdx(std::u16string_view Name) override {
    return FCatalog.FindRltnIdx(std::u16string(Name));
  }
  // Column numbers start at 1, so 0 means that the relation or the column was not found. Enclosing
  // braces are removed here, whereas relation and field lookups pass the name on as it is.
  int FindColumn(TQdbRltnIdx RltnIdx, std::u16string_view Name, bool CaseSensitive) override {
    TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
    return relation != nullptr ? relation->FindColumn(std::u16string(Unbraced(Name)), CaseSensitive) : 0;
  }
  const TQdbDataType* GetColumnDataType(TQdbRltnIdx RltnIdx, int ColumnNo) override {
    TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
    // Out-of-range numbers answer nullptr instead of raising. The test must precede the narrowing
    // below, where 65537 would turn into column 1.
    if (relation == nullptr || ColumnNo < 1 || ColumnNo > relation->GetColumnCount()) return nullptr;
    return relation->GetColumnDef(int16_t(ColumnNo))->DataType;
  }
  bool FindField(std::u16string_view Name, const TQdbRltnIdxSet& RltnIdxs, bool CaseSensitive,
                 TQdbRltnIdx& RltnIdx, int& ColumnNo) override {
    // The catalogue reports a 16-bit field number, so it goes through a local; ColumnNo is changed
    // only when the field is found.
    int16_t fieldNo = 0;
    if (!FCatalog.FindField(std::u16string(Name), RltnIdxs, CaseSensitive, RltnIdx, fieldNo)) return false;
    ColumnNo = fieldNo;
    return true;
  }
  int32_t GetEnumValue(std::u16string_view Name, const TQdbRltnIdxSet& RltnIdxs,
                       TQdbRltnIdx PrimaryRltnIdx) override {
    return FCatalog.GetEnumValue(std::u16string(Name), RltnIdxs, PrimaryRltnIdx);
  }
  TQdbRltnIdxSet LegalRltnIdxs() override { return FCatalog.LegalFiles(); }

private:
  TQdbCatalog& FCatalog;
};

// ----- the current records of an accessor set -----
// A relation the set has no accessor for, or a column outside the relation, raises engine
// error 50 naming it (recorded by the caller as the session's last error).

class TQplCatalogViews::TRecordAccess final : public TQplRecordAccess {
public:
  explicit TRecordAccess(TQdbAccessorSet& AccessorSet) : FAccessorSet(AccessorSet) {}

  const TQdbDataType* GetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo, TQdbDataValue& Value) override {
    TQdbAccessor& accessor = Accessor(RltnIdx);
    const TQdbDataType* type = Column(accessor, ColumnNo);
    const int16_t result = accessor.GetValue(int16_t(ColumnNo), Value, type).Number();
    // The accessor is at hand here with its session, which may hold a more specific message than
    // the table.
    if (result < 0) RaiseAccessorResult(accessor.Services(), result);
    return type;
  }
  void SetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo, const TQdbDataValue& Value,
                      const TQdbDataType* DataType) override {
    TQdbAccessor& accessor = Accessor(RltnIdx);
    // Called for its range check alone; the value arrives with its own data type.
    Column(accessor, ColumnNo);
    const int16_t result = accessor.SetValue(int16_t(ColumnNo), Value, DataType).Number();
    if (result < 0) RaiseAccessorResult(accessor.Services(), result);
  }
  // Works as a toggle. A call with a new record lends the accessor a copy of it and answers a view
  // of the accessor's own buffer; a later call with that view ends the loan and answers an empty
  // one. The caller must therefore pass back the view it received, not a copy of its bytes.
  TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes Record) override {
    TQdbAccessor& accessor = Accessor(RltnIdx);
    // The newest loan is looked at first. A match needs the same relation and the same data
    // address; equal content does not count.
    for (auto loan = FLoans.rbegin(); loan != FLoans.rend(); ++loan) {
      if (loan->RltnIdx != RltnIdx || loan->Own.data() != Record.data()) continue;
      accessor.UnswitchRecBuffer(std::move(loan->Own));
      // The base of a reverse iterator lies one element further on, so the iterator is advanced
      // first: for the last loan, loan.base() would be end(), while this gives the loan itself.
      FLoans.erase(std::next(loan).base());
      return {};
    }
    FLoans.push_back(TLoan{RltnIdx, accessor.SwitchRecBuffer(std::vector<uint8_t>(Record.begin(), Record.end()))});
    // The view points at the vector's heap block, which stays where it is when the deque grows or
    // moves its entries, so other open loans can be ended in a different order.
    return FLoans.back().Own;
  }

private:
  struct TLoan {
    TQdbRltnIdx RltnIdx;
    std::vector<uint8_t> Own;  // the accessor's buffer while the loan lasts
  };
  TQdbAccessor& Accessor(TQdbRltnIdx RltnIdx) {
    TQdbAccessor* accessor = FAccessorSet.GetAccessor(RltnIdx);
    if (accessor == nullptr)
      throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, Format(u"relation %d", {int(RltnIdx)}));
    return *accessor;
  }
  // Callers narrow ColumnNo to 16 bits only after this check, so a large number cannot wrap round
  // to an existing column.
  static const TQdbDataType* Column(TQdbAccessor& Accessor, int ColumnNo) {
    if (ColumnNo < 1 || ColumnNo > Accessor.Relation().GetColumnCount())
      throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, Accessor.Relation().GetName());
    return Accessor.GetDataType(int16_t(ColumnNo));
  }

  TQdbAccessorSet& FAccessorSet;
  std::deque<TLoan> FLoans;
};

// ----- TQplCatalogViews -----

TQplCatalogViews::TQplCatalogViews() = default;
// Defined here, where the link and record access classes are complete, as the owning pointers need
// to delete them.
TQplCatalogViews::~TQplCatalogViews() = default;

TQplCatalogLink& TQplCatalogViews::CatalogLink(TQdbCatalog& Catalog) {
  // The lookup inserts an empty pointer for a new catalogue, which the next line fills. Later
  // calls answer the same link.
  std::unique_ptr<TCatalogLink>& link = FLinks[&Catalog];
  if (!link) link = std::make_unique<TCatalogLink>(Catalog);
  return *link;
}

// Requests for the same accessor set share one object and so its list of open buffer loans.
// Without a set there is no record access.
TQplRecordAccess* TQplCatalogViews::RecordAccess(TQdbAccessorSet* AccessorSet) {
  if (AccessorSet == nullptr) return nullptr;
  std::unique_ptr<TRecordAccess>& records = FRecords[AccessorSet];
  if (!records) records = std::make_unique<TRecordAccess>(*AccessorSet);
  return records.get();
}

// A separate object with a loan list of its own, owned by the caller and not kept here. A buffer
// lent through it must also be returned through it.
std::unique_ptr<TQplRecordAccess> TQplCatalogViews::CreateRecordAccess(TQdbAccessorSet* AccessorSet) {
  if (AccessorSet == nullptr) return nullptr;
  return std::make_unique<TRecordAccess>(*AccessorSet);
}

TQdbCatalog* TQplCatalogViews::CatalogOf(const TQplCatalogLink* Link) {
  // The cast yields nullptr both for a null link and for a link of another class, so callers get
  // nullptr in either case.
  const auto* link = dynamic_cast<const TCatalogLink*>(Link);
  return link != nullptr ? &link->Catalog() : nullptr;
}

// ----- TQplAccessorCursor -----

std::vector<TQplCursorClass::TColumn> TQplAccessorCursor::Columns(TQdbRelation& Relation) {
  std::vector<TQplCursorClass::TColumn> columns;
  // Catalogue columns count from 1 but the list from 0: column 1 lands at index 0.
  for (int16_t n = 1; n <= Relation.GetColumnCount(); ++n) {
    const TQdbColumnDef& column = *Relation.GetColumnDef(n);
    columns.push_back({column.Name, column.DataType});
  }
  return columns;
}

int16_t TQplAccessorCursor::ToBoT() {
  // Pending changes must be written while the accessor still stands on their record. If posting
  // fails, the exception leaves the position unchanged.
  Post();
  FAccessor.ToBoT();
  return 0;
}

int16_t TQplAccessorCursor::Next() {
  Post();
  // Unlike the field operations, a negative result is not raised here; the caller has to look at
  // the number.
  return FAccessor.Next().Number();
}

void TQplAccessorCursor::CheckColumn(int ColumnNo) const {
  if (ColumnNo < 1 || ColumnNo > FAccessor.Relation().GetColumnCount())
    throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, FAccessor.Relation().GetName());
}

// The column is checked before its number is narrowed, and the type answered is the one to read
// Value with.
const TQdbDataType* TQplAccessorCursor::GetFieldValue(int ColumnNo, TQdbDataValue& Value) {
  CheckColumn(ColumnNo);
  const TQdbDataType* type = FAccessor.GetDataType(int16_t(ColumnNo));
  if (const int16_t result = FAccessor.GetValue(int16_t(ColumnNo), Value, type).Number(); result < 0)
    RaiseAccessorResult(FAccessor.Services(), result);
  return type;
}

// Edit states other than browsing all count as editing, so Post acts on each of them.
bool TQplAccessorCursor::IsEditing() { return FAccessor.EditState() != esBrowse; }

void TQplAccessorCursor::Edit() {
  if (const int16_t result = FAccessor.Edit().Number(); result < 0) RaiseAccessorResult(FAccessor.Services(), result);
}

void TQplAccessorCursor::PutFieldValue(int ColumnNo, const TQdbDataValue& Value,
                                       const TQdbDataType* DataType) {
  // Only the column is checked here; no edit is started, so that remains the business of the
  // caller and the accessor.
  CheckColumn(ColumnNo);
  if (const int16_t result = FAccessor.PutFieldValue(int16_t(ColumnNo), Value, DataType).Number(); result < 0)
    RaiseAccessorResult(FAccessor.Services(), result);
}

void TQplAccessorCursor::Post() {
  // Doing nothing while browsing lets the moving methods call this unconditionally.
  if (!IsEditing()) return;
  if (const int16_t result = FAccessor.Post().Number(); result < 0) RaiseAccessorResult(FAccessor.Services(), result);
}
