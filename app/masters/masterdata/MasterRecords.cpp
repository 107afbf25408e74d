/*
 * Holds the table descriptions from which the windows build their edits, and the frame and count
 * text they share. Each description is a function-local static, built on its first call and
 * returned by reference, so a window may keep that reference for its whole life. It stores
 * pointers to members rather than objects, so building one does not touch DataModule1; Table() and
 * Source() do so when called.
 */
#include "app/masters/masterdata/MasterRecords.h"

#include "app/core/common/TextUtils.h"

namespace masters {
namespace {

// The address fields that publishers, suppliers and the address book share.
std::vector<MasterField> WithAddress(std::vector<MasterField> fields) {
  // These follow the table's own fields, so IRSZ is edit 2 for publishers, 3 for the address book
  // and 4 for suppliers. The modify forms give those positions as numbers; a field put in before
  // them shifts the numbers.
  const MasterField address[] = {
      {u"IRSZ", u"Ir. szám", 4}, {u"TELEP", u"Település", 40}, {u"UTCA", u"Utca", 25},
      {u"HAZSZ", u"Ház szám", 10}, {u"TEL", u"Telefon", 15},    {u"FAX", u"Fax", 15},
      {u"EMAIL", u"E-mail", 30},  {u"WWW", u"Internet", 40},
  };
  fields.insert(fields.end(), std::begin(address), std::end(address));
  return fields;
}

}  // namespace

const MasterRecord& Authors() {
  static const MasterRecord record{&TDataModule1::tbl_SZ_torzs,
                                   &TDataModule1::dsr_SZ_torzs,
                                   u"SZERZ",
                                   {{u"SZERZ", u"Szerző", 30},
                                    {u"NEMZ", u"Nemzetiség", 20},
                                    {u"SZEV", u"Született", 4},
                                    {u"ELHEV", u"Elhalálozott", 4},
                                    {u"ELETRAJZ", u"Életrajz", 0}}};
  return record;
}

const MasterRecord& Publishers() {
  static const MasterRecord record{&TDataModule1::tbl_KA_torzs, &TDataModule1::dsr_KA_torzs, u"KIADO",
                                   WithAddress({{u"KIADO", u"Kiadó", 40}})};
  return record;
}

const MasterRecord& Suppliers() {
  static const MasterRecord record{
      &TDataModule1::tbl_Szall_torzs, &TDataModule1::dsr_Szall_torzs, u"SZALL",
      WithAddress({{u"SZALL", u"Szállító", 40}, {u"ADOSZ", u"Adószám", 13}, {u"BANKSZLA", u"Bankszámla szám", 26}})};
  return record;
}

const MasterRecord& AddressBook() {
  static const MasterRecord record{&TDataModule1::tbl_Cimtar, &TDataModule1::dsr_Cimtar, u"NEV",
                                   WithAddress({{u"NEV", u"Név", 40}, {u"TIP", u"Típus", 15}})};
  return record;
}

std::u16string CountText(TQdbTable& table) { return DecimalText(table.RecordCount()); }

void SetUpWindow(TForm& form, std::u16string_view className, std::u16string_view caption) {
  // Drops the first character, TForm134 to Form134; an empty name would make substr throw.
  form.SetName(std::u16string(className.substr(1)));
  form.SetCaption(caption);
  form.SetBorderStyle(TFormBorderStyle::bsSingle);
  form.SetBorderIcons(biSystemMenu | biMinimize);
  form.SetPosition(poScreenCenter);
  form.SetShowHint(true);
}

}  // namespace masters
