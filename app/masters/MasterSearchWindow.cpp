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

using Column = TMasterSearchWindow::Column;

const Column kSupplier{u"SZALL", u"Szállító"}, kNumber{u"SZLASZ", u"Számla szám"},
    kOrder{u"RENDSZAM", u"Rendelés szám"}, kDelivery{u"SZLEVSZ", u"Szállítólevél szám"};
// The invoice columns after the leading ones, with the payment method's title.
std::vector<Column> InvoiceColumns(std::vector<Column> leading, std::u16string_view paymentTitle,
                                   bool withOrder, bool withDelivery) {
  leading.insert(leading.end(), {{u"SZLAKELET", u"Számla kelte", true},
                                 {u"TKELET", u"Teljesítés kelte", true},
                                 {u"FIZHI", u"Fizetési határidő", true},
                                 {u"FIZMOD", paymentTitle}});
  if (withOrder) leading.push_back(kOrder);
  if (withDelivery) leading.push_back(kDelivery);
  leading.insert(leading.end(), {{u"KERESKAZ", u"Kereskedő azonosító"},
                                 {u"SUMNETT", u"Nettó összesen"},
                                 {u"SUMAFA", u"ÁFA összesen"},
                                 {u"SUMBR", u"Bruttó összesen"}});
  return leading;
}

TMasterSearchWindow::Setup InvoiceSearch(std::u16string_view className, std::u16string_view caption,
                                   std::u16string_view index, int limit, std::u16string_view view,
                                   std::vector<Column> columns) {
  return {className, caption, &TDataModule1::tbl_SZLA, &TDataModule1::dsr_SZLA, index, limit, view, u"TForm175",
          u"Számla keresés:", true, true, false, true, std::move(columns)};
}

}  // namespace

