#pragma once
// The heap data file of every ordinary table: a header, then fixed-size records one after the
// other, record n (from 1) at FFileOffset + (n - 1) * record size. A new record is appended;
// deleting drops the last record (the base table first moves the last record into the hole).
// Record numbers outside 1 to the count answer -19. Every change of the count sets the file
// to the tiles its records need, so a level 5 or 6 count whose records need another number of
// tiles than the file has is a damaged header (134). Level-1 tables are read only: creating
// one and every write answer 117.
//
// Header of levels 5 and 6 (little-endian):
//   0     u32   magic 0xFF57AA64
//   4     i16   level
//   6     u8    encryption method, public code (1 none, 2 protection, 3 classic, 4 fast,
//               5 Blowfish, 6 Rijndael; 0 reads as none, above 6 the header is damaged)
//   7     u32   record count
//   11    u32   reserved, written 0
//   15    u32   next record id
//   19    u32   reserved, written 0
//   23    4502  index-name list of levels 5 and 6 (QdbDataFile.h)
//   4525  u32 + L  schema block (QdbDataFile.h)
//   4529 + L    record 1; a multiple of 8192
//
// Header of levels 1 to 4, in file order. A short string[n] is a length byte and n bytes of
// code page 1252 text (850 at level 1), zeros after the text; an Ansi string a u16 byte count
// and the bytes; a wide string a u16 character count and UTF-16 units.
//   magic 0xFF57AA64 (u32); level (i16)
//   collation: levels 3 and 4, short string[3]: the collation's short code (vnCollation.h);
//     a collation without one cannot be stored (117)
//   record count (u32, at GetRecordCountOffset); record size (u16); column count (u16, bit 15
//   ignored on reading)
//   capacity: level 4, u32 (levels 1 to 3 read 10000000)
//   index-name list at GetIndexNamesOffset, GetIndexNamesSize bytes: i16 count, then 45-byte
//   slots, each a short string[44]
//   columns: one record per column
//     levels 1, 2 (46 bytes): 2 zero; short string[40] name (link and relation columns:
//       "name(table)" as short string[35] and 5 zeros); u8 size - 1 (0 for relation
//       columns); u8 extra; u8 type code in the low nibble, legacy flags in the high nibble
//     level 3 (54 bytes): 2 zero; short string[40] name (link and relation as above, cut to
//       40); u16 size - 1; u16 extra; u8 type code; u8 legacy flags; 5 reserved zeros
//     level 4: Ansi string name; u16 size - 1; u8 type code; u32 Options OR 0x80; link and
//       relation: Ansi string linked table; Float: u16 scale; Time: u16 precision; Enum:
//       u16 number of items
//     extra: Float scale OR 0xF0; Time 5; Enum number of items; others 0
//     legacy flags: (Options AND 7) + 8 when Options bit 6 is set, else Options AND 15
//   stored password or encryption marker: short string[10], stored reversed and bit-inverted
//     (empty: none; "_en:qd_" fast; "_en:bf_" Blowfish; "_en:rj_" Rijndael; else the password
//     of protection or classic-1, upper-cased below level 4)
//   level 4: check block, a wide string of 40 characters encrypted with the table's
//     encryption: "QDB4" + the record size (5 decimal digits) + the column count (4 digits)
//     + random capital letters
//   enumeration item names: per Enum column, per item, short string[20]
//   calculations: levels 1 to 3, per column with Options bit 0, short string[255]; level 4
//     u16 count, per calculated column u16 column number (from 1) and a wide string
//   range data: per column with Options bit 1, 16 bytes (kept as read)
//   level 4: candidate keys (u16 count; per key u8 primary, Ansi name, Ansi columns), checks
//     (u16 count; per check Ansi name, wide condition), foreign keys (u16 count; per key Ansi
//     name, Ansi parent table, wide parent columns, wide columns, u8 update, u8 update again,
//     u8 delete)
//   with a record-id column: the 50-byte stored index vector, then the u32 next record id,
//     the last four bytes of the header (GetNextRecordIdOffset)
//   records
#include <array>
#include <cstdint>
#include <vector>

