/*
 * Gives the generic filter builder what is particular to books: the caption, the filterable
 * fields, the table and the label for the count. Building the conditions is left to the base
 * class.
 */
#include "app/core/books/Form54.h"

#include "app/core/data/DataModule1.h"

TForm54* Form54 = nullptr;

const std::vector<TFilterField>& BookFilterFields() {
  static const std::vector<TFilterField> fields{
      {u"Típus", u"TIP", false},         {u"Kategória", u"KAT", false},    {u"Keresőszó", u"KSZO", false},
      {u"Cím", u"CIM", false},           {u"Szerző", u"SZERZ", false},     {u"Kiadás", u"KIADAS", true},
      {u"Kiadás éve", u"KEV", true},     {u"Kötetek száma", u"KOTSZ", true}, {u"ISBN", u"ISBN", false},
      {u"Nyelv", u"NYELV", false},       {u"Old. száma", u"OLDSZ", true},  {u"Média", u"MEDIA", false},
      {u"Megjegyzés", u"MEGJ", false},   {u"Besz.-i Ár", u"BAR", true},    {u"Ár", u"AR", true},
      {u"Érték", u"ERT", true},          {u"Állapot", u"ALLAPOT", true},   {u"Kiadó", u"KIADO", false},
      {u"Megtalálható", u"MEGT", false}, {u"Tárolás dátuma", u"TARDAT", false}, {u"Felvevő", u"FELVEV", false},
  };
  return fields;
}

// The table is passed as a function, so DataModule1 is read when the table is asked for, not when
// the form is built; while the module is null the function yields nullptr.
TForm54::TForm54()
    : TFilterBuilder({.caption = u" E-Könyv adatok szűrése:",
                      .fields = BookFilterFields(),
                      .table = [] { return DataModule1 != nullptr ? &DataModule1->tbl_K_data : nullptr; },
                      .countWindow = u"TForm14",
                      .countLabel = u"Label2"}) {
  SetName(u"Form54");
}
