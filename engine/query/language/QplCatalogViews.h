#pragma once
// The catalogue as the engine language sees it: the compile environment's catalogue link
// (open relations, their columns and enumeration constants) and the machine's record access
// (the current records of an accessor set's record accessors) over the real catalogue. The
// language services take them as their catalogue adapters; the SQL layer's catalogue
// binding derives from this class and adds the SQL views.
//
// Lifetimes: the link of a catalogue and the shared record access of an accessor set are
// made on first use and kept until the views go; a context's own record access
// (CreateRecordAccess, what the language services give every context) goes with it.
#include <map>
#include <memory>
#include <vector>

#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplDatabase.h"
#include "engine/query/language/QplLanguageServices.h"

class TQdbAccessor;
class TQdbAccessorSet;
class TQdbCatalog;
class TQdbRelation;

class TQplCatalogViews : public TQplCatalogAdapters {
public:
  TQplCatalogViews();
  ~TQplCatalogViews() override;

  TQplCatalogLink& CatalogLink(TQdbCatalog& Catalog) override;
  // A column read or written on a relation the set has no accessor for raises EQdbEngine 50
  // naming the relation's number; a column number outside the relation EQdbEngine 50 naming
  // the relation. Records
  // lent by SwitchRecBuffer are copied into the accessor; switching back with the image the
  // loan answered gives the accessor its own buffer again.
  TQplRecordAccess* RecordAccess(TQdbAccessorSet* AccessorSet) override;
  // Records of the set of the context's own, with its own loans.
  std::unique_ptr<TQplRecordAccess> CreateRecordAccess(TQdbAccessorSet* AccessorSet) override;

  // The catalogue a link of these views stands for; nullptr for another link.
  static TQdbCatalog* CatalogOf(const TQplCatalogLink* Link);

private:
  class TCatalogLink;
  class TRecordAccess;

  std::map<const TQdbCatalog*, std::unique_ptr<TCatalogLink>> FLinks;
  std::map<const TQdbAccessorSet*, std::unique_ptr<TRecordAccess>> FRecords;
};


// What a Cursor object of the language reads and writes: one record accessor of the
// catalogue (not owned). Writing a column puts the current record into edit state; moving on
// (Begin, Next) and Post write the edited record back. A refused write raises its engine
// error and leaves the record in edit state, so nothing is lost.
class TQplAccessorCursor final : public TQplCursorLink {
public:
  explicit TQplAccessorCursor(TQdbAccessor& Accessor) : FAccessor(Accessor) {}

  // The relation's columns as the members of a cursor class, typed by the columns.
  static std::vector<TQplCursorClass::TColumn> Columns(TQdbRelation& Relation);

  int16_t ToBoT() override;
  int16_t Next() override;
  // EQdbEngine 50 for a column number outside the relation.
  const TQdbDataType* GetFieldValue(int ColumnNo, TQdbDataValue& Value) override;
  bool IsEditing() override;
  void Edit() override;
  void PutFieldValue(int ColumnNo, const TQdbDataValue& Value, const TQdbDataType* DataType) override;
  // Writes the record being edited; nothing when none is.
  void Post();

private:
  void CheckColumn(int ColumnNo) const;

  TQdbAccessor& FAccessor;
};
