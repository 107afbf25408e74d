#pragma once
// The master members of the filter builder family (see app/core/common/FilterBuilder.h): three
// condition rows, the connectors "And", "Or" and "Xor", the fields of their table; after
// "Beállít" the record display window's Label2 shows the records in view.
//
//   TForm45 authors -> Form46, TForm48 publishers -> Form49, TForm163 suppliers -> Form159,
//   TForm63 address book -> Form64
// The invoice member TForm183 writes no count: the invoice display and table view count their
// rows themselves when it closes.
#include "app/core/common/FilterBuilder.h"

class TForm45 : public TFilterBuilder {
public:
  TForm45();
  std::u16string ClassName() const override { return u"TForm45"; }
};
class TForm48 : public TFilterBuilder {
public:
  TForm48();
  std::u16string ClassName() const override { return u"TForm48"; }
};
class TForm163 : public TFilterBuilder {
public:
  TForm163();
  std::u16string ClassName() const override { return u"TForm163"; }
};
class TForm63 : public TFilterBuilder {
public:
  TForm63();
  std::u16string ClassName() const override { return u"TForm63"; }
};
class TForm183 : public TFilterBuilder {
public:
  TForm183();
  std::u16string ClassName() const override { return u"TForm183"; }
};
