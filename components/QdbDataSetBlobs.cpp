// TQdbDataSet: the per-buffer cache of memo, wide-memo and blob values, read from the engine
// when a field or stream asks for them and written at post when changed; blob streams and
// linked blob files.
#include <algorithm>

#include "components/QdbBlobStream.h"
#include "components/QdbDataSet.h"
#include "components/QdbDatabase.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/vnUtils.h"
#include "platform/dataset/BlobField.h"
#include "platform/dataset/DBConsts.h"
#include "platform/os/File.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Unicode.h"

using namespace QdbDataSet;

namespace {

bool IsLongColumn(QdbDataSet::TQdbDataType type) { return type == dtMemo || type == dtBlob || type == dtWideMemo; }

// A directory of that name does not count, so a link naming a folder is reported as a missing
// file.
bool FileExists(const std::u16string& name) {
  const std::uint32_t attributes = os::GetFileAttributes(Utf16ToUtf8(name));
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::uint8_t> FileContent(const std::u16string& name) {
  // The share mode lets other programs keep the file open while it is read. An empty file gives an
  // empty vector without a read.
  TFileStream file(name, fmOpenRead | fmShareDenyNone);
  const std::int64_t size = file.Size();
  std::vector<std::uint8_t> content(static_cast<size_t>(std::max<std::int64_t>(size, 0)));
  if (!content.empty()) file.ReadBuffer(content.data(), static_cast<std::int32_t>(content.size()));
  return content;
}

}  // namespace

// The buffer's array of entries is allocated on the first request, with one entry per column.
// Field numbers start at 1, so column 3 is entry 2. A field without a column number is refused by
// at() with an exception.
TBlobInfo& TQdbDataSet::BlobEntry(TRecordBuffer& buffer, const TField* field) {
  TBlobInfoArray* entries = blobInfoList_.Get(BlobSlot(buffer));
  if (entries == nullptr) {
    SetBlobSlot(buffer, blobInfoList_.Allocate(TBlobInfoArray(fieldInfo_.size())));
    entries = blobInfoList_.Get(BlobSlot(buffer));
  }
  return entries->at(static_cast<size_t>(field->FieldNo() - 1));
}

// The value is read into a local first. When the engine or a linked file raises, the entry stays
// unloaded and the next call tries again.
std::vector<std::uint8_t>& TQdbDataSet::CachedBlob(TRecordBuffer& buffer, const TField* field) {
  if (!BlobEntry(buffer, field).Loaded) {
    std::vector<std::uint8_t> value = ReadBlobFromEngine(buffer, field, true);
    TBlobInfo& entry = BlobEntry(buffer, field);
    entry.Data = std::move(value);
    entry.Loaded = true;
  }
  return BlobEntry(buffer, field).Data;
}

// Loaded is set so that CachedBlob does not read the engine's old value over the new one. Modified
// is left to the caller; without it WriteModifiedBlobs passes the value over.
void TQdbDataSet::ReplaceBlob(TRecordBuffer& buffer, const TField* field, std::vector<std::uint8_t> value) {
  TBlobInfo& entry = BlobEntry(buffer, field);
  entry.Data = std::move(value);
  entry.Loaded = true;
}

// With the slot back at -1 the next BlobEntry starts a fresh array. Changes not yet written are
// lost with the old one.
void TQdbDataSet::DropCachedBlobs(TRecordBuffer& buffer) {
  blobInfoList_.Release(BlobSlot(buffer));
  SetBlobSlot(buffer, -1);
}

// A blob column gives two type bytes, low byte first, and then the data: type 0x1234 with 10 bytes
// of data makes 12 bytes starting 0x34, 0x12. Memo columns give their bare bytes. An empty value
// gives an empty vector, without type bytes.
std::vector<std::uint8_t> TQdbDataSet::ReadBlobFromEngine(TRecordBuffer& buffer, const TField* field,
                                                         bool withLinkedFile) {
  const std::int16_t fieldNo = static_cast<std::int16_t>(field->FieldNo());
  const std::int16_t columnType = QdbTableGetDataType(tableHdl_, fieldNo);
  const std::int32_t savedRecordNo = QdbTableGetRecNo(tableHdl_);
  const TOutOfTableState savedState = outOfTableState_;
  // The buffer's record need not be the cursor's, so the read may move the cursor. Position and
  // out-of-table state are put back on every way out, also when a read raises.
  const TQdbScopeExit restore([&] {
    if (savedRecordNo > 0 && QdbTableGetRecNo(tableHdl_) != savedRecordNo) QdbTableSetRecNo(tableHdl_, savedRecordNo);
    outOfTableState_ = savedState;
  });
  std::vector<std::uint8_t> value;
  InternalSetToRecord(buffer);
  std::uint16_t blobType = 0;
  // The answer is the size of the value or a negative error code, so it is checked before it sizes
  // the buffer.
  const std::int32_t size = QdbTableInitGetBlob(tableHdl_, fieldNo, -1, blobType);
  CheckResult(size, u"Reading blob");
  if (size > 0) {
    if (columnType == ctBlob) {
      value.resize(static_cast<size_t>(size) + 2);
      value[0] = static_cast<std::uint8_t>(blobType & 0xFF);
      value[1] = static_cast<std::uint8_t>(blobType >> 8);
      CheckResult(QdbTablePerformGetBlob(tableHdl_, std::span(value).subspan(2), size), u"Reading blob");
      // Without withLinkedFile only the stored link is returned, so a link can be inspected even
      // when its file is gone.
      if (withLinkedFile && IsLinkedBlob(value)) {
        const std::u16string name =
            ExpandPathRelativeTo(Database()->DatabaseFolder(), LinkedBlobName(value, field->FieldName()));
        if (!FileExists(name)) DatabaseErrorFmt(u"Linked blob file \"%s\" does not exist.", {name});
        const std::vector<std::uint8_t> content = FileContent(name);
        // The file's content goes behind the link, so the value holds both. WriteModifiedBlobs
        // cuts it back to the link.
        value.insert(value.end(), content.begin(), content.end());
      }
    } else {
      value.resize(static_cast<size_t>(size));
      CheckResult(QdbTablePerformGetBlob(tableHdl_, value, size), u"Reading memo");
    }
  }
  return value;
}

// Only long columns whose entry is marked Modified are written; a buffer without a cache has
// nothing to write. The cursor must already be in the edit or append that is to receive the
// values.
void TQdbDataSet::WriteModifiedBlobs(TRecordBuffer& buffer) {
  TBlobInfoArray* entries = blobInfoList_.Get(BlobSlot(buffer));
  if (entries == nullptr) return;
  for (size_t i = 0; i < fieldInfo_.size() && i < entries->size(); ++i) {
    if (!IsLongColumn(fieldInfo_[i].Layout.Type) || !(*entries)[i].Modified) continue;
    TField* field = FieldByNumber(static_cast<int>(i) + 1);
    if (field == nullptr) continue;
    std::span<const std::uint8_t> value = CachedBlob(buffer, field);
    // Wide memos consist of two-byte units, so a value of 3 bytes is refused before the engine
    // gets it.
    if (fieldInfo_[i].Layout.Type == dtWideMemo && value.size() % 2 != 0)
      DatabaseErrorFmt(u"Wide memo \"%s\" is invalid, must have even number of bytes.",
                       {field->Name().empty() ? field->FieldName() : field->Name()});
    // A linked file's content stays in its file: the value is the link.
    if (fieldInfo_[i].Layout.Type == dtBlob && IsLinkedBlob(value))
      value = value.first(BlobDataStart(value, field->FieldName()));
    // The index counts from 0 and the engine's columns from 1, so entry 2 is written to column 3.
    CheckResult(QdbTableSetBlob(tableHdl_, static_cast<std::int16_t>(i + 1), value,
                                static_cast<std::int32_t>(value.size())),
                u"Writing blob");
  }
}

// Reading is allowed in any state; the other modes need one of the states in which fields may be
// written.
std::unique_ptr<TStream> TQdbDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
        state != dsNewValue && state != dsInternalCalc)
      DatabaseError(DBConsts::SNotEditing, this);
  }
  if (dynamic_cast<TBlobField*>(field) == nullptr) DatabaseErrorFmt(DBConsts::SNotABlobField, {field->DisplayName()}, this);
  return std::make_unique<TQdbBlobStream>(*this, field, mode);
}

