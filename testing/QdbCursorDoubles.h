#pragma once
// Doubles for cursor tests, on top of the catalogue doubles (QdbCatalogDoubles.h):
//   TestQplContext      an evaluation context: the accessor set it evaluates over
//   TestBlockCompiler   statement blocks "$Column := literal; ..." compiled for the one
//                       relation the compile environment allows
//   TestInterpreter     runs such a block on the context's accessor of that relation
//   TestExecutionPlan   the records the link model connects: a nested walk down the chain
//                       from the pinned primary relation, each level ranged on its own link
//                       index by the key its parent record gives; a failure to move other
//                       than the end of the records raises EQdbEngine
//   CursorLanguage      the language doubles with the above installed
//   TestCursorSession   a cursor's session over a catalogue
//   CursorBench         the catalogue fixture opened on a directory database with "Authors"
//                       and "Books", a cursor session and helpers to make cursors
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "testing/QdbCatalogDoubles.h"

namespace testing_support {

class TestQplContext : public TQplContext {
public:
  explicit TestQplContext(TQdbAccessorSet* accessors) : accessors_(accessors) {}
  void SetAccessors(TQdbAccessorSet* accessors) override { accessors_ = accessors; }
  TQdbAccessorSet* Accessors() const { return accessors_; }

private:
  TQdbAccessorSet* accessors_;
};

// "$Name := 'text'" or "$Name := 123", separated by ";". The tokens are the relation index
// (two bytes) followed by the block's UTF-16 text.
class TestBlockCompiler : public TQplCompiler {
public:
  struct Assignment {
    std::u16string Column;
    std::u16string Value;
  };
  // The assignments of a block; EQdbEngine 25 for anything else.
  static std::vector<Assignment> Parse(std::u16string_view block) {
    std::vector<Assignment> assignments;
    while (!block.empty()) {
      const size_t end = std::min(block.find(u';'), block.size());
      const std::u16string_view statement = block.substr(0, end);
      const size_t assign = statement.find(u":=");
      if (assign == std::u16string_view::npos) throw EQdbEngine(25, statement);
      std::u16string value = Trimmed(statement.substr(assign + 2));
      if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') value = value.substr(1, value.size() - 2);
      assignments.push_back({ColumnName(statement.substr(0, assign), statement), value});
      block.remove_prefix(std::min(end + 1, block.size()));
    }
    return assignments;
  }

  void Compile(const std::vector<TQplUnitSource>&, std::u16string_view, TQplProgram&, TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"units");
  }
  void CompileBlock(int, std::u16string_view source, TQdbRltnIdxSet& used, TQplTokens& tokens, TQplProgram*,
                    TQplDbEnvironment* environment) override {
    Parse(source);
    TQdbRltnIdx rltnIdx = 0;
    for (int i = 1; i <= kMaxRltnIdx && rltnIdx == 0; ++i)
      if (environment && RltnIdxSetContains(environment->FAvailableRltnIdxs, i)) rltnIdx = TQdbRltnIdx(i);
    RltnIdxSetInclude(used, rltnIdx);
    tokens = {uint8_t(rltnIdx & 0xFF), uint8_t(rltnIdx >> 8)};
    for (char16_t c : source) tokens.insert(tokens.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  }
  const TQdbDataType* CompileScalarExpression(int, std::u16string_view, TQdbRltnIdxSet&, TQplTokens&, TQplProgram*,
                                              TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"expressions");
  }
  void CompileBooleanExpression(int, std::u16string_view, TQplTokens&, TQdbRltnIdxSet&, TQdbPrepareOptions,
                                TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"conditions");
  }
};

class TestInterpreter : public TQplInterpreter {
public:
  void EvaluateStatements(const TQplTokens& tokens, TQplContext& context) override {
    const TQdbRltnIdx rltnIdx = TQdbRltnIdx(tokens.at(0) | (tokens.at(1) << 8));
    std::u16string block;
    for (size_t i = 2; i + 1 < tokens.size(); i += 2) block += char16_t(tokens[i] | (tokens[i + 1] << 8));
    TQdbAccessor* accessor = static_cast<TestQplContext&>(context).Accessors()->GetAccessor(rltnIdx);
    for (const auto& [column, value] : TestBlockCompiler::Parse(block)) {
      const int16_t field = accessor->Relation().FindColumn(column, false);
      if (field < 1) throw EQdbEngine(50, std::u16string_view(column));
      if (accessor->SetAsStringW(field, value, false).Failed()) throw EQdbEngine(kNonCriticalEngineError);
    }
    ++Runs;
  }
  int Runs = 0;
};

