#pragma once
// The data-definition statements as command trees: CREATE TABLE, ALTER TABLE, CREATE
// [UNIQUE] INDEX, CREATE FULLTEXTINDEX, UPDATE [FULLTEXT]INDEX and DROP. They only describe
// what to do; the data-definition commands of the statement layer read them and change the
// tables. The trees convert SQL column definitions into column definitions of the table
// files, CHECK constraints into check definitions and sort specifications into index
// description texts.
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/query/sql/commands/QdbSqlCommand.h"
#include "engine/query/sql/parsing/QdbSqlWords.h"

class TQdbColumnDef;
class TQdbCheckDef;
class TQdbServices;

// One column of CREATE or ALTER TABLE, or the target type of CAST.
class TQdbSqlColumnDefinition {
public:
  TQdbSqlColumnDefinition(std::u16string ColumnName, TQdbSqlType SqlType);
  // All fields and a clone of the expression.
  TQdbSqlColumnDefinition(const TQdbSqlColumnDefinition& Source);
  TQdbSqlColumnDefinition& operator=(const TQdbSqlColumnDefinition&) = delete;
  ~TQdbSqlColumnDefinition();

  const std::u16string& ColumnName() const { return FColumnName; }
  TQdbSqlType SqlType() const { return FSqlType; }
  // The length of CHAR, VARCHAR, WCHAR and VARWCHAR.
  int Size() const { return FSize; }
  void SetSize(int Size) { FSize = Size; }
  // The precision of a float (4 by default) or a time (0 by default).
  int Precision() const { return FPrecision; }
  void SetPrecision(int Precision) { FPrecision = Precision; }
  // A string type's collation, AUTOINC's identifier index description, the linked table
  // of LINK and RELATION, ENUM's comma-separated value names.
  const std::u16string& StringParam() const { return FStringParam; }
  void SetStringParam(std::u16string Param) { FStringParam = std::move(Param); }
  // Nullable; for AUTOINC the UNIQUE flag.
  bool MayBeNull() const { return FMayBeNull; }
  void SetMayBeNull(bool MayBeNull) { FMayBeNull = MayBeNull; }
  TQdbExpression* Expression() const { return FExpression.get(); }
  // The DEFAULT (IsDefault) or SET expression.
  void SetExpression(std::unique_ptr<TQdbExpression> Expression, bool IsDefault);
  bool ExpressionIsDefault() const { return FExpressionIsDefault; }

  // The type of the column (level 6, nullable exactly when MayBeNull); nullptr for sqlNone.
  const TQdbDataType* GetDataType() const;
  // The column definition of the table files, with the DEFAULT or SET expression compiled
  // into an SQL calculation through the services.
  std::unique_ptr<TQdbColumnDef> CreateColumnDef(TQdbServices& Services) const;

private:
  std::u16string FColumnName;
  TQdbSqlType FSqlType;
  int FSize = 0;
  int FPrecision;
  std::u16string FStringParam;
  bool FMayBeNull = true;
  std::unique_ptr<TQdbExpression> FExpression;
  bool FExpressionIsDefault = true;
};

class TQdbSqlCheckConstraint {
public:
  explicit TQdbSqlCheckConstraint(std::u16string Name) : FName(std::move(Name)) {}
  const std::u16string& Name() const { return FName; }
  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) { FSearchCondition = std::move(C); }
  // Levels 1 to 4: the condition's engine-language text as an engine-language condition;
  // other levels its SQL text as an SQL condition.
  std::unique_ptr<TQdbCheckDef> CreateCheckDef(TQdbServices& Services, int16_t TableLevel) const;

private:
  std::u16string FName;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};

