/*
 * Gives the filter builder windows their configuration; building the condition and setting the
 * filter are left to the TFilterBuilder base. The four master windows take their field list from a
 * MasterRecord through MasterFilter, while the invoice window writes its list out. The table is
 * handed over as a function, so it is looked up each time the base calls for it.
 */
#include "app/masters/searches/FilterForms.h"

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterRecords.h"

namespace {

// By the VCL convention the text before the bar is the short hint and the text after it the long
// one; a hint without a bar serves as both.
constexpr char16_t kApply[] = u"Megadott szűrési feltétel beállítása !";
constexpr char16_t kApplyShort[] = u"Szűrés|Megadott szűrési feltétel beállítása !";
constexpr char16_t kReset[] = u"Szűrési beállítások elvetése !";
constexpr char16_t kResetShort[] = u"Alaphelyzet|Szűrési beállítások elvetése !";

// record is kept by reference inside config.table, so it must live as long as the window; a
// temporary would leave the function dangling.
TFilterBuilderConfig MasterFilter(std::u16string caption, const masters::MasterRecord& record,
                                  std::u16string countWindow, std::u16string applyHint, std::u16string resetHint) {
  TFilterBuilderConfig config;
  config.caption = std::move(caption);
  // Every text field of the table; the biography memo is not offered.
  for (const masters::MasterField& field : record.fields)
    if (field.maxLength > 0) config.fields.push_back({std::u16string(field.caption), std::u16string(field.name)});
  // Yields null while there is no data module, so the caller has to check before using the table.
  config.table = [&record]() -> TDataSet* { return DataModule1 != nullptr ? &record.Table() : nullptr; };
  config.countWindow = std::move(countWindow);
  config.countLabel = u"Label2";
  config.rows = 3;
  config.connectors = {u"And", u"Or", u"Xor"};
  config.applyHint = std::move(applyHint);
  config.resetHint = std::move(resetHint);
  return config;
}

}  // namespace

TForm45::TForm45()
    : TFilterBuilder(MasterFilter(u" Szerző törzs szűrése:", masters::Authors(), u"TForm46", kApply, kResetShort)) {
  SetName(u"Form45");
}
TForm48::TForm48()
    : TFilterBuilder(
          MasterFilter(u" Kiadó törzs szűrése:", masters::Publishers(), u"TForm49", kApplyShort, kResetShort)) {
  SetName(u"Form48");
}
TForm163::TForm163()
    : TFilterBuilder(MasterFilter(u" Szállító törzs szűrése:", masters::Suppliers(), u"TForm159", kApply, kReset)) {
  SetName(u"Form163");
}
TForm63::TForm63()
    : TFilterBuilder(MasterFilter(u" Címtár szűrése:", masters::AddressBook(), u"TForm64", kApplyShort, kResetShort)) {
  SetName(u"Form63");
}

// The lambda is called on the spot, as the base needs a finished configuration before the
// constructor body runs. countWindow and countLabel stay unset, so this member names no window to
// write a count to.
TForm183::TForm183() : TFilterBuilder([] {
  TFilterBuilderConfig config;
  config.caption = u" Számla adatok szűrése:";
  // The invoice builder's own captions ("Ir. sz.", "Áfa összesen").
  config.fields = {{u"Szállító", u"SZALL"},        {u"Adószám", u"ADOSZ"},
                   {u"Bankszámla szám", u"BANKSZLA"}, {u"Ir. sz.", u"IRSZ"},
                   {u"Település", u"TELEP"},         {u"Utca", u"UTCA"},
                   {u"Ház szám", u"HAZSZ"},          {u"Számla szám", u"SZLASZ"},
                   {u"Számla kelte", u"SZLAKELET"},  {u"Teljesítés kelte", u"TKELET"},
                   {u"Fizetési határidő", u"FIZHI"}, {u"Fizetés módja", u"FIZMOD"},
                   {u"Rendelés szám", u"RENDSZAM"},  {u"Szállítólevél szám", u"SZLEVSZ"},
                   {u"Kereskedő azonosító", u"KERESKAZ"}, {u"Nettó összesen", u"SUMNETT"},
                   {u"Áfa összesen", u"SUMAFA"},     {u"Bruttó összesen", u"SUMBR"}};
  config.table = []() -> TDataSet* { return DataModule1 != nullptr ? &DataModule1->tbl_SZLA : nullptr; };
  config.rows = 3;
  config.connectors = {u"And", u"Or", u"Xor"};
  config.applyHint = kApply;
  config.resetHint = kReset;
  return config;
}()) {
  SetName(u"Form183");
}
