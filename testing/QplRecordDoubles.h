/*
 * Keeps relations in a list and serves both sides of the language from it: names are resolved to
 * 1-based relation and column numbers for the compiler, and those numbers lead to bytes of a
 * record image when the code runs. Relations are added first, then Set fills their records by
 * column name. Reads take the image put in place by SwitchRecBuffer if there is one, otherwise the
 * relation's own record; writes go only to the own record. Name lookups answer 0 or false for what
 * they do not find, while record access raises an error.
 */
#pragma once
// Test doubles of the catalogue as the engine language sees it: named relations whose
// columns are described by name, type and position in a record image, with one current
// record each. TestRecordCatalog answers the compile environment's lookups
// (TQplCatalogLink) and the machine's column reads and writes (TQplRecordAccess), so that
// conditions and calculations of the language run against records before real tables exist.
// Header-only: a test binary that uses it links engine_query_language.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplRecordAccess.h"

namespace testing_support {

class TestRecordCatalog : public TQplCatalogLink, public TQplRecordAccess {
public:
  struct Column {
    std::u16string Name;
    const TQdbDataType* Type;
    int Position;
  };
  struct Relation {
    std::u16string Name;
    std::vector<Column> Columns;
    std::vector<uint8_t> Record;
    TQdbConstRecordBytes Current;  // empty: Record
  };

  // Adds a relation with an all-zero record of RecordSize bytes; answers its index (1-based).
  TQdbRltnIdx AddRelation(std::u16string name, std::vector<Column> columns, size_t recordSize) {
    relations_.push_back(Relation{std::move(name), std::move(columns),
                                  std::vector<uint8_t>(recordSize, 0), {}});
    // The size after the push is the new relation's index: the first gets 1, which leaves 0 free
    // to mean "not found".
    return static_cast<TQdbRltnIdx>(relations_.size());
  }
  // The reference points into the vector of relations, so a later AddRelation can invalidate it;
  // the index stays valid.
  Relation& Get(TQdbRltnIdx rltnIdx) {
    if (rltnIdx < 1 || static_cast<size_t>(rltnIdx) > relations_.size()) throw EQdbEngine(9999);
    return relations_[static_cast<size_t>(rltnIdx) - 1];
  }
  // Writes a column of the relation's own record.
  void Set(TQdbRltnIdx rltnIdx, std::u16string_view column, const TQdbDataValue& value,
           const TQdbDataType* type) {
    // An unknown column name becomes number 0, which SetColumnValue refuses with error 9999. The
    // call is also refused while a switched image is in place.
    SetColumnValue(rltnIdx, FindColumn(rltnIdx, column, false), value, type);
  }

  // ----- TQplCatalogLink -----
  TQdbRltnIdx FindRltnIdx(std::u16string_view name) override {
    for (size_t i = 0; i < relations_.size(); ++i)
      if (CompareTextBuiltIn(relations_[i].Name, name) == 0) return static_cast<TQdbRltnIdx>(i + 1);
    return 0;
  }
  // The case flag is ignored: CompareTextBuiltIn alone decides whether names are equal, and the
  // first equal column wins. An unknown relation answers 0, just as an unknown column does.
  int FindColumn(TQdbRltnIdx rltnIdx, std::u16string_view name, bool) override {
    if (rltnIdx < 1 || static_cast<size_t>(rltnIdx) > relations_.size()) return 0;
    const auto& columns = relations_[static_cast<size_t>(rltnIdx) - 1].Columns;
    for (size_t i = 0; i < columns.size(); ++i)
      if (CompareTextBuiltIn(columns[i].Name, name) == 0) return static_cast<int>(i + 1);
    return 0;
  }
  const TQdbDataType* GetColumnDataType(TQdbRltnIdx rltnIdx, int columnNo) override {
    if (FindColumnDef(rltnIdx, columnNo) == nullptr) return nullptr;
    return FindColumnDef(rltnIdx, columnNo)->Type;
  }
  bool FindField(std::u16string_view name, const TQdbRltnIdxSet& rltnIdxs, bool caseSensitive,
                 TQdbRltnIdx& rltnIdx, int& columnNo) override {
    // Relations are tried in index order and the first one in the set with such a column wins. If
    // relations 1 and 2 both have "Id", a set of both gives 1 and a set of only 2 gives 2. The
    // output arguments are written only on success.
    for (size_t i = 1; i <= relations_.size(); ++i) {
      if (!RltnIdxSetContains(rltnIdxs, static_cast<int>(i))) continue;
      const int column = FindColumn(static_cast<TQdbRltnIdx>(i), name, caseSensitive);
      if (column > 0) {
        rltnIdx = static_cast<TQdbRltnIdx>(i);
        columnNo = column;
        return true;
      }
    }
    return false;
  }
  int32_t GetEnumValue(std::u16string_view, const TQdbRltnIdxSet&, TQdbRltnIdx) override {
    return 0;
  }
  TQdbRltnIdxSet LegalRltnIdxs() override {
    TQdbRltnIdxSet set{};
    // Members are the 1-based indexes themselves: three relations give the set 1, 2, 3, so each
    // one added so far may be used.
    for (size_t i = 1; i <= relations_.size(); ++i) RltnIdxSetInclude(set, static_cast<int>(i));
    return set;
  }

