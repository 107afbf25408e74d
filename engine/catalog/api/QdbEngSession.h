#pragma once
// The session and database calls of the flat engine interface. A session handle names a
// local session (the work runs on its services, catalogue and engine-language objects) or a
// remote one (the call goes to the server). An invalid handle gives -105 unless a call says
// otherwise.
//
// A client's first table goes through here: QdbCreateSession, QdbSessOpenDb, then
// QdbSessOpenTable (or QdbSessFindRltnHdl for one already open) and QdbTableCreate for its
// cursor; shut-down ends with QdbSessCloseDb and QdbSessDelete, which free the session's
// statements and cursors before the catalogue they work on goes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/sessions/QdbServices.h"

struct TQdbCheckSpec;
struct TQdbDatabaseInfo;
struct TQdbFieldSpec;
struct TQdbIntegrityRuleSpec;
struct TQdbKeySpec;
struct TQdbNetParams;
struct TQdbTableInfo;

// ----- sessions and databases -----
// A session for a location: "database@server" a remote one (connected to the server), any
// other a local one. Its handle; -53 when all 100 slots are taken or the session cannot be
// set up; the failure of a remote session's connection (-106 when the server cannot be
// reached). A session that could not be set up is not kept.
int16_t QdbCreateSession(std::u16string_view Location);
// Frees the session's statements and cursors (a remote session first asks the server), closes
// a database the session still has open, then frees the session: 0; -100 when that close
// could not write or close everything (the session is freed all the same); or the server's
// result.
int16_t QdbSessDelete(int16_t SessHdl);
// Opens the database at Location (Attributes: bit 0 read-only, 1 exclusive, 2 secure flush,
// 3 shared read-only; Password the database key; UserName a server's): 0; -58 when there is
// no such database or the key is wrong; -53 for other failures.
int16_t QdbSessOpenDb(int16_t SessHdl, std::u16string_view Location, std::u16string_view UserName,
                      std::u16string_view Password, int32_t CacheSize, uint16_t Attributes);
// Frees the session's statements and cursors, rolls back a transaction still running, then
// closes the database: 0; -100 when something could not be undone, written or closed (the
// first failure recorded).
int16_t QdbSessCloseDb(int16_t SessHdl);
// Creates a database (DbType 0 a folder, 1 a single file; ManagementLevel 1 with system
// tables; SecurityLevel the encryption method): 0; -54 when it cannot be made (an engine
// error recorded); -102 while the session has a database open.
int16_t QdbSessCreateDatabase(int16_t SessHdl, int16_t DbType, std::u16string_view DbName, int16_t ManagementLevel,
                              int16_t SecurityLevel, std::u16string_view Key);
// 0; -51 when the database cannot be deleted.
int16_t QdbSessDeleteDatabase(int16_t SessHdl, std::u16string_view DbName, std::u16string_view Key);
// Copies every table into a new database at BackupPath: 0; -100 (the error recorded).
int16_t QdbSessBackupDatabase(int16_t SessHdl, int16_t DbType, std::u16string_view BackupPath);
int16_t QdbSessCompressDatabase(int16_t SessHdl);
// Whether the database is one compound file: 0 or 1.
int16_t QdbSessIsSingleFile(int16_t SessHdl);
int16_t QdbSessGetDbInfo(int16_t SessHdl, TQdbDatabaseInfo& DbInfo);
// 0; -63 when the transaction cannot begin or end.
int16_t QdbSessBeginTransaction(int16_t SessHdl);
int16_t QdbSessEndTransaction(int16_t SessHdl);
int16_t QdbSessCancelTransaction(int16_t SessHdl);
// The isolation level of the session's transaction (tilNone without one); -107 for a remote
// session, which has no request for it; -105 for an invalid handle.
int16_t QdbSessGetIsolationLevel(int16_t SessHdl);

// ----- tables -----
// Opens a table (Rights: the access bits; 0x100 asks for exclusive use): its relation
// handle; -2 when the catalogue holds 254 relations; -12 for a wrong key; -100 for exclusive
// use a database not opened exclusively cannot give (engine error 117); -1 for other
// failures; -102 for an unexpected exception (engine error 123).
int16_t QdbSessOpenTable(int16_t SessHdl, std::u16string_view TableName, std::u16string_view Key, uint16_t Rights,
                         int16_t WithRelTables, int16_t Force);