// What CREATE and ALTER TABLE share: columns, keys and checks.
class TQdbSqlTableDefinitionCommand : public TQdbSqlCommand {
public:
  using TQdbSqlCommand::TQdbSqlCommand;

  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t Level) { FLevel = Level; }
  const std::u16string& Language() const { return FLanguage; }
  void SetLanguage(std::u16string Language) { FLanguage = std::move(Language); }
  const std::u16string& Key() const { return FKey; }
  void SetKey(std::u16string Key) { FKey = std::move(Key); }
  int32_t Capacity() const { return FCapacity; }

  int ColumnDefinitionCount() const { return static_cast<int>(FColumnDefinitions.size()); }
  // nullptr for a dropped column of ALTER TABLE.
  TQdbSqlColumnDefinition* ColumnDefinition(int Index) const {
    return FColumnDefinitions.at(Index).get();
  }
  void AddColumnDefinition(std::unique_ptr<TQdbSqlColumnDefinition> Definition) {
    FColumnDefinitions.push_back(std::move(Definition));
  }
  TQdbNamedDefs& CandidateKeys() { return FCandidateKeys; }
  TQdbNamedDefs& ForeignKeys() { return FForeignKeys; }
  void AddCandidateKey(std::unique_ptr<TQdbNamedDef> Key) { FCandidateKeys.Add(Key.release()); }
  void AddForeignKey(std::unique_ptr<TQdbNamedDef> Key) { FForeignKeys.Add(Key.release()); }
  int CheckCount() const { return static_cast<int>(FCheckConstraints.size()); }
  TQdbSqlCheckConstraint& Check(int Index) const { return *FCheckConstraints.at(Index); }
  void AddCheck(std::unique_ptr<TQdbSqlCheckConstraint> Check) {
    FCheckConstraints.push_back(std::move(Check));
  }
  // The column definition of the files for definition Index; EQdbEngine
  // NumberOfColumnsDoesNotFit for a dropped column.
  std::unique_ptr<TQdbColumnDef> CreateColumnDef(int Index, TQdbServices& Services) const;
  std::unique_ptr<TQdbCheckDef> CreateCheckDef(int Index, TQdbServices& Services) const;

protected:
  int16_t FLevel = 0;
  std::u16string FLanguage;
  std::u16string FKey;
  int32_t FCapacity = 0;
  std::vector<std::unique_ptr<TQdbSqlColumnDefinition>> FColumnDefinitions;
  TQdbNamedDefs FCandidateKeys;
  TQdbNamedDefs FForeignKeys;
  std::vector<std::unique_ptr<TQdbSqlCheckConstraint>> FCheckConstraints;
};

class TQdbSqlCreateTableCommand : public TQdbSqlTableDefinitionCommand {
public:
  // Level 6, default encryption, capacity 1000000.
  TQdbSqlCreateTableCommand(TQdbSqlCatalog* Catalog, std::u16string TableName);

  TQdbEncryptionMethod SecurityLevel() const { return FSecurityLevel; }
  void SetSecurityLevel(TQdbEncryptionMethod Method) { FSecurityLevel = Method; }
  std::u16string SqlText() const override { return u"CREATE TABLE..."; }

private:
  TQdbEncryptionMethod FSecurityLevel = temDefault;
};

// Column actions are pairs (old name, definition): no old name adds the definition; no
// definition drops the old column; a definition with a type modifies it, one with sqlNone
// renames it to the definition's name.
class TQdbSqlAlterTableCommand : public TQdbSqlTableDefinitionCommand {
public:
  TQdbSqlAlterTableCommand(TQdbSqlCatalog* Catalog, std::u16string TableName);

  TQdbEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  // Records the ENCRYPTION clause; EncryptionGiven tells it from no clause at all.
  void SetEncryptionMethod(TQdbEncryptionMethod Method);
  bool EncryptionGiven() const { return FEncryptionGiven; }

  // One column action: the old name (empty to add) and the definition (nullptr to drop).
  void AddColumnAction(std::u16string OldName, std::unique_ptr<TQdbSqlColumnDefinition> Definition);
  const std::u16string& GetOldColumnName(int Index) const { return FColumnNames.at(Index); }
  // The definition's name; empty without a definition.
  std::u16string GetNewColumnName(int Index) const;
  TQdbSqlType GetNewColumnType(int Index) const;
  void AddConstraintNameToDelete(std::u16string Name) {
    FDeletedConstraintNames.push_back(std::move(Name));
  }
  int DeletedConstraintCount() const { return static_cast<int>(FDeletedConstraintNames.size()); }
  const std::u16string& GetDeletedConstraintName(int Index) const {
    return FDeletedConstraintNames.at(Index);
  }
  std::u16string SqlText() const override { return u"ALTER TABLE..."; }

private:
  TQdbEncryptionMethod FEncryptionMethod = temNone;
  bool FEncryptionGiven = false;
  std::vector<std::u16string> FColumnNames;
  std::vector<std::u16string> FDeletedConstraintNames;
};