TMasterSearchWindow::TMasterSearchWindow(Setup setup) : setup_(std::move(setup)) {
  SetName(std::u16string(setup_.className.substr(1)));
  SetCaption(setup_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(720);
  SetClientHeight(420);

  BitBtn1.SetHint(setup_.shortClose ? u"Befejezés !" : u"Befejezés|Befejezés !");
  Edit1.SetMaxLength(setup_.limit);
  Edit1.SetHint(setup_.shortHints ? u"Keresési feltétel megadása !" : u"Keresendő|Keresési feltétel megadása !");
  BitBtn2.SetCaption(setup_.viewCaption);
  BitBtn2.SetHint(setup_.shortHints ? u"Kiválasztott rekord megtekintése !"
                                    : u"Megtekintés|Kiválasztott rekord megtekintése !");
  DBGrid1.SetHint(u"Dupla click: kiválasztott rekord megtekintése|Dupla click: kiválasztott rekord megtekintése !");
  int order = 0;
  for (TWinControl* control : std::initializer_list<TWinControl*>{&BitBtn1, &Edit1, &BitBtn2, &DBGrid1}) {
    control->SetShowHint(true);
    control->SetTabOrder(order++);
  }
  for (const Column& column : setup_.columns) {
    TColumn& added = DBGrid1.AddColumn(std::u16string(column.field), std::u16string(column.title));
    if (column.centred) added.SetAlignment(TAlignment::taCenter);
  }
  DBGrid1.SetReadOnly(setup_.readOnly);

  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  DBGrid1.OnDblClick = [this](TObject* sender) { BitBtn2Click(sender); };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  Application->AddFixup([this] {
    if (DataModule1 == nullptr) return false;
    DBGrid1.SetDataSource(&(DataModule1->*setup_.source));
    return true;
  });
}

void TMasterSearchWindow::FormShow(TObject* sender) {
  if (!setup_.keepsIndex) return;
  savedIndex_ = Table().IndexName();
  Table().SetIndexName(std::u16string(setup_.index));
}

void TMasterSearchWindow::FormClose(TObject* sender, TCloseAction& action) {
  if (setup_.keepsIndex) Table().SetIndexName(savedIndex_);
}

void TMasterSearchWindow::Edit1Change(TObject* sender) {
  try {
    Table().SetIndexName(std::u16string(setup_.index));
    Table().FindNearest({Variant(Edit1.Text())});
  } catch (const EDatabaseError&) {
    Application->MessageBox(u"Hiba történt !!!", setup_.errorCaption);
  }
}

void TMasterSearchWindow::BitBtn2Click(TObject* sender) { Application->ExecuteForm(setup_.display); }

TForm181::TForm181()
    : TMasterSearchWindow({u"TForm181", u" Számla keresése /társított könyv alapján/:", &TDataModule1::tbl_SZLA_Tet_Ktars,
                     &TDataModule1::dsr_SZLA_Tet_Ktars, u"TKONYV", 60, u"Megtekintés", u"TForm175",
                     u"Számla keresés:", false, false, false, true,
                     {{u"TKONYV", u"Társított könyv"}, kSupplier, kNumber, {u"TETSZ", u"Tétel szám", true}}}) {}

void TForm181::FormShow(TObject* sender) { Table().SetIndexName(u"TKONYV"); }

void TForm181::FormClose(TObject* sender, TCloseAction& action) { Table().SetIndexName(u"TETSZ"); }

void TForm181::BitBtn2Click(TObject* sender) {
  TQdbTable& links = Table();
  const Variant pair =
      VarArrayOf({links.FieldByName(u"SZALL")->AsVariant(), links.FieldByName(u"SZLASZ")->AsVariant()});
  if (links.IsEmpty() || !DataModule1->tbl_SZLA.Locate(u"SZALL;SZLASZ", pair, loCaseInsensitive)) {
    Application->MessageBox(u"Nem található a számla !!!", u"Számla keresés:");
    return;
  }
  links.SetIndexName(u"TETSZ");
  Application->ExecuteForm(setup_.display);
  links.SetIndexName(u"TKONYV");
}

TForm25::TForm25()
    : TMasterSearchWindow({u"TForm25", u" Szerző keresése:", &TDataModule1::tbl_SZ_torzs, &TDataModule1::dsr_SZ_torzs,
                     u"SZERZ", 30, u"Megtekint", u"TForm46", u"Szerző keresés:", true, false, false, false,
                     {{u"SZERZ", u"Szerző"}, {u"NEMZ", u"Nemzetiség"}, {u"SZEV", u"Született", true},
                      {u"ELHEV", u"Elhalálozott", true}}}) {}
TForm29::TForm29()
    : TMasterSearchWindow({u"TForm29", u" Kiadó keresése:", &TDataModule1::tbl_KA_torzs, &TDataModule1::dsr_KA_torzs,
                     u"KIADO", 40, u"Megtekint", u"TForm49", u"Kiadó keresés:", false, false, false, false,
                     {{u"KIADO", u"Kiadó"}, {u"TELEP", u"Település"}, {u"TEL", u"Telefon"}, {u"FAX", u"Fax"},
                      {u"EMAIL", u"E-mail"}, {u"WWW", u"Internet"}}}) {}
TForm158::TForm158()
    : TMasterSearchWindow({u"TForm158", u" Szállító keresése:", &TDataModule1::tbl_Szall_torzs,
                     &TDataModule1::dsr_Szall_torzs, u"SZALL", 40, u"Megtekintés", u"TForm159", u"Szállító keresés:",
                     true, false, true, true,
                     {kSupplier, {u"TELEP", u"Település"}, {u"TEL", u"Telefon"}, {u"FAX", u"Fax"},
                      {u"EMAIL", u"E-mail"}, {u"WWW", u"Internet"}}}) {}
TForm66::TForm66()
    : TMasterSearchWindow({u"TForm66", u" Címtár adat keresés:", &TDataModule1::tbl_Cimtar, &TDataModule1::dsr_Cimtar,
                     u"NEV", 40, u"Megtekint", u"TForm64", u"Címtár keresés:", false, false, false, false,
                     {{u"NEV", u"Név"}, {u"TIP", u"Típus"}, {u"TELEP", u"Település"}}}) {}
TForm171::TForm171()
    : TMasterSearchWindow(InvoiceSearch(u"TForm171", u" Számla keresése /szállító alapján/:", u"SZALL", 40, u"Megtekint",
                                  InvoiceColumns({kSupplier, kNumber}, u"Fizetés módja", true, true))) {}
TForm172::TForm172()
    : TMasterSearchWindow(InvoiceSearch(u"TForm172", u" Számla keresése /számla szám alapján/:", u"SZLASZ", 20,
                                  u"Megtekint", InvoiceColumns({kNumber, kSupplier}, u"Fizetés módja", true, true))) {}
TForm173::TForm173()
    : TMasterSearchWindow(InvoiceSearch(u"TForm173", u" Számla keresése /rendelés szám alapján/:", u"RENDSZAM", 20,
                                  u"Megtekint",
                                  InvoiceColumns({kOrder, kSupplier, kNumber}, u"Fizetés módja", false, true))) {}
TForm174::TForm174()
    : TMasterSearchWindow(InvoiceSearch(u"TForm174", u" Számla keresése /szállítólevél szám alapján/:", u"SZLEVSZ", 20,
                                  u"Megtekintés",
                                  InvoiceColumns({kDelivery, kSupplier, kNumber}, u"Fizetési mód", true, false))) {}
