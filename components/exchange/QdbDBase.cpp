/*
 * Reads and writes dBase files for table exchange: a header with column descriptors, records of
 * fixed length, and a memo file beside them for long texts. The file class works on bytes and
 * reports result codes, while the table class above it converts text through a code page and turns
 * failures into exceptions. Writing goes from CopyQdbStructure to Open, then for each row Append,
 * SetFieldString and Post; reading goes from Open to First and Next, with GetFieldString in
 * between. Both directions share one record buffer, so field calls concern the record last read or
 * the one being built. The offsets and lengths used for it come from the header and the column
 * list, which Open or SetStructure must have filled.
 */
#include "components/exchange/QdbDBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "components/exchange/QdbCodePages.h"
#include "engine/foundation/files/QdbStream.h"
#include "engine/foundation/support/QdbEngineCodes.h"
#include "engine/foundation/support/QdbMath.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr uint8_t kEndOfHeader = 0x0D;
constexpr uint8_t kEndOfData = 0x1A;
constexpr uint32_t kDbtBlockSize = 512;
constexpr uint32_t kFptDefaultBlockSize = 64;
// A memo column holds no text of its own, only the number of the memo's first block written in
// digits.
constexpr size_t kMemoFieldLength = 10;
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint8_t kReadWriteExclusive = 0x12;

// Counts from 1, and an index outside the text gives an empty string, so a date that is too short
// yields empty parts and no exception.
std::string Copy(const std::string& text, size_t index, size_t count) {
  if (index < 1 || index > text.size()) return {};
  return text.substr(index - 1, count);
}

std::string Trimmed(std::string text) {
  TrimStrA(text);
  return text;
}

// The numbers in FPT memo files have their high byte first: the bytes 01 02 give 258.
uint32_t BigEndian(const uint8_t* p, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | p[i];
  return value;
}

bool IsTrue(char c) { return std::string_view("TtJjYy").find(c) != std::string_view::npos; }

bool IsSupportedVersion(uint8_t version) {
  // SetStructure writes 0x03, or 0x83 when there are memos; 0x8B makes ReadMemo expect a length in
  // front of each memo.
  return version == 0x03 || version == 0x83 || version == 0x8B || version == 0xF5;
}

constexpr size_t kFieldNameLength = 10;
constexpr size_t kDateTimeTextLength = 23;  // dd.mm.yyyy hh:nn:ss.zzz
constexpr size_t kTimeTextLength = 12;      // hh:nn:ss.zzz
constexpr TLocaleId kHungarianLocale = 0x040E;

}  // namespace

// Chooses the dBase field that holds a column's values as text. A type without a counterpart gives
// Typ 0, which CopyQdbStructure turns into an exception.
TDbfColumnDefinition DBaseColumnOf(int columnType, int maxLength, int precision, int scale) {
  auto field = [](char typ, int len, int dec = 0) {
    TDbfColumnDefinition column;
    column.Typ = typ;
    column.Len = static_cast<uint8_t>(len);
    column.Dezimal = static_cast<uint8_t>(dec);
    return column;
  };
  switch (columnType) {
    case ctChar: return field('C', 1);
    case ctString:
    case ctWideString:
      // The length byte holds at most 255: longer texts travel as memos.
      return maxLength > 255 ? field('M', kMemoFieldLength) : field('C', std::max(maxLength, 1));
    // The integer widths leave room for the sign: -32768 takes 6 characters, -2147483648 takes 11
    // and the lowest 64-bit number 20.
    case ctInt16: return field('N', 6);
    // The two extra characters are for the sign and the point: precision 10 with scale 2 gives a
    // field of 12 with 2 decimals. SetField may raise the decimals later.
    case ctFloat: return field('N', std::min(precision + 2, 15), std::clamp(scale, 0, 255));
    case ctByte: return field('N', 3);
    case ctBoolean: return field('L', 1);
    case ctDate: return field('D', 8);
    case ctDateTime: return field('C', kDateTimeTextLength);
    case ctMemo:
    case ctWideMemo: return field('M', kMemoFieldLength);
    case ctEnum: return field('C', 40);
    case ctRecordId:
    case ctLink: return field('N', 10);
    case ctBlob: return field('C', 9);
    case ctRelation: return field('C', 255);
    case ctTime: return field('C', kTimeTextLength);
    case ctLongInt: return field('N', 11);
    case ctInt64: return field('N', 20);
    case ctGuid: return field('C', 38);
    default: return field(0, 0);
  }
}

