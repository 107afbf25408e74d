#pragma once
// Table definitions from the interface's records, shared by table creation and restructuring:
// column definitions from field descriptions, candidate keys, checks and foreign keys from
// their records.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/storage/definitions/QdbDefinitions.h"

class TQdbColumnDef;
class TQdbServices;
struct TQdbTableInfo;
struct TQdbTransferVector;
struct TQdbCheckSpec;
struct TQdbFieldSpec;
struct TQdbIntegrityRuleSpec;
struct TQdbKeySpec;

// The column a field description asks for at a table level with a table collation: bit 5
// of Options makes it nullable (never a record id); String and WideString take Param as
// their maximum length, Float and Time as their precision; text columns take the field's
// collation (SelectOrLink) or else the table's; Enum its items from SelectOrLink separated by
// ","; RecordId, Link and Relation columns keep SelectOrLink (the record-id index definition,
// the linked table). A RangeOrFormula text makes the column calculated. nullptr for the type
// codes 0, 14, 15 and above 21.
std::unique_ptr<TQdbColumnDef> ColumnDefFromFieldSpec(const TQdbFieldSpec& Description, int16_t Level,
                                                      std::u16string_view Collation, TQdbServices& Services);

// A table level of a record: 1 to 6, any other value meaning 6 (the level of new tables).
inline int16_t ValidTableLevel(int16_t Level) {
  return IsKnownTableLevel(Level) ? Level : TQdbTableCreator::kNewestLevel;
}

// The definition lists of a new or restructured table, made from the interface's records.
struct TQdbSpecLists {
  TQdbColumnDefs Columns;
  TQdbNamedDefs Keys;
  TQdbNamedDefs Checks;
  TQdbNamedDefs ForeignKeys;

  // Fills the lists for a table level and collation (the checks written for the level
  // ChecksWrittenFor): false when a field description asks for a column no table keeps
  // (engine error 117 recorded with the column's name). An EQdbEngine of a calculation or a
  // condition passes on.
  bool Build(std::span<const TQdbFieldSpec> Fields, std::span<const TQdbKeySpec> KeySpecs,
             std::span<const TQdbCheckSpec> CheckSpecs, std::span<const TQdbIntegrityRuleSpec> RuleSpecs,
             int16_t ChecksWrittenFor, int16_t Level, std::u16string_view Collation, TQdbServices& Services);
  // Points the definition's lists at these.
  void Attach(TQdbTableDefinition& Definition);
};

// A table definition as the remote session sends it (the records stay the caller's).
TQdbRemoteSession::TTableDefinition RemoteTableDefinition(const TQdbTableInfo& TableInfo,
                                                          std::span<const TQdbFieldSpec> Fields,
                                                          std::span<const TQdbKeySpec> Keys,
                                                          std::span<const TQdbCheckSpec> Checks,
                                                          std::span<const TQdbIntegrityRuleSpec> Rules);

// The pairs (old field number No, new field number) of the field descriptions that keep an
// old column.
void FillTransferVector(std::span<const TQdbFieldSpec> Fields, TQdbTransferVector& Transfer);

void AddKeyDefs(std::span<const TQdbKeySpec> Descriptions, TQdbNamedDefs& KeyDefs);
// The conditions are made for the table level; with WrittenForLevel other than Level their
// texts are first converted between the bracket styles of the levels.
void AddCheckDefs(std::span<const TQdbCheckSpec> Descriptions, int16_t WrittenForLevel, int16_t Level,
                  TQdbServices& Services, TQdbNamedDefs& CheckDefs);
void AddForeignKeyDefs(std::span<const TQdbIntegrityRuleSpec> Descriptions, TQdbNamedDefs& ForeignKeyDefs);

// The text of a check written for level FromLevel as it reads at ToLevel: up to level 4
// column references are enclosed in "{" "}", from level 5 in "[" "]". Only the brackets of
// references are converted; string literals ('...' and "...", a doubled quote standing for
// itself) and the text inside a reference stay as they are.
std::u16string ConvertConditionBrackets(std::u16string_view Text, int16_t FromLevel, int16_t ToLevel);
