#pragma once
// The engine's side of the SQL benchmarks: a directory database (or, when asked, a single-file
// database) of a local session in a folder of its own, with the SQL language services installed, the page cache given, and no
// syncing unless asked (its journal in the fast mode, which syncs nothing); its tables are made by the
// table creator, and its statements are the SQL statements the handle interface's statement
// handles run, with typed parameters, their results read through an accessor as a result
// table's cursor reads them. A statement keeps its reading accessor between executions, as a
// program keeps its result table open between the executions of a prepared query (SQLite's
// side steps its prepared statement again).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchJournal.h"
#include "bench/SqlResults.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "platform/rtl/Unicode.h"

namespace sql_bench {

// A column besides the record id "Id" every table begins with: 'i' a 32-bit integer, 't' a
// text of `length` characters; all nullable.
struct ColumnSpec {
  std::u16string name;
  char kind;
  int length = 0;
};
struct IndexSpec {
  std::u16string name, text;
  bool unique = false;
};

class EngineSqlSession {
public:
  explicit EngineSqlSession(int32_t cacheKB, bool singleFile = false) : singleFile_(singleFile) {
    InstallLanguageServices(&services_);
    session_.Initialize(1);
    session_.Services().SetPrivateDir(dir_.path16() + u"/private");
    std::filesystem::create_directories(dir_.file("private"));
    if (singleFile) {
      Catalog().Location = dir_.path16() + u"/db.qdbd";
      ok_ = session_.CreateDatabase(dbtSingleFile, Catalog().Location, tmlUnmanaged, temNone, u"").Succeeded();
    } else {
      std::filesystem::create_directories(dir_.file("db"));
      Catalog().Location = dir_.path16() + u"/db";
      ok_ = true;
    }
    Catalog().CacheSize = cacheKB;
    ok_ = ok_ && Open();
  }
  ~EngineSqlSession() {
    session_.Uninitialize();
    InstallLanguageServices(nullptr);
  }
  EngineSqlSession(const EngineSqlSession&) = delete;
  EngineSqlSession& operator=(const EngineSqlSession&) = delete;

  bool Ok() const { return ok_; }
  TQdbCatalog& Catalog() { return session_.Catalog(); }
  std::string LastError() { return Utf16ToUtf8(session_.Services().LastErrorMsg()); }
  // The database's folder.
  std::string Folder() const { return dir_.file("db"); }

  // A table with the columns and indexes, texts under `collation` (empty: the built-in one),
  // left open in the catalogue.
  bool CreateTable(const std::u16string& name, const std::vector<ColumnSpec>& columns, const std::u16string& collation,
                   const std::vector<IndexSpec>& indexes) {
    TQdbColumnDefs defs;
    defs.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                     TQdbDataType::GetDataType(ctRecordId, false, 6)));
    for (const ColumnSpec& column : columns)
      if (column.kind == 'i')
        defs.Add(column.name, TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
      else
        defs.Add(TQdbColumnDef::CreateStringColumnDef(
            column.name, TQdbDataType::GetStringType(ctWideString, true, column.length, collation, 6), kColumnNullable,
            collation));
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.Collation = collation;
    definition.ColumnDefs = &defs;
    if (TQdbTableCreator(Catalog()).CreateTable(definition) != TQdbEngineResult::Success()) return false;
    const TQdbRltnIdx table =
        TQdbRltnIdx(Catalog().TryOpenTable(name, u"", TQdbCatalog::kAccessRights, true, false).Number());
    if (table <= 0) return false;
    for (const IndexSpec& index : indexes)
      if (Catalog().GetRelation(table)->CreateIndex(index.name, index.text, index.unique, 0, nullptr).Failed()) return false;
    return true;
  }

  // Closes the database; Open opens it again, as a program that starts does.
  bool Close() { return session_.CloseDb().Number() == 0; }
  bool Open() {
    return session_.OpenDb().Number() == 0 && (singleFile_ || SetJournalDurable(Catalog().Location, durable_));
  }

  // The journal's mode: durable syncs every commit (the database opens in the fast mode). A
  // single-file database's journal is always durable: it has no fast mode.
  bool SetDurable(bool durable) {
    durable_ = durable;
    return singleFile_ ? durable : SetJournalDurable(Catalog().Location, durable);
  }

  bool Begin() { return Catalog().BeginTransaction().Succeeded(); }
  bool Commit() { return Catalog().EndTransaction(true).Succeeded(); }

private:
  BenchDir dir_{"sqlbench"};
  TQdbCatalogBinding binding_;
  TQdbSqlLanguageServices services_{binding_, binding_};
  TQdbLocalSession session_;
  bool singleFile_;
  bool durable_ = false;
  bool ok_ = false;
};

