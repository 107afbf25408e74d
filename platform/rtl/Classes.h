#pragma once
// Root classes of the component model: every object that takes part in events or
// assignment derives from TObject; TPersistent adds assignment between objects.
#include <cstdint>
#include <functional>
#include <string>

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// The notify event: a handler that receives the object that fired it.
using TNotifyEvent = std::function<void(TObject* sender)>;

// The horizontal alignment of a text: of a field's value, of a control's caption.
enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// The line break of the system's texts (string lists, messages).
inline constexpr char16_t sLineBreak[] = u"\r\n";

class TPersistent : public TObject {
public:
  // Copies the content of source into this object. The default asks the source to
  // assign itself to this object and raises EConvertError when neither knows the other.
  virtual void Assign(const TPersistent* source);
  // The name used in error messages ("Form1.Table1").
  virtual std::u16string GetNamePath() const;
  // The class name shown in assignment errors.
  virtual std::u16string ClassName() const { return u"TPersistent"; }

protected:
  virtual void AssignTo(TPersistent* dest) const;
};
