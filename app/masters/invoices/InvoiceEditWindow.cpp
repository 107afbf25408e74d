/*
 * Drives the window in which an invoice is typed or changed, with one base class for the common
 * work and two variants that differ in control names, texts and the steps Open, Store, Reset and
 * NextItemText. Showing the window saves the live tables' filters, empties the staging tables and
 * calls Open. Items then go one by one into tbl_SZLA_Tet_Tmp, and the totals are summed again
 * after each change. Storing checks the header and writes the invoice in one transaction; closing
 * empties staging and restores the filters.
 */
#include "app/masters/invoices/InvoiceEditWindow.h"

#include "app/masters/invoices/ColumnMenu.h"
#include "app/masters/invoices/GroupLayout.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/widgets/ErrorTexts.h"

TForm164* Form164 = nullptr;
TForm167* Form167 = nullptr;

namespace {

using invoices::Decimal;
using invoices::Trim;

constexpr std::u16string_view kAlreadyStored = u"Ez a számla már tárolva van !!!";
// In the order of the supplier_ edits; the supplier table and the invoice headers both have these
// fields.
constexpr std::array<std::u16string_view, 6> kSupplierFields{u"ADOSZ", u"BANKSZLA", u"IRSZ",
                                                             u"TELEP", u"UTCA",     u"HAZSZ"};
// In the order of MaskEdit4 to MaskEdit9. ItemStoreClick picks the net, VAT and gross amounts by
// position, so a changed order must be followed there.
constexpr std::array<std::u16string_view, 6> kItemNumbers{u"MENNY", u"EGYSAR", u"NETTAR", u"AFASZ", u"AFA", u"BRAR"};
constexpr std::array<std::u16string_view, 3> kItemTexts{u"CIKKSZ", u"MEGNEV", u"MEGJ"};
constexpr std::array<std::u16string_view, 6> kPaymentMethods{
    u"Készpénz", u"Átutalás", u"Átutalás -   8 nap", u"Átutalás - 15 nap", u"Átutalás - 30 nap", u"Postai utánvétel"};
constexpr TColor kMandatory = 0x00E1FFFF;  // the info-tip background
constexpr TColor kLightGreen = 0x00C0FFC0;
constexpr TColor kSkyBlue = 0x00F0CAA6;

// No value gives an empty text, not "0".
std::u16string TextOfNumber(const std::optional<std::int64_t>& value) { return value ? Decimal(*value) : u""; }

}  // namespace