// Gives the number right-aligned in the field's width, or nothing when the field cannot hold it
// without changing its value. "12" for length 8 and 2 decimals becomes "12.00" with three blanks
// in front.
std::optional<std::string> DBaseNumberText(const std::string& text, uint8_t length, uint8_t decimals) {
  std::string value;
  int64_t integer = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), integer);
  // The whole text must have been read as an integer: "12.5" stops at the point and takes the
  // other branch. Integers never pass through floating point, so long ones keep all their digits.
  if (ec == std::errc() && end == text.data() + text.size()) {
    value = std::to_string(integer);
    if (decimals > 0) value += "." + std::string(decimals, '0');
  } else {
    const long double x = AnsiStrToFloatDot(text);
    // Infinity and NaN have no digits that could be written.
    if (!std::isfinite(x)) return std::nullopt;
    const auto same = [&](const std::string& written) {
      // Both sides are narrowed to double, so differences beyond double precision do not count as
      // a changed value.
      return static_cast<double>(AnsiStrToFloatDot(written)) == static_cast<double>(x);
    };
    // FloatToAnsiStrFixed writes at most 18 decimals.
    for (int d = decimals; d <= std::max<int>(decimals, 18); ++d) {
      FloatToAnsiStrFixed(d, value, x);
      if (same(value) || value.size() >= length) break;
    }
    // The loop can also end because the field is full or the decimals ran out, so the result is
    // checked once more.
    if (!same(value)) return std::nullopt;
  }
  // Holds for both branches: "12345" with 2 decimals becomes "12345.00", 8 characters, and a field
  // of 6 refuses it.
  if (value.size() > length) return std::nullopt;
  PadLeftTo(value, length, ' ');
  return value;
}

// Makes upper-case field names of at most 10 bytes that differ from each other, in the order of
// the columns, so the caller can assign them by position.
std::vector<std::string> DBaseFieldNames(const std::vector<std::u16string>& names, const TExchangeCodePage& codePage) {
  // Umlauts and "ß" have the same bytes in 1250 as ExpandUmlautsA knows them in 1252.
  const TExchangeCodePage& central = *TExchangeCodePage::ByNumber(1250);
  std::vector<std::string> result;
  std::set<std::string> taken;
  for (const std::u16string& name : names) {
    std::string bytes;
    // Encoding one character at a time costs a character the code page lacks only its own place,
    // as "_", and not the whole name.
    for (char16_t c : name) bytes += central.Encode(std::u16string_view(&c, 1)).value_or("_");
    ExpandUmlautsA(bytes);
    const std::u16string upper = LocaleUpperCaseW(central.Decode(bytes), kHungarianLocale);
    std::string field;
    for (char16_t c : upper) field += codePage.Encode(std::u16string_view(&c, 1)).value_or("_");
    // The cut counts bytes; in a single-byte code page it cannot split a character.
    field.resize(std::min(field.size(), kFieldNameLength));
    if (taken.count(field) > 0) {
      // The number replaces the end of the name to stay within 10 bytes. Of several columns
      // CUSTOMERNAME the first becomes CUSTOMERNA, the second CUSTOMERN1 and the eleventh
      // CUSTOMER10.
      for (int n = 1;; ++n) {
        const std::string suffix = std::to_string(n);
        std::string candidate = field.substr(0, std::min(field.size(), kFieldNameLength - suffix.size())) + suffix;
        if (taken.count(candidate) == 0) {
          field = std::move(candidate);
          break;
        }
      }
    }
    // The final name is recorded, so a later column whose own name equals a numbered one is
    // numbered too.
    taken.insert(field);
    result.push_back(std::move(field));
  }
  return result;
}

// ----- TDBaseFile -----

TDBaseFile::TDBaseFile(TvnFileSystem& fileSystem) : FFileSystem(fileSystem) {}

TDBaseFile::~TDBaseFile() { Close(); }

