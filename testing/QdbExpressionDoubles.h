/*
 * Replaces real expression parsing with simple string splitting over raw record bytes. A layout
 * lists columns with their type and byte position; a condition or calculation keeps its source
 * text until Prepare splits it at the operator and looks the columns up in the layout. Evaluation
 * then reads those columns straight from a record image. The order is therefore: fill the layout,
 * create the object directly, through a factory or through the services, call Prepare, then
 * evaluate. Conditions, calculations, factories and services keep only a pointer or reference to
 * the layout, so it must outlive them all. The scanner works on its own text and needs no layout.
 */
#pragma once
// Test doubles of the language layer, so that tables, checks and computed columns can be
// built and tested before the real expression languages exist:
//   TestCondition    "$COL = literal" (literal: 'text', an integer or a decimal number)
//   TestCalculation  "$A + $B"
//   TestScanner      identifiers, brackets, "=" and single-character symbols
// Both read the columns of a record image described by a TestRecordLayout. The factories
// have the shape the session services hold; TestLanguageServices installs the doubles as
// the language layer and refuses everything else with engine code 187.
// Header-only: a test binary that uses it links engine_foundation.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/text/vnCollation.h"

namespace testing_support {

struct TestColumn {
  std::u16string Name;
  const TQdbDataType* Type = nullptr;
  // Byte offset of the column's data from the start of the record image.
  int Position = 0;
};

// The columns of a test record, found by name under the built-in collation.
class TestRecordLayout {
public:
  // Add every column before preparing an expression: prepared objects keep pointers into the
  // vector, and growing it may move the elements. Names are not checked for duplicates.
  void Add(std::u16string name, const TQdbDataType* type, int position) {
    columns_.push_back(TestColumn{std::move(name), type, position});
  }
  // Raises EQdbEngine 50 ("Unknown identifier") for a name no column has.
  const TestColumn& Find(std::u16string_view name) const {
    // A linear search in insertion order, so of two columns with equal names the first one added
    // wins.
    for (const auto& column : columns_)
      if (CompareTextBuiltIn(column.Name, name) == 0) return column;
    throw EQdbEngine(50, name);
  }

private:
  std::vector<TestColumn> columns_;
};

// A column of a record image as a reference value (read only).
inline TQdbDataValue ColumnValue(const TestColumn& column, TQdbConstRecordBytes record) {
  // The sign is tested first because a negative position would turn into a huge number in the
  // cast. The field must end inside the record: position 4 with size 4 needs 8 bytes, so a record
  // of 7 raises.
  if (column.Position < 0 ||
      static_cast<size_t>(column.Position) + static_cast<size_t>(column.Type->GetDataSize()) >
          record.size())
    RaiseDamagedField(column.Position, column.Type->GetDataSize());
  TQdbDataValue value;
  // The value refers to the record's bytes, so the record must outlive it. The cast only satisfies
  // the signature of SetReference; callers must not write through the value.
  column.Type->SetReference(value, const_cast<uint8_t*>(record.data() + column.Position));
  return value;
}

// Strips spaces only; tabs and line breaks stay. A text of nothing but spaces becomes empty.
inline std::u16string Trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return std::u16string(text);
}

// "$NAME" → NAME; anything else is a syntax error (engine code 25).
inline std::u16string ColumnName(std::u16string_view operand, std::u16string_view source) {
  const std::u16string name = Trimmed(operand);
  // A lone "$" is refused too, since no name would be left. The whole source goes into the error,
  // not just the operand.
  if (name.size() < 2 || name[0] != u'$') throw EQdbEngine(25, source);
  return name.substr(1);
}

class TestCondition : public TQdbCondition {
public:
  TestCondition(TQdbExpressionSyntax syntax, std::u16string source, const TestRecordLayout& layout)
      : TQdbCondition(std::move(source)), syntax_(syntax), layout_(&layout) {}

  // The record that the set-less Evaluate reads.
  void SetCurrentRecord(TQdbConstRecordBytes record) { current_ = record; }