TInvoiceEditWindow::TInvoiceEditWindow(const Setup& setup)
    : GroupBox3(*this, u"GroupBox3", setup.itemGroup), setup_(setup) {
  // The window's name is its class name without the leading T: "TForm164" becomes "Form164".
  SetName(std::u16string(setup.className.substr(1)));
  SetCaption(setup.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(760);
  SetClientHeight(700);

  // Keeps a control alive in owned_ as long as the window. The reference is taken before the move
  // and stays valid, because the vector moves only the pointers.
  auto own = [this]<class T>(std::unique_ptr<T> control) -> T& {
    T& made = *control;
    owned_.push_back(std::move(control));
    return made;
  };
  auto button = [&](std::u16string_view name, std::u16string_view caption, std::u16string_view hint, TWinControl& parent,
                    void (TInvoiceEditWindow::*handler)(TObject*)) {
    TBitBtn& b = own(std::make_unique<TBitBtn>(parent, name, caption));
    b.SetHint(std::u16string(hint));
    b.SetShowHint(true);
    b.OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
    return &b;
  };
  auto edit = [&](TWinControl& parent, std::u16string_view name, int maxLength) {
    TEdit& e = own(std::make_unique<TEdit>(parent, name));
    e.SetMaxLength(maxLength);
    return &e;
  };
  auto label = [&](TWinControl& parent, std::u16string_view name, std::u16string_view caption) {
    return &own(std::make_unique<TLabel>(parent, name, caption));
  };

  // Top panel.
  countLabel_ = label(*this, setup.countLabel, u"0");
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  TBitBtn* store =
      button(setup.storeButton, setup.storeCaption, setup.storeHint, *this, &TInvoiceEditWindow::StoreClick);
  TBitBtn* reset = button(setup.resetButton, u"Alaphelyzet", setup.resetHint, *this, &TInvoiceEditWindow::ResetClick);
  SpeedButton1.SetHint(u"Szállító törzs (felvétel)|Szállító törzs adatainak felvétele !");
  SpeedButton1.SetShowHint(true);
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };

  // Supplier.
  GroupBox1.SetColor(kLightGreen);
  DBLookupComboBox1.SetKeyField(u"SZALL");
  DBLookupComboBox1.SetListField(u"SZALL");
  DBLookupComboBox1.SetColor(kMandatory);
  // Entering runs the same lookup as leaving, so the supplier's details are read again each time
  // the box is visited.
  DBLookupComboBox1.OnEnter = [this](TObject* sender) { DBLookupComboBox1Exit(sender); };
  DBLookupComboBox1.OnExit = [this](TObject* sender) { DBLookupComboBox1Exit(sender); };
  for (std::size_t i = 0; i < supplier_.size(); ++i) {
    supplier_[i] = edit(GroupBox1, setup.supplierEdits[i], 0);
    supplier_[i]->SetReadOnly(true);
  }

  // Header.
  GroupBox2.SetColor(kSkyBlue);
  header_[0] = edit(GroupBox2, setup.headerEdits[0], 20);
  header_[0]->SetColor(kMandatory);
  // The 1 in the mask keeps the dots in the text, so a date left blank reads as spaces and dots
  // and not as an empty text.
  for (TMaskEdit* date : {&MaskEdit1, &MaskEdit2, &MaskEdit3}) date->SetEditMask(u"9999.99.99;1; ");
  ComboBox1.SetMaxLength(20);
  ComboBox1.SetColor(kMandatory);
  for (std::u16string_view method : kPaymentMethods) ComboBox1.Items().Add(std::u16string(method));
  header_[1] = edit(GroupBox2, setup.headerEdits[1], 20);
  header_[2] = edit(GroupBox2, setup.headerEdits[2], 20);
  header_[3] = edit(GroupBox2, setup.headerEdits[3], 15);

  // Items.
  GroupBox3.SetColor(kSkyBlue);
  itemTexts_[0] = edit(GroupBox3, setup.itemEdits[0], 15);
  itemTexts_[1] = edit(GroupBox3, setup.itemEdits[1], 40);
  itemTexts_[2] = edit(GroupBox3, setup.itemEdits[2], 20);
  itemTexts_[1]->SetColor(kMandatory);
  // The 0 leaves literals out of the text. The masks limit the quantity to three digits, the VAT
  // rate to two and the prices and amounts to nine.
  const std::array<std::u16string_view, 6> masks{u"999;0; ",       u"999999999;0; ", u"999999999;0; ",
                                                 u"99;0; ",        u"999999999;0; ", u"999999999;0; "};
  const std::array<TMaskEdit*, 6> numbers{&MaskEdit4, &MaskEdit5, &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    numbers[i]->SetEditMask(masks[i]);
    numbers[i]->SetColor(kMandatory);
    // Leaving any of the numbers recomputes the amounts, so the order in which they are typed is
    // free.
    numbers[i]->OnExit = [this](TObject* sender) { ItemEditExit(sender); };
  }
  itemTexts_[1]->OnExit = [this](TObject* sender) { ItemEditExit(sender); };
  TLabel* itemTitle = label(GroupBox3, u"LabelItem", u"Aktuális tétel szám");
  currentItemLabel_ = label(GroupBox3, setup.currentItemLabel, u"");
  TLabel* itemsTitle = label(GroupBox3, u"LabelItems", u"Számla tételeinek száma");
  itemCountLabel_ = label(GroupBox3, setup.itemCountLabel, u"0");
  TBitBtn* itemStore = button(setup.itemStore, setup.itemStoreCaption, setup.itemStoreHint, GroupBox3,
                              &TInvoiceEditWindow::ItemStoreClick);
  TBitBtn* itemDiscard =
      button(setup.itemDiscard, u"Elvetés", setup.itemDiscardHint, GroupBox3, &TInvoiceEditWindow::ItemDiscardClick);

  // Staged items.
  AddGridColumns(DBGrid1, InvoiceItemColumns());
  DBGrid1.SetPopupMenu(&PopupMenu1);
  Mdosts1.SetHint(u"Számla tétel módosítása !");
  rls1.SetHint(u"Számla tétel törlése !");
  Knyvekheztrsts1.SetHint(u"Számla tétel könyv (ek)-hez társítása !");
  PopupMenu1.OnPopup = [this](TObject* sender) { PopupMenu1Popup(sender); };
  Mdosts1.OnClick = [this](TObject* sender) { Mdosts1Click(sender); };
  rls1.OnClick = [this](TObject* sender) { rls1Click(sender); };
  Knyvekheztrsts1.OnClick = [this](TObject* sender) { Knyvekheztrsts1Click(sender); };

  // Totals.
  const std::array<std::u16string_view, 3> totalTitles{u"Nettó összesen:", u"ÁFA összesen:", u"Bruttó összesen:"};
  std::array<TLabel*, 3> totalTitleLabels{};
  for (std::size_t i = 0; i < totals_.size(); ++i) {
    totalTitleLabels[i] = label(GroupBox5, std::u16string(u"Title") + std::u16string(setup.totalLabels[i]), totalTitles[i]);
    totals_[i] = label(GroupBox5, setup.totalLabels[i], u"0");
    totals_[i]->SetAlignment(TAlignment::taRightJustify);
  }

  // The layout: the top strip, then the groups one under the other in the tab order.
  Label1.SetBounds(8, 4, 180, 16);
  countLabel_->SetBounds(8, 22, 100, 16);
  SpeedButton1.SetBounds(260, 10, 28, 24);
  store->SetBounds(470, 8, 90, 28);
  reset->SetBounds(566, 8, 90, 28);
  BitBtn1.SetBounds(662, 8, 90, 28);
  // Each group gets its bounds before PlaceCaptioned, which derives the column width from the
  // parent's width.
  GroupBox1.SetBounds(8, 42, 744, 130);
  const TCaptionedInput supplier[] = {{&DBLookupComboBox1, u"Szállító"}, {supplier_[0], u"Adószám"},
                                      {supplier_[1], u"Bankszámla szám"}, {supplier_[2], u"Ir. sz."},
                                      {supplier_[3], u"Település"},       {supplier_[4], u"Utca"},
                                      {supplier_[5], u"Ház szám"}};
  PlaceCaptioned(GroupBox1, owned_, supplier, {2, 110});
  GroupBox2.SetBounds(8, 176, 744, 130);
  const TCaptionedInput header[] = {{header_[0], u"Számla száma"},     {&MaskEdit1, u"Számla kelte"},
                                    {&MaskEdit2, u"Teljesítés kelte"}, {&MaskEdit3, u"Fizetési határidő"},
                                    {&ComboBox1, u"Fizetés módja"},    {header_[1], u"Rendelés szám"},
                                    {header_[2], u"Szállítólevél szám"}, {header_[3], u"Kereskedő azonosító"}};
  PlaceCaptioned(GroupBox2, owned_, header, {2, 130});
  GroupBox3.SetBounds(8, 310, 744, 140);
  const TCaptionedInput items[] = {{itemTexts_[0], u"Cikkszám"}, {itemTexts_[1], u"Megnevezés"},
                                   {&MaskEdit4, u"Mennyiség"},   {&MaskEdit5, u"Egység ár"},
                                   {&MaskEdit6, u"Nettó ár"},    {&MaskEdit7, u"ÁFA %"},
                                   {&MaskEdit8, u"ÁFA"},         {&MaskEdit9, u"Bruttó ár"},
                                   {itemTexts_[2], u"Megjegyzés"}};
  // Nine inputs in three columns make three rows, so the bottom is 20 + 2 * 26 + 22 = 94. The
  // labels and buttons below hang on this value and move with the rows.
  const int itemsBottom = PlaceCaptioned(GroupBox3, owned_, items, {3, 84});
  itemTitle->SetBounds(8, itemsBottom + 14, 130, 16);
  currentItemLabel_->SetBounds(142, itemsBottom + 14, 50, 16);
  itemsTitle->SetBounds(210, itemsBottom + 14, 160, 16);
  itemCountLabel_->SetBounds(374, itemsBottom + 14, 50, 16);
  itemStore->SetBounds(546, itemsBottom + 8, 90, 28);
  // PlaceCaptioned gave the nine inputs the tab orders 0 to 8; the two buttons follow them.
  itemStore->SetTabOrder(9);
  itemDiscard->SetBounds(642, itemsBottom + 8, 90, 28);
  itemDiscard->SetTabOrder(10);
  GroupBox4.SetBounds(8, 454, 744, 190);
  DBGrid1.SetBounds(8, 18, 728, 164);
  GroupBox5.SetBounds(8, 648, 744, 46);
  for (std::size_t i = 0; i < totals_.size(); ++i) {
    // The three pairs start at 8, 254 and 500; the last value ends at 724, inside the group's
    // width of 744.
    const int left = 8 + 246 * static_cast<int>(i);
    totalTitleLabels[i]->SetBounds(left, 20, 110, 16);
    totals_[i]->SetBounds(left + 114, 20, 110, 16);
  }

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // The lookup box and the grid take their sources from the data module, so they are connected in
  // this callback and not directly in the constructor.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBLookupComboBox1.SetListSource(&data.dsr_Szall_torzs);
    DBGrid1.SetDataSource(&data.dsr_SZLA_Tet_Tmp);
  });
}