class TestExecutionPlan : public TQdbQueryExecutionPlan {
public:
  explicit TestExecutionPlan(TQdbCatalog& catalog) : catalog_(catalog) {}

  void InitFromAdlModel(TQdbAdlModel& model, TQplContext& context, const TQdbRltnIdxSet& used) override {
    model_ = &model;
    accessors_ = static_cast<TestQplContext&>(context).Accessors();
    chain_ = {model.PrimaryRltnIdx()};
    for (bool added = true; added;) {
      added = false;
      for (TQdbRltnIdx r = 1; r <= kMaxRltnIdx && !added; ++r)
        if (RltnIdxSetContains(used, r) && std::find(chain_.begin(), chain_.end(), r) == chain_.end() &&
            model.GetParentRltnIdx(r) == chain_.back()) {
          chain_.push_back(r);
          added = true;
        }
    }
    TQdbRltnIdxVector order{};
    std::copy(chain_.begin(), chain_.end(), order.begin());
    accessors_->SetOrder(order);
  }
  TQdbAccessor* GetAccessor(TQdbRltnIdx rltnIdx) override {
    return std::find(chain_.begin(), chain_.end(), rltnIdx) != chain_.end() ? accessors_->GetAccessor(rltnIdx) : nullptr;
  }
  void SetFixedRecord(TQdbRltnIdx rltnIdx, int32_t recNo) override {
    if (rltnIdx == chain_.front()) fixed_ = recNo;
  }
  void Reset() override { started_ = false; }
  bool FindNext() override {
    const int last = int(chain_.size()) - 1;
    int level = started_ ? last : 0;
    bool found = started_ ? Step(level) : Start(level);
    started_ = true;
    for (;;) {
      if (found && level == last) return true;
      if (found) {
        found = Start(++level);
      } else {
        if (level == 0) return false;
        found = Step(--level);
      }
    }
  }

private:
  TQdbAccessor& At(int level) { return *accessors_->GetAccessor(chain_[size_t(level)]); }
  bool Start(int level) {
    TQdbAccessor& accessor = At(level);
    if (level == 0) return Moved(fixed_ > 0 ? accessor.GotoRecord(fixed_).Number() : accessor.First().Number());
    TQdbAccessor& parent = At(level - 1);
    const TQdbRltnIdx child = chain_[size_t(level)];
    const TQdbIndexNo own = model_->GetOwnLinkIndexNo(child);
    TQdbRelation& relation = accessor.Relation();
    if (own < 0 || !relation.CheckIndexOpen(own, true)) return false;
    const TQdbSortDef& ownDef = *relation.GetIndexFile(own)->IndexDef();
    const std::unique_ptr<TQdbSortDef> parentDef = model_->GetParentLinkIndexVector(child);
    std::vector<uint8_t> lower(size_t(relation.GetIndexFile(own)->IndSize())), upper(lower.size());
    catalog_.CalcForeignKeyIndexInfo(parent.Relation(), relation, lower, 1, parent.RecordPtr(), ownDef, *parentDef);
    catalog_.CalcForeignKeyIndexInfo(parent.Relation(), relation, upper, INT32_MAX, parent.RecordPtr(), ownDef,
                                     *parentDef);
    accessor.SetAccess(own, false);
    accessor.SetRange(lower, upper);
    return Moved(accessor.First().Number());
  }
  bool Step(int level) { return level > 0 && Moved(At(level).Next().Number()); }
  // As the real plan: the end of the records is no error, any other failure raises.
  static bool Moved(int16_t result) {
    if (result < 0 && result != -19) throw EQdbEngine(int16_t(-result));
    return result == 0;
  }

  TQdbCatalog& catalog_;
  TQdbAdlModel* model_ = nullptr;
  TQdbAccessorSet* accessors_ = nullptr;
  std::vector<TQdbRltnIdx> chain_;
  int32_t fixed_ = 0;
  bool started_ = false;
};

