/*
 * Describes the master-data, address book and invoice reports as data and builds report objects
 * from those descriptions. Helper functions return lists of items placed in mm, which Layouts
 * joins into one description per template number. The TMasterReport constructor turns a
 * description into a title band, the described bands and a page footer, then queues BindData,
 * which connects the printed fields to tables once DataModule1 exists. Descriptions name tables by
 * member pointer, so they can be built before there is a data module.
 */
#include "app/reports/MasterReports.h"

#include <map>
#include <utility>

#include "app/core/data/DataModule1.h"
#include "app/reports/ReportTemplates.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

namespace {

using TKind = TReportItem::TKind;
using TItems = std::vector<TReportItem>;
using TTable = TQdbTable TDataModule1::*;

constexpr double kBandWidth = 190;
// AddBand subtracts title and footer from this to size a band of height 0: 277 - 11 - 11 = 255 mm
// without a subtitle, 249 mm with one.
constexpr double kPageHeight = 277;  // between the top and bottom margins
constexpr double kFooterHeight = 11;
constexpr TFontStyles kBI = fsBold | fsItalic;
constexpr TFontStyles kBIU = fsBold | fsItalic | fsUnderline;

TReportItem Text(std::u16string caption, double left, double top, TFontStyles style = 0) {
  return {.text = std::move(caption), .left = left, .top = top, .style = style, .name = {}};
}
TReportItem Field(std::u16string field, double left, double top, double width = 0, TFontStyles style = 0) {
  return {.kind = TKind::Field, .text = std::move(field), .left = left, .top = top, .width = width, .style = style,
          .name = {}};
}
// A rule of one character repeated, cut at its width.
TReportItem Rule(char16_t c, double left, double top, double width) {
  // The 200 characters must outrun the widest rule, 185 mm, so each has to be wider than 0.925 mm;
  // a much smaller font would leave the rule short.
  return {.text = std::u16string(200, c), .left = left, .top = top, .width = width, .name = {}};
}
TItems operator+(TItems a, const TItems& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Labels at `labelLeft`, values at `valueLeft`, one row per pair from `top`, `step` apart.
TItems Rows(const std::vector<std::pair<std::u16string, std::u16string>>& rows, double labelLeft, double valueLeft,
            double top, double step, TFontStyles labelStyle = 0) {
  TItems items;
  for (const auto& [label, field] : rows) {
    items.push_back(Text(label, labelLeft, top, labelStyle));
    items.push_back(Field(field, valueLeft, top));
    top += step;
  }
  return items;
}

// A record sheet's detail band has no height of its own: it fills the page between title and
// footer, so every record takes a page.
// The band of a record sheet: labels bold at 2 mm, values at `valueLeft`, 6 mm apart from 12 mm.
TReportBandLayout Sheet(const std::vector<std::pair<std::u16string, std::u16string>>& rows, double valueLeft) {
  // Height 0 is the mark AddBand replaces by the free page height. The table stays null, so the
  // values come from the report's own data set.
  return {rbDetail, 0, Rows(rows, 2, valueLeft, 12, 6, fsBold)};
}

// The author block of the full author list and the author sheet.
TReportBandLayout AuthorSheet() {
  TItems items{Text(u"Szerző:", 2, 12, fsBold),     Field(u"SZERZ", 25, 12),  Text(u"Nemzetiség:", 2, 18, fsBold),
               Field(u"NEMZ", 25, 18),              Text(u"Született:", 2, 24, fsBold), Field(u"SZEV", 25, 24),
               Text(u"Elhalálozott:", 42, 24, fsBold), Field(u"ELHEV", 66, 24), Text(u"Életrajz:", 2, 30, fsBold)};
  items.push_back({.kind = TKind::Box, .text = u"ELETRAJZ", .left = 25, .top = 30, .width = 161, .height = 220, .name = {}});
  return {rbDetail, 0, items};
}

// Contact rows: labels at 4 mm, values at 19 mm, at the given tops.
TItems ContactRowsAt(const std::vector<double>& tops, const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  TItems items;
  // Runs over `rows` without checking `tops`, which must have at least as many entries.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    items.push_back(Text(rows[i].first, 4, tops[i]));
    items.push_back(Field(rows[i].second, 19, tops[i]));
  }
  return items;
}

// ---- the invoice blocks ----------------------------------------------------------------

// Where an invoice value prints: a field of the invoice, or (the invoice sheet) the label its
// caller fills.
struct TInvoiceValues {
  bool labels = false;
  // Lets one block of layout code serve both uses: the same call gives a data field SUMBR in the
  // lists and a label named QRLabel51 on the invoice sheet.
  TReportItem operator()(std::u16string field, std::u16string label, double left, double top, double width,
                         TFontStyles style = 0, TAlignment alignment = TAlignment::taLeftJustify) const {
    TReportItem item = Field(std::move(field), left, top, width, style);
    item.alignment = alignment;
    if (labels) {
      // Replaces the field name set above. The text is copied from item.name because `label` has
      // already been moved from; until the caller fills it, the label holds its own name.
      item.kind = TKind::Filled;
      item.name = std::move(label);
      item.text = item.name;
    }
    return item;
  }
};

// The two rows of captions with their values under them.
TItems InvoiceCaptions(const TInvoiceValues& value, double top1, double values1, double top2, double values2) {
  // Both rows share the lefts 2, 53, 99 and 148, so each value stands under its caption. The
  // invoice sheet's caller finds the labels by these names, so a renamed one would no longer be
  // filled.
  return {Text(u"Számla száma", 2, top1, fsBold),        Text(u"Számla kelte", 53, top1, fsBold),
          Text(u"Teljesítés kelte", 99, top1, fsBold),   Text(u"Fizetési határidő", 148, top1, fsBold),
          value(u"SZLASZ", u"QRLabel14", 2, values1, 48),  value(u"SZLAKELET", u"QRLabel16", 53, values1, 22),
          value(u"TKELET", u"QRLabel18", 99, values1, 25), value(u"FIZHI", u"QRLabel20", 148, values1, 28),
          Text(u"Fizetés módja", 2, top2, fsBold),       Text(u"Rendelés szám", 53, top2, fsBold),
          Text(u"Szállítólevél szám", 99, top2, fsBold), Text(u"Kereskedő azonosító", 148, top2, fsBold),
          value(u"FIZMOD", u"QRLabel22", 2, values2, 48),  value(u"RENDSZAM", u"QRLabel24", 53, values2, 45),
          value(u"SZLEVSZ", u"QRLabel26", 99, values2, 47), value(u"KERESKAZ", u"QRLabel28", 148, values2, 38)};
}

// Supplier, tax number and account.
TItems InvoiceSupplier(const TInvoiceValues& value) {
  TReportItem supplier = value(u"SZALL", u"QRLabel5", 17, 4, 170);
  if (value.labels) supplier.style = fsItalic;
  return {Text(u"Szállító:", 2, 4, fsBold),        supplier,
          Text(u"Adószám:", 2, 11),                value(u"ADOSZ", u"QRLabel7", 19, 11, 53),
          Text(u"Bankszámla szám:", 74, 11),       value(u"BANKSZLA", u"QRLabel9", 105, 11, 81)};
}

// The header block of the invoice lists.
TItems InvoiceHeader() {
  const TInvoiceValues field;
  return InvoiceSupplier(field) +
         TItems{Text(u"Ir. sz.:", 2, 17), Field(u"IRSZ", 13, 17, 13), Text(u"Település:", 30, 17),
                Field(u"TELEP", 47, 17, 140), Text(u"Utca:", 2, 23), Field(u"UTCA", 12, 23, 73),
                Text(u"Ház szám:", 89, 23), Field(u"HAZSZ", 107, 23, 80), Rule(u'-', 2, 28, 184)} +
         InvoiceCaptions(field, 32, 37, 44, 49);
}

// The totals at `top`; the "=" rule `rule` mm below it (none: 0).
TItems InvoiceTotals(const TInvoiceValues& value, double top, bool underline, double rule) {
  const TFontStyles brutto = underline ? kBIU : kBI;
  TItems items{Text(u"Nettó össz.:", 6, top, fsBold),
               value(u"SUMNETT", u"QRLabel46", 26, top, 37, kBI, TAlignment::taRightJustify),
               Text(u"ÁFA össz.:", 68, top, fsBold),
               value(u"SUMAFA", u"QRLabel49", 86, top, 37, kBI, TAlignment::taRightJustify),
               Text(u"Bruttó össz.:", 127, top, underline ? fsBold | fsUnderline : fsBold),
               value(u"SUMBR", u"QRLabel51", 148, top, 37, brutto, TAlignment::taRightJustify)};
  if (rule > 0) items.push_back(Rule(u'=', 2, top + rule, 185));
  return items;
}

// A heading at 2 mm with its dashed rule.
TItems Heading(const std::u16string& text, double top, double ruleLeft, double ruleWidth) {
  // The rule shares the line with the text, so `ruleLeft` has to clear the text's end. The
  // callers' pairs all reach 187 mm: 28 + 159, 36 + 151, 63 + 124.
  return {Text(text, 2, top, fsBold), Rule(u'-', ruleLeft, top, ruleWidth)};
}

// One column described once for two uses: Headings prints `heading` and ColumnRows prints `field`,
// both at `left`, which keeps them in line. Width and alignment reach the field only.
struct TColumn {
  const char16_t* heading;
  const char16_t* field;
  double left, width;
  TAlignment alignment = TAlignment::taLeftJustify;
};

// Cells stand 1 mm apart, except that MENNY starts at 98 mm, exactly where MEGNEV ends (47 + 51).
// Widening a column means moving those after it.
std::vector<TColumn> ItemColumns(TAlignment vatAlignment) {
  return {{u"T. sz.", u"TETSZ", 2, 8, TAlignment::taCenter}, {u"Cikkszám", u"CIKKSZ", 11, 35},
          {u"Megnevezés", u"MEGNEV", 47, 51},                 {u"Menny.", u"MENNY", 98, 13},
          {u"Egys. ár", u"EGYSAR", 112, 13},                  {u"Nettó ár", u"NETTAR", 126, 13},
          {u"ÁFA %", u"AFASZ", 140, 9, vatAlignment},         {u"ÁFA", u"AFA", 150, 13},
          {u"Bruttó ár", u"BRAR", 164, 13}};
}
// Filled during static initialisation, so a layout must not be requested from another translation
// unit's static initialiser, which may run first.
const std::vector<TColumn> kLinkColumns{{u"T. sz.", u"TETSZ", 2, 8, TAlignment::taCenter},
                                        {u"Társított könyv", u"TKONYV", 11, 176}};

// Column headings (8 point bold) at `top`, or the row of their fields (8 point).
TItems Headings(const std::vector<TColumn>& columns, double top) {
  TItems items;
  for (const TColumn& c : columns)
    items.push_back({.text = c.heading, .left = c.left, .top = top, .style = fsBold, .size = 8, .name = {}});
  return items;
}
TReportBandLayout ColumnRows(const std::vector<TColumn>& columns, TTable table) {
  // Items keep top 0 in a 4 mm band, enough for one 8 point line (about 2.8 mm). Passing `table`
  // makes the band repeat per row and binds its fields to the same table.
  TItems items;
  for (const TColumn& c : columns)
    items.push_back({.kind = TKind::Field, .text = c.field, .left = c.left, .width = c.width, .size = 8,
                     .alignment = c.alignment, .name = {}});
  return {rbSubDetail, 4, items, table};
}

// An invoice list with items (and, when `links`, the linked books) per invoice.
TReportLayout InvoiceList(const std::u16string& className, const std::u16string& subtitle, bool links) {
  const TAlignment vat = links ? TAlignment::taLeftJustify : TAlignment::taCenter;
  TReportLayout layout{className, u"Számla adatok listája", subtitle, true, &TDataModule1::tbl_SZLA, {}};
  // Bands print in the order added: header with item headings, item rows, linked books, totals.
  // The headings sit at 63 of 68 mm to stand right above the first row. Nothing here narrows the
  // item tables to the current invoice; the rows are whatever those tables present during the run.
  layout.bands.push_back(
      {rbDetail, 68, InvoiceHeader() + Heading(u"Számla tételek", 57, 28, 159) + Headings(ItemColumns(vat), 63)});
  layout.bands.push_back(ColumnRows(ItemColumns(vat), &TDataModule1::tbl_SZLA_Tet));
  if (links) {
    layout.bands.push_back({rbSubDetail, 13,
                            Heading(u"Számla tételekhez társított könyvek", 2, 63, 124) + Headings(kLinkColumns, 8)});
    layout.bands.push_back(ColumnRows(kLinkColumns, &TDataModule1::tbl_SZLA_Tet_Ktars));
  }
  // Having no table, this sub-detail prints once after the rows, yet BindData ties its fields to
  // the report's data set, so the totals belong to the invoice just listed.
  layout.bands.push_back(
      {rbSubDetail, 23, Heading(u"Számla végösszege", 2, 36, 151) + InvoiceTotals({}, 10, true, 6)});
  return layout;
}

// With no data set the detail band prints once, and header and totals are labels for the caller to
// fill. Only item and link rows read tables, so restricting those to one invoice is up to the
// caller.
TReportLayout InvoiceSheet() {
  const TInvoiceValues label{true};
  TReportLayout layout{u"TQuickReport176", u"Tárolt számla adatai", u"", true, nullptr, {}};
  TReportItem address = label(u"", u"QRLabel11", 11, 17, 176);
  layout.bands.push_back(
      {rbDetail, 62,
       InvoiceSupplier(label) + TItems{Text(u"Cím:", 2, 17), address, Rule(u'-', 2, 21, 184)} +
           InvoiceCaptions(label, 25, 30, 38, 42) + Heading(u"Számla tételek", 51, 28, 159) +
           Headings(ItemColumns(TAlignment::taCenter), 57)});
  layout.bands.push_back(ColumnRows(ItemColumns(TAlignment::taCenter), &TDataModule1::tbl_SZLA_Tet));
  layout.bands.push_back(
      {rbSubDetail, 14, Heading(u"Számla tételekhez társított könyvek", 3, 63, 124) + Headings(kLinkColumns, 9)});
  layout.bands.push_back(ColumnRows(kLinkColumns, &TDataModule1::tbl_SZLA_Tet_Ktars));
  layout.bands.push_back({rbSubDetail, 17, Heading(u"Számla végösszege", 3, 36, 151) + InvoiceTotals(label, 11, true, 0)});
  return layout;
}

// The key must equal the number in the class name: TMasterReportOf<N> finds its layout by N and
// reports whatever class name that layout carries.
std::map<int, TReportLayout> Layouts() {
  std::map<int, TReportLayout> all;
  all[42] = {u"TQuickReport42", u"Típus törzsadat lista", u"", true, &TDataModule1::tbl_T_torzs,
             {{rbDetail, 7, {Field(u"TIP", 9, 1)}}}};
  all[44] = {u"TQuickReport44", u"Kategória törzsadat lista", u"", true, &TDataModule1::tbl_K_torzs,
             {{rbColumnHeader, 7, {Text(u"Kategória", 43, 1, kBIU), Text(u"Típushoz társítva", 101, 1, kBIU)}},
              {rbDetail, 7, {Field(u"KAT", 43, 1), Field(u"THOZ", 101, 1)}}}};
  all[47] = {u"TQuickReport47", u"Szerző törzsadat lista", u"/Egyszerűsített lista/", true, &TDataModule1::tbl_SZ_torzs,
             {{rbDetail, 18,
               {Text(u"Szerző:", 2, 4, kBI), Field(u"SZERZ", 19, 4, 85, fsItalic), Text(u"Nemzetiség:", 108, 4, fsBold),
                Field(u"NEMZ", 129, 4, 57), Text(u"Született:", 2, 11, fsBold), Field(u"SZEV", 19, 11),
                Text(u"Elhalálozott:", 108, 11, fsBold), Field(u"ELHEV", 129, 11, 57)}}}};
  all[151] = {u"TQuickReport151", u"Szerző törzsadat lista", u"/Teljes lista/", true, &TDataModule1::tbl_SZ_torzs,
              {AuthorSheet()}};
  // Set apart because Field has no parameter for `grows`. A code wider than the 19 mm cell, which
  // ends at 38, wraps downwards instead of running towards the caption at 42.
  TReportItem postalCode = Field(u"IRSZ", 19, 8, 19);
  postalCode.grows = true;
  all[50] = {u"TQuickReport50", u"Kiadó törzsadat lista", u"", true, &TDataModule1::tbl_KA_torzs,
             {{rbDetail, 49,
               TItems{Text(u"Kiadó:", 2, 2, kBIU), Field(u"KIADO", 19, 2, 0, fsBold), Text(u"Ir. szám:", 4, 8), postalCode,
                      Text(u"Település:", 42, 8), Field(u"TELEP", 59, 8, 127), Text(u"Utca:", 4, 15),
                      Field(u"UTCA", 19, 15, 64), Text(u"Ház szám:", 85, 15), Field(u"HAZSZ", 103, 15, 84)} +
                   ContactRowsAt({21, 28, 34, 40}, {{u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"}, {u"E-mail:", u"EMAIL"},
                                                    {u"Internet:", u"WWW"}})}}};
  all[162] = {u"TQuickReport162", u"Szállító törzsadat lista", u"", true, &TDataModule1::tbl_Szall_torzs,
              {{rbDetail, 49,
                TItems{Text(u"Szállító:", 2, 2, kBIU), Field(u"SZALL", 19, 2, 0, fsBold), Text(u"Adószám:", 4, 8),
                       Field(u"ADOSZ", 23, 8, 26), Text(u"Bankszámla szám:", 55, 8), Field(u"BANKSZLA", 87, 8, 74),
                       Text(u"Ir. szám:", 4, 15), Field(u"IRSZ", 19, 15, 19), Text(u"Település:", 42, 15),
                       Field(u"TELEP", 59, 15, 127), Text(u"Utca:", 4, 21), Field(u"UTCA", 19, 21, 64),
                       Text(u"Ház szám:", 85, 21), Field(u"HAZSZ", 103, 21, 84), Text(u"Telefon:", 4, 28),
                       Field(u"TEL", 19, 28, 64), Text(u"Fax:", 85, 28), Field(u"FAX", 93, 28, 93)} +
                    ContactRowsAt({34, 40}, {{u"E-mail:", u"EMAIL"}, {u"Internet:", u"WWW"}})}}};
  all[67] = {u"TQuickReport67", u"Címtár adat lista", u"", true, &TDataModule1::tbl_Cimtar,
             {{rbDetail, 49,
               TItems{Text(u"Név:", 2, 2, kBIU), Field(u"NEV", 19, 2, 0, fsBold), Text(u"Típus:", 4, 8),
                      Field(u"TIP", 19, 8, 32), Text(u"Ir. szám:", 53, 8), Field(u"IRSZ", 68, 8, 15),
                      Text(u"Település:", 85, 8), Field(u"TELEP", 102, 8, 87), Text(u"Utca:", 4, 15),
                      Field(u"UTCA", 19, 15, 64), Text(u"Ház szám:", 85, 15), Field(u"HAZSZ", 102, 15, 87)} +
                   ContactRowsAt({21, 28, 34, 40}, {{u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"}, {u"E-mail:", u"EMAIL"},
                                                    {u"Internet:", u"WWW"}})}}};
  // Each invoice takes 80 mm of the 249 mm left by title, subtitle and footer, so three fit on a
  // page.
  all[178] = {u"TQuickReport178", u"Számla adatok listája", u"/Egyszerűsített lista/", true, &TDataModule1::tbl_SZLA,
              {{rbDetail, 80, InvoiceHeader() + TItems{Rule(u'-', 2, 53, 184)} + InvoiceTotals({}, 59, false, 8)}}};
  all[179] = InvoiceList(u"TQuickReport179", u"/Középszerű lista/", false);
  all[180] = InvoiceList(u"TQuickReport180", u"/Teljes lista/", true);
  all[149] = {u"TQuickReport149", u"Tárolt szerző adatai", u"", true, &TDataModule1::tbl_SZ_tmp, {AuthorSheet()}};
  all[27] = {u"TQuickReport27", u"Tárolt kiadó adatai", u"", false, &TDataModule1::tbl_KA_tmp,
             {Sheet({{u"Kiadó:", u"KIADO"}, {u"Ir. szám:", u"IRSZ"}, {u"Település:", u"TELEP"}, {u"Utca:", u"UTCA"},
                     {u"Ház szám:", u"HAZSZ"}, {u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"}, {u"E-mail:", u"EMAIL"},
                     {u"Internet cím:", u"WWW"}},
                    25)}};
  all[160] = {u"TQuickReport160", u"Tárolt szállító adatai", u"", false, &TDataModule1::tbl_Szall_tmp,
              {Sheet({{u"Szállító:", u"SZALL"}, {u"Adószám:", u"ADOSZ"}, {u"Bankszámla szám:", u"BANKSZLA"},
                      {u"Ir. szám:", u"IRSZ"}, {u"Település:", u"TELEP"}, {u"Utca:", u"UTCA"}, {u"Ház szám:", u"HAZSZ"},
                      {u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"}, {u"E-mail:", u"EMAIL"}, {u"Internet cím:", u"WWW"}},
                     34)}};
  all[65] = {u"TQuickReport65", u"Tárolt címtár adat", u"", false, &TDataModule1::tbl_Cimtar_tmp,
             {Sheet({{u"Név:", u"NEV"}, {u"Típus:", u"TIP"}, {u"Ir. szám:", u"IRSZ"}, {u"Település:", u"TELEP"},
                     {u"Utca:", u"UTCA"}, {u"Ház szám:", u"HAZSZ"}, {u"Telefon:", u"TEL"}, {u"Fax:", u"FAX"},
                     {u"E-mail:", u"EMAIL"}, {u"Internet cím:", u"WWW"}},
                    25)},
             fsBold};
  all[176] = InvoiceSheet();
  return all;
}

template <int N>
TMasterReportOf<N>* QuickReportOf = nullptr;

// The comma fold runs from left to right, one registration per number. A number without a layout
// throws std::out_of_range here, at registration, rather than when the report is opened.
template <int... N>
void RegisterAll(std::integer_sequence<int, N...>) {
  (RegisterReportTemplate(MasterReportLayout(N).className, QuickReportOf<N>), ...);
}

}  // namespace

// The map is built on the first call and lives until the program ends, so reports may keep
// references into it. An unknown number throws std::out_of_range.
const TReportLayout& MasterReportLayout(int number) {
  static const std::map<int, TReportLayout> layouts = Layouts();
  return layouts.at(number);
}

// `layout_` is a reference, so the layout must outlive the report. AddTitle has to run first,
// since AddBand needs titleHeight_. Binding is deferred because DataModule1 may not exist yet; the
// queued lambda holds `this` and so must not run after the report is gone.
TMasterReport::TMasterReport(const TReportLayout& layout) : layout_(layout) {
  AddTitle();
  for (const TReportBandLayout& band : layout_.bands) AddBand(band);
  AddPageFooter();
  Application->AddFixup([this] { return BindData(); });
}

// Detaches everything from the data sets while bands and items still exist. The members then go in
// reverse order of declaration, items before the bands they were built on.
TMasterReport::~TMasterReport() {
  SetDataSet(nullptr);
  for (auto& [text, table] : texts_) text->SetDataSet(nullptr);
  for (auto& [band, table] : subDetails_) band->SetDataSet(nullptr);
}

// Returns false, with nothing bound, while there is no data module. A null table means different
// things below: a text falls back to the report's data set, a sub-detail gets no data set at all
// and prints once.
bool TMasterReport::BindData() {
  if (DataModule1 == nullptr) return false;
  TQdbTable* data = layout_.data == nullptr ? nullptr : &(DataModule1->*layout_.data);
  SetDataSet(data);
  for (auto& [text, table] : texts_) text->SetDataSet(table == nullptr ? data : &(DataModule1->*table));
  for (auto& [band, table] : subDetails_) band->SetDataSet(table == nullptr ? nullptr : &(DataModule1->*table));
  return true;
}

void TMasterReport::AddTitle() {
  const bool subtitle = !layout_.subtitle.empty();
  // 17 mm makes room for the subtitle at 9 mm. The value is kept for AddBand, which subtracts it
  // from the page height.
  titleHeight_ = subtitle ? 17 : 11;
  TQRBand& band = *bands_.emplace_back(std::make_unique<TQRBand>(
      *this, u"TitleBand1", layout_.titleOnEveryPage ? rbPageHeader : rbTitle, titleHeight_));
  TQRCustomLabel& title = AddItem(band, {.text = layout_.title, .top = 2, .width = kBandWidth,
                                         .style = fsBold | fsUnderline, .size = 16, .alignment = TAlignment::taCenter,
                                         .name = {}});
  title.SetName(u"QRLabelTitle");
  if (subtitle)
    AddItem(band, {.text = layout_.subtitle, .top = 9, .width = kBandWidth, .style = kBI,
                   .alignment = TAlignment::taCenter, .name = {}});
}

void TMasterReport::AddBand(const TReportBandLayout& layout) {
  // The title band is already in bands_, so the first described band gets number 1. Counting all
  // bands together keeps the names distinct: 179 has Band1, SubDetail2 and SubDetail3.
  const std::u16string n = Utf8ToUtf16(std::to_string(bands_.size()));
  TQRBand* band = nullptr;
  if (layout.type == rbSubDetail) {
    auto subDetail = std::make_unique<TQRSubDetail>(*this, u"SubDetail" + n, layout.height);
    subDetail->SetPrintIfEmpty(true);
    // The raw pointer is taken before the move below empties `subDetail`. It stays valid as bands_
    // grows, since only the owning pointers move.
    subDetails_.emplace_back(subDetail.get(), layout.table);
    band = bands_.emplace_back(std::move(subDetail)).get();
  } else {
    const double height = layout.height > 0 ? layout.height : kPageHeight - titleHeight_ - kFooterHeight;
    band = bands_.emplace_back(std::make_unique<TQRBand>(*this, u"Band" + n, layout.type, height)).get();
    band->SetPrintIfEmpty(true);
  }
  for (const TReportItem& item : layout.items) {
    TQRCustomLabel& printed = AddItem(*band, item);
    // Catches boxes as well as fields, since both are made as TQRDBText, and skips labels. The
    // band's table travels with the text, so BindData can tell an item row's field from an invoice
    // field.
    if (auto* text = dynamic_cast<TQRDBText*>(&printed)) texts_.emplace_back(text, layout.table);
  }
}

// Builds one component, leaves its ownership with items_ and returns a reference, which AddTitle
// and AddPageFooter use to rename it and AddBand to collect it for binding.
TQRCustomLabel& TMasterReport::AddItem(TQRBand& band, const TReportItem& item) {
  // One counter serves all kinds, so numbers are unique within a report but have gaps within a
  // kind. Filled items use their own name, which must therefore differ from the others in the
  // layout.
  const std::u16string n = Utf8ToUtf16(std::to_string(++names_));
  std::unique_ptr<TQRCustomLabel> printed;
  switch (item.kind) {
    case TKind::Caption:
      printed = std::make_unique<TQRLabel>(band, u"QRCaption" + n, item.text);
      break;
    case TKind::Filled:
      printed = std::make_unique<TQRLabel>(band, item.name, item.text);
      break;
    case TKind::Field:
    case TKind::Box: {
      auto text = item.kind == TKind::Box ? std::make_unique<TQRDBRichText>(band, u"QRDBRichText" + n)
                                          : std::make_unique<TQRDBText>(band, u"QRDBText" + n);
      text->SetDataField(item.text);
      printed = std::move(text);
      break;
    }
  }
  printed->SetBounds(item.left, item.top, item.width, item.height);
  printed->Font().SetSize(item.size);
  printed->Font().SetStyle(item.style);
  printed->SetAlignment(item.alignment);
  // Wrapping breaks the text at the item's width, and stretching makes the cell taller for the
  // lines this adds; the growing cell needs both.
  if (item.grows) {
    printed->SetWordWrap(true);
    printed->SetAutoStretch(true);
  }
  TQRCustomLabel& result = *printed;
  items_.push_back(std::move(printed));
  return result;
}

void TMasterReport::AddPageFooter() {
  TQRBand& band = *bands_.emplace_back(std::make_unique<TQRBand>(*this, u"PageFooterBand1", rbPageFooter, kFooterHeight));
  auto line = std::make_unique<TQRShape>(band, u"QRShapeFooter", qrsHorLine);
  line->SetBounds(0, 0, kBandWidth, 0.4);
  items_.push_back(std::move(line));
  auto date = std::make_unique<TQRSysData>(band, u"QRSysDataDate", qrsDateTime);
  auto page = std::make_unique<TQRSysData>(band, u"QRSysDataPage", qrsPageNumber);
  date->SetBounds(0, 2, 0, 0);
  date->Font().SetStyle(kBI);
  // The page number ends at 180 mm, 10 mm short of the band's right edge, while the product name
  // is centred over the full 190 mm.
  page->SetBounds(130, 2, 50, 0);
  page->Font().SetStyle(layout_.pageNumberStyle);
  page->SetAlignment(TAlignment::taRightJustify);
  page->SetSuffix(u". oldal");
  // Must come before the moves into items_, which leave both pointers null.
  for (TQRCustomLabel* item : {static_cast<TQRCustomLabel*>(date.get()), static_cast<TQRCustomLabel*>(page.get())})
    item->Font().SetSize(9);
  items_.push_back(std::move(date));
  items_.push_back(std::move(page));
  TQRCustomLabel& product = AddItem(band, {.text = u"Volumica", .top = 2, .width = kBandWidth, .style = fsBold,
                                           .size = 9, .alignment = TAlignment::taCenter, .name = {}});
  product.SetName(u"QRLabelProduct");
}

void RegisterMasterReports() {
  // Each number needs an entry in Layouts, which the compiler does not check. A new template takes
  // an entry there, its number here and, for callers, an alias in the header.
  RegisterAll(std::integer_sequence<int, 42, 44, 47, 151, 50, 162, 67, 178, 179, 180, 149, 27, 160, 65, 176>{});
}
