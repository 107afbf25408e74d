// SQL text through the flat statement interface on a small real database: the input (8-bit
// text) is set as a statement's text, prepared as a live result and executed, and a result
// cursor is walked. Every call must answer with the engine's codes: -102 with engine error
// 123 is an unexpected C++ exception inside the engine, a finding like a crash.
//
// The database, a directory database in the fuzz folder with the tables "Books" and
// "Shelves", is made again from its first state after a text that may have changed it (one
// that names a changing command), so that each input meets the same tables.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/storage/sessions/QdbServices.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int16_t kErrUnexpected = -102;
constexpr int16_t kEngineErrorUnexpected = 123;
// Asks of the user-break check an input may make, so that a long query ends.
constexpr int kBudget = 256;
constexpr int kMaxResultRows = 1000;

const char16_t* const kSetUp[] = {
    (u"CREATE TABLE Books (Id AUTOINC, Title VARCHAR(40) NOT NULL, Pages INTEGER, Price FLOAT, "
     u"Published DATE, Notes LONGVARWCHAR, Cover LONGVARBINARY, Shelf SMALLINT, Done BOOLEAN, Added TIMESTAMP)"),
    u"CREATE TABLE Shelves (Name VARCHAR(20) NOT NULL, Rows INTEGER)",
    u"CREATE UNIQUE INDEX ByTitle ON Books (Title)",
    (u"INSERT INTO Books (Title, Pages, Price, Published, Notes, Shelf) VALUES "
     u"('Egri csillagok', 412, 12.5, DATE '2014-04-01', 'hosszu', 1)"),
    u"INSERT INTO Books (Title, Pages, Shelf) VALUES ('Abigel', 300, 2)",
    u"INSERT INTO Books (Title) VALUES ('Emma')",
    u"INSERT INTO Shelves (Name, Rows) VALUES ('Attic', 4)",
    u"INSERT INTO Shelves (Name, Rows) VALUES ('Hall', NULL)",
};

std::string LastError(int16_t session) {
  int16_t code = 0;
  std::u16string message;
  QdbSessGetLastError(session, code, message, 400);
  return std::to_string(code) + " " + Utf16ToUtf8(message);
}

// A finding: the call answered as for an exception the engine did not expect.
void CheckAnswer(int16_t session, int32_t answer, const char* call) {
  if (answer != kErrUnexpected) return;
  int16_t code = 0;
  std::u16string message;
  QdbSessGetLastError(session, code, message, 400);
  if (code == kEngineErrorUnexpected)
    fuzzing::Disagreement(std::string(call) + " met an unexpected exception: " + Utf16ToUtf8(message));
}

// Whether the text names a command that changes tables or their definitions.
bool MayChange(const std::string& text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  for (const char* word : {"CREATE", "DROP", "ALTER", "INSERT", "UPDATE", "DELETE", "INTO", "RENAME", "EMPTY"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

class TSqlDatabase {
public:
  TSqlDatabase() {
    InstallLanguageServices(&FLanguage);
    FSession = QdbCreateSession(FFolder);
    MakeAgain();
  }
  TSqlDatabase(const TSqlDatabase&) = delete;
  TSqlDatabase& operator=(const TSqlDatabase&) = delete;

  int16_t Session() const { return FSession; }

  // Removes the database and makes it in its first state.
  void MakeAgain() {
    QdbSessCloseDb(FSession);
    std::filesystem::remove_all(Utf16ToUtf8(FFolder));
    if (QdbSessCreateDatabase(FSession, dbtDirectory, FFolder, tmlUnmanaged, temNone, u"") != 0 ||
        QdbSessOpenDb(FSession, FFolder, u"", u"", 40960, 0) != 0)
      fuzzing::Disagreement("the fuzz database cannot be made");
    for (const char16_t* text : kSetUp) {
      const int16_t statement = QdbSessCreateStatement(FSession);
      if (QdbStmtSetSqlText(statement, text) != 0 || QdbStmtPrepare(statement, 0) != 0 ||
          QdbStmtExecute(statement) < 0)
        fuzzing::Disagreement("the fuzz database's tables cannot be made: " + Utf16ToUtf8(text) + ": " +
                              LastError(FSession));
      QdbStmtDelete(statement);
    }
  }

private:
  TQdbCatalogBinding FBinding;
  TQdbSqlLanguageServices FLanguage{FBinding, FBinding};
  std::u16string FFolder = fuzzing::Folder().file16("sql");
  int16_t FSession = 0;
};

// Walks the result cursor of the statement's last query, if there is one.
void WalkResult(int16_t session, int16_t statement) {
  const int16_t result = QdbStmtCreateResultTableHdl(statement);
  CheckAnswer(session, result, "QdbStmtCreateResultTableHdl");
  if (result <= 0) return;
  const int16_t size = QdbTableGetRecordSize(result);
  CheckAnswer(session, size, "QdbTableGetRecordSize");
  std::vector<uint8_t> record(size_t(std::max<int16_t>(size, 0)));
  int rows = 0;
  for (int32_t at = QdbTableFirst(result); at >= 0 && rows < kMaxResultRows; at = QdbTableMoveBy(result, 1), ++rows)
    CheckAnswer(session, QdbTableGetRecord(result, record, size), "QdbTableGetRecord");
  QdbTableDelete(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TSqlDatabase database;
  const std::string narrow(data, data + size);
  const std::u16string text(data, data + size);
  const int16_t session = database.Session();
  int asked = 0;
  TQdbServices::SetUserBreakCheck([&asked] { return ++asked > kBudget; });
  const int16_t statement = QdbSessCreateStatement(session);
  if (statement <= 0) fuzzing::Disagreement("no statement could be made");
  const int16_t set = QdbStmtSetSqlText(statement, text);
  CheckAnswer(session, set, "QdbStmtSetSqlText");
  if (set == 0) {
    const int16_t prepared = QdbStmtPrepare(statement, 2);
    CheckAnswer(session, prepared, "QdbStmtPrepare");
    if (prepared == 0) {
      CheckAnswer(session, QdbStmtExecute(statement), "QdbStmtExecute");
      WalkResult(session, statement);
      CheckAnswer(session, QdbStmtUnprepare(statement), "QdbStmtUnprepare");
    }
  }
  QdbStmtDelete(statement);
  TQdbServices::SetUserBreakCheck(nullptr);
  if (MayChange(narrow)) database.MakeAgain();
  return 0;
}
