/*
 * Reads and writes blob values through streams that the data set creates, so the field itself
 * keeps no copy of the value. Reading methods build on AsBytes and the setters on SetAsBytes,
 * while LoadFromStream and Clear open a write stream of their own. The memo classes change only
 * how the bytes are turned into text or a variant. Each stream lives no longer than the call that
 * opened it, and a written value is finished when its stream is destroyed.
 */
#include "platform/dataset/BlobField.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/MemoryStream.h"

namespace {
bool IsBlobType(TFieldType t) {
  return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftParadoxOle || t == ftDBaseOle ||
         t == ftTypedBinary || t == ftWideMemo;
}

// Returns a stream the caller owns and never null: a field without a data set and a data set that
// gives no stream both raise an error. The const_cast lets the const readers use the same path as
// the writers.
std::unique_ptr<TStream> OpenBlob(const TBlobField* field, TBlobStreamMode mode) {
  TDataSet* ds = field->DataSet();
  if (ds == nullptr) DatabaseErrorFmt(DBConsts::SDataSetMissing, {field->DisplayName()});
  std::unique_ptr<TStream> stream = ds->CreateBlobStream(const_cast<TBlobField*>(field), mode);
  if (!stream) DatabaseErrorFmt(DBConsts::SNotABlobField, {field->DisplayName()}, ds);
  return stream;
}
}  // namespace

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

void TBlobField::SetFieldType(TFieldType value) {
  // Other types are ignored without an error, and the field keeps the type it had.
  if (IsBlobType(value)) SetDataType(value);
}

bool TBlobField::IsNull() const {
  // After a write the size of the current value decides, which costs opening a stream. The setters
  // here do not touch modified_; it changes through SetModified.
  if (modified_) return BlobSize() == 0;
  return TField::IsNull();
}

int TBlobField::BlobSize() const {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmRead);
  return static_cast<int>(stream->Size());
}

std::vector<std::uint8_t> TBlobField::AsBytes() const {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmRead);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  for (;;) {
    // Reads until nothing more comes instead of relying on Size. A value of 20000 bytes arrives as
    // 8192, 8192 and 3616, and the next read ends the loop.
    const int32_t n = stream->Read(chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void TBlobField::SetAsBytes(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmWrite);
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteBuffer takes a 32-bit count, so larger values go out in pieces of at most 1 GiB. Empty
    // input writes nothing, and the opened write stream alone leaves an empty value.
    const auto n = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
    stream->WriteBuffer(bytes.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TBlobField::LoadFromStream(TStream& source) {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmWrite);
  // Rewinds first, so the value starts at the source's beginning wherever the caller left its
  // position.
  source.SetPosition(0);
  stream->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(TStream& dest) const {
  const std::vector<std::uint8_t> bytes = AsBytes();
  if (!bytes.empty()) dest.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::u16string TBlobField::AsString() const {
  const std::vector<std::uint8_t> bytes = AsBytes();
  return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBlobField::SetAsString(const std::u16string& value) {
  const std::string bytes = WideToAnsi(value);
  SetAsBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::ByteArray(AsBytes());
}

void TBlobField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsByteArray())
    SetAsBytes(value.Bytes());
  else
    SetAsString(value.AsString());
}

void TBlobField::Assign(const TPersistent* source) {
  // Between blob fields the raw bytes are copied, with no text conversion even when the kinds
  // differ.
  if (const auto* other = dynamic_cast<const TBlobField*>(source)) {
    SetAsBytes(other->AsBytes());
    return;
  }
  TField::Assign(source);
}

// The stream is destroyed at once with nothing written, which stores the empty value.
void TBlobField::Clear() { OpenBlob(this, bmWrite); }

std::u16string TBlobField::GetText(bool displayText) const {
  // Only memo kinds give their content here, and only when the text is not for display. Otherwise
  // a tag stands for the value: "(MEMO)" when there is one, "(memo)" when it is null.
  if (!displayText && (DataType() == ftMemo || DataType() == ftWideMemo || DataType() == ftFmtMemo)) return AsString();
  std::u16string name;
  switch (DataType()) {
    case ftMemo: case ftWideMemo: name = u"MEMO"; break;
    case ftGraphic: name = u"GRAPHIC"; break;
    case ftFmtMemo: name = u"FMTMEMO"; break;
    default: name = u"BLOB"; break;
  }
  // The names hold only the letters A to Z, where adding 32 gives the lower case: 'M' (77) becomes
  // 'm' (109).
  if (IsNull())
    for (char16_t& c : name) c = static_cast<char16_t>(c + 32);
  return u"(" + name + u")";
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}

Variant TMemoField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  const std::vector<std::uint8_t> bytes = AsBytes();
  return Variant::AnsiString(std::string(bytes.begin(), bytes.end()));
}

TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner, ftWideMemo) {}

std::u16string TWideMemoField::AsString() const {
  const std::vector<std::uint8_t> bytes = AsBytes();
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // The low byte comes first: 0x51, 0x01 gives U+0151. The bound i + 1 keeps the second index
  // inside the vector.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return text;
}

void TWideMemoField::SetAsString(const std::u16string& value) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size() * 2);
  for (char16_t c : value) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  SetAsBytes(bytes);
}

Variant TWideMemoField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