// Lays out header and record for Create and touches no file. When it returns false the earlier
// structure is unchanged.
bool TDBaseFile::SetStructure(std::vector<TDbfColumnDefinition> columns, uint8_t languageByte) {
  size_t headerSize = kHeaderSize + kDescriptorSize * columns.size() + 1;
  // Byte 0 of a record is its deletion mark, so the first field starts at 1. Fields of 10 and 6
  // characters start at 1 and 11, and the record has 17 bytes.
  size_t recordSize = 1;
  bool memo = false;
  for (auto& column : columns) {
    column.RecOfs = static_cast<uint32_t>(recordSize);
    recordSize += column.Len;
    memo = memo || column.Typ == 'M';
  }
  // The header stores both sizes in 16 bits, so larger ones could not be written.
  if (headerSize > UINT16_MAX || recordSize > UINT16_MAX) return false;
  Struktur = TDbfHeader{};
  // The high bit tells Create that a memo file belongs to the table.
  Struktur.Version = memo ? 0x83 : 0x03;
  // The header date is constant, so the header does not depend on the day of writing.
  Struktur.Jahr = 90;
  Struktur.Monat = 6;
  Struktur.Tag = 26;
  Struktur.Offset = static_cast<uint16_t>(headerSize);
  Struktur.RecSize = static_cast<uint16_t>(recordSize);
  Struktur.LanguageByte = languageByte;
  Labels = std::move(columns);
  return true;
}

int16_t TDBaseFile::Create(const std::u16string& fileName) {
  if (Struktur.Offset <= kHeaderSize) return kBadFile;  // no structure was set
  // Close empties Labels, so the columns set by SetStructure are carried past it; Struktur is not
  // touched by Close.
  std::vector<TDbfColumnDefinition> columns = std::move(Labels);
  Close();
  Labels = std::move(columns);
  FileName = fileName;
  m_f = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  int16_t result = m_f->Rewrite(fileName, kReadWriteExclusive, 0);
  if (result < 0) return result;

  // The extra byte holds the end-of-data mark of a file without records; the first appended record
  // overwrites it.
  std::vector<uint8_t> header(Struktur.Offset + 1, 0);
  header[0] = Struktur.Version;
  header[1] = Struktur.Jahr;
  header[2] = Struktur.Monat;
  header[3] = Struktur.Tag;
  TvnMemory::WriteUInt32(header, 4, Struktur.Anzahl);
  TvnMemory::WriteUInt16(header, 8, Struktur.Offset);
  TvnMemory::WriteUInt16(header, 10, Struktur.RecSize);
  header[29] = Struktur.LanguageByte;
  size_t pos = kHeaderSize;
  for (const auto& column : Labels) {
    // At most 10 bytes are copied, so the eleventh stays zero and ends the name when Open reads it
    // back.
    std::copy_n(column.LabelString.begin(), std::min<size_t>(column.LabelString.size(), 10),
                header.begin() + pos);
    header[pos + 11] = static_cast<uint8_t>(column.Typ);
    TvnMemory::WriteUInt32(header, pos + 12, column.RecOfs);
    header[pos + 16] = column.Len;
    header[pos + 17] = column.Dezimal;
    pos += kDescriptorSize;
  }
  header[Struktur.Offset - 1] = kEndOfHeader;
  header[Struktur.Offset] = kEndOfData;
  result = m_f->WriteNBytes(0, static_cast<int32_t>(header.size()), header.data(), false);
  if (result < 0) return result;

  if (Struktur.Version & 0x80) {
    std::u16string memoName = fileName;
    size_t dot = memoName.rfind(u'.');
    // Only what follows the last dot is replaced: "orders.dbf" gives "orders.dbt".
    memoName = (dot == std::u16string::npos ? memoName : memoName.substr(0, dot)) + u".dbt";
    MemoFile = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
    result = MemoFile->Rewrite(memoName, kReadWriteExclusive, 0);
    if (result < 0) return result;
    MemoOffen = true;
    IsDBT = true;
    MemoBlockSize = kDbtBlockSize;
    // Block 0 holds the number of the next free block, so memos start at 1 and no memo ever has
    // the number 0, which ReadMemo refuses.
    CurrentMemoBlockNo = 1;
    std::vector<uint8_t> block0(kDbtBlockSize, 0);
    TvnMemory::WriteUInt32(block0, 0, CurrentMemoBlockNo);
    result = MemoFile->WriteNBytes(0, kDbtBlockSize, block0.data(), false);
    if (result < 0) return result;
  }
  Record.assign(Struktur.RecSize, ' ');
  return 0;
}

