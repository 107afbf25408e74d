#pragma once
// Column definitions: one column of a relation (name, value type, option bits, size and
// position of its field in the record image, an optional calculation, the relation and column
// it was taken from) and the ordered list that fixes every field's position. The data files
// build them from a table's schema; the relation answers its column questions from them.
//
// Record layout: the first column's field starts at byte 0 and each further one where the
// previous one ends (Position + Size), with no gaps and no alignment; the record size is the
// last column's Position + Size.
//
// The unit's sort definitions are in QdbSortDef.h; its check and candidate-key definitions
// follow the column lists here.
//
// Stream form of a column definition (SaveToStream; no table file stores it: the data files
// store columns field by field). Little-endian; a *string* is an i32 character count and the
// UTF-16 characters. The type is stored by what finds it in the type registry, never as a
// reference:
//   type        i16 column type code, u8 nullable (0 or 1), i16 table level (1 to 6), then
//               by type code: String, Memo, WideString, WideMemo (1, 7, 18, 19): i32
//               maximum length (0 unlimited), string collation; Float (3): i16 scale;
//               Date, Time, DateTime (6, 13, 17): i16 precision, u8 indicator (0 or 1);
//               Enum (8): u8 flags (0 or 1), u16 item count, per item i32 value and string
//               name; Blob (11): i32 maximum size; other codes nothing
//   name        string
//   options     u32
//   size        i16, 0 or more
//   record id (9): string index definition; Link and Relation (10, 12): string linked table
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/definitions/QdbSortDef.h"

class TQdbDataType;
class TStream;

// Option bits of a column.
constexpr uint32_t kColumnCalcRecomputed = 0x01;  // with a calculation: recomputed, else only
                                                  // the initial value
constexpr uint32_t kColumnCalcOnAppend = 0x04;    // with 0x01: only when a record is appended
constexpr uint32_t kColumnHasNullByte = 0x08;     // the field carries a null-indicator byte
constexpr uint32_t kColumnNullable = 0x20;        // the column accepts null
constexpr uint32_t kColumnUniqueIdInfo = 0x40;    // record-id column: its index is unique

enum TQdbCalculationPurpose : uint8_t { clpInitialization, clpAppending, clpUpdating };
using TQdbCalculationPurposes = std::bitset<3>;

class TQdbColumnDef {
public:
  // Name, type and options; no base relation or column, no calculation. Size: 4 for Memo,
  // Blob and WideMemo, else the type's data size.
  TQdbColumnDef(std::u16string Name, const TQdbDataType* DataType, uint32_t Options);
  virtual ~TQdbColumnDef();
  TQdbColumnDef& operator=(const TQdbColumnDef&) = delete;

  // The definition of the class that fits the type, with option 0x08 set exactly when the
  // field has an indicator (never for Memo, Blob and WideMemo). A null-type column becomes a
  // nullable Byte column. Codes 14, 15 and above 21 have no definition: nullptr.
  static std::unique_ptr<TQdbColumnDef> CreateColumnDef(std::u16string Name,
                                                        const TQdbDataType* DataType,
                                                        uint32_t Options);
  // A text definition with the collation name; 0x08 as CreateColumnDef sets it.
  static std::unique_ptr<TQdbColumnDef> CreateStringColumnDef(std::u16string Name,
                                                              const TQdbDataType* DataType,
                                                              uint32_t Options,
                                                              std::u16string CollationName);
  static bool MayBeNullable(int16_t ColumnType, int16_t TableLevel);

  // A definition of the same class with every field and a clone of the calculation.
  virtual std::unique_ptr<TQdbColumnDef> Clone() const;
  // The type at `Level`; Date and DateTime columns lose option 0x08 from level 6 on.
  virtual void SetTableLevel(int16_t Level);
  // The type of the other nullability, its size, and options 0x20 and 0x08 to match.
  void SetNullable(bool Value, int16_t TableLevel);

  // Writes the stream form (see the unit header).
  virtual void SaveToStream(TStream& S) const;
  // Reads the stream form after its type (which ReadDataType has read and the definition
  // was made with): name, options, size and the class's own fields. A damaged form raises
  // EReadError and leaves the definition as it was.
  virtual void LoadFromStream(TStream& S);
  // Reads a stored type and finds it in the registry; EReadError for a type it cannot have.
  static const TQdbDataType* ReadDataType(TStream& S);
  // A whole definition from its stream form: ReadDataType, CreateColumnDef, LoadFromStream.
  static std::unique_ptr<TQdbColumnDef> ReadColumnDef(TStream& S);

  // Takes the calculation (nullptr removes it).
  void SetCalculation(std::unique_ptr<TQdbCalculation> Calculation);
  TQdbCalculation* Calculation() const { return FCalculation.get(); }
  TQdbCalculationPurposes CalculationPurposes() const;
  std::u16string CalculationSource() const;

