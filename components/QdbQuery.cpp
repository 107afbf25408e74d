/*
 * Runs SQL statements through the engine's statement calls and opens cursors on their results. A
 * change of the text ends in SqlChanged, which closes the query, deletes its statement and
 * rebuilds the parameters. Prepare then creates a statement or takes a kept one back,
 * SendParameterValues fills it, and ExecSQL or OpenTableHandle executes it. After an opening the
 * handle may stay alive while prepared_ is false; the query then stands in a process-wide list
 * under a mutex until Prepare, UnPrepare or DropKeptStatements takes it out.
 */
#include "components/QdbQuery.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "components/QdbDatabase.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr char16_t kNoText[] = u"The SQL statement contains no text";
constexpr char16_t kPreparing[] = u"Preparing SQL statement";

// The blob form of a parameter: a 16-bit zero (the blob type word) and the raw bytes, as
// wide characters; size: the bytes.
std::u16string BlobForm(const std::vector<std::uint8_t>& bytes, std::int32_t& size) {
  std::vector<std::uint8_t> raw(2, 0);
  raw.insert(raw.end(), bytes.begin(), bytes.end());
  // The size is taken before the padding: bytes 01 02 03 give size 5, one zero then completes the
  // third wide character, and the text is 0x0000, 0x0201, 0x0003.
  size = static_cast<std::int32_t>(raw.size());
  if (raw.size() % 2 != 0) raw.push_back(0);
  std::u16string text(raw.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  return text;
}

// The queries keeping a statement.
struct TKeptStatements {
  std::mutex lock;
  std::vector<QdbQuery::TQdbQuery*> queries;
};
// The list is built at first use; its lock guards only the vector, not the state of the queries in
// it.
TKeptStatements& KeptStatements() {
  static TKeptStatements kept;
  return kept;
}

// The column type and length a parameter is declared with.
std::pair<std::int16_t, std::int32_t> Declaration(const TParam& param) {
  const std::int16_t type = FieldTypeToColumnType(param.DataType());
  std::int32_t length = 0;
  // Without a Size the length follows the current value, so going from "Emma" (4) to "Persuasion"
  // (10) changes the declaration and with it StatementKey. The cap below lets the length pass as a
  // 16-bit number.
  if (type == 1 || type == 18) length = param.Size >= 1 ? param.Size : static_cast<std::int32_t>(param.AsString().size());
  return {type, std::min<std::int32_t>(length, INT16_MAX)};
}

std::vector<std::uint8_t> BytesOf(const Variant& value) {
  if (value.IsByteArray()) return value.Bytes();
  const std::string text = value.AsAnsiString();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// ---- EQarnuSQLError

EQarnuSQLError::EQarnuSQLError(std::int16_t qdbError, std::int16_t reason, std::int32_t row, std::int32_t col,
                               std::u16string message)
    : EDatabaseError(std::move(message)), qdbError_(qdbError), reason_(reason), errorRow_(row), errorCol_(col) {}

EQarnuSQLError EQarnuSQLError::CreateFmt(std::int16_t qdbError, std::int16_t reason, std::int32_t row,
                                         std::int32_t col, std::u16string_view format,
                                         std::initializer_list<FormatArg> args) {
  return EQarnuSQLError(qdbError, reason, row, col, Format(format, args));
}

// ---- TQueryDataLink

TDataSet* TQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshFromMaster();
}

void TQueryDataLink::RecordChanged(TField* field) {
  // A change of one field in the master record does not run the query again; only a call without a
  // field does.
  if (field == nullptr && FQuery->Active()) FQuery->RefreshFromMaster();
}

void TQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->RefreshFromMaster();
}

// ---- creation

QdbQuery::TQdbQuery::TQdbQuery(TComponent* owner) : TQdbDataSet(owner), params_(this), dataLink_(this) {
  // Callers that edit SQL() directly reach SqlChanged too, so an added line closes the query and
  // parses the whole text again.
  sql_.OnChange = [this](TObject*) { SqlChanged(); };
}

QdbQuery::TQdbQuery::~TQdbQuery() {
  Destroying();
  // Takes the query off the kept list and the database's client list while its members still
  // exist. Inside a destructor the virtual call runs this class's version, not an override.
  CloseAndUnprepare();
}

