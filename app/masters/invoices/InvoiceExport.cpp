/*
 * Drives the invoice export window: the constructor hands an InvoiceConfig to the shared export
 * window, which supplies the file writing, and this code supplies what is specific to invoices. A
 * CSV run goes through RunCsv, which writes up to three tables one after another and asks between
 * them. A TXT run calls InvoiceBlock for the current header row, which filters the item and link
 * tables down to that invoice. Both paths change the filters of shared data module tables, so
 * OnShow remembers those filters and OnClose puts them back.
 */
#include "app/masters/invoices/InvoiceExport.h"

#include <array>
#include <tuple>

#include "app/core/data/DataModule1.h"

TForm170* Form170 = nullptr;

namespace {

// Turns (header, field) pairs into export fields, leaving the middle member of TExportField empty
// because a CSV column needs only its heading and its source. The order of the pairs is the order
// of the columns in the file.
std::vector<TExportField> CsvFields(std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows) {
  std::vector<TExportField> fields;
  for (const auto& [header, field] : rows) fields.push_back({header, {}, field});
  return fields;
}

const std::vector<TExportField>& HeaderFields() {
  // Built once, on the first call, and shared from then on; the returned reference stays valid for
  // the rest of the program.
  static const auto fields = CsvFields(
      {{u"Szállító", u"SZALL"}, {u"Adószám", u"ADOSZ"}, {u"Bankszámla szám", u"BANKSZLA"}, {u"Ir. sz.", u"IRSZ"},
       {u"Település", u"TELEP"}, {u"Utca", u"UTCA"}, {u"Ház szám", u"HAZSZ"}, {u"Számla szám", u"SZLASZ"},
       {u"Számla kelte", u"SZLAKELET"}, {u"Teljesítés kelte", u"TKELET"}, {u"Fizetési határidő", u"FIZHI"},
       {u"Fizetési mód", u"FIZMOD"}, {u"Rendelés szám", u"RENDSZAM"}, {u"Szállítólevél szám", u"SZLEVSZ"},
       {u"Kereskedő azonosító", u"KERESKAZ"}, {u"Nettó összesen", u"SUMNETT"}, {u"ÁFA összesen", u"SUMAFA"},
       {u"Bruttó összesen", u"SUMBR"}});
  return fields;
}

const std::vector<TExportField>& ItemFields() {
  static const auto fields = CsvFields({{u"Szállító", u"SZALL"}, {u"Számla szám", u"SZLASZ"}, {u"Tétel szám", u"TETSZ"},
                                        {u"Cikkszám", u"CIKKSZ"}, {u"Megnevezés", u"MEGNEV"}, {u"Mennyiség", u"MENNY"},
                                        {u"Egységár", u"EGYSAR"}, {u"Nettó ár", u"NETTAR"}, {u"Áfa %", u"AFASZ"},
                                        {u"Áfa", u"AFA"}, {u"Bruttó ár", u"BRAR"}, {u"Megjegyzés", u"MEGJ"}});
  return fields;
}

const std::vector<TExportField>& LinkFields() {
  static const auto fields = CsvFields({{u"Szállító", u"SZALL"}, {u"Számla szám", u"SZLASZ"},
                                        {u"Tétel szám", u"TETSZ"}, {u"Társított könyv", u"TKONYV"}});
  return fields;
}

// One line of padded columns: (field, width, blanks after) of the current row.
using Column = std::tuple<const char16_t*, size_t, size_t>;
// Builds the line from the row the table stands on and does not move the cursor. The entry (IRSZ,
// 4, 5) with "7621" gives the four digits and five blanks, so the next column starts at position
// 9, under its heading. A value longer than its width is not cut, and pushes the later columns to
// the right.
std::u16string Columns(const TDataSet& table, std::initializer_list<Column> columns) {
  std::u16string line;
  for (const auto& [field, width, gap] : columns)
    line += PadToWidth(table.FieldByName(field)->AsString(), width) + std::u16string(gap, u' ');
  return line;
}

// The block of the current invoice, its items and links selected by its key.
void InvoiceBlock(TExportWindow&, std::vector<std::u16string>& lines) {
  TDataModule1& m = *DataModule1;
  const TQdbTable& h = m.tbl_SZLA;
  // Assigning replaces whatever the caller left in lines; the items and links are appended further
  // down. Widths and gaps have to match the heading text above each row: SZALL takes 40 + 2
  // characters, so the next heading starts at position 42.
  lines = {u"Szállító                                  Adószám        Bankszámla szám           ",
           Columns(h, {{u"SZALL", 40, 2}, {u"ADOSZ", 13, 2}, {u"BANKSZLA", 26, 0}}),
           u"",
           u"Ir. sz.  Település                                 Utca                       Ház szám ",
           Columns(h, {{u"IRSZ", 4, 5}, {u"TELEP", 40, 2}, {u"UTCA", 25, 2}, {u"HAZSZ", 10, 0}}),
           u"",
           u"Számla szám           Számla kelte  Teljesítés kelte  Fizetési határidő",
           Columns(h, {{u"SZLASZ", 20, 2}, {u"SZLAKELET", 10, 4}, {u"TKELET", 10, 8}, {u"FIZHI", 10, 0}}),
           u"",
           u"Fizetés módja         Rendelés szám         Szállítólevél szám    Kereskedő azonosító",
           Columns(h, {{u"FIZMOD", 20, 2}, {u"RENDSZAM", 20, 2}, {u"SZLEVSZ", 20, 2}, {u"KERESKAZ", 10, 0}}),
           u"",
           u"Nettó össesen  ÁFA összesn  Bruttó összesen",
           Columns(h, {{u"SUMNETT", 15, 0}, {u"SUMAFA", 13, 0}, {u"SUMBR", 20, 0}}),
           u"",
           u"",
           u"Számla tételek",
           std::u16string(14, u'-'),
           u"",
           u"Tét. sz.  Cikkszám         Megnevezés                                Menny.  Egység ár  Nettó ár   ÁFA%  "
           u"ÁFA        Bruttó ár  Megjegyzés"};
  const std::u16string key = InvoiceKeyFilter(h.FieldByName(u"SZALL")->AsString(), h.FieldByName(u"SZLASZ")->AsString());
  // Filters one detail table to this invoice and goes to its first row. The filter is left on
  // afterwards, and the next invoice replaces it with its own key.
  const auto select = [&key](TQdbTable& table) {
    table.SetFilter(key);
    table.SetFiltered(true);
    table.First();
  };
  TQdbTable& items = m.tbl_SZLA_Tet;
  // An invoice without items adds no line here, but its headings and the closing rule are still
  // written.
  for (select(items); !items.Eof(); items.Next())
    lines.push_back(Columns(items, {{u"TETSZ", 10, 0}, {u"CIKKSZ", 17, 0}, {u"MEGNEV", 42, 0}, {u"MENNY", 8, 0},
                                    {u"EGYSAR", 11, 0}, {u"NETTAR", 11, 0}, {u"AFASZ", 6, 0}, {u"AFA", 11, 0},
                                    {u"BRAR", 11, 0}, {u"MEGJ", 20, 0}}));
  lines.insert(lines.end(), {u"", u"", u"Számla tételekhez társított könyvek", std::u16string(35, u'-'), u"",
                             u"Tét. sz.  Társított könyv"});
  TQdbTable& links = m.tbl_SZLA_Tet_Ktars;
  for (select(links); !links.Eof(); links.Next())
    lines.push_back(Columns(links, {{u"TETSZ", 10, 0}, {u"TKONYV", 60, 0}}));
  lines.insert(lines.end(), {u"", u"", std::u16string(147, u'_'), u"", u""});
}

TExportConfig InvoiceConfig() {
  TExportConfig config;
  config.caption = u" Számla adatok exportálása:";
  // The data module is looked up when the window asks for its table, not when the configuration is
  // built, so a window made before the data module simply gets null at that moment.
  config.table = [] { return DataModule1 != nullptr ? &DataModule1->tbl_SZLA : nullptr; };
  config.source = [] { return DataModule1 != nullptr ? &DataModule1->dsr_SZLA : nullptr; };
  config.txtTail = InvoiceBlock;
  config.csvType = u"CSV állomány.";
  config.fileGroup = u" Létrehozandó állomány ";
  config.ruleWidth = 0;
  config.filterIndex = 1;
  return config;
}

}  // namespace