// Only the link is stored and the file is not opened here, so a missing file shows when the value
// is read from the engine. The value reaches the engine when the record is written.
void TQdbDataSet::LinkBlob(TField* field, const std::u16string& fileName) {
  if (fileName.empty()) DatabaseError(u"Blob file name to link must not be empty", this);
  if (State() != dsEdit && State() != dsInsert) DatabaseError(DBConsts::SNotEditing, this);
  TRecordBuffer& buffer = *ActiveBuffer();
  ReplaceBlob(buffer, field, LinkedBlobValue(RelativeBlobName(Database()->DatabaseFolder(), fileName)));
  BlobEntry(buffer, field).Modified = true;
  if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::u16string TQdbDataSet::GetLinkedBlobFileName(TField* field) {
  TRecordBuffer* buffer = ActiveBuffer();
  if (buffer == nullptr || IsEmpty() || InfoOf(field) == nullptr) return {};
  const TBlobInfo& entry = BlobEntry(*buffer, field);
  // A value read here is not put in the cache. It lacks the file's content, and a loaded entry
  // would make CachedBlob return it as complete.
  const std::vector<std::uint8_t> value = entry.Loaded ? entry.Data : ReadBlobFromEngine(*buffer, field, false);
  if (value.size() <= 4 || !IsLinkedBlob(value)) return {};
  return LinkedBlobName(value, field->FieldName());
}
