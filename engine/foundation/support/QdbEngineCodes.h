/*
 * Expands one macro list into a 16-bit enumeration and converts its enumerators to the two signed
 * forms in which a code travels. A routine that fails returns EngineFailure(code), and its caller
 * recognizes that value with IsEngineFailure; where the positive number is wanted,
 * EngineCodeNumber gives it. EngineFailure builds on EngineCodeNumber and IsEngineFailure on
 * EngineFailure, so the sign convention is decided in a single place. Everything here is constexpr
 * or preprocessor text and holds no state, so the codes can be used in constant expressions such
 * as case labels.
 */
#pragma once
// The engine's codes: the numbers of its message table, each with a name. The one list below
// gives every code its name, its number and its message text; the enumeration and the message
// table (QdbMessages.cpp) are both made from it, so a name cannot drift from its text.
//
// Engine routines report a code as a negated 16-bit result (`EngineFailure`); an `EQdbEngine`
// and the session's last error carry it positive. These codes are not the flat interface's
// result codes (`TQdbResultCode`, engine/foundation/support/QdbResultCodes.h), whose numbers overlap.
#include <cstdint>

// X(name, number, text) for every engine code with a text, in ascending order. The texts are
// as the engine has always shown them, spelling included: callers and users compare them.
#define QDB_ENGINE_CODES(X) \
  X(CannotOpenFile, 1, u"Cannot open file \"%s\"") \
  X(ErrorReadingFile, 2, u"Error while reading from file \"%s\"") \
  X(ErrorWritingFile, 3, u"Error while writing to file \"%s\"") \
  X(CannotInsertIntoIndex, 4, u"Cannot insert into index \"%s\"") \
  X(CannotDeleteFromIndex, 5, u"Cannot delete from index \"%s\"") \
  X(NoSuitableIndex, 6, u"No suitable index found for \"%s\"") \
  X(InvalidSearchCondition, 7, u"The search-condition is invalid: %s") \
  X(ImportError, 8, u"Import error") \
  X(OutputFormatError, 9, u"Error in output format") \
  X(ErrorClosingFile, 10, u"Error while closing file \"%s\"") \
  X(IndexDataTooLarge, 11, u"Index data too large: %s") \
  X(ErrorOpeningIndex, 12, u"Error while opening index \"%s\"") \
  X(IndexDoesNotMatchTable, 13, u"Index \"%s\" does not match table") \
  X(NotADataField, 14, u"\"%s\" is not a data field") \
  X(CannotLinkDifferentDatabases, 16, u"Cannot link tables in different databases") \
  X(InvalidTextFileHandle, 18, u"Invalid text file handle") \
  X(RecordNotFound, 19, u"Record not found") \
  X(ModuleNotFound, 20, u"Module \"%s\" not found. (If this is a call to ExcecMacro, please replace it with a direct call, since ExecMacro is not recommended. Read the online-help on ExecMacro)") \
  X(IndexFileExists, 22, u"Index file \"%s\" already exists") \
  X(IndexAlreadyOpen, 23, u"Index \"%s\" already open") \
  X(ExpressionSyntaxError, 25, u"Syntax error in expression \"%s\"") \
  X(InvalidFileName, 26, u"Invalid file name") \
  X(InconsistentIndexDefinition, 28, u"Inconsistent definition for index \"%s\"") \
  X(WrongProgramFileVersion, 29, u"Wrong program file version") \
  X(RecordsMustBeUnique, 30, u"Records must be unique with respect to \"%s\"") \
  X(CannotOpenMemoFile, 31, u"Cannot open memo file \"%s\"") \
  X(MemoAndBlobNotAllowed, 32, u"Memo and blob fields not allowed") \
  X(ErrorWritingMemoFile, 33, u"Error while writing to memo file") \
  X(PermissionNotGranted, 34, u"Permission to perform this operation not granted") \
  X(TableAlreadyOpen, 35, u"A table named \"%s\" is already open") \
  X(IndexNotFoundOrInvalid, 36, u"Index \"%s\" was not found or is invalid") \
  X(FileNotFoundOrAccessDenied, 37, u"File not found or access denied: \"%s\"") \
  X(InvalidCredentials, 38, u"The supplied user credentials are invalid") \
  X(ExpressionNotComplete, 41, u"Expression not complete") \
  X(OperatorNotAllowed, 42, u"Operator not allowed for operand: %s") \
  X(ValueOutsideRange, 43, u"The value is outside the allowed range: \"%s\"") \
  X(TypeMismatch, 44, u"Type mismatch: %s") \
  X(CharacterNotAllowed, 45, u"The character \"%s\" is not allowed here") \
  X(InvalidNumber, 46, u"\"%s\" is not a valid number") \
  X(DoesNotAcceptNull, 47, u"\"%s\" does not accept NULL values") \
  X(LogicalOperandMissing, 48, u"Logical operand missing") \
  X(InvalidParameterValue, 49, u"Parameter \"%s\" has an invalid value") \
  X(UnknownIdentifier, 50, u"Unknown identifier \"%s\"") \
  X(ArrayVariableExpected, 51, u"Array variable expected") \
  X(UnknownError, 52, u"Unknown error: %s") \
  X(TooManyVariables, 53, u"Too many variables") \
  X(EqualsMissing, 54, u"'=' missing") \
  X(NumberExpected, 55, u"Number expected") \
  X(ExpectedButFound, 56, u"\"%s\" expected but \"%s\" found") \
  X(NumberOfColumnsDoesNotFit, 57, u"The number of columns given does not fit") \
  X(InvalidTableOrIndexName, 58, u"\"%s\" is not a valid table or index name. (These identifiers must be valid file names without extension.)") \
  X(RecordTooLarge, 59, u"Number of columns exceeds 1000 or total record size larger than 32 KB") \
  X(ExpressionTooLongOrNested, 60, u"The expression is too long or contains too many nested levels") \
  X(TooManyIndexLevels, 61, u"Hierarchical index has too many levels (maximum is 10 for table level 1-4 and 256 from table level 5 on)") \
  X(NoRecordIdColumn, 64, u"Table \"%s\" has no record id column") \
  X(TableNotFoundForName, 65, u"Table not found for L(NAME) or R(NAME)") \
  X(RestructureRightMissing, 66, u"Right for restructuring the table \"%s\" is missing") \
  X(TooManyIndexes, 67, u"Number of indexes per table exceeds the maximum") \
  X(EmptySelection, 68, u"Selection is empty") \
  X(MissingFormula, 69, u"Missing formula") \
  X(InvalidRangeConstraint, 70, u"Invalid range constraint") \
  X(DuplicateIdentifier, 71, u"Duplicate identifier \"%s\"") \
  X(FileOrDirectoryExists, 72, u"File or directory \"%s\" already exists") \
  X(TooManyIndexedLinkFields, 73, u"Table may have up to 9 indexed link fields") \
  X(TooManyDigits, 74, u"Up to 15 digits allowed") \
  X(ExpressionTooLong, 75, u"Expressions and statements must must not exceed 255 characters") \
  X(MoreThanOneAutoIncrement, 76, u"More than one auto increment field") \
  X(NotEnoughPlaceHolders, 77, u"Not enough place holders") \
  X(TooManyPlaceHolders, 78, u"Too many place holders") \
  X(NotEnoughSpaceOnPage, 79, u"Not enough space on page") \
  X(MoreThanOneStandardIndex, 80, u"More than one standard indexes") \
  X(ValueExceedsTypeRange, 81, u"Value %s of type %s exceeds the allowed range from %s to %s") \
  X(CommandMustNotBeUsed, 82, u"The command \"%s\" must not be used here") \
  X(DataFieldNotFound, 83, u"Data field not found: %s") \
  X(NoStandardIndex, 84, u"No standard index defined") \
  X(DefinitionMissing, 85, u"Definition missing") \
  X(ReportBandSequence, 86, u"Report bands have to follow the sequence prologue, header, footer, group, data, epilogue and the module type (report, letter, class) must be found in the first line") \
  X(InvalidAccess, 87, u"Invalid access") \
  X(TableNotFound, 88, u"Table \"%s\" not found") \
  X(VariableExpected, 89, u"Variable expected") \
  X(ErrorWritingIndex, 90, u"Error while writing to index") \
  X(ErrorReadingIndex, 91, u"Error while reading from index \"%s\"") \
  X(SubreportEndNotFound, 92, u"End of subreport not found") \
  X(KeywordNotAllowedInArea, 93, u"Keyword not allowed in current area") \
  X(TooManyTablesPerSession, 94, u"Cannot open more than 255 tables per session") \
  X(IndexCorrupt, 95, u"Index \"%s\" is corrupt and must be deleted") \
  X(BlockNotTerminated, 97, u"The block \"%s\" is not terminated correctly") \
  X(InvalidIndexSpecification, 98, u"Invalid index specification \"%s\"") \
  X(NotEnoughMemory, 99, u"Not enough memory") \
  X(LocalProceduresNotPermitted, 101, u"Local procedures not permitted") \
  X(EndprocExpected, 102, u"\"endproc\" expected") \
  X(TableStillInUse, 103, u"Table \"%s\" is still in use by this or another application") \
  X(TableLocked, 104, u"Table is locked by another session") \
  X(RecordBeingEdited, 105, u"Record is being edited by another user") \
  X(LoginError, 106, u"Error in login") \
  X(InvalidConnectionId, 107, u"Invalid connection id") \
  X(Timeout, 108, u"Timeout") \
  X(UnknownNetworkError, 109, u"Unknown network error") \
  X(LockingError, 110, u"Locking error") \
  X(CannotOpenBlobStorage, 111, u"Cannot open blob storage of table \"%s\"") \
  X(MemoStorageDamaged, 112, u"Memo storage of tables \"%s\" is damaged. Try to repair the table") \
  X(BlobStorageDamaged, 113, u"Blob storage of table \"%s\" is damaged. Try to repair the table") \
  X(OperationCanceled, 114, u"Operation canceled") \
  X(NoWriteAccess, 115, u"No write access to file \"%s\"") \
  X(IndexInUse, 116, u"Index is in use") \
  X(FeatureNotSupportedByLevel, 117, u"\"%s\" uses a feature that is not supported by tables of this level: %s") \
  X(ExternalProcedureException, 118, u"The external procedure \"%s\" has either thrown an exception or the dllproc declaration is incorrect") \
  X(ExternalProcedureNotFound, 119, u"External procedure not found: %s") \
  X(CannotInitializeOdbc, 120, u"Cannot inititialize ODBC") \
  X(CannotOpenOdbcSource, 121, u"Cannot open ODBC data source") \
  X(SqlQueryError, 122, u"Error in SQL query") \
  X(Exception, 123, u"Exception: %s") \
  X(OldTableVersion, 124, u"Old version of table file. Please repair/upgrade with a current version of QarnuDB Viewer and try again") \
  X(CannotAssignConstant, 125, u"Cannot assign to constant") \
  X(ProcedureNeedsObject, 126, u"This procedures needs an object, for which it can be executed") \
  X(ArrayTooLarge, 127, u"Array to large (up to 16 MB allowed)") \
  X(FullTextConditionError, 128, u"Full-text search condition contains an error") \
  X(UnknownDbaseVersion, 129, u"The version of the dBase file is unknown") \
  X(FileInUse, 130, u"The file is in use by another user") \
  X(UnknownClass, 132, u"Unknown class \"%s\"") \
  X(InvalidObjectReference, 133, u"Invalid object reference") \
  X(UnknownTableVersion, 134, u"Table is of an unknown version (level > 6) or table file header is corrupt") \
  X(Message, 135, u"%s") \
  X(NotMethodOrProperty, 136, u"\"%s\" is not a method or property of class \"%s\"") \
  X(InvalidDate, 137, u"\"%s\" is not a valid date") \
  X(CollationDoesNotExist, 138, u"Collation \"%s\" does not exist") \
  X(AggregateMustBeNumeric, 139, u"The argument of an aggregate must be a numeric expression") \
  X(InvalidTime, 140, u"\"%s\" is not a valid time") \
  X(CreateFileDenied, 141, u"Permission denied to create file \"%s\"") \
  X(ReadFileDenied, 142, u"Permission denied to read file %s") \
  X(ZeroFieldSize, 143, u"Field size of field \"%s\" is zero") \
  X(TypeNotKnown, 144, u"Type of column, parameter or variable \"%s\" is not known") \
  X(AutoIncUndefined, 145, u"Indication for AutoInc field \"%s\" undefined") \
  X(IncompatibleJoinFields, 146, u"The join \"%s\" contains an incompatible field pair") \
  X(MustUseSameLanguageDriver, 147, u"All tables within one session must use the same language driver") \
  X(CreateIndexDenied, 149, u"Permission denied to create an index") \
  X(TooManyValues, 150, u"The value list contains more items the the column list") \
  X(EquateJoinOneTableEachSide, 151, u"Equate join has exactly one table on each side of the =") \
  X(DbaseUnableToHoldStructure, 152, u"DBase III files unable to hold this data structure") \
  X(ExternalTableError, 153, u"External table error: %s") \
  X(RelationTableNotOpened, 154, u"Relation table for \"%s\" could not be opened") \
  X(FileNotDeleted, 155, u"At least one file could not be deleted (\"%s\")") \
  X(BlobStorageExceedsMaximum, 156, u"Memo/blob storage of table \"%s\" exceeds maximum size") \
  X(AutoIncModified, 157, u"AutoInc field must not be modified") \
  X(InvalidTimestamp, 158, u"\"%s\" is not a valid timestamp") \
  X(LanguageDriverNotSupported, 159, u"LanguageDriver \"%s\" not supported by operating system") \
  X(WritePermissionMissing, 160, u"Write permission for table %s is missing") \
  X(DoesNotEvaluateToValue, 161, u"The expression does not evaluate to a value") \
  X(DataFieldNotOfRequiredType, 162, u"The data field \"%s\" is not of the required type") \
  X(VariableTypeNotKnown, 164, u"\"%s\" is not a known type for variables and parameters") \
  X(OleCallError, 165, u"Error in OLE function call: %s") \
  X(ModuleUsesItself, 166, u"Module uses indirectly itself") \
  X(ConstraintViolated, 167, u"The record violates a constraint: \"%s\"") \
  X(BlobFieldExpected, 168, u"Blob field expected") \
  X(MemoFieldExpected, 169, u"Memo field expected") \
  X(LocksOnTable, 170, u"There are locks on table \"%s\"") \
  X(CapacityReached, 171, u"The maximimum capacity for \"%s\" is reached") \
  X(GroupByAggregates, 172, u"The GROUP BY clause must list all aggregated SELECT elements but no non-aggregated SELECT element. \"%s\" does not satisfy this rule") \
  X(InvalidIdentifier, 173, u"\"%s\" is not a valid identifier (maximum length is 40 and column names for level 3 and below may not contain spaces or other special characters)") \
  X(AmbiguousIdentifier, 174, u"The identifier \"%s\" is ambigous. Please prefix field names by the table and add a dollar sign ($) to differentiate between fields and variables or procedures") \
  X(TableStillAccessed, 175, u"The table \"%s\" is still accessed by this session") \
  X(InvalidIndexName, 176, u"\"%s\" is not a valid index name. Index names must be valid QarnuDB identifiers and must not start with \"sys\" or \"tmpIdx\"") \
  X(NotEnoughArguments, 177, u"Not enough arguments given for procedure call") \
  X(DivisionByZero, 178, u"Division by zero") \
  X(NoParentRow, 179, u"No row could be found in the parent table for integrity rule \"%s\"") \
  X(IntegrityRuleViolated, 180, u"The operation violates integrity rule \"%s\"") \
  X(RecordNotInEditMode, 181, u"The record ist not in edit mode (call NewRec or ModfiyRec)") \
  X(CursorNotOnRecord, 182, u"The cursor is not positioned on a valid record") \
  X(TransactionAlreadyRunning, 183, u"There is already a transaction running") \
  X(ParentTableNotFound, 184, u"Parent table \"%s\" could not be found or opened") \
  X(InvalidLockingFile, 185, u"The locking file \"%s\" is either invalid or is not compatible with this application. Delete it and try again") \
  X(InvalidPassword, 186, u"The password is invalid (too short, too long or misses the numeric code part for classic encryption)") \
  X(FeatureNotSupported, 187, u"This feature is not supported: %s") \
  X(OrderByMustReferToColumns, 188, u"Items in the ORDER BY clause must refer to the columns of the result table") \
  X(StringLengthOutsideRange, 189, u"String type has a length of %d, which is outside the allowed range of %d to %d") \
  X(InvalidRelationTable, 190, u"Ungültige Relationstabelle")

