/*
 * Shows the current invoice with its items and linked books, and deletes it on request. The caller
 * leaves tbl_SZLA on the invoice before the window is shown. FormShow remembers the filters of the
 * item and link tables, then narrows both to this invoice, and FormClose puts the remembered
 * filters back. Deleting runs in a transaction and ends by closing the window, so the filters
 * return by the same path.
 */
#include "app/masters/invoices/Form169.h"

#include "app/masters/invoices/ColumnMenu.h"
#include "app/masters/invoices/GroupLayout.h"
#include "platform/dataset/Field.h"

TForm169* Form169 = nullptr;

TForm169::TForm169() {
  SetName(u"Form169");
  SetCaption(u" Számla adatok törlése:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(760);
  SetClientHeight(690);

  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.SetHint(u"Számla adatainak törlése az adatbázisból !");
  for (TBitBtn* button : {&BitBtn1, &BitBtn2}) button->SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  for (TEdit* edit : Edits()) edit->SetReadOnly(true);
  AddGridColumns(DBGrid1, InvoiceItemColumns());
  AddGridColumns(DBGrid2, {{{}, {}, u"TETSZ", u"Tétel szám", true}, {{}, {}, u"TKONYV", u"Társított könyv"}});
  for (TLabel* total : {&Label18, &Label19, &Label20}) total->SetAlignment(TAlignment::taRightJustify);

  // The top strip, then the invoice's groups one under the other.
  Label1.SetBounds(8, 4, 180, 16);
  Label2.SetBounds(8, 22, 100, 16);
  BitBtn2.SetBounds(566, 8, 90, 28);
  BitBtn1.SetBounds(662, 8, 90, 28);
  const std::array<TEdit*, 15> edits = Edits();
  // Paired by position with Edits() and, in FormShow, with invoices::kHeaderTexts; all of them
  // must keep the same order.
  const std::array<std::u16string_view, 15> captions{
      u"Szállító",          u"Adószám",       u"Bankszámla szám", u"Ir. sz.",          u"Település",
      u"Utca",              u"Ház szám",      u"Számla száma",    u"Számla kelte",     u"Teljesítés kelte",
      u"Fizetési határidő", u"Fizetés módja", u"Rendelés szám",   u"Szállítólevél szám", u"Kereskedő azonosító"};
  std::vector<TCaptionedInput> supplier, header;
  // The first seven inputs, up to the house number, go to the supplier group and the remaining
  // eight to the header group.
  for (std::size_t i = 0; i < edits.size(); ++i) (i < 7 ? supplier : header).push_back({edits[i], captions[i]});
  GroupBox1.SetBounds(8, 42, 744, 130);
  PlaceCaptioned(GroupBox1, owned_, supplier, {2, 110});
  GroupBox2.SetBounds(8, 176, 744, 130);
  PlaceCaptioned(GroupBox2, owned_, header, {2, 130});
  GroupBox3.SetBounds(8, 310, 744, 150);
  DBGrid1.SetBounds(8, 18, 728, 124);
  GroupBox4.SetBounds(8, 464, 744, 46);
  const std::array<std::pair<TLabel*, std::u16string_view>, 3> totals{
      {{&Label18, u"Nettó összesen:"}, {&Label19, u"ÁFA összesen:"}, {&Label20, u"Bruttó összesen:"}}};
  for (std::size_t i = 0; i < totals.size(); ++i) {
    // The captions start at 8, 254 and 500, and each total stands 114 to the right of its caption,
    // so the last one ends at 724 inside the 744 wide group.
    const int left = 8 + 246 * static_cast<int>(i);
    auto caption = std::make_unique<TLabel>(GroupBox4, u"LabelOf" + totals[i].first->Name(), totals[i].second);
    caption->SetBounds(left, 20, 110, 16);
    // The window keeps the caption alive; it would be destroyed at the end of this loop pass
    // otherwise.
    owned_.push_back(std::move(caption));
    totals[i].first->SetBounds(left + 114, 20, 110, 16);
  }
  GroupBox5.SetBounds(8, 514, 744, 170);
  DBGrid2.SetBounds(8, 18, 728, 144);

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&data.dsr_SZLA_Tet);
    DBGrid2.SetDataSource(&data.dsr_SZLA_Tet_Ktars);
  });
}

std::array<TEdit*, 15> TForm169::Edits() {
  return {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9, &Edit10, &Edit11, &Edit12, &Edit13,
          &Edit14, &Edit15};
}

void TForm169::FormShow(TObject* sender) {
  TDataModule1& data = *DataModule1;
  // Must come before the new filters are set below, or closing would restore this window's filters
  // instead of the earlier ones.
  filters_.emplace(std::vector<TQdbTable*>{&data.tbl_SZLA_Tet, &data.tbl_SZLA_Tet_Ktars});
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(data.tbl_SZLA)));
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i)
    edits[i]->SetText(data.tbl_SZLA.FieldByName(invoices::kHeaderTexts[i])->AsString());
  // Supplier and invoice number together identify the invoice, and the same condition serves both
  // tables because items and links carry both fields.
  const std::u16string filter =
      InvoiceKeyFilter(data.tbl_SZLA.FieldByName(u"SZALL")->AsString(), data.tbl_SZLA.FieldByName(u"SZLASZ")->AsString());
  for (TQdbTable* table : {&data.tbl_SZLA_Tet, &data.tbl_SZLA_Tet_Ktars}) {
    table->SetFilter(filter);
    table->SetFiltered(true);
  }
  const std::array<TLabel*, 3> totals{&Label18, &Label19, &Label20};
  for (std::size_t i = 0; i < totals.size(); ++i)
    totals[i]->SetCaption(data.tbl_SZLA.FieldByName(invoices::kHeaderSums[i])->AsString());
}

// Does nothing when no filters are held. Dropping them after the restore keeps a repeated close
// from putting old filters back a second time.
void TForm169::FormClose(TObject* sender, TCloseAction& action) {
  if (filters_) filters_->Restore();
  filters_.reset();
}

void TForm169::BitBtn2Click(TObject* sender) {
  TDataModule1& data = *DataModule1;
  invoices::InTransaction(data, [&data] { invoices::DeleteCurrentInvoice(data); });
  // Counted again after the deletion, so the strip already shows the new number while the message
  // is up.
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(data.tbl_SZLA)));
  // The edits hold copies of the deleted invoice's texts, which do not follow the table, so they
  // are emptied by hand.
  for (TEdit* edit : Edits()) edit->Clear();
  Application->MessageBox(u"A számla adatainak törlése megtörtént !!!", u"Számla adatok törlése:");
  Close();  // the filters go back as the window closes
}