  TQdbExpressionSyntax GetSyntax() const override { return syntax_; }
  std::unique_ptr<TQdbCondition> Clone() const override {
    // The copying constructor is private, so std::make_unique could not reach it. The clone starts
    // unprepared and needs its own Prepare.
    return std::unique_ptr<TQdbCondition>(new TestCondition(*this));
  }
  void Prepare(const TQdbRltnIdxSet&, TQdbRltnIdx primary, TQdbPrepareOptions) override {
    // Splits at the first "=", so a quoted literal may contain further ones. For "$A = 5" the sign
    // is at 3: "$A " gives column A and " 5" gives the literal 5.
    const size_t eq = FSource.find(u'=');
    if (eq == std::u16string::npos) throw EQdbEngine(25, std::u16string_view(FSource));
    column_ = &layout_->Find(ColumnName(std::u16string_view(FSource).substr(0, eq), FSource));
    SetLiteral(Trimmed(std::u16string_view(FSource).substr(eq + 1)));
    rltnIdx_ = primary;
  }
  // Clearing the column is enough, because Evaluate takes a null column_ to mean "not prepared".
  void Unprepare() override { column_ = nullptr; }
  bool Evaluate(TQdbRltnIdxSet& rltnIdxs) override {
    // The relation given to Prepare is added to the caller's set before evaluating, so it is there
    // whether the condition holds or not.
    RltnIdxSetInclude(rltnIdxs, rltnIdx_);
    return Evaluate(rltnIdx_, current_);
  }
  bool Evaluate(TQdbRltnIdx, TQdbConstRecordBytes record) override {
    // Evaluating before Prepare or after Unprepare raises engine code 7.
    if (column_ == nullptr) throw EQdbEngine(7, std::u16string_view(FSource));
    const TQdbDataValue value = ColumnValue(*column_, record);
    // Both types are passed along, so the literal need not have the column's type. Any outcome
    // other than cmpEqual counts as false.
    return TQdbDataType::Compare(value, literal_, column_->Type, literalType_, 0) == cmpEqual;
  }
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx, std::span<uint8_t>,
                                     std::span<uint8_t>) override {
    // Answers -1 for any relation and leaves both bound buffers untouched, so callers get no key
    // range from this condition.
    return -1;
  }

private:
  // Copies the source, syntax and layout only; column, literal, relation and current record keep
  // their initial values until set again.
  TestCondition(const TestCondition& other)
      : TQdbCondition(other), syntax_(other.syntax_), layout_(other.layout_) {}

  void SetLiteral(const std::u16string& text) {
    // Quotes are tested before the decimal point, so '1.5' is text, 1.5 a ctFloat and 15 a
    // ctInt64. The length test stops a single quote character from serving as both opening and
    // closing quote. Doubled quotes inside the text are kept as they are.
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'') {
      literalType_ = TQdbDataType::GetStringType(ctWideString, true, 100, u"", 6);
      literalType_->SetWideString(literal_, text.substr(1, text.size() - 2));
    } else if (text.find(u'.') != std::u16string::npos) {
      literalType_ = TQdbDataType::GetDataType(ctFloat, true, 6);
      literalType_->ConvertFromString(literal_, text);
    } else {
      literalType_ = TQdbDataType::GetDataType(ctInt64, true, 6);
      literalType_->ConvertFromString(literal_, text);
    }
  }

  TQdbExpressionSyntax syntax_;
  const TestRecordLayout* layout_;
  const TestColumn* column_ = nullptr;
  const TQdbDataType* literalType_ = nullptr;
  TQdbDataValue literal_;
  // The relation named as primary in Prepare, reported by the set-taking Evaluate.
  TQdbRltnIdx rltnIdx_ = 0;
  TQdbConstRecordBytes current_;
};

class TestCalculation : public TQdbCalculation {
public:
  TestCalculation(TQdbExpressionSyntax kind, std::u16string source, const TestRecordLayout& layout)
      : TQdbCalculation(std::move(source)), kind_(kind), layout_(&layout) {}

  void SetCurrentRecord(TQdbConstRecordBytes record) { current_ = record; }

