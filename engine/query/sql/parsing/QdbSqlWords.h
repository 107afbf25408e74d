#pragma once
// The fixed word tables of the SQL dialect that the scanner and the parser share: token
// types, reserved words, type names, functions, token descriptions and the names of the
// encryption methods. Type and function names are not reserved: the scanner reads them as
// identifiers and the parser looks them up here.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/foundation/ciphers/vnCrypt.h"

enum TSqlTokenType : uint8_t {
  sqltAction,
  sqltAdd,
  sqltAll,
  sqltAlter,
  sqltAnd,
  sqltAny,
  sqltAs,
  sqltAsc,
  sqltAsterisk,
  sqltAt,
  sqltBetween,
  sqltBoth,
  sqltBy,
  sqltCascade,
  sqltCase,
  sqltCheck,
  sqltCollate,
  sqltColumn,
  sqltComma,
  sqltConstraint,
  sqltContains,
  sqltContaining,
  sqltCorresponding,
  sqltCreate,
  sqltCross,
  sqltDat,
  sqltDataType,
  sqltDefault,
  sqltDelete,
  sqltDesc,
  sqltDictionary,
  sqltDistinct,
  sqltDiv,
  sqltDivisor,
  sqltDot,
  sqltDrop,
  sqltElse,
  sqltEncryption,
  sqltEnd,
  sqltEndOfStatement,
  sqltEqual,
  sqltEqualOrGreater,
  sqltEqualOrLess,
  sqltEscape,
  sqltExcept,
  sqltExclamationMark,
  sqltExists,
  sqltFalse,
  sqltFor,
  sqltForeign,
  sqltFrom,
  sqltFull,
  sqltFulltextIndex,
  sqltGroup,
  sqltGreater,
  sqltHas,
  sqltHaving,
  sqltIdentifier,
  sqltIn,
  sqltIndex,
  sqltInner,
  sqltInsert,
  sqltIntersect,
  sqltInto,
  sqltIs,
  sqltJoin,
  sqltKey,
  sqltLeading,
  sqltLeftParenthesis,
  sqltLeft,
  sqltLess,
  sqltLevel,
  sqltLike,
  sqltMinus,
  sqltMod,
  sqltModify,
  sqltNo,
  sqltNot,
  sqltNotEqual,
  sqltNull,
  sqltNumber,
  sqltOn,
  sqltOr,
  sqltOrder,
  sqltOuter,
  sqltParameter,
  sqltPassword,
  sqltPipe,
  sqltPlus,
  sqltPrecision,
  sqltPrimary,
  sqltReference,
  sqltReferences,
  sqltRename,
  sqltRight,
  sqltRightParenthesis,
  sqltSelect,
  sqltSemicolon,
  sqltSet,
  sqltSome,
  sqltString,
  sqltTable,
  sqltThen,
  sqltTo,
  sqltTop,
  sqltTrailing,
  sqltTrue,
  sqltUnion,
  sqltUnique,
  sqltUpdate,
  sqltValues,
  sqltWhen,
  sqltWhere
};

enum TQdbSqlType : uint8_t {
  sqlNone,
  sqlInteger,
  sqlSmallInt,
  sqlByte,
  sqlDouble,
  sqlChar,
  sqlVarChar,
  sqlTime,
  sqlDate,
  sqlTimeStamp,
  sqlBoolean,
  sqlAutoInc,
  sqlLongVarChar,
  sqlLongVarBinary,
  sqlWChar,
  sqlVarWChar,
  sqlLongVarWChar,
  sqlBigInt,
  sqlLink,
  sqlRelation,
  sqlEnum,
  sqlGuid
};

enum TFunctionId : uint8_t {
  sftNone,
  sftMax,
  sftMin,
  sftMaxN,
  sftMinN,
  sftFirst,
  sftLast,
  sftAvg,
  sftSum,
  sftCeiling,
  sftCount,
  sftPick,
  sftUpper,
  sftLower,
  sftExtract,
  sftExtractYear,
  sftExtractMonth,
  sftExtractDay,
  sftExtractWeekDay,
  sftExtractWeekDayName,
  sftExtractHour,
  sftExtractMillisecond,
  sftExtractMinute,
  sftExtractSecond,
  sftExtractWeek,
  sftFloor,
  sftFullTextRank,
  sftLog,
  sftSubString,
  sftTrim,
  sftTrimBoth,
  sftTrimLeading,
  sftTrimTrailing,
  sftCast,
  sftRealVal,
  sftChr,
  sftLen,
  sftAbs,
  sftExp,
  sftFrac,
  sftInt,
  sftRound,
  sftSqrt,
  sftRandom,
  sftLikeLower,
  sftLikeUpper,
  sftChar_Length,
  sftExchange,
  sftFillStr,
  sftStr,
  sftDigitStr,
  sftNTimes,
  sftCurrent_Date,
  sftCurrent_Time,
  sftCurrent_Timestamp,
  sftCurrentRecordId
};

struct TSqlReservedWord {
  std::u16string_view Word;
  TSqlTokenType TokenType;
};

struct TSqlTypeName {
  std::u16string_view Name;
  TQdbSqlType SqlType;
};

// A function of the general argument list takes MinArgs to MaxArgs arguments; CAST,
// CURRENTRECORDID, EXTRACT, SUBSTRING and TRIM have forms of their own.
struct TSqlFunctionName {
  std::u16string_view Name;
  TFunctionId Id;
  int8_t MinArgs;
  int8_t MaxArgs;
};

struct TSqlTokenDescription {
  std::u16string_view Text;
  TSqlTokenType TokenType;
};

struct TSqlEncryptionName {
  std::u16string_view Name;
  TQdbEncryptionMethod Method;
};

// The tables, in their search order.
std::span<const TSqlReservedWord> SqlReservedWords();       // 92 entries
std::span<const TSqlTypeName> SqlTypeNames();               // 24, alphabetical
std::span<const TSqlFunctionName> SqlFunctionNames();       // 41
std::span<const TSqlTokenDescription> SqlTokenKindTexts();  // the 6 kinds of token
std::span<const TSqlTokenDescription> SqlSymbolTexts();     // the 19 symbols
std::span<const TSqlEncryptionName> SqlEncryptionNames();   // 8

// The token type of a reserved word (any case); false for any other name.
bool FindReservedWord(std::u16string_view Name, TSqlTokenType& TokenType);
// The type a type name (any case) stands for; false for an unknown name.
bool FindSqlTypeName(std::u16string_view Name, TQdbSqlType& SqlType);
// The table index of a function name (any case); -1 for an unknown name.
int FindSqlFunctionName(std::u16string_view Name);
// The method an encryption name stands for under the built-in collation; false when none.
bool FindEncryptionName(std::u16string_view Name, TQdbEncryptionMethod& Method);