void TInvoiceEditWindow::Refuse(std::u16string_view text) { Application->MessageBox(text, setup_.messageCaption); }

void TInvoiceEditWindow::FormShow(TObject* sender) {
  // Saved before Open, because the modification window sets its own filters there and the saved
  // state has to be the one from before.
  filters_.emplace(std::vector<TQdbTable*>{&Data().tbl_SZLA, &Data().tbl_SZLA_Tet, &Data().tbl_SZLA_Tet_Ktars});
  invoices::EmptyStagingTables(Data());  // rows an earlier run left behind join no invoice
  ClearItemEdits();
  LeaveItemEditMode();
  // Comes last: the variant fills inputs and counts that the steps above have just cleared.
  Open();
}

void TInvoiceEditWindow::FormClose(TObject* sender, TCloseAction& action) {
  invoices::EmptyStagingTables(Data());
  // Closing without an earlier showing has nothing to restore. The state is dropped afterwards, so
  // the next showing saves the filters afresh.
  if (filters_) filters_->Restore();
  filters_.reset();
}

void TInvoiceEditWindow::ClearHeader() {
  DBLookupComboBox1.ClearValue();
  for (TEdit* e : supplier_) e->Clear();
  for (TEdit* e : header_) e->Clear();
  for (TMaskEdit* date : {&MaskEdit1, &MaskEdit2, &MaskEdit3}) date->Clear();
  ComboBox1.SetText(u"");
}

