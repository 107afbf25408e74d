#pragma once
// TQdbRemoteSession: the session of a database on a server ("database@server"). Every call
// writes one request over the server's pipe "QarnuDBServer6" (QdbNPipeComm.h gives the
// framing and the field encoding), waits for the reply and reads its fields back; blobs
// travel in chunks. Results are the interface's 16-bit (some 32-bit) codes: the server's own
// result, kQdbErrTimeout when the server cannot be reached or does not answer in time,
// kQdbErrCommunication when a reply belongs to no request in progress (QdbResultCodes.h).
// On those two the caller's outputs are left as they were. A reply shorter than its fields
// raises EQdbCommError "Formatter found end of stream".
//
// Handles. The server numbers relations, cursors and statements per server session; the
// client keeps the server's number in the low byte of its own handles: a client cursor or
// statement handle is local session x 256 + number (256 and above), a client relation
// handle (local session - 1) x 256 + number. Requests carry T(h) = h mod 256 for cursors and
// statements, R(h) = (server session - 1) x 256 + h mod 256 for relations, and a few carry
// r(h) = h mod 256 for a relation (as the server expects for those requests). Handles that
// the server returns are mapped back; results of 0 or less pass unchanged. Session requests
// always carry the server's session handle S.
//
// Request encodings where this client differs from the older form of the protocol:
//   1023 QdbSessCheckTable     S; R(RltnHdl)                                  (was unmapped)
//   1050 QdbSessTokenize       ...; LP the n handles as T(h), 2n bytes        (was unmapped)
//   3029 QdbTableBatchMove     T; T(Source); ZT Selection; i32 n; LP the n i16 column
//                              numbers of the column map (2n bytes); i16 Mode; u16 Transaction
//                              (was i32 4 and four bytes of a client address)
//   3034 QdbTableSetMarks      T; LP the marks, i32 each (4n bytes); i32 n  (was an address)
//   3038 QdbTableGetMarks      T(TableHdl); i32 MaxCount -> i32 count or error; when >= 0:
//                              LP the marks, i32 each (was an unmapped handle and an
//                              address, and no marks came back)
//   3052 QdbTableGetRltnHdl    reply mapped to a client relation handle   (was unmapped)
//   3068 QdbTableCreateLinkedTable  T; R(RltnHdl); i16 RecNo; ...   (the handle was unmapped;
//                              a record number outside -32768..32767 is refused with
//                              kQdbErrNotSupported instead of being cut to 16 bits)
//   3036 QdbTableSetWideBlob   a text of more than 65519 bytes is refused with
//                              kQdbErrNotSupported instead of being sent empty
//   2022 QdbRltnCreateFullTextIndex  the column list goes whole: each name followed by a
//                              0 code unit, then one more 0 (was cut after the first name)
//   1018 QdbSessAddTable       reply mapped to a client relation handle   (was unmapped)
//   2001 QdbRltnGetParentRltn  reply mapped to a client relation handle   (was unmapped)
//   2026 QdbRltnFullTextIndexGetRelationNames  R(RltnHdl); R(IndexHdl); ...  (the index
//                              table's handle was unmapped); the reply's names each
//                              followed by a 0 code unit, then one more 0 (was one ZT
//                              text, which carried only the first name); a reply of one ZT
//                              name is read as a list of that name
//   3501 (blob chunk)          the chunk's result is checked: a negative one ends the read
//                              with that result
//   4006 QdbStmtSetParam       the value goes as ZT text; the interface refuses (with
//                              kQdbErrNotSupported) a value that is no text without zeros,
//                              which the field would cut (was sent cut)
// QdbTableAddMark and QdbTableRemoveMark have no request: they answer kQdbErrNotSupported.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/remote/QdbNPipeComm.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/sessions/QdbSession.h"

