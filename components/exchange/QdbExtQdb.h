#pragma once
// TExtQdbTable: the external table over a native table file, reached through the catalogue of
// the session that runs the exchange. Writing creates the table (at TableName, with the
// column definitions given by AddColumnDef and the level TableLevel) before opening it;
// reading opens an existing one with Key. Rows are the records of the relation's default
// accessor in natural order; values cross as Unicode text (an empty text leaves a field
// undefined). A record-id column is numbered by the engine: writing it does nothing.
//
// Failures raise ETable with the engine's negative code.
#include <memory>
#include <string>

#include "components/exchange/QdbExtTable.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbAccessor;
class TQdbCatalog;
class TQdbColumnDef;
class TQdbColumnDefs;
class TQdbRelation;

class TExtQdbTable : public TExternalTable {
public:
  explicit TExtQdbTable(TQdbCatalog& Catalog);
  ~TExtQdbTable() override;

  // Takes the definition as a column of the table to be created.
  void AddColumnDef(std::unique_ptr<TQdbColumnDef> ColumnDef);
  void SetKey(const std::u16string& Value) { FKey = Value; }
  int16_t TableLevel() const { return FTableLevel; }
  void SetTableLevel(int16_t Value) { FTableLevel = Value; }

  int ColumnCount() const override;
  std::u16string GetColumnName(int Index) const override;
  int GetColumnType(int Index) const override;
  int GetColumnWidth(int Index) const override;
  // The records there are, and the current record number - 1.
  int64_t Size() override;
  int64_t Position() override;
  std::u16string GetFieldString(int ColumnIdx) override;
  void SetFieldString(int ColumnIdx, const std::u16string& Str) override;
  // Writing: creates the table ("Could not create QarnuDB table "%s"."); then opens it as a
  // relation of the catalogue ("Could not open QarnuDB table "%s".").
  void Open() override;
  // Writing: flushes the relation to disk; closes it when nothing else holds it.
  void Close() override;
  void First() override;
  void Next() override;
  void Append() override;
  void Post() override;
  void Flush() override;
  bool Eof() override;
  // The current record's number (records are walked in their natural order).
  int64_t RowNumber() override;
  // Columns come from AddColumnDef only.
  void AddColumn(const std::u16string&, int, int) override {}

private:
  TQdbRelation& Relation() const;
  TQdbAccessor& Accessor() const;
  [[noreturn]] void Fail(const char16_t* Msg, TQdbEngineResult Failure) const;

  TQdbCatalog& FCatalog;
  TQdbRltnIdx FRltnIdx = 0;
  TQdbAccessor* FAccessor = nullptr;
  std::u16string FKey;
  int16_t FTableLevel = 6;
  std::unique_ptr<TQdbColumnDefs> FColumnDefs;
};
