#pragma once
// The SQL parser: recursive descent with one token of look-ahead over the scanner, building
// command trees, table expressions, search conditions, expressions and function nodes.
//
// Every node is handed to the caller, who owns the returned tree; a syntax error frees
// whatever was built and raises ESqlParser (or EQdbSqlUnexpectedToken) positioned on the
// current token. Nesting is bounded (EQdbEngine ExpressionTooLongOrNested) so that deep or
// long text cannot exhaust the stack.

#include <memory>
#include <string>

#include "engine/query/sql/commands/QdbSqlCommand.h"
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"
#include "engine/query/sql/trees/QdbSqlFulltextPredicate.h"
#include "engine/query/sql/trees/QdbSqlFunction.h"
#include "engine/query/sql/parsing/QdbSqlScanner.h"
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"

class TSqlParser : public TSqlScanner {
public:
  TSqlParser() = default;

  // Stores the catalogue and reads the first token.
  void InitParsing(TQdbSqlCatalog* Catalog);
  // InitParsing, then one statement.
  std::unique_ptr<TQdbSqlCommand> ParseFirstStatement(TQdbSqlCatalog* Catalog);
  // nullptr at the end of the text, else one statement.
  std::unique_ptr<TQdbSqlCommand> ParseNextStatement(TQdbSqlCatalog* Catalog);
  // An expression from the current token.
  std::unique_ptr<TQdbExpression> ParseExpression();
  // InitParsing and a search condition; the text need not end after it.
  std::unique_ptr<TQdbSearchCondition> ParseCondition(TQdbSqlCatalog* Catalog);
  // The unexpected-token error naming the end of the statement unless the text has ended.
  void ParseEnd() const;

private:
  // The scanner state at one token, kept by each back-tracking attempt of its own.
  struct TScannerState {
    int StatementPos;
    TSqlTokenType TokenType;
    std::u16string TokenString;
    int TokenPos;
    int ParameterCount;
  };
  TScannerState SaveState() const;
  void RestoreState(const TScannerState& State);

  bool Is(TSqlTokenType TokenType) const { return FLastTokenType == TokenType; }
  // Passes the token when it has that type.
  bool Accept(TSqlTokenType TokenType);
  // An identifier, reference or string (expected "<name of table, index, column etc.>").
  std::u16string ParseName();
  // The same tokens, reported expecting "<identifier>".
  std::u16string ParseTableName();
  // An identifier or reference (expected "<identifier>").
  std::u16string ParsePlainName();
  bool IsPlainName() const { return Is(sqltIdentifier) || Is(sqltReference); }
  bool IsName() const { return IsPlainName() || Is(sqltString); }
  // A whole number token.
  int ParseInteger(int16_t ErrorCode);

  std::unique_ptr<TQdbSqlCommand> ParseStatement();
  std::unique_ptr<TQdbSqlQuery> ParseQuery();
  std::unique_ptr<TQdbSqlTableExpression> ParseTableExpression();
  std::unique_ptr<TQdbSqlTableTerm> ParseTableTerm();
  void ParseCorresponding(bool& All, TQdbCorrespondingFields& Fields);
  std::unique_ptr<TQdbSqlTablePrimitive> ParseTablePrimitive();
  std::unique_ptr<TQdbSqlSelectExpression> ParseSelectExpression();
  std::u16string ParseLabelName();
  std::unique_ptr<TQdbSqlTableReference> ParseTableReference();
  std::unique_ptr<TQdbSqlSortSpecification> ParseSortSpecification();

  std::unique_ptr<TQdbSqlCommand> ParseInsert();
  std::unique_ptr<TQdbSqlCommand> ParseUpdate();
  std::unique_ptr<TQdbSqlCommand> ParseDelete();
  std::unique_ptr<TQdbExpression> ParseColumnReference();

  std::unique_ptr<TQdbSqlCommand> ParseCreateTable();
  std::unique_ptr<TQdbSqlCommand> ParseAlterTable();
  // COLLATE, ENCRYPTION, LEVEL and PASSWORD in any order; true when ENCRYPTION was given.
  bool ParseTableOptions(TQdbSqlTableDefinitionCommand& Table, TQdbEncryptionMethod& Method);
  // CHECK, FOREIGN KEY, PRIMARY KEY or UNIQUE after an optional constraint name; false
  // when the token starts none of them.
  bool ParseConstraint(TQdbSqlTableDefinitionCommand& Table, const std::u16string& Name);
  std::unique_ptr<TQdbSqlColumnDefinition> ParseColumnDefinition();
  std::unique_ptr<TQdbSqlColumnDefinition> ParseDataType(std::u16string ColumnName);
  std::u16string ParseNameList();
  std::unique_ptr<TQdbSqlCommand> ParseCreateIndex(bool Unique);
  std::unique_ptr<TQdbSqlCommand> ParseCreateFulltextIndex();
  std::unique_ptr<TQdbSqlCommand> ParseDrop();
  std::unique_ptr<TQdbSqlCommand> ParseUpdateIndex();

  std::unique_ptr<TQdbSearchCondition> ParseSearchCondition();
  std::unique_ptr<TQdbBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TQdbBooleanFactor> ParseBooleanFactor();
  std::unique_ptr<TQdbBooleanFactor> ParsePredicate();
  // CONTAINS "(" search text IN columns ")".
  std::unique_ptr<TQdbBooleanFactor> ParseContains();
  // "(" query ")".
  std::shared_ptr<TQdbSqlQuery> ParseSubQuery();

  std::unique_ptr<TQdbTerm> ParseTerm();
  std::unique_ptr<TQdbFactor> ParseFactor();
  std::unique_ptr<TQdbFactor> ParseCase();
  std::unique_ptr<TQdbSimpleFactor> ParseNumber();
  std::unique_ptr<TQdbSimpleFactor> ParseColumnName(std::u16string FirstPart);
  std::unique_ptr<TQdbFunction> ParseSqlFunction(int TableIndex);
  std::unique_ptr<TQdbFunction> ParseDataFunction(const TQdbDataFunc& DataFunc);

  TQdbSqlCatalog* FCatalog = nullptr;
};