class CursorLanguage : public TestLanguageServices {
public:
  using TestLanguageServices::TestLanguageServices;
  std::unique_ptr<TQplContext> CreateContext(TQplLibrary&, TQdbAccessorSet* accessors) override {
    return std::make_unique<TestQplContext>(accessors);
  }
  std::unique_ptr<TQplCompiler> CreateCompiler(TQplDbEnvironment*) override {
    return std::make_unique<TestBlockCompiler>();
  }
  std::unique_ptr<TQplInterpreter> CreateInterpreter() override { return std::make_unique<TestInterpreter>(); }
  std::unique_ptr<TQdbQueryExecutionPlan> CreateExecutionPlan(TQdbCatalog& catalog) override {
    ++Plans;
    return std::make_unique<TestExecutionPlan>(catalog);
  }
  int Plans = 0;
};

class TestCursorSession : public IQdbCursorSession {
public:
  TestCursorSession(TQdbServices& services, TQdbCatalog& catalog)
      : services_(services),
        catalog_(catalog),
        environment_(LanguageServices().CreateDbEnvironment(LanguageServices().GetQplLibrary(), catalog)),
        context_(LanguageServices().CreateContext(LanguageServices().GetQplLibrary(), &catalog.AccessorSet())),
        compiler_(LanguageServices().CreateCompiler(nullptr)),
        interpreter_(LanguageServices().CreateInterpreter()) {}
  ~TestCursorSession() override { CursorTable().RemoveSession(*this); }

  int16_t Handle() const override { return services_.SessionHdl(); }
  TQdbServices& Services() const override { return services_; }
  TQdbCatalog& Catalog() const override { return catalog_; }
  TQplDbEnvironment& DbEnvironment() const override { return *environment_; }
  TQplContext& Context() const override { return *context_; }
  TQplCompiler& Compiler() const override { return *compiler_; }
  TQplInterpreter& Interpreter() const override { return *interpreter_; }
  bool CtrlU() const override { return ctrlU_; }
  void SetCtrlU(bool value) override { ctrlU_ = value; }

private:
  TQdbServices& services_;
  TQdbCatalog& catalog_;
  std::unique_ptr<TQplDbEnvironment> environment_;
  std::unique_ptr<TQplContext> context_;
  std::unique_ptr<TQplCompiler> compiler_;
  std::unique_ptr<TQplInterpreter> interpreter_;
  bool ctrlU_ = false;
};

// "Authors": 1 Id (record id), 2 Name (wide string 40).
// "Books": 1 Id (record id), 2 Title (wide string 40), 3 Year (long integer), 4 AuthorId
// (long integer), 5 Notes (memo), 6 Author (link to Authors), 7 Summary (wide memo);
// indexes ByYear and ByTitle.
// Both tables carry their record-id indexes. The session's conditions are the language
// doubles over the columns of Books.
class CursorBench : public CatalogFixture {
public:
  explicit CursorBench(int16_t sessionHdl = 7) : CatalogFixture(sessionHdl) {
    WriteAuthors();
    WriteBooks();
    services.OnCreateCondition = TestConditionFactory(layout);
    InstallLanguageServices(&cursorLanguage);
    catalog.Location = dir.path16();
    catalog.Open();
    books = OpenTable(u"Books");
    authors = catalog.FindRltnIdx(u"Authors");
    for (int16_t c = 1; c <= Books().GetColumnCount(); ++c)
      layout.Add(Books().GetFieldName(c), Books().GetColumnDef(c)->DataType, Books().GetFieldPos(c));
    session = std::make_unique<TestCursorSession>(services, catalog);
  }
  ~CursorBench() { session.reset(); }

  // Opens a table of the folder (with its record-id indexes, made with the table first):
  // its relation index.
  TQdbRltnIdx OpenTable(const std::u16string& name) {
    const int32_t index = catalog.OpenTable(name, u"", 0x0F, true, false, false).Number();
    EXPECT_GT(index, 0) << Text(services.LastErrorMsg());
    return TQdbRltnIdx(index);
  }
  TQdbRelation& Books() { return *catalog.GetRelation(books); }
  TQdbRelation& Authors() { return *catalog.GetRelation(authors); }