// The relation handle of an open relation, 0 when none has the name.
int16_t QdbSessFindRltnHdl(int16_t SessHdl, std::u16string_view Name);
// Registers a table file (no key, rights 15): as QdbSessOpenTable.
int16_t QdbSessAddTable(int16_t SessHdl, std::u16string_view TablePath);
// Creates a table with its columns, keys, checks and foreign keys (no indexes), registered
// and closed again: 0; -14 when it cannot be made (the error recorded).
int16_t QdbSessCreateTable(int16_t SessHdl, const TQdbTableInfo& TableInfo, std::u16string_view Password,
                           std::span<const TQdbFieldSpec> AFieldSpecs, std::span<const TQdbKeySpec> AKeySpecs,
                           std::span<const TQdbCheckSpec> ACheckSpecs,
                           std::span<const TQdbIntegrityRuleSpec> AIntegrityRuleSpecs);
// Deletes a table with its files and relation tables; the session must have its database
// open (else -105): 0; -12 for a wrong key; -51 otherwise.
int16_t QdbSessDeleteTable(int16_t SessHdl, std::u16string_view APathName, std::u16string_view AKey);
// Takes a table out of the database's registry (its files stay): 0; -100.
int16_t QdbSessRemoveTable(int16_t SessHdl, std::u16string_view TableName);
// 0; -100.
int16_t QdbSessRenameTable(int16_t SessHdl, std::u16string_view OldTableName, std::u16string_view NewTableName,
                           std::u16string_view Key);
// 0 or 1.
int16_t QdbSessExistsTable(int16_t SessHdl, std::u16string_view TableName);
// The database's table names as one text, separated by ";" (names with blanks quoted), cut
// to MaxLen characters: the length of the whole text.
int32_t QdbSessGetTableNames(int16_t SessHdl, std::u16string& TableNames, int32_t MaxLen);
// Checks the base table of RltnHdl (0: every open one) into a report relation: the handle of
// a cursor "CheckDatabase_Result" on it; -100 when no report was made; -17 for a relation
// handle of another session.
int16_t QdbSessCheckTable(int16_t SessHdl, int16_t RltnHdl, TQdbProgressFunc ProgFun);
// Closes the tables nothing needs (system tables excepted). 0.
int16_t QdbSessCloseUnneededTables(int16_t SessHdl);
// 1 when another session changed an open relation (each brings itself up to date), else 0.
int16_t QdbSessRegisterModifications(int16_t SessHdl);

// ----- options and diagnostics -----
// Case sensitivity, automatic index creation and the locking time-out of the session
// (CaretSwitch is a server's). 0.
int16_t QdbSessSetSettings(int16_t SessHdl, int16_t CaseSensitive, int16_t CaretSwitch, int16_t AutoCreateIndexes,
                           int32_t LockingTimeout);
// Index page size and blob block size of new tables; the session must have a database open
// (else -105). 0.
int16_t QdbSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize);
// Nothing for a remote session. 0.
int16_t QdbSessSetLogLevel(int16_t SessHdl, int16_t Level);
int16_t QdbSessSetPasswordCallback(int16_t SessHdl, TQdbPasswordCallback Callback);
// Station number (also the session's connection id), station name, read-only and net
// folders, and the private folder (made when missing); a remote session takes the server
// time-out. 0.
int16_t QdbSessSetNetParams(int16_t SessHdl, const TQdbNetParams& NetParams);
// "AUTO", no private folder, a random station number, "Undefined", no read-only folders, a
// server time-out of 20000 ms. 0.
int16_t QdbSessGetDefaultNetParams(int16_t SessHdl, TQdbNetParams& NetParams);
// The last engine error as a positive code and its text. 0.
int16_t QdbSessGetLastError(int16_t SessHdl, int16_t& ErrCode, std::u16string& ErrMsg, int16_t MaxLen);
// The source line of the last expression error: its position in the line.
int16_t QdbSessGetLastErrorPos(int16_t SessHdl, std::u16string& ErrMsg, int16_t MaxLen);
// Compiles a scalar expression of the engine language for a context class; the relations of
// the cursors TableHdls (each must be a local cursor, else -101) are the ones it may name,
// without them every relation of the catalogue. Tokens receives the compiled tokens when
// Size holds them with their 4-byte length (else -103); the result is the column type code
// of the expression's type, or -7 for an expression that does not compile (its error
// recorded).
int16_t QdbSessTokenize(int16_t SessHdl, int16_t ContextClassId, std::span<const int16_t> TableHdls,
                        std::string& Tokens, std::u16string_view Source, int32_t Size);
// The same for a search condition: 0 (an empty Source gives no tokens); -100 for a condition
// that does not compile (its error recorded); -101; -103.
int16_t QdbSessTokenizeSelection(int16_t SessionHdl, std::span<const int16_t> TableHdls, int16_t ContextClassId,
                                 std::string& Tokens, std::u16string_view Source, int32_t BufferSize);