  // ----- TQplRecordAccess -----
  const TQdbDataType* GetColumnValue(TQdbRltnIdx rltnIdx, int columnNo,
                                     TQdbDataValue& value) override {
    const Column& column = CheckedColumn(rltnIdx, columnNo);
    Relation& relation = Get(rltnIdx);
    TQdbConstRecordBytes record = relation.Current.empty() ? relation.Record : relation.Current;
    // Checked against the image actually read, since a switched one may be shorter than the
    // relation's record: a 4-byte column at position 8 needs at least 12 bytes.
    if (static_cast<size_t>(column.Position + column.Type->GetDataSize()) > record.size())
      RaiseDamagedField(column.Position, column.Type->GetDataSize());
    column.Type->SetReference(value, const_cast<uint8_t*>(record.data() + column.Position));
    return column.Type;
  }
  void SetColumnValue(TQdbRltnIdx rltnIdx, int columnNo, const TQdbDataValue& value,
                      const TQdbDataType* type) override {
    const Column& column = CheckedColumn(rltnIdx, columnNo);
    Relation& relation = Get(rltnIdx);
    // A switched image is for reading only. Writing to Record meanwhile would also go unseen, as
    // reads would still answer from the image.
    if (!relation.Current.empty()) throw EQdbEngine(9999);
    TQdbDataValue field;
    column.Type->SetReference(field, relation.Record.data() + column.Position);
    column.Type->Assign(field, value, type);
  }
  // Answers the image that was in place before, so the caller can hand it back afterwards and
  // nested switches unwind in reverse order. An empty record makes reads fall back to the
  // relation's own one.
  TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx rltnIdx, TQdbConstRecordBytes record) override {
    Relation& relation = Get(rltnIdx);
    const TQdbConstRecordBytes previous = relation.Current;
    relation.Current = record;
    return previous;
  }

private:
  // Answers null instead of raising, which lets GetColumnDataType report an unknown column
  // quietly; CheckedColumn turns the same null into error 9999 for reads and writes.
  const Column* FindColumnDef(TQdbRltnIdx rltnIdx, int columnNo) {
    if (rltnIdx < 1 || static_cast<size_t>(rltnIdx) > relations_.size()) return nullptr;
    const auto& columns = relations_[static_cast<size_t>(rltnIdx) - 1].Columns;
    if (columnNo < 1 || static_cast<size_t>(columnNo) > columns.size()) return nullptr;
    return &columns[static_cast<size_t>(columnNo) - 1];
  }
  const Column& CheckedColumn(TQdbRltnIdx rltnIdx, int columnNo) {
    const Column* column = FindColumnDef(rltnIdx, columnNo);
    if (column == nullptr) throw EQdbEngine(9999);
    return *column;
  }

  std::vector<Relation> relations_;
};

}  // namespace testing_support
