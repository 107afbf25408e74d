#pragma once
// Doubles for tests of the flat engine interface, on top of the cursor doubles:
//   TestStatement      an SQL statement as the language layer reports one: a text with "!"
//                      is a syntax error at that column (SqlSyntax, error recorded);
//                      parameters by name (DuplicateIdentifier for a second declaration,
//                      InvalidIdentifier and error 50 for an unknown one); Prepare of no text
//                      fails; Execute SqlExecution before Prepare, else RowsAffected; a text starting
//                      with "SELECT" is a query whose result is ResultRltnIdx with
//                      ResultIndexNo
//   InterfaceLanguage  the cursor language with statements, keeping the ones it made
//   TestExpressionCompiler  scalar expressions and conditions compiled to their text
//   InterfaceBench     the cursor bench under a session handle, with the statement language
//                      and the expression compiler
//   TestLocalSession   a local session of the session list over an InterfaceBench made by
//                      Initialize
//   InterfaceFixture   a test with one registered local session; its relation handles
//   RelationColumnFixture  the fixture with a table that has a relation column
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/api/QdbStatementList.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbSession.h"
#include "testing/QdbCursorDoubles.h"
#include "testing/QdbReportRows.h"

namespace testing_support {

class TestStatement : public TQdbStatement {
public:
  explicit TestStatement(TQdbCatalog& catalog) : catalog_(catalog) {}

  void SetCompatibility(int) override {}
  void SetCursorType(TQdbCursorType type) override { CursorType = type; }
  TQdbInterfaceResult SetText(std::u16string_view text) override {
    Text.clear();
    prepared_ = false;
    if (const size_t bad = text.find(u'!'); bad != std::u16string_view::npos) {
      row_ = 1;
      col_ = int32_t(bad + 1);
      catalog_.Services().SetLastError(TQdbEngineCode::ExpectedButFound, {FormatArg(std::u16string_view(u"!")), FormatArg(std::u16string_view(u""))});
      return TQdbResultCode::SqlSyntax;
    }
    Text = text;
    return TQdbInterfaceResult::Success();
  }
  int32_t ErrorRow() const override { return row_; }
  int32_t ErrorCol() const override { return col_; }
  TQdbEngineResult AddParameter(std::u16string_view name, int16_t, int32_t) override {
    if (Params.count(std::u16string(name))) return TQdbEngineCode::DuplicateIdentifier;
    Params[std::u16string(name)] = Value{};
    return TQdbEngineResult::Success();
  }
  void ClearParams() override {
    for (auto& [name, value] : Params) value = Value{};
  }
  TQdbInterfaceResult SetParamValue(std::u16string_view name, std::span<const uint8_t> value,
                                    int32_t size) override {
    const auto found = Params.find(std::u16string(name));
    if (found == Params.end()) {
      catalog_.Services().SetLastError(TQdbEngineCode::UnknownIdentifier, name);
      return TQdbResultCode::InvalidIdentifier;
    }
    found->second = size == -1 ? Value{true, {}} : Value{false, std::vector<uint8_t>(value.begin(), value.end())};
    return TQdbInterfaceResult::Success();
  }
  TQdbEngineResult Prepare() override {
    prepared_ = !Text.empty();
    return prepared_ ? TQdbEngineResult::Success() : TQdbEngineResult(TQdbEngineCode::FeatureNotSupported);
  }
  void Unprepare() override { prepared_ = false; }
  void SetReleasable(bool Value) override { Releasable = Value; }
  TQdbInterfaceResult Execute() override {
    return prepared_ ? TQdbInterfaceResult::Success(RowsAffected) : TQdbInterfaceResult(TQdbResultCode::SqlExecution);
  }
  TQdbRltnIdx GetResultRltnIdx() const override { return IsQuery() ? ResultRltnIdx : 0; }
  TQdbIndexNo GetResultIndexNo() const override { return IsQuery() ? ResultIndexNo : 0; }

  struct Value {
    bool Null = false;
    std::vector<uint8_t> Bytes;
  };
  std::u16string Text;
  bool Releasable = false;
  TQdbCursorType CursorType = tctUnspecified;
  std::map<std::u16string, Value> Params;
  int32_t RowsAffected = 0;
  TQdbRltnIdx ResultRltnIdx = 0;
  TQdbIndexNo ResultIndexNo = -1;

private:
  bool IsQuery() const { return Text.rfind(u"SELECT", 0) == 0; }

