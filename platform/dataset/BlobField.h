#pragma once
// Blob fields: values that do not travel through the native record buffer but through
// the data set's blob streams (CreateBlobStream). TBlobField serves binary blobs
// (also formatted memos, typed binary and OLE columns), TMemoField 8-bit text (code page
// 1252), TWideMemoField UTF-16 text and TGraphicField pictures.
#include <cstdint>
#include <vector>

#include "platform/dataset/Field.h"

class TStream;

class TBlobField : public TField {
public:
  explicit TBlobField(TComponent* owner);
  bool IsBlob() const override { return true; }
  // Accepts the blob kinds (blob, memo, graphic, formatted memo, OLE, typed binary).
  void SetFieldType(TFieldType value) override;
  TFieldType BlobType() const { return DataType(); }
  // Set when the value was written since the record was read.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool IsNull() const override;
  int BlobSize() const;

  // The whole value as bytes.
  std::vector<std::uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<std::uint8_t>& bytes);
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  // Texts are the value's bytes read as code page 1252.
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  // A byte array (null for an empty value); memo fields answer a string.
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void Assign(const TPersistent* source) override;
  // Writes an empty value through a write stream.
  void Clear() override;
  std::u16string ClassName() const override { return u"TBlobField"; }

protected:
  TBlobField(TComponent* owner, TFieldType type);
  std::u16string GetText(bool displayText) const override;

private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
public:
  explicit TMemoField(TComponent* owner);
  Variant AsVariant() const override;
  std::u16string ClassName() const override { return u"TMemoField"; }
};

class TWideMemoField : public TBlobField {
public:
  explicit TWideMemoField(TComponent* owner);
  // The value's bytes are UTF-16 (little-endian); an odd last byte is ignored.
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::u16string AsWideString() const override { return AsString(); }
  void SetAsWideString(const std::u16string& value) override { SetAsString(value); }
  Variant AsVariant() const override;
  std::u16string ClassName() const override { return u"TWideMemoField"; }
};

class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(TComponent* owner);
  std::u16string ClassName() const override { return u"TGraphicField"; }
};
