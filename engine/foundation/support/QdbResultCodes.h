#pragma once
// Result codes of the flat engine interface. Results are 16-bit: 0 or positive on success, one
// of the negative codes on failure. The texts of the codes are the interface's message table
// (engine/catalog/api/QdbEngMessages.h), in the order below.
//
// These are not the engine's codes (`TQdbEngineCode`, QdbEngineCodes.h):
// the two number spaces overlap (19 is "Record not found" there, -19 here is "Function can not
// be called in this context"), so each has a type of its own and neither converts to the other.
#include <cstdint>

enum class TQdbResultCode : int16_t {
  UnknownError = 1,
  NoError = 0,
  CannotOpenTable = -1,
  // A table or statement handle table is full.
  OutOfMemory = -2,
  CannotOpenModule = -3,
  InvalidRecord = -5,
  // An expression of the engine language that does not compile.
  InvalidExpression = -7,
  // A field number or column name the relation does not have, or a field of the wrong kind.
  UnknownColumn = -10,
  // No such record: the path is empty or ended, or the record lies outside it.
  NoRecord = -11,
  WrongPassword = -12,
  CannotCreateTable = -14,
  // An access path that cannot be chosen, or a range outside index access.
  InvalidAccess = -15,
  // An index that does not exist or cannot be opened.
  NoIndex = -16,
  // A relation handle without a relation, or a relation of the wrong kind for the call.
  InvalidRelationHandle = -17,
  // No index can serve a sort order, or an index definition is refused.
  InvalidIndexDef = -18,
  NotInThisContext = -19,
  CannotDelete = -20,
  RestructureFailed = -21,
  NoRecordIdColumn = -22,
  WrongColumnType = -23,
  CannotWrite = -25,
  NotUnique = -26,
  IndexInUse = -27,
  ReadOnly = -30,
  // A lock or the edit lock could not be taken.
  NoAccessNow = -31,
  IndexNotAvailable = -32,
  RecordIsNull = -33,
  RecordUnchanged = -38,
  NoProcedure = -40,
  NoModule = -41,
  ProcedureExists = -42,
  InvalidIdentifier = -43,
  InvalidCondition = -44,
  RelationAlreadyOpen = -45,
  SqlExecution = -46,
  TableLocked = -47,
  CannotDeleteIndex = -48,
  CannotCloseRelation = -49,
  InvalidJoin = -50,
  CannotDeleteTable = -51,
  NoRelationTable = -52,
  CannotCreateSession = -53,
  // A database cannot be created: the file already exists, its folder cannot be made or
  // there is no write access.
  CannotCreateDatabase = -54,
  TransferActive = -55,
  NoTransfer = -56,
  NotEditing = -57,
  DatabaseNotFound = -58,
  SqlSyntax = -59,
  // An SQL command or a table operation of the catalogue could not be carried out (the engine
  // error behind it is recorded).
  CannotExecute = -60,
  CompilerError = -61,
  ProgramError = -62,
  Transaction = -63,
  SqlPrepare = -64,
  // The engine failed; its error is the session's last error.
  Engine = -100,
  InvalidTableHandle = -101,
  // An unexpected exception; engine error 123 with its message is the session's last error.
  Exception = -102,
  // The caller's buffer cannot hold what the call must return.
  BufferTooSmall = -103,
  InvalidStatementHandle = -104,
  InvalidSessionHandle = -105,
  // The server did not answer in time, or the connection to it failed.
  Timeout = -106,
  // The remote server does not serve this call, or an argument does not fit its request.
  NotSupported = -107,
  // A reply does not belong to the request that was sent.
  Communication = -108,
  ReadFailed = -201,
  IncompatibleVersions = -202,
  Unspecified = -203,
  ExportFailed = -204,
  ImportFailed = -205,
};

// The 16-bit result an interface function answers for `code`.
constexpr int16_t QdbResult(TQdbResultCode code) { return static_cast<int16_t>(code); }

