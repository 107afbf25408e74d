/*
 * Builds the two windows that display stored invoices and feeds the printed invoice sheet. A
 * common base sets up the top strip, counts the visible headers and filters the item and link
 * tables to the current header. Each derived constructor then adds its own groups, edits and grids
 * and fixes their positions. Controls are bound to data sources in callbacks that receive the data
 * module, not directly in the constructors. Showing the window or returning from the filter
 * builder recounts and selects again. Printing copies the current header into the sheet's labels
 * before the sheet is run.
 */
#include "app/masters/invoices/InvoiceView.h"

#include <array>

#include "app/core/shell/FormSeam.h"
#include "app/core/shell/Pictures.h"
#include "app/masters/invoices/ColumnMenu.h"
#include "app/masters/invoices/GroupLayout.h"
#include "app/masters/invoices/InvoiceRecords.h"
#include "platform/dataset/Field.h"

TForm175* Form175 = nullptr;
TForm177* Form177 = nullptr;

namespace {

// As in the VCL, the part before the bar is the short hint shown at the pointer and the part after
// it the long one. The other hints here are written the same way.
constexpr std::u16string_view kColumnHint =
    u"Használja a jobb egérgombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egérgombot !";

// Used for the linked book grid of both windows. The first two members are empty because these
// grids have no column menu, so there is no menu item to name or caption.
const std::vector<ColumnMenuItem> kLinkColumns{{{}, {}, u"TETSZ", u"Tétel szám", true},
                                               {{}, {}, u"TKONYV", u"Társított könyv"}};

}  // namespace

// Reads the current header row and leaves the cursor where it is. The label names must match those
// on the sheet, since the texts are assigned by name.
std::vector<std::pair<std::u16string, std::u16string>> InvoiceSheetLabels(TQdbTable& headers) {
  const auto text = [&headers](std::u16string_view field) { return headers.FieldByName(field)->AsString(); };
  // For IRSZ 1011, TELEP Budapest, UTCA Fő utca and HAZSZ 5 the address reads "1011. Budapest. Fő
  // utca 5". The separators are added even when a part is empty.
  return {{u"QRLabel5", text(u"SZALL")},
          {u"QRLabel7", text(u"ADOSZ")},
          {u"QRLabel9", text(u"BANKSZLA")},
          {u"QRLabel11", text(u"IRSZ") + u". " + text(u"TELEP") + u". " + text(u"UTCA") + u" " + text(u"HAZSZ")},
          {u"QRLabel14", text(u"SZLASZ")},
          {u"QRLabel16", text(u"SZLAKELET")},
          {u"QRLabel18", text(u"TKELET")},
          {u"QRLabel20", text(u"FIZHI")},
          {u"QRLabel22", text(u"FIZMOD")},
          {u"QRLabel24", text(u"RENDSZAM")},
          {u"QRLabel26", text(u"SZLEVSZ")},
          {u"QRLabel28", text(u"KERESKAZ")},
          {u"QRLabel46", text(u"SUMNETT")},
          {u"QRLabel49", text(u"SUMAFA")},
          {u"QRLabel51", text(u"SUMBR")}};
}

// The form name is the class name without its first letter, so "TForm175" becomes "Form175". The
// class name must therefore not be empty.
TInvoiceViewWindow::TInvoiceViewWindow(std::u16string_view className, std::u16string_view caption)
    : className_(className) {
  SetName(className_.substr(1));
  SetCaption(caption);
  // All positions below are fixed pixels for a client area of 780 × 660, so the border cannot be
  // dragged and there is no maximize button.
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(780);
  SetClientHeight(660);
  // The top strip: filter, print, the navigator, the count and "Befejezés".
  SpeedButton1.SetBounds(8, 8, 28, 25);
  SpeedButton2.SetBounds(40, 8, 28, 25);
  PaintButtonFace(ButtonFace::Filter, SpeedButton1.Glyph());
  PaintButtonFace(ButtonFace::Print, SpeedButton2.Glyph());
  DBNavigator1.SetBounds(80, 8, 100, 25);
  Label1.SetBounds(196, 4, 160, 16);
  Label2.SetBounds(196, 20, 100, 16);
  // Ends at 682 + 90 = 772, leaving the same margin of 8 as on the left. The group boxes of both
  // windows, 8 + 764, end there too.
  BitBtn1.SetBounds(682, 6, 90, 28);
  SpeedButton1.SetHint(u"Szűrés|Számla adatok szűrése !");
  SpeedButton2.SetHint(u"Nyomtatás|Nyomtatás !");
  BitBtn1.SetHint(u"Befejezés !");
  // Only the moving buttons are shown, so the navigator offers no way to insert, edit or delete a
  // header. The four hints that follow are in the same order.
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !"});
  // A hint text alone displays nothing; showing it has to be switched on for each control.
  for (TControl* control : std::initializer_list<TControl*>{&SpeedButton1, &SpeedButton2, &BitBtn1, &DBNavigator1})
    control->SetShowHint(true);
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  SpeedButton2.OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  // The callback keeps a pointer to this window, so the window must still exist when it is run.
  // The derived constructors register callbacks of their own for their controls.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBNavigator1.SetDataSource(&data.dsr_SZLA);
  });
}

