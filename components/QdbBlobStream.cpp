/*
 * Encodes and decodes cached blob values and gives stream access to them. The free functions build
 * and take apart the type word and the linked file name, and the stream uses them to find where a
 * value's data begins. The stream holds no copy of its own: it works directly on the cached value
 * of the record buffer that was current when it was opened. Opening for writing empties that value
 * at once, writes fill it, and the destructor announces the change to the data set. Format and
 * Embedded must be set before the first write, which puts them into the type word.
 */
#include "components/QdbBlobStream.h"

#include <algorithm>
#include <cstring>

#include "components/QdbDataSet.h"
#include "platform/dataset/BlobField.h"
#include "platform/dataset/DBConsts.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/ApplicationException.h"

using namespace QdbDataSet;

namespace {
// The attribute lets callers continue without a return after the call; it holds because
// DatabaseErrorFmt raises.
[[noreturn]] void DamagedValue(const std::u16string& fieldName) {
  DatabaseErrorFmt(u"The value of blob field %s is damaged", {fieldName});
}

// Needs at least four bytes, which the caller must have checked. The low byte comes first: 3 and 1
// give 3 + 256 = 259.
std::uint16_t NameLength(std::span<const std::uint8_t> value) {
  return static_cast<std::uint16_t>(value[2] | (value[3] << 8));
}
}  // namespace

// For tbfJPG, which is 6, a linked value gets 11 and an embedded one 12, so the lowest bit alone
// tells them apart. An embedded tbfUnknown gives 0.
std::uint16_t BlobTypeWord(TQdbBlobFormat format, bool embedded) {
  return static_cast<std::uint16_t>(format * 2 - 1 + (embedded ? 1 : 0));
}

std::uint16_t BlobTypeWordOf(std::span<const std::uint8_t> value) {
  return value.size() < 2 ? 0 : static_cast<std::uint16_t>(value[0] | (value[1] << 8));
}

bool IsLinkedBlob(std::span<const std::uint8_t> value) { return (BlobTypeWordOf(value) & 1) != 0; }

// An empty value is valid and starts at 0, but a single byte is damaged. The size is tested before
// the link bit because a short value has type word 0 and would pass as embedded. A linked value
// with a name of 5 bytes starts at 9, and may end there when no content follows.
std::size_t BlobDataStart(std::span<const std::uint8_t> value, const std::u16string& fieldName) {
  if (value.empty()) return 0;
  if (value.size() < 2) DamagedValue(fieldName);
  if (!IsLinkedBlob(value)) return 2;
  if (value.size() < 4 || 4u + NameLength(value) > value.size()) DamagedValue(fieldName);
  return 4u + NameLength(value);
}

std::u16string LinkedBlobName(std::span<const std::uint8_t> value, const std::u16string& fieldName) {
  // Called before the link test so that a damaged value raises; an empty or embedded one yields an
  // empty name.
  const std::size_t start = BlobDataStart(value, fieldName);
  if (!IsLinkedBlob(value)) return {};
  return AnsiToWide(std::string_view(reinterpret_cast<const char*>(value.data()) + 4, start - 4));
}

std::vector<std::uint8_t> LinkedBlobValue(const std::u16string& relativeName) {
  std::string name = WideToAnsi(relativeName);
  // The length field has 16 bits, so a longer name is cut to the 65535 bytes it can state.
  if (name.size() > 0xFFFF) name.resize(0xFFFF);
  // A mark 1, 0, the name's length (16 bits, low byte first), the name.
  std::vector<std::uint8_t> value(4 + name.size());
  value[0] = 1;
  value[2] = static_cast<std::uint8_t>(name.size() & 0xFF);
  value[3] = static_cast<std::uint8_t>(name.size() >> 8);
  std::copy(name.begin(), name.end(), value.begin() + 4);
  return value;
}

