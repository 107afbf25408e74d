/*
 * Configures nine search windows on top of TSearchWindow, each by naming its table, index,
 * columns, texts and the window that displays a hit. Member adds the common layout, and
 * InvoiceSearch adds what the four invoice-header searches share. Only TForm181 brings handlers of
 * its own, because it searches the book links and must find the matching header before opening the
 * display. The windows work on the data module's shared tables, so an index or cursor changed here
 * is seen by other users of the same table.
 */
#include "app/masters/MasterSearchWindow.h"

#include "platform/dataset/Field.h"

TForm25* Form25 = nullptr;
TForm29* Form29 = nullptr;
TForm158* Form158 = nullptr;
TForm66* Form66 = nullptr;
TForm171* Form171 = nullptr;
TForm172* Form172 = nullptr;
TForm173* Form173 = nullptr;
TForm174* Form174 = nullptr;
TForm181* Form181 = nullptr;

namespace {

using Column = TSearchColumn;

// Shared definitions keep field names and titles alike across the windows. They are built during
// static initialisation, so no form here may be constructed by a static object of another source
// file.
const Column kSupplier{u"SZALL", u"Szállító"}, kNumber{u"SZLASZ", u"Számla szám"},
    kOrder{u"RENDSZAM", u"Rendelés szám"}, kDelivery{u"SZLEVSZ", u"Szállítólevél szám"};

// The master data windows' hints: "Befejezés" has both parts.
TSearchHints MasterHints() {
  // Only the closing hint is replaced; the others keep the defaults of TSearchHints.
  TSearchHints hints;
  hints.close = u"Befejezés|Befejezés !";
  return hints;
}

// What every member here shares: the buttons and the edit in a row above the grid.
TSearchWindowConfig Member(TSearchWindowConfig config) {
  // These three values overwrite whatever the caller put into the configuration, so a window with
  // another size or layout must set it after this call or do without it.
  config.layout = TSearchLayout::ButtonsAboveGrid;
  config.clientWidth = 720;
  config.clientHeight = 420;
  return config;
}

// The invoice columns after the leading ones, with the payment method's title.
std::vector<Column> InvoiceColumns(std::vector<Column> leading, std::u16string paymentTitle, bool withOrder,
                                   bool withDelivery) {
  // The leading columns stay in front, which keeps the searched field leftmost in the grid.
  leading.insert(leading.end(), {{u"SZLAKELET", u"Számla kelte", true},
                                 {u"TKELET", u"Teljesítés kelte", true},
                                 {u"FIZHI", u"Fizetési határidő", true},
                                 {u"FIZMOD", std::move(paymentTitle)}});
  // A caller that already leads with the order or delivery column passes false for it, or the
  // column would appear twice. Either way 12 columns result: 2 + 4 + 2 + 4 for TForm171, 3 + 4 + 1
  // + 4 for TForm173.
  if (withOrder) leading.push_back(kOrder);
  if (withDelivery) leading.push_back(kDelivery);
  leading.insert(leading.end(), {{u"KERESKAZ", u"Kereskedő azonosító"},
                                 {u"SUMNETT", u"Nettó összesen"},
                                 {u"SUMAFA", u"ÁFA összesen"},
                                 {u"SUMBR", u"Bruttó összesen"}});
  return leading;
}

// The invoice-header searches keep the index of tbl_SZLA they found.
TSearchWindowConfig InvoiceSearch(std::u16string className, std::u16string caption, std::u16string index, int limit,
                                  std::u16string view, std::vector<Column> columns) {
  // Designated initialisers have to follow the declaration order of TSearchWindowConfig, so a new
  // member must be inserted at its place and not simply at the end.
  return Member({.className = std::move(className),
                 .caption = std::move(caption),
                 .table = &TDataModule1::tbl_SZLA,
                 .source = &TDataModule1::dsr_SZLA,
                 .indexName = std::move(index),
                 .maxLength = limit,
                 .columns = std::move(columns),
                 .viewCaption = std::move(view),
                 .display = u"TForm175",
                 .errorCaption = u"Számla keresés:",
                 .indexUse = TSearchIndexUse::Kept});
}

}  // namespace

