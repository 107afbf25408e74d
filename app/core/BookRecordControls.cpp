/*
 * Builds the controls that show one book record, lays them out and ties them to the data module.
 * Two constant tables pair each lookup list and edit with its field and caption; the constructor
 * walks them to place the controls, Bind to connect them and Unbind to let go. Binding waits until
 * the data module is ready, while the destructor unbinds. The two free functions give book windows
 * a common frame and common file controls.
 */
#include "app/core/BookRecordControls.h"

#include <array>

#include "app/core/DataModule1.h"
#include "app/core/LinkedFiles.h"
#include "platform/widgets/Forms.h"

namespace {

// `source` supplies the choices, and `field` serves three times in Bind: as the list's shown
// field, its key field and the book's data field. The book record therefore stores the shown text
// itself, and the field must exist under the same name in both tables.
struct TListBinding {
  TDBLookupComboBox TBookRecordControls::*list;
  TDataSource TDataModule1::*source;
  const char16_t* field;
  const char16_t* caption;
};
// The order of entries is the order on screen. The lists are placed first and take rows 0 to 3.
constexpr std::array<TListBinding, 4> kLists{{
    {&TBookRecordControls::DBLookupComboBox1, &TDataModule1::dsr_T_torzs, u"TIP", u"Típus"},
    {&TBookRecordControls::DBLookupComboBox2, &TDataModule1::dsr_K_torzs, u"KAT", u"Kategória"},
    {&TBookRecordControls::DBLookupComboBox3, &TDataModule1::dsr_SZ_torzs, u"SZERZ", u"Szerző"},
    {&TBookRecordControls::DBLookupComboBox4, &TDataModule1::dsr_KA_torzs, u"KIADO", u"Kiadó"},
}};

struct TEditBinding {
  TDBEdit TBookRecordControls::*edit;
  const char16_t* field;
  const char16_t* caption;
};
// Placed after the lists, so these take rows 4 to 20: DBEdit1 to DBEdit7 finish the left column
// and DBEdit8 starts the right one. Adding or moving an entry shifts every control after it, the
// memo included.
constexpr std::array<TEditBinding, 17> kEdits{{
    {&TBookRecordControls::DBEdit1, u"KSZO", u"Keresőszó"},     {&TBookRecordControls::DBEdit2, u"CIM", u"Cím"},
    {&TBookRecordControls::DBEdit3, u"KIADAS", u"Kiadás"},      {&TBookRecordControls::DBEdit4, u"KEV", u"Kiad. éve"},
    {&TBookRecordControls::DBEdit5, u"KOTSZ", u"Köt. sz."},     {&TBookRecordControls::DBEdit6, u"ISBN", u"ISBN"},
    {&TBookRecordControls::DBEdit7, u"NYELV", u"Nyelv"},        {&TBookRecordControls::DBEdit8, u"OLDSZ", u"Old. száma"},
    {&TBookRecordControls::DBEdit9, u"MEDIA", u"Média"},        {&TBookRecordControls::DBEdit10, u"MEGJ", u"Megjegyzés"},
    {&TBookRecordControls::DBEdit11, u"BAR", u"Besz.-i Ár"},    {&TBookRecordControls::DBEdit12, u"AR", u"Ár"},
    {&TBookRecordControls::DBEdit13, u"ERT", u"Érték"},         {&TBookRecordControls::DBEdit14, u"ALLAPOT", u"Állapot"},
    {&TBookRecordControls::DBEdit15, u"MEGT", u"Megtalálható"}, {&TBookRecordControls::DBEdit16, u"TARDAT", u"Tár. dátuma"},
    {&TBookRecordControls::DBEdit17, u"FELVEV", u"Felvevő"},
}};

}  // namespace