// Returns the number of the memo's first block, or a negative result code.
int64_t TDBaseFile::WriteMemo(const std::string& text) {
  if (!MemoOffen) return EngineFailure(TQdbEngineCode::ErrorWritingFile);
  // One block more than the full ones guarantees at least one end mark after the text: 511 bytes
  // take one block, 512 take two.
  size_t blocks = text.size() / kDbtBlockSize + 1;
  std::string data = text;
  data.resize(blocks * kDbtBlockSize, static_cast<char>(kEndOfData));
  int64_t first = CurrentMemoBlockNo;
  int16_t result = MemoFile->WriteNBytes(first * kDbtBlockSize, static_cast<int32_t>(data.size()),
                                         data.data(), false);
  if (result < 0) return result;
  // Moves on only after the text is written, so a failed write leaves the same blocks to be used
  // again.
  CurrentMemoBlockNo += static_cast<uint32_t>(blocks);
  std::vector<uint8_t> block0(kDbtBlockSize, 0);
  TvnMemory::WriteUInt32(block0, 0, CurrentMemoBlockNo);
  result = MemoFile->WriteNBytes(0, kDbtBlockSize, block0.data(), false);
  return result < 0 ? result : first;
}

// Writes the buffer behind the last record, then the count in the header, then the end mark. The
// count in memory changes last, so after a failure the next call writes to the same place.
int16_t TDBaseFile::AppendRecord() {
  uint32_t count = Struktur.Anzahl + 1;
  int64_t pos = Struktur.Offset + int64_t{count - 1} * Struktur.RecSize;
  int16_t result = m_f->WriteNBytes(pos, Struktur.RecSize, Record.data(), false);
  if (result < 0) return result;
  uint8_t countBytes[4];
  TvnMemory::WriteUInt32(countBytes, 0, count);
  result = m_f->WriteNBytes(4, 4, countBytes, false);
  if (result < 0) return result;
  uint8_t end = kEndOfData;
  result = m_f->WriteNBytes(pos + Struktur.RecSize, 1, &end, false);
  if (result < 0) return result;
  Struktur.Anzahl = count;
  return 0;
}

// Returns 0 or a negative code. After a failure the streams and any columns read so far remain
// until Close, which the caller has to call.
int16_t TDBaseFile::Open(const std::u16string& fileName) {
  Close();
  FVersionRefused = false;
  FileName = fileName;
  m_f = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  int16_t result = m_f->Reset(fileName, kReadDenyWrite);
  if (result < 0) return result;
  DbfFileSize = m_f->Size();
  if (DbfFileSize < static_cast<int64_t>(kHeaderSize)) return kBadFile;
  uint8_t fixed[kHeaderSize];
  result = m_f->ReadNBytes(0, kHeaderSize, fixed, false);
  if (result < 0) return result;
  Struktur = TDbfHeader{};
  Struktur.Version = fixed[0];
  Struktur.Jahr = fixed[1];
  Struktur.Monat = fixed[2];
  Struktur.Tag = fixed[3];
  Struktur.Anzahl = TvnMemory::ReadUInt32(fixed, 4);
  Struktur.Offset = TvnMemory::ReadUInt16(fixed, 8);
  Struktur.RecSize = TvnMemory::ReadUInt16(fixed, 10);
  Struktur.LanguageByte = fixed[29];
  // Checked after the header has been stored, so the caller can name the refused version byte in
  // its message.
  if (!IsSupportedVersion(Struktur.Version)) {
    FVersionRefused = true;
    return kBadFile;
  }
  // These bounds keep the header read below inside the file; a record needs at least the byte of
  // its deletion mark.
  if (Struktur.Offset < kHeaderSize || Struktur.Offset > DbfFileSize || Struktur.RecSize < 1)
    return kBadFile;

  std::vector<uint8_t> header(Struktur.Offset);
  result = m_f->ReadNBytes(0, Struktur.Offset, header.data(), false);
  if (result < 0) return result;
  uint32_t offset = 1;
  // Ends at the end mark or when no whole descriptor is left, so a header without the mark is read
  // as well.
  for (size_t pos = kHeaderSize; pos + kDescriptorSize <= header.size() && header[pos] != kEndOfHeader;
       pos += kDescriptorSize) {
    TDbfColumnDefinition column;
    const uint8_t* name = header.data() + pos;
    column.LabelString.assign(reinterpret_cast<const char*>(name),
                              std::find(name, name + 11, 0) - name);
    column.Typ = static_cast<char>(header[pos + 11]);
    column.Len = header[pos + 16];
    column.Dezimal = header[pos + 17];
    // The offset is summed from the field lengths; the one stored in the descriptor is not used.
    column.RecOfs = offset;
    offset += column.Len;
    // Keeps every field inside the record buffer, which FieldBytes relies on, as it does not check
    // the range itself.
    if (offset > Struktur.RecSize) return kBadFile;
    Labels.push_back(std::move(column));
    // A memo file that cannot be opened is no error here: the table still opens and its memo
    // fields read as empty.
    if (Labels.back().Typ == 'M' && !MemoOffen) OpenMemoFile();
  }
  Struktur.RecZahl = static_cast<uint16_t>(Labels.size());
  Record.assign(Struktur.RecSize, ' ');
  return 0;
}

