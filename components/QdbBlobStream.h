#pragma once
// Blob values of the dataset components and the stream over them.
//
// A cached value is, by column type:
//   Memo       the text bytes as the engine returns them
//   WideMemo   UTF-16 bytes (an even count)
//   Blob       a 16-bit little-endian type word, then the engine's blob data. The type word
//              is Format x 2 - 1 + Embedded: even for an embedded value, odd for a linked
//              file, whose data is a 16-bit name length and the ANSI file name (relative to
//              the database folder); reading appends the file's content after the name.
// A value too short for its type word, or whose name length reaches beyond it, is damaged.
//
// TQdbBlobStream reads and writes the cached value of the record buffer of its data set's
// current state: a read stream starts at the value's data (after the type word and a linked
// file's name) and never reads before it or past the end; a write stream starts empty.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dataset/DBTypes.h"
#include "platform/rtl/Stream.h"

class TField;
class TQdbDataSet;

enum TQdbBlobFormat : std::uint8_t { tbfUnknown, tbfBMP, tbfPCX, tbfWAV, tbfWMF, tbfGIF, tbfJPG, tbfPNG };

std::uint16_t BlobTypeWord(TQdbBlobFormat format, bool embedded);
// The type word of a blob value (0 for a value shorter than one).
std::uint16_t BlobTypeWordOf(std::span<const std::uint8_t> value);
bool IsLinkedBlob(std::span<const std::uint8_t> value);
// Where a read stream of a blob value starts: 0 for an empty value, 2 for an embedded one,
// 4 + the name length for a linked one; EDatabaseError naming the field for a damaged value.
std::size_t BlobDataStart(std::span<const std::uint8_t> value, const std::u16string& fieldName);
// The file name a linked blob value stores (EDatabaseError for a damaged value).
std::u16string LinkedBlobName(std::span<const std::uint8_t> value, const std::u16string& fieldName);
// The value linking to a file: type word 1, the name's length and its ANSI characters.
std::vector<std::uint8_t> LinkedBlobValue(const std::u16string& relativeName);
// A name relative to a folder (itself when it lies outside and is absolute).
std::u16string RelativeBlobName(const std::u16string& folder, const std::u16string& fileName);

class TQdbBlobStream : public TStream {
public:
  TQdbBlobStream(TQdbDataSet& dataSet, TField* field, TBlobStreamMode mode);
  ~TQdbBlobStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Count bytes from the beginning of the cached value as UTF-16 characters: the length.
  std::int32_t ReadWideString(std::u16string& text, std::int32_t count);
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SetSize(std::int64_t) override {}
  void SetSize(std::int32_t) override {}

  TQdbBlobFormat Format = tbfUnknown;
  bool Embedded = true;

private:
  std::vector<std::uint8_t>& Value();

  TQdbDataSet& dataSet_;
  TField* field_;
  TRecordBuffer* buffer_;
  bool blobColumn_;
  std::int64_t position_ = 0;
  std::int64_t start_ = 0;
  bool opened_ = false;
  bool modified_ = false;
  bool readOnly_ = false;
};
