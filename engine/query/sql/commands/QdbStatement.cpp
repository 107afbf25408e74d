#include "engine/query/sql/commands/QdbStatement.h"

#include <algorithm>
#include <optional>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbBinaryType.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/commands/QdbDdlCommand.h"
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"
#include "engine/query/sql/commands/QdbWriteCommand.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/parsing/QdbSqlParser.h"
#include "engine/query/sql/plans/QdbQuery.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// Bytes of a UTF-16 text: Size characters (fewer bytes than that: nothing).
bool ReadText(std::span<const uint8_t> Bytes, int32_t Size, std::u16string& Text) {
  if (Size < 0 || size_t(Size) > Bytes.size() / 2) return false;
  Text.resize(size_t(Size));
  for (size_t i = 0; i < Text.size(); ++i) Text[i] = char16_t(Bytes[2 * i] | (Bytes[2 * i + 1] << 8));
  return true;
}

// The column type a parameter's untyped text looks like.
int16_t GuessColumnType(std::u16string_view Text) {
  const size_t dots = size_t(std::count(Text.begin(), Text.end(), u'.'));
  const bool colon = Text.find(u':') != std::u16string_view::npos;
  if (colon) return dots >= 2 || Text.find(u'_') != std::u16string_view::npos ? int16_t(ctDateTime) : int16_t(ctTime);
  if (dots >= 2) return ctDate;
  bool digits = false, number = !Text.empty();
  for (size_t i = 0; i < Text.size() && number; ++i) {
    const char16_t c = Text[i];
    if (c >= u'0' && c <= u'9') digits = true;
    else if (!((c == u'-' || c == u'+') && i == 0) && c != u'.' && c != u',') number = false;
  }
  if (number && digits) return dots + size_t(std::count(Text.begin(), Text.end(), u',')) > 0 ? int16_t(ctFloat) : int16_t(ctInt64);
  return ctWideString;
}

std::vector<TQdbRltnIdx> Without(std::vector<TQdbRltnIdx> List, const std::vector<TQdbRltnIdx>& Excluded) {
  std::erase_if(List, [&](TQdbRltnIdx r) { return std::find(Excluded.begin(), Excluded.end(), r) != Excluded.end(); });
  return List;
}

// Whether every command writes one table and reads none (no sub-commands): it locks the
// table it was prepared with at every execution.
bool PlainWrites(const TQdbCommandList& Commands) {
  for (int i = 0; i < Commands.CommandCount(); ++i) {
    const TQdbCommand& command = Commands.GetCommand(i);
    if (dynamic_cast<const TQdbWriteCommand*>(&command) == nullptr || command.SubCommands() != nullptr) return false;
  }
  return Commands.CommandCount() > 0;
}

// The list as a lock vector: ended by -1 (at most 253 relations fit before it).
TQdbRltnIdxVector LockVector(const std::vector<TQdbRltnIdx>& List) {
  TQdbRltnIdxVector vector{};
  const size_t count = std::min(List.size(), vector.size() - 1);
  std::copy_n(List.begin(), count, vector.begin());
  vector[count] = -1;
  return vector;
}

}  // namespace

std::unique_ptr<TQdbCommand> CreateCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                                           std::unique_ptr<TQdbSqlCommand> SqlCommand) {
  if (dynamic_cast<TQdbSqlQuery*>(SqlCommand.get()))
    return std::make_unique<TQdbQuery>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlInsertCommand*>(SqlCommand.get()))
    return std::make_unique<TQdbInsertCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlUpdateCommand*>(SqlCommand.get()))
    return std::make_unique<TQdbUpdateCommand>(Catalog, Binding, std::move(SqlCommand));
  if (dynamic_cast<TQdbSqlDeleteCommand*>(SqlCommand.get()))
    return std::make_unique<TQdbDeleteCommand>(Catalog, Binding, std::move(SqlCommand));
  return CreateDdlCommand(Catalog, Binding, SqlCommand);
}

// The catalogue's open relations for the parser.
class TQdbSqlStatement::TCatalogNames final : public TQdbSqlCatalog {
public:
  explicit TCatalogNames(TQdbCatalog& Catalog) : FCatalog(Catalog) {}
  TQdbRelation* FindRelation(std::u16string_view TableName) override {
    return FCatalog.FindRelation(std::u16string(TableName));
  }

private:
  TQdbCatalog& FCatalog;
};

TQdbSqlStatement::TQdbSqlStatement(TQdbCatalog& Catalog, TQdbSqlBinding& Binding)
    : FCatalog(Catalog), FBinding(Binding), FNames(std::make_unique<TCatalogNames>(Catalog)) {}

