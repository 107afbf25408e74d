/*
 * Answers the interface's global questions: its version number, the level given to new tables and
 * the text for a numeric result code. One constant table pairs codes with texts; QdbGetErrorMsg
 * searches it and InterfaceMessages hands out a view of the same array, so both show the same
 * data. Nothing here changes at run time, so the calls need no set-up and no order. The place of
 * the first entry matters, because it doubles as the text for codes that have no entry.
 */
#include "engine/catalog/api/QdbEngMessages.h"

#include <algorithm>
#include <array>

#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/foundation/support/QdbResultCodes.h"

namespace {

// The count is part of the type: a 68th entry does not compile, while a missing one leaves a last
// element with code 0 and an empty text. Change the 67 together with the rows and with the test
// that checks it. A code should appear once, since the search stops at the first match.
// UnknownError has to stay in front, because front() is the fallback. The texts are views of
// string literals, so they live as long as the program.
constexpr std::array<TEngErrorMsg, 67> kMessages{{
    {QdbResult(TQdbResultCode::UnknownError), u"Unknown error"},
    {QdbResult(TQdbResultCode::NoError), u"No error"},
    {QdbResult(TQdbResultCode::CannotOpenTable), u"Cannot open table"},
    {QdbResult(TQdbResultCode::OutOfMemory), u"Out of memory"},
    {QdbResult(TQdbResultCode::CannotOpenModule), u"Cannot open module"},
    {QdbResult(TQdbResultCode::InvalidRecord), u"Record is invalid"},
    {QdbResult(TQdbResultCode::InvalidExpression), u"Invalid expression"},
    {QdbResult(TQdbResultCode::UnknownColumn), u"Unknown table column"},
    {QdbResult(TQdbResultCode::NoRecord), u"The record does not exist"},
    {QdbResult(TQdbResultCode::WrongPassword), u"Wrong password"},
    {QdbResult(TQdbResultCode::CannotCreateTable), u"Could not create table"},
    {QdbResult(TQdbResultCode::InvalidAccess), u"Invalid access"},
    {QdbResult(TQdbResultCode::NoIndex), u"The index does not exist"},
    {QdbResult(TQdbResultCode::InvalidRelationHandle), u"Invalid relation handle"},
    {QdbResult(TQdbResultCode::InvalidIndexDef), u"Invalid index definition"},
    {QdbResult(TQdbResultCode::NotInThisContext), u"Function can not be called in this context"},
    {QdbResult(TQdbResultCode::CannotDelete), u"Cannot delete record"},
    {QdbResult(TQdbResultCode::RestructureFailed), u"Restructuring of table failed"},
    {QdbResult(TQdbResultCode::NoRecordIdColumn), u"Relation does not have a record id column"},
    {QdbResult(TQdbResultCode::WrongColumnType), u"Column has not the correct data type"},
    {QdbResult(TQdbResultCode::CannotWrite), u"Could not write record to table"},
    {QdbResult(TQdbResultCode::NotUnique), u"Record violates unique constraint"},
    {QdbResult(TQdbResultCode::IndexInUse), u"The index is still in use"},
    {QdbResult(TQdbResultCode::ReadOnly), u"The database table is read-only"},
    {QdbResult(TQdbResultCode::NoAccessNow), u"Table access not possible at this time"},
    {QdbResult(TQdbResultCode::IndexNotAvailable), u"Index is not available"},
    {QdbResult(TQdbResultCode::RecordIsNull), u"Record is null"},
    {QdbResult(TQdbResultCode::RecordUnchanged), u"Record is unchanged"},
    {QdbResult(TQdbResultCode::NoProcedure), u"The procedure does not exist"},
    {QdbResult(TQdbResultCode::NoModule), u"The module does not exist"},
    {QdbResult(TQdbResultCode::ProcedureExists), u"The procedure already exists"},
    {QdbResult(TQdbResultCode::InvalidIdentifier),
     u"The identifier is not a valid QarnuDB identifier"},
    {QdbResult(TQdbResultCode::InvalidCondition), u"Search-condition is invalid"},
    {QdbResult(TQdbResultCode::RelationAlreadyOpen), u"The relation is already open"},
    {QdbResult(TQdbResultCode::SqlExecution), u"Error while executing SQL command"},
    {QdbResult(TQdbResultCode::TableLocked), u"The database table is locked"},
    {QdbResult(TQdbResultCode::CannotDeleteIndex), u"Cannot delete index"},
    {QdbResult(TQdbResultCode::CannotCloseRelation), u"Could not close relation"},
    {QdbResult(TQdbResultCode::InvalidJoin), u"Invalid equate join"},
    {QdbResult(TQdbResultCode::CannotDeleteTable), u"Could not delete table"},
    {QdbResult(TQdbResultCode::NoRelationTable), u"Relation table (*.rel) not found"},
    {QdbResult(TQdbResultCode::CannotCreateSession), u"Could not create session"},
    {QdbResult(TQdbResultCode::CannotCreateDatabase),
     u"File already exists, directory not found or no write access"},
    {QdbResult(TQdbResultCode::TransferActive), u"There is already a blob/memo transfer active"},
    {QdbResult(TQdbResultCode::NoTransfer), u"There is no active blob/memo transfer"},
    {QdbResult(TQdbResultCode::NotEditing), u"Record is not in edit mode"},
    {QdbResult(TQdbResultCode::DatabaseNotFound), u"Database not found"},
    {QdbResult(TQdbResultCode::SqlSyntax), u"The SQL command has an error at row %d, column %d"},
    {QdbResult(TQdbResultCode::CannotExecute), u"Cannot execute SQL command"},
    {QdbResult(TQdbResultCode::CompilerError), u"Compiler error"},
    {QdbResult(TQdbResultCode::ProgramError), u"Error while executing program"},
    {QdbResult(TQdbResultCode::Transaction), u"Cannot begin or end the transaction"},
    {QdbResult(TQdbResultCode::SqlPrepare), u"SQL command could not be prepared"},
    {QdbResult(TQdbResultCode::Engine), u"Error in QarnuDB Engine"},
    {QdbResult(TQdbResultCode::InvalidTableHandle), u"The table handle is invalid"},
    {QdbResult(TQdbResultCode::Exception),
     u"An error occured in the database engine. Please save your work and re-start the "
     u"application"},
    {QdbResult(TQdbResultCode::BufferTooSmall), u"The passed buffer is too small for the data."},
    {QdbResult(TQdbResultCode::InvalidStatementHandle), u"The statement handle is invalid"},
    {QdbResult(TQdbResultCode::InvalidSessionHandle), u"The session handle is invalid"},
    {QdbResult(TQdbResultCode::Timeout),
     u"A timeout occured during the server communication. Check whether the server is available "
     u"and the timeout setting is correct"},
    {QdbResult(TQdbResultCode::NotSupported),
     u"This function is not supported by the remote server"},
    {QdbResult(TQdbResultCode::Communication),
     u"A communication error with the remote server has been detected"},
    {QdbResult(TQdbResultCode::ReadFailed), u"Error while reading from table"},
    {QdbResult(TQdbResultCode::IncompatibleVersions),
     u"The program versions of QarnuDB server and client are not compatible"},
    {QdbResult(TQdbResultCode::Unspecified), u"Unspecified error"},
    {QdbResult(TQdbResultCode::ExportFailed), u"Export failed"},
    {QdbResult(TQdbResultCode::ImportFailed), u"Import failed"},
}};

}  // namespace