  TQdbCatalog& catalog_;
  int32_t row_ = 0;
  int32_t col_ = 0;
  bool prepared_ = false;
};

class InterfaceLanguage : public CursorLanguage {
public:
  using CursorLanguage::CursorLanguage;
  std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog& catalog) override {
    auto statement = std::make_unique<TestStatement>(catalog);
    Made.push_back(statement.get());
    return statement;
  }
  std::vector<TestStatement*> Made;  // may hold freed statements: look at the last ones
};

// Statement blocks as TestBlockCompiler compiles them; scalar expressions and conditions as
// their UTF-16 text: a number is a LongInt expression, any other text a WideString one. A
// text with "?" does not compile (EQdbEngine 7), one with "#" fails with the silent engine
// exception (its error already recorded). The relations the environment allowed at the last
// compilation are kept.
class TestExpressionCompiler : public TestBlockCompiler {
public:
  const TQdbDataType* CompileScalarExpression(int, std::u16string_view source, TQdbRltnIdxSet&, TQplTokens& tokens,
                                              TQplProgram*, TQplDbEnvironment* environment) override {
    Compile(source, tokens, environment);
    const bool number = !source.empty() && source.find_first_not_of(u"0123456789") == std::u16string_view::npos;
    return number ? TQdbDataType::GetDataType(ctLongInt, true, 6)
                  : TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6);
  }
  void CompileBooleanExpression(int, std::u16string_view source, TQplTokens& tokens, TQdbRltnIdxSet&,
                                TQdbPrepareOptions, TQplDbEnvironment* environment) override {
    Compile(source, tokens, environment);
  }
  TQdbRltnIdxSet LastAvailable{};

private:
  void Compile(std::u16string_view source, TQplTokens& tokens, TQplDbEnvironment* environment) {
    if (environment) LastAvailable = environment->FAvailableRltnIdxs;
    if (source.find(u'?') != std::u16string_view::npos) throw EQdbEngine(7, source);
    if (source.find(u'#') != std::u16string_view::npos) throw EQdbEngine(kNonCriticalEngineError);
    tokens.clear();
    for (char16_t c : source) tokens.insert(tokens.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  }
};

class InterfaceBench : public CursorBench {
public:
  explicit InterfaceBench(int16_t sessionHdl) : CursorBench(sessionHdl) { InstallLanguageServices(&language); }
  ~InterfaceBench() { InstallLanguageServices(&cursorLanguage); }
  InterfaceLanguage language{layout};
  TestExpressionCompiler compiler;
};

class TestLocalSession : public TQdbSession, public IQdbCursorSession {
public:
  ~TestLocalSession() override { Uninitialize(); }
  bool GetIsOpen() override { return bench_ != nullptr; }
  TQdbInterfaceResult Initialize(int16_t sessionHdl) override {
    bench_ = std::make_unique<InterfaceBench>(sessionHdl);
    return TQdbInterfaceResult::Success();
  }
  void Uninitialize() override {
    CursorTable().RemoveSession(*this);
    bench_.reset();
  }
  InterfaceBench& Bench() { return *bench_; }

  int16_t Handle() const override { return bench_->services.SessionHdl(); }
  TQdbServices& Services() const override { return bench_->services; }
  TQdbCatalog& Catalog() const override { return bench_->catalog; }
  TQplDbEnvironment& DbEnvironment() const override { return bench_->session->DbEnvironment(); }
  TQplContext& Context() const override { return bench_->session->Context(); }
  TQplCompiler& Compiler() const override { return bench_->compiler; }
  TQplInterpreter& Interpreter() const override { return bench_->session->Interpreter(); }
  bool CtrlU() const override { return bench_->session->CtrlU(); }
  void SetCtrlU(bool value) override { bench_->session->SetCtrlU(value); }

private:
  std::unique_ptr<InterfaceBench> bench_;
};

// Registers and initialises a local session of the doubles: its handle.
inline int16_t AddTestLocalSession() {
  const int16_t handle = SessionList().AddSession(std::make_unique<TestLocalSession>());
  if (handle > 0) GetSessionByHandle(handle)->Initialize(handle);
  return handle;
}

// A relation in memory (report rows) in a catalogue slot: a relation that is no base table.
class MemoryCatalogTable : public IQdbCatalogTable {
public:
  explicit MemoryCatalogTable(TQdbServices& services) : rows_(services) {}
  TQdbRelation& Relation() override { return rows_; }
  void SetFileName(const std::u16string&, bool) override {}
  void SetKey(const std::u16string&) override {}
  std::u16string GetKey() override { return {}; }
  TQdbEncryptionMethod GetEncryptionMethod() override { return temNone; }
  void CheckUnlock(uint32_t) override {}
  TQdbEngineResult CommitModifications() override { return TQdbEngineResult::Success(); }
  TQdbEngineResult UndoModifications() override { return TQdbEngineResult::Success(); }

private:
  struct Rows : ReportRows {
    using ReportRows::ReportRows;
    bool GetActive() override { return true; }
    TQdbSortDef* GetNativeSortDef() override { return nullptr; }
  } rows_;
};

