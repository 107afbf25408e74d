/*
 * Converts the column, check and index parts of definition statements into the objects and
 * description texts of the storage layer. For a column, GetDataType chooses the type, and
 * CreateColumnDef adds options, type-specific data and the compiled expression. The table commands
 * reach these conversions by index, in a list where a null entry means a dropped column.
 * Conversions that cannot produce a column throw EQdbEngine, and finished objects pass to the
 * caller.
 */
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"

#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/parsing/QdbSqlScanner.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// Column types are built at this level whatever level the table command carries; check constraints
// follow the command's level instead.
constexpr int16_t kDefinitionLevel = 6;

}  // namespace

// ----- TQdbSqlColumnDefinition -----

TQdbSqlColumnDefinition::TQdbSqlColumnDefinition(std::u16string ColumnName, TQdbSqlType SqlType)
    : FColumnName(std::move(ColumnName)),
      FSqlType(SqlType),
      FPrecision(SqlType == sqlTime ? 0 : SqlType == sqlAutoInc ? 1 : 4) {}

// Written out because the owned expression has to be cloned. A field added to the class must be
// added here too, or copies silently keep its default.
TQdbSqlColumnDefinition::TQdbSqlColumnDefinition(const TQdbSqlColumnDefinition& Source)
    : FColumnName(Source.FColumnName),
      FSqlType(Source.FSqlType),
      FSize(Source.FSize),
      FPrecision(Source.FPrecision),
      FStringParam(Source.FStringParam),
      FMayBeNull(Source.FMayBeNull),
      FExpression(Source.FExpression ? Source.FExpression->Clone() : nullptr),
      FExpressionIsDefault(Source.FExpressionIsDefault) {}

TQdbSqlColumnDefinition::~TQdbSqlColumnDefinition() = default;

// DEFAULT and SET share one slot, so a later call replaces the earlier expression together with
// its kind.
void TQdbSqlColumnDefinition::SetExpression(std::unique_ptr<TQdbExpression> Expression,
                                            bool IsDefault) {
  FExpression = std::move(Expression);
  FExpressionIsDefault = IsDefault;
}

// Only some types use the extra fields: size and collation go to strings, precision to floats and
// times, the string parameter to enums. The default branch ignores them all.
const TQdbDataType* TQdbSqlColumnDefinition::GetDataType() const {
  const int16_t columnType = TSqlScanner::GetQdbType(FSqlType);
  switch (FSqlType) {
    case sqlNone:
      return nullptr;
    case sqlDouble:
      return TQdbDataType::GetFloatType(ctFloat, FMayBeNull, static_cast<int16_t>(FPrecision),
                                        kDefinitionLevel);
    // The four string types share a factory and differ only in the column type that the scanner
    // mapped.
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar:
      return TQdbDataType::GetStringType(columnType, FMayBeNull, FSize, FStringParam,
                                         kDefinitionLevel);
    case sqlTime:
      return TQdbDataType::GetDateTimeType(ctTime, FMayBeNull, static_cast<int16_t>(FPrecision),
                                           kDefinitionLevel);
    case sqlEnum:
      return TQdbDataType::GetEnumType(FMayBeNull, false, FStringParam, u',', u'"',
                                       kDefinitionLevel);
    // AUTOINC would get its nullability from the UNIQUE flag here, which is why CreateColumnDef
    // chooses that type itself.
    default:
      return TQdbDataType::GetDataType(columnType, FMayBeNull, kDefinitionLevel);
  }
}

std::unique_ptr<TQdbColumnDef> TQdbSqlColumnDefinition::CreateColumnDef(
    TQdbServices& Services) const {
  uint32_t options = 0;
  // The same flag is read in two ways: for AUTOINC it asks for unique identifier information, for
  // other types it permits null.
  if (FSqlType == sqlAutoInc) {
    if (FMayBeNull) options |= kColumnUniqueIdInfo;
  } else if (FMayBeNull) {
    options |= kColumnNullable;
  }
  // Only a SET expression is marked for recomputation. With DEFAULT 0 the flag stays off, with SET
  // A * 2 it is on, and both are compiled further down.
  if (FExpression && !FExpressionIsDefault) options |= kColumnCalcRecomputed;
  // AUTOINC's flag is UNIQUE, not nullability: its type is never nullable.
  const TQdbDataType* type = FSqlType == sqlAutoInc
                                 ? TQdbDataType::GetDataType(ctRecordId, false, kDefinitionLevel)
                                 : GetDataType();
  // A definition with sqlNone, as a rename in ALTER TABLE uses, has no type and so cannot become a
  // column.
  if (type == nullptr) throw EQdbEngine(TQdbEngineCode::TypeMismatch, FColumnName);
  std::unique_ptr<TQdbColumnDef> column = TQdbColumnDef::CreateColumnDef(FColumnName, type, options);
  if (!column) throw EQdbEngine(TQdbEngineCode::TypeMismatch, FColumnName);
  // The branch follows the class of the object just created, not the SQL type, since that class
  // determines which extra field exists.
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(column.get())) {
    // Works on a copy, as the tree must stay unchanged. SQL brackets become the braces of index
    // descriptions: "[A],-[B]" turns into "{A},-{B}".
    std::u16string description = FStringParam;
    for (char16_t& ch : description) {
      if (ch == u'[') ch = u'{';
      else if (ch == u']') ch = u'}';
    }
    recordId->SetIndexSpec(std::move(description));
  } else if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(column.get())) {
    link->LinkedTable = FStringParam;
  }
  // The expression is rendered back to SQL text and compiled from that, so whatever SqlText prints
  // has to be valid input for the services.
  if (FExpression)
    column->SetCalculation(Services.CreateCalculation(tesQarnuSQL, FExpression->SqlText()));
  return column;
}