class TQdbRemoteSession : public TQdbSession {
public:
  static constexpr char16_t kPipeName[] = u"QarnuDBServer6";
  // The client's version numbers sent when the server session is opened.
  static constexpr int16_t kClientVersion = 8102;
  static constexpr int16_t kClientMinorVersion = 8101;
  // Largest wide memo sent in one request, in bytes.
  static constexpr int32_t kMaxWideBlobBytes = 65519;
  static constexpr int32_t kSetBlobChunk = 32768;
  static constexpr int32_t kGetBlobChunk = 4096;

  // Progress of long server work: records done of all.
  using TProgress = std::function<int16_t(int32_t Done, int32_t Total)>;

  // What a new or restructured table is made of, as requests 1031 and 2004 carry it.
  struct TTableDefinition {
    std::u16string FileName;
    int16_t Level = 0;
    std::u16string Language;
    uint8_t EncryptionMethod = 0;
    int32_t Capacity = 0;
    std::span<const TQdbFieldSpec> Fields;
    std::span<const TQdbKeySpec> Keys;
    std::span<const TQdbCheckSpec> Checks;
    std::span<const TQdbIntegrityRuleSpec> Rules;
  };

  explicit TQdbRemoteSession(std::u16string Location);
  ~TQdbRemoteSession() override;

  bool GetIsOpen() override { return FRemoteSessHdl > 0; }
  // Connects to the server and opens the server session: the server's session handle, or
  // its error (the pipe is then disconnected): the interface's code the server answers,
  // kQdbErrTimeout when it cannot be reached, kQdbErrCannotCreateSession when its answer is
  // no handle.
  TQdbInterfaceResult Initialize(int16_t SessionHdl) override;
  void Uninitialize() override;

  const std::u16string& Location() const { return FLocation; }
  int16_t RemoteSessHdl() const { return FRemoteSessHdl; }
  // Milliseconds to wait for a reply (30000 by default).
  void SetServerTimeout(int32_t Value);

  int16_t ToRemoteTableHdl(int16_t h) const;
  int16_t ToRemoteRltnHdl(int16_t h) const;
  int16_t ToLocalTableHdl(int16_t h) const;
  int16_t ToLocalRltnHdl(int16_t h) const;

  // The answer of calls the server does not serve.
  static int16_t NotYetImplemented();

  // --- server ---
  int16_t QdbGetVersion();
  int16_t QdbGetErrorMsg(int16_t QdbError, std::u16string& ErrorMsg, int16_t MaxLen);
  // Server settings raise EQdbCommError instead of answering codes.
  std::u16string GetHomeDirectory();
  void SetHomeDirectory(std::u16string_view Value);
  int16_t GetLogLevel();
  void SetLogLevel(int16_t Value);
  int16_t GetThreadCount();
  void SetThreadCount(int16_t Value);
  // Empty when the server cannot be asked.
  std::u16string GetDatabaseNames();
  void SetDatabaseNames(std::u16string_view Value);