void TDBaseFile::OpenMemoFile() {
  if (FileName.size() < 3) return;
  // The last three characters are taken for the extension: "ORDERS.DBF" leads to "ORDERS.DBT" and
  // then "ORDERS.FPT". The first that opens is used.
  std::u16string stem = FileName.substr(0, FileName.size() - 3);
  for (const char16_t* ext : {u"DBT", u"FPT"}) {
    auto memo = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
    if (memo->Reset(stem + ext, kReadDenyWrite) < 0) continue;
    IsDBT = ext[0] == u'D';
    MemoFileSize = memo->Size();
    MemoBlockSize = kDbtBlockSize;
    if (!IsDBT) {
      uint8_t head[8];
      if (MemoFileSize < 8 || memo->ReadNBytes(0, 8, head, false) < 0) continue;
      uint32_t stored = BigEndian(head + 6, 2);
      // A stored size of 0 is replaced, since ReadMemo divides by the block size.
      MemoBlockSize = stored > 0 ? stored : kFptDefaultBlockSize;
    }
    MemoFile = std::move(memo);
    MemoOffen = true;
    return;
  }
}

// Gives the memo's text, or an empty text when there is no memo file or the block number leads
// nowhere.
std::string TDBaseFile::ReadMemo(int64_t block) {
  // The number comes from the file and is limited before it is multiplied. With 1536 bytes in
  // blocks of 512, numbers 1 to 3 pass; block 3 would start at the very end and is stopped by the
  // next check.
  if (!MemoOffen || block <= 0 || block >= MemoFileSize / MemoBlockSize + 1) return {};
  int64_t pos = block * MemoBlockSize;
  if (pos >= MemoFileSize) return {};
  int64_t limit = MemoFileSize - pos;
  // Here the memo starts with 8 bytes of its own that hold a length; in other DBT files only an
  // end mark closes the text.
  if (!IsDBT || (Struktur.Version & 0x7F) == 0x0B) {
    uint8_t head[8];
    if (limit < 8 || MemoFile->ReadNBytes(pos, 8, head, false) < 0) return {};
    int64_t length = IsDBT ? TvnMemory::ReadUInt32(head, 4) : BigEndian(head + 4, 4);
    pos += 8;
    // A length larger than the rest of the file is cut to that rest.
    limit = std::min(limit - 8, length);
  }
  std::string text;
  uint8_t chunk[kDbtBlockSize];
  while (limit > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(limit, kDbtBlockSize));
    if (MemoFile->ReadNBytes(pos, n, chunk, false) < 0) break;
    // A zero byte or the end mark closes the text, even where a length was given.
    const uint8_t* end = std::find_if(chunk, chunk + n, [](uint8_t b) { return b == 0 || b == kEndOfData; });
    text.append(reinterpret_cast<const char*>(chunk), end - chunk);
    if (end != chunk + n) break;
    pos += n;
    limit -= n;
  }
  return text;
}