  // Inline: every field read of a column asks.
  int16_t GetColumnType() const { return int16_t(DataType->ColumnType() & 0xFF); }
  bool HasNullByte() const { return (Options & kColumnHasNullByte) != 0; }
  bool Nullable() const { return (Options & kColumnNullable) != 0; }
  // Of a string type: its collation name, locale and comparison options; else empty, 0, none.
  std::u16string GetCollation() const;
  uint32_t GetLocaleId() const;
  TStrCmpOptions GetStrCmpOptions() const;

  std::u16string Name;
  const TQdbDataType* DataType;  // shared, never freed here
  int16_t Size = 0;              // bytes of the field, indicator included
  uint32_t Options;
  int32_t Position = 0;          // of the field in the record image
  TQdbRltnIdx BaseRltnIdx = 0;   // the relation the column was taken from, 0 for none
  int16_t BaseFieldNo = 0;       // its column number there, 0 for none

protected:
  TQdbColumnDef(const TQdbColumnDef& Source);
  // Reads the stream form's name, options and size and, with ClassText, the one text the
  // class adds; sets them only once all were read.
  void LoadFromStreamWith(TStream& S, std::u16string* ClassText);
  // The field size of a type's own layout plus the indicator byte that option 0x08 asks for.
  int16_t SizeWithIndicator(int32_t size) const;

private:
  std::unique_ptr<TQdbCalculation> FCalculation;
};

// Char, String, Memo, WideString and WideMemo columns.
class TQdbTextColumnDef : public TQdbColumnDef {
public:
  // Raises EQdbEngine 189 for a String longer than 32764 or a WideString of 16383 or more.
  TQdbTextColumnDef(std::u16string Name, const TQdbDataType* DataType, uint32_t Options);
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  int32_t GetMaxLen() const;
  const std::u16string& CollationName() const { return FCollationName; }
  void SetCollationName(std::u16string Value) { FCollationName = std::move(Value); }

private:
  std::u16string FCollationName;
};

// Float columns; precision and scale live in the type.
class TQdbNumberColumnDef : public TQdbColumnDef {
public:
  using TQdbColumnDef::TQdbColumnDef;
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  int16_t GetPrecision() const;
  int16_t GetScale() const;
  // The type becomes the float type of that scale (nullable as option 0x20, same level).
  void SetScale(int16_t Scale);
};

// Enumeration columns; the items live in the type.
class TQdbEnumColumnDef : public TQdbColumnDef {
public:
  using TQdbColumnDef::TQdbColumnDef;
  // The items named in EnumNames (separated by ","), valued 1, 2, 3 ...
  TQdbEnumColumnDef(std::u16string Name, std::u16string_view EnumNames, uint32_t Options,
                    int16_t Level);
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  // The item names joined by Separator.
  std::u16string CalcEnumValueList(std::u16string_view Separator) const;
  // A text of exactly one character coded 1 to 15 stands for that value; any other text is
  // looked up by item name (0 when no item has it).
  int32_t GetEnumValue(std::u16string_view EnumText) const;
};

// The record-id column.
class TQdbRecordIdColumnDef : public TQdbColumnDef {
public:
  TQdbRecordIdColumnDef(std::u16string Name, std::u16string IndexSpec, uint32_t Options,
                        const TQdbDataType* DataType);
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  bool GetUniqueIdInfo() const { return (Options & kColumnUniqueIdInfo) != 0; }
  void SetUniqueIdInfo(bool Value);
  void SetIndexSpec(std::u16string Value) { IndexSpec = std::move(Value); }
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  std::u16string IndexSpec;  // the record-id index definition
  int32_t StartValue = 1;
};

// Link and relation columns.
class TQdbAdlColumnDef : public TQdbColumnDef {
public:
  TQdbAdlColumnDef(std::u16string Name, std::u16string LinkedTable, uint32_t Options,
                   const TQdbDataType* DataType);
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  int32_t GetStartValue() const { return 1; }
  void SaveToStream(TStream& S) const override;
  void LoadFromStream(TStream& S) override;

  std::u16string LinkedTable;
  TQdbRltnIdx LinkedRltnIdx = 0;
  TQdbRltnIdx RelatedRltnIdx = 0;
  TQdbIndexNo LinkIndexNo = 0;
  int16_t LinkColumnNo = 0;
};

// Time columns; the precision lives in the type.
class TQdbTimeColumnDef : public TQdbColumnDef {
public:
  // Size 2 for precision 1 or 2, else 4 (a precision outside 1 to 4 counts as 2), plus the
  // indicator.
  TQdbTimeColumnDef(std::u16string Name, const TQdbDataType* DataType, uint32_t Options);
  std::unique_ptr<TQdbColumnDef> Clone() const override;
  int16_t GetPrecision() const;
};

// A named type definition of a level-6 schema.
class TQdbTypeDef : public TQdbNamedDef {
public:
  TQdbTypeDef(std::u16string Name, int16_t TypeCode, int16_t SuperTypeCode)
      : TQdbNamedDef(std::move(Name)), TypeCode(TypeCode), SuperTypeCode(SuperTypeCode) {}
  std::unique_ptr<TQdbNamedDef> Clone() const override {
    return std::make_unique<TQdbTypeDef>(Name(), TypeCode, SuperTypeCode);
  }

