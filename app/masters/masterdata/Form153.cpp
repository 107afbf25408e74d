/*
 * Builds the transfer window, whose grid, search box and copy step all work on the shared Cimtar
 * table. Typing moves the table's cursor to the nearest name, the grid shows that position, and
 * BitBtn2 copies from whichever record is current. The constructor makes the grid columns and
 * their menu items from one list, so the two stay in step.
 */
#include "app/masters/masterdata/Form153.h"

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterRecords.h"
#include "app/masters/masterdata/EntryForm.h"
#include "app/masters/masterdata/MasterForms.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/ErrorTexts.h"

namespace {

// One grid column and its menu item; width is also the value restored when a hidden column is
// shown again.
struct Column {
  const char16_t* field;
  const char16_t* title;
  int width;
  bool separatorBefore;
};
// The order here is the order of both the grid and the menu. The separators before IRSZ, TEL and
// EMAIL become N1 to N3, while the items count on their own from MenuItem1 to MenuItem10.
const Column kColumns[] = {
    {u"NEV", u"Név", 393, false},   {u"TIP", u"Típus", 100, false},      {u"IRSZ", u"Ir. szám", 50, true},
    {u"TELEP", u"Település", 250, false}, {u"UTCA", u"Utca", 243, false}, {u"HAZSZ", u"Ház szám", 90, false},
    {u"TEL", u"Telefon", 100, true}, {u"FAX", u"Fax", 100, false},       {u"EMAIL", u"E-mail", 300, true},
    {u"WWW", u"Internet", 370, false},
};

// Address-book field -> supplier form input.
const std::pair<const char16_t*, const char16_t*> kTransfer[] = {
    {u"NEV", u"Edit1"}, {u"IRSZ", u"Edit2"}, {u"TELEP", u"Edit3"}, {u"UTCA", u"Edit6"}, {u"HAZSZ", u"Edit7"},
    {u"TEL", u"Edit4"}, {u"FAX", u"Edit5"}, {u"EMAIL", u"Edit8"}, {u"WWW", u"Edit9"},
};

}  // namespace

TForm153::TForm153() {
  masters::SetUpWindow(*this, u"TForm153", u" Címtár adatok átadása a szállító törzs részére:");
  SetClientWidth(700);
  SetClientHeight(420);

  Edit1.SetBounds(8, 8, 300, 21);
  Edit1.SetMaxLength(40);
  Edit1.SetHint(u"Keresendő cím adat !");
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  Edit1.OnKeyPress = [this](TObject*, char16_t& key) {
    if (key == u'\r') SelectNext(&Edit1);
  };
  DBGrid1.SetBounds(8, 36, 684, 330);
  DBGrid1.SetPopupMenu(&PopupMenu1);
  int item = 0, separator = 0;
  for (const Column& c : kColumns) {
    TColumn& column = DBGrid1.AddColumn(c.field, c.title);
    column.SetWidth(c.width);
    if (std::u16string_view(c.field) == u"IRSZ") column.SetAlignment(TAlignment::taCenter);
    if (c.separatorBefore)
      menuItems_.push_back(
          std::make_unique<TMenuItem>(PopupMenu1, u"N" + Utf8ToUtf16(std::to_string(++separator)), u"-"));
    menuItems_.push_back(
        std::make_unique<TMenuItem>(PopupMenu1, u"MenuItem" + Utf8ToUtf16(std::to_string(++item)), c.title));
    // The vector may move its unique_ptrs as it grows, but the menu item itself stays in place, so
    // the handler can keep this pointer.
    TMenuItem* menuItem = menuItems_.back().get();
    // With auto-check the mark is switched before OnClick runs, so the handler reads the new
    // state: unchecked gives width 0, checked gives the listed width.
    menuItem->SetAutoCheck(true);
    menuItem->SetChecked(true);
    // The column just added is the last one; its index is copied into the handler.
    const int index = DBGrid1.ColumnCount() - 1;
    menuItem->OnClick = [this, menuItem, index, width = c.width](TObject*) {
      DBGrid1.Columns(index).SetWidth(menuItem->Checked() ? width : 0);
    };
  }
  Button1.SetBounds(8, 380, 100, 28);
  Button1.SetHint(u"Váltás normál nézetre !");
  BitBtn2.SetBounds(116, 380, 100, 28);
  BitBtn2.SetHint(u"Rekord átadása a szállító törzs részére !");
  BitBtn1.SetBounds(592, 380, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };

  // The grid gets its data source only once the data module is there, so the window may be
  // constructed before it.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&data.dsr_Cimtar);
  });
}

void TForm153::Edit1Change(TObject* sender) {
  TQdbTable& addresses = DataModule1->tbl_Cimtar;
  try {
    // FindNearest searches by the active index, so the name index is set before each search. The
    // table is shared and keeps this order afterwards.
    addresses.SetIndexName(u"NEV");
    addresses.FindNearest({Variant(Edit1.Text())});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Címtár keresés:", MB_OK);
  }
}

// The address-book display, when its layer has registered it.
void TForm153::Button1Click(TObject* sender) {
  if (Application->CanExecuteForm(u"TForm64")) Application->ExecuteForm(u"TForm64");
}

// Does nothing while there is no supplier form. Otherwise each listed input is overwritten, with
// an empty text too, while the tax number and the bank account are not in the list and stay.
// Setting the text runs no address completion, so the copied phone is not replaced by an area
// code.
void TForm153::BitBtn2Click(TObject* sender) {
  if (Form152 == nullptr) return;
  TQdbTable& addresses = DataModule1->tbl_Cimtar;
  for (const auto& [field, input] : kTransfer)
    Form152->SetInputText(input, addresses.FieldByName(field)->AsString());
}
