#pragma once
// The engine language's built-in library: its classes (ids are 1-based positions),
// enumeration types and dot procedures. One process-wide instance (GetQplLibrary) is
// filled once at start-up by the system-procedure registration. Removing an entry that is
// not the last leaves an empty slot, so the other ids stay; every lookup skips empty slots.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QplBase.h"

class TQplBuiltInLibrary : public TQplLibrary {
public:
  TQplBuiltInLibrary();
  ~TQplBuiltInLibrary() override;
  TQplBuiltInLibrary(const TQplBuiltInLibrary&) = delete;
  TQplBuiltInLibrary& operator=(const TQplBuiltInLibrary&) = delete;

  // Appends the class, sets its id and answers it.
  int AddClass(std::unique_ptr<TQplLanguageClass> Class);
  // Appends a named enumeration type; answers its id.
  int AddEnumeration(std::u16string Name, std::unique_ptr<TQdbEnumType> Enumeration);
  // Appends; answers the 1-based index.
  int AddDotProcedure(std::unique_ptr<TQplBuiltInProcedure> Procedure);

  // The first class whose English (tlnEnglish in the set) or German (tlnGerman) name
  // matches; 0 when none.
  int FindClass(std::u16string_view Name, TQplLanguages Languages) const;
  // Id or 0.
  int FindEnumeration(std::u16string_view Name) const;
  // The name the enumeration type was added under; empty when it is none of the library's.
  std::u16string EnumerationName(const TQdbDataType* Type) const;
  // 1-based index or 0.
  int FindDotProcedure(std::u16string_view Name) const;
  // Over the default classes in id order, the last one with a member of that name visible
  // in the languages wins; false when none.
  bool FindStaticDefaultProcedure(std::u16string_view Name, int& ClassId,
                                  TQplLanguages Languages, int& MemberIndex) const;
  // The first array class of exactly that element type; nullptr when none.
  const TQplArrayClass* GetArrayClass(const TQdbDataType* ElementType) const;

  // nullptr for an id or index outside the lists or an empty slot.
  TQplLanguageClass* GetClass(int Id) const;
  const TQdbEnumType* GetEnumeration(int Id) const;
  TQplBuiltInProcedure* GetDotProcedure(int Index) const;
  TQplProcedure* GetStaticProcedure(int ClassId, int MemberIndex) const;
  int GetMaxClassId() const { return static_cast<int>(FClasses.size()); }
  int DotProcedureCount() const { return static_cast<int>(FDotProcedures.size()); }

  void RemoveClass(std::u16string_view EnglishName);
  void RemoveEnumeration(std::u16string_view Name);
  // Empties the dot procedures and the classes.
  void Clear();

private:
  struct TQplEnumeration {
    std::u16string Name;
    std::unique_ptr<TQdbEnumType> Type;
  };

  std::vector<std::unique_ptr<TQplLanguageClass>> FClasses;
  std::vector<std::unique_ptr<TQplEnumeration>> FEnumerations;
  std::vector<std::unique_ptr<TQplBuiltInProcedure>> FDotProcedures;
};

// The process-wide library.
TQplBuiltInLibrary& GetQplLibrary();