bool TDBaseFile::ReadRecord(uint32_t r) {
  if (r < 1 || r > Struktur.Anzahl) return false;
  int64_t pos = Struktur.Offset + int64_t{r - 1} * Struktur.RecSize;
  // The record count comes from the header and may promise more than the file holds, so the end of
  // the record is checked against the size found by Open.
  if (pos + Struktur.RecSize > DbfFileSize) return false;
  return m_f->ReadNBytes(pos, Struktur.RecSize, Record.data(), false) == 0;
}

std::string TDBaseFile::FieldBytes(const TDbfColumnDefinition& column) const {
  return std::string(reinterpret_cast<const char*>(Record.data()) + column.RecOfs, column.Len);
}

// Returns the field of the current record as text in the file's code page. An unset field of a
// handled type gives an empty text.
std::string TDBaseFile::GetField(int index) {
  const TDbfColumnDefinition& column = Labels.at(index);
  std::string bytes = FieldBytes(column);
  switch (column.Typ) {
    case 'C':
    case 'F':
    case 'N':
      return Trimmed(bytes);
    case 'D':
      if (Trimmed(bytes).empty()) return {};
      // The file keeps the year first, then month and day, without separators; the text has day,
      // month and year with points between.
      return Copy(bytes, 7, 2) + "." + Copy(bytes, 5, 2) + "." + Copy(bytes, 1, 4);
    case 'L':
      // An unset logical field reads as empty, which keeps it apart from "False".
      if (bytes.empty() || bytes[0] == '?' || static_cast<uint8_t>(bytes[0]) <= ' ') return {};
      return IsTrue(bytes[0]) ? "True" : "False";
    case 'M': {
      std::string number = Trimmed(bytes);
      int64_t block = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), block);
      // A blank field, or one with anything besides digits, names no memo block.
      if (ec != std::errc() || end != number.data() + number.size()) return {};
      return ReadMemo(block);
    }
    default:
      return {};
  }
}

// Puts the text into the record buffer in the form the file uses. On false the buffer still holds
// the field's old value.
bool TDBaseFile::SetField(int index, const std::string& text) {
  TDbfColumnDefinition& column = Labels.at(index);
  std::string value;
  switch (column.Typ) {
    case 'D':
      // Expects the form GetField returns, with the day at 1, the month at 4 and the year at 7.
      if (!text.empty()) value = Copy(text, 7, 4) + Copy(text, 4, 2) + Copy(text, 1, 2);
      break;
    case 'L':
      value = text.empty() ? "?" : IsTrue(text[0]) ? "T" : "F";
      break;
    case 'M':
      // An empty text takes no block; its field stays blank and reads back as empty.
      if (!text.empty()) {
        int64_t block = WriteMemo(text);
        if (block < 0) return false;
        value = std::to_string(block);
        PadLeftTo(value, column.Len, ' ');
      }
      break;
    case 'N':
    case 'F':
      if (!text.empty()) {
        std::optional<std::string> number = DBaseNumberText(text, column.Len, column.Dezimal);
        if (!number) return false;
        value = std::move(*number);
        // A value that needs more decimals than the field declares raises the declaration,
        // so readers that take a field without decimals for integers read it whole.
        const size_t point = value.find('.');
        // Counts the digits behind the point: 3 for "0.125", 0 when there is no point.
        const auto used = static_cast<uint8_t>(point == std::string::npos ? 0 : value.size() - point - 1);
        if (used > column.Dezimal) {
          column.Dezimal = used;
          // The place of the decimals byte in this column's descriptor: for index 2 it is 32 + 64
          // + 17 = 113. Records already written keep their text.
          const int64_t at = int64_t(kHeaderSize + kDescriptorSize * size_t(index) + 17);
          if (m_f->WriteNBytes(at, 1, &column.Dezimal, false) < 0) return false;
        }
      }
      break;
    case 'C':
      // A text longer than its field would lose its end.
      if (text.size() > column.Len) return false;
      value = text;
      break;
    default:
      value = text;
  }
  // Filling up to the whole width overwrites all that an earlier value left in the field.
  value.resize(column.Len, ' ');
  std::copy(value.begin(), value.end(), Record.begin() + column.RecOfs);
  return true;
}