  // A cursor in the table on a relation, opened: its handle.
  int16_t NewCursor(TQdbRltnIdx rltnIdx, const std::u16string& name = u"Test") {
    return CursorTable().Add([&](int16_t handle) {
      auto cursor = std::make_unique<TQdbCursor>(handle, *session, rltnIdx, name);
      cursor->Open();
      return cursor;
    });
  }
  TQdbCursor& Cursor(int16_t handle) { return *CursorTable().Get(handle); }
  void DeleteCursor(int16_t handle) {
    if (std::unique_ptr<TQdbCursor> cursor = CursorTable().Remove(handle)) cursor->Close();
  }

  // Appends books through the relation; their record numbers.
  std::vector<int32_t> AddBooks(const std::vector<std::tuple<std::u16string, int32_t, int32_t>>& rows) {
    std::vector<int32_t> numbers;
    TQdbRelation& relation = Books();
    for (const auto& [title, year, author] : rows) {
      std::vector<uint8_t> record(size_t(relation.GetRecordSize()), 0);
      relation.InitRecord(record, true);
      relation.SetWideString(record, 2, title, false);
      relation.SetInt32(record, 3, year, false);
      relation.SetInt32(record, 4, author, false);
      numbers.push_back(relation.AppendRecord(record, {}).Number());
    }
    return numbers;
  }
  // Records 1 to 6: Dune 1965 (author 1), Emma 1815 (2), Ulysses 1922 (3), Beloved 1987
  // (2), Kim 1901 (1), Persuasion 1817 (2). By year: 2 6 5 3 1 4; by title: 4 1 2 5 6 3.
  void AddSixBooks() {
    AddBooks({{u"Dune", 1965, 1}, {u"Emma", 1815, 2}, {u"Ulysses", 1922, 3},
              {u"Beloved", 1987, 2}, {u"Kim", 1901, 1}, {u"Persuasion", 1817, 2}});
  }
  std::vector<int32_t> AddAuthors(const std::vector<std::u16string>& names) {
    std::vector<int32_t> numbers;
    TQdbRelation& relation = Authors();
    for (const std::u16string& name : names) {
      std::vector<uint8_t> record(size_t(relation.GetRecordSize()), 0);
      relation.InitRecord(record, true);
      relation.SetWideString(record, 2, name, false);
      numbers.push_back(relation.AppendRecord(record, {}).Number());
    }
    return numbers;
  }
  // The record numbers a cursor walks from First with Next.
  static std::vector<int32_t> Walk(TQdbCursor& cursor) {
    std::vector<int32_t> seen;
    for (bool more = cursor.First().Succeeded(); more; more = cursor.Next().Succeeded())
      seen.push_back(cursor.RecordNo());
    return seen;
  }
  std::u16string Title(TQdbCursor& cursor) {
    std::u16string title;
    cursor.Accessor().GetAsString(2, title);
    return title;
  }
  int32_t Year(TQdbCursor& cursor) {
    int32_t year = 0;
    cursor.Accessor().ReadInt32(3, year);
    return year;
  }

  CursorLanguage cursorLanguage{layout};
  std::unique_ptr<TestCursorSession> session;
  TQdbRltnIdx books = 0;
  TQdbRltnIdx authors = 0;

private:
  template <class Define>
  void WriteWithIds(const std::u16string& name, Define define,
                    const std::vector<std::pair<std::u16string, std::u16string>>& indexes) {
    WriteTable(name, [&](TQdbColumnDefs& c) {
      IdColumn(c);
      define(c);
    }, indexes);
  }
  void WriteAuthors() {
    WriteWithIds(u"Authors", [](TQdbColumnDefs& c) { TextColumn(c, u"Name"); }, {});
  }
  void WriteBooks() {
    WriteWithIds(u"Books", [](TQdbColumnDefs& c) {
      TextColumn(c, u"Title");
      IntColumn(c, u"Year");
      IntColumn(c, u"AuthorId");
      c.Add(u"Notes", TQdbDataType::GetDataType(ctMemo, false, 6), 0);
      AdlColumn(c, u"Author", u"Authors");
      c.Add(u"Summary", TQdbDataType::GetDataType(ctWideMemo, false, 6), 0);
    }, {{u"ByYear", u"Year"}, {u"ByTitle", u"Title"}});
  }
};

}  // namespace testing_support