// ----- TQdbSqlCheckConstraint -----

std::unique_ptr<TQdbCheckDef> TQdbSqlCheckConstraint::CreateCheckDef(TQdbServices& Services,
                                                                     int16_t TableLevel) const {
  // The search condition must be set beforehand, as both branches dereference it. The level is
  // checked for being known before its features are queried. An unknown level, such as the 0 an
  // ALTER TABLE starts with, takes the SQL branch.
  std::unique_ptr<TQdbCondition> condition =
      IsKnownTableLevel(TableLevel) && !LevelFeatures(TableLevel).SqlExpressions
          ? Services.CreateCondition(tesQarnuPL, FSearchCondition->EasyText())
          : Services.CreateCondition(tesQarnuSQL, FSearchCondition->SqlText());
  return std::make_unique<TQdbCheckDef>(FName, std::move(condition));
}

// ----- Table definitions -----

std::unique_ptr<TQdbColumnDef> TQdbSqlTableDefinitionCommand::CreateColumnDef(
    int Index, TQdbServices& Services) const {
  // An index outside the list throws std::out_of_range from at(); a valid index with a null entry
  // is a dropped column and gets the engine error.
  const TQdbSqlColumnDefinition* definition = ColumnDefinition(Index);
  if (definition == nullptr) throw EQdbEngine(TQdbEngineCode::NumberOfColumnsDoesNotFit);
  return definition->CreateColumnDef(Services);
}

std::unique_ptr<TQdbCheckDef> TQdbSqlTableDefinitionCommand::CreateCheckDef(
    int Index, TQdbServices& Services) const {
  // The level is read at the time of this call, so SetLevel has to come before it.
  return Check(Index).CreateCheckDef(Services, FLevel);
}

TQdbSqlCreateTableCommand::TQdbSqlCreateTableCommand(TQdbSqlCatalog* Catalog,
                                                     std::u16string TableName)
    : TQdbSqlTableDefinitionCommand(Catalog, std::move(TableName)) {
  // Assigned in the body because these members belong to the base class and cannot appear in this
  // initializer list.
  FLevel = 6;
  FCapacity = 1000000;
}

TQdbSqlAlterTableCommand::TQdbSqlAlterTableCommand(TQdbSqlCatalog* Catalog,
                                                   std::u16string TableName)
    : TQdbSqlTableDefinitionCommand(Catalog, std::move(TableName)) {}

void TQdbSqlAlterTableCommand::SetEncryptionMethod(TQdbEncryptionMethod Method) {
  FEncryptionMethod = Method;
  FEncryptionGiven = true;
}

// Keeps two lists in step, so that one index gives both halves of an action: ("A", null) drops A,
// ("", definition) adds a column. Use this for ALTER TABLE, since the inherited
// AddColumnDefinition extends only the definitions.
void TQdbSqlAlterTableCommand::AddColumnAction(std::u16string OldName,
                                               std::unique_ptr<TQdbSqlColumnDefinition> Definition) {
  FColumnNames.push_back(std::move(OldName));
  FColumnDefinitions.push_back(std::move(Definition));
}

std::u16string TQdbSqlAlterTableCommand::GetNewColumnName(int Index) const {
  const TQdbSqlColumnDefinition* definition = ColumnDefinition(Index);
  return definition != nullptr ? definition->ColumnName() : std::u16string();
}

// sqlNone is returned for a drop as well as for a rename. Check ColumnDefinition for null to tell
// them apart.
TQdbSqlType TQdbSqlAlterTableCommand::GetNewColumnType(int Index) const {
  const TQdbSqlColumnDefinition* definition = ColumnDefinition(Index);
  return definition != nullptr ? definition->SqlType() : sqlNone;
}

// ----- Indexes -----

TQdbSqlCreateIndexCommand::TQdbSqlCreateIndexCommand(TQdbSqlCatalog* Catalog,
                                                     std::u16string TableName,
                                                     std::u16string IndexName, bool Unique)
    : TQdbSqlCommand(Catalog, std::move(TableName)), FIndexName(std::move(IndexName)), FUnique(Unique) {}

// Order matters, as the first specification becomes the leading key. A ascending and B descending
// give "{A},-{B}"; an empty list gives an empty text.
std::u16string TQdbSqlCreateIndexCommand::QdbIndexExpression() const {
  std::u16string text;
  for (int i = 0; i < FSortSpecifications.Count(); ++i) {
    const TQdbSqlSortSpecification& item = FSortSpecifications.GetItem(i);
    if (i > 0) text += u",";
    text += (item.Asc() ? u"{" : u"-{") + item.ColumnNameOrIdx() + u"}";
  }
  return text;
}

// Takes only the names. Fields, dictionary settings and separators are filled in afterwards; until
// then the field list is empty and both dictionary flags are off.
TQdbSqlCreateFulltextIndexCommand::TQdbSqlCreateFulltextIndexCommand(TQdbSqlCatalog* Catalog,
                                                                     std::u16string TableName,
                                                                     std::u16string IndexName)
    : TQdbSqlCommand(Catalog, std::move(TableName)), FIndexName(std::move(IndexName)) {}
