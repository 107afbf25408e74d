/*
 * Provides what a session needs around its tables: the last error, a log file in the private
 * folder, the making of calculations, conditions and ciphers, and the choice of file system. The
 * different ways to report an error all end in Record, which stores code and text and passes them
 * on to the log. Expressions and relation lookups are left to handlers that must be set
 * beforehand; without them the call raises FeatureNotSupported. The check for a user break is
 * shared by the whole process and has its own lock, while the error and log state belong to the
 * object and are not locked here.
 */
#include "engine/storage/sessions/QdbServices.h"

#include <algorithm>
#include <mutex>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbMessages.h"
#include "engine/foundation/support/QdbSort.h"
#include "engine/foundation/support/QdbStack.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/os/OsError.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int16_t kMaxLogLevel = 4;
constexpr int kLogGenerations = 5;

// Each tab becomes exactly one blank, so the length stays the same and an error position still
// points at the right character.
std::u16string TabsToBlanks(std::u16string_view text) {
  std::u16string line(text);
  std::replace(line.begin(), line.end(), u'\t', u' ');
  return line;
}

// The message table text of Code with the arguments; a text the arguments do not fit is
// shown unformatted behind a note, never raised.
std::u16string FormatEngineMessage(int16_t Code, std::span<const FormatArg> Args) {
  InitEngineMessages();
  const std::u16string& entry = EngineMessage(Code);
  try {
    return Format(entry, Args);
  } catch (const Exception&) {
    return u"Invalid error message: " + entry;
  }
}

// Right-aligned in `width` characters; a longer text whole.
std::u16string RightAligned(std::u16string_view text, size_t width) {
  std::u16string out;
  if (text.size() < width) out.assign(width - text.size(), u' ');
  out += text;
  return out;
}

// "@" + text starts an engine-language source where the level's expressions are SQL.
TQdbExpressionSyntax SyntaxOf(std::u16string_view& Source, int16_t TableLevel) {
  // Source is changed for the caller: "@a+b" yields tesQarnuPL and leaves "a+b". At a level
  // without SQL expressions the "@" has no meaning and stays in the text.
  if (!LevelFeatures(TableLevel).SqlExpressions) return tesQarnuPL;
  if (!Source.empty() && Source.front() == u'@') {
    Source.remove_prefix(1);
    return tesQarnuPL;
  }
  return tesQarnuSQL;
}

// The reverse of SyntaxOf: it puts the "@" back where the level needs it, so a stored text is read
// again with the same syntax.
std::u16string StoredExpression(TQdbExpressionSyntax Syntax, const std::u16string& Source,
                                int16_t TableLevel) {
  if (LevelFeatures(TableLevel).SqlExpressions && Syntax == tesQarnuPL) return u"@" + Source;
  return Source;
}

std::mutex gUserBreakLock;
TQdbUserBreakCheck gUserBreakCheck;

}  // namespace

// The sorter receives the stack's raw pointer. Members are initialised in the order the class
// declares them, so FStack has to be declared before FSorter.
TQdbServices::TQdbServices(int16_t SessionHdl)
    : FSessionHdl(SessionHdl),
      FStack(std::make_unique<TQdbStack>()),
      FSorter(std::make_unique<TQdbSorter>(FStack.get())) {
  SetPrivateDir(u"");
  ClearLastError();
}

TQdbServices::~TQdbServices() {
  FDataFileSystem.reset();
  FLockFileSystem.reset();
  try {
    // Writes the closing line and closes the file. An exception must not leave a destructor, as
    // that would end the process, so it is caught here. CloseLog below then does the closing if
    // this call was cut short, and otherwise finds no open handle.
    SetLogLevel(0);
  } catch (const Exception&) {
    // The closing line could not be written; the file is closed all the same.
  }
  CloseLog();
}

// ----- last error -----

void TQdbServices::ClearLastError() {
  FLastErrorCode = 0;
  FLastErrorMsg.clear();
  FLastErrorUnitName.clear();
  FLastErrorLine.clear();
  FLastErrorLineNo = 0;
  FLastErrorPos = 0;
}

