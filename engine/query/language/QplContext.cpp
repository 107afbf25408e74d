/*
 * Keeps the state that engine-language code is compiled against and run with. In the evaluation
 * context, a new accessor set and a new record source both pass through SetAccessors, so the
 * current records are rebuilt in one place. The compile environment answers name lookups from the
 * built-in library or from the catalogue; without a catalogue, the column, enumeration and cursor
 * lookups find nothing. Unqualified columns and enumeration constants depend on the available
 * relations, which have to be set before the lookup and are emptied by Done.
 */
#include "engine/query/language/QplContext.h"

#include "engine/query/language/QplLibrary.h"

// ----- TQplEvalContext -----

TQplEvalContext::TQplEvalContext(TQplBuiltInLibrary& Library, TQdbAccessorSet* AccessorSet)
    : FLibrary(&Library), FAccessors(AccessorSet) {}

TQplEvalContext::~TQplEvalContext() = default;

// The source builds the records for the new set before the assignment frees the old ones, and
// FRecordAccess is then pointed at the result, which may be null. Without a source the record
// access stays as it was.
void TQplEvalContext::SetAccessors(TQdbAccessorSet* AccessorSet) {
  FAccessors = AccessorSet;
  if (!FRecordSource) return;
  FOwnRecords = FRecordSource(AccessorSet);
  FRecordAccess = FOwnRecords.get();
}

void TQplEvalContext::SetRecordSource(TRecordSource Source) {
  FRecordSource = std::move(Source);
  SetAccessors(FAccessors);
}

int TQplEvalContext::AddObject(std::unique_ptr<TQplObject> Object) {
  FObjects.push_back(std::move(Object));
  // The new size is the id, so the first object gets 1 and sits at index 0.
  return ObjectCount();
}

TQplObject* TQplEvalContext::GetObject(int Id) const {
  if (Id < 1 || Id > ObjectCount()) return nullptr;
  return FObjects[static_cast<size_t>(Id) - 1].get();
}

bool TQplEvalContext::RemoveObject(int Id) {
  TQplObject* object = GetObject(Id);
  if (object == nullptr) return false;
  // This has to happen before the reset below frees the object, or FActiveObject would dangle.
  if (FActiveObject == object) FActiveObject = nullptr;
  // The slot is emptied but not erased, so later ids stay valid: with three objects, removing 2
  // leaves 3 where it was.
  FObjects[static_cast<size_t>(Id) - 1].reset();
  return true;
}

std::unique_ptr<TQplEvalContext> TQplEvalContext::Clone() const {
  auto clone = std::make_unique<TQplEvalContext>(*FLibrary, FAccessors);
  clone->FActiveObject = FActiveObject;
  clone->FRecordAccess = FRecordAccess;
  // With a source the clone gets records of its own in place of the pointer copied above; without
  // one both contexts use the same records.
  if (FRecordSource) clone->SetRecordSource(FRecordSource);
  return clone;
}

// ----- TQplCompileEnvironment -----

TQplCompileEnvironment::TQplCompileEnvironment(TQplBuiltInLibrary& Library,
                                               TQplCatalogLink* Catalog)
    : FLibrary(&Library), FCatalog(Catalog) {}

TQplCompileEnvironment::~TQplCompileEnvironment() = default;

bool TQplCompileEnvironment::FindStaticDefaultProcedure(std::u16string_view Name, int& ClassId,
                                                        int& MemberIndex) {
  // Only English names count here, whatever SetLanguages has allowed.
  return FLibrary->FindStaticDefaultProcedure(Name, ClassId, kQplEnglish, MemberIndex);
}

bool TQplCompileEnvironment::FindMember(int ClassId, std::u16string_view Name, int& Index) {
  const TQplLanguageClass* cls = FLibrary->GetClass(ClassId);
  if (cls == nullptr) return false;
  const int index = cls->FindMember(Name);
  // Static members are refused here and found by FindStaticProcedure instead.
  if (index < 0 || cls->GetMember(index)->HasAttribute(cmaStatic)) return false;
  Index = index;
  return true;
}

bool TQplCompileEnvironment::FindTableColumn(TQdbRltnIdx RltnIdx, std::u16string_view Name,
                                             const TQdbDataType*& DataType, int& ColumnNo) {
  if (FCatalog == nullptr) return false;
  const int column = FCatalog->FindColumn(RltnIdx, Name, FCaseSensitive);
  if (column < 1) return false;
  const TQdbDataType* type = FCatalog->GetColumnDataType(RltnIdx, column);
  if (type == nullptr) return false;
  DataType = type;
  ColumnNo = column;
  return true;
}

bool TQplCompileEnvironment::FindTableColumn(std::u16string_view Name, TQdbRltnIdx& RltnIdx,
                                             const TQdbDataType*& DataType, int& ColumnNo) {
  if (FCatalog == nullptr) return false;
  TQdbRltnIdx rltnIdx = 0;
  int column = 0;
  // A catalogue may write its outputs and still fail, so locals take them and the caller's
  // variables change only on success.
  if (!FCatalog->FindField(Name, FAvailableRltnIdxs, FCaseSensitive, rltnIdx, column) ||
      column < 1)
    return false;
  const TQdbDataType* type = FCatalog->GetColumnDataType(rltnIdx, column);
  if (type == nullptr) return false;
  RltnIdx = rltnIdx;
  DataType = type;
  ColumnNo = column;
  return true;
}

bool TQplCompileEnvironment::FindDbEnumValue(std::u16string_view Name, int32_t& Value) {
  if (FCatalog == nullptr) return false;
  const int32_t value = FCatalog->GetEnumValue(Name, FAvailableRltnIdxs, FPrimaryRltnIdx);
  if (value <= 0) return false;
  Value = value;
  return true;
}

TQplProcedure* TQplCompileEnvironment::GetStaticProcedure(int ClassId, int MemberIndex) {
  // Both bounds are inclusive: 2001 and 9999 give nullptr, 2000 and 10000 go on to the library.
  if (ClassId == 1 || (ClassId >= 2001 && ClassId <= 9999)) return nullptr;
  return FLibrary->GetStaticProcedure(ClassId, MemberIndex);
}

int TQplCompileEnvironment::FindClass(std::u16string_view Name) const {
  return FLibrary->FindClass(Name, FLanguages);
}

int TQplCompileEnvironment::FindEnumeration(std::u16string_view Name) const {
  return FLibrary->FindEnumeration(Name);
}

int TQplCompileEnvironment::FindDotProcedure(std::u16string_view Name) const {
  return FLibrary->FindDotProcedure(Name);
}

int TQplCompileEnvironment::FindStaticProcedure(int ClassId, std::u16string_view Name) const {
  const TQplLanguageClass* cls = FLibrary->GetClass(ClassId);
  if (cls == nullptr) return -1;
  const int index = cls->FindMember(Name);
  if (index < 0 || !cls->GetMember(index)->HasAttribute(cmaStatic)) return -1;
  return index;
}

bool TQplCompileEnvironment::FindCursor(std::u16string_view Name, TQdbRltnIdx& RltnIdx) const {
  if (FCatalog == nullptr) return false;
  const TQdbRltnIdx rltnIdx = FCatalog->FindRltnIdx(Name);
  if (rltnIdx < 1) return false;
  RltnIdx = rltnIdx;
  return true;
}

void TQplCompileEnvironment::Done() {
  // The catalogue, languages and case sensitivity are kept for the next compilation.
  FPrimaryRltnIdx = 0;
  RltnIdxSetClear(FAvailableRltnIdxs);
}
