#pragma once
// What the expression and condition trees need of the relations in use while they are
// prepared and evaluated: the columns of the current records, found by name and read or
// written through record accessors, and the session's decimal character.
//
// The catalogue's accessor set implements these two interfaces; the trees know nothing
// else of relations, cursors or the catalogue. Tests use testing/QdbSqlRecordDoubles.h.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/values/QdbData.h"

class TQdbFulltextResult;
class TQdbSortDef;

// The record accessor of one relation in use: its current record's fields.
class TQdbSqlAccessor {
public:
  virtual ~TQdbSqlAccessor() = default;

  // The relation index of the accessor's relation (0 to 255 for catalogue relations).
  virtual TQdbRltnIdx RltnIdx() const = 0;
  // The type of a 1-based field (shared, from the type registry).
  virtual const TQdbDataType* GetFieldType(int FieldNo) const = 0;
  // Value := the field of the current record, as DataType.
  virtual void GetValue(int FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType) = 0;
  // The field of the current record as a value of GetFieldType's type referring to it in
  // place (valid until the accessor moves), for readers that need no copy, when that type is
  // Type; nullptr where GetValue is to be asked (another type, no current record, a field
  // held outside the record).
  virtual const TQdbDataValue* BoundField(int, const TQdbDataType*) { return nullptr; }
  // Where the field lies in the images of the records a scan of the accessor lets a test see
  // before they become current (the bytes BoundField refers to): its offset in the record,
  // when its type is Type; -1 where the images do not hold it so. Fixed while the relation's
  // columns are (a statement's execution).
  virtual int FieldImageOffset(int, const TQdbDataType*) const { return -1; }
  // Writes Value (of DataType) into the field of the current record: an engine result,
  // bit 15 set on failure (the cause already recorded as the session's last error).
  virtual int16_t PutFieldValue(int FieldNo, const TQdbDataValue& Value,
                                const TQdbDataType* DataType) = 0;
  // The 1-based column of that name (names compared as the engine compares them); below 1
  // when there is none.
  virtual int FindColumn(std::u16string_view Name) = 0;
  // The record number of the current record, and the number of records.
  virtual int32_t RecordNo() const = 0;
  virtual int32_t RecordCount() = 0;
  // Takes over a full-text result through which the accessor reads its relation.
  virtual void AddFullTextResult(std::unique_ptr<TQdbFulltextResult> Result) = 0;
};

// The relations a tree may name while it is prepared.
class TQdbSqlContext {
public:
  virtual ~TQdbSqlContext() = default;

  // A column named bare or as relation name "." column name among the relations in use,
  // searched deep (linked relations too), names compared without regard to case. On
  // success Accessor is the relation's accessor, FieldNo the 1-based column and RltnPos the
  // relation's position in the set's order.
  virtual bool FindField(std::u16string_view Name, TQdbSqlAccessor*& Accessor, int& FieldNo,
                         int& RltnPos) = 0;
  // The decimal character of the session's services.
  virtual char16_t DecimalChar() const = 0;
  // The accessor of the relation in use of that table name; the primary relation's for an
  // empty name; nullptr when there is none.
  virtual TQdbSqlAccessor* FindAccessor(std::u16string_view TableName) = 0;
};

class TQdbRelation;

// The catalogue's open relations by name, for the command trees.
class TQdbSqlCatalog {
public:
  virtual ~TQdbSqlCatalog() = default;
  // The open relation of that table name (standard names compared); nullptr when none.
  virtual TQdbRelation* FindRelation(std::u16string_view TableName) = 0;
};

class TQplEvalContext;
class TQplCompileEnvironment;

// What SQL calculations and conditions need besides the relations in use: the catalogue,
// and the indexes a relation may be read through. Which relations are in use, and which
// is the primary one, the compile environment says; a record image is lent to a relation
// through the evaluation context's record access.
class TQdbSqlEnvironment {
public:
  virtual ~TQdbSqlEnvironment() = default;

  // The columns of the relations the compile environment makes available.
  virtual TQdbSqlContext& Context() = 0;
  // nullptr when the trees are prepared without a catalogue.
  virtual TQdbSqlCatalog* Catalog() = 0;

  // ----- the indexes a condition may read a relation through -----
  // The highest index number of the relation (-1 without indexes).
  virtual int16_t LastIndexNo(TQdbRltnIdx RltnIdx) = 0;
  // The definition of an index that can be opened; nullptr for a number without one.
  virtual const TQdbSortDef* GetIndexDef(TQdbRltnIdx RltnIdx, int16_t IndexNo) = 0;
  // A temporary index of that definition when the session creates indexes automatically;
  // -1 when it does not or cannot.
  virtual int16_t CreateTemporaryIndex(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbSortDef> Def) = 0;
  // The index item of the key whose levels hold LevelValues (one per level, each of its
  // column's type) with record number RecNo.
  virtual void CalcIndexInfo(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                             std::span<const TQdbDataValue> LevelValues, int32_t RecNo,
                             std::span<uint8_t> Info) = 0;
  // The items of one key with two record numbers (the two ends of a range fixed to it),
  // as two calls of CalcIndexInfo give them.
  virtual void CalcIndexInfos(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                              std::span<const TQdbDataValue> LevelValues, int32_t FirstRecNo,
                              std::span<uint8_t> First, int32_t LastRecNo, std::span<uint8_t> Last) {
    CalcIndexInfo(RltnIdx, IndexNo, LevelValues, FirstRecNo, First);
    CalcIndexInfo(RltnIdx, IndexNo, LevelValues, LastRecNo, Last);
  }
};

// Turns a session's (or cursor's) evaluation context and compile environment into what
// the SQL trees see of them. The catalogue's binding implements it; the SQL calculations
// and conditions ask for it whenever they prepare or evaluate, so that a condition bound to
// another context reads that context's relations.
class TQdbSqlBinding {
public:
  virtual ~TQdbSqlBinding() = default;
  virtual TQdbSqlEnvironment& SqlEnvironment(TQplEvalContext& Context,
                                             TQplCompileEnvironment& Environment) = 0;
};