  int16_t TypeCode;
  int16_t SuperTypeCode;
};

// The columns of a relation in column order, owned.
class TQdbColumnDefs {
public:
  TQdbColumnDefs() = default;
  TQdbColumnDefs(const TQdbColumnDefs&) = delete;
  TQdbColumnDefs& operator=(const TQdbColumnDefs&) = delete;

  // Appends and places the new column after the previous one; answers its index. A missing
  // definition raises EListError and adds nothing.
  int Add(std::unique_ptr<TQdbColumnDef> ColumnDef);
  // Through CreateColumnDef: the new definition, or nullptr (nothing added) for a type that
  // has none.
  TQdbColumnDef* Add(std::u16string Name, const TQdbDataType* DataType, uint32_t Options);
  // Frees the definition; later columns keep their positions until ColumnDefChanged.
  void Delete(int Index);
  // Frees the old definition and places the columns from Index on.
  void Replace(int Index, std::unique_ptr<TQdbColumnDef> ColumnDef);
  void Clear() {
    FColumns.clear();
    FLinkColumns = 0;
    FStamp = NextStamp();
  }
  // Places every column.
  void ColumnDefChanged() { FixPositions(0); }
  // The stamp the list took when it was made or last changed (a column added, deleted or
  // replaced, the list cleared, the columns placed again), drawn from one counter for every
  // list: whoever planned from the definitions knows them unchanged while the stamp stays,
  // and a change of any of several lists raises the highest of their stamps. (The
  // definitions change only through the list: their fields are set before they are added.)
  uint64_t Stamp() const { return FStamp; }

  // The first column of that name (built-in name comparison), -1 for none.
  int Find(std::u16string_view Name) const;
  TQdbColumnDef* FindFirst(int16_t ColumnType) const;
  // An index outside the list raises EListError. (Inline: every key comparison reads its
  // columns.)
  TQdbColumnDef* GetColumnDef(int Index) const {
    if (Index < 0 || Index >= GetCount()) CheckIndex(Index);
    return FColumns[size_t(Index)].get();
  }
  int GetCount() const { return int(FColumns.size()); }
  // Whether a column is of the type Link or Relation: the catalogue resolves the links of
  // every open relation whenever one opens or closes, and most relations have none.
  bool HasLinkColumns() const { return FLinkColumns > 0; }
  // The last column's Position + Size; 0 without columns. (Inline: every record read asks.)
  int32_t GetRecordSize() const { return FColumns.empty() ? 0 : FColumns.back()->Position + FColumns.back()->Size; }

private:
  void CheckIndex(int Index) const;
  void FixPositions(int From);
  static int LinkColumn(const TQdbColumnDef& ColumnDef);
  static uint64_t NextStamp();

  std::vector<std::unique_ptr<TQdbColumnDef>> FColumns;
  int FLinkColumns = 0;  // the Link and Relation columns among them
  uint64_t FStamp = NextStamp();
};


// A check constraint: a named condition every record must satisfy.
class TQdbCheckDef : public TQdbNamedDef {
public:
  // Takes ownership of the condition.
  TQdbCheckDef(std::u16string Name, std::unique_ptr<TQdbCondition> Condition);
  // The same name and a clone of the condition.
  std::unique_ptr<TQdbNamedDef> Clone() const override;
  TQdbCondition* Condition() const { return FCondition.get(); }

private:
  std::unique_ptr<TQdbCondition> FCondition;
};

// The flat description of a candidate key (the handle interface's key record).
struct TQdbKeySpec {
  bool IsPrimaryKey = false;
  char16_t Name[41] = {};     // at most 40 characters, zero-terminated
  char16_t Fields[256] = {};  // the comma text of the columns, at most 255 characters
};

// A unique or primary key: its columns by name, and the index the owning table keeps for it.
class TQdbCandidateKeyDef : public TQdbNamedDef {
public:
  // Columns is a comma list; each item loses a leading "$" and then, when it starts with "{",
  // its first and last characters ("${Name},${Town}" holds Name and Town).
  TQdbCandidateKeyDef(std::u16string Name, const std::u16string& Columns, bool IsPrimary);
  ~TQdbCandidateKeyDef() override;

  // The same name, kind and columns; no index definition.
  std::unique_ptr<TQdbNamedDef> Clone() const override;
  void AddColumnName(const std::u16string& Name) { FColumnNames.Add(Name); }
  int ColumnCount() const { return FColumnNames.Count(); }
  std::u16string GetColumnName(int Index) const { return FColumnNames.Get(Index); }
  // The names joined by ",", each without a leading "$".
  std::u16string GetColumnNamesStr() const;
  // Each name as "${" name "}", joined by ",".
  std::u16string GetColumnNamesQdb() const;
  // The primary flag, the name and the comma text of the columns, cut to their room.
  void GetKeySpec(TQdbKeySpec& KeySpec) const;
  bool IsPrimary() const { return FIsPrimary; }

  std::unique_ptr<TQdbSortDef> IndexDef;  // set by the table that owns the key

private:
  bool FIsPrimary;
  TStringList FColumnNames;
};