// A statement of the session with its parameters declared ('i' 32-bit integers, 't' texts),
// prepared once.
class EngineStatement {
public:
  EngineStatement(EngineSqlSession& session, std::u16string_view text,
                  const std::vector<std::pair<std::u16string, char>>& parameters = {})
      : session_(session), statement_(LanguageServices().CreateStatement(session.Catalog())) {
    sql_ = dynamic_cast<TQdbSqlStatement*>(statement_.get());
    ok_ = sql_ != nullptr && statement_->SetText(text).Succeeded();
    for (const auto& [name, kind] : parameters)
      ok_ = ok_ && statement_->AddParameter(name, kind == 'i' ? ctLongInt : ctWideString, kind == 'i' ? 0 : 250)
                       .Succeeded();
    ok_ = ok_ && statement_->Prepare().Succeeded();
  }
  bool Ok() const { return ok_; }

  bool SetInt(std::u16string_view name, int64_t number) {
    integer_->SetInteger(value_, number);
    return sql_->SetParamValue(name, value_, integer_).Succeeded();
  }
  bool SetText(std::u16string_view name, std::u16string_view text) {
    text_->SetWideString(value_, text);
    const bool set = sql_->SetParamValue(name, value_, text_).Succeeded();
    text_->DoneValue(value_);
    return set;
  }
  // The rows affected, or -1 when the execution fails.
  int32_t Execute() {
    const TQdbInterfaceResult executed = statement_->Execute();
    return executed.Succeeded() ? executed.Value() : -1;
  }

  // Executes the query and reads every row: texts by reference, numbers by value; rows -1
  // when it fails.
  Tally Tallied() {
    Tally tally;
    if (Execute() < 0) return {-1, 0};
    Read([&](TQdbAccessor& rows, TQdbRelation& result) {
      ++tally.rows;
      for (int16_t c = 1; c <= result.GetColumnCount(); ++c) {
        const TQdbDataValue* field = rows.GetField(c);
        const TQdbDataType* type = result.GetColumnDef(c)->DataType;
        if (field == nullptr || type->IsNull(*field)) continue;
        if (type->ColumnType() == ctWideString || type->ColumnType() == ctString)
          benchmark::DoNotOptimize(field);
        else
          tally.numbers += type->GetDouble(*field);
      }
    });
    return tally;
  }
  // Executes the query: every cell as text ("NULL" for null); nothing when it fails.
  Rows Texts() {
    Rows rows;
    if (Execute() < 0) return rows;
    Read([&](TQdbAccessor& accessor, TQdbRelation& result) {
      Row row;
      for (int16_t c = 1; c <= result.GetColumnCount(); ++c) {
        const TQdbDataValue* field = accessor.GetField(c);
        std::u16string text;
        accessor.GetAsString(c, text);
        row.push_back(field != nullptr && result.GetColumnDef(c)->DataType->IsNull(*field) ? u"NULL" : text);
      }
      rows.push_back(std::move(row));
    });
    return rows;
  }

private:
  template <class PerRow>
  void Read(PerRow perRow) {
    TQdbRelation* result = session_.Catalog().GetRelation(statement_->GetResultRltnIdx());
    if (result == nullptr) return;
    // The result stays the same relation while the statement stays prepared: the accessor
    // made on it reads each execution's rows from the first.
    const int16_t indexNo = statement_->GetResultIndexNo();
    if (reader_ == nullptr || &reader_->Relation() != result || readerIndex_ != indexNo) {
      reader_.reset();
      reader_ = std::make_unique<TQdbAccessor>(*result, u"Bench");
      readerIndex_ = indexNo;
      if (indexNo >= 0) reader_->SetAccess(indexNo, false);
    }
    for (TQdbEngineResult r = reader_->First(); r.Succeeded(); r = reader_->Next()) perRow(*reader_, *result);
  }

  EngineSqlSession& session_;
  std::unique_ptr<TQdbStatement> statement_;
  // The reader of the results (after the statement: it goes first).
  std::unique_ptr<TQdbAccessor> reader_;
  int16_t readerIndex_ = -1;
  TQdbSqlStatement* sql_ = nullptr;
  const TQdbDataType* integer_ = TQdbDataType::GetDataType(ctLongInt, true, 6);
  const TQdbDataType* text_ = TQdbDataType::GetStringType(ctWideString, true, 0, u"", 6);
  TQdbDataValue value_;
  bool ok_ = false;
};

}  // namespace sql_bench