// Reads the header row under the cursor. The supplier's details come from the invoice's own row
// and not from the supplier table, so they appear as they were stored with the invoice.
void TInvoiceEditWindow::LoadHeader() {
  TQdbTable& headers = Data().tbl_SZLA;
  const auto text = [&headers](std::u16string_view field) { return headers.FieldByName(field)->AsString(); };
  DBLookupComboBox1.SetKeyValue(Variant(text(u"SZALL")));
  for (std::size_t i = 0; i < supplier_.size(); ++i) supplier_[i]->SetText(text(kSupplierFields[i]));
  header_[0]->SetText(text(u"SZLASZ"));
  MaskEdit1.SetText(text(u"SZLAKELET"));
  MaskEdit2.SetText(text(u"TKELET"));
  MaskEdit3.SetText(text(u"FIZHI"));
  ComboBox1.SetText(text(u"FIZMOD"));
  header_[1]->SetText(text(u"RENDSZAM"));
  header_[2]->SetText(text(u"SZLEVSZ"));
  header_[3]->SetText(text(u"KERESKAZ"));
}

void TInvoiceEditWindow::ClearItemEdits() {
  for (TEdit* e : itemTexts_) e->Clear();
  for (TMaskEdit* e : {&MaskEdit4, &MaskEdit5, &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9}) e->Clear();
}

// Counterpart of Mdosts1Click, which disables the grid while an item is being edited. Every way
// out of editing has to come through here, or the grid stays locked.
void TInvoiceEditWindow::LeaveItemEditMode() {
  itemEditMode_ = false;
  DBGrid1.SetEnabled(true);
  DBGrid1.Repaint();
}

void TInvoiceEditWindow::ShowItemCounts() {
  CurrentItemLabel().SetCaption(NextItemText());
  ItemCountLabel().SetCaption(Decimal(invoices::VisibleCount(Data().tbl_SZLA_Tet_Tmp)));
}

// The summing walks the staged items and moves the cursor, so a caller that still needs the
// current item has to find it again.
void TInvoiceEditWindow::ShowSums() {
  const auto sums = invoices::SumStagedItems(Data());
  for (std::size_t i = 0; i < totals_.size(); ++i) totals_[i]->SetCaption(Decimal(sums[i]));
}

// Fills the header texts by position: the supplier and its details, then the number, the dates,
// the payment method and the remaining numbers. A new input needs its place both here and in
// InvoiceHeader.
invoices::InvoiceHeader TInvoiceEditWindow::HeaderOfInputs() const {
  invoices::InvoiceHeader header;
  header.texts = {DBLookupComboBox1.Text(), supplier_[0]->Text(), supplier_[1]->Text(), supplier_[2]->Text(),
                  supplier_[3]->Text(),     supplier_[4]->Text(), supplier_[5]->Text(), header_[0]->Text(),
                  MaskEdit1.Text(),         MaskEdit2.Text(),     MaskEdit3.Text(),     ComboBox1.Text(),
                  header_[1]->Text(),       header_[2]->Text(),   header_[3]->Text()};
  // The sums are read back from the labels, so ShowSums must have run after the last change of the
  // staged items. A caption that is no number counts as 0.
  for (std::size_t i = 0; i < totals_.size(); ++i) header.sums[i] = invoices::NumberOf(totals_[i]->Caption()).value_or(0);
  return header;
}

