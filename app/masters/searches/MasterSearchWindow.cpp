/*
 * Configures nine search windows of the TSearchWindow family: four over master tables, four over
 * the invoice headers and one over the books linked to invoices. Each constructor passes its
 * names, index and columns through helpers that fill in what a group shares, with Member setting
 * the layout and size for all of them. Searching and opening the display are left to the base;
 * TForm181 alone adds handlers here, because its table holds links and the invoice header has to
 * be found first.
 */
#include "app/masters/searches/MasterSearchWindow.h"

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

// Shared by several windows, so a changed title shows in each of them; kSupplier also heads the
// supplier master search, whose field is named SZALL too.
const Column kSupplier{u"SZALL", u"Szállító"}, kNumber{u"SZLASZ", u"Számla szám"},
    kOrder{u"RENDSZAM", u"Rendelés szám"}, kDelivery{u"SZLEVSZ", u"Szállítólevél szám"};

// The master data windows' hints: "Befejezés" has both parts.
TSearchHints MasterHints() {
  TSearchHints hints;
  hints.close = u"Befejezés|Befejezés !";
  return hints;
}

// A member: the buttons and the edit in a row above the grid.
TSearchWindowConfig Member(std::u16string className, std::u16string caption, TQdbTable TDataModule1::*table,
                           TDataSource TDataModule1::*source, std::u16string index, int limit, std::u16string view,
                           std::u16string display, std::u16string errorCaption, TSearchIndexUse indexUse,
                           bool readOnly, std::vector<Column> columns, TSearchHints hints) {
  return {.className = std::move(className),
          .caption = std::move(caption),
          .table = table,
          .source = source,
          .indexName = std::move(index),
          .maxLength = limit,
          .columns = std::move(columns),
          .viewCaption = std::move(view),
          .display = std::move(display),
          .errorCaption = std::move(errorCaption),
          .indexUse = indexUse,
          .readOnly = readOnly,
          .hints = std::move(hints),
          .layout = TSearchLayout::ButtonsAboveGrid,
          .clientWidth = 720,
          .clientHeight = 420};
}

// A master data search: the index is selected by the first keystroke and stays.
TSearchWindowConfig MasterDataSearch(std::u16string className, std::u16string caption, TQdbTable TDataModule1::*table,
                                     TDataSource TDataModule1::*source, std::u16string index, int limit,
                                     std::u16string view, std::u16string display, std::u16string errorCaption,
                                     bool readOnly, std::vector<Column> columns, TSearchHints hints = MasterHints()) {
  return Member(std::move(className), std::move(caption), table, source, std::move(index), limit, std::move(view),
                std::move(display), std::move(errorCaption), TSearchIndexUse::WhileTyping, readOnly,
                std::move(columns), std::move(hints));
}

// The publishers' and suppliers' columns after the name.
std::vector<Column> WithContacts(std::vector<Column> leading) {
  // leading is this function's own copy, so appending to it leaves the caller's list alone. One
  // leading column gives six in the grid.
  leading.insert(leading.end(), {{u"TELEP", u"Település"},
                                 {u"TEL", u"Telefon"},
                                 {u"FAX", u"Fax"},
                                 {u"EMAIL", u"E-mail"},
                                 {u"WWW", u"Internet"}});
  return leading;
}

// The invoice columns after the leading ones, with the payment method's title.
std::vector<Column> InvoiceColumns(std::vector<Column> leading, std::u16string paymentTitle, bool withOrder,
                                   bool withDelivery) {
  // withOrder and withDelivery are false when that column already leads, or it would appear twice.
  // TForm173 passes three leading columns and no order: 3 + 4 + 1 + 4 = 12 columns, the same as
  // TForm171 with 2 + 4 + 2 + 4.
  leading.insert(leading.end(), {{u"SZLAKELET", u"Számla kelte", true},
                                 {u"TKELET", u"Teljesítés kelte", true},
                                 {u"FIZHI", u"Fizetési határidő", true},
                                 {u"FIZMOD", std::move(paymentTitle)}});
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
  return Member(std::move(className), std::move(caption), &TDataModule1::tbl_SZLA, &TDataModule1::dsr_SZLA,
                std::move(index), limit, std::move(view), u"TForm175", u"Számla keresés:", TSearchIndexUse::Kept, true,
                std::move(columns), {});
}

}  // namespace

// The index is selected on showing and the links' own order (TETSZ) on closing.
TForm181::TForm181()
    : TSearchWindow(Member(u"TForm181", u" Számla keresése /társított könyv alapján/:",
                           &TDataModule1::tbl_SZLA_Tet_Ktars, &TDataModule1::dsr_SZLA_Tet_Ktars, u"TKONYV", 60,
                           u"Megtekintés", u"TForm175", u"Számla keresés:", TSearchIndexUse::WhileTyping, false,
                           {{u"TKONYV", u"Társított könyv"}, kSupplier, kNumber, {u"TETSZ", u"Tétel szám", true}},
                           {})) {}

