#pragma once
// The job calls through which a client runs engine-language code in a session: run a
// procedure of the session's program, evaluate a compiled expression or condition, set the
// object that stands for self. The calls of the flat interface take a session handle and
// table handles (cursors of that session); they resolve them to the local session's language
// objects and its cursors' current records and call the QplSess forms on their objects.
//
// Token buffer: a 32-bit little-endian byte count n, then n bytes of p-code.
//
// The QplSess forms answer the interface's typed results (the flat calls their numbers):
// every failure, malformed code included, ends in one of the interface's codes with the
// session's last error recorded (-100 where the engine's error is all there is to say); no
// exception leaves a job call.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/foundation/support/QdbInterfaceResult.h"

class TQdbServices;
class TQplPCodeProgram;
class TQplCodeInterpreter;
class TQplEvalContext;
class TQplRecordAccess;

// The current records of a client's open tables, by their table handles.
class TQplTableRecords {
public:
  virtual ~TQplTableRecords() = default;
  // The tables' current records; nullptr when a handle names no open table.
  virtual TQplRecordAccess* RecordsOf(std::span<const int16_t> TableHandles) = 0;
};

// The language objects of one session.
struct TQplSessionLanguage {
  TQdbServices* Services;  // records the last error
  TQplPCodeProgram* Program;
  TQplCodeInterpreter* Interpreter;
  TQplEvalContext* Context;
  TQplTableRecords* Tables;  // may be nil: the context's own records are used
};

// Runs a procedure of the accessible units (comma-separated module names; none: the
// program's selected module) on the tables' current records: 0 when it ran to its end, 1 when a line stopped it (debug mode 2, trace
// into; Run continues it on the context's own records), 2 halted, -203 still running. -105
// for no session, -101 for an empty table-handle list, -100 when it fails. Debug mode 1
// runs normally, 2 traces into, anything else runs without debugging. The context's active
// object becomes its object ObjectId (nil when none).
TQdbInterfaceResult QplSessExecuteProcedure(TQplSessionLanguage* Session, int32_t ObjectId,
                                            std::span<const int16_t> TableHandles,
                                            std::u16string_view AccessibleUnits,
                                            std::u16string_view ProcedureName, int16_t DebugMode);

// Evaluates the token buffer as an expression of the language type of ResultColumnType and
// writes its value into ResultBuffer in that type's record encoding (as many bytes as the
// value needs). Answers the column type; -105 for no session, -103 when the value does not
// fit the buffer, -7 for any other failure.
TQdbInterfaceResult QplSessEvaluateExpression(TQplSessionLanguage* Session, int32_t ObjectId,
                                              std::span<const int16_t> TableHandles,
                                              int16_t ResultColumnType,
                                              std::span<const uint8_t> TokenBuffer,
                                              std::span<uint8_t> ResultBuffer);

// Evaluates the token buffer as a condition on the current records of the tables: 0 when
// it holds (an empty condition always does), 1 when it does not; -105 for no session, -100
// when it fails.
TQdbInterfaceResult QplSessEvaluateSelection(TQplSessionLanguage* Session, int32_t ObjectId,
                                             std::span<const int16_t> TableHandles,
                                             std::span<const uint8_t> TokenBuffer);

// The object that stands for self in later calls (nil for an id that names none); -105 for
// no session.
TQdbInterfaceResult QplSessSetObjectId(TQplSessionLanguage* Session, int32_t ObjectId);

// ----- the calls of the flat interface -----
// The session handle names a local session with an open database, whose program,
// interpreter and context run the code; the table handles name cursors of that session,
// whose current records the code reads and writes (the columns of their relations; an empty
// list: the catalogue's own current records). Results as above; further: -105 for a handle
// without a session, -107 for a remote session (its server runs no engine-language code),
// -101 for a table handle that names no cursor of the session, and a session without an
// open database answers -100 with EQdbEngine 187 recorded as its last error.
int16_t QdbSessExecuteProcedure(int16_t SessHdl, int32_t ObjectId,
                                std::span<const int16_t> TableHdls,
                                std::u16string_view AccessibleUnits,
                                std::u16string_view ProcedureName, int16_t DebugMode);
int16_t QdbSessEvaluateExpression(int16_t SessHdl, int32_t ObjectId,
                                  std::span<const int16_t> TableHdls, int16_t ResultColumnType,
                                  std::span<const uint8_t> TokenBuffer,
                                  std::span<uint8_t> ResultBuffer);
int16_t QdbSessEvaluateSelection(int16_t SessHdl, int32_t ObjectId,
                                 std::span<const int16_t> TableHdls,
                                 std::span<const uint8_t> TokenBuffer);
int16_t QdbSessSetObjectId(int16_t SessHdl, int32_t ObjectId);
// Compiles the engine-language source files of the comma-separated list (modules; a name
// ending in ".job" a report job) into the session's program, which they replace, and that
// the open database's relations may be named in: 0; -100 with the error recorded (the
// program is then empty: a program that did not compile whole does not run in part).
int16_t QdbSessLoadProgram(int16_t SessHdl, std::u16string_view ProgramName);
// The module of the session's program whose procedures QdbSessExecuteProcedure finds when
// it names no accessible units: 0; -100 with "Unit "%s" not found." recorded when the
// program has no such module.
int16_t QdbSessSelectModule(int16_t SessHdl, std::u16string_view ModuleName);
