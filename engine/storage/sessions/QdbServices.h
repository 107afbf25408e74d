#pragma once
// The services of one engine session: its last error with the source position, engine error
// texts from the message table, the optional session log, the factories of calculations and
// conditions for a table level, relation lookups bound to the catalogue, and the session's
// file systems, private folder, defaults and isolation level. The storage layers reach it
// through their relation or catalogue; the local session creates it and binds its events.
//
// Session log: FPrivateDir + "QdbLog<station>_<generation>.txt", generation "01" the current
// one and up to "05" the oldest; switching the log on shifts the older generations up by one
// (dropping 05) and starts an empty 01. Each line, without separators between its parts: the
// date and time (DateTimeToStr) right-aligned in 12 characters, the message level
// right-aligned in 2, the subsystem right-aligned in 20 (longer texts are written whole),
// the message, CR LF; code page 1252, written through to the file line by line.
//
// Results of the error operations are engine results: RecordFailure and LastFailure answer
// them typed; the SetLastError forms answer their numbers, the negated last error code (a
// 16-bit value with bit 15 set), 0 when no error is recorded, for the callers that still
// pass numbers.
//
// One services object serves one session on the thread that runs its engine calls; it has no
// lock.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineCodes.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/sessions/QdbDatabaseType.h"
#include "platform/os/File.h"
#include "platform/rtl/Format.h"

class TQdbStack;
class TQdbSorter;
class TvnFileSystem;

// Asks for a table's key: (session handle, table name, a buffer of 256 characters for the
// key); 0 when a key was entered.
using TQdbPasswordCallback = int16_t (*)(int16_t SessionHdl, const char16_t* TableName,
                                         char16_t* Password);

using TQdbFindRltnIdxEvent = std::function<TQdbRltnIdx(std::u16string_view TableName)>;
using TQdbCalcRltnHdlEvent = std::function<int16_t(TQdbRltnIdx RltnIdx)>;
// True when the user asked to break off long engine work (the window layer installs one).
using TQdbUserBreakCheck = std::function<bool()>;

class TQdbServices {
public:
  // Defaults, no error, the log off, the temporary folder as private folder, a work stack
  // and its sorter, no file systems.
  explicit TQdbServices(int16_t SessionHdl);
  // Frees the file systems it owns and switches the log off (its closing line included).
  ~TQdbServices();
  TQdbServices(const TQdbServices&) = delete;
  TQdbServices& operator=(const TQdbServices&) = delete;