// Blanks the deletion mark too, which makes the new record a live one.
void TDBaseFile::ClearRecord() { std::fill(Record.begin(), Record.end(), ' '); }

int64_t TDBaseFile::FileSize() { return m_f ? m_f->Size() : 0; }

// Leaves Struktur as it is: Create needs it after closing, and the message about a refused version
// reads it.
void TDBaseFile::Close() {
  Labels.clear();
  Record.clear();
  m_f.reset();
  MemoFile.reset();
  MemoOffen = false;
  MemoFileSize = 0;
  DbfFileSize = 0;
}

// ----- TDBaseTable -----

TDBaseTable::TDBaseTable(TvnFileSystem& fileSystem)
    : FDBaseFile(fileSystem), FCodePage(&TExchangeCodePage::OfCharSet(tcsAnsi)) {}

TDBaseTable::~TDBaseTable() = default;

void TDBaseTable::SetCharSet(TQdbCharSet Value) {
  FCharSet = Value;
  FCodePage = &TExchangeCodePage::OfCharSet(Value);
}

void TDBaseTable::SetTableName(const std::u16string& Value) {
  FTableName = AddDefaultExtension(Value, u".dbf");
}

// The character set must be chosen before this call: the field names and the language byte are
// made with the current code page, and Open does not make them again.
void TDBaseTable::CopyQdbStructure(const TQdbColumnDefs& columns, int columnCount) {
  std::vector<TDbfColumnDefinition> fields;
  std::vector<std::u16string> names;
  for (int i = 0; i < columnCount; ++i) {
    const TQdbColumnDef* def = columns.GetColumnDef(i);
    int maxLength = 0, precision = 0, scale = 0;
    if (auto* text = dynamic_cast<const TQdbTextColumnDef*>(def)) maxLength = text->GetMaxLen();
    if (auto* number = dynamic_cast<const TQdbNumberColumnDef*>(def)) {
      precision = number->GetPrecision();
      scale = number->GetScale();
    }
    TDbfColumnDefinition field = DBaseColumnOf(def->GetColumnType(), maxLength, precision, scale);
    if (field.Typ == 0)
      throw ETable::CreateFmt(u"Cannot copy structure to dBase table %s.", {FTableName}, 0);
    fields.push_back(std::move(field));
    names.push_back(def->Name);
  }
  const std::vector<std::string> labels = DBaseFieldNames(names, *FCodePage);
  for (size_t i = 0; i < fields.size(); ++i) fields[i].LabelString = labels[i];
  if (!FDBaseFile.SetStructure(std::move(fields), DBaseLanguageByte(FCodePage->Number())))
    throw ETable::CreateFmt(u"Cannot copy structure to dBase table %s.", {FTableName}, 0);
}

void TDBaseTable::Open() {
  // Starts again from the character set, because a file opened before may have put its own code
  // page here.
  FCodePage = &TExchangeCodePage::OfCharSet(FCharSet);
  if (FWriting) {
    int16_t result = FDBaseFile.Create(FTableName);
    if (result != 0)
      throw ETable::CreateFmt(u"Cannot create dBase file \"%s\".", {FTableName}, result);
  } else {
    int16_t result = FDBaseFile.Open(FTableName);
    if (result != 0) {
      // Releases what the failed Open left behind; the version flag and the header survive it for
      // the message.
      FDBaseFile.Close();
      if (FDBaseFile.VersionRefused())
        throw ETable::CreateFmt(u"Cannot open dBase file \"%s\". Its version byte 0x%.2X is a dBase variant this "
                                u"reader does not support.",
                                {FTableName, static_cast<int>(FDBaseFile.Struktur.Version)}, result);
      throw ETable::CreateFmt(u"Cannot open dBase file \"%s\".", {FTableName}, result);
    }
    // The file's own code page wins; the character set serves a file that names none.
    if (const TExchangeCodePage* named =
            TExchangeCodePage::ByNumber(CodePageOfDBaseLanguageByte(FDBaseFile.Struktur.LanguageByte)))
      FCodePage = named;
  }
  // The cursor stands before the first record and the end flag is set until First finds one.
  FRecordNo = 0;
  FEof = true;
}

