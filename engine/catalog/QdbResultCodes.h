#pragma once
// Result codes of the flat engine interface that more than one unit answers. Results are
// 16-bit: 0 or positive on success, one of these negative codes on failure. The texts of all
// the interface's codes are its message table (api/QdbEngMessages.h).
#include <cstdint>

// A table or statement handle table is full.
inline constexpr int16_t kQdbErrOutOfMemory = -2;
// An expression of the engine language that does not compile.
inline constexpr int16_t kQdbErrInvalidExpression = -7;
// A field number or column name the relation does not have, or a field of the wrong kind.
inline constexpr int16_t kQdbErrUnknownColumn = -10;
// No such record: the path is empty or ended, or the record lies outside it.
inline constexpr int16_t kQdbErrNoRecord = -11;
inline constexpr int16_t kQdbErrWrongPassword = -12;
inline constexpr int16_t kQdbErrCannotCreateTable = -14;
// An access path that cannot be chosen, or a range outside index access.
inline constexpr int16_t kQdbErrInvalidAccess = -15;
// An index that does not exist or cannot be opened.
inline constexpr int16_t kQdbErrNoIndex = -16;
// A relation handle without a relation, or a relation of the wrong kind for the call.
inline constexpr int16_t kQdbErrInvalidRelationHandle = -17;
// No index can serve a sort order, or an index definition is refused.
inline constexpr int16_t kQdbErrInvalidIndexDef = -18;
inline constexpr int16_t kQdbErrCannotDelete = -20;
inline constexpr int16_t kQdbErrRestructureFailed = -21;
inline constexpr int16_t kQdbErrNoRecordIdColumn = -22;
inline constexpr int16_t kQdbErrCannotWrite = -25;
inline constexpr int16_t kQdbErrReadOnly = -30;
// A lock or the edit lock could not be taken.
inline constexpr int16_t kQdbErrNoAccessNow = -31;
inline constexpr int16_t kQdbErrIndexNotAvailable = -32;
inline constexpr int16_t kQdbErrInvalidIdentifier = -43;
inline constexpr int16_t kQdbErrInvalidCondition = -44;
inline constexpr int16_t kQdbErrTableLocked = -47;
inline constexpr int16_t kQdbErrCannotDeleteIndex = -48;
inline constexpr int16_t kQdbErrInvalidJoin = -50;
inline constexpr int16_t kQdbErrCannotDeleteTable = -51;
inline constexpr int16_t kQdbErrCannotCreateSession = -53;
// A database cannot be created: the file already exists, its folder cannot be made or
// there is no write access.
inline constexpr int16_t kQdbErrCannotCreateDatabase = -54;
inline constexpr int16_t kQdbErrNotEditing = -57;
inline constexpr int16_t kQdbErrDatabaseNotFound = -58;
inline constexpr int16_t kQdbErrSqlSyntax = -59;
// An SQL command or a table operation of the catalogue could not be carried out (the engine
// error behind it is recorded).
inline constexpr int16_t kQdbErrCannotExecute = -60;
inline constexpr int16_t kQdbErrTransaction = -63;
inline constexpr int16_t kQdbErrSqlPrepare = -64;
// The engine failed; its error is the session's last error.
inline constexpr int16_t kQdbErrEngine = -100;
inline constexpr int16_t kQdbErrInvalidTableHandle = -101;
// An unexpected exception; engine error 123 with its message is the session's last error.
inline constexpr int16_t kQdbErrException = -102;
// The caller's buffer cannot hold what the call must return.
inline constexpr int16_t kQdbErrBufferTooSmall = -103;
inline constexpr int16_t kQdbErrInvalidStatementHandle = -104;
inline constexpr int16_t kQdbErrInvalidSessionHandle = -105;
// The server did not answer in time, or the connection to it failed.
inline constexpr int16_t kQdbErrTimeout = -106;
// The remote server does not serve this call, or an argument does not fit its request.
inline constexpr int16_t kQdbErrNotSupported = -107;
// A reply does not belong to the request that was sent.
inline constexpr int16_t kQdbErrCommunication = -108;
inline constexpr int16_t kQdbErrReadFailed = -201;