// Set before the first key is typed, so the grid opens in the order of the linked books;
// WhileTyping alone would wait for a keystroke.
void TForm181::FormShow(TObject* sender) { Table().SetIndexName(u"TKONYV"); }

// Needed because the table is shared through DataModule1 and would otherwise keep the book index
// after the window closes.
void TForm181::FormClose(TObject* sender, TCloseAction& action) { Table().SetIndexName(u"TETSZ"); }

// Moves tbl_SZLA to the invoice of the current link before the display opens, because OpenDisplay
// takes no argument saying which invoice to show. If there is no such invoice, the display stays
// closed and the link table keeps its index.
void TForm181::BitBtn2Click(TObject* sender) {
  TQdbTable& links = Table();
  // Both fields go into the key, as two suppliers may use the same invoice number.
  const Variant pair =
      VarArrayOf({links.FieldByName(u"SZALL")->AsVariant(), links.FieldByName(u"SZLASZ")->AsVariant()});
  // An empty link table is ruled out before Locate runs. loCaseInsensitive lets a link written
  // abc-1 find the header ABC-1.
  if (links.IsEmpty() || !DataModule1->tbl_SZLA.Locate(u"SZALL;SZLASZ", pair, loCaseInsensitive)) {
    Application->MessageBox(u"Nem található a számla !!!", u"Számla keresés:");
    return;
  }
  // The display runs with the links in item order; once it returns, the book order is needed
  // again, since this window is still open and searches by TKONYV.
  links.SetIndexName(u"TETSZ");
  OpenDisplay();
  links.SetIndexName(u"TKONYV");
}

TForm25::TForm25()
    : TSearchWindow(MasterDataSearch(u"TForm25", u" Szerző keresése:", &TDataModule1::tbl_SZ_torzs,
                                     &TDataModule1::dsr_SZ_torzs, u"SZERZ", 30, u"Megtekint", u"TForm46",
                                     u"Szerző keresés:", true,
                                     {{u"SZERZ", u"Szerző"}, {u"NEMZ", u"Nemzetiség"}, {u"SZEV", u"Született", true},
                                      {u"ELHEV", u"Elhalálozott", true}})) {}
TForm29::TForm29()
    : TSearchWindow(MasterDataSearch(u"TForm29", u" Kiadó keresése:", &TDataModule1::tbl_KA_torzs,
                                     &TDataModule1::dsr_KA_torzs, u"KIADO", 40, u"Megtekint", u"TForm49",
                                     u"Kiadó keresés:", false, WithContacts({{u"KIADO", u"Kiadó"}}))) {}
// Passing hints replaces MasterHints() as a whole, so the closing button has the default hint
// here.
TForm158::TForm158()
    : TSearchWindow(MasterDataSearch(u"TForm158", u" Szállító keresése:", &TDataModule1::tbl_Szall_torzs,
                                     &TDataModule1::dsr_Szall_torzs, u"SZALL", 40, u"Megtekintés", u"TForm159",
                                     u"Szállító keresés:", true, WithContacts({kSupplier}),
                                     {.edit = u"Keresési feltétel megadása !",
                                      .view = u"Kiválasztott rekord megtekintése !"})) {}
TForm66::TForm66()
    : TSearchWindow(MasterDataSearch(u"TForm66", u" Címtár adat keresés:", &TDataModule1::tbl_Cimtar,
                                     &TDataModule1::dsr_Cimtar, u"NEV", 40, u"Megtekint", u"TForm64",
                                     u"Címtár keresés:", false,
                                     {{u"NEV", u"Név"}, {u"TIP", u"Típus"}, {u"TELEP", u"Település"}})) {}
// In the four header searches the searched field is also the first column, so the key being typed
// stands at the left of the grid.
TForm171::TForm171()
    : TSearchWindow(InvoiceSearch(u"TForm171", u" Számla keresése /szállító alapján/:", u"SZALL", 40, u"Megtekint",
                                  InvoiceColumns({kSupplier, kNumber}, u"Fizetés módja", true, true))) {}
TForm172::TForm172()
    : TSearchWindow(InvoiceSearch(u"TForm172", u" Számla keresése /számla szám alapján/:", u"SZLASZ", 20,
                                  u"Megtekint", InvoiceColumns({kNumber, kSupplier}, u"Fizetés módja", true, true))) {}
TForm173::TForm173()
    : TSearchWindow(InvoiceSearch(u"TForm173", u" Számla keresése /rendelés szám alapján/:", u"RENDSZAM", 20,
                                  u"Megtekint",
                                  InvoiceColumns({kOrder, kSupplier, kNumber}, u"Fizetés módja", false, true))) {}
// This window titles the payment column "Fizetési mód" where the other three have "Fizetés módja",
// hence the paymentTitle parameter.
TForm174::TForm174()
    : TSearchWindow(InvoiceSearch(u"TForm174", u" Számla keresése /szállítólevél szám alapján/:", u"SZLEVSZ", 20,
                                  u"Megtekintés",
                                  InvoiceColumns({kDelivery, kSupplier, kNumber}, u"Fizetési mód", true, false))) {}
