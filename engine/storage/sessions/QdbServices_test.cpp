/*
 * Exercises the services of one engine session: the error record, the log file, the choice of
 * expression language and table cipher, and the file systems and events. Each test builds its own
 * services object, so recorded errors, log level and folders do not carry over between tests; the
 * user-break check is process-wide and is put back by the test that sets it. The log tests set the
 * private folder before raising the log level, because the log is created under that folder, and
 * then read the file back from disk to compare its bytes.
 */
#include "engine/storage/sessions/QdbServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/foundation/support/QdbSort.h"
#include "engine/foundation/support/QdbStack.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;

// Binary mode keeps the CR LF pairs and the code page 1252 bytes as they stand in the file. A file
// that cannot be opened reads as an empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// content is on disk when the function returns.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as absent too.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(Services, RecordsErrorsAsEngineResults) {
  TQdbServices services(1);
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_EQ(services.CreateLastErrorExc(), nullptr);

  const int16_t result = services.SetLastError(TQdbEngineCode::DoesNotAcceptNull, u"Name");
  // The negated code seen as an unsigned 16-bit number: 65536 - 47 = 65489, which has bit 15 set.
  EXPECT_EQ(uint16_t(result), 65489);
  EXPECT_EQ(services.LastErrorMsg(), u"\"Name\" does not accept NULL values");
  const auto exc = services.CreateLastErrorExc();
  ASSERT_NE(exc, nullptr);
  EXPECT_EQ(exc->Code(), 47);
  EXPECT_EQ(exc->Message(), services.LastErrorMsg());

  // The silent code keeps the error recorded before and answers its result.
  EXPECT_EQ(services.SetLastError(TQdbEngineCode::NonCritical, u"ignored"), -47);
  // The exception form has to treat the silent code like the code form does: it answers -47 again
  // and leaves code and message alone.
  EXPECT_EQ(services.SetLastError(EQdbEngine(TQdbEngineCode::NonCritical)), -47);
  EXPECT_EQ(services.LastErrorCode(), 47);
  EXPECT_EQ(services.LastErrorMsg(), u"\"Name\" does not accept NULL values");

  // Entries the arguments do not fit are shown unformatted.
  services.SetLastError(TQdbEngineCode::ExpectedButFound, u"x");
  // One argument for an entry with two placeholders: the raw entry is shown behind a prefix
  // instead of raising from within the error handling.
  EXPECT_EQ(services.LastErrorMsg(),
            u"Invalid error message: \"%s\" expected but \"%s\" found");
  services.SetLastError(TQdbEngineCode::ExpectedButFound, {u"A", u"B"});
  EXPECT_EQ(services.LastErrorMsg(), u"\"A\" expected but \"B\" found");

  services.ClearLastError();
  EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
  EXPECT_EQ(services.LastErrorResult(), 0);
}

TEST(Services, SilentCodeWithoutRecordedErrorIsStillAnError) {
  TQdbServices services(1);
  // With nothing recorded there is no earlier result to answer, so the silent code answers its own
  // number, -9999, while the recorded code stays 0. A caller that tests for a negative result
  // still sees a failure.
  EXPECT_EQ(services.SetLastError(TQdbEngineCode::NonCritical, u""), -9999);
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_EQ(services.RecordFailure(TQdbEngineCode::NonCritical, {}), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastFailure(), TQdbEngineResult(TQdbEngineCode::NonCritical));
}

