/*
 * Owns the registered classes, enumerations and dot procedures in three lists and finds them by
 * name, by type or by number. The Add methods append and answer the new size as the number, the
 * Find methods turn a name into such a number, and the Get methods turn the number back into a
 * pointer that the library still owns. Removal and teardown are written around two concerns:
 * numbers already handed out must stay valid, and entries may refer to earlier ones.
 */
#include "engine/query/language/QplLibrary.h"

#include "engine/foundation/text/vnCollation.h"

namespace {

bool SameName(std::u16string_view A, std::u16string_view B) {
  return CompareTextBuiltIn(A, B) == 0;
}

// Drops the slot: the last one is deleted, any other emptied.
template <typename List>
void RemoveSlot(List& Items, size_t Index) {
  // Just one slot is popped, even if the one before it is already empty. With ids 1 to 3, removing
  // 2 and then 3 leaves a size of 2, and the next entry added gets id 3 again.
  if (Index + 1 == Items.size())
    Items.pop_back();
  else
    Items[Index].reset();
}

template <typename List>
auto SlotAt(const List& Items, int Id) -> decltype(Items[0].get()) {
  // The test for Id < 1 comes first, as a negative id would turn into a huge number in the cast.
  if (Id < 1 || static_cast<size_t>(Id) > Items.size()) return nullptr;
  return Items[static_cast<size_t>(Id) - 1].get();
}

}  // namespace

TQplBuiltInLibrary::TQplBuiltInLibrary() = default;
// Clear runs before the members are destroyed, so classes and dot procedures are gone before the
// enumeration types.
TQplBuiltInLibrary::~TQplBuiltInLibrary() { Clear(); }

int TQplBuiltInLibrary::AddClass(std::unique_ptr<TQplLanguageClass> Class) {
  FClasses.push_back(std::move(Class));
  // Taken after the push, the list's size is the 1-based position of the new class. Class must not
  // be null, since it is dereferenced at once.
  const int id = GetMaxClassId();
  FClasses.back()->SetId(id);
  return id;
}

int TQplBuiltInLibrary::AddEnumeration(std::u16string Name,
                                       std::unique_ptr<TQdbEnumType> Enumeration) {
  FEnumerations.push_back(
      std::make_unique<TQplEnumeration>(TQplEnumeration{std::move(Name), std::move(Enumeration)}));
  return static_cast<int>(FEnumerations.size());
}

int TQplBuiltInLibrary::AddDotProcedure(std::unique_ptr<TQplBuiltInProcedure> Procedure) {
  FDotProcedures.push_back(std::move(Procedure));
  return DotProcedureCount();
}

int TQplBuiltInLibrary::FindClass(std::u16string_view Name, TQplLanguages Languages) const {
  for (const auto& cls : FClasses) {
    if (cls == nullptr) continue;
    if (((Languages & kQplEnglish) != 0 && SameName(cls->EnglishName(), Name)) ||
        ((Languages & kQplGerman) != 0 && SameName(cls->GermanName(), Name)))
      return cls->Id();
  }
  return 0;
}

int TQplBuiltInLibrary::FindEnumeration(std::u16string_view Name) const {
  for (size_t i = 0; i < FEnumerations.size(); ++i)
    if (FEnumerations[i] != nullptr && SameName(FEnumerations[i]->Name, Name))
      return static_cast<int>(i) + 1;
  return 0;
}

std::u16string TQplBuiltInLibrary::EnumerationName(const TQdbDataType* Type) const {
  for (const auto& enumeration : FEnumerations)
    if (enumeration != nullptr && enumeration->Type.get() == Type) return enumeration->Name;
  return {};
}

int TQplBuiltInLibrary::FindDotProcedure(std::u16string_view Name) const {
  for (size_t i = 0; i < FDotProcedures.size(); ++i)
    if (FDotProcedures[i] != nullptr && SameName(FDotProcedures[i]->Name(), Name))
      return static_cast<int>(i) + 1;
  return 0;
}

bool TQplBuiltInLibrary::FindStaticDefaultProcedure(std::u16string_view Name, int& ClassId,
                                                    TQplLanguages Languages,
                                                    int& MemberIndex) const {
  // There is no early return: a later default class overwrites the result of an earlier one.
  // ClassId and MemberIndex keep the caller's values when nothing is found.
  bool found = false;
  for (const auto& cls : FClasses) {
    if (cls == nullptr || !cls->IsDefault()) continue;
    const int index = cls->FindMember(Name);
    if (index < 0 || (cls->GetMember(index)->Languages() & Languages) == 0) continue;
    ClassId = cls->Id();
    MemberIndex = index;
    found = true;
  }
  return found;
}

const TQplArrayClass* TQplBuiltInLibrary::GetArrayClass(const TQdbDataType* ElementType) const {
  // The cast gives nullptr for an empty slot as well as for an ordinary class, so no separate test
  // is needed. Element types are compared by address.
  for (const auto& cls : FClasses)
    if (auto* arrayClass = dynamic_cast<const TQplArrayClass*>(cls.get()))
      if (arrayClass->ElementType() == ElementType) return arrayClass;
  return nullptr;
}

TQplLanguageClass* TQplBuiltInLibrary::GetClass(int Id) const { return SlotAt(FClasses, Id); }

const TQdbEnumType* TQplBuiltInLibrary::GetEnumeration(int Id) const {
  const TQplEnumeration* enumeration = SlotAt(FEnumerations, Id);
  return enumeration != nullptr ? enumeration->Type.get() : nullptr;
}

TQplBuiltInProcedure* TQplBuiltInLibrary::GetDotProcedure(int Index) const {
  return SlotAt(FDotProcedures, Index);
}

TQplProcedure* TQplBuiltInLibrary::GetStaticProcedure(int ClassId, int MemberIndex) const {
  const TQplLanguageClass* cls = GetClass(ClassId);
  return cls != nullptr ? cls->GetMember(MemberIndex) : nullptr;
}

// Looks at English names alone and stops at the first match; an unknown name changes nothing.
// Pointers obtained earlier from GetClass for this class dangle afterwards.
void TQplBuiltInLibrary::RemoveClass(std::u16string_view EnglishName) {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i] != nullptr && SameName(FClasses[i]->EnglishName(), EnglishName))
      return RemoveSlot(FClasses, i);
}

void TQplBuiltInLibrary::RemoveEnumeration(std::u16string_view Name) {
  for (size_t i = 0; i < FEnumerations.size(); ++i)
    if (FEnumerations[i] != nullptr && SameName(FEnumerations[i]->Name, Name))
      return RemoveSlot(FEnumerations, i);
}

// The enumeration types stay registered and keep their ids.
void TQplBuiltInLibrary::Clear() {
  FDotProcedures.clear();
  // Members of later classes may hold values of earlier ones (a parameter of class Cursor):
  // the later classes go first.
  while (!FClasses.empty()) FClasses.pop_back();
}

TQplBuiltInLibrary& GetQplLibrary() {
  // The library's procedures hold values of shared value types: the type registry must be
  // created first so that it is destroyed after the library at exit.
  static TQplBuiltInLibrary& library = []() -> TQplBuiltInLibrary& {
    TQdbDataType::GetQarnuPLDataType(ctInt64);
    static TQplBuiltInLibrary instance;
    return instance;
  }();
  return library;
}