void QdbQuery::TQdbQuery::CloseAndUnprepare() {
  // Closing can hand a prepared statement to the kept list through InternalClose; the UnPrepare
  // after it takes it out and deletes the handle.
  Close();
  UnPrepare();
}

// ---- the statement text

void QdbQuery::TQdbQuery::SetSQL(const TStrings& value) {
  if (value.Text() == sql_.Text()) return;
  CloseAndUnprepare();
  // The update block makes one change of the clearing and the adding, so SqlChanged parses only
  // the complete text.
  sql_.BeginUpdate();
  sql_.Assign(&value);
  sql_.EndUpdate();
}

void QdbQuery::TQdbQuery::SetSQLW(const std::u16string& value) {
  if (value == sqlW_) return;
  CloseAndUnprepare();
  sqlW_ = value;
  // While this is set, SqlChanged leaves sqlW_ alone. Otherwise it would replace the given text
  // with the lines joined again, whose line ends can differ.
  sqlWChanging_ = true;
  try {
    sql_.BeginUpdate();
    sql_.SetText(value);
    sql_.EndUpdate();
  } catch (...) {
    sqlWChanging_ = false;
    throw;
  }
  sqlWChanging_ = false;
}

void QdbQuery::TQdbQuery::SqlChanged() {
  const std::u16string lines = sql_.Text();
  if (Has(csReading)) {
    // During loading nothing is closed and the parameters stay as they are; only text_ is derived.
    text_ = TParams().ParseSQL(lines, false);
  } else {
    CloseAndUnprepare();
    if (ParamCheck || Has(csDesigning)) {
      TParams fresh(this);
      text_ = fresh.ParseSQL(lines, true);
      // Values pass by name from the old parameters to the new ones, so this must come before the
      // Clear. A parameter Least holding 5 keeps it when the new text still names Least; names
      // that are gone are dropped.
      fresh.AssignValues(params_);
      params_.Clear();
      params_.Assign(&fresh);
    } else {
      text_ = lines;
    }
    DataEvent(dePropertyChange, 0);
  }
  if (!sqlWChanging_) sqlW_ = lines;
}

void QdbQuery::TQdbQuery::SetDataSource(TDataSource* value) {
  // A source that leads back to this query would make it its own master, so the link is refused
  // before anything changes.
  if (value != nullptr && value->IsLinkedTo(this))
    DatabaseErrorFmt(u"DataSource property of query %s refers to a data source that is itself linked to %s",
                     {Name(), Name()});
  dataLink_.SetDataSource(value);
}

void QdbQuery::TQdbQuery::Notification(TComponent* component, TOperation operation) {
  TQdbDataSet::Notification(component, operation);
  // The link must not keep a pointer to a data source that is being removed.
  if (operation == TOperation::opRemove && component == dataLink_.DataSource()) dataLink_.SetDataSource(nullptr);
}

// ---- preparing

void QdbQuery::TQdbQuery::RaiseSqlError(std::int16_t session, std::int16_t statement) {
  std::u16string pattern;
  QdbGetErrorMsg(kQdbErrSqlSyntax, pattern, 255);
  std::int16_t code = 0;
  std::u16string engineText;
  QdbSessGetLastError(session, code, engineText, 255);
  std::int32_t row = 0, col = 0;
  // The position is read from the statement, so the statement must still exist here; Prepare
  // deletes it only after this method has thrown.
  QdbStmtGetErrorPos(statement, row, col);
  // The error's row up to its column; nothing when the position lies outside the text.
  std::u16string excerpt;
  // Positions count from 1: a row starting at 26 with the error at 38 gives substr(25, 12), the
  // twelve characters before the error.
  const int start = LineColToPos(sqlW_, row, 1);
  const int stop = LineColToPos(sqlW_, row, col);
  if (start >= 1 && stop >= start) excerpt = sqlW_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(stop - start));
  throw EQarnuSQLError::CreateFmt(kQdbErrSqlSyntax, code, row, col, u"%s: \r\n%s\r\n%s.",
                                  {Format(pattern, {row, col}), excerpt, engineText});
}

std::u16string QdbQuery::TQdbQuery::StatementKey() const {
  // A query without RequestLive and with a parameter Title of column type 1 and length 40 gives
  // "0|Title:1:40". The text is not part of the key because changing it already deletes the
  // statement.
  std::u16string key = Format(u"%d", {!RequestLive ? 0 : (RequestStable ? 1 : 2)});
  for (int i = 0; i < params_.Count(); ++i) {
    const auto [type, length] = Declaration(*params_.Items(i));
    key += Format(u"|%s:%d:%d", {params_.Items(i)->Name(), type, length});
  }
  return key;
}