class InterfaceFixture : public ::testing::Test {
protected:
  void SetUp() override { sessHdl = AddTestLocalSession(); }
  void TearDown() override { RemoveSession(sessHdl); }
  static void RemoveSession(int16_t handle) {
    StatementList().RemoveSession(handle);
    SessionList().DeleteSession(handle);
  }

  TestLocalSession& Session() { return dynamic_cast<TestLocalSession&>(*GetSessionByHandle(sessHdl)); }
  InterfaceBench& Bench() { return Session().Bench(); }
  int16_t BooksHdl() { return TRelationList::CalcRltnHdl(sessHdl, Bench().books); }
  int16_t AuthorsHdl() { return TRelationList::CalcRltnHdl(sessHdl, Bench().authors); }
  // The handle of a relation in memory added to the session's catalogue.
  int16_t MemoryHdl() {
    const int32_t index = Bench().catalog.AddRelation(std::make_unique<MemoryCatalogTable>(Bench().services)).Number();
    EXPECT_GT(index, 0) << LastError();
    return TRelationList::CalcRltnHdl(sessHdl, TQdbRltnIdx(index));
  }
  std::string LastError() { return CatalogBench::Text(Bench().services.LastErrorMsg()); }

  int16_t sessHdl = 0;
};

// A relation column: Shelves (1 Id, 2 Name, 3 Tags: a relation column to Tags) with its
// relation table Shelves!rel_Tags (1 O-Shelves, 2 R-Tags; link indexes 0 and 1), opened with
// Tags; two shelves appended through the cursor "shelves".
class RelationColumnFixture : public InterfaceFixture {
protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    auto& bench = Bench();
    // Each table makes its record-id or link indexes first.
    bench.WriteTable(u"Tags", [](TQdbColumnDefs& c) {
      CatalogBench::IdColumn(c);
      CatalogBench::TextColumn(c, u"Name");
    });
    bench.WriteTable(u"Shelves", [](TQdbColumnDefs& c) {
      CatalogBench::IdColumn(c);
      CatalogBench::TextColumn(c, u"Name");
      CatalogBench::AdlColumn(c, u"Tags", u"Tags", ctRelation);
    });
    bench.WriteTable(u"Shelves!rel_Tags", [](TQdbColumnDefs& c) {
      CatalogBench::AdlColumn(c, u"O-Shelves", u"Shelves");
      CatalogBench::AdlColumn(c, u"R-Tags", u"Tags");
    });
    TQdbCatalog& catalog = bench.catalog;
    const int32_t shelvesIdx = catalog.OpenTable(u"Shelves", u"", 0x0F, true, false, false).Number();
    ASSERT_GT(shelvesIdx, 0) << LastError();
    relTable = catalog.FindRelation(u"Shelves!rel_Tags");
    ASSERT_NE(relTable, nullptr);
    shelvesHdl = TRelationList::CalcRltnHdl(sessHdl, TQdbRltnIdx(shelvesIdx));
    shelves = QdbTableCreate(shelvesHdl, u"shelves");
    ASSERT_GT(shelves, 0);
    TQdbRelation& relation = *catalog.GetRelation(TQdbRltnIdx(shelvesIdx));
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(QdbTableAppend(shelves), 0);
      ASSERT_EQ(QdbTableAppendConfirm(shelves), 0);
    }
    recordSize = relation.GetRecordSize();
  }
  void TearDown() override {
    QdbTableDelete(shelves);
    InterfaceFixture::TearDown();
  }
  // The (owner, target) pairs of the relation table in record order.
  std::vector<std::pair<int32_t, int32_t>> Entries() {
    std::vector<std::pair<int32_t, int32_t>> entries;
    std::vector<uint8_t> record(size_t(relTable->GetRecordSize()), 0);
    for (int32_t n = relTable->GetFirstRecordNo(); n > 0; n = relTable->GetNextRecordNo(n)) {
      relTable->ReadRecord(n, record);
      int32_t owner = 0, target = 0;
      relTable->GetLink(record, 1, owner);
      relTable->GetLink(record, 2, target);
      entries.emplace_back(owner, target);
    }
    return entries;
  }

  int16_t shelvesHdl = 0;
  int16_t shelves = 0;
  int32_t recordSize = 0;
  TQdbRelation* relTable = nullptr;
};

}  // namespace testing_support
