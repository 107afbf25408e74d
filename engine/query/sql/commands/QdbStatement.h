#pragma once
// TQdbSqlStatement: an SQL statement of a session, what the handle interface's statement
// handles and the engine language's embedded SQL use. It parses a text of statements
// separated by ";" into executable commands (one per statement, in text order), keeps the
// named parameters, prepares the commands and executes them under the catalogue's locks:
// all write locks first, then the read locks, both given back when the commands have run.
//
// Calling order: SetText (or SetSqlCommand), AddParameter for each parameter, Prepare; then
// any number of times SetParamValue for the parameters and Execute, each execution seeing the
// parameters' current values; Unprepare; destruction. New text (or a new command) leaves the
// statement unprepared. Results follow TQdbStatement.
//
// A releasable statement of queries (SetReleasable) registers with the catalogue while it is
// prepared and not executing; when the catalogue takes its relations back its commands are
// unprepared (a result a cursor still reads lives on) and the next Execute prepares them
// again, with the tables as they are then, before it runs them.
//
// A plan chooses its indexes at preparation: an execution whose plans read an index that was
// dropped or made anew with another definition since, in this session or another (the
// table's lock takes that in), prepares its commands again before it runs them
// (TQdbCommand::PlansHold), so that it gives the rows a new preparation would.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/sql/commands/QdbCommand.h"

class TQdbQuery;

class TQdbSqlStatement final : public TQdbStatement {
public:
  // The binding gives the commands the SQL view of their evaluation contexts; it and the
  // catalogue must outlive the statement.
  TQdbSqlStatement(TQdbCatalog& Catalog, TQdbSqlBinding& Binding);
  ~TQdbSqlStatement() override;

  void SetCompatibility(int Compatibility) override { FCompat = int16_t(Compatibility); }
  void SetCursorType(TQdbCursorType CursorType) override { FRequestedCursorType = CursorType; }
  TQdbInterfaceResult SetText(std::u16string_view Text) override;
  int32_t ErrorRow() const override { return FLastErrorRow; }
  int32_t ErrorCol() const override { return FLastErrorCol; }
  TQdbEngineResult AddParameter(std::u16string_view Name, int16_t ParamType, int32_t ParamSpec) override;
  void ClearParams() override;
  // A text parameter value is UTF-16 in ParamValue: ParamSize characters. A blob (column
  // type 11 or 22) takes ParamSize bytes. ParamSize -1 sets null. InvalidIdentifier also when
  // ParamValue holds fewer bytes than ParamSize asks for.
  TQdbInterfaceResult SetParamValue(std::u16string_view Name, std::span<const uint8_t> ParamValue,
                                    int32_t ParamSize) override;
  TQdbEngineResult Prepare() override;
  void Unprepare() override;
  void SetReleasable(bool Releasable) override;
  TQdbInterfaceResult Execute() override;
  TQdbRltnIdx GetResultRltnIdx() const override;
  TQdbIndexNo GetResultIndexNo() const override;

  // A typed value; UnknownIdentifier, recorded, for an unknown name.
  TQdbEngineResult SetParamValue(std::u16string_view Name, const TQdbDataValue& Value, const TQdbDataType* DataType);
  // The command list becomes one command for the tree (as parsed, not optimised).
  void SetSqlCommand(std::unique_ptr<TQdbSqlCommand> SqlCommand);
  bool IsPrepared() const { return FPrepared; }
  TQdbCommandList& Commands() { return FCommands; }
  TQdbSqlVariableList& Parameters() { return FParameters; }

private:
  class TCatalogNames;

  void AddSqlCommand(std::unique_ptr<TQdbSqlCommand> SqlCommand);
  // No commands: the statement unprepared.
  void ClearCommands();
  TQdbServices& Services() const;
  // The preparation's steps; on a failure nothing stays prepared.
  TQdbEngineResult PrepareCommands();
  // Registers with the catalogue as releasable while that applies (prepared, commands
  // prepared, releasable, queries only), else unregisters.
  void UpdateReleasable();
  // What the catalogue calls to take the relations back.
  void Release();
  // Takes the locks of the relations the commands touch: all write locks, then the read
  // locks; false (none kept) when one cannot be had.
  bool AcquireLocks();
  // Gives every lock back: the first failure, such as the write-back at the end of the
  // statement's write levels outside a transaction.
  TQdbEngineResult ReleaseLocks();

  // The times an execution takes its locks at most while its plans do not hold under them.
  static constexpr int kLockAttempts = 3;

  TQdbCatalog& FCatalog;
  TQdbSqlBinding& FBinding;
  std::unique_ptr<TCatalogNames> FNames;
  TQdbCursorType FRequestedCursorType = tctUnspecified;
  int16_t FCompat = 0;
  TQdbSqlVariableList FParameters;
  TQdbCommandList FCommands;
  int32_t FLastErrorRow = 0;
  int32_t FLastErrorCol = 0;
  bool FPrepared = false;
  bool FReleasable = false;
  // Prepared, but the commands were unprepared when the catalogue took their relations back.
  bool FReleased = false;
  bool FExecuting = false;
  // Whether the last UpdateReleasable listed the statement with the catalogue.
  bool FListedReleasable = false;
  // Known as the commands are added: every command is a query (a statement of queries only
  // can be releasable, and the relations it locks stay those it was prepared with), and the
  // last query command (nullptr when there is none), whose result is the statement's.
  bool FQueriesOnly = false;
  TQdbQuery* FLastQuery = nullptr;
  // The relations an execution locks, in the order the catalogue takes and gives their
  // levels (TQdbCatalog::LockOrder), and those it reads as a vector ended by -1 (the read
  // levels its results find held): worked out at the first execution after each preparation
  // of a statement of queries, or of writes without sub-commands (an INSERT of values run
  // once per row), as their commands hold the same relations until they are unprepared.
  bool FLocksKnown = false;
  std::vector<TQdbRltnIdx> FWriteOrder;
  std::vector<TQdbRltnIdx> FReadOrder;
  TQdbRltnIdxVector FReadLocks{};
};

// The executable command of a statement tree: a query for queries; the commands of the
// statements not executed here yet refuse to prepare (engine error FeatureNotSupported naming
// them).
std::unique_ptr<TQdbCommand> CreateCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                                           std::unique_ptr<TQdbSqlCommand> SqlCommand);