  // --- sessions ---
  int16_t QdbSessCreateDatabase(int16_t DbType, std::u16string_view DbName, int16_t ManagementLevel,
                                int16_t SecurityLevel, std::u16string_view Key);
  // Opens the database named before the "@" of Location.
  int16_t QdbSessOpenDb(std::u16string_view Location, std::u16string_view UserName,
                        std::u16string_view Password, uint16_t Attributes);
  int16_t QdbSessCloseDb();
  int16_t QdbSessDelete();
  int16_t QdbSessIsSingleFile();
  int32_t QdbSessGetTableNames(std::u16string& Names, int32_t MaxLen);
  int16_t QdbSessGetRltnHdl(int16_t Index);
  int16_t QdbSessSetPrimaryRltn(int16_t RltnHdl);
  int16_t QdbSessGetLastError(int16_t& ErrCode, std::u16string& ErrMsg, int16_t MaxLen);
  int16_t QdbSessGetLastErrorPos(std::u16string& Text, int16_t MaxLen);
  int16_t QdbSessOpenTable(std::u16string_view TableName, std::u16string_view Key, uint16_t Rights,
                           int16_t WithRelTables, int16_t Force);
  int16_t QdbSessRenameTable(std::u16string_view OldTableName, std::u16string_view NewTableName,
                             std::u16string_view Key);
  int16_t QdbSessSetSystemSettings(int32_t IndPageSize, int32_t BlobBlockSize);
  int16_t QdbSessBeginTransaction();
  int16_t QdbSessCancelTransaction();
  int16_t QdbSessEndTransaction();
  int16_t QdbSessAddTable(std::u16string_view TablePath);
  int16_t QdbSessCheckStaticLink(std::u16string_view Source);
  int16_t QdbSessCloseUnneededTables();
  int16_t QdbSessDeleteTable(std::u16string_view PathName, std::u16string_view Key);
  int16_t QdbSessExistsTable(std::u16string_view TableName);
  int16_t QdbSessCheckTable(int16_t RltnHdl);
  int16_t QdbSessCompressDatabase();
  int16_t QdbSessDeleteDatabase(std::u16string_view DbName, std::u16string_view Key);
  // DbInfo is read from the reply's image of the record.
  int16_t QdbSessGetDbInfo(TQdbDatabaseInfo& DbInfo);
  int16_t QdbSessGetStaticLinks(std::u16string& Links, int16_t MaxLen);
  int16_t QdbSessRemoveTable(std::u16string_view TableName);
  int16_t QdbSessCopyStructure(std::u16string_view OldName, std::u16string_view NewName,
                               std::u16string_view Key);
  // A list of more than 32767 items of one kind cannot travel: kQdbErrNotSupported.
  int16_t QdbSessCreateTable(const TTableDefinition& Table, std::u16string_view Password);
  int16_t QdbSessTokenizeSelection(std::span<const int16_t> TableHdls, int16_t ContextClassId,
                                   std::u16string_view Source, std::string& Tokens, int32_t BufferSize);
  int16_t QdbCheckIndexDescription(int16_t RltnHdl, std::u16string_view Source);
  int16_t QdbIndexGetInfo(int16_t RltnHdl, std::u16string_view IndexName, std::u16string& Name,
                          uint16_t& KeySize, uint16_t& Order, uint16_t& Height, int64_t& Cap,
                          int32_t& PageSize);
  int16_t QdbSessSetNetParams(std::u16string_view NetDirs, std::u16string_view PrivateDir, int32_t StationNo,
                              std::u16string_view StationName, std::u16string_view ReadOnlyDirs,
                              int32_t ServerTimeout);
  int16_t QdbSessFindRltnHdl(std::u16string_view Name);
  int16_t QdbSessSetSettings(int16_t CaseSensitive, int16_t CaretSwitch, int16_t AutoCreateIndexes,
                             int32_t LockingTimeout);
  int16_t QdbSessCreateStatement();
  int16_t QdbSessTokenize(int16_t ContextClassId, std::span<const int16_t> TableHdls, std::string& Tokens,
                          std::u16string_view Source, int32_t Size);
  int16_t QdbEnableBreak(uint16_t Switch);
  int16_t QdbSessGetDefaultNetParams(std::u16string& NetDirs, std::u16string& PrivateDir, int32_t& StationNo,
                                     std::u16string& StationName, std::u16string& ReadOnlyDirs,
                                     int32_t& ServerTimeout);
  // The folder travels as 8-bit text (code page 1252).
  int16_t QdbSetProjectDir(std::u16string_view ProjectDir);
  int16_t QdbSessBackupDatabase(int16_t DbType, std::u16string_view BackupPath);
  static int16_t QdbSessRegisterModifications() { return 0; }