// The enumeration is scoped, which keeps general names such as Exception, Message and Timeout from
// clashing with others, and makes every conversion to a number explicit. The numbers have gaps
// (15, 17 and 21, for instance, have no name), so a loop from 1 to 190 meets values without an
// enumerator. The compiler rejects a repeated name but accepts two names with the same number, so
// a new entry's number has to be checked against the list by hand. It must also be positive and
// fit 16 bits: 0 would equal its own negation, and failure could not be told from a result of 0.
enum class TQdbEngineCode : int16_t {
// Keeps the name and number of an entry and drops its text: X(RecordNotFound, 19, ...) becomes
// "RecordNotFound = 19,". The number has to be written out because of the gaps; by plain counting,
// InvalidTextFileHandle, which follows 16, would become 17 instead of 18. The text parameter must
// stay although it is not used, since each entry passes three arguments. Commas inside a message
// do no harm, as a string literal is a single token to the preprocessor.
#define QDB_ENGINE_CODE_ENUMERATOR(name, number, text) name = number,
  // The comma that ends the last generated enumerator, "InvalidRelationTable = 190,", is what
  // allows NonCritical to follow. NonCritical stands outside the list, so nothing else generated
  // from the list contains it, and it has no message text there. When adding to the list, end
  // every entry but the last with a backslash: without it the macro stops at that entry and the
  // remaining ones are left as stray code. A // comment between entries would, through the
  // backslash at its end, swallow all the entries after it.
  QDB_ENGINE_CODES(QDB_ENGINE_CODE_ENUMERATOR)
#undef QDB_ENGINE_CODE_ENUMERATOR
  // The non-critical internal exception: it only unwinds an operation whose error has
  // already been recorded as the session's last error.
  NonCritical = 9999,
};

