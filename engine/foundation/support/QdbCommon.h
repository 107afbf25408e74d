#pragma once
// Definitions shared by the storage, catalogue, expression and SQL layers: the common
// enumerations, named schema definitions and their list, the foreign-key definition, sets
// and vectors of relation indexes, pending blob values and database@server names.
// The engine exception and the result checks are in EQdbEngine.h.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/TvnObjectList.h"
#include "platform/rtl/StringList.h"

// --- Enumerations (ordinals from 0) ---

enum TQdbIndexFindOption : uint8_t {
  tifoExact,
  tifoNoOpen,
  tifoCreate,
  tifoNoReverse,
  tifoIncludeSpecial
};
using TQdbIndexFindOptions = std::bitset<5>;

enum TQdbExpressionSyntax : uint8_t {
  tesQarnuPL,   // the engine language
  tesQarnuSQL,  // SQL
};

enum TQdbIsolationLevel : uint8_t { tilNone, tilDirtyRead, tilReadCommited, tilRepeatableRead };

enum TQdbReferentialAction : uint8_t { traNone, traSetNull, traSetDefault, traCascade };

enum TQdbPrepareOption : uint8_t {
  tpoLocalFormats,
  tpoCaseInsensitive,
  tpoUseJokers,
  tpoNativeJokers
};
using TQdbPrepareOptions = std::bitset<4>;

// --- Named definitions ---

// A schema definition with a name (foreign keys, checks, sort definitions ...).
class TQdbNamedDef {
public:
  explicit TQdbNamedDef(std::u16string name) : name_(std::move(name)) {}
  virtual ~TQdbNamedDef() = default;
  TQdbNamedDef(const TQdbNamedDef&) = delete;
  TQdbNamedDef& operator=(const TQdbNamedDef&) = delete;

  const std::u16string& Name() const { return name_; }
  void SetName(std::u16string name) { name_ = std::move(name); }
  // A new definition equal to this one.
  virtual std::unique_ptr<TQdbNamedDef> Clone() const = 0;

private:
  std::u16string name_;
};

// A list of named definitions, owning them unless told otherwise.
class TQdbNamedDefs : public TvnObjectList<TQdbNamedDef> {
public:
  explicit TQdbNamedDefs(bool ownsObjects = true) : TvnObjectList(ownsObjects) {}
  virtual ~TQdbNamedDefs() = default;

  virtual TQdbNamedDef* GetNamedDef(int index) const { return GetItem(index); }
  // Index of the first definition whose name equals `name` regardless of case, accents and
  // ligatures; -1 when there is none.
  int FindByName(std::u16string_view name) const;
  // Deletes (and, when owning, frees) the definition found by FindByName, if any.
  void DeleteByName(std::u16string_view name);
};

// A foreign key. Column names are held in the engine-language form, each with the "$" that
// tells a column from a variable; the stored form (table files) has no prefixes.
class TQdbForeignKeyDef : public TQdbNamedDef {
public:
  // The column arguments are comma texts of names already carrying their "$".
  TQdbForeignKeyDef(std::u16string name, std::u16string_view columnNames,
                    std::u16string parentTableName, std::u16string_view parentColumnNames,
                    TQdbReferentialAction updateAction, TQdbReferentialAction deleteAction);
  // The same from comma texts of names without prefixes, as stored in table files.
  static std::unique_ptr<TQdbForeignKeyDef> CreateStr(
      std::u16string name, std::u16string_view columnNames, std::u16string parentTableName,
      std::u16string_view parentColumnNames, TQdbReferentialAction updateAction,
      TQdbReferentialAction deleteAction);

  // Same name, columns, parent table and actions; the resolved index numbers are not copied.
  std::unique_ptr<TQdbNamedDef> Clone() const override;