// Copies the supplier's details from the supplier table into the read-only edits. With an empty
// name, an unknown supplier or a failed search the edits keep their contents.
void TInvoiceEditWindow::DBLookupComboBox1Exit(TObject* sender) {
  const std::u16string name = DBLookupComboBox1.Text();
  if (name.empty()) return;
  TQdbTable& suppliers = Data().tbl_Szall_torzs;
  bool found = false;
  try {
    // FindKey searches by the index in force, so the index on the supplier's name is set first; it
    // stays set afterwards.
    suppliers.SetIndexName(u"SZALL");
    found = suppliers.FindKey({Variant(name)});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Szállító keresés:");
  }
  if (!found) return;
  for (std::size_t i = 0; i < supplier_.size(); ++i)
    supplier_[i]->SetText(suppliers.FieldByName(kSupplierFields[i])->AsString());
}

// Reads all six numbers, lets ComputeItemAmounts fill in what it can derive, and writes the
// results back into the edits.
void TInvoiceEditWindow::ItemEditExit(TObject* sender) {
  const std::array<TMaskEdit*, 6> edits{&MaskEdit4, &MaskEdit5, &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9};
  invoices::ItemAmounts a{invoices::NumberOf(MaskEdit4.Text()), invoices::NumberOf(MaskEdit5.Text()),
                          invoices::NumberOf(MaskEdit6.Text()), invoices::NumberOf(MaskEdit7.Text()),
                          invoices::NumberOf(MaskEdit8.Text()), invoices::NumberOf(MaskEdit9.Text())};
  // Writes a value only where it differs from the number already in the edit, so an unchanged text
  // is not touched. A missing value never clears an edit.
  const auto write = [&] {
    const std::array<std::optional<std::int64_t>, 6> values{a.quantity, a.unitPrice, a.net, a.rate, a.vat, a.gross};
    for (std::size_t i = 0; i < edits.size(); ++i)
      if (values[i] && invoices::NumberOf(edits[i]->Text()) != values[i]) edits[i]->SetText(TextOfNumber(values[i]));
  };
  invoices::AmountOutcome outcome;
  try {
    outcome = invoices::ComputeItemAmounts(a);
  } catch (...) {
    write();  // what the steps before the failure derived stays
    throw;
  }
  // Written before the refusal too, so the message appears over the amounts reached so far.
  write();
  if (outcome == invoices::AmountOutcome::TooWide) Refuse(invoices::kTooWide);
}

// Puts the typed item into staging, as a new row or over the row being edited. Every refusal comes
// before the first write, so a refused item leaves the staged rows alone and the inputs filled for
// correction.
void TInvoiceEditWindow::ItemStoreClick(TObject* sender) {
  if (Trim(DBLookupComboBox1.Text()).empty() || Trim(header_[0]->Text()).empty() || Trim(ComboBox1.Text()).empty())
    return Refuse(u"A szállító, a számla szám és a fizetés módja kötelezően megadandó !!!");
  const std::array<TMaskEdit*, 6> numbers{&MaskEdit4, &MaskEdit5, &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9};
  if (Trim(itemTexts_[1]->Text()).empty() ||
      std::any_of(numbers.begin(), numbers.end(), [](TMaskEdit* e) { return Trim(e->Text()).empty(); }))
    return Refuse(u"Nincsenek megadva a számla tétel szükséges adatai !!!");
  TQdbTable& items = Data().tbl_SZLA_Tet_Tmp;
  // A row is added only if the variant adds items and no item is being edited; otherwise the row
  // under the cursor is overwritten.
  const bool adding = AddsItems() && !itemEditMode_;
  // Editing an empty set would insert a row without a number.
  if (!adding && items.IsEmpty()) return Refuse(u"Nincs tétel rögzítve a számla adatokhoz !!!");

  std::array<std::int64_t, 6> values{};
  // The dereference relies on each edit holding a number; blank ones were turned back above.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = *invoices::NumberOf(numbers[i]->Text());
  // The totals with this item's amounts in place of the edited item's old ones.
  const std::array<std::size_t, 3> amountIndex{2, 4, 5};
  std::array<std::int64_t, 3> old{};
  // The item's number is remembered here because SumStagedItems below moves the cursor; Locate
  // then returns to this row before it is edited.
  const Variant edited = adding ? Variant() : items.FieldByName(u"TETSZ")->AsVariant();
  if (!adding)
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = items.FieldByName(kItemNumbers[amountIndex[i]])->AsLargeInt();
  std::array<std::int64_t, 3> sums = invoices::SumStagedItems(Data());
  // With net items of 100, 100 and 100, changing one to 150 gives 300 + 150 - 100 = 350. For an
  // added item the old amounts are 0.
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += values[amountIndex[i]] - old[i];
  if (!adding) items.Locate(u"TETSZ", edited, {});  // the summing moved the cursor
  if (invoices::TotalsTooLarge(sums)) return Refuse(invoices::kTotalTooLarge);

  if (adding) {
    // Counted before the new row exists: with three items staged the new one becomes number 4.
    // This gives unique numbers only while the staged ones run from 1 without gaps.
    const int count = invoices::VisibleCount(items);
    items.Append();
    items.FieldByName(u"TETSZ")->SetAsLargeInt(count + 1);
  } else {
    items.Edit();
  }
  items.FieldByName(u"SZALL")->SetAsString(DBLookupComboBox1.Text());
  items.FieldByName(u"SZLASZ")->SetAsString(header_[0]->Text());
  for (std::size_t i = 0; i < kItemTexts.size(); ++i) items.FieldByName(kItemTexts[i])->SetAsString(itemTexts_[i]->Text());
  for (std::size_t i = 0; i < kItemNumbers.size(); ++i) items.FieldByName(kItemNumbers[i])->SetAsLargeInt(values[i]);
  items.Post();
  // Reached only after the row is posted; if Post throws, the inputs and the edit mode stay for
  // another try.
  ClearItemEdits();
  LeaveItemEditMode();
  ShowItemCounts();
  ShowSums();
}