  // --- relations ---
  int16_t QdbRltnGetName(int16_t RltnHdl, std::u16string& Name, int16_t TextLen, uint16_t FullName);
  int16_t QdbRltnGetParentRltn(int16_t RltnHdl, std::u16string& ParentFields, int16_t ParentMaxLen,
                               std::u16string& ChildFields, int16_t ChildMaxLen);
  // A list of more than 32767 items of one kind cannot travel: kQdbErrNotSupported.
  int16_t QdbRltnRestructure(int16_t RltnHdl, const TTableDefinition& Table, std::u16string_view NewKey);
  int16_t QdbRltnGetCheckCount(int16_t RltnHdl);
  // CheckSpec is read from the reply's image of the record.
  int16_t QdbRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TQdbCheckSpec& CheckSpec);
  int16_t QdbRltnGetFullTextIndexCount(int16_t RltnHdl);
  int16_t QdbRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, std::u16string& Name,
                                      std::u16string& Fields, std::u16string& Separators,
                                      std::u16string& Dictionary);
  int16_t QdbRltnGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen);
  int16_t QdbRltnFullTextIndexGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen);
  int16_t QdbRltnGetIndexDesc(int16_t RltnHdl, std::u16string_view Name, std::u16string& Desc, int16_t MaxLen,
                              int16_t Readable, int16_t IncludeLen);
  int16_t QdbRltnCreateIndex(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Desc,
                             int16_t MustBeUnique);
  int16_t QdbRltnDeleteIndex(int16_t RltnHdl, std::u16string_view Name);
  int16_t QdbRltnGetTableInfo(int16_t RltnHdl, std::u16string& FileName, int16_t& Level,
                              std::u16string& Language, uint8_t& EncryptionMethod, int32_t& Capacity);
  int16_t QdbRltnDeleteFulltextIndex(int16_t RltnHdl, std::u16string_view IndexName);
  int16_t QdbRltnGetIntegrityRuleCount(int16_t RltnHdl);
  int16_t QdbRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, std::u16string& Name,
                                      std::u16string& MasterTable, std::u16string& MasterIndexSpec,
                                      std::u16string& IndexSpec, int16_t& InsertAction, int16_t& UpdateAction,
                                      int16_t& DeleteAction);
  int16_t QdbRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, std::u16string& ParentIndexDesc,
                               int16_t ParentMaxLen, std::u16string& ChildIndexDesc, int16_t ChildMaxLen);
  int16_t QdbRltnRefreshIndex(int16_t RltnHdl, std::u16string_view IndexName);
  int16_t QdbRltnIsAdlRltn(int16_t RltnHdl);
  // The definition goes field by field; the server's answer (the record's image) is read back
  // into it.
  int16_t QdbRltnCreateFullTextIndex(int16_t RltnHdl, TQdbFullTextDefinition& Definition);
  int16_t QdbRltnCreateFullTextIndex2(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Fields,
                                      std::u16string_view Dictionary, std::u16string_view Separators,
                                      TProgress Progress);
  int16_t QdbRltnRefreshFullTextIndex(int16_t RltnHdl, std::u16string_view IndexName, TProgress Progress);
  int32_t QdbRltnRecordCount(int16_t RltnHdl);
  int16_t QdbRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t IndexHdl, std::u16string& Names,
                                               int16_t MaxLen);
  // Info takes the relation information record's image (20 bytes).
  int16_t QdbRltnGetInfo(int16_t RltnHdl, std::span<uint8_t> Info);
  int16_t QdbRltnClose(int16_t RltnHdl);
  int16_t QdbRltnGetRelationTableName(int16_t RltnHdl, std::u16string_view FieldName,
                                      std::u16string& TableName, int16_t MaxLen);
  int16_t QdbRltnActivateEditLocks(int16_t RltnHdl, uint8_t Value);
  static int16_t QdbRltnGetRealIndexName() { return -1; }

  // --- cursors ---
  // The cursor calls that send only the handle: requests 3002 to 3008, 3085, 3093 and
  // 3098 (16-bit result) and 3015, 3019, 3020, 3022 and 3110 (32-bit result).
  int16_t QdbGenericInt16(int16_t Request, int16_t TableHdl);
  int32_t QdbGenericInt32(int16_t Request, int16_t TableHdl);

  int16_t QdbTableCreate(int16_t RltnHdl, std::u16string_view Name);
  int16_t QdbTableDelete(int16_t TableHdl);
  int32_t QdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo, std::u16string_view IdInfo,
                                     int16_t& MatchKind);
  int16_t QdbTableGetAccess(int16_t TableHdl, std::u16string& AccessName, int16_t TextLen);
  int16_t QdbTableGetAccessIndex(int16_t TableHdl);
  int16_t QdbTableGetNumFields(int16_t TableHdl);
  int32_t QdbTableMoveBy(int16_t TableHdl, int32_t Delta);
  int32_t QdbTableMark(int16_t TableHdl, std::u16string_view Expression, int16_t Mode);
  int32_t QdbTableSetRecNo(int16_t TableHdl, int32_t RecNo);
  // The field description is read into FieldSpec whatever the result.
  int16_t QdbTableGetFieldSpec(int16_t TableHdl, int16_t Index, TQdbFieldSpec& FieldSpec);
  int16_t QdbTableAppendWithIDInfo(int16_t TableHdl, std::u16string_view IdInfo);
  int16_t QdbTableAppendLinked(int16_t LinkedHdl, int16_t PrimaryHdl);
  // FieldMap: the column numbers of the move's column map.
  int16_t QdbTableBatchMove(int16_t TableHdl, int16_t SourceTableHdl, std::u16string_view Selection,
                            std::span<const int16_t> FieldMap, int16_t Mode, uint16_t Transaction);
  int16_t QdbTableRecalc(int16_t TableHdl);
  int16_t QdbTableClearRange(int16_t TableHdl);
  int16_t QdbTableClone(int16_t TableHdl);
  int16_t QdbTableCompareBookmarks(int16_t TableHdl, std::u16string_view IndexName, int32_t Bookmark1,
                                   int32_t Bookmark2);
  int16_t QdbTableSetMarks(int16_t TableHdl, std::span<const int32_t> Marks);
  // BufferSize bytes of each key buffer are sent; a buffer smaller than that gives
  // kQdbErrBufferTooSmall.
  int16_t QdbTableSetRange(int16_t TableHdl, std::span<const uint8_t> RangeLower,
                           std::span<const uint8_t> RangeUpper, int32_t BufferSize, int16_t FieldCountStart,
                           int16_t FieldCountEnd);
  int16_t QdbTableSetWideBlob(int16_t TableHdl, int16_t FieldNo, std::u16string_view Text);
  int16_t QdbTableSetWordFilter(int16_t TableHdl, std::u16string_view FulltextIndexName,
                                std::u16string_view Words, int16_t Mode);
  // Marks receives at most Marks.size() marks; the result is the number of marks the server
  // has (or its error).
  int32_t QdbTableGetMarks(int16_t TableHdl, std::span<int32_t> Marks);
  int16_t QdbTableGetMaxStrLen(int16_t TableHdl, uint16_t Field);
  int16_t QdbTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut);
  int32_t QdbTableGotoAutoNo(int16_t TableHdl, int32_t AutoNo);
  int32_t QdbTableGotoMark(int16_t TableHdl, int32_t Delta, int16_t Restart);
  int32_t QdbTableExportToQdb(int16_t TableHdl, std::u16string_view PathName,
                              std::span<const int16_t> Columns, std::u16string_view Condition);
  int16_t QdbTableGetFieldName(int16_t TableHdl, int16_t FieldNo, std::u16string& Name, int16_t MaxLen);
  int16_t QdbTableGetBaseField(int16_t TableHdl, int16_t FieldNo, std::u16string& TableName,
                               int16_t TableNameMaxLen, std::u16string& ColumnName, int16_t ColumnNameMaxLen);
  int16_t QdbTableDeleteMarkedRecs(int16_t TableHdl, uint16_t DoTrans);
  int16_t QdbTableSetAccess(int16_t TableHdl, std::u16string_view Name, int16_t SwitchMarks);
  // The memo's bytes (at most Buffer.size()) arrive in a message of their own.
  int32_t QdbTableGetWideBlob(int16_t TableHdl, int16_t FieldNo, std::span<uint8_t> Buffer);
  int16_t QdbTableGetRltnHdl(int16_t TableHdl);
  int16_t QdbTableGetIdInfo(int16_t TableHdl, std::u16string& IdInfo, int16_t AMaxLen);
  int32_t QdbTableGetAutoNo(int16_t TableHdl);
  int16_t QdbTableCheckReplacement(int16_t TableHdl, std::u16string_view Replacement);
  int32_t QdbTableReplace(int16_t TableHdl, std::u16string_view Selection, std::u16string_view Replacement,
                          int16_t DoTrans);
  int32_t QdbTableGetNumMarks(int16_t TableHdl);
  int32_t QdbTableLocateRec1(int16_t TableHdl, std::u16string_view IndexName, std::u16string_view IndexStr,
                             int16_t IndexItemCount, bool& ExactMatch);
  // Sends the record size's bytes of RecordBuffer (asked of the server first).
  int32_t QdbTableLocateRec2(int16_t TableHdl, std::u16string_view IndexName,
                             std::span<const uint8_t> RecordBuffer, int16_t IndexItemCount, bool& ExactMatch);
  // TableUsage takes the usage record's image (eight i32 counters, then the user entries).
  int16_t QdbTableGetUsage(int16_t TableHdl, std::span<uint8_t> TableUsage);
  int16_t QdbTableToggleMark(int16_t TableHdl);
  int16_t QdbTableUnlock(int16_t TableHdl, int16_t LockType);
  int16_t QdbTableUnmark(int16_t TableHdl);
  int16_t QdbTableGetRltnName(int16_t TableHdl, std::u16string& RltnName, int16_t MaxLen, uint16_t FullName);
  int16_t QdbTableIsMarked(int16_t TableHdl, int32_t RecNo);
  int16_t QdbTableGetFieldNo(int16_t TableHdl, std::u16string_view Name);
  // Sends the record size's bytes of RecordBuf (asked of the server first).
  int16_t QdbTableCreateRelTable(int16_t TableHdl, std::span<const uint8_t> RecordBuf,
                                 std::u16string_view FieldName);
  int16_t QdbTableCreateLinkedTable(int16_t TableHdl, int16_t RltnHdl, int32_t RecNo,
                                    std::u16string_view StaticLink, std::u16string_view SortBy);
  int16_t QdbTableTokenize(int16_t TableHdl, std::string_view Tokens, std::u16string_view Source,
                           int32_t Size);
  int16_t QdbTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo, int32_t NewAutoNo);
  int32_t QdbTableMarkDoubles(int16_t TableHdl);
  // The search record travels as its image.
  int32_t QdbTableMarkFullText(int16_t TableHdl, const TQdbFullTextSearch& FullTextSearch, uint16_t AndMarks);
  int16_t QdbTableLink(int16_t TableHdl, int16_t MasterTableHdl, int32_t RecNo,
                       std::u16string_view StaticLink, std::u16string_view SortBy);
  int16_t QdbTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t RecordId);
  int16_t QdbTableAppendDuplicate(int16_t TableHdl);
  int16_t QdbTableGetRecord(int16_t TableHdl, std::span<uint8_t> Buffer);
  int16_t QdbTableSetRecord(int16_t TableHdl, std::span<const uint8_t> Buffer);
  int16_t QdbTableEmpty(int16_t TableHdl);
  int16_t QdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, std::u16string_view EnumStr);
  int16_t QdbTableGetDataType(int16_t TableHdl, int16_t FieldNo);
  int16_t QdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo);
  int16_t QdbTableActivateFilter(int16_t TableHdl, int16_t Active);
  int16_t QdbTableSetIndex(int16_t TableHdl, std::u16string_view IndexName, int16_t Reverse);
  int16_t QdbTableSetSQLFilter(int16_t TableHdl, std::u16string_view SQLFilter, int16_t Mode,
                               int16_t Background);
  int32_t QdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo);
  int16_t QdbTableSortMarkedRecs(int16_t TableHdl, std::u16string_view IndexDesc);
  int16_t QdbTableGetRltnVersion(int16_t TableHdl);
  int16_t QdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo,
                               int16_t MaxLen);
  int16_t QdbTableRefresh(int16_t TableHdl, int16_t CheckNet);
  int16_t QdbTableLocateRec3(int16_t TableHdl, std::u16string_view SearchCondition, int16_t Mode);
  int16_t QdbTableSetSortOrder(int16_t TableHdl, std::u16string_view SortOrder);
  static int16_t QdbTableAddMark(int16_t, int32_t) { return NotYetImplemented(); }
  static int16_t QdbTableRemoveMark(int16_t, int32_t) { return NotYetImplemented(); }

  // --- blobs ---
  int32_t QdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, uint16_t& BlobType);
  int16_t QdbTablePerformGetBlob(int16_t TableHdl, std::span<uint8_t> BlobBuffer);
  int16_t QdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, std::span<const uint8_t> Blob);

  // --- statements ---
  int16_t QdbStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col);
  int16_t QdbStmtIsPrepared(int16_t StmtHdl);
  int16_t QdbStmtSetCompat(int16_t StmtHdl, int16_t Compat);
  int16_t QdbStmtUnprepare(int16_t StmtHdl);
  int16_t QdbStmtSetSqlText(int16_t StmtHdl, std::u16string_view SqlText);
  int16_t QdbStmtAddParam(int16_t StmtHdl, std::u16string_view ParamName, int16_t ParamType,
                          int16_t ParamSpec);
  int16_t QdbStmtSetParam(int16_t StmtHdl, std::u16string_view ParamName, std::u16string_view ParamValue,
                          int32_t ParamSize);
  int16_t QdbStmtPrepare(int16_t StmtHdl, int16_t CursorType);
  int32_t QdbStmtExecute(int16_t StmtHdl);
  int16_t QdbStmtCreateResultTableHdl(int16_t StmtHdl);
  int16_t QdbStmtDelete(int16_t StmtHdl);
  int16_t QdbStmtClearParams(int16_t StmtHdl);