  // Comma texts of the names with their "$".
  std::u16string ColumnNamesQdb() const { return columnNames_.CommaText(); }
  void SetColumnNamesQdb(std::u16string_view text) { columnNames_.SetCommaText(text); }
  std::u16string ParentColumnNamesQdb() const { return parentColumnNames_.CommaText(); }
  void SetParentColumnNamesQdb(std::u16string_view text) {
    parentColumnNames_.SetCommaText(text);
  }
  // The stored form: the names without "$", joined by "," (a name holding a blank, a comma
  // or a quote is quoted, so that CreateStr reads it back whole).
  std::u16string ColumnNamesStr() const { return StoredForm(columnNames_); }
  std::u16string ParentColumnNamesStr() const { return StoredForm(parentColumnNames_); }

  int ColumnCount() const { return columnNames_.Count(); }
  int ParentColumnCount() const { return parentColumnNames_.Count(); }
  std::u16string GetColumnName(int index) const { return columnNames_.Get(index); }
  std::u16string GetParentColumnName(int index) const { return parentColumnNames_.Get(index); }
  void AddColumnName(const std::u16string& name) { columnNames_.Add(name); }
  void AddParentColumnName(const std::u16string& name) { parentColumnNames_.Add(name); }

  const std::u16string& ParentTableName() const { return parentTableName_; }
  void SetParentTableName(std::u16string name) { parentTableName_ = std::move(name); }
  TQdbReferentialAction UpdateAction() const { return updateAction_; }
  void SetUpdateAction(TQdbReferentialAction action) { updateAction_ = action; }
  TQdbReferentialAction DeleteAction() const { return deleteAction_; }
  void SetDeleteAction(TQdbReferentialAction action) { deleteAction_ = action; }
  // Resolved when the table is set up.
  int16_t ChildIndexNo() const { return childIndexNo_; }
  void SetChildIndexNo(int16_t no) { childIndexNo_ = no; }
  int16_t ParentRltnIdx() const { return parentRltnIdx_; }
  void SetParentRltnIdx(int16_t idx) { parentRltnIdx_ = idx; }
  int16_t ParentIndexNo() const { return parentIndexNo_; }
  void SetParentIndexNo(int16_t no) { parentIndexNo_ = no; }

private:
  static std::u16string StoredForm(const TStringList& names);

  TStringList columnNames_;
  std::u16string parentTableName_;
  TStringList parentColumnNames_;
  TQdbReferentialAction updateAction_;
  TQdbReferentialAction deleteAction_;
  int16_t childIndexNo_ = 0;
  int16_t parentRltnIdx_ = 0;
  int16_t parentIndexNo_ = 0;
};

// --- Relation indexes ---

// A relation index of a catalogue: 1 to 254 are valid, 0 is none.
using TQdbRltnIdx = int16_t;
constexpr TQdbRltnIdx kMaxRltnIdx = 254;

// A set of 0 to 255 as a 32-byte bit map: bit i of byte i div 8.
struct TQdbRltnIdxSet {
  std::array<uint8_t, 32> Bits{};
  friend bool operator==(const TQdbRltnIdxSet&, const TQdbRltnIdxSet&) = default;
};

// Up to 254 relation indexes, ended by the first negative entry when it holds fewer.
using TQdbRltnIdxVector = std::array<TQdbRltnIdx, kMaxRltnIdx>;

