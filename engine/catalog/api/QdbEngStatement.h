#pragma once
// The statement calls of the flat engine interface. A local statement handle names a
// statement of the statement list (QdbStatementList.h), made by the language layer on the
// catalogue of the session that created it; handles of 256 and above go to the remote
// session of handle div 256. An invalid handle gives -104.
//
// The calls answer with what the statement reports (QdbLanguageServices.h), mapped to the
// interface's codes: a syntax error -59, an unknown parameter or a value of the wrong kind
// -43, a conversion failure -100, preparation failures -64, execution before preparing -46,
// locks not obtained -47, a failed command -60. Unexpected exceptions record engine error
// 123 and give -102.
#include <cstdint>
#include <span>
#include <string_view>

// A new statement on the session's catalogue: its handle; -2 when all 255 local statement
// slots are taken; -100 when the language layer cannot make one (the error recorded); -105
// for an invalid session handle.
int16_t QdbSessCreateStatement(int16_t SessHdl);
// Parses the text statement by statement: 0; -59 for a syntax error (its position kept for
// QdbStmtGetErrorPos).
int16_t QdbStmtSetSqlText(int16_t StmtHdl, std::u16string_view SqlText);
int16_t QdbStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col);
// Declares a parameter (a name already declared stays as it is): 0.
int16_t QdbStmtAddParam(int16_t StmtHdl, std::u16string_view ParamName, int16_t ParamType, int16_t ParamSpec);
// Clears the value of every parameter; they stay declared. 0.
int16_t QdbStmtClearParams(int16_t StmtHdl);
// ParamValue: the bytes of a blob parameter (ParamSize of them), else the UTF-16 code units
// (little-endian) of the value's text; ParamSize -1 sets null. 0, -43 or -100. A remote
// server takes the value as zero-terminated text: a value that is no text without zeros
// (a blob's bytes, mostly) cannot travel whole and is refused with -107.
int16_t QdbStmtSetParam(int16_t StmtHdl, std::u16string_view ParamName, std::span<const uint8_t> ParamValue,
                        int32_t ParamSize);
// CursorType 0 static, 1 key set, 2 live result (others keep the statement's). 0 or -64.
int16_t QdbStmtPrepare(int16_t StmtHdl, int16_t CursorType);
int16_t QdbStmtUnprepare(int16_t StmtHdl);
// Whether the session may take back the tables a prepared statement of queries holds between
// executions (TQdbStatement::SetReleasable): the statement then stays prepared and prepares
// again at its next execution. 0; -107 for a remote statement.
int16_t QdbStmtSetReleasable(int16_t StmtHdl, bool Releasable);
// The number of rows affected, or a negative code.
int32_t QdbStmtExecute(int16_t StmtHdl);
// A cursor "ResultTable" on the result of the statement's last query (on its result index
// when it names one): its table handle; 0 without a query; the cursor creation's failure.
int16_t QdbStmtCreateResultTableHdl(int16_t StmtHdl);
// Frees the statement; its handle is reused. 0.
int16_t QdbStmtDelete(int16_t StmtHdl);