std::u16string PadToWidth(std::u16string_view text, size_t width) {
  std::u16string padded(text);
  // Only ever lengthens: resize on a longer text would cut it, hence the test. Width counts UTF-16
  // units.
  if (padded.size() < width) padded.resize(width, u' ');
  return padded;
}

std::u16string SuffixedFileName(std::u16string_view name, std::u16string_view suffix) {
  const size_t slash = name.rfind(u'/');
  size_t dot = name.rfind(u'.');
  // A dot before the last slash belongs to a folder, so "/d.x/szamla" counts as having no
  // extension and the suffix goes at the end. With several dots the last one decides: "a.b.csv"
  // becomes "a.b_Tet.csv".
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) dot = name.size();
  return std::u16string(name.substr(0, dot)) + std::u16string(suffix) + std::u16string(name.substr(dot));
}

TForm170::TForm170() : TExportWindow(InvoiceConfig()) {
  SetName(u"Form170");
  // This member's controls carry their own names: the name, type, done-count and
  // percentage labels, and "Indul" and "Befejezés" swapped.
  const std::array<std::pair<TComponent*, const char16_t*>, 8> names{{{&Label5, u"Label7"},
                                                                      {&Label11, u"Label8"},
                                                                      {&Label7, u"Label10"},
                                                                      {&Label9, u"Label12"},
                                                                      {&Label12, u"Label5"},
                                                                      {&Label10, u"Label11"},
                                                                      {&Label8, u"Label9"},
                                                                      {&BitBtn1, u"BitBtn2"}}};
  // Renamed in two passes because the new names are still held by other controls of the group.
  // Everything first gets a trailing "_", which frees the plain names; BitBtn2 then takes
  // "BitBtn1", and the last pass gives out the final names.
  for (const auto& [control, name] : names) control->SetName(control->Name() + u"_");
  BitBtn2.SetName(u"BitBtn1");
  for (const auto& [control, name] : names) control->SetName(name);
  OnShow = [this](TObject* sender) {
    const TQdbTable& items = DataModule1->tbl_SZLA_Tet;
    const TQdbTable& links = DataModule1->tbl_SZLA_Tet_Ktars;
    // Taken before FormShow and before an export can touch the filters, so these are the values
    // the other windows left.
    items_ = {items.Filter(), items.Filtered()};
    links_ = {links.Filter(), links.Filtered()};
    FormShow(sender);
  };
  OnClose = [this](TObject*, TCloseAction&) {
    TQdbTable& items = DataModule1->tbl_SZLA_Tet;
    TQdbTable& links = DataModule1->tbl_SZLA_Tet_Ktars;
    items.SetFilter(items_.text);
    items.SetFiltered(items_.on);
    links.SetFilter(links_.text);
    links.SetFiltered(links_.on);
  };
}