void QdbQuery::TQdbQuery::Prepare() {
  ConnectDatabase();
  if (stmtHandle_ > 0) {
    // A kept handle is taken back only for the same database and key. Any other handle, also that
    // of a query already prepared, is deleted and a new one created.
    if (kept_ && statementDatabase_ == Database() && statementKey_ == StatementKey()) {
      {
        std::lock_guard guard(KeptStatements().lock);
        std::erase(KeptStatements().queries, this);
      }
      kept_ = false;
      prepared_ = true;
      return;
    }
    UnPrepare();
  }
  const std::int16_t session = SessionHandle();
  std::int16_t statement = QdbSessCreateStatement(session);
  // The second try is made only if some query gave up a statement.
  if (statement == kQdbErrOutOfMemory && DropKeptStatements()) statement = QdbSessCreateStatement(session);
  // An answer of 0 is no handle and no error code either, so it is raised as out of memory.
  if (statement <= 0) RaiseQdbError(session, kPreparing, statement < 0 ? statement : kQdbErrOutOfMemory);
  // A statement that cannot be prepared is deleted at once.
  const auto fail = [&](std::int16_t answer) {
    if (answer == kQdbErrSqlSyntax) {
      try {
        RaiseSqlError(session, statement);
      } catch (...) {
        QdbStmtDelete(statement);
        throw;
      }
    }
    try {
      RaiseQdbError(session, kPreparing, answer);
    } catch (...) {
      QdbStmtDelete(statement);
      throw;
    }
  };
  const std::int16_t textAnswer = QdbStmtSetSqlText(statement, sqlW_);
  if (textAnswer < 0) fail(textAnswer);
  for (int i = 0; i < params_.Count(); ++i) {
    const auto [type, length] = Declaration(*params_.Items(i));
    QdbStmtAddParam(statement, params_.Items(i)->Name(), type, static_cast<std::int16_t>(length));
  }
  // This must match the mode in StatementKey, or a kept statement could be taken back for a
  // different cursor mode.
  const std::int16_t mode = !RequestLive ? 0 : (RequestStable ? 1 : 2);
  const std::int16_t prepared = QdbStmtPrepare(statement, mode);
  if (prepared < 0) fail(prepared);
  // When the engine declines, KeepStatement deletes the statement instead of keeping it.
  releasable_ = QdbStmtSetReleasable(statement, true) == 0;
  // The query owns the handle only from here on; on the failures above it was deleted and
  // stmtHandle_ stayed 0.
  stmtHandle_ = statement;
  prepared_ = true;
  statementKey_ = StatementKey();
  statementDatabase_ = Database();
  statementDatabase_->RegisterClient(&statementWatch_, [this](TObject*, bool connecting) {
    if (!connecting) UnPrepare();
  });
}

void QdbQuery::TQdbQuery::KeepStatement() {
  if (!releasable_) {
    UnPrepare();
    return;
  }
  prepared_ = false;
  // Keeps the query from entering the list twice.
  if (kept_) return;
  kept_ = true;
  std::lock_guard guard(KeptStatements().lock);
  KeptStatements().queries.push_back(this);
}

bool QdbQuery::TQdbQuery::DropKeptStatements() {
  std::vector<TQdbQuery*> queries;
  {
    std::lock_guard guard(KeptStatements().lock);
    // The list is emptied under the lock but worked through outside it: UnPrepare locks the same
    // mutex, which is not recursive, and would deadlock. Its own erase then finds nothing to
    // remove.
    queries.swap(KeptStatements().queries);
  }
  for (TQdbQuery* query : queries) query->UnPrepare();
  return !queries.empty();
}

// May be called in any state: each part checks whether there is something to undo, so a second
// call does nothing.
void QdbQuery::TQdbQuery::UnPrepare() {
  prepared_ = false;
  if (kept_) {
    kept_ = false;
    std::lock_guard guard(KeptStatements().lock);
    std::erase(KeptStatements().queries, this);
  }
  if (stmtHandle_ > 0) {
    // A handle is only ever held prepared (by the query's users or kept).
    QdbStmtUnprepare(stmtHandle_);
    QdbStmtDelete(stmtHandle_);
    stmtHandle_ = 0;
  }
  if (statementDatabase_ != nullptr) {
    TQdbDatabase* database = statementDatabase_;
    statementDatabase_ = nullptr;
    database->UnRegisterClient(&statementWatch_);
  }
}