int16_t TQdbServices::Record(int16_t Code, std::u16string Msg) {
  if (Code == kNonCriticalEngineError) {
    // The error was recorded before. Should nothing have been recorded, the caller still
    // gets an error result, never the 0 of success.
    return FLastErrorCode != 0 ? LastErrorResult() : int16_t(-kNonCriticalEngineError);
  }
  // Clearing first removes the unit, line and position of an earlier error. For the same reason
  // callers must add a position after Record, never before it.
  ClearLastError();
  FLastErrorCode = Code;
  FLastErrorMsg = std::move(Msg);
  // RecordNotFound is stored but not logged. Other codes are logged at level 2, so a log opened at
  // level 1 shows no errors. Whether the line could be written does not affect the result.
  if (Code != EngineCodeNumber(TQdbEngineCode::RecordNotFound))
    LogMessage(2, Format(u"Error %d", {int(Code)}), FLastErrorMsg);
  return LastErrorResult();
}

int16_t TQdbServices::SetLastError(int16_t Code, std::u16string_view Description) {
  // A named local, because the span below points at it for the whole call.
  const FormatArg arg(Description);
  return SetLastError(Code, std::span<const FormatArg>(&arg, 1));
}

int16_t TQdbServices::SetLastError(int16_t Code, std::span<const FormatArg> Args) {
  if (Code == kNonCriticalEngineError) return Record(Code, {});
  return Record(Code, FormatEngineMessage(Code, Args));
}

int16_t TQdbServices::SetLastError(const EQdbEngine& Exc) {
  // Tested first, since the general path below keeps only code and message and would lose the
  // source position.
  if (const auto* compilerError = dynamic_cast<const EQdbCompilerError*>(&Exc))
    return SetLastCompilerError(*compilerError);
  return Record(Exc.Code(), Exc.Message());
}

int16_t TQdbServices::SetLastCompilerError(const EQdbCompilerError& Exc) {
  const int16_t result = Record(Exc.Code(), Exc.Message());
  // In this case Record kept the earlier error, so its position must stay with it and not be
  // overwritten by this one.
  if (Exc.Code() == kNonCriticalEngineError) return result;
  FLastErrorUnitName = Exc.ErrorUnitName();
  FLastErrorLineNo = Exc.ErrorLineNo();
  SetPosition(Exc.ErrorLine(), Exc.ErrorCharNo());
  return result;
}

int16_t TQdbServices::SetLastErrorPos(int16_t Code, std::u16string_view Description,
                                      int32_t Position, std::u16string_view Expression, bool) {
  const int16_t result = SetLastError(Code, Description);
  if (Code != kNonCriticalEngineError) SetPosition(Expression, Position);
  return result;
}

// Msg is taken as finished text: it goes straight to Record without being formatted, so percent
// signs in it have no effect.
int16_t TQdbServices::SetLastErrorMsgPos(int16_t Code, std::u16string_view Msg, int32_t Position,
                                         std::u16string_view Expression) {
  const int16_t result = Record(Code, std::u16string(Msg));
  if (Code != kNonCriticalEngineError) SetPosition(Expression, Position);
  return result;
}

void TQdbServices::SetPosition(std::u16string_view Line, int32_t Position) {
  FLastErrorLine = TabsToBlanks(Line);
  FLastErrorPos = Position;
}

std::unique_ptr<EQdbEngine> TQdbServices::CreateLastErrorExc() const {
  // With no error recorded there is nothing to raise, so callers have to test for null. The
  // recorded error itself stays in place.
  if (FLastErrorCode <= 0) return nullptr;
  return std::make_unique<EQdbEngine>(EQdbEngine::CreateMsg(FLastErrorCode, FLastErrorMsg));
}

// ----- log -----

std::u16string TQdbServices::LogFileName(int Generation) const {
  // Generation 1 is the current log. Station 3 would get "QdbLog3_01.txt" for it.
  return FPrivateDir + Format(u"QdbLog%d_%.2d.txt", {int(StationId), Generation});
}

void TQdbServices::RotateLogFiles() {
  // Runs from the oldest file to the newest: 5 is deleted, 4 becomes 5, and so on until 1 becomes
  // 2. Each move thus finds its target name free, which going upwards would not give. Missing
  // generations are skipped.
  for (int generation = kLogGenerations; generation >= 1; --generation) {
    const std::string name = Utf16ToUtf8(LogFileName(generation));
    if (os::GetFileAttributes(name) == os::INVALID_FILE_ATTRIBUTES) continue;
    if (generation == kLogGenerations)
      os::DeleteFile(name);
    else
      os::MoveFile(name, Utf16ToUtf8(LogFileName(generation + 1)));
  }
}