// The span points into the constant array itself; no entry is copied, and it stays valid for the
// whole run, so callers may keep it.
std::span<const TEngErrorMsg> InterfaceMessages() { return kMessages; }

int16_t QdbGetVersion() { return kQdbInterfaceVersion; }

int16_t QdbGetDefaultTableLevel() { return kQdbDefaultTableLevel; }

// Placeholders are not filled in: code -59 gives its text with both %d still in it, and a caller
// that knows the row and column has to put them there. The answer is 0 for unknown codes too, so
// it cannot be used to test whether a code exists.
int16_t QdbGetErrorMsg(int16_t QdbError, std::u16string& ErrorMsg, int16_t MaxLen) {
  // The codes have gaps, so a code cannot serve as a position in the array: 2 and -99, for
  // example, have no entry and make the search end at end().
  const auto found = std::find_if(kMessages.begin(), kMessages.end(),
                                  [&](const TEngErrorMsg& entry) { return entry.Error == QdbError; });
  // The iterator is dereferenced only when the search found an entry. For code 2 it is end(), and
  // front() supplies "Unknown error". With code -104 and MaxLen 13, "The statement handle is
  // invalid" is cut to "The statement"; a MaxLen of zero or below leaves an empty text.
  CopyText(ErrorMsg, (found != kMessages.end() ? *found : kMessages.front()).Msg, MaxLen);
  return 0;
}
