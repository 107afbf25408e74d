/*
 * Turns the interface's field, key, check and integrity rule records into the definition lists
 * from which a table is made. Build runs the whole conversion: columns first, each through
 * ColumnDefFromFieldSpec, then keys, checks and foreign keys, and Attach afterwards points a table
 * definition at the filled lists. Check texts written for another level pass through the bracket
 * conversion before their conditions are created. For a remote session the records are not
 * converted but passed along as spans, and restructuring gets its old-to-new field numbers from
 * FillTransferVector.
 */
#include "engine/catalog/api/QdbEngDefinitions.h"

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// Field description option: the column accepts null.
constexpr uint8_t kSpecNullable = 0x20;

// Picks the data type by column type, since the meaning of Param and SelectOrLink depends on it.
// The default branch takes any code at all, so the caller has to turn away the codes without a
// column beforehand.
const TQdbDataType* SpecType(const TQdbFieldSpec& Description, bool Nullable, int16_t Level,
                             std::u16string_view Collation) {
  switch (Description.FldType) {
    case ctString:
    case ctWideString:
      return TQdbDataType::GetStringType(Description.FldType, Nullable, Description.Param, Collation, Level);
    case ctMemo:
    case ctWideMemo:
      // Param is not used for memos; 0 goes in its place as the length.
      return TQdbDataType::GetStringType(Description.FldType, Nullable, 0, Collation, Level);
    case ctFloat:
      return TQdbDataType::GetFloatType(ctFloat, Nullable, int16_t(Description.Param), Level);
    case ctTime:
      return TQdbDataType::GetDateTimeType(ctTime, Nullable, int16_t(Description.Param), Level);
    case ctEnum:
      return TQdbDataType::GetEnumType(Nullable, false, SlotText(Description.SelectOrLink), u',', u'\0', Level);
    case ctRecordId:
      // Nullability is fixed to false here, whatever the caller passes.
      return TQdbDataType::GetDataType(ctRecordId, false, Level);
    default:
      return TQdbDataType::GetDataType(Description.FldType, Nullable, Level);
  }
}

// A stored action code; codes no action has count as none.
TQdbReferentialAction Action(int16_t Code) {
  // The range test relies on the action codes being contiguous from traNone to traCascade. A
  // stored 77 therefore gives traNone.
  return Code >= traNone && Code <= traCascade ? TQdbReferentialAction(Code) : traNone;
}

}  // namespace

std::unique_ptr<TQdbColumnDef> ColumnDefFromFieldSpec(const TQdbFieldSpec& Description, int16_t Level,
                                                      std::u16string_view Collation, TQdbServices& Services) {
  // This has to come before SpecType, whose default branch would ask for a data type even for
  // these codes.
  if (Description.FldType <= 0 || Description.FldType == 14 || Description.FldType == 15 || Description.FldType > 21) return nullptr;
  const bool nullable = (Description.Options & kSpecNullable) != 0 && Description.FldType != ctRecordId;
  const std::u16string_view select = SlotText(Description.SelectOrLink);
  const bool text = Description.FldType == ctString || Description.FldType == ctWideString || Description.FldType == ctMemo ||
                    Description.FldType == ctWideMemo;
  // SelectOrLink is a collation for text columns only. In an enum it holds the items and in a link
  // the table name, so those must keep the table's collation here.
  const std::u16string_view collation = text && !select.empty() ? select : Collation;
  const TQdbDataType* type = SpecType(Description, nullable, Level, collation);
  uint32_t options = Description.Options;
  // Keeps the options in step with the type: a record id described with 0x20 loses that bit, as
  // its type was made not nullable.
  if (!nullable) options &= ~uint32_t(kSpecNullable);
  std::u16string name(SlotText(Description.Name));
  // Only one branch of the conditional runs, so the name is moved once.
  std::unique_ptr<TQdbColumnDef> column =
      text ? TQdbColumnDef::CreateStringColumnDef(std::move(name), type, options, std::u16string(collation))
           : TQdbColumnDef::CreateColumnDef(std::move(name), type, options);
  if (!column) return nullptr;
  // The class of the created column decides where SelectOrLink goes; for the remaining classes it
  // was already used for the type or collation, or is not needed.
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(column.get()))
    recordId->SetIndexSpec(std::u16string(select));
  else if (auto* adl = dynamic_cast<TQdbAdlColumnDef*>(column.get()))
    adl->LinkedTable = select;
  // An empty formula leaves the column uncalculated. If creating the calculation raises, the
  // unique_ptr frees the half-built column on the way out.
  if (const std::u16string_view formula = SlotText(Description.RangeOrFormula); !formula.empty())
    column->SetCalculation(Services.CreateCalculation(formula, Level));
  return column;
}