#include "engine/storage/datafiles/QdbDataFile.h"

class TQdbByteReader;

class TQdbHeapDataFile : public TQdbDataFile {
public:
  using TQdbDataFile::TQdbDataFile;
  ~TQdbHeapDataFile() override;

  bool GetCanDelete() const override { return false; }
  bool GetIsOpen() const override;
  int64_t GetStorageSize() const override { return FFileOffset + int64_t(FRecordSize) * FFileSize; }
  int32_t GetRecordCount() const override { return FFileSize; }
  int64_t GetIndexNamesOffset() const override;
  int32_t GetIndexNamesSize() const override;
  int64_t GetRecordCountOffset() const override;
  int64_t GetNextRecordIdOffset() const override;

  void Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
            std::u16string& CollationName, const TQdbTableDefs& Defs) override;
  TQdbEngineResult NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                           const std::u16string& CollationName, const TQdbTableDefs& Defs) override;
  TQdbEngineResult Close() override;
  TQdbEngineResult Clear() override;
  TQdbEngineResult Invalidate() override;
  bool CanAppend() const override { return FFileSize < 2147483647; }

  int32_t GetFirstRecordNo() const override;
  int32_t GetNextRecordNo(int32_t RecNo) const override;
  int32_t GetPrevRecordNo(int32_t RecNo) const override;
  int32_t GetLastRecordNo() const override;
  TQdbEngineResult ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) override;
  void PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) override;
  using TQdbDataFile::RecordInPlace;
  std::span<const uint8_t> RecordInPlace(int32_t RecNo, size_t Offset, size_t Size, TQdbRecordPin& Pin) override;
  TQdbEngineResult WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) override;
  TQdbEngineResult InsertRecord(std::span<uint8_t> RecBuffer) override;
  TQdbEngineResult DeleteRecord(int32_t RecNo) override;
  TQdbEngineResult ReadIndexNames() override;
  TQdbEngineResult WriteIndexNames() override;
  void DeleteIndexName(int IndexNo) override;

  int64_t FileOffset() const { return FFileOffset; }

  // Range data of levels 1 to 4: per column (from 1) with Options bit 1, 16 bytes kept as
  // read and written back unchanged.
  struct TRangeData {
    int16_t ColumnNo;
    std::array<uint8_t, 16> Data;
  };

private:
  // Writes the count at GetRecordCountOffset and sets the page count to hold the records.
  TQdbEngineResult StoreRecordCount();
  int64_t RecordPosition(int32_t RecNo) const { return FFileOffset + int64_t(RecNo - 1) * FRecordSize; }
  // The record count the file's bytes can hold.
  int32_t RecordsThatFit() const;
  void WriteHeader56(int32_t Capacity, const std::u16string& CollationName, const TQdbTableDefs& Defs);
  void ReadHeader56(int32_t& Capacity, std::u16string& CollationName, const TQdbTableDefs& Defs);
  void WriteLegacyHeader(int32_t Capacity, const std::u16string& CollationName, const TQdbTableDefs& Defs);
  void ReadLegacyHeader(bool ReadOnly, int32_t& Capacity, std::u16string& CollationName,
                        const TQdbTableDefs& Defs);

  void ParseLegacyHeader(TQdbByteReader& r, bool ReadOnly, int32_t& Capacity,
                         std::u16string& CollationName, const TQdbTableDefs& Defs);
  // Chooses the method by the stored password or marker, checks the password and starts the
  // cipher (code 38 on failure); decrypts the level 4 check block in place.
  void CheckLegacyPassword(const std::u16string& Text, std::vector<uint8_t>* CheckBlock);
  // Renames later columns that repeat an earlier name: "name_2", "name_3" ... (40 at most).
  static void DeduplicateNames(TQdbColumnDefs& Columns, int First);
  std::u16string LegacyText(std::string Bytes) const;
  std::string LegacyBytes(std::u16string_view Text) const;

  int32_t FFileSize = 0;
  int64_t FFileOffset = 0;
  std::vector<TRangeData> FBerList;
};
