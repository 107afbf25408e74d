/*
 * Supplies the configurations that turn the general export window into the author, publisher and
 * supplier exports. Each constructor lists its fields, wraps them in a configuration with the
 * table and data source to read, and hands that to the TExportWindow base. The author export goes
 * further, adding a memo tail to the text block and another starting file filter.
 */
#include "app/masters/masterdata/MasterDataExports.h"

#include <tuple>

#include "app/core/data/DataModule1.h"

// These start as null, and the constructors below do not set them.
TForm103* Form103 = nullptr;
TForm104* Form104 = nullptr;
TForm154* Form154 = nullptr;

namespace {

constexpr std::u16string_view kCsvType = u"CSV állomány.";

using FieldRow = std::tuple<const char16_t*, const char16_t*, const char16_t*>;

// The fields of an export: CSV header, TXT name (padded to labelWidth) and field name.
std::vector<TExportField> Fields(std::initializer_list<FieldRow> rows, size_t labelWidth) {
  std::vector<TExportField> fields;
  // Only the TXT name is padded; the CSV header stays as given. The widths used below are the
  // longest name plus three characters for the separator: Elhalálozott has 12 letters, which gives
  // 15.
  for (const auto& [header, name, field] : rows) fields.push_back({header, ExportLabel(name, labelWidth), field});
  return fields;
}

// A member over one master table of the data module.
TExportConfig MasterConfig(std::u16string caption, std::vector<TExportField> fields, TQdbTable TDataModule1::*table,
                           TDataSource TDataModule1::*source, size_t ruleWidth = 96, std::u16string fileGroup = {}) {
  TExportConfig config;
  config.ruleWidth = ruleWidth;
  config.fileGroup = std::move(fileGroup);
  config.caption = std::move(caption);
  config.fields = std::move(fields);
  // The member pointer is resolved at each call, not now, so a window can be configured before the
  // data module exists. Until then the callers get null.
  config.table = [table] { return DataModule1 != nullptr ? &(DataModule1->*table) : nullptr; };
  config.source = [source] { return DataModule1 != nullptr ? &(DataModule1->*source) : nullptr; };
  config.csvType = kCsvType;
  config.filterIndex = 1;
  return config;
}

// Starts from the common configuration and overrides what differs for authors; the rule keeps its
// default width of 96.
TExportConfig AuthorsConfig() {
  TExportConfig config = MasterConfig(u" Szerző adatok exportálása:",
                                      Fields({{u"Szerző", u"Szerző", u"SZERZ"},
                                              {u"Nemzetiség", u"Nemzetiség", u"NEMZ"},
                                              {u"Született", u"Született", u"SZEV"},
                                              {u"Elhalálozott", u"Elhalálozott", u"ELHEV"}},
                                             15),
                                      &TDataModule1::tbl_SZ_torzs, &TDataModule1::dsr_SZ_torzs);
  config.memoField = u"ELETRAJZ";
  // The biography is not among the fields, so it appears in the text block and not as a CSV
  // column. Its label is padded to the same 15 as the fields, which keeps the colons aligned.
  config.txtTail = [](TExportWindow& window, std::vector<std::u16string>& lines) {
    lines = window.MemoLines(ExportLabel(u"Leírás", 15));
  };
  // Replaces the common value 1, so the save dialog starts under the text filter.
  config.filterIndex = 2;
  return config;
}

}  // namespace

TForm103::TForm103() : TExportWindow(AuthorsConfig()) {
  SetName(u"Form103");
  DBMemo1.SetWidth(513);
}
// The order of the rows is the order of both the CSV columns and the text lines. The longest name,
// Település, has 9 letters, hence the width 12.
TForm104::TForm104()
    : TExportWindow(MasterConfig(u" Kiadó adatok exportálása:",
                                 Fields({{u"Kiadó", u"Kiadó", u"KIADO"}, {u"Ir. szám", u"Ir. szám", u"IRSZ"},
                                         {u"Település", u"Település", u"TELEP"}, {u"Utca", u"Utca", u"UTCA"},
                                         {u"Ház szám", u"Ház szám", u"HAZSZ"}, {u"Telefon", u"Tel.", u"TEL"},
                                         {u"Fax", u"Fax", u"FAX"}, {u"E-mail", u"E-mail", u"EMAIL"},
                                         {u"Internet", u"Internet", u"WWW"}},
                                        12),
                                 &TDataModule1::tbl_KA_torzs, &TDataModule1::dsr_KA_torzs, 71)) {
  SetName(u"Form104");
}

// Bankszámla szám has 15 characters, hence the width 18. Some rows use a different name in each
// format, such as Adószám in the CSV header and Adó szám in the text block.
TForm154::TForm154()
    : TExportWindow(MasterConfig(
          u" Szállító adatok exportálása:",
          Fields({{u"Név", u"Név", u"SZALL"}, {u"Adószám", u"Adó szám", u"ADOSZ"},
                  {u"Bankszámla szám", u"Bankszámla szám", u"BANKSZLA"}, {u"Ir. szám", u"Ir. szam", u"IRSZ"},
                  {u"Település", u"Település", u"TELEP"}, {u"Utca", u"Utca", u"UTCA"}, {u"Ház szám", u"Ház szám", u"HAZSZ"},
                  {u"Telefon", u"Tel.", u"TEL"}, {u"Fax", u"Fax", u"FAX"}, {u"E-mail", u"E-mail", u"EMAIL"},
                  {u"Internet", u"Internet", u"WWW"}},
                 18),
          &TDataModule1::tbl_Szall_torzs, &TDataModule1::dsr_Szall_torzs, 71, u" Létrehozandó állomány ")) {
  SetName(u"Form154");
}