private:
  TQdbFormatter& F() { return FTransport->Formatter(); }
  template <typename Write, typename Read>
  auto Exchange(int16_t RequestNo, Write&& WriteFields, Read&& ReadReply, int RawFollowers = 0);
  template <typename Write>
  int16_t Request16(int16_t RequestNo, Write&& WriteFields);
  template <typename Write>
  int32_t Request32(int16_t RequestNo, Write&& WriteFields);
  // A request answered by a server cursor or statement number, mapped to a client handle.
  template <typename Write>
  int16_t RequestTable(int16_t RequestNo, Write&& WriteFields);
  // A request answered by a server relation number, mapped to a client handle.
  template <typename Write>
  int16_t RequestRltn(int16_t RequestNo, Write&& WriteFields);
  template <typename Write>
  int16_t RequestWithProgress(int16_t RequestNo, Write&& WriteFields, TProgress Progress);
  // A server setting: the reply's first field, after Transmit. A failed transmission raises
  // CommError.
  template <typename Write, typename Read>
  auto Setting(int16_t RequestNo, Write&& WriteFields, Read&& ReadReply, const char16_t* CommError);
  // The column, key, check and integrity-rule lists of a table definition.
  static void WriteSpecLists(TQdbFormatter& f, const TTableDefinition& Table);
  // The record size of the cursor, asked of the server (request 3085).
  int16_t RecordSize(int16_t TableHdl) { return QdbGenericInt16(3085, TableHdl); }

  std::u16string FLocation;
  int16_t FLocalSessHdl = 0;
  int16_t FRemoteSessHdl = 0;
  int32_t FServerTimeout = TQdbClientNamedPipe::kDefaultReadTimeout;
  std::unique_ptr<TQdbRequestTransport> FTransport;
};