  // ----- last error -----
  void ClearLastError();
  // Message table entry Code formatted with Description (or Args). Code 9999 leaves the
  // recorded error as it is. Any other code replaces the error (and drops the source position
  // of an earlier one) and, except code 19, logs it at level 2.
  int16_t SetLastError(int16_t Code, std::u16string_view Description);
  int16_t SetLastError(int16_t Code, std::span<const FormatArg> Args);
  int16_t SetLastError(int16_t Code, std::initializer_list<FormatArg> Args) {
    return SetLastError(Code, std::span<const FormatArg>(Args.begin(), Args.size()));
  }
  // The same by name.
  int16_t SetLastError(TQdbEngineCode Code, std::u16string_view Description) {
    return SetLastError(EngineCodeNumber(Code), Description);
  }
  int16_t SetLastError(TQdbEngineCode Code, std::span<const FormatArg> Args) {
    return SetLastError(EngineCodeNumber(Code), Args);
  }
  int16_t SetLastError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
    return SetLastError(EngineCodeNumber(Code), Args);
  }
  // Compiler errors go to SetLastCompilerError; others record their code and message.
  int16_t SetLastError(const EQdbEngine& Exc);
  // SetLastError, answering the recorded error as a failed engine result (with NonCritical,
  // the error recorded before, or NonCritical itself when there is none).
  TQdbEngineResult RecordFailure(TQdbEngineCode Code, std::u16string_view Description) {
    return FailureOf(SetLastError(Code, Description));
  }
  TQdbEngineResult RecordFailure(TQdbEngineCode Code, std::span<const FormatArg> Args) {
    return FailureOf(SetLastError(Code, Args));
  }
  TQdbEngineResult RecordFailure(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
    return FailureOf(SetLastError(Code, Args));
  }
  TQdbEngineResult RecordFailure(const EQdbEngine& Exc) { return FailureOf(SetLastError(Exc)); }
  // Code and message, then unit name, source line (tabs become blanks), line and position.
  int16_t SetLastCompilerError(const EQdbCompilerError& Exc);
  // SetLastError (Code, Description), then Expression as the source line and Position.
  int16_t SetLastErrorPos(int16_t Code, std::u16string_view Description, int32_t Position,
                          std::u16string_view Expression, bool Overwrite = false);
  // Msg as given (not formatted), then Expression as the source line and Position.
  int16_t SetLastErrorMsgPos(int16_t Code, std::u16string_view Msg, int32_t Position,
                             std::u16string_view Expression);
  // The recorded error as an exception; nullptr when there is none.
  std::unique_ptr<EQdbEngine> CreateLastErrorExc() const;
  // The engine result of the recorded error (0 when there is none).
  int16_t LastErrorResult() const { return int16_t(-FLastErrorCode); }
  // The recorded error as a failed engine result; NonCritical when none is recorded, so that
  // a failure whose error went unrecorded never reads as success.
  TQdbEngineResult LastFailure() const {
    return FLastErrorCode > 0 ? TQdbEngineResult(TQdbEngineCode(FLastErrorCode)) : TQdbEngineCode::NonCritical;
  }

  int16_t LastErrorCode() const { return FLastErrorCode; }
  const std::u16string& LastErrorMsg() const { return FLastErrorMsg; }
  const std::u16string& LastErrorUnitName() const { return FLastErrorUnitName; }
  const std::u16string& LastErrorLine() const { return FLastErrorLine; }
  int32_t LastErrorLineNo() const { return FLastErrorLineNo; }
  int32_t LastErrorPos() const { return FLastErrorPos; }

  // ----- log -----
  // Off and Value above 0: rotates the generations and opens a new file (ErrorWritingFile,
  // recorded as the last error, when it cannot be created; the log stays off); on and Value 0
  // or below: closes it; otherwise only the level changes. The level is kept within 0 to 4.
  TQdbEngineResult SetLogLevel(int16_t Value);
  int16_t LogLevel() const { return FLogLevel; }
  // Writes one line when the log level is above 0 and at least Level: false when a line due
  // could not be written. It never raises: a failing log never changes the outcome of the
  // operation that logs.
  bool LogMessage(int16_t Level, std::u16string_view SubSystem, std::u16string_view MsgText);
  // The file name of a log generation (1 to 5) of this station.
  std::u16string LogFileName(int Generation) const;

  // ----- calculations and conditions -----
  // Through the bound factories; without one EQdbEngine 187.
  std::unique_ptr<TQdbCalculation> CreateCalculation(TQdbExpressionSyntax Kind,
                                                     std::u16string_view Source);
  std::unique_ptr<TQdbCondition> CreateCondition(TQdbExpressionSyntax Kind,
                                                 std::u16string_view Source);
  // Up to level 4 the engine language with the whole text; from level 5 "@" + text is the
  // engine language and any other text (the empty one too) SQL.
  std::unique_ptr<TQdbCalculation> CreateCalculation(std::u16string_view Source,
                                                     int16_t TableLevel);
  std::unique_ptr<TQdbCondition> CreateCondition(std::u16string_view Source, int16_t TableLevel);
  // The stored text: up to level 4 the source; from level 5 "@" + source for the engine
  // language and the source for SQL. Empty for nullptr.
  static std::u16string GetCalculationDef(const TQdbCalculation* Calculation, int16_t TableLevel);
  static std::u16string GetConditionDef(const TQdbCondition* Condition, int16_t TableLevel);

  // The table cipher for a public method, key and table level; nullptr for none (see the
  // implementation).
  static std::unique_ptr<TQdbEncryption> CreateEncryption(TQdbEncryptionMethod EncryptionMethod,
                                                          std::u16string_view Key, int16_t Level);

  // ----- catalogue events -----
  // Through the bound events; without one EQdbEngine 187.
  TQdbRltnIdx FindRltnIdx(std::u16string_view TableName) const;
  int16_t CalcRltnHdl(TQdbRltnIdx RltnIdx) const;
  TQdbFindRltnIdxEvent OnFindRltnIdx;
  TQdbCalcRltnHdlEvent OnCalcRltnHdl;
  TQdbCalculationFactory OnCreateCalculation;
  TQdbConditionFactory OnCreateCondition;
  TQdbPasswordCallback PasswordCallback = nullptr;

  // The process-wide user-break check (nullptr: never); UserBreakRequested asks it.
  static void SetUserBreakCheck(TQdbUserBreakCheck Check);
  static bool UserBreakRequested();

  // ----- file systems and folders -----
  // The OS file system for an explicit directory (not empty without its trailing delimiter),
  // else the data file system.
  TvnFileSystem* DetermineFileSystem(std::u16string_view Directory) const;
  void SetDatabaseType(TQdbDatabaseType Value) { FDataBaseType = Value; }
  TQdbDatabaseType DatabaseType() const { return FDataBaseType; }
  // The services own the data and lock file systems given to them.
  void SetDataFileSystem(std::unique_ptr<TvnFileSystem> Value);
  // A data file system owned elsewhere (the page cache's registry, which the local session
  // shares with the other sessions of the database); nullptr takes it away.
  void LendDataFileSystem(TvnFileSystem* Value);
  void SetLockFileSystem(std::unique_ptr<TvnFileSystem> Value);
  void SetOSFileSystem(TvnFileSystem* Value) { FOSFileSystem = Value; }
  TvnFileSystem* DataFileSystem() const {
    return FDataFileSystem ? FDataFileSystem.get() : FLentDataFileSystem;
  }
  TvnFileSystem* LockFileSystem() const { return FLockFileSystem.get(); }
  TvnFileSystem* OSFileSystem() const { return FOSFileSystem; }
  // Value, or the temporary folder when empty; always with a trailing "/".
  void SetPrivateDir(std::u16string_view Value);
  const std::u16string& PrivateDir() const { return FPrivateDir; }
  void SetIsolationLevel(TQdbIsolationLevel Value) { FIsolationLevel = Value; }
  TQdbIsolationLevel GetIsolationLevel() const { return FIsolationLevel; }
  // While the session prepares a statement (TQdbCatalog::TOpenReadsKept), a table it opens
  // keeps the read level its open took for the statement's reads, which follow the open in
  // the same call: the level is not given back and taken again in the lock file between
  // them. Nested preparations count.
  void KeepOpenReads(bool Value) { FOpenReadsKept += Value ? 1 : -1; }
  bool KeepsOpenReads() const { return FOpenReadsKept > 0; }

  // A text of Len characters of code 127: the upper end of a key range after a prefix.
  static std::string MaximumStringL(int32_t Len);
  static std::u16string MaximumStringW(int32_t Len, bool Unicode);

  // The option value of index finding: 4 (create missing indexes) when AutoCreateIndexes.
  int AutoCreateIndexesOption() const { return AutoCreateIndexes ? 4 : 0; }
  TQdbStack& Stack() { return *FStack; }
  TQdbSorter& Sorter() { return *FSorter; }
  int16_t SessionHdl() const { return FSessionHdl; }

  bool CaseSensitive = false;
  char16_t DecimalChar = u',';
  bool AutoCreateIndexes = true;
  int32_t StationId = 0;
  std::u16string StationName;
  std::u16string GetCD;
  std::u16string NetDrv;
  bool DoRead = true;
  int32_t LockingTimeout = 0;
  int32_t DefBlobBlockSize = 512;
  int32_t DefIndPageSize = 4096;

