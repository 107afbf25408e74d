#pragma once
// The table data file: the file that holds a table's header, its schema block and its records
// (".qdbt" from level 6, ".dat" below). It owns the table's client storage and one page site
// on it, moves byte ranges between memory and the file's pages (4096 bytes unless the kind
// sets another page size on its storage), encrypting and decrypting each range as one block,
// keeps the header values every table file has (level, record size, record-id counter,
// index-name list) and reads and writes the level 5 and 6 schema block. TQdbHeapDataFile is
// the kind every ordinary table uses; TQdbBPlusDataFile keeps records in a B+-tree.
//
// Every stored integer is little-endian. A *string* of the schema block is a u16 character
// count followed by that many UTF-16 code units.
//
// Index-name list (levels 5 and 6), at GetIndexNamesOffset, 4502 bytes, never encrypted:
//   0          i16  number of names n (0 or less: no names; at most 50)
//   2 + 90*i   u16  length of name i in characters (at most 44)
//   4 + 90*i   88   the UTF-16 characters of name i; the bytes after the name are not written
//
// Schema block (levels 5 and 6). At a position P the file holds a u32 length L, unencrypted,
// then L bytes encrypted as one block with the table's encryption. The content:
//   decryption marker   string of exactly 40 random letters 'a'..'z', with 'q' at index 3,
//                       'd' at index 17 and 'b' at index 31
//   stored password     fixed slot: u16 count (at most 40) + 80 bytes; the cryptor's
//                       Password reversed with every unit bit-inverted (level 5: converted
//                       to code page 1252 first and every byte inverted, each byte kept in
//                       one 16-bit unit; level 6: every 16-bit unit inverted); zeros after it
//   collation name      string
//   capacity            u32, positive
//   reserved            u32, written 0
//   record size         u16, 1 to 32767
//   reserved            u16, written 0
//   record-id index     string: the record-id column's IndexSpec, empty without one
//   unique-id flag      u8, only when the record-id index is not empty
//   type definitions    level 6 only: u16 count, per type: string name, u16 TypeCode,
//                       u16 SuperTypeCode
//   column count        u16, 1 to 1000
//   columns             per column: u8 type code; string name; u32 Options; u16 size;
//                       string calculation ("" when not calculated, "@" + source for the
//                       engine language, SQL as it is); then by type: String and WideString
//                       (1, 18): string collation, u16 maximum length (ignored on reading);
//                       Memo and WideMemo (7, 19): string collation; Float (3): u8 scale;
//                       Time (13): u8 precision; Enum (8): string of the item names
//                       separated by U+000A; Link and Relation (10, 12): string linked
//                       table ("@" names the table itself); others: nothing
//   candidate keys      u16 count, per key: u8 primary flag, string name, string columns
//   checks              u16 count, per check: string name, string condition ("@" + source
//                       for the engine language), string (empty, reserved)
//   foreign keys        u16 count, per key: string name, string columns, string parent
//                       table, string parent columns, u8 update action, u8 delete action
//   padding             zeros up to L
// With S the content's length, L = 8192 * floor((P + 4 + S + 16384) / 8192) - P - 4: the
// block ends on a multiple of 8192 with 8193 to 16384 spare bytes after the content.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "platform/rtl/Format.h"

class TQdbClientStorage;
class TQdbServices;
class TQdbSortDef;
class TQdbStoragePageSite;
class TQdbRecordPin;
class TQdbColumnDef;
class TQdbColumnDefs;
class TQdbCalculation;
class TQdbCondition;
class TvnCryptor;
class TvnFileSystem;

// Turns a record-id index definition into its sort definition for a table level (the
// relation parses specifications); the levels below 5 store the definition's 50-byte form.
using TQdbIndexSpecParser = std::function<std::unique_ptr<TQdbSortDef>(
    const std::u16string& IndexSpec, const TQdbColumnDefs& ColumnDefs, int16_t Level)>;

// The definition lists a data file writes to a new header and fills from an opened one.
// Types may be null (no type definitions).
struct TQdbTableDefs {
  TQdbNamedDefs* Types;
  TQdbColumnDefs& ColumnDefs;
  TQdbNamedDefs& CheckDefs;
  TQdbNamedDefs& KeyDefs;
  TQdbNamedDefs& ForeignKeyDefs;
};

class TQdbDataFile {
public:
  static constexpr uint32_t kMagic = 0xFF57AA64;
  static constexpr int32_t kPageSize = 4096;
  static constexpr int kMaxIndexNames = 50;
  static constexpr int kMaxIndexNameLength = 44;
  static constexpr int kMaxColumns = 1000;
  static constexpr int32_t kMaxRecordSize = 32767;