TQdbEngineResult TQdbServices::SetLogLevel(int16_t Value) {
  if (FLogFile == os::INVALID_HANDLE_VALUE && Value > 0) {
    // Has to happen before the file is created, because CREATE_ALWAYS would empty the previous
    // log.
    RotateLogFiles();
    const std::u16string name = LogFileName(1);
    FLogFile = os::CreateFile(Utf16ToUtf8(name), os::GENERIC_WRITE, os::FILE_SHARE_READ,
                              os::CREATE_ALWAYS);
    if (FLogFile == os::INVALID_HANDLE_VALUE) {
      // FLogFile is still invalid here, so recording this error does not try to write to the log
      // that failed to open.
      SetLastError(TQdbEngineCode::ErrorWritingFile, name);
      return TQdbEngineCode::ErrorWritingFile;
    }
    FLogFilePos = 0;
    // Set before the opening line is written, since LogMessage drops everything while the level is
    // 0.
    FLogLevel = std::min(Value, kMaxLogLevel);
    LogMessage(1, u"Services", u"QarnuDB log file opened");
    return TQdbEngineResult::Success();
  }
  if (FLogFile != os::INVALID_HANDLE_VALUE && Value <= 0) {
    // Written while the file is still open; CloseLog resets both handle and level.
    LogMessage(1, u"Services", u"QarnuDB log file closed");
    CloseLog();
    return TQdbEngineResult::Success();
  }
  // Reached when the file neither has to be opened nor closed. The level is kept within 0 to 4, so
  // 9 becomes 4.
  FLogLevel = std::clamp<int16_t>(Value, 0, kMaxLogLevel);
  return TQdbEngineResult::Success();
}

void TQdbServices::CloseLog() {
  if (FLogFile != os::INVALID_HANDLE_VALUE) os::CloseHandle(FLogFile);
  FLogFile = os::INVALID_HANDLE_VALUE;
  FLogLevel = 0;
}

bool TQdbServices::LogMessage(int16_t Level, std::u16string_view SubSystem,
                              std::u16string_view MsgText) {
  // A message that is filtered out, or has no log to go to, counts as success; false means only
  // that writing failed.
  if (FLogLevel <= 0 || FLogLevel < Level || FLogFile == os::INVALID_HANDLE_VALUE) return true;
  std::u16string line = RightAligned(DateTimeToStr(Now()), 12);
  line += RightAligned(Format(u"%d", {int(Level)}), 2);
  line += RightAligned(SubSystem, 20);
  line += MsgText;
  line += u"\r\n";
  // Converted before writing, so the file position advances by bytes and not by UTF-16 units.
  const std::string bytes = WideToAnsi(line);
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size());
  // The position moves only after a complete write, so the next message overwrites a line that was
  // written in part.
  if (os::WriteFileAt(FLogFile, FLogFilePos, data) != int64_t(data.size())) return false;
  FLogFilePos += int64_t(data.size());
  return true;
}

// ----- calculations and conditions -----

std::unique_ptr<TQdbCalculation> TQdbServices::CreateCalculation(TQdbExpressionSyntax Kind,
                                                                 std::u16string_view Source) {
  if (!OnCreateCalculation) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"calculations");
  return OnCreateCalculation(Kind, Source);
}

std::unique_ptr<TQdbCondition> TQdbServices::CreateCondition(TQdbExpressionSyntax Kind,
                                                             std::u16string_view Source) {
  if (!OnCreateCondition) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"conditions");
  return OnCreateCondition(Kind, Source);
}

std::unique_ptr<TQdbCalculation> TQdbServices::CreateCalculation(std::u16string_view Source,
                                                                 int16_t TableLevel) {
  // A statement of its own, because SyntaxOf cuts the "@" from Source. Inside the call below the
  // order of evaluation would not be fixed, and Source could be passed with the "@" still on it.
  const TQdbExpressionSyntax kind = SyntaxOf(Source, TableLevel);
  return CreateCalculation(kind, Source);
}

std::unique_ptr<TQdbCondition> TQdbServices::CreateCondition(std::u16string_view Source,
                                                             int16_t TableLevel) {
  const TQdbExpressionSyntax kind = SyntaxOf(Source, TableLevel);
  return CreateCondition(kind, Source);
}

std::u16string TQdbServices::GetCalculationDef(const TQdbCalculation* Calculation,
                                               int16_t TableLevel) {
  if (!Calculation) return {};
  return StoredExpression(Calculation->GetKind(), Calculation->Source(), TableLevel);
}

std::u16string TQdbServices::GetConditionDef(const TQdbCondition* Condition, int16_t TableLevel) {
  if (!Condition) return {};
  return StoredExpression(Condition->GetSyntax(), Condition->Source(), TableLevel);
}