// Appends to the lists without emptying them, so it expects a fresh TQdbSpecLists. On false the
// columns before the refused one are already in Columns while the other three lists are untouched,
// so the lists should not be used.
bool TQdbSpecLists::Build(std::span<const TQdbFieldSpec> Fields, std::span<const TQdbKeySpec> KeySpecs,
                          std::span<const TQdbCheckSpec> CheckSpecs, std::span<const TQdbIntegrityRuleSpec> RuleSpecs,
                          int16_t ChecksWrittenFor, int16_t Level, std::u16string_view Collation,
                          TQdbServices& Services) {
  for (const TQdbFieldSpec& field : Fields) {
    std::unique_ptr<TQdbColumnDef> column = ColumnDefFromFieldSpec(field, Level, Collation, Services);
    // A column no table can keep refuses the table rather than being left out of it.
    if (!column) {
      Services.SetLastError(
          TQdbEngineCode::FeatureNotSupportedByLevel,
          {FormatArg(SlotText(field.Name)), FormatArg(std::u16string_view(u"FldType"))});
      return false;
    }
    Columns.Add(std::move(column));
  }
  AddKeyDefs(KeySpecs, Keys);
  AddCheckDefs(CheckSpecs, ChecksWrittenFor, Level, Services, Checks);
  AddForeignKeyDefs(RuleSpecs, ForeignKeys);
  return true;
}

// The definition receives pointers to members of this object and no copies, so this object must
// stay in place and alive for as long as the definition is used.
void TQdbSpecLists::Attach(TQdbTableDefinition& Definition) {
  Definition.ColumnDefs = &Columns;
  Definition.KeyDefs = &Keys;
  Definition.CheckDefs = &Checks;
  Definition.ForeignKeyDefs = &ForeignKeys;
}

// The four record lists are assigned as spans, so the caller's arrays must outlive the use of the
// returned definition.
TQdbRemoteSession::TTableDefinition RemoteTableDefinition(const TQdbTableInfo& TableInfo,
                                                          std::span<const TQdbFieldSpec> Fields,
                                                          std::span<const TQdbKeySpec> Keys,
                                                          std::span<const TQdbCheckSpec> Checks,
                                                          std::span<const TQdbIntegrityRuleSpec> Rules) {
  TQdbRemoteSession::TTableDefinition table;
  table.FileName = SlotText(TableInfo.FileName);
  table.Level = TableInfo.Level;
  table.Language = SlotText(TableInfo.Language);
  table.EncryptionMethod = TableInfo.EncryptionMethod;
  table.Capacity = TableInfo.Capacity;
  table.Fields = Fields;
  table.Keys = Keys;
  table.Checks = Checks;
  table.Rules = Rules;
  return table;
}

// Starts over at size 0, so earlier pairs are dropped. Fields whose old numbers No are 3, 0 and 1
// give the pairs (3, 1) and (1, 3): the second is a new column and has no pair, yet it still
// counts in the numbering. The loop also ends once kMaxPairs pairs are stored.
void FillTransferVector(std::span<const TQdbFieldSpec> Fields, TQdbTransferVector& Transfer) {
  Transfer.Size = 0;
  for (size_t n = 0; n < Fields.size() && Transfer.Size < TQdbTransferVector::kMaxPairs; ++n) {
    if (Fields[n].No <= 0) continue;
    Transfer.Source[Transfer.Size] = Fields[n].No;
    // The new number is the position in the list counted from 1, not the count of pairs so far.
    Transfer.Dest[Transfer.Size] = int16_t(n + 1);
    ++Transfer.Size;
  }
}

