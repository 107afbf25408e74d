/*
 * Shows a master table or the address book in a read-only grid with a popup menu for its columns
 * and a record count below. The shared constructor does the layout and wiring from a Setup, and
 * the small constructors at the end supply the table, data source and column list. Table and
 * source are given as pointers to data module members, so a window can be built before the data
 * module exists: the grid is connected when the module is ready, and the count is read when the
 * window is shown.
 */
#include "app/masters/masterdata/TableView.h"

#include "app/masters/invoices/InvoiceRecords.h"

TForm150* Form150 = nullptr;
TForm137* Form137 = nullptr;
TForm161* Form161 = nullptr;
TForm132* Form132 = nullptr;

namespace {

using Item = TTableViewWindow::Item;
// An item with nothing set, placed between groups of columns in the lists below.
const Item kLine{};

// The address columns every member but the authors shares, from the postal code on.
std::vector<Item> WithAddress(std::vector<Item> leading) {
  // Appends ten items, eight columns and two separators, after the leading ones. The block does
  // not begin with a separator, so a caller that wants one in front ends its own list with kLine.
  leading.insert(leading.end(), {{u"Irszm1", u"Ir. szám", u"IRSZ", u"Ir. szám", true},
                                 {u"elepls1", u"Település", u"TELEP", u"Település"},
                                 {u"Utca1", u"Utca", u"UTCA", u"Utca"},
                                 {u"Hzszm1", u"Ház szám", u"HAZSZ", u"Ház szám"},
                                 kLine,
                                 {u"elefon1", u"Telefon", u"TEL", u"Telefon"},
                                 {u"Fax1", u"Fax", u"FAX", u"Fax"},
                                 kLine,
                                 {u"Email1", u"E-mail", u"EMAIL", u"E-mail"},
                                 {u"Internet1", u"Internet", u"WWW", u"Internet"}});
  return leading;
}

}  // namespace

// The parameter is moved from here, so the body must read setup_ and not setup.
TTableViewWindow::TTableViewWindow(Setup setup) : setup_(std::move(setup)) {
  // Drops the leading T: "TForm150" gives the name "Form150". The class name must not be empty, or
  // substr throws.
  SetName(std::u16string(setup_.className.substr(1)));
  SetCaption(setup_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(760);
  SetClientHeight(440);

  // The grid over the window, the count and the buttons on a strip below it.
  DBGrid1.SetBounds(8, 8, 744, 384);
  Label1.SetBounds(8, 410, 140, 16);
  Label2.SetBounds(152, 410, 80, 16);
  Button1.SetBounds(566, 404, 90, 28);
  BitBtn1.SetBounds(662, 404, 90, 28);
  BitBtn1.SetHint(u"Befejezés !");
  Button1.SetHint(u"Váltás normál nézetre !");
  DBGrid1.SetHint(u"Használja a jobb egérgombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb "
                  u"egérgombot !");
  // The list type is spelled out because the three addresses have different pointer types and no
  // common one would be deduced.
  for (TWinControl* control : std::initializer_list<TWinControl*>{&BitBtn1, &Button1, &DBGrid1})
    control->SetShowHint(true);
  // The window is for viewing, so nothing can be typed into the shared table through the grid.
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetPopupMenu(&PopupMenu1);
  // Works from the stored item list, so it has to come after the move into setup_.
  BuildColumnMenu(DBGrid1, PopupMenu1, setup_.items, items_);

  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  // The callback keeps this, so the window must still exist when it runs. The member pointer is
  // resolved against the module passed in, not against the global.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&(data.*setup_.source));
  });
}

void TTableViewWindow::FormShow(TObject* sender) {
  // Counted anew at each showing, since the table may have changed in between. Unlike the grid
  // binding this does not wait for the data module, which must exist by now.
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(DataModule1->*setup_.table)));
}

// The authors have no address columns, so the list is written out in full without WithAddress.
TForm150::TForm150()
    : TTableViewWindow({.className = u"TForm150",
                        .caption = u" Szerző törzsadat megjelenítés - Táblázatos:",
                        .table = &TDataModule1::tbl_SZ_torzs,
                        .source = &TDataModule1::dsr_SZ_torzs,
                        .display = u"TForm46",
                        .items = {{u"Szerz1", u"Szerző", u"SZERZ", u"Szerző"},
                                 kLine,
                                 {u"Nemzetisg1", u"Nemzetiség", u"NEMZ", u"Nemzetiség"},
                                 kLine,
                                 {u"Szletett1", u"Született", u"SZEV", u"Született", true},
                                 {u"Elhallozott1", u"Elhalálozott", u"ELHEV", u"Elhalálozott", true}}}) {}
// The name and a separator come first, which with the ten address items makes twelve.
TForm137::TForm137()
    : TTableViewWindow({.className = u"TForm137",
                        .caption = u" Kiadó törzsadat megjelenítés - Táblázatos:",
                        .table = &TDataModule1::tbl_KA_torzs,
                        .source = &TDataModule1::dsr_KA_torzs,
                        .display = u"TForm49",
                        .items = WithAddress({{u"Kiad1", u"Kiadó", u"KIADO", u"Kiadó"}, kLine})}) {}
// The two number columns form a group of their own between the name and the address, closed by a
// separator: fifteen items in all.
TForm161::TForm161()
    : TTableViewWindow({.className = u"TForm161",
                        .caption = u" Szállító törzsadat megjelenítés - Táblázatos:",
                        .table = &TDataModule1::tbl_Szall_torzs,
                        .source = &TDataModule1::dsr_Szall_torzs,
                        .display = u"TForm159",
                        .items = WithAddress({{u"Szllt1", u"Szállító", u"SZALL", u"Szállító"},
                                 kLine,
                                 {u"Adszm1", u"Adószám", u"ADOSZ", u"Adó szám", true},
                                 {u"Bankszmlaszm1", u"Bankszámla szám", u"BANKSZLA", u"Bankszámla szám", true},
                                 kLine})}) {}
// Name and type stand together in the first group, so the only leading separator is the one before
// the address: thirteen items.
TForm132::TForm132()
    : TTableViewWindow({.className = u"TForm132",
                        .caption = u" Címtár megjelenítés - Táblázatos:",
                        .table = &TDataModule1::tbl_Cimtar,
                        .source = &TDataModule1::dsr_Cimtar,
                        .display = u"TForm64",
                        .items = WithAddress(
                            {{u"Nv1", u"Név", u"NEV", u"Név"}, {u"pus1", u"Típus", u"TIP", u"Típus"}, kLine})}) {}