// Values outside 0 to 255 are ignored. (Inline, as Contains: expressions note every column
// they read.)
inline void RltnIdxSetInclude(TQdbRltnIdxSet& set, int idx) {
  if (idx >= 0 && idx <= 255) set.Bits[size_t(idx / 8)] |= static_cast<uint8_t>(1u << (idx % 8));
}
void RltnIdxSetExclude(TQdbRltnIdxSet& set, int idx);
// False for values outside 0 to 255.
inline bool RltnIdxSetContains(const TQdbRltnIdxSet& set, int idx) {
  return idx >= 0 && idx <= 255 && (set.Bits[size_t(idx / 8)] >> (idx % 8) & 1) != 0;
}
// Adds every member of `source` to `set`.
void RltnIdxSetUnion(TQdbRltnIdxSet& set, const TQdbRltnIdxSet& source);
bool RltnIdxSetIsEmpty(const TQdbRltnIdxSet& set);
// Every member of a is in b.
bool RltnIdxSetIsSubset(const TQdbRltnIdxSet& a, const TQdbRltnIdxSet& b);
void RltnIdxSetClear(TQdbRltnIdxSet& set);
// Sets the set to 1 to 254.
void RltnIdxSetFill(TQdbRltnIdxSet& set);
TQdbRltnIdxSet RltnIdxSetOf(int idx);
// The members of 1 to 254 that are not in the set.
TQdbRltnIdxSet RltnIdxSetComplement(const TQdbRltnIdxSet& set);
// The process-wide set of 1 to 254.
const TQdbRltnIdxSet& AllRltnIdxSet();
// The smallest member above After (-1 to start from 0), -1 when there is none.
int RltnIdxSetNext(const TQdbRltnIdxSet& set, int After);
// The largest member, -1 for an empty set.
int RltnIdxSetLast(const TQdbRltnIdxSet& set);
int RltnIdxSetCount(const TQdbRltnIdxSet& set);

// The members 1 to 254 of a set in ascending order, for a range-for loop that visits only
// them rather than testing every index. Each step reads the set as it is then: a member the
// loop's body adds above the current one is visited, one it removes is not, as a loop over
// every index testing membership would do.
class TQdbRltnIdxMembers {
public:
  // The set is read as the loop goes: it must outlive the loop (no temporary).
  explicit TQdbRltnIdxMembers(const TQdbRltnIdxSet& Set) : FSet(Set) {}
  class Iterator {
  public:
    Iterator(const TQdbRltnIdxSet* Set, int Member) : FSet(Set), FMember(Member) {}
    TQdbRltnIdx operator*() const { return TQdbRltnIdx(FMember); }
    Iterator& operator++() {
      FMember = Bounded(RltnIdxSetNext(*FSet, FMember));
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.FMember == b.FMember; }

  private:
    const TQdbRltnIdxSet* FSet;
    int FMember;
  };
  Iterator begin() const { return {&FSet, Bounded(RltnIdxSetNext(FSet, 0))}; }
  Iterator end() const { return {&FSet, -1}; }

private:
  // -1 (the end) for none and for 255, which is no relation index.
  static int Bounded(int Member) { return Member > kMaxRltnIdx ? -1 : Member; }
  const TQdbRltnIdxSet& FSet;
};

// Position of idx among the entries before the first negative one; -1 when absent.
int RltnIdxVectorIndexOf(const TQdbRltnIdxVector& vector, TQdbRltnIdx idx);
// Stores idx at position `count` and increments `count` unless it is already there; the
// caller keeps the vector ended by a negative entry. ERangeError when the vector is full.
void RltnIdxVectorAdd(TQdbRltnIdxVector& vector, int& count, TQdbRltnIdx idx);
// The position of the last entry (before the end marker) that is a member of the set,
// counted from 0; 0 also when there is none (the query plan that asks reads both alike).
int RltnIdxVectorLastIn(const TQdbRltnIdxVector& vector, const TQdbRltnIdxSet& set);

// --- Pending blobs and column lists ---

// A blob or memo value waiting to be written with its record.
struct TQdbBlobData {
  int32_t FieldNo = 0;
  std::string AnsiData;
  std::u16string WideData;
};
using TQdbBlobDataList = std::vector<TQdbBlobData>;
using TQdbColumnNoList = std::vector<int16_t>;

// Sets every entry's FieldNo to 0 and empties its texts; the list keeps its length.
void ClearBlobDataList(TQdbBlobDataList& list);

// --- database@server names ---

bool IsRemoteDatabaseName(std::u16string_view name);
// The text after the first "@"; empty without one.
std::u16string ExtractServerName(std::u16string_view name);
// The text before the first "@"; the whole name without one.
std::u16string ExtractDatabaseName(std::u16string_view name);