// Both tables carry the SZALL and SZLASZ of their invoice, so one filter text serves for the two.
// It is built from the values current at this moment: after a move to another header the filter
// stays on the old invoice until this is called again.
void TInvoiceViewWindow::SelectCurrentInvoice() {
  TQdbTable& headers = DataModule1->tbl_SZLA;
  const std::u16string filter =
      InvoiceKeyFilter(headers.FieldByName(u"SZALL")->AsString(), headers.FieldByName(u"SZLASZ")->AsString());
  for (TQdbTable* table : {&DataModule1->tbl_SZLA_Tet, &DataModule1->tbl_SZLA_Tet_Ktars}) {
    // The text is set before the flag, so filtering is not switched on with the text of an earlier
    // invoice.
    table->SetFilter(filter);
    table->SetFiltered(true);
  }
}

void TInvoiceViewWindow::FormShow(TObject* sender) {
  // Counts the headers visible now, so with a filter on the number is that of the filtered rows.
  // Counting keeps the current row, which the selection on the next line depends on.
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(DataModule1->tbl_SZLA)));
  SelectCurrentInvoice();
}

void TInvoiceViewWindow::SpeedButton1Click(TObject* sender) {
  Application->ExecuteForm(u"TForm183");
  // A new filter can change both the number of headers shown and which one is current, so the two
  // steps of FormShow are repeated.
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(DataModule1->tbl_SZLA)));
  SelectCurrentInvoice();
}

void TInvoiceViewWindow::SpeedButton2Click(TObject* sender) {
  // The labels are filled before the sheet is run, because the texts are fixed at this point and
  // not read from the table by the sheet's label names.
  for (const auto& [label, text] : InvoiceSheetLabels(DataModule1->tbl_SZLA))
    formseam::SetLabel(u"TQuickReport176", label, text);
  Application->ExecuteForm(u"TQuickReport176");
}

