/*
 * Shows one staged invoice item and stages links from it to books, weighing its gross price
 * against their purchase prices. The caller puts tbl_SZLA_Tet_Tmp on the wanted item before the
 * window is shown. FormShow then filters the staged links to that item, and counting, summing and
 * resetting rely on this filter. The price captions are the running state: SetSign and
 * BitBtn1Click read the numbers back from them.
 */
#include "app/masters/invoices/Form165.h"

#include <array>

#include "app/masters/invoices/GroupLayout.h"
#include "app/masters/invoices/InvoiceRecords.h"
#include "platform/dataset/Field.h"
#include "platform/widgets/ErrorTexts.h"

TForm165* Form165 = nullptr;

namespace {

constexpr std::u16string_view kCaption = u"Számla tétel könyv (ek)-hez társítása:";
constexpr std::array<std::u16string_view, 9> kItemFields{u"CIKKSZ", u"MEGNEV", u"MENNY", u"EGYSAR", u"NETTAR",
                                                         u"AFASZ",  u"AFA",    u"BRAR",  u"MEGJ"};

// A caption that does not read as a number counts as 0.
std::int64_t NumberOfCaption(const TStaticText& text) { return invoices::NumberOf(text.Caption()).value_or(0); }

}  // namespace

TForm165::TForm165() {
  SetName(u"Form165");
  SetCaption(u" Számla tétel könyv (ek)-hez társítása:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(640);
  SetClientHeight(520);

  BitBtn3.SetTabOrder(0);
  BitBtn3.SetHint(u"Befejezés !");
  BitBtn1.SetHint(u"Kiválasztott könyv tásítása a számla tételhez !");
  BitBtn2.SetHint(u"Megadott adatok elvetése !");
  for (TBitBtn* button : {&BitBtn1, &BitBtn2, &BitBtn3}) button->SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  for (TEdit* edit : {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9}) edit->SetReadOnly(true);
  // Key and list field are both the title, so the text of the choice can be stored in a link and
  // looked up in the books directly.
  DBLookupComboBox1.SetKeyField(u"CIM");
  DBLookupComboBox1.SetListField(u"CIM");
  DBLookupComboBox1.SetColor(0x00E1FFFF);
  TColumn& number = DBGrid1.AddColumn(u"TETSZ", u"Tétel szám");
  number.SetAlignment(TAlignment::taCenter);
  DBGrid1.AddColumn(u"TKONYV", u"Társított könyv");
  DBGrid1.SetReadOnly(true);

  // The top strip, the item, the book choice, the linked books and the price line below.
  Label1.SetBounds(8, 4, 260, 16);
  Label2.SetBounds(8, 22, 80, 16);
  BitBtn1.SetBounds(350, 8, 90, 28);
  BitBtn2.SetBounds(446, 8, 90, 28);
  BitBtn3.SetBounds(542, 8, 90, 28);
  GroupBox1.SetBounds(8, 42, 624, 112);
  const TCaptionedInput item[] = {{&Edit1, u"Cikkszám"}, {&Edit2, u"Megnevezés"}, {&Edit3, u"Mennyiség"},
                                  {&Edit4, u"Egység ár"}, {&Edit5, u"Nettó ár"},  {&Edit6, u"ÁFA %"},
                                  {&Edit7, u"ÁFA"},       {&Edit8, u"Bruttó ár"}, {&Edit9, u"Megjegyzés"}};
  PlaceCaptioned(GroupBox1, owned_, item, {3, 80});
  GroupBox2.SetBounds(8, 158, 624, 52);
  const TCaptionedInput book[] = {{&DBLookupComboBox1, u"Társítandó könyv"}};
  PlaceCaptioned(GroupBox2, owned_, book, {1, 110});
  GroupBox3.SetBounds(8, 214, 624, 262);
  DBGrid1.SetBounds(8, 18, 608, 236);
  Label12.SetBounds(8, 490, 150, 16);
  StaticText3.SetBounds(160, 488, 90, 20);
  StaticText5.SetBounds(260, 488, 20, 20);
  Label13.SetBounds(290, 490, 210, 16);
  StaticText4.SetBounds(504, 488, 90, 20);

  OnShow = [this](TObject* sender) { FormShow(sender); };
  WhenDataModuleReady([this](TDataModule1& data) {
    DBLookupComboBox1.SetListSource(&data.dsr_K_data);
    DBGrid1.SetDataSource(&data.dsr_SZLA_Tet_Ktars_Tmp);
  });
}

// Edits and kItemFields are paired by position, so a change of order in one needs the same change
// in the other. The book choice is emptied too, and StaticText3 gets the gross price that SetSign
// compares.
void TForm165::ShowItem() {
  TQdbTable& item = Data().tbl_SZLA_Tet_Tmp;
  const std::array<TEdit*, 9> edits{&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9};
  for (std::size_t i = 0; i < edits.size(); ++i) edits[i]->SetText(item.FieldByName(kItemFields[i])->AsString());
  DBLookupComboBox1.ClearValue();
  StaticText3.SetCaption(item.FieldByName(u"BRAR")->AsString());
}

// Looks the title up through the CIM index and leaves the book table on that index. A database
// error is reported and the book then counts as 0, so a sum over several books carries on.
std::int64_t TForm165::PurchasePrice(const std::u16string& title) {
  TQdbTable& books = Data().tbl_K_data;
  try {
    books.SetIndexName(u"CIM");
    if (books.FindKey({Variant(title)})) return books.FieldByName(u"BAR")->AsLargeInt();
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Könyv keresés:");
  }
  return 0;
}

// Reads both price captions, so call it after they are set: 5000 against 4000 gives ">", equal
// prices give "=".
void TForm165::SetSign() {
  const std::int64_t gross = NumberOfCaption(StaticText3), purchase = NumberOfCaption(StaticText4);
  StaticText5.SetCaption(gross > purchase ? u">" : gross < purchase ? u"<" : u"=");
}

void TForm165::ShowLinkCount() {
  Label2.SetCaption(invoices::Decimal(invoices::VisibleCount(Data().tbl_SZLA_Tet_Ktars_Tmp)));
}

void TForm165::FormShow(TObject* sender) {
  ShowItem();
  TQdbTable& links = Data().tbl_SZLA_Tet_Ktars_Tmp;
  // Without a staged item (nothing to link) the filter shows no link.
  const auto item = invoices::NumberOf(Data().tbl_SZLA_Tet_Tmp.FieldByName(u"TETSZ")->AsString());
  // The filter has to be on before the count and the sum below, because both are meant for this
  // item's links alone.
  links.SetFilter(u"TETSZ=" + invoices::Decimal(item.value_or(0)));
  links.SetFiltered(true);
  ShowLinkCount();
  std::int64_t sum = 0;
  // Books priced 2000, 2000 and 1000 give 5000; a link whose book is missing adds 0.
  for (links.First(); !links.Eof(); links.Next()) sum += PurchasePrice(links.FieldByName(u"TKONYV")->AsString());
  StaticText4.SetCaption(invoices::Decimal(sum));
  SetSign();
}

void TForm165::BitBtn1Click(TObject* sender) {
  const std::u16string title = DBLookupComboBox1.Text();
  if (title.empty()) {
    Application->MessageBox(u"Nincs kiválasztva könyv !!!", kCaption);
    return;
  }
  // Linked in a stored invoice?
  TQdbTable& stored = Data().tbl_SZLA_Tet_Ktars;
  const bool wasFiltered = stored.Filtered();
  bool found = false;
  // With the filter off the search covers the links of all stored invoices; the earlier filter
  // state is put back afterwards.
  stored.SetFiltered(false);
  try {
    stored.SetIndexName(u"TKONYV");
    found = stored.FindKey({Variant(title)});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Társított könyv keresés:");
  }
  stored.SetFiltered(wasFiltered);
  // Or among the staged links of any item of this invoice?
  TQdbTable& staged = Data().tbl_SZLA_Tet_Ktars_Tmp;
  if (!found) {
    // The filter hides the links of the invoice's other items, so it is lifted for this search. It
    // can be switched on again without a check because FormShow turned it on.
    staged.SetFiltered(false);
    // Without options the whole title must match, so a linked "Hosszú cím" does not block
    // "Hosszú".
    found = staged.Locate(u"TKONYV", Variant(title), {});
    staged.SetFiltered(true);
  }
  if (found) {
    Application->MessageBox(u"Ez a könyv már lett társítva számlához !!!", kCaption);
    return;
  }
  staged.Append();
  // The number comes from the current staged item, so the new row passes the filter and is counted
  // at once.
  staged.FieldByName(u"TETSZ")->AssignValue(Data().tbl_SZLA_Tet_Tmp.FieldByName(u"TETSZ")->AsVariant());
  staged.FieldByName(u"TKONYV")->SetAsString(title);
  staged.Post();
  ShowLinkCount();
  // Only the new book's price is added to the shown sum, for example 4000 + 1000 = 5000; the other
  // links are not read again.
  StaticText4.SetCaption(invoices::Decimal(NumberOfCaption(StaticText4) + PurchasePrice(title)));
  SetSign();
}

void TForm165::BitBtn2Click(TObject* sender) {
  if (Application->MessageBox(u"A számla tételhez társított könyvadatok el fognak veszni ! Biztosan folytatja ?",
                              u"Adatok elvetése:", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  ShowItem();
  StaticText4.SetCaption(u"0");
  // Relies on the filter from FormShow to keep the links of other items out of reach.
  invoices::DeleteVisible(Data().tbl_SZLA_Tet_Ktars_Tmp);
  ShowLinkCount();
  // Comes last because the sign depends on the gross price and the sum set above.
  SetSign();
}
