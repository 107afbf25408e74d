/*
 * Builds the data-aware controls of a book record, places them on a parent window and ties them to
 * the sources of the data module. The constructor lays everything out and hands Bind to
 * WhenDataModuleReady, so the controls carry no data until the module exists; the destructor
 * removes the ties through Unbind. Both walk the same two tables of member pointers, so a list or
 * edit added to a table is bound and released without further code. The free functions at the end
 * hold the layout that the entry window TForm10 uses too.
 */
#include "app/core/books/BookRecordControls.h"

#include <array>

#include "app/core/books/LinkedFiles.h"
#include "app/core/data/DataModule1.h"
#include "platform/widgets/Forms.h"

namespace {

// One lookup list with the source of its choices. The single field name serves the master table
// and the book table alike, so both need a column of that name.
struct TListBinding {
  TDBLookupComboBox TBookRecordControls::*list;
  TDataSource TDataModule1::*source;
  const char16_t* field;
};
constexpr std::array<TListBinding, 4> kLists{{
    {&TBookRecordControls::DBLookupComboBox1, &TDataModule1::dsr_T_torzs, u"TIP"},
    {&TBookRecordControls::DBLookupComboBox2, &TDataModule1::dsr_K_torzs, u"KAT"},
    {&TBookRecordControls::DBLookupComboBox3, &TDataModule1::dsr_SZ_torzs, u"SZERZ"},
    {&TBookRecordControls::DBLookupComboBox4, &TDataModule1::dsr_KA_torzs, u"KIADO"},
}};

// The caption here becomes only the display label of the edit. The visible label takes its text
// from the inputs table in the constructor, so a changed wording has to be changed in both places.
struct TEditBinding {
  TDBEdit TBookRecordControls::*edit;
  const char16_t* field;
  const char16_t* caption;
};
// The size must match the rows: a larger one would compile and leave null member pointers at the
// end, which the loops would then dereference.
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

// captions_ is declared after the controls in the class, so the labels are created last and
// destroyed first. The object must stay at its address, because the callback given to
// WhenDataModuleReady holds this.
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
  for (const TListBinding& binding : kLists) (this->*binding.list).SetReadOnly(readOnly);
  // The address comparison singles out the title: with readOnly false, sixteen edits can be
  // written and DBEdit2 still cannot. The title is also stored with every linked file
  // (TForm10::StoreBook writes it into both tables), so changing it in the book alone would part
  // the two.
  for (const TEditBinding& binding : kEdits) {
    (this->*binding.edit).SetReadOnly(readOnly || &(this->*binding.edit) == &DBEdit2);
    (this->*binding.edit).SetDisplayLabel(binding.caption);
  }
  DBMemo1.SetReadOnly(readOnly);
  DBMemo1.SetScrollBars(ssVertical);
  // The inputs in the order of the entry window.
  const std::pair<TWinControl*, const char16_t*> inputs[kBookInputs] = {
      {&DBLookupComboBox1, u"Típus"}, {&DBLookupComboBox2, u"Kategória"}, {&DBEdit1, u"Keresőszó"},
      {&DBEdit2, u"Cím"},             {&DBLookupComboBox3, u"Szerző"},    {&DBEdit3, u"Kiadás"},
      {&DBEdit4, u"Kiad. éve"},       {&DBEdit5, u"Köt. sz."},            {&DBEdit6, u"ISBN"},
      {&DBEdit7, u"Nyelv"},           {&DBEdit8, u"Old. száma"},          {&DBEdit9, u"Média"},
      {&DBEdit10, u"Megjegyzés"},     {&DBEdit11, u"Besz.-i Ár"},         {&DBEdit12, u"Ár"},
      {&DBEdit13, u"Érték"},          {&DBEdit14, u"Állapot"},            {&DBMemo1, u"Leírás"},
      {&DBLookupComboBox4, u"Kiadó"}, {&DBEdit15, u"Megtalálható"},       {&DBEdit16, u"Tár. dátuma"},
      {&DBEdit17, u"Felvevő"},
  };
  // The position in the table is the layout number, so moving a row moves the input on the window.
  // Four lists, seventeen edits and the memo make up the 22; with fewer rows the rest would be
  // null pointers.
  for (int i = 0; i < kBookInputs; ++i) PlaceBookInput(parent, captions_, *inputs[i].first, inputs[i].second, i);
  DBImage1.SetReadOnly(readOnly);
  DBImage1.SetBounds(678, 350, 105, 105);
  DBImage1.SetHint(u"Használja a jobb egérgombot|Műveletekhez használja a jobb egérgombot !");
  DBGrid1.SetBounds(12, 380, 480, 150);
  DBGrid1.SetReadOnly(true);
  AddLinkedFileColumns(DBGrid1);
  DBNavigator1.SetBounds(505, 470, 240, 25);
  WhenDataModuleReady([this](TDataModule1& data) { Bind(data); });
}

