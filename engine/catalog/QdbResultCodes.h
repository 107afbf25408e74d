#pragma once
// Result codes of the flat engine interface that more than one unit answers. Results are
// 16-bit: 0 or positive on success, one of these negative codes on failure.
#include <cstdint>

// A database cannot be created: the file already exists, its folder cannot be made or
// there is no write access.
inline constexpr int16_t kQdbErrCannotCreateDatabase = -54;
// An SQL command or a table operation of the catalogue could not be carried out (the engine
// error behind it is recorded).
inline constexpr int16_t kQdbErrCannotExecute = -60;
// An engine error is recorded as the session's last error.
inline constexpr int16_t kQdbErrEngine = -100;
// The caller's buffer cannot hold what the call must return.
inline constexpr int16_t kQdbErrBufferTooSmall = -103;
// The server did not answer in time, or the connection to it failed.
inline constexpr int16_t kQdbErrTimeout = -106;
// The remote server does not serve this call, or an argument does not fit its request.
inline constexpr int16_t kQdbErrNotSupported = -107;
// A reply does not belong to the request that was sent.
inline constexpr int16_t kQdbErrCommunication = -108;

// Codes of the table (cursor) calls.
// A field number or column name the relation does not have, or a field of the wrong kind.
inline constexpr int16_t kQdbErrUnknownColumn = -10;
// No such record: the path is empty or ended, or the record lies outside it.
inline constexpr int16_t kQdbErrNoRecord = -11;
// An access path that cannot be chosen, or a range outside index access.
inline constexpr int16_t kQdbErrInvalidAccess = -15;
// An index that does not exist or cannot be opened.
inline constexpr int16_t kQdbErrNoIndex = -16;
// No index can serve a sort order.
inline constexpr int16_t kQdbErrInvalidIndexDef = -18;
inline constexpr int16_t kQdbErrCannotDelete = -20;
inline constexpr int16_t kQdbErrCannotWrite = -25;
// A lock or the edit lock could not be taken.
inline constexpr int16_t kQdbErrNoAccessNow = -31;
inline constexpr int16_t kQdbErrInvalidCondition = -44;
inline constexpr int16_t kQdbErrNotEditing = -57;
inline constexpr int16_t kQdbErrInvalidTableHandle = -101;
inline constexpr int16_t kQdbErrReadFailed = -201;