private:
  // The common step of every SetLastError form.
  int16_t Record(int16_t Code, std::u16string Msg);
  // A SetLastError answer as the failure it always is: it answers a negative code for
  // every code but 0, which names no error.
  static TQdbEngineResult FailureOf(int16_t Recorded) {
    QDB_ASSERT(Recorded < 0);
    return TQdbEngineResult::FromNumber(Recorded);
  }
  void SetPosition(std::u16string_view Line, int32_t Position);
  void RotateLogFiles();
  void CloseLog();

  int16_t FSessionHdl;
  std::u16string FPrivateDir;
  TQdbIsolationLevel FIsolationLevel = tilNone;
  int32_t FOpenReadsKept = 0;
  std::unique_ptr<TQdbStack> FStack;
  std::unique_ptr<TQdbSorter> FSorter;
  TQdbDatabaseType FDataBaseType = dbtDirectory;
  std::unique_ptr<TvnFileSystem> FDataFileSystem;
  TvnFileSystem* FLentDataFileSystem = nullptr;
  std::unique_ptr<TvnFileSystem> FLockFileSystem;
  TvnFileSystem* FOSFileSystem = nullptr;

  int16_t FLastErrorCode = 0;
  std::u16string FLastErrorMsg;
  std::u16string FLastErrorUnitName;
  std::u16string FLastErrorLine;
  int32_t FLastErrorLineNo = 0;
  int32_t FLastErrorPos = 0;

  os::FileHandle FLogFile = os::INVALID_HANDLE_VALUE;
  int64_t FLogFilePos = 0;
  int16_t FLogLevel = 0;
};