TEST(Services, RecordedFailuresAnswerTypedEngineResults) {
  TQdbServices services(1);
  EXPECT_EQ(services.RecordFailure(TQdbEngineCode::UnknownIdentifier, u"Year2"),
            TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  EXPECT_EQ(services.LastErrorMsg(), u"Unknown identifier \"Year2\"");
  EXPECT_EQ(services.LastFailure(), TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  // The silent code answers the failure recorded before it, typed as well.
  EXPECT_EQ(services.RecordFailure(TQdbEngineCode::NonCritical, {}), TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  // An exception carries its code and arguments into the same record, replacing the earlier error,
  // so LastFailure follows it.
  EXPECT_EQ(services.RecordFailure(EQdbEngine(TQdbEngineCode::TableNotFound, {u"Books"})),
            TQdbEngineResult(TQdbEngineCode::TableNotFound));
  EXPECT_EQ(services.LastFailure(), TQdbEngineResult(TQdbEngineCode::TableNotFound));
}

TEST(Services, SourcePositionsOfErrors) {
  TQdbServices services(1);
  // The span passed below only views this argument, so it needs storage that lives through the
  // call.
  const FormatArg arg(u"x +");
  services.SetLastError(EQdbCompilerError(25, std::span<const FormatArg>(&arg, 1), u"Unit1",
                                          u"\tx +\t", 3, 7));
  EXPECT_EQ(services.LastErrorCode(), 25);
  EXPECT_EQ(services.LastErrorMsg(), u"Syntax error in expression \"x +\"");
  EXPECT_EQ(services.LastErrorUnitName(), u"Unit1");
  // Each tab became one blank, so the line keeps its length and a position in it still points at
  // the same character.
  EXPECT_EQ(services.LastErrorLine(), u" x + ");
  EXPECT_EQ(services.LastErrorLineNo(), 3);
  EXPECT_EQ(services.LastErrorPos(), 7);

  // A new error does not inherit the position of the earlier one.
  services.SetLastError(EQdbEngine::CreateMsg(52, u"Ready text"));
  EXPECT_EQ(services.LastErrorMsg(), u"Ready text");
  EXPECT_EQ(services.LastErrorUnitName(), u"");
  EXPECT_EQ(services.LastErrorLine(), u"");
  EXPECT_EQ(services.LastErrorPos(), 0);

  // Counted from 0, position 4 in this text is the "#". The tab at 1 turns into a single blank, so
  // the position also fits the stored line.
  services.SetLastErrorPos(45, u"#", 4, u"a\t+ #", true);
  EXPECT_EQ(services.LastErrorMsg(), u"The character \"#\" is not allowed here");
  EXPECT_EQ(services.LastErrorLine(), u"a + #");
  EXPECT_EQ(services.LastErrorPos(), 4);

  services.SetLastErrorMsgPos(7, u"As %s given", 2, u"y");
  EXPECT_EQ(services.LastErrorCode(), 7);
  // The "%s" survives because this form takes a finished message and does not format it.
  EXPECT_EQ(services.LastErrorMsg(), u"As %s given");
  EXPECT_EQ(services.LastErrorLine(), u"y");
  EXPECT_EQ(services.LastErrorPos(), 2);

  services.SetLastErrorPos(9999, u"", 9, u"other");
  EXPECT_EQ(services.LastErrorLine(), u"y") << "the silent code changes nothing";
}

TEST(Services, LogRotatesItsGenerationsAndWritesLines) {
  TempDir dir;
  TQdbServices services(1);
  services.StationId = 7;
  services.SetPrivateDir(dir.path16());
  // Each generation holds its own number as content, so after the rotation the content tells where
  // a file came from.
  for (int g = 1; g <= 5; ++g) WriteFile(dir.file("QdbLog7_0" + std::to_string(g) + ".txt"), std::to_string(g));

  // Switching from off to on rotates: 04 moves to 05, whose old content is lost, and 01 moves to
  // 02. The level 9 is cut to 4.
  ASSERT_EQ(services.SetLogLevel(9), TQdbEngineResult::Success());
  EXPECT_EQ(services.LogLevel(), 4);
  EXPECT_EQ(ReadFile(dir.file("QdbLog7_05.txt")), "4");
  EXPECT_EQ(ReadFile(dir.file("QdbLog7_02.txt")), "1");

  // The log is already on, so this changes only the level and does not rotate again.
  services.SetLogLevel(2);
  services.SetLastError(TQdbEngineCode::RecordNotFound, u"");
  services.SetLastError(TQdbEngineCode::UnknownIdentifier, u"Größe");
  // Level 3 is above the current level 2, so this line is dropped; the level 2 line after it is
  // written.
  services.LogMessage(3, u"Test", u"too detailed");
  services.LogMessage(2, u"AVeryLongSubsystemName", u"whole");
  EXPECT_EQ(services.SetLogLevel(0), TQdbEngineResult::Success());
  EXPECT_EQ(services.LogLevel(), 0);

  const std::string log = ReadFile(dir.file("QdbLog7_01.txt"));
  std::vector<std::string> lines;
  // Splits at CR LF; a rest without a line end would not be counted.
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start, end - start));
  // Opening line, error 50, the long subsystem name and closing line. RecordNotFound was recorded
  // but leaves no line.
  ASSERT_EQ(lines.size(), 4u) << log;
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  // "Services" has 8 characters, so 12 blanks pad it to 20. Only the tail is compared because the
  // line starts with the current date and time.
  EXPECT_TRUE(endsWith(lines[0], " 1            ServicesQarnuDB log file opened")) << lines[0];
  // The umlaut and the sharp s are the single bytes F6 and DF in code page 1252. The literal is
  // split after DF because the following "e" would be read as another hex digit.
  EXPECT_TRUE(endsWith(lines[1], " 2            Error 50Unknown identifier \"Gr\xF6\xDF" "e\""))
      << lines[1];
  // The name has 22 characters, more than the column of 20, and is neither cut nor padded.
  EXPECT_TRUE(endsWith(lines[2], " 2AVeryLongSubsystemNamewhole")) << lines[2];
  EXPECT_TRUE(endsWith(lines[3], " 1            ServicesQarnuDB log file closed")) << lines[3];
  // The message has 23 characters. This is a lower bound, since a date text longer than 12
  // characters is written whole.
  EXPECT_GE(lines[0].size(), 12u + 2 + 20 + 23);

  // Nothing more is written while the log is off.
  services.LogMessage(1, u"Services", u"after");
  EXPECT_EQ(ReadFile(dir.file("QdbLog7_01.txt")), log);
}

TEST(Services, AFailingLogChangesNoOutcome) {
  TempDir dir;
  TQdbServices services(1);
  services.SetPrivateDir(dir.path16());
  ASSERT_EQ(services.SetLogLevel(2), TQdbEngineResult::Success());
  // The disk refuses every write to the log: no line can be written.
  class LogFull : public os::FileOperationObserver {
  public:
    // Answers the error code the operation is to fail with, or 0 to let it through. Only writes to
    // this log file are refused; the station number in its name is the default 0.
    unsigned Admit(const os::FileOperation& operation) override {
      const bool log = operation.path.ends_with("QdbLog0_01.txt");
      return full && log && operation.kind == os::FileOperationKind::kWrite ? unsigned(os::ERROR_DISK_FULL) : 0u;
    }
    bool full = true;
  } disk;
  // Installed after the log was opened, so the opening line is not refused.
  os::ScopedFileObserver watching(disk);
  // Recording this error also logs it at level 2, and that write fails; the answer is still the
  // recorded error.
  EXPECT_EQ(services.SetLastError(TQdbEngineCode::UnknownIdentifier, u"x"), -50);
  EXPECT_EQ(services.LastErrorCode(), 50);
  EXPECT_FALSE(services.LogMessage(1, u"Test", u"lost"));
  disk.full = false;
  // The failed writes did not switch the log off, so the next line goes out once the disk accepts
  // it.
  EXPECT_TRUE(services.LogMessage(1, u"Test", u"written"));
}

TEST(Services, FreeingTheServicesClosesTheLog) {
  TempDir dir;
  {
    TQdbServices services(1);
    services.SetPrivateDir(dir.path16());
    ASSERT_EQ(services.SetLogLevel(1), TQdbEngineResult::Success());
  }
  // Read after the inner block, when the destructor has written the closing line.
  const std::string log = ReadFile(dir.file("QdbLog0_01.txt"));
  EXPECT_NE(log.find("ServicesQarnuDB log file closed\r\n"), std::string::npos) << log;
}

TEST(Services, LogThatCannotBeCreatedIsError3) {
  TempDir dir;
  TQdbServices services(1);
  // This subfolder is never created, so the log file cannot be created either.
  services.SetPrivateDir(dir.path16() + u"/missing");
  EXPECT_EQ(services.SetLogLevel(1), TQdbEngineCode::ErrorWritingFile);
  EXPECT_EQ(services.LastErrorCode(), 3);
  EXPECT_EQ(services.LogLevel(), 0);
  EXPECT_FALSE(Exists(dir.file("missing/QdbLog0_01.txt")));
}

TEST(Services, PrivateDirAlwaysEndsWithADelimiter) {
  TQdbServices services(1);
  EXPECT_EQ(services.PrivateDir().back(), u'/') << "the temporary folder by default";
  services.SetPrivateDir(u"/data/private");
  EXPECT_EQ(services.PrivateDir(), u"/data/private/");
  EXPECT_EQ(services.LogFileName(1), u"/data/private/QdbLog0_01.txt");
  services.SetPrivateDir(u"");
  EXPECT_EQ(services.PrivateDir(), Utf8ToUtf16(os::GetTempPath()));
}

TEST(Services, ExpressionLanguageByTableLevel) {
  testing_support::TestRecordLayout layout;
  TQdbServices services(1);
  EXPECT_THROW(services.CreateCondition(u"x", 6), EQdbEngine) << "no factory bound";
  services.OnCreateCondition = testing_support::TestConditionFactory(layout);
  services.OnCreateCalculation = testing_support::TestCalculationFactory(layout);
  // The text as stored for a table, the table level, and the language and source expected from it.
  // At level 6 "@x > 1" loses its marker and is engine language; at level 4 the "@" is part of the
  // source.
  struct {
    std::u16string_view text;
    int16_t level;
    TQdbExpressionSyntax syntax;
    std::u16string_view source;
  } const cases[] = {
      {u"@x > 1", 6, tesQarnuPL, u"x > 1"},
      {u"@x > 1", 4, tesQarnuPL, u"@x > 1"},
      {u"x > 1", 5, tesQarnuSQL, u"x > 1"},
      {u"", 6, tesQarnuSQL, u""},
      {u"", 3, tesQarnuPL, u""},
  };
  for (const auto& c : cases) {
    const auto condition = services.CreateCondition(c.text, c.level);
    EXPECT_EQ(condition->GetSyntax(), c.syntax);
    EXPECT_EQ(condition->Source(), c.source);
    // The way back to the stored text: from level 5 the marker is put in front again, so source "x
    // > 1" in the engine language gives "@x > 1".
    EXPECT_EQ(TQdbServices::GetConditionDef(condition.get(), c.level), c.level >= 5 ? c.text : c.source);
    const auto calculation = services.CreateCalculation(c.text, c.level);
    EXPECT_EQ(calculation->GetKind(), c.syntax);
    EXPECT_EQ(calculation->Source(), c.source);
    EXPECT_EQ(TQdbServices::GetCalculationDef(calculation.get(), c.level),
              c.level >= 5 ? c.text : c.source);
  }
  EXPECT_EQ(TQdbServices::GetCalculationDef(nullptr, 6), u"");
}

TEST(Services, TableCiphers) {
  // Answers -1 for no cipher or one of another class, so a wrong choice shows up as a mismatch and
  // not as a null access.
  auto fastKey = [](const std::unique_ptr<TQdbEncryption>& e) -> int64_t {
    const auto* fast = dynamic_cast<const TQdbFastEncryption*>(e.get());
    return fast ? int64_t(fast->Key()) : -1;
  };
  // No encryption is an object of its own here, unlike the nullptr answers below.
  EXPECT_NE(dynamic_cast<TQdbNoEncryption*>(TQdbServices::CreateEncryption(temNone, u"", 6).get()),
            nullptr);
  EXPECT_EQ(TQdbServices::CreateEncryption(temClassic, u"", 3), nullptr);
  EXPECT_EQ(TQdbServices::CreateEncryption(temProtection, u"secret", 6), nullptr);
  EXPECT_EQ(TQdbServices::CreateEncryption(temDefault, u"secret", 6), nullptr);
  EXPECT_EQ(TQdbServices::CreateEncryption(TQdbEncryptionMethod(9), u"secret", 6), nullptr);
  // Classic keys as the table's own cryptor does at that level.
  EXPECT_EQ(fastKey(TQdbServices::CreateEncryption(temClassic, u"pw;123", 3)), 123);
  EXPECT_EQ(TQdbServices::CreateEncryption(temClassic, u"pw;abc", 3), nullptr);
  EXPECT_EQ(fastKey(TQdbServices::CreateEncryption(temClassic, u"pw;abc", 5)),
            int64_t(HashPassPhrase(u"abc")));
  EXPECT_EQ(fastKey(TQdbServices::CreateEncryption(temFastEncrypt, u"pw;abc", 6)),
            int64_t(HashPassPhrase(u"pw;abc")));
  EXPECT_NE(dynamic_cast<TQdbBlowfishEncryption*>(
                TQdbServices::CreateEncryption(temBlowfish, u"k", 6).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TQdbRijndaelEncryption*>(
                TQdbServices::CreateEncryption(temRijndael, u"k", 6).get()),
            nullptr);
}

TEST(Services, FileSystemsEventsAndDefaults) {
  TQdbServices services(3);
  EXPECT_EQ(services.SessionHdl(), 3);
  EXPECT_EQ(services.DefBlobBlockSize, 512);
  EXPECT_EQ(services.DefIndPageSize, 4096);
  EXPECT_EQ(services.DecimalChar, u',');
  EXPECT_EQ(services.GetIsolationLevel(), tilNone);
  EXPECT_EQ(services.AutoCreateIndexesOption(), 4);
  services.AutoCreateIndexes = false;
  EXPECT_EQ(services.AutoCreateIndexesOption(), 0);

  auto data = std::make_unique<TvnOSFileSystem>();
  // Taken before the move, which leaves the unique_ptr empty.
  TvnFileSystem* dataPtr = data.get();
  TvnOSFileSystem osFs;
  services.SetDataFileSystem(std::move(data));
  services.SetOSFileSystem(&osFs);
  EXPECT_EQ(services.DetermineFileSystem(u""), dataPtr);
  // Without its trailing delimiter "/" is empty, so it counts as no explicit directory.
  EXPECT_EQ(services.DetermineFileSystem(u"/"), dataPtr);
  EXPECT_EQ(services.DetermineFileSystem(u"/data/"), &osFs);

  EXPECT_THROW(services.FindRltnIdx(u"T"), EQdbEngine);
  EXPECT_THROW(services.CalcRltnHdl(1), EQdbEngine);
  services.OnFindRltnIdx = [](std::u16string_view name) { return TQdbRltnIdx(name.size()); };
  services.OnCalcRltnHdl = [](TQdbRltnIdx idx) { return int16_t(512 + idx); };
  EXPECT_EQ(services.FindRltnIdx(u"abc"), 3);
  EXPECT_EQ(services.CalcRltnHdl(2), 514);

  EXPECT_EQ(TQdbServices::MaximumStringW(3, true), std::u16string(3, char16_t(127)));
  EXPECT_EQ(TQdbServices::MaximumStringL(2), std::string(2, char(127)));
  // A negative length gives an empty text.
  EXPECT_EQ(TQdbServices::MaximumStringW(-1, false), u"");

  services.Stack().Push("ab", 2);
  EXPECT_EQ(services.Stack().StackGetTopSize(), 2u);

  EXPECT_FALSE(TQdbServices::UserBreakRequested());
  TQdbServices::SetUserBreakCheck([] { return true; });
  EXPECT_TRUE(TQdbServices::UserBreakRequested());
  // The check is shared by the whole process, so it is removed again before other tests run.
  TQdbServices::SetUserBreakCheck(nullptr);
  EXPECT_FALSE(TQdbServices::UserBreakRequested());
}

}  // namespace