TQdbSqlStatement::~TQdbSqlStatement() {
  FCatalog.RemoveReleasable(this);
  ClearCommands();
}

TQdbServices& TQdbSqlStatement::Services() const { return FCatalog.Services(); }

void TQdbSqlStatement::AddSqlCommand(std::unique_ptr<TQdbSqlCommand> SqlCommand) {
  std::unique_ptr<TQdbCommand> command = CreateCommand(FCatalog, FBinding, std::move(SqlCommand));
  if (!command) return;
  auto* query = dynamic_cast<TQdbQuery*>(command.get());
  FQueriesOnly = (FCommands.CommandCount() == 0 || FQueriesOnly) && query != nullptr;
  if (query != nullptr) FLastQuery = query;
  FCommands.Add(std::move(command));
}

void TQdbSqlStatement::ClearCommands() {
  FCommands.Clear();
  FQueriesOnly = false;
  FLastQuery = nullptr;
  FLocksKnown = false;
}

TQdbInterfaceResult TQdbSqlStatement::SetText(std::u16string_view Text) {
  ClearCommands();
  FPrepared = false;
  FReleased = false;
  UpdateReleasable();
  TSqlParser parser;
  parser.SetIsOdbcCompatible(FCompat > 0);
  parser.SetStatementText(std::u16string(Text));
  try {
    for (std::unique_ptr<TQdbSqlCommand> tree = parser.ParseFirstStatement(FNames.get()); tree;
         tree = parser.ParseNextStatement(FNames.get())) {
      tree->Optimize();
      AddSqlCommand(std::move(tree));
    }
  } catch (const ESqlParser& e) {
    FLastErrorRow = e.Row();
    FLastErrorCol = e.Col();
    Services().SetLastError(e);
    return TQdbResultCode::SqlSyntax;
  }
  return TQdbInterfaceResult::Success();
}

void TQdbSqlStatement::SetSqlCommand(std::unique_ptr<TQdbSqlCommand> SqlCommand) {
  ClearCommands();
  FPrepared = false;
  FReleased = false;
  UpdateReleasable();
  AddSqlCommand(std::move(SqlCommand));
}

TQdbEngineResult TQdbSqlStatement::AddParameter(std::u16string_view Name, int16_t ParamType, int32_t ParamSpec) {
  if (FParameters.FindVariable(Name) != nullptr)
    return Services().RecordFailure(TQdbEngineCode::DuplicateIdentifier, Name);
  const int8_t type = int8_t(ParamType);
  // A text of at most ParamSpec characters (255 for none), a long text beyond Longest.
  auto text = [ParamSpec](int16_t Text, int16_t Long, int32_t Longest) {
    return ParamSpec > Longest ? TQdbDataType::GetStringType(Long, true, 0, u"", 6)
                               : TQdbDataType::GetStringType(Text, true, ParamSpec <= 0 ? 255 : ParamSpec, u"", 6);
  };
  const TQdbDataType* dataType = nullptr;
  switch (type) {
    case 0: case -99: break;
    case ctString: dataType = text(ctString, ctMemo, 32764); break;
    case ctMemo: dataType = TQdbDataType::GetStringType(ctString, true, 0, u"", 6); break;
    case ctBlob: case 22: dataType = TQdbDataType::GetBinaryType(ctBlob, true, 0, 6); break;
    case ctWideString: dataType = text(ctWideString, ctWideMemo, 16382); break;
    case ctWideMemo: dataType = TQdbDataType::GetStringType(ctWideString, true, 0, u"", 6); break;
    default: dataType = TQdbDataType::GetDataType(type, true, 6); break;
  }
  FParameters.AddVariable(std::make_unique<TQdbSqlVariable>(std::u16string(Name), dataType));
  return TQdbEngineResult::Success();
}

void TQdbSqlStatement::ClearParams() {
  for (int i = 0; i < FParameters.Count(); ++i) FParameters.GetVariable(i)->Clear();
}

TQdbEngineResult TQdbSqlStatement::SetParamValue(std::u16string_view Name, const TQdbDataValue& Value,
                                                 const TQdbDataType* DataType) {
  TQdbSqlVariable* variable = FParameters.FindVariable(Name);
  if (variable == nullptr) return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, Name);
  if (variable->DataType() == nullptr) variable->SetDataType(DataType);
  variable->SetValue(Value, DataType);
  return TQdbEngineResult::Success();
}