// The results by name, as the interface functions answer them.
inline constexpr int16_t kQdbErrOutOfMemory = QdbResult(TQdbResultCode::OutOfMemory);
inline constexpr int16_t kQdbErrInvalidExpression = QdbResult(TQdbResultCode::InvalidExpression);
inline constexpr int16_t kQdbErrUnknownColumn = QdbResult(TQdbResultCode::UnknownColumn);
inline constexpr int16_t kQdbErrNoRecord = QdbResult(TQdbResultCode::NoRecord);
inline constexpr int16_t kQdbErrWrongPassword = QdbResult(TQdbResultCode::WrongPassword);
inline constexpr int16_t kQdbErrCannotCreateTable = QdbResult(TQdbResultCode::CannotCreateTable);
inline constexpr int16_t kQdbErrInvalidAccess = QdbResult(TQdbResultCode::InvalidAccess);
inline constexpr int16_t kQdbErrNoIndex = QdbResult(TQdbResultCode::NoIndex);
inline constexpr int16_t kQdbErrInvalidRelationHandle =
    QdbResult(TQdbResultCode::InvalidRelationHandle);
inline constexpr int16_t kQdbErrInvalidIndexDef = QdbResult(TQdbResultCode::InvalidIndexDef);
inline constexpr int16_t kQdbErrCannotDelete = QdbResult(TQdbResultCode::CannotDelete);
inline constexpr int16_t kQdbErrRestructureFailed = QdbResult(TQdbResultCode::RestructureFailed);
inline constexpr int16_t kQdbErrNoRecordIdColumn = QdbResult(TQdbResultCode::NoRecordIdColumn);
inline constexpr int16_t kQdbErrCannotWrite = QdbResult(TQdbResultCode::CannotWrite);
inline constexpr int16_t kQdbErrReadOnly = QdbResult(TQdbResultCode::ReadOnly);
inline constexpr int16_t kQdbErrNoAccessNow = QdbResult(TQdbResultCode::NoAccessNow);
inline constexpr int16_t kQdbErrIndexNotAvailable = QdbResult(TQdbResultCode::IndexNotAvailable);
inline constexpr int16_t kQdbErrInvalidIdentifier = QdbResult(TQdbResultCode::InvalidIdentifier);
inline constexpr int16_t kQdbErrInvalidCondition = QdbResult(TQdbResultCode::InvalidCondition);
inline constexpr int16_t kQdbErrTableLocked = QdbResult(TQdbResultCode::TableLocked);
inline constexpr int16_t kQdbErrCannotDeleteIndex = QdbResult(TQdbResultCode::CannotDeleteIndex);
inline constexpr int16_t kQdbErrInvalidJoin = QdbResult(TQdbResultCode::InvalidJoin);
inline constexpr int16_t kQdbErrCannotDeleteTable = QdbResult(TQdbResultCode::CannotDeleteTable);
inline constexpr int16_t kQdbErrCannotCreateSession =
    QdbResult(TQdbResultCode::CannotCreateSession);
inline constexpr int16_t kQdbErrCannotCreateDatabase =
    QdbResult(TQdbResultCode::CannotCreateDatabase);
inline constexpr int16_t kQdbErrNotEditing = QdbResult(TQdbResultCode::NotEditing);
inline constexpr int16_t kQdbErrDatabaseNotFound = QdbResult(TQdbResultCode::DatabaseNotFound);
inline constexpr int16_t kQdbErrSqlSyntax = QdbResult(TQdbResultCode::SqlSyntax);
inline constexpr int16_t kQdbErrCannotExecute = QdbResult(TQdbResultCode::CannotExecute);
inline constexpr int16_t kQdbErrTransaction = QdbResult(TQdbResultCode::Transaction);
inline constexpr int16_t kQdbErrSqlPrepare = QdbResult(TQdbResultCode::SqlPrepare);
inline constexpr int16_t kQdbErrEngine = QdbResult(TQdbResultCode::Engine);
inline constexpr int16_t kQdbErrInvalidTableHandle = QdbResult(TQdbResultCode::InvalidTableHandle);
inline constexpr int16_t kQdbErrException = QdbResult(TQdbResultCode::Exception);
inline constexpr int16_t kQdbErrBufferTooSmall = QdbResult(TQdbResultCode::BufferTooSmall);
inline constexpr int16_t kQdbErrInvalidStatementHandle =
    QdbResult(TQdbResultCode::InvalidStatementHandle);
inline constexpr int16_t kQdbErrInvalidSessionHandle =
    QdbResult(TQdbResultCode::InvalidSessionHandle);
inline constexpr int16_t kQdbErrTimeout = QdbResult(TQdbResultCode::Timeout);
inline constexpr int16_t kQdbErrNotSupported = QdbResult(TQdbResultCode::NotSupported);
inline constexpr int16_t kQdbErrCommunication = QdbResult(TQdbResultCode::Communication);
inline constexpr int16_t kQdbErrReadFailed = QdbResult(TQdbResultCode::ReadFailed);