// The table searched holds links between invoice items and books, not headers. Supplier and number
// are shown beside the book because BitBtn2Click uses these two fields to find the invoice.
TForm181::TForm181()
    : TSearchWindow(Member({.className = u"TForm181",
                            .caption = u" Számla keresése /társított könyv alapján/:",
                            .table = &TDataModule1::tbl_SZLA_Tet_Ktars,
                            .source = &TDataModule1::dsr_SZLA_Tet_Ktars,
                            .indexName = u"TKONYV",
                            .maxLength = 60,
                            .columns = {{u"TKONYV", u"Társított könyv"}, kSupplier, kNumber, {u"TETSZ", u"Tétel szám", true}},
                            .viewCaption = u"Megtekintés",
                            .display = u"TForm175",
                            .errorCaption = u"Számla keresés:",
                            .indexUse = TSearchIndexUse::WhileTyping,
                            .readOnly = false})) {}

// Selects the book index at once, so the links are already ordered by book before anything is
// typed.
void TForm181::FormShow(TObject* sender) { Table().SetIndexName(u"TKONYV"); }

// Sets a fixed index instead of a remembered one: whatever was active before the showing, TETSZ is
// active after it.
void TForm181::FormClose(TObject* sender, TCloseAction& action) { Table().SetIndexName(u"TETSZ"); }

void TForm181::BitBtn2Click(TObject* sender) {
  TQdbTable& links = Table();
  // The values must stand in the same order as the field names given to Locate below, supplier
  // first and then number.
  const Variant pair =
      VarArrayOf({links.FieldByName(u"SZALL")->AsVariant(), links.FieldByName(u"SZLASZ")->AsVariant()});
  // A successful Locate also moves tbl_SZLA to the header of the chosen link. This is needed
  // because the display window is the one the header searches open, and those choose their invoice
  // in tbl_SZLA. An empty link table ends in the message without a Locate.
  if (links.IsEmpty() || !DataModule1->tbl_SZLA.Locate(u"SZALL;SZLASZ", pair, loCaseInsensitive)) {
    Application->MessageBox(u"Nem található a számla !!!", u"Számla keresés:");
    return;
  }
  // The links are in item order while OpenDisplay runs; afterwards the book index returns, so that
  // the search can continue.
  links.SetIndexName(u"TETSZ");
  OpenDisplay();
  links.SetIndexName(u"TKONYV");
}

// As in the other windows here, the index bears the name of the first column's field, so the typed
// text is matched against the leftmost column. Keep the two in step when changing either.
TForm25::TForm25()
    : TSearchWindow(Member({.className = u"TForm25",
                            .caption = u" Szerző keresése:",
                            .table = &TDataModule1::tbl_SZ_torzs,
                            .source = &TDataModule1::dsr_SZ_torzs,
                            .indexName = u"SZERZ",
                            .maxLength = 30,
                            .columns = {{u"SZERZ", u"Szerző"},
                                        {u"NEMZ", u"Nemzetiség"},
                                        {u"SZEV", u"Született", true},
                                        {u"ELHEV", u"Elhalálozott", true}},
                            .viewCaption = u"Megtekint",
                            .display = u"TForm46",
                            .errorCaption = u"Szerző keresés:",
                            .indexUse = TSearchIndexUse::WhileTyping,
                            .hints = MasterHints()})) {}
// Sets readOnly to false, as do TForm66 and TForm181; the remaining windows leave it at the
// configuration's default.
TForm29::TForm29()
    : TSearchWindow(Member({.className = u"TForm29",
                            .caption = u" Kiadó keresése:",
                            .table = &TDataModule1::tbl_KA_torzs,
                            .source = &TDataModule1::dsr_KA_torzs,
                            .indexName = u"KIADO",
                            .maxLength = 40,
                            .columns = {{u"KIADO", u"Kiadó"},
                                        {u"TELEP", u"Település"},
                                        {u"TEL", u"Telefon"},
                                        {u"FAX", u"Fax"},
                                        {u"EMAIL", u"E-mail"},
                                        {u"WWW", u"Internet"}},
                            .viewCaption = u"Megtekint",
                            .display = u"TForm49",
                            .errorCaption = u"Kiadó keresés:",
                            .indexUse = TSearchIndexUse::WhileTyping,
                            .readOnly = false,
                            .hints = MasterHints()})) {}
