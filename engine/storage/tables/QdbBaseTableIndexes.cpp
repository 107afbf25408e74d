// Index slots of the base table and the management of its indexes and full-text indexes:
// creating, deleting, renaming, moving and rebuilding them, finding an index for an order,
// the data file's list of index names, and full-text search.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>

#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

int16_t TQdbBaseTable::NewIndex(const std::u16string&, const TQdbSortDef&, int32_t, TQdbProgressFunc) { NotBuiltYet("NewIndex"); }
void TQdbBaseTable::IndexAdded() { NotBuiltYet("IndexAdded"); }
void TQdbBaseTable::IndexRemoved(TQdbIndexNo) { NotBuiltYet("IndexRemoved"); }
void TQdbBaseTable::MoveIndex(TQdbIndexNo, TQdbIndexNo) { NotBuiltYet("MoveIndex"); }
int16_t TQdbBaseTable::FindFirstIndexInfo(TQdbIndexNo, std::span<uint8_t>) { NotBuiltYet("FindFirstIndexInfo"); }
int16_t TQdbBaseTable::FindNextIndexInfo(TQdbIndexNo, std::span<uint8_t>) { NotBuiltYet("FindNextIndexInfo"); }
int16_t TQdbBaseTable::FindLastIndexInfo(TQdbIndexNo, std::span<uint8_t>) { NotBuiltYet("FindLastIndexInfo"); }
int16_t TQdbBaseTable::FindPrevIndexInfo(TQdbIndexNo, std::span<uint8_t>) { NotBuiltYet("FindPrevIndexInfo"); }
TQdbSortNo TQdbBaseTable::FindIndex(const TQdbSortDef&, TQdbIndexFindOptions, bool&) { NotBuiltYet("FindIndex"); }
int16_t TQdbBaseTable::FindFtIndexNo(const TQdbColumnNoList&) { NotBuiltYet("FindFtIndexNo"); }
std::u16string TQdbBaseTable::GetRealIndexName(const std::u16string&) { NotBuiltYet("GetRealIndexName"); }
int16_t TQdbBaseTable::GetFullTextIndexNo(const std::u16string&) { NotBuiltYet("GetFullTextIndexNo"); }
int16_t TQdbBaseTable::SearchFullText(const TQdbColumnNoList&, const std::u16string&, TQdbFulltextResult&, int16_t, TQdbProgressFunc) { NotBuiltYet("SearchFullText"); }
int16_t TQdbBaseTable::CreateUserIndex(const std::u16string&, const std::u16string&, bool, int32_t, TQdbProgressFunc) { NotBuiltYet("CreateUserIndex"); }
int16_t TQdbBaseTable::CreateFastRelIndex(TQdbIndexNo, int16_t) { NotBuiltYet("CreateFastRelIndex"); }
int16_t TQdbBaseTable::DeleteIndex(TQdbIndexNo) { NotBuiltYet("DeleteIndex"); }
int16_t TQdbBaseTable::RenameIndex(TQdbIndexNo, const std::u16string&) { NotBuiltYet("RenameIndex"); }
int16_t TQdbBaseTable::RegenIndex(TQdbProgressFunc) { NotBuiltYet("RegenIndex"); }
int16_t TQdbBaseTable::NewFullTextIndex(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&, TQdbFullTextProgressFunc, intptr_t) { NotBuiltYet("NewFullTextIndex"); }
int16_t TQdbBaseTable::CreateFullTextIndex(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&, TQdbFullTextProgressFunc, intptr_t) { NotBuiltYet("CreateFullTextIndex"); }
int16_t TQdbBaseTable::DeleteFulltextIndex(int16_t) { NotBuiltYet("DeleteFulltextIndex"); }
bool TQdbBaseTable::CheckFullTextIndexOpen(int16_t) { NotBuiltYet("CheckFullTextIndexOpen"); }
int16_t TQdbBaseTable::RefreshFullTextIndex(int16_t, TQdbFullTextProgressFunc, intptr_t) { NotBuiltYet("RefreshFullTextIndex"); }
int16_t TQdbBaseTable::RefreshAllFulltextIndexes() { NotBuiltYet("RefreshAllFulltextIndexes"); }
int16_t TQdbBaseTable::SearchFullText3(const std::u16string&, const std::u16string&, TQdbFulltextResult&, int16_t) { NotBuiltYet("SearchFullText3"); }
int16_t TQdbBaseTable::SearchFullText4(const TQdbColumnNoList&, const std::u16string&, TQdbFulltextResult&, int16_t, TQdbProgressFunc) { NotBuiltYet("SearchFullText4"); }
void TQdbBaseTable::OpenFullTextIndex(int16_t) { NotBuiltYet("OpenFullTextIndex"); }
int16_t TQdbBaseTable::OpenFullTextDictionary(int16_t) { NotBuiltYet("OpenFullTextDictionary"); }
void TQdbBaseTable::SetFullTextColumns(IQdbTableFullTextIndex&, const std::u16string&) { NotBuiltYet("SetFullTextColumns"); }