  TQdbExpressionSyntax GetKind() const override { return kind_; }
  std::unique_ptr<TQdbCalculation> Clone() const override {
    return std::unique_ptr<TQdbCalculation>(new TestCalculation(*this));
  }
  void Prepare(TQdbRltnIdx rltnIdx, TQdbPrepareOptions) override {
    // Splits at the first "+": in "$A + $B" it is at 3, leaving "$A " and " $B". With a third
    // operand the second name would be "B + $C", which Find raises for unless a column is called
    // that.
    const size_t plus = FSource.find(u'+');
    if (plus == std::u16string::npos) throw EQdbEngine(25, std::u16string_view(FSource));
    const std::u16string_view source(FSource);
    a_ = &layout_->Find(ColumnName(source.substr(0, plus), FSource));
    b_ = &layout_->Find(ColumnName(source.substr(plus + 1), FSource));
    // The result type follows from the two column types; a pair that cannot be added raises code
    // 44 with both type names, as in "type+type".
    FResultType = TQdbDataType::GetResultDataType(dboPlus, a_->Type, b_->Type);
    if (FResultType == nullptr)
      throw EQdbEngine(44, a_->Type->GetQplName() + u"+" + b_->Type->GetQplName());
    // The set is emptied first so that preparing again for another relation does not leave the
    // earlier one in it.
    FUsedRelations = TQdbRltnIdxSet{};
    RltnIdxSetInclude(FUsedRelations, rltnIdx);
  }
  void Unprepare() override {
    // A null a_ is what Calculate tests, so later calls raise until the next Prepare.
    a_ = b_ = nullptr;
    FResultType = nullptr;
  }
  // Compares the source texts exactly: "$A+$B" and "$A + $B" count as different, and the language
  // kind is not considered.
  bool IsSame(const TQdbCalculation& other) const override { return other.Source() == FSource; }
  // The relation number 1 is a filler, as the overload called here ignores that argument.
  void Calculate(TQdbDataValue& result) override { Calculate(1, current_, result); }
  void Calculate(TQdbRltnIdx, TQdbConstRecordBytes record, TQdbDataValue& result) override {
    if (a_ == nullptr) throw EQdbEngine(69, {});
    const TQdbDataValue a = ColumnValue(*a_, record);
    const TQdbDataValue b = ColumnValue(*b_, record);
    // Adds in the type chosen by Prepare, so result has FResultType whatever it held before.
    TQdbDataType::Calculate(dboPlus, a, b, result, a_->Type, b_->Type, FResultType);
  }

private:
  TestCalculation(const TestCalculation& other)
      : TQdbCalculation(other), kind_(other.kind_), layout_(other.layout_) {}

  TQdbExpressionSyntax kind_;
  const TestRecordLayout* layout_;
  const TestColumn* a_ = nullptr;
  const TestColumn* b_ = nullptr;
  TQdbConstRecordBytes current_;
};

inline TQdbCalculationFactory TestCalculationFactory(const TestRecordLayout& layout) {
  // The capture refers to the caller's layout itself, so the factory may be copied and kept for as
  // long as that layout lives. Objects it makes are not yet prepared.
  return [&layout](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCalculation>(
        new TestCalculation(kind, std::u16string(source), layout));
  };
}

inline TQdbConditionFactory TestConditionFactory(const TestRecordLayout& layout) {
  return [&layout](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCondition>(new TestCondition(kind, std::u16string(source), layout));
  };
}

// The engine-language scanner as far as equate-join texts need it: identifiers (a letter,
// "_" or "$", then letters, digits, "_" and "$"), "[", "]", "=" and every other non-blank
// character as a symbol of its own.
class TestScanner : public TQPlScanner {
public:
  // Copies the source, so the caller's text may go away. No token is read yet: call ReadNextToken
  // before looking at the first one.
  void Initialize(std::u16string_view source, std::u16string_view) override {
    source_ = std::u16string(source);
    pos_ = 0;
    type_ = tptNone;
    text_.clear();
  }
  void ReadNextToken(bool) override {
    while (pos_ < source_.size() && source_[pos_] == u' ') ++pos_;
    text_.clear();
    if (pos_ >= source_.size()) {
      // At the end of the text the type is tptNone and the token text is empty; further calls
      // change nothing.
      type_ = tptNone;
      return;
    }
    const char16_t c = source_[pos_];
    // A digit may continue an identifier but not start one. "a1" is one token, while "12" comes
    // out as two symbols, "1" and "2".
    if (IsIdentChar(c) && !(c >= u'0' && c <= u'9')) {
      while (pos_ < source_.size() && IsIdentChar(source_[pos_])) text_ += source_[pos_++];
      type_ = tptIdentifier;
      return;
    }
    text_ = std::u16string(1, source_[pos_++]);
    type_ = c == u'[' ? tptLeftBracket : c == u']' ? tptRightBracket : c == u'=' ? tptEqual : tptBreakingSymbol;
  }
  int TokenType() const override { return type_; }
  const std::u16string& TokenText() const override { return text_; }
  void CheckTokenType(int type) override {
    if (type_ != type) {
      const FormatArg args[] = {FormatArg(std::u16string_view(u"token")), FormatArg(std::u16string_view(text_))};
      // The position passed on is pos_, which already lies behind the refused token.
      throw EQplUnexpectedToken(56, args, u"", source_, 1, int32_t(pos_));
    }
  }
  void SkipToken(int type) override {
    // Checks before moving on, so a mismatch leaves the scanner on the offending token.
    CheckTokenType(type);
    ReadNextToken(false);
  }
  std::u16string ReadToToken(int type) override {
    std::u16string text;
    // Collects from the current token up to, but not including, the wanted one, which stays
    // current. Tokens are joined by one space whatever the source had, so "a.b]" read to the right
    // bracket gives "a . b". If the type never comes, the rest of the text is returned.
    while (type_ != type && type_ != tptNone) {
      if (!text.empty()) text += u' ';
      text += text_;
      ReadNextToken(false);
    }
    return text;
  }

private:
  static bool IsIdentChar(char16_t c) {
    // Every character above 127 counts as a letter, so non-ASCII names stay in one token.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c > 127;
  }

