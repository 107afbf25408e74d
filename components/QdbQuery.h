#pragma once
// TQdbQuery: the SQL query component. Its records come from the result set of an SQL
// statement: it keeps the statement text (SQL as lines, SQLW as one text, which is what the
// engine gets) and its named parameters, prepares the statement through the engine's
// statement calls, executes it for its effect (ExecSQL) or to open a cursor on its result
// (opening the data set), and takes parameter values from a master data source.
//
// Unprepared (no statement) -> Prepare -> prepared (statement held) -> UnPrepare. Opening or
// ExecSQL on an unprepared query prepares for that one run; a prepared query stays prepared
// until it is unprepared, closed, its text changes or its database disconnects.
//
// A statement that opened the query is kept after the opening (and after closing) while the
// query is unprepared as its users see it: the next Prepare or opening with the same text,
// parameter declarations (names, types, lengths) and cursor mode on the same database takes it
// again and only sends the new parameter values. A kept statement is releasable: the session
// takes back the tables it holds whenever it needs them (a table altered or deleted, no free
// slot), and the statement prepares again at its next execution. UnPrepare, new text and
// disconnecting delete it; when the engine has no statement left to give, the kept statements
// of every query are deleted and the creation is tried once more. Remote statements are not
// kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "components/QdbDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Params.h"
#include "platform/rtl/StringList.h"

// The query component is QdbQuery::TQdbQuery: the SQL engine has a class of the same name.
namespace QdbQuery {
class TQdbQuery;
}

// An execution that yields no result set; the message is the statement's text.
VOLUMICA_EXCEPTION(ENoResultSet, EDatabaseError);

// An SQL error of the engine with its 1-based row and column in the statement's text.
class EQarnuSQLError : public EDatabaseError {
public:
  EQarnuSQLError(std::int16_t qdbError, std::int16_t reason, std::int32_t row, std::int32_t col, std::u16string message);
  static EQarnuSQLError CreateFmt(std::int16_t qdbError, std::int16_t reason, std::int32_t row, std::int32_t col,
                                  std::u16string_view format, std::initializer_list<FormatArg> args);
  std::int16_t QdbError() const { return qdbError_; }
  std::int16_t Reason() const { return reason_; }
  std::int32_t ErrorRow() const { return errorRow_; }
  std::int32_t ErrorCol() const { return errorCol_; }

private:
  std::int16_t qdbError_;
  std::int16_t reason_;
  std::int32_t errorRow_;
  std::int32_t errorCol_;
};

// The link of a query to the master data source its parameters come from.
class TQueryDataLink : public TDetailDataLink {
public:
  explicit TQueryDataLink(QdbQuery::TQdbQuery* query) : FQuery(query) {}
  QdbQuery::TQdbQuery* FQuery;

protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;
  TDataSet* GetDetailDataSet() const override;
};

namespace QdbQuery {

class TQdbQuery : public TQdbDataSet {
public:
  explicit TQdbQuery(TComponent* owner);
  ~TQdbQuery() override;

  bool Local() const { return true; }
  bool RequestLive = true;
  bool RequestStable = false;
  bool UniDirectional = false;
  bool ParamCheck = true;
  TParams& Params() { return params_; }
  // Takes the values of the given parameters by name.
  void SetParams(const TParams& value) { params_.AssignValues(value); }
  TParam* ParamByName(std::u16string_view name) { return params_.ParamByName(name); }
  bool Prepared() const { return prepared_; }
  std::int32_t RowsAffected() const { return rowsAffected_; }
  TStringList& SQL() { return sql_; }
  void SetSQL(const TStrings& value);
  const std::u16string& SQLW() const { return sqlW_; }
  void SetSQLW(const std::u16string& value);
  // The text with its parameter references replaced (kept for the framework).
  const std::u16string& Text() const { return text_; }
  void SetDataSource(TDataSource* value);

  void Prepare();
  void UnPrepare();
  void ExecSQL();
  virtual void CloseAndUnprepare();
  // Takes the parameter values from the master data source and opens the query again.
  void RefreshFromMaster();

  // ---- provider support
  std::u16string PSGetTableName() override;
  std::u16string PSGetQuoteChar() override { return {}; }
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  // Runs a statement whose parameters are "?" marks, given by position: the rows affected.
  int PSExecuteStatement(const std::u16string& sql, const TParams& params);

  std::u16string ClassName() const override { return u"TQdbQuery"; }

protected:
  void OpenTableHandle() override;
  void InternalOpen() override;
  void InternalClose() override;
  void Notification(TComponent* component, TOperation operation) override;
  TDataSource* GetDataSource() const override { return dataLink_.DataSource(); }

private:
  void SqlChanged();
  // The parameter declarations and cursor mode a statement is prepared with.
  std::u16string StatementKey() const;
  // After an opening or closing: keeps the statement for the next Prepare (unprepared as the
  // query's users see it), or unprepares when it cannot be released.
  void KeepStatement();
  // Deletes the statements kept by every query; whether there was one.
  static bool DropKeptStatements();
  void SendParameterValues();
  [[noreturn]] void RaiseSqlError(std::int16_t session, std::int16_t statement);
  void RunStatementGuarded(bool forResult);

  // Watches the database while a statement is held: its disconnection deletes the statement.
  struct TStatementWatch : TObject {};

  TParams params_;
  std::int16_t stmtHandle_ = 0;
  TStringList sql_;
  std::u16string sqlW_;
  std::u16string text_;
  TQueryDataLink dataLink_;
  bool prepared_ = false;
  // The statement may be kept (its session can take its tables back).
  bool releasable_ = false;
  bool kept_ = false;
  std::u16string statementKey_;
  bool sqlWChanging_ = false;
  std::int32_t rowsAffected_ = 0;
  TStatementWatch statementWatch_;
  TQdbDatabase* statementDatabase_ = nullptr;
};

}  // namespace QdbQuery