  // Takes over the storage (named, closed); level -1, no index names.
  TQdbDataFile(TQdbServices& Services, std::unique_ptr<TQdbClientStorage> Storage);
  virtual ~TQdbDataFile();
  TQdbDataFile(const TQdbDataFile&) = delete;
  TQdbDataFile& operator=(const TQdbDataFile&) = delete;

  // Whether any record can be deleted (true) or only the last one (false).
  virtual bool GetCanDelete() const = 0;
  virtual bool GetIsOpen() const = 0;
  // Bytes in use.
  virtual int64_t GetStorageSize() const = 0;
  virtual int32_t GetRecordCount() const = 0;
  virtual int64_t GetIndexNamesOffset() const = 0;
  virtual int32_t GetIndexNamesSize() const { return 4502; }
  // Byte position of the stored record count (0: none).
  virtual int64_t GetRecordCountOffset() const = 0;
  virtual int64_t GetNextRecordIdOffset() const = 0;

  // Reads and checks the header. A failure closes the file and raises EQdbEngine: 124 wrong
  // magic, 134 unknown level or damaged header or schema, 38 wrong key or password, 2 read
  // error.
  virtual void Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
                    std::u16string& CollationName, const TQdbTableDefs& Defs) = 0;
  // Creates the storage and writes the header of Level; a failure's code is recorded in the
  // services too, and no file is left behind.
  virtual TQdbEngineResult NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                                   const std::u16string& CollationName, const TQdbTableDefs& Defs) = 0;
  // Clears the index-name list, frees the page site and closes the storage; succeeds.
  virtual TQdbEngineResult Close();
  // Removes all records.
  virtual TQdbEngineResult Clear() = 0;
  virtual TQdbEngineResult Truncate() { return TQdbEngineResult::Success(); }
  // Writes the modified pages; a page-cache failure becomes ErrorWritingFile with the file
  // name.
  virtual TQdbEngineResult Flush();
  // Drops the unwritten pages.
  virtual void Undo();
  // Re-reads what other processes may have changed.
  virtual TQdbEngineResult Invalidate() = 0;
  virtual void UpdateDir();
  virtual bool CanAppend() const = 0;

  // Record numbers from 1; -19 when there is no such record.
  virtual int32_t GetFirstRecordNo() const = 0;
  virtual int32_t GetNextRecordNo(int32_t RecNo) const = 0;
  virtual int32_t GetPrevRecordNo(int32_t RecNo) const = 0;
  virtual int32_t GetLastRecordNo() const = 0;
  // Buffer takes the record size at least.
  virtual TQdbEngineResult ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) = 0;
  // The Size bytes from Offset of record RecNo where the page cache holds them, held by Pin
  // (QdbRecordPin.h) for reading in place (bytes across tiles: a copy in the pin); empty where
  // they cannot be read so (a file that encrypts its records, a kind without fixed record
  // places, a part beyond the record) or where the read fails: ReadRecord then reads the
  // record and reports the failure.
  virtual std::span<const uint8_t> RecordInPlace(int32_t RecNo, size_t Offset, size_t Size, TQdbRecordPin& Pin);
  // Starts the byte at Offset of each record on its way to the processor's cache where the
  // page cache holds it (a hint for a read soon after; a kind without fixed record places
  // does nothing).
  virtual void PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) {}
  // The whole record so.
  std::span<const uint8_t> RecordInPlace(int32_t RecNo, TQdbRecordPin& Pin) {
    return RecordInPlace(RecNo, 0, size_t(FRecordSize), Pin);
  }
  virtual TQdbEngineResult WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) = 0;
  // Succeeds with the new record number.
  virtual TQdbEngineResult InsertRecord(std::span<uint8_t> RecBuffer) = 0;
  virtual TQdbEngineResult DeleteRecord(int32_t RecNo) = 0;
  virtual TQdbEngineResult ReadIndexNames() = 0;
  virtual TQdbEngineResult WriteIndexNames() = 0;
  // Removes entry IndexNo (from 1) of the in-memory list.
  virtual void DeleteIndexName(int IndexNo) = 0;

  int16_t Version() const { return FLevel; }
  int32_t RecordSize() const { return FRecordSize; }
  TvnFileSystem& FileSystem() const;
  TQdbClientStorage& Storage() const { return *FStorage; }
  std::vector<std::u16string>& IndexNames() { return FIndexNames; }
  TvnCryptor* Cryptor() const { return FCryptor; }

  // The one road between memory and the file. Position is a byte position; the range is
  // walked page by page. A read failure records and answers ErrorReadingFile, a write failure
  // ErrorWritingFile.
  // WriteBytes encrypts Source in place for the write and gives it back plain.
  TQdbEngineResult ReadBytes(std::span<uint8_t> Dest, bool Decrypt, int64_t Position);
  TQdbEngineResult WriteBytes(std::span<uint8_t> Source, bool Encrypt, int64_t Position);

  // The record-id counter: the u32 at GetNextRecordIdOffset, never encrypted.
  TQdbEngineResult ReadNextRecordId(uint32_t& RecordId);
  TQdbEngineResult WriteNextRecordId(uint32_t RecordId);
  // The stored value, which is then stored plus one.
  TQdbEngineResult ObtainNewRecordId(uint32_t& RecordId);
  // Gives back the id of a record whose insertion failed: stores RecordId when the stored
  // value is RecordId + 1, else changes nothing.
  TQdbEngineResult RevokeRecordId(uint32_t RecordId);
  void SetNextRecordId(uint32_t RecordId) { FNextRecordId = RecordId; }
  uint32_t NextRecordId() const { return FNextRecordId; }
  int32_t RecordIdPosition() const { return FRecordIdPosition; }
  // Needed to create a table of level 1 to 4 with a record-id column.
  void SetIndexSpecParser(TQdbIndexSpecParser Parser) { FIndexSpecParser = std::move(Parser); }

  // Records error Code with Args through the services and answers it.
  TQdbEngineResult SetError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {});
  // Raises EQdbEngine Code with the code's text followed by the file name and Detail.
  [[noreturn]] void RaiseHeaderError(TQdbEngineCode Code, std::u16string_view Detail) const;

  // A column read from a file as a definition. Text: collation, enumeration value list (items
  // separated by U+000A) or linked table; Extra: scale or precision.
  static std::unique_ptr<TQdbColumnDef> CreateStoredColumnDef(
      std::u16string Name, int16_t TypeCode, std::u16string_view TableCollation, int16_t Level,
      std::u16string Text, uint32_t Options, int16_t Extra, int32_t Size);
  // Appends Def; a link or relation column linked to "@" gets this file's table name.
  void AddColumnDef(TQdbColumnDefs& ColumnDefs, std::unique_ptr<TQdbColumnDef> Def);
  // The file name without folder, and without ".qdbt" or ".dat".
  std::u16string TableName() const;