// ----- slots (built with the table's open, close and rename work) -----

int16_t TQdbBaseTable::InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef) {
  std::unique_ptr<TQdbSortDef> def;
  if (IndexDef.LevelCount() > 0) {
    def = IndexDef.CloneSortDef();
    def->FSize = CalcIndexItemSize(*def, FLevel);
  }
  const TQdbIndexNo slot = FindFreeIndexSlot();
  if (slot < 0) {
    FServices->SetLastError(67, std::u16string_view());
    return -67;
  }
  const TQdbIndexKind kind = GetIndexKind(IndexName);
  auto index = std::make_unique<TQdbIndexFile>(
      FServices, FLevel, NewClientStorage(*GetIndexFileSystem(kind), u"", FLevel >= 6));
  index->SetName(IndexName);
  index->SetKind(kind);
  index->SetFileName(CalcIndexFileName(IndexName));
  index->SetReadOnly(GetReadOnly() && kind != tikTemporary);
  index->SetExclusive(GetExclusive());
  index->SetCompareFunction(IndexCompareFunction());
  index->SetOnError([this](int16_t code, const std::u16string& arg) { FailWithError(code, {arg}); });
  if (def) index->SetIndexDefinition(std::move(def));
  FIndexFiles[size_t(slot)] = std::move(index);
  FLastIndexNo = std::max<int16_t>(FLastIndexNo, slot);
  return slot;
}

void TQdbBaseTable::RemoveInd(TQdbIndexNo IndexNo) {
  if (IndexNo < 0 || IndexNo >= kIndexSlotCount) return;
  FIndexFiles[size_t(IndexNo)].reset();
  while (FLastIndexNo >= 0 && !FIndexFiles[size_t(FLastIndexNo)]) --FLastIndexNo;
}

void TQdbBaseTable::EntladeIndex() {
  for (auto& index : FIndexFiles) {
    if (index) index->Close();
    index.reset();
  }
  FLastIndexNo = -1;
  for (auto& index : FFullTextIndexes)
    if (index) index->Close();
  FFullTextIndexes.clear();
}

int16_t TQdbBaseTable::WriteIndNames() {
  std::vector<std::u16string>& names = FDataFile->IndexNames();
  names.clear();
  for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i)
    if (TQdbIndexFile* index = GetIndexFile(i); index && (index->Kind() == tikUser || index->Kind() == tikTemporary))
      names.push_back(index->Name());
  for (const auto& index : FFullTextIndexes)
    if (index) names.push_back(index->Name() + (FLevel >= 6 ? u".qdbf" : u".ift"));
  return FDataFile->WriteIndexNames();
}

int16_t TQdbBaseTable::AddFullTextIndexEntry(const std::u16string& Name) {
  auto index = ::CreateFullTextIndex(Name, NewClientStorage(*GetIndexFileSystem(tikUser), u"", FLevel >= 6), FLevel);
  index->SetFileName(GetFullTextFileName(Name));
  auto empty = std::find(FFullTextIndexes.begin(), FFullTextIndexes.end(), nullptr);
  if (empty == FFullTextIndexes.end()) empty = FFullTextIndexes.insert(empty, nullptr);
  *empty = std::move(index);
  return int16_t(empty - FFullTextIndexes.begin() + 1);
}

IQdbTableFullTextIndex* TQdbBaseTable::GetFullTextIndex(int16_t IndexNo) const {
  return IndexNo >= 1 && IndexNo <= GetFullTextIndexCount() ? FFullTextIndexes[size_t(IndexNo - 1)].get()
                                                             : nullptr;
}