TBookRecordControls::TBookRecordControls(TWinControl& parent, bool readOnly)
    : DBLookupComboBox1(parent, u"DBLookupComboBox1"),
      DBLookupComboBox2(parent, u"DBLookupComboBox2"),
      DBEdit1(parent, u"DBEdit1"),
      DBEdit2(parent, u"DBEdit2"),
      DBLookupComboBox3(parent, u"DBLookupComboBox3"),
      DBEdit3(parent, u"DBEdit3"), DBEdit4(parent, u"DBEdit4"), DBEdit5(parent, u"DBEdit5"),
      DBEdit6(parent, u"DBEdit6"), DBEdit7(parent, u"DBEdit7"), DBEdit8(parent, u"DBEdit8"),
      DBEdit9(parent, u"DBEdit9"), DBEdit10(parent, u"DBEdit10"), DBEdit11(parent, u"DBEdit11"),
      DBEdit12(parent, u"DBEdit12"), DBEdit13(parent, u"DBEdit13"), DBEdit14(parent, u"DBEdit14"),
      DBLookupComboBox4(parent, u"DBLookupComboBox4"),
      DBMemo1(parent, u"DBMemo1"),
      DBEdit15(parent, u"DBEdit15"), DBEdit16(parent, u"DBEdit16"), DBEdit17(parent, u"DBEdit17"),
      DBImage1(parent, u"DBImage1"),
      DBGrid1(parent, u"DBGrid1"),
      DBNavigator1(parent, u"DBNavigator1") {
  int row = 0;
  const auto place = [&](TWinControl& control, const char16_t* caption) {
    const int column = row < 11 ? 0 : 1, line = row < 11 ? row : row - 11;
    auto& label = captions_.emplace_back(std::make_unique<TLabel>(parent, u"LabelOf" + control.Name(), caption));
    label->SetBounds(12 + column * 390, 14 + line * 28, 100, 16);
    control.SetBounds(115 + column * 390, 10 + line * 28, 260, 22);
    ++row;
  };
  for (const TListBinding& binding : kLists) {
    (this->*binding.list).SetReadOnly(readOnly);
    place(this->*binding.list, binding.caption);
  }
  // DBEdit2, the title, is read-only even when the window allows editing; it is picked out by its
  // address.
  for (const TEditBinding& binding : kEdits) {
    (this->*binding.edit).SetReadOnly(readOnly || &(this->*binding.edit) == &DBEdit2);
    (this->*binding.edit).SetDisplayLabel(binding.caption);
    place(this->*binding.edit, binding.caption);
  }
  DBMemo1.SetReadOnly(readOnly);
  DBMemo1.SetScrollBars(ssVertical);
  // The memo gets row 21, the last line of the right column, and the one-line height of 22 that
  // `place` gives to all controls.
  place(DBMemo1, u"Leírás");
  DBImage1.SetReadOnly(readOnly);
  // From here on positions are fixed. The rows end at y = 312 (10 + 10 * 28 + 22), so the picture
  // at 350 and the grid at 380 lie below them; another row per column would come close to the
  // picture.
  DBImage1.SetBounds(670, 350, 105, 105);
  DBImage1.SetHint(u"Használja a jobb egérgombot|Műveletekhez használja a jobb egérgombot !");
  DBGrid1.SetBounds(12, 380, 480, 150);
  DBGrid1.SetReadOnly(true);
  AddLinkedFileColumns(DBGrid1);
  DBNavigator1.SetBounds(505, 470, 240, 25);
  // The callback keeps `this`, so the object must stay at its address until the data module has
  // been bound.
  WhenDataModuleReady([this](TDataModule1& data) { Bind(data); });
}

// Runs before the member controls are destroyed, so they are detached from the data module while
// they still exist.
TBookRecordControls::~TBookRecordControls() { Unbind(); }

void TBookRecordControls::Bind(TDataModule1& data) {
  TDataSource* books = &data.dsr_K_data;
  for (const TListBinding& binding : kLists) {
    TDBLookupComboBox& list = this->*binding.list;
    list.SetListSource(&(data.*binding.source));
    list.SetListField(binding.field);
    list.SetKeyField(binding.field);
    list.SetDataSource(books);
    list.SetDataField(binding.field);
  }
  for (const TEditBinding& binding : kEdits) {
    (this->*binding.edit).SetDataSource(books);
    (this->*binding.edit).SetDataField(binding.field);
  }
  DBMemo1.SetDataSource(books);
  DBMemo1.SetDataField(u"LEIR");
  DBImage1.SetDataSource(books);
  DBImage1.SetDataField(u"FOTO");
  // The grid follows the linked files, not the books; the other controls, the navigator included,
  // share the book source and so show the same record.
  DBGrid1.SetDataSource(&data.dsr_K_All);
  DBNavigator1.SetDataSource(books);
}

// Clears sources only and leaves field names in place. Lookup lists hold two sources, the book's
// and their own, and both must go.
void TBookRecordControls::Unbind() {
  for (const TListBinding& binding : kLists) {
    (this->*binding.list).SetDataSource(nullptr);
    (this->*binding.list).SetListSource(nullptr);
  }
  for (const TEditBinding& binding : kEdits) (this->*binding.edit).SetDataSource(nullptr);
  DBMemo1.SetDataSource(nullptr);
  DBImage1.SetDataSource(nullptr);
  DBGrid1.SetDataSource(nullptr);
  DBNavigator1.SetDataSource(nullptr);
}

// The client width of 790 leaves room for the right column, whose controls end at x = 765 (115 +
// 390 + 260).
void SetUpBookWindow(TForm& form, std::u16string_view name, std::u16string_view caption) {
  form.SetName(std::u16string(name));
  form.SetCaption(caption);
  form.SetBorderStyle(TFormBorderStyle::bsSingle);
  form.SetPosition(poScreenCenter);
  form.SetShowHint(true);
  form.SetClientWidth(790);
  form.SetClientHeight(600);
}

// The buttons sit at y = 540, just under the linked files grid, which ends at 530. `withDjvu` only
// affects the dialog's filter.
void SetUpBookFileControls(TOpenDialog& dialog, bool withDjvu, TBitBtn& files, TBitBtn& finish) {
  dialog.SetTitle(u"Állományok kiválasztása:");
  dialog.SetOptions(ofAllowMultiSelect);
  dialog.SetFilter(LinkedFileDialogFilter(withDjvu));
  files.SetBounds(390, 540, 100, 28);
  files.SetHint(u"Könyv állományok megadása !");
  finish.SetBounds(690, 540, 80, 28);
  finish.SetHint(u"Befejezés !");
}
