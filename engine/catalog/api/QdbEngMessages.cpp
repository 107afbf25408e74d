#include "engine/catalog/api/QdbEngMessages.h"

#include <algorithm>
#include <array>

#include "engine/catalog/api/QdbEngHandles.h"

namespace {

constexpr std::array<TEngErrorMsg, 67> kMessages{{
    {1, u"Unknown error"},
    {0, u"No error"},
    {-1, u"Cannot open table"},
    {-2, u"Out of memory"},
    {-3, u"Cannot open module"},
    {-5, u"Record is invalid"},
    {-7, u"Invalid expression"},
    {-10, u"Unknown table column"},
    {-11, u"The record does not exist"},
    {-12, u"Wrong password"},
    {-14, u"Could not create table"},
    {-15, u"Invalid access"},
    {-16, u"The index does not exist"},
    {-17, u"Invalid relation handle"},
    {-18, u"Invalid index definition"},
    {-19, u"Function can not be called in this context"},
    {-20, u"Cannot delete record"},
    {-21, u"Restructuring of table failed"},
    {-22, u"Relation does not have a record id column"},
    {-23, u"Column has not the correct data type"},
    {-25, u"Could not write record to table"},
    {-26, u"Record violates unique constraint"},
    {-27, u"The index is still in use"},
    {-30, u"The database table is read-only"},
    {-31, u"Table access not possible at this time"},
    {-32, u"Index is not available"},
    {-33, u"Record is null"},
    {-38, u"Record is unchanged"},
    {-40, u"The procedure does not exist"},
    {-41, u"The module does not exist"},
    {-42, u"The procedure already exists"},
    {-43, u"The identifier is not a valid QarnuDB identifier"},
    {-44, u"Search-condition is invalid"},
    {-45, u"The relation is already open"},
    {-46, u"Error while executing SQL command"},
    {-47, u"The database table is locked"},
    {-48, u"Cannot delete index"},
    {-49, u"Could not close relation"},
    {-50, u"Invalid equate join"},
    {-51, u"Could not delete table"},
    {-52, u"Relation table (*.rel) not found"},
    {-53, u"Could not create session"},
    {-54, u"File already exists, directory not found or no write access"},
    {-55, u"There is already a blob/memo transfer active"},
    {-56, u"There is no active blob/memo transfer"},
    {-57, u"Record is not in edit mode"},
    {-58, u"Database not found"},
    {-59, u"The SQL command has an error at row %d, column %d"},
    {-60, u"Cannot execute SQL command"},
    {-61, u"Compiler error"},
    {-62, u"Error while executing program"},
    {-63, u"Cannot begin or end the transaction"},
    {-64, u"SQL command could not be prepared"},
    {-100, u"Error in QarnuDB Engine"},
    {-101, u"The table handle is invalid"},
    {-102, u"An error occured in the database engine. Please save your work and re-start the application"},
    {-103, u"The passed buffer is too small for the data."},
    {-104, u"The statement handle is invalid"},
    {-105, u"The session handle is invalid"},
    {-106, u"A timeout occured during the server communication. Check whether the server is available and the timeout setting is correct"},
    {-107, u"This function is not supported by the remote server"},
    {-108, u"A communication error with the remote server has been detected"},
    {-201, u"Error while reading from table"},
    {-202, u"The program versions of QarnuDB server and client are not compatible"},
    {-203, u"Unspecified error"},
    {-204, u"Export failed"},
    {-205, u"Import failed"},
}};

}  // namespace

std::span<const TEngErrorMsg> InterfaceMessages() { return kMessages; }

int16_t QdbGetVersion() { return kQdbInterfaceVersion; }

int16_t QdbGetDefaultTableLevel() { return kQdbDefaultTableLevel; }

int16_t QdbGetErrorMsg(int16_t QdbError, std::u16string& ErrorMsg, int16_t MaxLen) {
  const auto found = std::find_if(kMessages.begin(), kMessages.end(),
                                  [&](const TEngErrorMsg& entry) { return entry.Error == QdbError; });
  CopyText(ErrorMsg, (found != kMessages.end() ? *found : kMessages.front()).Msg, MaxLen);
  return 0;
}
