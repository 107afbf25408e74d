#pragma once
// A data-file test bench: session services that record errors and make calculations,
// conditions, candidate keys and checks that only keep their texts, a temporary folder with
// its file system and page manager, and the definition lists of one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/foundation/EQdbEngine.h"
#include "engine/foundation/QdbCalculation.h"
#include "engine/foundation/QdbCondition.h"
#include "engine/foundation/QdbPageMan.h"
#include "engine/foundation/vnCrypt.h"
#include "engine/foundation/vnFileSystem.h"
#include "engine/storage/QdbDataFile.h"
#include "engine/storage/QdbDefinitions.h"
#include "engine/storage/QdbHeapDataFile.h"
#include "testing/TempDir.h"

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

class KeyDef : public TQdbNamedDef {
public:
  KeyDef(std::u16string name, std::u16string columns, bool primary)
      : TQdbNamedDef(std::move(name)), Columns(std::move(columns)), Primary(primary) {
    // The engine-language form reads back as the plain names.
    if (Columns.rfind(u"${", 0) == 0 && Columns.back() == u'}') Columns = Columns.substr(2, Columns.size() - 3);
  }
  std::unique_ptr<TQdbNamedDef> Clone() const override {
    return std::make_unique<KeyDef>(Name(), Columns, Primary);
  }
  std::u16string Columns;
  bool Primary;
};

class CheckDef : public TQdbNamedDef {
public:
  CheckDef(std::u16string name, std::unique_ptr<TQdbCondition> condition)
      : TQdbNamedDef(std::move(name)), Condition(std::move(condition)) {}
  std::unique_ptr<TQdbNamedDef> Clone() const override {
    return std::make_unique<CheckDef>(Name(), Condition ? Condition->Clone() : nullptr);
  }
  std::unique_ptr<TQdbCondition> Condition;
};

class RecordingServices : public TQdbDataFileServices {
public:
  int16_t SetLastError(int16_t code, std::span<const FormatArg> args) override {
    LastCode = code;
    LastMessage = EQdbEngine(code, args).Message();
    return int16_t(-code);
  }
  int16_t SetLastError(const EQdbEngine& e) override {
    LastCode = e.Code();
    LastMessage = e.Message();
    return int16_t(-e.Code());
  }
  static TQdbExpressionSyntax Kind(std::u16string_view& text, int16_t level) {
    if (level >= 5 && !text.empty() && text[0] == u'@') {
      text.remove_prefix(1);
      return tesQarnuPL;
    }
    return level >= 5 ? tesQarnuSQL : tesQarnuPL;
  }
  std::unique_ptr<TQdbCalculation> CreateCalculation(std::u16string_view text, int16_t level) override {
    const TQdbExpressionSyntax kind = Kind(text, level);
    return std::make_unique<TextCalculation>(kind, std::u16string(text));
  }
  std::unique_ptr<TQdbCondition> CreateCondition(std::u16string_view text, int16_t level) override {
    const TQdbExpressionSyntax kind = Kind(text, level);
    return std::make_unique<TextCondition>(kind, std::u16string(text));
  }
  std::unique_ptr<TQdbNamedDef> CreateCandidateKeyDef(std::u16string name, std::u16string_view columns,
                                                      bool primary) override {
    return std::make_unique<KeyDef>(std::move(name), std::u16string(columns), primary);
  }
  bool IsPrimaryKey(const TQdbNamedDef& def) const override {
    return dynamic_cast<const KeyDef&>(def).Primary;
  }
  std::u16string KeyColumnNamesStr(const TQdbNamedDef& def) const override {
    return dynamic_cast<const KeyDef&>(def).Columns;
  }
  std::u16string KeyColumnNamesQdb(const TQdbNamedDef& def) const override {
    return u"${" + dynamic_cast<const KeyDef&>(def).Columns + u"}";
  }
  // The vector keeps the specification's text after a marker word, enough to come back.
  std::array<uint8_t, 50> RecordIdIndexVector(const std::u16string& spec, const TQdbColumnDefs&,
                                              int16_t) override {
    std::array<uint8_t, 50> v{};
    v[0] = 0xAB;
    v[1] = uint8_t(std::min<size_t>(spec.size(), 40));
    for (size_t i = 0; i < v[1]; ++i) v[2 + i] = uint8_t(spec[i]);
    return v;
  }
  std::u16string RecordIdIndexSpec(std::span<const uint8_t, 50> v, const TQdbColumnDefs&,
                                   int16_t) override {
    if (v[0] != 0xAB) throw EQdbEngine(134);
    return std::u16string(v.begin() + 2, v.begin() + 2 + v[1]);
  }
  std::unique_ptr<TQdbNamedDef> CreateCheckDef(std::u16string name,
                                               std::unique_ptr<TQdbCondition> condition) override {
    return std::make_unique<CheckDef>(std::move(name), std::move(condition));
  }
  const TQdbCondition* CheckCondition(const TQdbNamedDef& def) const override {
    return dynamic_cast<const CheckDef&>(def).Condition.get();
  }

  int16_t LastCode = 0;
  std::u16string LastMessage;
};

// The definition lists of one table.
struct TableDefs {
  TQdbNamedDefs Types;
  TQdbColumnDefs Columns;
  TQdbNamedDefs Checks;
  TQdbNamedDefs Keys;
  TQdbNamedDefs ForeignKeys;
  TQdbTableDefs Refs() { return TQdbTableDefs{&Types, Columns, Checks, Keys, ForeignKeys}; }
};

class DataFileBench : public ::testing::Test {
protected:
  DataFileBench() { fs.SetBaseDirectory(dir.path16()); }

  std::unique_ptr<TQdbHeapDataFile> MakeFile(const std::string& name) {
    auto storage = std::make_unique<TQdbClientStorage>(pm, fs, 1, nullptr);
    storage->SetName(dir.file16(name));
    return std::make_unique<TQdbHeapDataFile>(services, std::move(storage));
  }

  TempDir dir;
  TvnOSFileSystem fs;
  TQdbPageManager pm;
  RecordingServices services;
};

}  // namespace testing_support