// Gives its own hints for the edit and the view button instead of taking MasterHints, so the
// closing hint stays at the default of TSearchHints.
TForm158::TForm158()
    : TSearchWindow(Member({.className = u"TForm158",
                            .caption = u" Szállító keresése:",
                            .table = &TDataModule1::tbl_Szall_torzs,
                            .source = &TDataModule1::dsr_Szall_torzs,
                            .indexName = u"SZALL",
                            .maxLength = 40,
                            .columns = {kSupplier,
                                        {u"TELEP", u"Település"},
                                        {u"TEL", u"Telefon"},
                                        {u"FAX", u"Fax"},
                                        {u"EMAIL", u"E-mail"},
                                        {u"WWW", u"Internet"}},
                            .viewCaption = u"Megtekintés",
                            .display = u"TForm159",
                            .errorCaption = u"Szállító keresés:",
                            .indexUse = TSearchIndexUse::WhileTyping,
                            .hints = {.edit = u"Keresési feltétel megadása !",
                                      .view = u"Kiválasztott rekord megtekintése !"}})) {}
// The index is on the name, so type and town are only shown and cannot be searched by typing.
TForm66::TForm66()
    : TSearchWindow(Member({.className = u"TForm66",
                            .caption = u" Címtár adat keresés:",
                            .table = &TDataModule1::tbl_Cimtar,
                            .source = &TDataModule1::dsr_Cimtar,
                            .indexName = u"NEV",
                            .maxLength = 40,
                            .columns = {{u"NEV", u"Név"}, {u"TIP", u"Típus"}, {u"TELEP", u"Település"}},
                            .viewCaption = u"Megtekint",
                            .display = u"TForm64",
                            .errorCaption = u"Címtár keresés:",
                            .indexUse = TSearchIndexUse::WhileTyping,
                            .readOnly = false,
                            .hints = MasterHints()})) {}
// Accepts 40 characters, the same limit as the supplier search in TForm158, because both match a
// supplier name; the searches by number stop at 20.
TForm171::TForm171()
    : TSearchWindow(InvoiceSearch(u"TForm171", u" Számla keresése /szállító alapján/:", u"SZALL", 40, u"Megtekint",
                                  InvoiceColumns({kSupplier, kNumber}, u"Fizetés módja", true, true))) {}
// Differs from TForm171 in index, limit and the order of the two leading columns: the number is
// searched here, so it comes first.
TForm172::TForm172()
    : TSearchWindow(InvoiceSearch(u"TForm172", u" Számla keresése /számla szám alapján/:", u"SZLASZ", 20,
                                  u"Megtekint", InvoiceColumns({kNumber, kSupplier}, u"Fizetés módja", true, true))) {}
// Leads with the order number and therefore passes false for withOrder, while the delivery number
// still follows among the later columns.
TForm173::TForm173()
    : TSearchWindow(InvoiceSearch(u"TForm173", u" Számla keresése /rendelés szám alapján/:", u"RENDSZAM", 20,
                                  u"Megtekint",
                                  InvoiceColumns({kOrder, kSupplier, kNumber}, u"Fizetés módja", false, true))) {}
// The mirror case of TForm173: the delivery number leads and withDelivery is false. Its button
// caption and payment title differ from the other three header searches, which is why both are
// parameters.
TForm174::TForm174()
    : TSearchWindow(InvoiceSearch(u"TForm174", u" Számla keresése /szállítólevél szám alapján/:", u"SZLEVSZ", 20,
                                  u"Megtekintés",
                                  InvoiceColumns({kDelivery, kSupplier, kNumber}, u"Fizetési mód", true, false))) {}