// ---- parameters

void QdbQuery::TQdbQuery::SendParameterValues() {
  // A statement taken back still carries the values of its last run.
  QdbStmtClearParams(stmtHandle_);
  for (int i = 0; i < params_.Count(); ++i) {
    const TParam* param = params_.Items(i);
    const Variant& value = param->Value();
    std::u16string text;
    std::int32_t size = 0;
    switch (value.VarType()) {
      case varEmpty: case varNull:
        // An empty text has size 0, so -1 keeps null apart from it.
        size = -1;
        break;
      case varByteArray:
        if (param->DataType() == ftBlob) {
          // Here the size counts bytes, type word included; in the text branches it counts UTF-16
          // code units.
          text = BlobForm(value.Bytes(), size);
        } else {
          text = VarToStr(value);
          size = static_cast<std::int32_t>(text.size());
        }
        break;
      case varSmallint: case varInteger: case varInt64: case varShortInt: case varByte:
        text = IntToText(value.AsInt64());
        size = static_cast<std::int32_t>(text.size());
        break;
      case varSingle: case varDouble: case varCurrency:
        text = FloatToDecimalStr(value.AsDouble());
        size = static_cast<std::int32_t>(text.size());
        break;
      case varDate: {
        const double when = value.AsDateTime();
        const double day = std::trunc(when);
        const char16_t* pattern;
        // The parameter's type decides first, then the value: 0.5 goes as "12:00:00.000", 41730 as
        // "01.04.2014" and 41730 with a half-past-twelve fraction as "1.4.2014_12:30:00.000".
        if (param->DataType() == ftTime)
          pattern = u"hh:nn:ss.zzz";
        else if (param->DataType() == ftDate)
          pattern = u"dd.mm.yyyy";
        else if (day == 0)
          pattern = u"hh:nn:ss.zzz";
        else if (when != day)
          pattern = u"d.m.yyyy_hh:nn:ss.zzz";
        else
          pattern = u"dd.mm.yyyy";
        text = FormatDateTime(pattern, when);
        size = static_cast<std::int32_t>(text.size());
        break;
      }
      case varBoolean:
        text = value.AsBoolean() ? u"true" : u"false";
        size = static_cast<std::int32_t>(text.size());
        break;
      case varOleStr: case varString: case varUString:
        if (param->DataType() == ftBlob) {
          text = BlobForm(BytesOf(value), size);
        } else {
          text = value.AsString();
          size = static_cast<std::int32_t>(text.size());
        }
        break;
      default:
        DatabaseError(u"Unknown SQL parameter type.");
    }
    // The value's bytes: the blob form's, or the text's UTF-16 code units.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * 2);
    const std::int16_t answer = QdbStmtSetParam(stmtHandle_, param->Name(), bytes, size);
    if (answer < 0)
      RaiseQdbErrorFmt(SessionHandle(), u"Cannot set parameter \"%s\" to \"%s\"", {param->Name(), text}, answer);
  }
}

// ---- executing

void QdbQuery::TQdbQuery::ExecSQL() {
  CheckInactive();
  if (sqlW_.empty()) DatabaseError(kNoText);
  ConnectDatabase();
  // A query prepared by its caller stays prepared. One prepared here is unprepared on both ways
  // out, and its statement is deleted rather than kept.
  const bool wasPrepared = prepared_;
  if (!wasPrepared) Prepare();
  RegisterWithDatabase();
  try {
    SendParameterValues();
    const std::int32_t answer = QdbStmtExecute(stmtHandle_);
    // Set before the error is raised, so RowsAffected reads -1 after a failed run.
    rowsAffected_ = answer < 0 ? -1 : answer;
    if (answer < 0) RaiseQdbError(SessionHandle(), u"Executing SQL statement", static_cast<std::int16_t>(answer));
  } catch (...) {
    if (!wasPrepared) UnPrepare();
    UnregisterFromDatabase();
    throw;
  }
  if (!wasPrepared) UnPrepare();
  UnregisterFromDatabase();
}

