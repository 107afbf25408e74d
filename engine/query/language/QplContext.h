#pragma once
// The evaluation context (built-in library, accessor set of the relations in use, object
// list, the object standing for self) and the compile environment (library, catalogue,
// accepted name languages, primary and available relations) of the engine language.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QplBase.h"
#include "engine/query/language/QplRecordAccess.h"

class TQplBuiltInLibrary;

class TQplEvalContext : public TQplContext {
public:
  // What a higher layer keeps with a context for as long as the context lives (the SQL
  // layer's view of the context's relations); the context owns it.
  class TExtension {
  public:
    virtual ~TExtension() = default;
  };

  TQplEvalContext(TQplBuiltInLibrary& Library, TQdbAccessorSet* AccessorSet);
  ~TQplEvalContext() override;

  TQplBuiltInLibrary& QplLibrary() const { return *FLibrary; }
  TQdbAccessorSet* AccessorSet() const { return FAccessors; }
  // With a record source the record access follows: it becomes the new set's.
  void SetAccessors(TQdbAccessorSet* AccessorSet) override;
  // The current records that column references read and write (nullptr: none, and a
  // column reference raises EQdbEngine 9999).
  TQplRecordAccess* RecordAccess() const { return FRecordAccess; }
  void SetRecordAccess(TQplRecordAccess* RecordAccess) { FRecordAccess = RecordAccess; }
  // Where the current records of an accessor set come from (the context owns what the
  // source makes); the record access becomes the present set's at once and follows every
  // later SetAccessors.
  using TRecordSource = std::function<std::unique_ptr<TQplRecordAccess>(TQdbAccessorSet*)>;
  void SetRecordSource(TRecordSource Source);
  TQplObject* ActiveObject() const { return FActiveObject; }
  void SetActiveObject(TQplObject* Object) { FActiveObject = Object; }

  // Takes the object over; answers its 1-based id.
  int AddObject(std::unique_ptr<TQplObject> Object);
  // nullptr for an id outside 1..count or an emptied slot.
  TQplObject* GetObject(int Id) const;
  // Frees the object and empties its slot (the active object is cleared when it was that
  // one); false for an id outside 1..count or an emptied slot.
  bool RemoveObject(int Id);
  int ObjectCount() const { return static_cast<int>(FObjects.size()); }
  // Same library, accessor set, record source and active object (the record access is the
  // source's for the set, else the same); no objects, no extension.
  std::unique_ptr<TQplEvalContext> Clone() const;
  TExtension* Extension() const { return FExtension.get(); }
  void SetExtension(std::unique_ptr<TExtension> Extension) { FExtension = std::move(Extension); }

private:
  TQplBuiltInLibrary* FLibrary;
  TQdbAccessorSet* FAccessors;
  TQplRecordAccess* FRecordAccess = nullptr;
  TRecordSource FRecordSource;
  std::unique_ptr<TQplRecordAccess> FOwnRecords;
  std::vector<std::unique_ptr<TQplObject>> FObjects;
  TQplObject* FActiveObject = nullptr;
  std::unique_ptr<TExtension> FExtension;
};

// What the compile environment asks of the database catalogue: open relations by name,
// their columns and the enumeration constants. The catalogue layer implements it.
class TQplCatalogLink {
public:
  virtual ~TQplCatalogLink() = default;
  // The relation index of the open relation of that name; 0 when none.
  virtual TQdbRltnIdx FindRltnIdx(std::u16string_view Name) = 0;
  // The 1-based column number of the relation's column; below 1 when none.
  virtual int FindColumn(TQdbRltnIdx RltnIdx, std::u16string_view Name, bool CaseSensitive) = 0;
  // The type of a column; nullptr when the relation or column does not exist.
  virtual const TQdbDataType* GetColumnDataType(TQdbRltnIdx RltnIdx, int ColumnNo) = 0;
  // A column named bare or as table "." column among the relations of the set.
  virtual bool FindField(std::u16string_view Name, const TQdbRltnIdxSet& RltnIdxs,
                         bool CaseSensitive, TQdbRltnIdx& RltnIdx, int& ColumnNo) = 0;
  // The value of an enumeration constant of the relations' columns; 0 or less when none.
  virtual int32_t GetEnumValue(std::u16string_view Name, const TQdbRltnIdxSet& RltnIdxs,
                               TQdbRltnIdx PrimaryRltnIdx) = 0;
  // Every relation that compiled code may name.
  virtual TQdbRltnIdxSet LegalRltnIdxs() = 0;
};

class TQplCompileEnvironment : public TQplDbEnvironment {
public:
  // Accepts English names only; the catalogue may be nil.
  TQplCompileEnvironment(TQplBuiltInLibrary& Library, TQplCatalogLink* Catalog);
  ~TQplCompileEnvironment() override;

  TQplBuiltInLibrary& QplLibrary() const { return *FLibrary; }
  TQplCatalogLink* Catalog() const { return FCatalog; }
  TQplLanguages Languages() const { return FLanguages; }
  void SetLanguages(TQplLanguages Languages) { FLanguages = Languages; }
  TQdbRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  void SetPrimaryRltnIdx(TQdbRltnIdx RltnIdx) { FPrimaryRltnIdx = RltnIdx; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool CaseSensitive) { FCaseSensitive = CaseSensitive; }

  // The library's default-class member, English names only.
  virtual bool FindStaticDefaultProcedure(std::u16string_view Name, int& ClassId,
                                          int& MemberIndex);
  // True when the class has the member and it is not static.
  virtual bool FindMember(int ClassId, std::u16string_view Name, int& Index);
  // A column of that relation; false when there is none.
  virtual bool FindTableColumn(TQdbRltnIdx RltnIdx, std::u16string_view Name,
                               const TQdbDataType*& DataType, int& ColumnNo);
  // A column of the available relations.
  virtual bool FindTableColumn(std::u16string_view Name, TQdbRltnIdx& RltnIdx,
                               const TQdbDataType*& DataType, int& ColumnNo);
  // An enumeration constant of the available relations and the primary one.
  virtual bool FindDbEnumValue(std::u16string_view Name, int32_t& Value);
  // nullptr for class id 1 and ids 2001 to 9999 (classes bound to the database), else the
  // library's member.
  virtual TQplProcedure* GetStaticProcedure(int ClassId, int MemberIndex);

  int FindClass(std::u16string_view Name) const;
  int FindEnumeration(std::u16string_view Name) const;
  int FindDotProcedure(std::u16string_view Name) const;
  // The member index when the class has it as a static member; -1 otherwise.
  int FindStaticProcedure(int ClassId, std::u16string_view Name) const;
  // The relation index of an open relation of that name.
  bool FindCursor(std::u16string_view Name, TQdbRltnIdx& RltnIdx) const;
  // No primary relation, no available relations.
  void Done();
  void Init() {}

private:
  TQplBuiltInLibrary* FLibrary;
  TQplCatalogLink* FCatalog;
  TQplLanguages FLanguages = kQplEnglish;
  TQdbRltnIdx FPrimaryRltnIdx = 0;
  bool FCaseSensitive = false;
};