TQdbInterfaceResult TQdbSqlStatement::SetParamValue(std::u16string_view Name, std::span<const uint8_t> ParamValue,
                                                    int32_t ParamSize) {
  TQdbSqlVariable* variable = FParameters.FindVariable(Name);
  if (variable == nullptr) {
    Services().SetLastError(TQdbEngineCode::UnknownIdentifier, Name);
    return TQdbResultCode::InvalidIdentifier;
  }
  const int16_t columnType = variable->DataType() != nullptr ? variable->DataType()->ColumnType() : int16_t(0);
  if (variable->DataType() != nullptr && (columnType == ctBlob || columnType == 22)) {
    if (ParamSize <= 0) {
      variable->SetNull();
      return TQdbInterfaceResult::Success();
    }
    if (size_t(ParamSize) > ParamValue.size()) {
      Services().SetLastError(TQdbEngineCode::ValueOutsideRange, Format(u"%d", {ParamSize}));
      return TQdbResultCode::InvalidIdentifier;
    }
    TQdbDataValue value;
    variable->DataType()->SetBytes(value, ParamValue.first(size_t(ParamSize)), {});
    variable->SetValue(value, variable->DataType());
    return TQdbInterfaceResult::Success();
  }
  if (ParamSize == -1) {
    if (variable->DataType() == nullptr) variable->SetDataType(TQdbDataType::GetNullType(6));
    variable->SetNull();
    return TQdbInterfaceResult::Success();
  }
  std::u16string text;
  if (!ReadText(ParamValue, ParamSize, text)) {
    Services().SetLastError(TQdbEngineCode::ValueOutsideRange, Format(u"%d", {ParamSize}));
    return TQdbResultCode::InvalidIdentifier;
  }
  if (variable->DataType() == nullptr) {
    const TQdbDataType* guessed = nullptr;
    TQdbDataValue value;
    try {
      LiteralTextToValue(text, GuessColumnType(text), value, false, guessed);
    } catch (const EQdbEngine&) {
      guessed = TQdbDataType::GetQarnuPLDataType(ctWideString);
      value = TQdbDataValue{};
      guessed->SetWideString(value, text);
    }
    variable->SetDataType(TQdbDataType::GetVariableType(guessed->GetNullableType(true)));
    variable->SetValue(value, guessed);
    return TQdbInterfaceResult::Success();
  }
  try {
    TQdbDataValue value;
    const TQdbDataType* type = variable->DataType();
    LiteralTextToValue(text, type->ColumnType(), value, false, type);
    variable->SetValue(value, type);
    return TQdbInterfaceResult::Success();
  } catch (const EQdbEngine& e) {
    Services().SetLastError(e);
    return TQdbResultCode::Engine;
  } catch (const Exception&) {
    Services().SetLastError(TQdbEngineCode::TypeMismatch,
                            u"\"" + text + u"\"->" + variable->DataType()->GetSqlName());
    return TQdbResultCode::InvalidIdentifier;
  }
}

TQdbEngineResult TQdbSqlStatement::Prepare() {
  FPrepared = false;
  FReleased = false;
  for (int i = 0; i < FCommands.CommandCount(); ++i)
    if (auto* query = dynamic_cast<TQdbQuery*>(&FCommands.GetCommand(i));
        query != nullptr && FRequestedCursorType != tctUnspecified)
      query->SetRequestedCursorType(FRequestedCursorType);
  // The tables the preparation opens are read by it next (its plan looks at their indexes).
  const TQdbCatalog::TOpenReadsKept openReadsKept(FCatalog);
  const TQdbEngineResult result = PrepareCommands();
  FPrepared = result.Succeeded();
  UpdateReleasable();
  return result.Succeeded() ? TQdbEngineResult::Success() : result;
}

TQdbEngineResult TQdbSqlStatement::PrepareCommands() {
  FLocksKnown = false;
  // Whatever ends the preparation early leaves nothing prepared: no result, no alias.
  bool done = false;
  TQdbScopeExit undo([&] {
    if (!done) FCommands.Unprepare();
  });
  const TQdbEngineResult result = CatchEngineErrors(Services(), [&] {
    TQdbEngineResult step = FCommands.SplitCommands();
    if (step.Succeeded()) step = FCommands.SetupTables(FParameters);
    if (step.Succeeded()) step = FCommands.InitExecution();
    return step;
  });
  done = result.Succeeded();
  return result;
}

void TQdbSqlStatement::Unprepare() {
  FCommands.Unprepare();
  FLocksKnown = false;
  FPrepared = false;
  FReleased = false;
  UpdateReleasable();
}

void TQdbSqlStatement::SetReleasable(bool Releasable) {
  FReleasable = Releasable;
  UpdateReleasable();
}