// The number of a code, as exceptions and the session's last error carry it.
constexpr int16_t EngineCodeNumber(TQdbEngineCode code) { return static_cast<int16_t>(code); }

// The 16-bit result by which an engine routine reports `code`: the negated number.
constexpr int16_t EngineFailure(TQdbEngineCode code) {
  // The minus sign promotes the 16-bit number to int, so the cast is needed to return to the width
  // of a routine's result. RecordNotFound, 19, becomes -19, and NonCritical, 9999, becomes -9999;
  // both lie well within the 16-bit range, so the cast loses nothing. Negating such a result once
  // more gives back the positive number that an exception carries.
  return static_cast<int16_t>(-EngineCodeNumber(code));
}

// Whether `result` (16-bit, or a 32-bit record number or count) reports `code`.
constexpr bool IsEngineFailure(int32_t result, TQdbEngineCode code) {
  // Both sides are compared as 32-bit integers, and the sign is kept on widening: a 16-bit result
  // of -19 still equals EngineFailure(RecordNotFound), while a record number of 19 or 65517 does
  // not, although the latter has the same low 16 bits as -19. For this to work a 16-bit result
  // must reach the call as a signed value; passed through an unsigned 16-bit type, -19 would
  // arrive as 65517 and not match. The test is for one given code, so false does not mean success:
  // the result may report a different code. A positive number taken from an exception does not
  // match either, and should be compared with EngineCodeNumber instead.
  return result == EngineFailure(code);
}
