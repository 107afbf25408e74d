#pragma once
// Table definitions without a database around them: calculations and conditions that only keep
// their texts, a one-column index definition parser and the definition lists of one table. The
// data-file tests and the data-file fuzz target read and write tables with them.
#include <memory>
#include <string>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"

namespace testing_support {


inline std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 128 ? char(c) : '?');
  return out;
}

class TextCalculation : public TQdbCalculation {
public:
  TextCalculation(TQdbExpressionSyntax kind, std::u16string source)
      : TQdbCalculation(std::move(source)), kind_(kind) {}
  TQdbExpressionSyntax GetKind() const override { return kind_; }
  std::unique_ptr<TQdbCalculation> Clone() const override {
    return std::make_unique<TextCalculation>(kind_, FSource);
  }
  void Prepare(TQdbRltnIdx, TQdbPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const TQdbCalculation& other) const override { return other.Source() == FSource; }
  void Calculate(TQdbDataValue&) override {}
  void Calculate(TQdbRltnIdx, TQdbConstRecordBytes, TQdbDataValue&) override {}

private:
  TQdbExpressionSyntax kind_;
};

class TextCondition : public TQdbCondition {
public:
  TextCondition(TQdbExpressionSyntax kind, std::u16string source)
      : TQdbCondition(std::move(source)), kind_(kind) {}
  TQdbExpressionSyntax GetSyntax() const override { return kind_; }
  std::unique_ptr<TQdbCondition> Clone() const override {
    return std::make_unique<TextCondition>(kind_, FSource);
  }
  void Prepare(const TQdbRltnIdxSet&, TQdbRltnIdx, TQdbPrepareOptions) override {}
  void Unprepare() override {}
  bool Evaluate(TQdbRltnIdxSet&) override { return true; }
  bool Evaluate(TQdbRltnIdx, TQdbConstRecordBytes) override { return true; }
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx, std::span<uint8_t>, std::span<uint8_t>) override {
    return -1;
  }

private:
  TQdbExpressionSyntax kind_;
};

// A record-id index definition of one column name as its sort definition.
inline std::unique_ptr<TQdbSortDef> ParseOneColumnSpec(const std::u16string& columnText,
                                                       const TQdbColumnDefs& columns, int16_t) {
  const int index = columns.Find(columnText);
  if (index < 0) return nullptr;
  auto def = std::make_unique<TQdbSortDef>(u"", columnText, true, false);
  const TQdbColumnDef& column = *columns.GetColumnDef(index);
  def->AddLevel(TQdbSortItem{uint8_t(column.GetColumnType()), int16_t(index + 1), column.Size, false});
  return def;
}

// The definition lists of one table.
struct TableDefs {
  TQdbNamedDefs Types;
  TQdbColumnDefs Columns;
  TQdbNamedDefs Checks;
  TQdbNamedDefs Keys;
  TQdbNamedDefs ForeignKeys;
  TQdbTableDefs Refs() { return TQdbTableDefs{&Types, Columns, Checks, Keys, ForeignKeys}; }
};

// Session services whose calculations and conditions only keep their texts.
inline void InstallTextExpressions(TQdbServices& services) {
  services.OnCreateCalculation = [](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCalculation>(new TextCalculation(kind, std::u16string(source)));
  };
  services.OnCreateCondition = [](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCondition>(new TextCondition(kind, std::u16string(source)));
  };
}

}  // namespace testing_support