protected:
  // Level-1 tables are kept for reading only: FeatureNotSupportedByLevel (recorded) for
  // Level 1.
  TQdbEngineResult RefuseLevel1Write(int16_t Level);
  // Fails with error 72 when the file exists; else creates the storage with 4096-byte pages
  // and the page site (a failure: error 3 with the file name).
  TQdbEngineResult NewStorage();
  // Opens the storage and creates the page site; page-cache exceptions pass.
  void OpenStorage(bool ReadOnly, bool Exclusive);
  // After a failed NewFile: drops the pages, closes and deletes the file.
  void DiscardNewFile();
  TQdbEngineResult ReadIndexNamesW();
  TQdbEngineResult WriteIndexNamesW();
  // Position is advanced past the length field and the block.
  void WriteSchemaBlock(int64_t& Position, int32_t Capacity, const std::u16string& CollationName,
                        const TQdbTableDefs& Defs);
  void ReadSchemaBlock(int64_t& Position, int32_t& Capacity, std::u16string& CollationName,
                       const TQdbTableDefs& Defs);
  // The Size bytes from Offset of record RecNo, which stands at RecordPosition (RecordInPlace):
  // in place where they lie in one tile's memory, else copied into the pin.
  std::span<const uint8_t> BytesInPlace(int64_t RecordPosition, size_t Offset, size_t Size, int32_t RecNo,
                                        TQdbRecordPin& Pin);
  // Every pin forgets its record (the file's records or their count changed).
  void ForgetPins();
  // Copies the bytes at Position into Dest page by page through Site (the page manager's
  // exceptions pass on).
  void CopyThrough(TQdbStoragePageSite& Site, int64_t Position, std::span<uint8_t> Dest) const;
  // Throws EQdbEngine for a negative result of ReadBytes or WriteBytes.
  void CheckIO(TQdbEngineResult Result) const;
  std::u16string FileName() const;

  TQdbServices& FServices;
  TQdbIndexSpecParser FIndexSpecParser;
  std::unique_ptr<TQdbClientStorage> FStorage;
  std::unique_ptr<TQdbStoragePageSite> FPageSite;
  // Where the last read ended (-1: none yet): a read that starts soon after it is part of a scan.
  int64_t FLastReadEnd = -1;
  TvnCryptor* FCryptor = nullptr;
  int16_t FLevel = -1;
  int32_t FRecordSize = 0;
  uint32_t FNextRecordId = 0;
  int32_t FRecordIdPosition = -1;
  std::vector<std::u16string> FIndexNames;

private:
  friend class TQdbRecordPin;
  // Lets every pin go of its tile and of this file (before the storage closes).
  void ReleasePins();

  std::vector<TQdbRecordPin*> FPins;  // the pins holding a site of this file's storage (not owned)
};