std::u16string RelativeBlobName(const std::u16string& folder, const std::u16string& fileName) {
  std::u16string base = folder;
  while (!base.empty() && base.back() == u'/') base.pop_back();
  // Relative names stay as they are, and so does any name when the folder is the root, which the
  // trimming above has made empty.
  if (fileName.empty() || fileName[0] != u'/' || base.empty()) return fileName;
  // The common folders of both, then one ".." for every folder of the base beyond them.
  auto split = [](const std::u16string& path) {
    // Splitting starts behind the leading slash and drops empty parts, so doubled slashes don't
    // count as folders.
    std::vector<std::u16string> parts;
    size_t start = 1;
    while (start <= path.size()) {
      const size_t slash = std::min(path.find(u'/', start), path.size());
      if (slash > start) parts.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    return parts;
  };
  const std::vector<std::u16string> from = split(base);
  const std::vector<std::u16string> to = split(fileName);
  // The last part of the file name is never counted as common, so the result keeps at least that
  // part.
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  // With folder /db/a and file /db/b/x.bmp one part is common, giving "../b/x.bmp".
  std::u16string result;
  for (size_t i = common; i < from.size(); ++i) result += u"../";
  for (size_t i = common; i < to.size(); ++i) {
    result += to[i];
    if (i + 1 < to.size()) result += u'/';
  }
  return result;
}

// ---- TQdbBlobStream

TQdbBlobStream::TQdbBlobStream(TQdbDataSet& dataSet, TField* field, TBlobStreamMode mode)
    : dataSet_(dataSet),
      field_(field),
      buffer_(dataSet.CurrentStateBuffer()),
      blobColumn_(dataSet.FieldDataTypeQdb(field) == dtBlob) {
  // Without a record buffer the stream stays unopened: reads and writes return 0 and the
  // destructor does nothing.
  if (buffer_ == nullptr) return;
  if (mode == bmRead) {
    const std::vector<std::uint8_t>& value = Value();
    if (blobColumn_ && !value.empty()) {
      const std::uint16_t word = BlobTypeWordOf(value);
      // Reverses BlobTypeWord: 11 and 12 both give 6, since the division drops the remainder.
      Format = static_cast<TQdbBlobFormat>((word + 1) / 2);
      Embedded = (word & 1) == 0;
      start_ = static_cast<std::int64_t>(BlobDataStart(value, field_->FieldName()));
    }
    position_ = start_;
    readOnly_ = true;
    opened_ = true;
    return;
  }
  // Both checks come before the value is replaced, so a refused open leaves the old content in
  // place.
  if (field_->ReadOnly()) DatabaseErrorFmt(DBConsts::SFieldReadOnly, {field_->DisplayName()});
  const TDataSetState state = dataSet.State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc)
    DatabaseError(DBConsts::SNotEditing, &dataSet);
  dataSet_.ReplaceBlob(*buffer_, field_, {});
  opened_ = true;
  // Set without waiting for a write, because opening has already cleared the value; closing right
  // away still reports a change.
  modified_ = true;
}

TQdbBlobStream::~TQdbBlobStream() {
  if (!opened_ || !modified_) return;
  if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
  try {
    // An exception leaving a destructor would end the program, so one raised by a handler is
    // passed to the application instead.
    dataSet_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
  } catch (const std::exception& e) {
    HandleApplicationException(e);
  }
  dataSet_.BlobEntry(*buffer_, field_).Modified = true;
}

std::vector<std::uint8_t>& TQdbBlobStream::Value() { return dataSet_.CachedBlob(*buffer_, field_); }

std::int32_t TQdbBlobStream::Read(void* buffer, std::int32_t count) {
  if (!opened_ || count <= 0) return 0;
  const std::vector<std::uint8_t>& value = Value();
  // Seek may go beyond the end, which makes this negative, and the read then returns 0.
  const std::int64_t available = static_cast<std::int64_t>(value.size()) - position_;
  if (available <= 0) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, available));
  std::memcpy(buffer, value.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int32_t TQdbBlobStream::ReadWideString(std::u16string& text, std::int32_t count) {
  text.clear();
  if (!opened_ || count <= 0) return 0;
  const std::vector<std::uint8_t>& value = Value();
  const size_t bytes = std::min(static_cast<size_t>(count), value.size());
  // Ignores the stream position. The length follows count, not the value: a count of 10 over 4
  // bytes gives 5 characters, the last three zero. An odd count is rounded up so the copied bytes
  // fit.
  text.assign((static_cast<size_t>(count) + 1) / 2, u'\0');
  std::memcpy(text.data(), value.data(), bytes);
  return static_cast<std::int32_t>(text.size());
}

std::int64_t TQdbBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t target = position_;
  switch (origin) {
    case TSeekOrigin::soBeginning: target = start_ + offset; break;
    case TSeekOrigin::soCurrent: target = position_ + offset; break;
    case TSeekOrigin::soEnd: target = (opened_ ? static_cast<std::int64_t>(Value().size()) : 0) + offset; break;
  }
  // Nothing before the value's data is reached through the stream.
  position_ = std::max(target, start_);
  // Positions are reported relative to the data: with a start of 9, seeking to the beginning
  // returns 0.
  return position_ - start_;
}

std::int32_t TQdbBlobStream::Write(const void* buffer, std::int32_t count) {
  if (!opened_ || readOnly_ || count <= 0) return 0;
  std::vector<std::uint8_t>& value = Value();
  // At position 0 the value begins anew with its type word. That word counts in the position, so
  // 10 bytes written leave it at 12.
  if (position_ == 0 && blobColumn_) {
    const std::uint16_t word = BlobTypeWord(Format, Embedded);
    value.assign({static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)});
    position_ = 2;
  }
  // Cuts off what lies behind the position, so a write after seeking back ends the value; a gap
  // before the position is filled with zeros.
  value.resize(static_cast<size_t>(position_));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  value.insert(value.end(), bytes, bytes + count);
  position_ += count;
  if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
  dataSet_.BlobEntry(*buffer_, field_).Modified = true;
  return count;
}