void QdbQuery::TQdbQuery::OpenTableHandle() {
  if (sqlW_.empty()) DatabaseError(kNoText);
  ConnectDatabase();
  const bool wasPrepared = prepared_;
  if (!wasPrepared) Prepare();
  std::int32_t result;
  try {
    if (TDataSet* master = dataLink_.DataSet()) {
      master->FieldDefs().Update();
      for (int i = 0; i < params_.Count(); ++i) {
        TParam* param = params_.Items(i);
        if (param->Bound) continue;
        if (TField* field = master->FindField(param->Name())) {
          param->AssignField(field);
          // Left bound, the parameter would be skipped by the test above at the next opening and
          // would miss the master's new record.
          param->Bound = false;
        }
      }
    }
    SendParameterValues();
    const std::int32_t answer = QdbStmtExecute(stmtHandle_);
    if (answer < 0) {
      rowsAffected_ = -1;
      // The error is held back until the statement has been kept or deleted, and is raised below.
      result = answer;
    } else {
      rowsAffected_ = answer;
      result = QdbStmtCreateResultTableHdl(stmtHandle_);
    }
  } catch (...) {
    if (!wasPrepared) UnPrepare();
    throw;
  }
  // The result cursor outlives the statement: kept for the next opening.
  if (!wasPrepared) {
    if (result > 0)
      KeepStatement();
    else
      UnPrepare();
  }
  // Above 0 the result is a cursor handle, 0 means that the statement gave no result set, and
  // below 0 it is an error code.
  if (result < 0) RaiseQdbError(SessionHandle(), u"Opening QarnuDB query", static_cast<std::int16_t>(result));
  if (result == 0) throw ENoResultSet(sqlW_);
  SetTableHandle(static_cast<std::int16_t>(result));
  SetOutOfTableState(ootBOT);
}

void QdbQuery::TQdbQuery::InternalOpen() {
  TQdbDataSet::InternalOpen();
  SetCanModifyFlag(CanModify() && RequestLive);
}

void QdbQuery::TQdbQuery::InternalClose() {
  // Even a statement prepared by the caller goes to the kept list here, so Prepared is false after
  // closing.
  if (prepared_) KeepStatement();
  TQdbDataSet::InternalClose();
}

void QdbQuery::TQdbQuery::RefreshFromMaster() {
  DisableControls();
  try {
    TDataSet* master = dataLink_.DataSet();
    // While the master is inactive or in dsSetKey the query keeps the rows it has.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      // Closing and opening sends the master's current values; the statement itself can come back
      // from the kept list.
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// ---- provider support

std::u16string QdbQuery::TQdbQuery::PSGetTableName() {
  if (Handle() <= 0) return {};
  std::u16string name;
  QdbTableGetRltnName(Handle(), name, 255, 0);
  return name;
}

int QdbQuery::TQdbQuery::PSExecuteStatement(const std::u16string& sql, const TParams& given) {
  const bool wasActive = Active();
  const std::u16string savedText = sqlW_;
  TParams savedParams(this);
  savedParams.Assign(&params_);
  const auto restore = [&] {
    // The text goes first because setting it rebuilds the parameters; the saved ones then replace
    // them, and only then may the query open again.
    SetSQLW(savedText);
    params_.Assign(&savedParams);
    SetActive(wasActive);
  };
  try {
    params_.Clear();
    std::u16string text = sql;
    for (int n = 0; n < given.Count(); ++n) {
      // Marks are replaced from the left, so "BAR = ? AND CIM = ?" becomes "BAR = :P0 AND CIM =
      // :P1".
      const size_t mark = text.find(u'?');
      if (mark == std::u16string::npos) break;
      text.replace(mark, 1, u":" + Format(u"P%d", {n}));
    }
    SetSQLW(text);
    for (int n = 0; n < given.Count() && n < params_.Count(); ++n) {
      TParam* param = params_.Items(n);
      param->SetDataType(given.Items(n)->DataType());
      param->ParamType = given.Items(n)->ParamType;
      param->SetValue(given.Items(n)->Value());
    }
    ExecSQL();
  } catch (...) {
    restore();
    throw;
  }
  // Read before the restore, which may open the query again and overwrite the count.
  const int rows = rowsAffected_;
  restore();
  return rows;
}
