/*
 * Shows the current invoice of tbl_SZLA with its items and linked books, and deletes it on
 * command. FormShow copies the header into plain edits and narrows both detail tables to the
 * invoice's key, while FormClose puts their filters back. The window receives no argument, so the
 * caller has to position tbl_SZLA before opening it.
 */
#include "app/masters/Form169.h"

#include "app/masters/ColumnMenu.h"
#include "platform/dataset/Field.h"

TForm169* Form169 = nullptr;

TForm169::TForm169() {
  SetName(u"Form169");
  SetCaption(u" Számla adatok törlése:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(760);
  SetClientHeight(640);

  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.SetHint(u"Számla adatainak törlése az adatbázisból !");
  for (TBitBtn* button : {&BitBtn1, &BitBtn2}) button->SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  for (TEdit* edit : Edits()) edit->SetReadOnly(true);
  AddGridColumns(DBGrid1, InvoiceItemColumns());
  AddGridColumns(DBGrid2, {{{}, {}, u"TETSZ", u"Tétel szám", true}, {{}, {}, u"TKONYV", u"Társított könyv"}});
  for (TLabel* total : {&Label18, &Label19, &Label20}) total->SetAlignment(TAlignment::taRightJustify);

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&data.dsr_SZLA_Tet);
    DBGrid2.SetDataSource(&data.dsr_SZLA_Tet_Ktars);
  });
}

// The order matters: FormShow gives the n-th edit the n-th entry of invoices::kHeaderTexts, so
// that array needs at least 15 entries.
std::array<TEdit*, 15> TForm169::Edits() {
  return {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9, &Edit10, &Edit11, &Edit12, &Edit13,
          &Edit14, &Edit15};
}

void TForm169::FormShow(TObject* sender) {
  TDataModule1& data = *DataModule1;
  // Made before the loop below changes the filters, because FormClose has to bring back the state
  // from before the showing.
  filters_.emplace(std::vector<TQdbTable*>{&data.tbl_SZLA_Tet, &data.tbl_SZLA_Tet_Ktars});
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(data.tbl_SZLA)));
  const auto edits = Edits();
  for (std::size_t i = 0; i < edits.size(); ++i)
    edits[i]->SetText(data.tbl_SZLA.FieldByName(invoices::kHeaderTexts[i])->AsString());
  // The key takes supplier and number together, so the same number at another supplier is not
  // matched.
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

void TForm169::FormClose(TObject* sender, TCloseAction& action) {
  // Without a preceding showing there is nothing to restore. The reset lets the next showing start
  // from the filters in force then.
  if (filters_) filters_->Restore();
  filters_.reset();
}

void TForm169::BitBtn2Click(TObject* sender) {
  TDataModule1& data = *DataModule1;
  // The deletion gets only the data module, so it acts on the table's current record and not on
  // the texts in the edits.
  invoices::InTransaction(data, [&data] { invoices::DeleteCurrentInvoice(data); });
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(data.tbl_SZLA)));
  // The edits hold copies that do not follow the table, so they have to be emptied by hand.
  for (TEdit* edit : Edits()) edit->Clear();
  Application->MessageBox(u"A számla adatainak törlése megtörtént !!!", u"Számla adatok törlése:");
  Close();  // the filters go back as the window closes
}