// Drops only the typed values. A staged item under edit was merely copied into the inputs, so its
// row keeps its old contents.
void TInvoiceEditWindow::ItemDiscardClick(TObject* sender) {
  ClearItemEdits();
  LeaveItemEditMode();
  ShowItemCounts();
}

void TInvoiceEditWindow::PopupMenu1Popup(TObject* sender) {
  const bool any = !Data().tbl_SZLA_Tet_Tmp.IsEmpty();
  for (TMenuItem* item : {&Mdosts1, &rls1, &Knyvekheztrsts1}) item->SetEnabled(any);
}

void TInvoiceEditWindow::Mdosts1Click(TObject* sender) {
  TQdbTable& items = Data().tbl_SZLA_Tet_Tmp;
  if (items.IsEmpty()) return;
  // The grid is locked so that the cursor cannot leave this item: ItemStoreClick overwrites
  // whichever row is current.
  DBGrid1.SetEnabled(false);
  const std::array<TMaskEdit*, 6> numbers{&MaskEdit4, &MaskEdit5, &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9};
  for (std::size_t i = 0; i < kItemTexts.size(); ++i) itemTexts_[i]->SetText(items.FieldByName(kItemTexts[i])->AsString());
  for (std::size_t i = 0; i < kItemNumbers.size(); ++i) numbers[i]->SetText(items.FieldByName(kItemNumbers[i])->AsString());
  // Shows the number of the item under edit until ShowItemCounts puts the variant's own text back.
  CurrentItemLabel().SetCaption(items.FieldByName(u"TETSZ")->AsString());
  itemEditMode_ = true;
}

