#pragma once
// The field classes of the dataset components:
//   TQdbStringField, TQdbWideStringField  for a link column AsInteger is the target's record
//                                         id (read and written directly in the record image)
//   TQdbLargeIntField                     a variant becomes a 64-bit integer
//   TQdbBlobField                         AsWideString reads and writes the value as UTF-16;
//                                         for a wide-memo column AsString and AsVariant go
//                                         through it
#include <cstdint>
#include <string>

#include "platform/dataset/BlobField.h"
#include "platform/dataset/FieldClasses.h"

class TQdbStringField : public TStringField {
public:
  explicit TQdbStringField(TComponent* owner) : TStringField(owner) {}
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::u16string ClassName() const override { return u"TQdbStringField"; }
};

class TQdbWideStringField : public TWideStringField {
public:
  explicit TQdbWideStringField(TComponent* owner) : TWideStringField(owner) {}
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::u16string ClassName() const override { return u"TQdbWideStringField"; }
};

class TQdbLargeIntField : public TLargeintField {
public:
  explicit TQdbLargeIntField(TComponent* owner) : TLargeintField(owner) {}
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TQdbLargeIntField"; }
};

class TQdbBlobField : public TBlobField {
public:
  explicit TQdbBlobField(TComponent* owner) : TBlobField(owner) {}
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& value) override;
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TQdbBlobField"; }

private:
  bool IsWideMemo() const;
};