  std::u16string source_;
  // Offset of the first character not yet consumed.
  size_t pos_ = 0;
  int type_ = tptNone;
  std::u16string text_;
};

// The language layer's services as far as the doubles go: calculations and conditions of
// both languages and the scanner; everything else raises engine code 187.
class TestLanguageServices : public TQdbLanguageServices {
public:
  explicit TestLanguageServices(const TestRecordLayout& layout) : layout_(&layout) {}

  // The library belongs to this object, so the reference is valid only as long as the services
  // are.
  TQplLibrary& GetQplLibrary() override { return library_; }
  std::unique_ptr<TQplProgram> CreateProgram() override { Refuse(u"programs"); }
  std::unique_ptr<TQplMachine> CreateMachine() override { Refuse(u"machine"); }
  std::unique_ptr<TQplInterpreter> CreateInterpreter() override { Refuse(u"interpreter"); }
  std::unique_ptr<TQplCompiler> CreateCompiler(TQplDbEnvironment*) override {
    Refuse(u"compiler");
  }
  std::unique_ptr<TQplDbEnvironment> CreateDbEnvironment(TQplLibrary&, TQdbCatalog&) override {
    // A fresh environment on each call; the library and catalog passed in are not used.
    return std::make_unique<TQplDbEnvironment>();
  }
  std::unique_ptr<TQplContext> CreateContext(TQplLibrary&, TQdbAccessorSet*) override {
    Refuse(u"context");
  }
  std::unique_ptr<TQPlScanner> CreateScanner() override { return std::make_unique<TestScanner>(); }
  bool IsValidIdentifier(std::u16string_view) override { Refuse(u"identifiers"); }
  std::u16string ReplaceIdentifier(std::u16string_view, std::u16string_view,
                                   std::u16string_view) override {
    Refuse(u"identifiers");
  }
  std::unique_ptr<TQdbCalculation> CreateQplCalculation(std::u16string_view source,
                                                        TQplInterpreter&, TQplCompiler&,
                                                        TQplContext&,
                                                        TQplDbEnvironment&) override {
    // The factory lives for this call only, yet the result stays valid because it points at the
    // layout, not at the factory. The interpreter, compiler, context and environment are ignored.
    return TestCalculationFactory(*layout_)(tesQarnuPL, source);
  }
  std::unique_ptr<TQdbCalculation> CreateSqlCalculation(std::u16string_view source, TQplContext&,
                                                        TQplDbEnvironment&) override {
    return TestCalculationFactory(*layout_)(tesQarnuSQL, source);
  }
  std::unique_ptr<TQdbCondition> CreateQplCondition(std::u16string_view source,
                                                    TQplInterpreter&, TQplCompiler&,
                                                    TQplContext&, TQplDbEnvironment&) override {
    return TestConditionFactory(*layout_)(tesQarnuPL, source);
  }
  std::unique_ptr<TQdbCondition> CreateSqlCondition(std::u16string_view source, TQplContext&,
                                                    TQplDbEnvironment&) override {
    return TestConditionFactory(*layout_)(tesQarnuSQL, source);
  }
  std::unique_ptr<TQdbCondition> CreateContextCondition(std::u16string_view source,
                                                        TQplContext&,
                                                        TQplDbEnvironment&) override {
    // Built just like an SQL condition, so its syntax reads as tesQarnuSQL; the context is not
    // consulted.
    return TestConditionFactory(*layout_)(tesQarnuSQL, source);
  }
  std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog&) override {
    Refuse(u"statements");
  }
  std::unique_ptr<TQdbQueryExecutionPlan> CreateExecutionPlan(TQdbCatalog&) override {
    Refuse(u"execution plans");
  }

private:
  // Being marked noreturn lets the refusing methods end without a return value.
  [[noreturn]] static void Refuse(std::u16string_view what) { throw EQdbEngine(187, what); }

  const TestRecordLayout* layout_;
  TQplLibrary library_;
};

}  // namespace testing_support