// None: the no-op cipher whatever the key. Every other method needs a key. Protection and the
// default method have no cipher. Classic is the table cryptor's classic method of the level
// (the decimal code of "password;code" below level 5, the hashed code text from level 5), so
// a cipher made here reads what the table's own cryptor wrote. Fast, Blowfish and Rijndael
// are keyed by the whole key.
std::unique_ptr<TQdbEncryption> TQdbServices::CreateEncryption(
    TQdbEncryptionMethod EncryptionMethod, std::u16string_view Key, int16_t Level) {
  if (EncryptionMethod == temNone) return std::make_unique<TQdbNoEncryption>();
  // Null stands for a missing key as well as for a method without a cipher, so callers must test
  // the pointer and cannot tell the two cases apart.
  if (Key.empty()) return nullptr;
  TvnCryptor cryptor;
  switch (EncryptionMethod) {
    case temClassic:
      cryptor.SetEncryptionMethod(LevelFeatures(Level).ClassicEncryption ? emClassic1 : emClassic5);
      break;
    case temFastEncrypt:
    case temBlowfish:
    case temRijndael:
      cryptor.SetEncryptionMethod(EncryptionMethodToStored(EncryptionMethod));
      break;
    default:
      return nullptr;
  }
  cryptor.SetKey(Key);
  return cryptor.CreateEncryption();
}

// ----- catalogue events -----

TQdbRltnIdx TQdbServices::FindRltnIdx(std::u16string_view TableName) const {
  if (!OnFindRltnIdx) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"relation lookup");
  return OnFindRltnIdx(TableName);
}

int16_t TQdbServices::CalcRltnHdl(TQdbRltnIdx RltnIdx) const {
  if (!OnCalcRltnHdl) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"relation handles");
  return OnCalcRltnHdl(RltnIdx);
}

void TQdbServices::SetUserBreakCheck(TQdbUserBreakCheck Check) {
  std::lock_guard lock(gUserBreakLock);
  gUserBreakCheck = std::move(Check);
}

bool TQdbServices::UserBreakRequested() {
  // The check is copied under the lock and called outside it. It can therefore take its time, or
  // even set a new check, without a deadlock. A check that has just been replaced may still be
  // called once more.
  TQdbUserBreakCheck check;
  {
    std::lock_guard lock(gUserBreakLock);
    check = gUserBreakCheck;
  }
  return check && check();
}

// ----- file systems and folders -----

TvnFileSystem* TQdbServices::DetermineFileSystem(std::u16string_view Directory) const {
  while (!Directory.empty() && Directory.back() == u'/') Directory.remove_suffix(1);
  // A directory of slashes alone is trimmed to nothing and selects the data file system, just like
  // an empty one; "/data/" selects the operating system's.
  return Directory.empty() ? DataFileSystem() : FOSFileSystem;
}

void TQdbServices::SetDataFileSystem(std::unique_ptr<TvnFileSystem> Value) {
  FDataFileSystem = std::move(Value);
  // The owned and the lent file system exclude each other, so setting one clears the other.
  FLentDataFileSystem = nullptr;
}

void TQdbServices::LendDataFileSystem(TvnFileSystem* Value) {
  // Frees the owned file system first, so Value must not be that one. A lent file system stays the
  // property of the caller and has to outlive its use here.
  FDataFileSystem.reset();
  FLentDataFileSystem = Value;
}

void TQdbServices::SetLockFileSystem(std::unique_ptr<TvnFileSystem> Value) {
  FLockFileSystem = std::move(Value);
}

void TQdbServices::SetPrivateDir(std::u16string_view Value) {
  FPrivateDir = Value.empty() ? Utf8ToUtf16(os::GetTempPath()) : std::u16string(Value);
  // LogFileName appends the file name directly, so the folder must end in a slash. An open log
  // stays where it is; the new folder counts from the next opening.
  if (FPrivateDir.empty() || FPrivateDir.back() != u'/') FPrivateDir += u'/';
}

std::string TQdbServices::MaximumStringL(int32_t Len) {
  // A negative length gives an empty string; without the lower bound it would turn into a huge
  // size.
  return std::string(size_t(std::max<int32_t>(Len, 0)), char(127));
}

std::u16string TQdbServices::MaximumStringW(int32_t Len, bool) {
  return std::u16string(size_t(std::max<int32_t>(Len, 0)), char16_t(127));
}