TBookRecordControls::~TBookRecordControls() { Unbind(); }

// Each list gets two ties: the list source supplies the choices, the data source receives the
// chosen one. Since key field and list field are the same, the book stores the text itself and no
// code. DBLookupComboBox3, for example, offers SZERZ from dsr_SZ_torzs and writes to SZERZ of the
// current book.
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
  // The grid hangs on the linked table, not on the books; it follows the navigator because
  // tbl_K_All has dsr_K_data as its master source.
  DBGrid1.SetDataSource(&data.dsr_K_All);
  DBNavigator1.SetDataSource(books);
}

// Takes away every source Bind set while the controls still exist. It doesn't use the data module,
// so it also works when Bind has never run.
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

// The input must have its name already, since the label's name is made from it. The label belongs
// to the captions vector and lasts as long as its entry there.
void PlaceBookInput(TWinControl& parent, std::vector<std::unique_ptr<TLabel>>& captions, TWinControl& input,
                    std::u16string_view caption, int number) {
  constexpr int kRowsPerColumn = 11, kRow = 28;
  constexpr int kDescription = 17;  // "Leírás", two rows high: the inputs after it move down a row
  const int column = number < kRowsPerColumn ? 0 : 1;
  int row = number - column * kRowsPerColumn;
  // Number 16 gets row 5 and top 150, number 17 row 6 and top 178 with a height of 50, and number
  // 18 moves from row 7 to 8, so top 234. The last one, 21, lands on row 11 and ends at 340, just
  // above the photo at 350.
  if (number > kDescription) ++row;
  const int left = 12 + column * 390, top = 10 + row * kRow;
  auto& label = captions.emplace_back(std::make_unique<TLabel>(parent, u"LabelOf" + input.Name(), caption));
  label->SetBounds(left, top + 4, 100, 16);
  input.SetBounds(left + 103, top, 260, number == kDescription ? 22 + kRow : 22);
}

void PlaceCount(TWinControl& parent, std::vector<std::unique_ptr<TLabel>>& captions, TLabel& count,
                std::u16string_view caption, int top) {
  auto& label = captions.emplace_back(std::make_unique<TLabel>(parent, u"LabelOf" + count.Name(), caption));
  label->SetBounds(12, top, 160, 16);
  count.SetBounds(176, top, 60, 16);
}

// The coordinates in this file count on this client size: the right column of inputs ends at 402 +
// 103 + 260 = 765, within the 790.
void SetUpBookWindow(TForm& form, std::u16string_view name, std::u16string_view caption) {
  form.SetName(std::u16string(name));
  form.SetCaption(caption);
  form.SetBorderStyle(TFormBorderStyle::bsSingle);
  form.SetPosition(poScreenCenter);
  form.SetShowHint(true);
  form.SetClientWidth(790);
  form.SetClientHeight(600);
}

// Sets texts, options and places only; TForm10 assigns the click handlers itself.
void SetUpBookFileControls(TOpenDialog& dialog, bool withDjvu, TBitBtn& files, TBitBtn& finish) {
  dialog.SetTitle(u"Állományok kiválasztása:");
  dialog.SetOptions(ofAllowMultiSelect);
  dialog.SetFilter(LinkedFileDialogFilter(withDjvu));
  files.SetBounds(390, 540, 100, 28);
  files.SetHint(u"Könyv állományok megadása !");
  finish.SetBounds(690, 540, 80, 28);
  finish.SetHint(u"Befejezés !");
}