void TQdbSqlStatement::UpdateReleasable() {
  // Asked twice at every execution: flags only.
  const bool releasable = FReleasable && FPrepared && !FReleased && !FExecuting && FQueriesOnly;
  if (releasable)
    FCatalog.AddReleasable(this, [this] { Release(); });
  else if (FListedReleasable)
    FCatalog.RemoveReleasable(this);
  FListedReleasable = releasable;
}

void TQdbSqlStatement::Release() {
  FCommands.Unprepare();
  FLocksKnown = false;
  FReleased = true;
}

TQdbInterfaceResult TQdbSqlStatement::Execute() {
  if (!FPrepared) return TQdbResultCode::SqlExecution;
  // Nothing takes the relations back while the commands run.
  FExecuting = true;
  UpdateReleasable();
  TQdbScopeExit idle([&] {
    FExecuting = false;
    UpdateReleasable();
  });
  // The plans are asked under the locks, as the lock of a table takes in what other sessions
  // changed in it since: a plan whose index was dropped or made anew otherwise would read
  // another index by the number and range it chose. Such a statement, and one whose relations
  // the catalogue took back, is prepared again with the tables as they are now, without the
  // locks (the preparation may open the relations anew), and locks them again. A plan that
  // still does not hold at the last attempt refuses to run (its reset names the index).
  for (int attempt = 1;; ++attempt) {
    if (FReleased) {
      FCommands.Unprepare();
      if (PrepareCommands().Failed()) return TQdbResultCode::CannotExecute;
      FReleased = false;
    }
    if (!AcquireLocks()) return TQdbResultCode::TableLocked;
    if (attempt == kLockAttempts || FCommands.PlansHold()) break;
    ReleaseLocks();
    FReleased = true;
  }
  bool released = false;
  TQdbScopeExit release([&] {
    if (!released) ReleaseLocks();
  });
  // The result sets of a statement of queries read under the levels taken here. (Another
  // statement's definitions may close relations and open others at the same numbers.)
  std::optional<TQdbHeldReadLevels> held;
  if (FQueriesOnly) held.emplace(FCatalog, FReadLocks);
  const TQdbEngineResult result = CatchEngineErrors(Services(), [&] {
    FCommands.UpdateParameterValues(FParameters);
    return FCommands.Execute();
  });
  held.reset();
  released = true;
  // Outside a transaction the end of the write levels writes the statement's changes back:
  // a statement whose changes could not be written has failed.
  const TQdbEngineResult written = ReleaseLocks();
  // A command's failure is an engine code, recorded as the last error: the statement answers
  // that a command failed.
  return InterfaceResultOf(result.Succeeded() && written.Failed() ? written : result, TQdbResultCode::CannotExecute);
}

bool TQdbSqlStatement::AcquireLocks() {
  // A statement of queries, or of writes without sub-commands, locks the relations it was
  // prepared with; another (a definition may make or drop the table it names) asks its
  // commands every time.
  if (!FLocksKnown) {
    TQdbLockLists lists;
    FCommands.GetTouchedRelations(lists);
    FReadLocks = LockVector(Without(lists.Read, lists.Exclusion));
    FWriteOrder = TQdbCatalog::LockOrder(LockVector(Without(lists.Write, lists.Exclusion)));
    FReadOrder = TQdbCatalog::LockOrder(FReadLocks);
    FLocksKnown = FQueriesOnly || PlainWrites(FCommands);
  }
  // A statement of queries mostly writes nothing: its empty list of write locks is not handed
  // to the catalogue at every execution.
  const bool writes = !FWriteOrder.empty();
  if (writes && FCatalog.AcquireWriteLocks(FWriteOrder).Failed()) return false;
  if (FCatalog.AcquireReadLocks(FReadOrder).Failed()) {
    if (writes) FCatalog.ReleaseWriteLocks(FWriteOrder);
    return false;
  }
  return true;
}

TQdbEngineResult TQdbSqlStatement::ReleaseLocks() {
  const TQdbEngineResult read = FCatalog.ReleaseReadLocks(FReadOrder);
  const TQdbEngineResult written = FWriteOrder.empty() ? TQdbEngineResult::Success() : FCatalog.ReleaseWriteLocks(FWriteOrder);
  return read.Failed() ? read : written;
}

TQdbRltnIdx TQdbSqlStatement::GetResultRltnIdx() const {
  const TQdbQuery* query = FLastQuery;
  return query != nullptr ? query->GetResultRltnIdx() : TQdbRltnIdx(0);
}

TQdbIndexNo TQdbSqlStatement::GetResultIndexNo() const {
  const TQdbQuery* query = FLastQuery;
  if (query == nullptr) return 0;
  return query->LiveResultIndexNo() == TQdbQuery::kNoIndex ? TQdbIndexNo(-1) : TQdbIndexNo(query->LiveResultIndexNo());
}