class TQdbSqlCreateIndexCommand : public TQdbSqlCommand {
public:
  TQdbSqlCreateIndexCommand(TQdbSqlCatalog* Catalog, std::u16string TableName,
                            std::u16string IndexName, bool Unique);

  const std::u16string& IndexName() const { return FIndexName; }
  bool Unique() const { return FUnique; }
  TQdbSqlSortSpecificationList& SortSpecifications() { return FSortSpecifications; }
  void AddSortSpecification(std::unique_ptr<TQdbSqlSortSpecification> S) {
    FSortSpecifications.Add(std::move(S));
  }
  // The index description: "-" when descending, "{" column "}", joined by ",".
  std::u16string QdbIndexExpression() const;
  std::u16string SqlText() const override { return u"CREATE INDEX..."; }

private:
  std::u16string FIndexName;
  bool FUnique;
  TQdbSqlSortSpecificationList FSortSpecifications;
};

class TQdbSqlCreateFulltextIndexCommand : public TQdbSqlCommand {
public:
  TQdbSqlCreateFulltextIndexCommand(TQdbSqlCatalog* Catalog, std::u16string TableName,
                                    std::u16string IndexName);

  const std::u16string& IndexName() const { return FIndexName; }
  std::vector<std::u16string>& FieldNames() { return FFieldNames; }
  const std::u16string& DictionaryName() const { return FDictionaryName; }
  void SetDictionaryName(std::u16string Name) { FDictionaryName = std::move(Name); }
  bool CreateDictionary() const { return FCreateDictionary; }
  void SetCreateDictionary(bool Value) { FCreateDictionary = Value; }
  bool UpdateDictionary() const { return FUpdateDictionary; }
  void SetUpdateDictionary(bool Value) { FUpdateDictionary = Value; }
  // Empty for the default separators.
  const std::u16string& Separators() const { return FSeparators; }
  void SetSeparators(std::u16string Separators) { FSeparators = std::move(Separators); }
  std::u16string SqlText() const override { return u"CREATE FULLTEXT INDEX..."; }

private:
  std::u16string FIndexName;
  std::vector<std::u16string> FFieldNames;
  std::u16string FDictionaryName;
  bool FCreateDictionary = false;
  bool FUpdateDictionary = false;
  std::u16string FSeparators;
};

class TQdbSqlUpdateIndexCommand : public TQdbSqlCommand {
public:
  // IndexName "*": every index of the table.
  TQdbSqlUpdateIndexCommand(TQdbSqlCatalog* Catalog, std::u16string TableName,
                            std::u16string IndexName, bool IsFulltext)
      : TQdbSqlCommand(Catalog, std::move(TableName)),
        FIndexName(std::move(IndexName)),
        FIsFulltext(IsFulltext) {}

  const std::u16string& IndexName() const { return FIndexName; }
  bool IsFulltext() const { return FIsFulltext; }
  std::u16string SqlText() const override { return u"UPDATE INDEX..."; }

private:
  std::u16string FIndexName;
  bool FIsFulltext;
};

class TQdbSqlDropCommand : public TQdbSqlCommand {
public:
  // An empty index name drops the table.
  TQdbSqlDropCommand(TQdbSqlCatalog* Catalog, std::u16string TableName, std::u16string IndexName)
      : TQdbSqlCommand(Catalog, std::move(TableName)), FIndexName(std::move(IndexName)) {}

  const std::u16string& IndexName() const { return FIndexName; }
  bool ForIndex() const { return !FIndexName.empty(); }
  std::u16string SqlText() const override { return u"DROP..."; }

private:
  std::u16string FIndexName;
};