void AddKeyDefs(std::span<const TQdbKeySpec> Descriptions, TQdbNamedDefs& KeyDefs) {
  for (const TQdbKeySpec& description : Descriptions)
    KeyDefs.Add(new TQdbCandidateKeyDef(std::u16string(SlotText(description.Name)), std::u16string(SlotText(description.Fields)),
                                        description.IsPrimaryKey));
}

void AddCheckDefs(std::span<const TQdbCheckSpec> Descriptions, int16_t WrittenForLevel, int16_t Level,
                  TQdbServices& Services, TQdbNamedDefs& CheckDefs) {
  for (const TQdbCheckSpec& description : Descriptions) {
    // The conversion comes first because the condition is created for Level and its text must use
    // the brackets of that level.
    const std::u16string condition = ConvertConditionBrackets(SlotText(description.SearchCondition), WrittenForLevel, Level);
    CheckDefs.Add(new TQdbCheckDef(std::u16string(SlotText(description.Name)), Services.CreateCondition(condition, Level)));
  }
}

// Unknown action codes become traNone through Action. The created definition is released from its
// unique_ptr, as the list is given a plain pointer.
void AddForeignKeyDefs(std::span<const TQdbIntegrityRuleSpec> Descriptions, TQdbNamedDefs& ForeignKeyDefs) {
  for (const TQdbIntegrityRuleSpec& description : Descriptions)
    ForeignKeyDefs.Add(TQdbForeignKeyDef::CreateStr(std::u16string(SlotText(description.Name)), SlotText(description.IndexSpec),
                                                    std::u16string(SlotText(description.MasterTable)),
                                                    SlotText(description.MasterIndexSpec),
                                                    Action(description.UpdateAction), Action(description.DeleteAction))
                           .release());
}

// Scans the text once from left to right, with the position shared between the main loop and
// copyEnclosed. The main loop looks only at characters outside literals and references; whatever
// opens one of these is handed to copyEnclosed, which moves the position past its end. From level
// 3 to 6, {Cim} = '{x}' becomes [Cim] = '{x}'.
std::u16string ConvertConditionBrackets(std::u16string_view Text, int16_t FromLevel, int16_t ToLevel) {
  constexpr char16_t kOld[2] = {u'{', u'}'}, kNew[2] = {u'[', u']'};
  const bool fromOld = !LevelFeatures(FromLevel).SqlExpressions, toOld = !LevelFeatures(ToLevel).SqlExpressions;
  // Levels 3 and 4 share one style, as do 5 and 6, so between them the text is returned unchanged.
  if (fromOld == toOld) return std::u16string(Text);
  const char16_t* from = fromOld ? kOld : kNew;
  const char16_t* to = fromOld ? kNew : kOld;
  std::u16string result;
  result.reserve(Text.size());
  size_t at = 0;
  // Copies the enclosed text from Text[at] (its opening character, written as OpenAs) up to
  // its closing character Close (written as CloseAs), or to the end; with Doubling a doubled
  // closing character stands for itself.
  const auto copyEnclosed = [&](char16_t OpenAs, char16_t Close, bool Doubling, char16_t CloseAs) {
    result += OpenAs;
    // The opening character must be stepped over first; for a literal it equals the closing one
    // and would end the text at once.
    ++at;
    while (at < Text.size()) {
      const char16_t c = Text[at++];
      if (c != Close) {
        result += c;
      } else if (Doubling && at < Text.size() && Text[at] == Close) {
        // Both quotes of a doubled pair are copied and the literal goes on, so 'it''s [x]' is one
        // literal and its brackets stay.
        result += c;
        result += Text[at++];
      } else {
        result += CloseAs;
        return;
      }
    }
  };
  while (at < Text.size()) {
    const char16_t c = Text[at];
    if (c == u'\'' || c == u'"') {
      // A literal opens and closes with the same quote, written back as it was.
      copyEnclosed(c, c, true, c);
    } else if (c == from[0]) {
      // No doubling here: the first closing bracket ends the reference. Quotes inside it are plain
      // text, so [O'Brien] does not start a literal.
      copyEnclosed(to[0], from[1], false, to[1]);
    } else {
      // A closing bracket met outside any reference is converted as well.
      result += c == from[1] ? to[1] : c;
      ++at;
    }
  }
  return result;
}