void TInvoiceEditWindow::rls1Click(TObject* sender) {
  TQdbTable& items = Data().tbl_SZLA_Tet_Tmp;
  if (items.IsEmpty()) return;
  const std::u16string question = u"Biztosan törli a kijelölt tételt és a hozzá társított könyv adatokat(tétel szám: " +
                                  items.FieldByName(u"TETSZ")->AsString() + u") ?";
  if (Application->MessageBox(question, setup_.messageCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // This call also takes the item under the cursor out of staging, so the sums and counts are
  // shown after it and no longer include it.
  invoices::RenumberStagedItems(Data());
  ShowSums();
  ShowItemCounts();
}

void TInvoiceEditWindow::Knyvekheztrsts1Click(TObject* sender) {
  // Books are linked to a staged item, so with none the linking window does not open.
  if (!Data().tbl_SZLA_Tet_Tmp.IsEmpty()) Application->ExecuteForm(u"TForm165");
}

// Checks the mandatory fields, then the dates, then that there is an item, and stops at the first
// failure, so one attempt brings one message.
bool TInvoiceEditWindow::HeaderAccepted() {
  if (Trim(DBLookupComboBox1.Text()).empty() || Trim(header_[0]->Text()).empty() || Trim(ComboBox1.Text()).empty()) {
    Refuse(u"Nincsenek megadva a számla szükséges adatai !!!");
    return false;
  }
  const std::array<std::pair<TMaskEdit*, std::u16string_view>, 3> dates{
      {{&MaskEdit1, u"Hibás a számla kelte !!!"},
       {&MaskEdit2, u"Hibás a teljesítés kelte !!!"},
       {&MaskEdit3, u"Hibás a fizetési határidő !!!"}}};
  for (const auto& [date, message] : dates)
    if (!invoices::CheckDateText(date->Text())) {
      Refuse(message);
      return false;
    }
  if (Data().tbl_SZLA_Tet_Tmp.IsEmpty()) {
    Refuse(u"Nincs tétel rögzítve a számla adatokhoz !!!");
    return false;
  }
  return true;
}

void TInvoiceEditWindow::StoreClick(TObject* sender) {
  Data().tbl_SZLA_Tet_Tmp.First();
  // Nothing is written unless the header is accepted; what storing means is left to the variant.
  if (HeaderAccepted()) Store();
}

void TInvoiceEditWindow::ResetClick(TObject* sender) {
  if (Application->MessageBox(setup_.resetQuestion, u"Adatok elvetése:", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The item inputs and the edit mode are cleared here for both variants, and only after a yes;
  // the variant then resets its header, staging and counts.
  ClearItemEdits();
  LeaveItemEditMode();
  Reset();
}

// ---- the entry window ----

TForm164::TForm164()
    : TInvoiceEditWindow({.className = u"TForm164",
                          .caption = u" Számla adatok felvétele:",
                          .messageCaption = u"Számla adatok felvétele:",
                          .countLabel = u"Label34",
                          .storeButton = u"BitBtn5",
                          .storeCaption = u"Tárol",
                          .storeHint = u"Megadott adatok tárolása !",
                          .resetButton = u"BitBtn6",
                          .resetHint = u"Megadott adatok elvetése !",
                          .resetQuestion = u"A számla eddig tárolt minden adata elfog veszni (a rögzített tételek és "
                                           u"a társított könyvek is). Biztosan folytatja ?",
                          .supplierEdits = {u"Edit2", u"Edit3", u"Edit4", u"Edit5", u"Edit6", u"Edit7"},
                          .headerEdits = {u"Edit8", u"Edit11", u"Edit12", u"Edit13"},
                          .itemGroup = u" Számla tételek rögzítése ",
                          .itemEdits = {u"Edit14", u"Edit15", u"Edit22"},
                          .itemStore = u"BitBtn2",
                          .itemStoreCaption = u"Tárolás",
                          .itemStoreHint = u"Megadott számla tétel adatok tárolása !",
                          .itemDiscard = u"BitBtn4",
                          .itemDiscardHint = u"Megadott számla tétel adatok elvetése !",
                          .currentItemLabel = u"Label26",
                          .itemCountLabel = u"Label36",
                          .totalLabels = {u"Label30", u"Label31", u"Label32"}}) {}

// The number the next added item will get, by the same count plus one as in ItemStoreClick: "1"
// for an empty invoice, "4" after three items.
std::u16string TForm164::NextItemText() { return Decimal(invoices::VisibleCount(Data().tbl_SZLA_Tet_Tmp) + 1); }

// Shows zero items and sums only if staging is empty, so each caller empties it first; for Open
// this is done by FormShow.
void TForm164::ShowEmptyEntry() {
  CountLabel().SetCaption(Decimal(invoices::VisibleCount(Data().tbl_SZLA)));
  ClearHeader();
  ShowItemCounts();
  ShowSums();
}

void TForm164::Open() { ShowEmptyEntry(); }

void TForm164::Store() {
  const invoices::InvoiceHeader header = HeaderOfInputs();
  // Checked before the transaction, so a supplier and number already stored are refused with the
  // staged items kept.
  if (invoices::InvoiceExists(Data(), header.supplier(), header.number())) return Refuse(kAlreadyStored);
  invoices::InTransaction(Data(), [&] { invoices::WriteInvoice(Data(), header); });
  // Runs only when the transaction has succeeded. After an exception the staged items and the
  // inputs remain, and the user can store again.
  invoices::EmptyStagingTables(Data());
  ClearItemEdits();
  LeaveItemEditMode();
  ShowEmptyEntry();
}

void TForm164::Reset() {
  invoices::EmptyStagingTables(Data());
  ShowEmptyEntry();
}

// ---- the modification window ----

TForm167::TForm167()
    : TInvoiceEditWindow({.className = u"TForm167",
                          .caption = u" Számla adatok módosítása:",
                          .messageCaption = u"Számla adatok módosítása:",
                          .countLabel = u"Label2",
                          .storeButton = u"BitBtn2",
                          .storeCaption = u"Módosítás",
                          .storeHint = u" Számla adatok módosításának végrehajtása !",
                          .resetButton = u"BitBtn3",
                          .resetHint = u"Módosított adatok elvetése !",
                          .resetQuestion = u"A számla eddig módosított minden adata elfog veszni (a rögzített tételek "
                                           u"és a társított könyvek módosításai is). Biztosan folytatja ?",
                          .supplierEdits = {u"Edit1", u"Edit2", u"Edit3", u"Edit4", u"Edit5", u"Edit6"},
                          .headerEdits = {u"Edit7", u"Edit8", u"Edit9", u"Edit10"},
                          .itemGroup = u" Számla tételek módosítása ",
                          .itemEdits = {u"Edit11", u"Edit12", u"Edit13"},
                          .itemStore = u"BitBtn4",
                          .itemStoreCaption = u"Módosítás",
                          .itemStoreHint = u"Módosított számla tétel adatok tárolása !",
                          .itemDiscard = u"BitBtn5",
                          .itemDiscardHint = u"Módosított számla tétel adatok elvetése !",
                          .currentItemLabel = u"Label28",
                          .itemCountLabel = u"Label30",
                          .totalLabels = {u"Label31", u"Label32", u"Label33"}}) {}

// Expects the header table's cursor on the invoice; the header inputs and the staged copy are both
// read from there.
void TForm167::LoadInvoice() {
  LoadHeader();
  invoices::LoadInvoiceToStaging(Data());
  ShowItemCounts();
  ShowSums();
}

// Uses the supplier and number remembered at opening and not the inputs, which may already hold a
// new pair. One filter text serves all three tables, because they share these key fields.
void TForm167::FilterToOpenedInvoice() {
  const std::u16string filter = InvoiceKeyFilter(openedSupplier_, openedNumber_);
  for (TQdbTable* table : {&Data().tbl_SZLA, &Data().tbl_SZLA_Tet, &Data().tbl_SZLA_Tet_Ktars}) {
    table->SetFilter(filter);
    table->SetFiltered(true);
  }
}

void TForm167::Open() {
  // Counted before the filter is set; afterwards only the opened invoice would be visible.
  CountLabel().SetCaption(Decimal(invoices::VisibleCount(Data().tbl_SZLA)));
  // The pair as stored is kept for the whole session: it builds the filter and tells Store whether
  // the key was changed.
  openedSupplier_ = Data().tbl_SZLA.FieldByName(u"SZALL")->AsString();
  openedNumber_ = Data().tbl_SZLA.FieldByName(u"SZLASZ")->AsString();
  LoadInvoice();
  FilterToOpenedInvoice();
}

void TForm167::Store() {
  const invoices::InvoiceHeader header = HeaderOfInputs();
  // An unchanged pair is found in the table because it is this very invoice, so only a changed one
  // is checked. Changing A to the stored B is refused, changing it to a free D goes on.
  const bool samePair = header.supplier() == openedSupplier_ && header.number() == openedNumber_;
  if (!samePair && invoices::InvoiceExists(Data(), header.supplier(), header.number())) return Refuse(kAlreadyStored);
  try {
    invoices::InTransaction(Data(), [&] {
      // The replacement deletes the old invoice and writes the new one in the same transaction, so
      // a failure in between brings the old one back.
      invoices::DeleteCurrentInvoice(Data());
      // The filters still hold the opened pair. They come off before writing, since an invoice
      // renumbered from A to D would not match them.
      for (TQdbTable* table : {&Data().tbl_SZLA, &Data().tbl_SZLA_Tet, &Data().tbl_SZLA_Tet_Ktars})
        table->SetFiltered(false);
      invoices::WriteInvoice(Data(), header);
    });
  } catch (...) {
    FilterToOpenedInvoice();  // the stored invoice is whole again: the next try finds it
    throw;
  }
  invoices::EmptyStagingTables(Data());
  // The filters are off by now, so this counts all the stored invoices again.
  CountLabel().SetCaption(Decimal(invoices::VisibleCount(Data().tbl_SZLA)));
  ClearHeader();
  ClearItemEdits();
  ShowItemCounts();
  ShowSums();
  Application->MessageBox(u"A számla adatainak módosítása megtörtént !!!", setup_.messageCaption);
  // Closing runs FormClose, which puts back the filters from before the window was opened.
  Close();
}

void TForm167::Reset() {
  invoices::EmptyStagingTables(Data());
  CountLabel().SetCaption(Decimal(invoices::VisibleCount(Data().tbl_SZLA)));
  // Reloads from the live tables, which still hold the invoice as stored. The filter set at
  // opening keeps the header table on it.
  LoadInvoice();
}