void TDBaseTable::Close() { FDBaseFile.Close(); }

// Moves on at least one record and passes over deleted ones: with record 2 deleted, Next goes from
// 1 to 3. A record that cannot be read ends the table just as the last one does.
void TDBaseTable::ReadLiveRecord() {
  do {
    ++FRecordNo;
    if (!FDBaseFile.ReadRecord(FRecordNo)) {
      FEof = true;
      return;
    }
  } while (FDBaseFile.RecordDeleted());
  FEof = false;
}

void TDBaseTable::First() {
  FRecordNo = 0;
  ReadLiveRecord();
}

void TDBaseTable::Next() { ReadLiveRecord(); }

// While writing this is the number of records appended; while reading it is the record's number in
// the file, deleted ones included.
int64_t TDBaseTable::RowNumber() { return FWriting ? int64_t{FDBaseFile.Struktur.Anzahl} : int64_t{FRecordNo}; }

void TDBaseTable::CheckColumn(int Index) const {
  if (Index < 0 || Index >= ColumnCount())
    throw EListError(Format(u"List index out of bounds (%d)", {Index}));
}

int TDBaseTable::ColumnCount() const { return static_cast<int>(FDBaseFile.Labels.size()); }

std::u16string TDBaseTable::GetColumnName(int Index) const {
  CheckColumn(Index);
  return FCodePage->Decode(FDBaseFile.Labels[Index].LabelString);
}

int TDBaseTable::GetColumnType(int) const {
  throw Exception(u"TDBaseTable.GetColumnType is not implemented.");
}

int TDBaseTable::GetColumnWidth(int) const {
  throw Exception(u"TDBaseTable.GetColumnWidth is not implemented.");
}

int64_t TDBaseTable::Size() { return FDBaseFile.FileSize(); }

// Reading: the end of the current record in the file, so progress grows with the records.
int64_t TDBaseTable::Position() {
  if (FWriting || FRecordNo == 0) return FDBaseFile.FileSize();
  // With an offset of 97 and records of 20 bytes, record 3 ends at 157. The number runs one past
  // the last record at the end, so the result is capped at the file size.
  return std::min<int64_t>(FDBaseFile.Struktur.Offset + int64_t{FRecordNo} * FDBaseFile.Struktur.RecSize,
                           FDBaseFile.FileSize());
}

std::u16string TDBaseTable::GetFieldString(int ColumnIdx) {
  CheckColumn(ColumnIdx);
  return FCodePage->Decode(FDBaseFile.GetField(ColumnIdx));
}

void TDBaseTable::SetFieldString(int ColumnIdx, const std::u16string& Str) {
  CheckColumn(ColumnIdx);
  // The row being built is not counted until Post, hence one more than the count.
  const int64_t row = int64_t{FDBaseFile.Struktur.Anzahl} + 1;
  size_t failed = 0;
  // Encoding comes first because field lengths count bytes of the code page.
  const std::optional<std::string> bytes = FCodePage->Encode(Str, &failed);
  if (!bytes) RaiseNotInCodePage(*FCodePage, Str, failed, GetColumnName(ColumnIdx), row);
  if (!FDBaseFile.SetField(ColumnIdx, *bytes)) {
    const TDbfColumnDefinition& field = FDBaseFile.Labels[ColumnIdx];
    throw ETable::CreateFmt(
        u"Error while setting dBase field value. Column \"%s\", row %d: \"%s\" does not fit the field %s(%d, %d).",
        {GetColumnName(ColumnIdx), row, Str, std::u16string(1, char16_t(field.Typ)), int(field.Len),
         int(field.Dezimal)},
        0);
  }
}

// Only clears the buffer. The record reaches the file with Post, but SetFieldString may write memo
// blocks and raised decimals before that.
void TDBaseTable::Append() { FDBaseFile.ClearRecord(); }

// The buffer keeps its values after this, so the next row needs Append first or it inherits the
// fields it does not set.
void TDBaseTable::Post() {
  int16_t result = FDBaseFile.AppendRecord();
  if (result != 0) throw ETable(u"Error while appending to dBase file.", result);
}