// The list of edits built here drives the rest of the constructor. Places 0 to 6 are the
// supplier's fields, 7 to 14 the invoice's and 15 to 17 the totals, and captions and group boxes
// are assigned by these places.
TForm175::TForm175() : TInvoiceViewWindow(u"TForm175", u" Számla adatok megjelenítése:") {
  // The order must match the captions further down, and the first seven must remain the supplier's
  // fields. Inserting a field shifts every later caption and the limits 7 and 15.
  const std::array<std::u16string_view, 15> fields{u"SZALL",     u"ADOSZ",  u"BANKSZLA", u"IRSZ",    u"TELEP",
                                                   u"UTCA",      u"HAZSZ",  u"SZLASZ",   u"SZLAKELET", u"TKELET",
                                                   u"FIZHI",     u"FIZMOD", u"RENDSZAM", u"SZLEVSZ", u"KERESKAZ"};
  std::vector<TDBEdit*> edits;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The names run from DBEdit1 to DBEdit15, one above the index: SZALL at index 0 is DBEdit1 and
    // SZLASZ at index 7 is DBEdit8, the first one in the second group.
    auto edit = std::make_unique<TDBEdit>(i < 7 ? GroupBox1 : GroupBox2, u"DBEdit" + invoices::Decimal(i + 1));
    edit->SetDataField(std::u16string(fields[i]));
    edit->SetReadOnly(true);
    // The plain pointer is taken before ownership moves to owned_. It stays valid when that vector
    // grows, since only the owning pointers are moved and not the edits.
    edits.push_back(edit.get());
    owned_.push_back(std::move(edit));
  }
  // The totals: right-aligned read-only texts of the header.
  for (const auto& [name, field] : std::vector<std::pair<std::u16string_view, std::u16string_view>>{
           {u"DBText1", u"SUMNETT"}, {u"DBText2", u"SUMAFA"}, {u"DBText3", u"SUMBR"}}) {
    auto total = std::make_unique<TDBEdit>(GroupBox5, name);
    total->SetDataField(std::u16string(field));
    total->SetReadOnly(true);
    edits.push_back(total.get());
    owned_.push_back(std::move(total));
  }
  // The groups one under the other: supplier, header, items, linked books, totals.
  GroupBox1.SetBounds(8, 42, 764, 130);
  GroupBox2.SetBounds(8, 176, 764, 130);
  GroupBox3.SetBounds(8, 310, 764, 150);
  DBGrid1.SetBounds(8, 18, 748, 124);
  GroupBox4.SetBounds(8, 464, 764, 130);
  DBGrid2.SetBounds(8, 18, 748, 104);
  GroupBox5.SetBounds(8, 598, 764, 56);
  // Eighteen captions for fifteen fields and three totals, matched by position alone.
  const std::array<std::u16string_view, 18> captions{
      u"Szállító",          u"Adószám",       u"Bankszámla szám",    u"Ir. sz.",        u"Település",
      u"Utca",              u"Ház szám",      u"Számla száma",       u"Számla kelte",   u"Teljesítés kelte",
      u"Fizetési határidő", u"Fizetés módja", u"Rendelés szám",      u"Szállítólevél szám",
      u"Kereskedő azonosító", u"Nettó összesen:", u"ÁFA összesen:", u"Bruttó összesen:"};
  std::vector<TCaptionedInput> supplier, header, totals;
  // Index 7 is the first to go to the header group and index 15 the first to go to the totals.
  for (std::size_t i = 0; i < edits.size(); ++i)
    (i < 7 ? supplier : i < 15 ? header : totals).push_back({edits[i], captions[i]});
  PlaceCaptioned(GroupBox1, owned_, supplier, {2, 110});
  PlaceCaptioned(GroupBox2, owned_, header, {2, 130});
  PlaceCaptioned(GroupBox5, owned_, totals, {3, 110});
  AddGridColumns(DBGrid1, {{{}, {}, u"TETSZ", u"Tétel szám", true},
                       {{}, {}, u"CIKKSZ", u"Cikkszám"},
                       {{}, {}, u"MEGNEV", u"Megnevezés"},
                       {{}, {}, u"MENNY", u"Mennyiség"},
                       {{}, {}, u"EGYSAR", u"Egység ár"},
                       {{}, {}, u"NETTAR", u"Nettó ár"},
                       {{}, {}, u"AFASZ", u"ÁFA %"},
                       {{}, {}, u"AFA", u"ÁFA"},
                       {{}, {}, u"BRAR", u"Bruttó ár"},
                       {{}, {}, u"MEGJ", u"Megjegyzés"}});
  AddGridColumns(DBGrid2, kLinkColumns);
  // The item and link filters hold the key of one invoice, so they are set again after each
  // navigator click. Without this the grids would go on showing the previous invoice's rows.
  DBNavigator1.OnNavClick = [this](TObject* sender, TNavigateBtn) { DBNavigator1Click(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // The list is captured by value because the local vector is gone once the constructor returns.
  // The edits it points to live on in owned_.
  WhenDataModuleReady([this, edits](TDataModule1& data) {
    for (TDBEdit* edit : edits) edit->SetDataSource(&data.dsr_SZLA);
    DBGrid1.SetDataSource(&data.dsr_SZLA_Tet);
    DBGrid2.SetDataSource(&data.dsr_SZLA_Tet_Ktars);
  });
}

// Only the flag is cleared; the filter text of the last invoice stays in the table. The close
// action is left as it was passed in.
void TForm175::FormClose(TObject* sender, TCloseAction& action) { DataModule1->tbl_SZLA_Tet_Ktars.SetFiltered(false); }

TForm177::TForm177() : TInvoiceViewWindow(u"TForm177", u" Számla adatok megjelenítése - Táblázatos:") {
  // An entry without name, caption or field, placed between groups of related columns in the menu
  // lists below.
  const ColumnMenuItem line{};
  // An entry gives the menu item's name, its menu text, the field and the column title. The last
  // two texts may differ: IRSZ is "Irányító szám" in the menu but "Ir. sz." over the column.
  BuildColumnMenu(DBGrid1, PopupMenu1,
                  {{u"Szllt1", u"Szállító", u"SZALL", u"Szállító"},
                   line,
                   {u"Adszm1", u"Adószám", u"ADOSZ", u"Adószám"},
                   {u"Bakszmlaszm1", u"Bakszámla szám", u"BANKSZLA", u"Bankszámla szám"},
                   line,
                   {u"Irnytszm1", u"Irányító szám", u"IRSZ", u"Ir. sz.", true},
                   {u"elepls1", u"Település", u"TELEP", u"Település"},
                   {u"Utca1", u"Utca", u"UTCA", u"Utca"},
                   {u"Hzszm1", u"Ház szám", u"HAZSZ", u" Ház szám"},
                   line,
                   {u"Szmlaszm1", u"Számla szám", u"SZLASZ", u"Számla szám"},
                   line,
                   {u"Szmlakelte1", u"Számla kelte", u"SZLAKELET", u"Számla kelte", true},
                   {u"eljestskelte1", u"Teljesítés kelte", u"TKELET", u"Teljesítés kelte", true},
                   {u"Fizetsihatrid1", u"Fizetési határidő", u"FIZHI", u"Fizetési határidő", true},
                   {u"Fizetsimd1", u"Fizetés módja", u"FIZMOD", u"Fizetés módja"},
                   {u"Rendelsszm1", u"Rendelés szám", u"RENDSZAM", u"Rendelés szám"},
                   {u"Szlltlevlszm1", u"Szállítólevél szám", u"SZLEVSZ", u"Szállítólevél szám"},
                   {u"Kereskedazonost1", u"Kereskedő azonosító", u"KERESKAZ", u"Kereskedő azonosító"},
                   line,
                   {u"Nettssezsen1", u"Nettó össezsen", u"SUMNETT", u"Nettó összesen"},
                   {u"FAsszesen1", u"ÁFA összesen", u"SUMAFA", u"ÁFA összesen"},
                   {u"Bruttsszesen1", u"Bruttó összesen", u"SUMBR", u"Bruttó összesen"}},
                  items_);
  // Receives the same items_ as the first menu, so that one vector holds the menu items for the
  // window's lifetime.
  BuildColumnMenu(DBGrid2, PopupMenu2,
                  {{u"telszm1", u"Tétel szám", u"TETSZ", u"Tétel szám", true},
                   line,
                   {u"Cikkszm1", u"Cikkszám", u"CIKKSZ", u"Cikkszám"},
                   {u"Megnevezs1", u"Megnevezés", u"MEGNEV", u"Megnevezés"},
                   line,
                   {u"Mennyisg1", u"Mennyiség", u"MENNY", u"Mennyiség"},
                   {u"Egysgr1", u"Egységár", u"EGYSAR", u"Egységár"},
                   {u"Nettr1", u"Nettó ár", u"NETTAR", u"Nettó ár"},
                   {u"FA1", u"ÁFA %", u"AFASZ", u"ÁFA %"},
                   {u"FA2", u"ÁFA", u"AFA", u"Áfa"},
                   {u"Bruttr1", u"Bruttó ár", u"BRAR", u"Bruttó ár"},
                   line,
                   {u"Megjegyzs1", u"Megjegyzés", u"MEGJ", u"Megjegyzés"}},
                  items_);
  // The invoices, the selected invoice's items and their linked books one under the other.
  GroupBox1.SetBounds(8, 42, 764, 230);
  DBGrid1.SetBounds(8, 18, 748, 204);
  GroupBox2.SetBounds(8, 276, 764, 200);
  DBGrid2.SetBounds(8, 18, 748, 174);
  GroupBox3.SetBounds(8, 480, 764, 172);
  DBGrid3.SetBounds(8, 18, 748, 146);
  // The grids sit directly on the stored tables, where typing into a cell would edit the current
  // row.
  for (TDBGrid* grid : {&DBGrid1, &DBGrid2, &DBGrid3}) grid->SetReadOnly(true);
  AddGridColumns(DBGrid3, kLinkColumns);
  DBGrid1.SetPopupMenu(&PopupMenu1);
  DBGrid2.SetPopupMenu(&PopupMenu2);
  // Only the two grids with a column menu get the hint about the right mouse button; the linked
  // book grid has none.
  for (TDBGrid* grid : {&DBGrid1, &DBGrid2}) {
    grid->SetHint(std::u16string(kColumnHint));
    grid->SetShowHint(true);
  }
  WhenDataModuleReady([this](TDataModule1& data) {
    // This is the data source the navigator uses as well, so grid and navigator move the same
    // current header, and that header is the one printed.
    DBGrid1.SetDataSource(&data.dsr_SZLA);
    DBGrid2.SetDataSource(&data.dsr_SZLA_Tet);
    DBGrid3.SetDataSource(&data.dsr_SZLA_Tet_Ktars);
  });
}