bool TForm170::Ask(const std::u16string& question) {
  return Application->MessageBox(question, u"Folytatás:", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TForm170::RunCsv() {
  TDataModule1& m = *DataModule1;
  // A false result, such as an overwrite that was declined, ends the run before a question about
  // the details is asked.
  if (!WriteFile(m.tbl_SZLA, HeaderFields(), true)) return;
  bool more = false;
  if (Ask(u"Számla adatok exportálása elkészült ! Kívánja exportálni a számla tételeket is ?")) {
    // WriteFile is given no name, so the caption of Label5 has to change before the call. The
    // suffix stays on afterwards.
    Label5.SetCaption(SuffixedFileName(Label5.Caption(), u"_Tet"));
    // Every item, not only those of the invoice another window selected.
    m.tbl_SZLA_Tet.SetFiltered(false);
    if (WriteFile(m.tbl_SZLA_Tet, ItemFields(), true)) {
      if (!Ask(u"Számla tétel adatok exportálása elkészült ! Kívánja exportálni a tételekhez társított könyvek "
               u"adatait is ?"))
        return;
      // Saying yes after the items already answers the question about the links, so the one below
      // is skipped. It is asked when the items were declined or their file was not written.
      more = true;
    }
  }
  if (!more && !Ask(u"Kívánja exportálni a számla tételekhez társított könyvek adatait is ?")) return;
  // Builds on the caption as it now stands: after the items the name is "szamla_Tet_Ktars.csv",
  // without them "szamla_Ktars.csv".
  Label5.SetCaption(SuffixedFileName(Label5.Caption(), u"_Ktars"));
  m.tbl_SZLA_Tet_Ktars.SetFiltered(false);
  WriteFile(m.tbl_SZLA_Tet_Ktars, LinkFields(), true);
}
