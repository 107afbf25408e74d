/*
 * Runs the entry window for a new book and its linked files. Chosen files are first staged in
 * tbl_K_All_tmp, which the grid shows; nothing reaches tbl_K_data or tbl_K_All until BitBtn1Click
 * has checked the inputs and stores book and files in one transaction. The inputs aren't tied to
 * the book table, so StoreBook copies each of them into its field. The handlers use DataModule1
 * directly, so it must exist before the window is shown.
 */
#include "app/core/books/Form10.h"

#include <array>
#include <optional>

#include "app/core/books/BookChecks.h"
#include "app/core/books/BookRecordControls.h"
#include "app/core/books/LinkedFiles.h"
#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

TForm10* Form10 = nullptr;

namespace {

constexpr std::u16string_view kCaption = u"Tárolási hiba:";

// The lists of the four master tables: data source and column.
struct TListBinding {
  TDBLookupComboBox TForm10::*list;
  TDataSource TDataModule1::*source;
  const char16_t* field;
};
constexpr std::array<TListBinding, 4> kLists{{
    {&TForm10::DBLookupComboBox1, &TDataModule1::dsr_T_torzs, u"TIP"},
    {&TForm10::DBLookupComboBox2, &TDataModule1::dsr_K_torzs, u"KAT"},
    {&TForm10::DBLookupComboBox3, &TDataModule1::dsr_SZ_torzs, u"SZERZ"},
    {&TForm10::DBLookupComboBox4, &TDataModule1::dsr_KA_torzs, u"KIADO"},
}};

void Message(std::u16string_view text, std::u16string_view caption) { Application->MessageBox(text, caption, MB_OK); }

}  // namespace

TForm10::TForm10() {
  SetUpBookWindow(*this, u"Form10", u" Könyv adatok felvétele:");
  SetBorderIcons(biSystemMenu | biMinimize);

  // Labels beside the inputs, in two columns.
  struct TInput {
    TWinControl* control;
    const char16_t* label;
    // 0 means that no limit is set from this table.
    int maxLength;
  };
  const TInput inputs[] = {
      {&DBLookupComboBox1, u"Típus", 0}, {&DBLookupComboBox2, u"Kategória", 0}, {&Edit3, u"Keresőszó", 25},
      {&Edit4, u"Cím", 60},              {&DBLookupComboBox3, u"Szerző", 0},    {&MaskEdit1, u"Kiadás", 0},
      {&MaskEdit2, u"Kiad. éve", 0},     {&MaskEdit3, u"Köt. sz.", 0},          {&Edit6, u"ISBN", 13},
      {&Edit7, u"Nyelv", 20},            {&MaskEdit9, u"Old. száma", 0},        {&Edit1, u"Média", 15},
      {&Edit2, u"Megjegyzés", 20},       {&MaskEdit7, u"Besz.-i Ár", 0},        {&MaskEdit4, u"Ár", 0},
      {&MaskEdit8, u"Érték", 0},         {&ComboBox1, u"Állapot", 1},           {&Memo1, u"Leírás", 0},
      {&DBLookupComboBox4, u"Kiadó", 0}, {&Edit8, u"Megtalálható", 40},         {&MaskEdit6, u"Tár. dátuma", 0},
      {&Edit9, u"Felvevő", 30},
  };
  int index = 0;
  for (const TInput& input : inputs) {
    PlaceBookInput(*this, captions_, *input.control, input.label, index);
    // The cast passes over the lookup lists, which have no length limit; ComboBox1 gets its limit
    // by a call of its own below.
    if (auto* edit = dynamic_cast<TCustomEdit*>(input.control); edit != nullptr && input.maxLength > 0)
      edit->SetMaxLength(input.maxLength);
    if (auto* mask = dynamic_cast<TMaskEdit*>(input.control)) mask->SetDisplayLabel(input.label);
    ++index;
  }
  ComboBox1.SetMaxLength(1);
  for (char16_t digit = u'0'; digit <= u'9'; ++digit) ComboBox1.Items().Add(std::u16string(1, digit));
  Memo1.SetScrollBars(ssVertical);
  // The 0 in the second part of the mask keeps literals out of Text, so an untouched input is
  // blank after trimming, which StoreBook relies on.
  for (TMaskEdit* edit : {&MaskEdit1, &MaskEdit2, &MaskEdit3, &MaskEdit9}) edit->SetEditMask(u"9999;0; ");
  for (TMaskEdit* edit : {&MaskEdit7, &MaskEdit4, &MaskEdit8}) edit->SetEditMask(u"9999999;0; ");
  // With 1 in the second part the dots are part of Text. An untouched date is therefore not empty,
  // and StoreBook has to compare it with kBlankDateMask.
  MaskEdit6.SetEditMask(u"9999.99.99;1; ");
  DBImage1.SetBounds(505, 350, 105, 105);
  DBImage1.SetHint(u"Használja a jobb egérgombot|Műveletekhez használja a jobb egérgombot !");

  PlaceCount(*this, captions_, Label20, u"Tárolt rekordok száma", 350);
  DBGrid1.SetBounds(12, 380, 480, 150);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetPopupMenu(&PopupMenu2);
  AddLinkedFileColumns(DBGrid1);
  PlaceCount(*this, captions_, Label25, u"Állományok", 540);
  rls2.SetHint(u"Kiválasztott állomány törlése a könyvhöz társításból !");
  Indt1.SetHint(u"Kiválasztott állomány indító állományként való megjelölése !");
  Indtvisszavons1.SetHint(u"Kiválasztott állomány indító állományként való megjelölésének visszavonása !");
  SetUpBookFileControls(OpenDialog1, true, BitBtn3, BitBtn2);

  BitBtn1.SetBounds(505, 540, 80, 28);
  BitBtn1.SetHint(u"Megadott adatok tárolása !");
  masters.PlaceRow(640, 350);

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  rls2.OnClick = [this](TObject* sender) { rls2Click(sender); };
  Indt1.OnClick = [this](TObject* sender) { Indt1Click(sender); };
  Indtvisszavons1.OnClick = [this](TObject* sender) { Indtvisszavons1Click(sender); };

  // The data module is made after this window at start-up: the lists and the grid are
  // bound once it exists.
  WhenDataModuleReady([this](TDataModule1& data) { BindLists(data); });
}

// Undoes BindLists. It doesn't use the data module, so it also works when the lists were never
// bound.
TForm10::~TForm10() {
  for (const TListBinding& binding : kLists) (this->*binding.list).SetListSource(nullptr);
  DBGrid1.SetDataSource(nullptr);
}

// Only the choices are bound: the lists get no data source or data field, and StoreBook reads the
// chosen text from them.
void TForm10::BindLists(TDataModule1& data) {
  for (const TListBinding& binding : kLists) {
    TDBLookupComboBox& list = this->*binding.list;
    list.SetListSource(&(data.*binding.source));
    list.SetListField(binding.field);
    list.SetKeyField(binding.field);
  }
  DBGrid1.SetDataSource(&data.dsr_K_All_tmp);
}

// The index name is saved before it is changed, because FormClose gives that order back to the
// table the other windows share.
void TForm10::FormShow(TObject*) {
  SetAutoScroll(true);
  TQdbTable& books = DataModule1->tbl_K_data;
  savedIndexName_ = books.IndexName();
  books.SetIndexName(u"CIM");
  ClearInputs();
  ShowCounts();
}

// Files staged but not stored are dropped here, so the next book starts without them. The table is
// opened again at once because the grid and ShowCounts go on using it.
void TForm10::FormClose(TObject*, TCloseAction&) {
  DataModule1->tbl_K_data.SetIndexName(savedIndexName_);
  TQdbTable& staged = DataModule1->tbl_K_All_tmp;
  staged.Close();
  staged.EmptyTable();
  staged.Open();
}

void TForm10::ShowCounts() {
  Label20.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
  Label25.SetCaption(DecimalText(DataModule1->tbl_K_All_tmp.RecordCount()));
}

// Leaves the staged files alone. Prices restart at "0" and not blank, so an untouched price is
// stored as 0, while the other empty number inputs leave their fields unset.
void TForm10::ClearInputs() {
  for (const TListBinding& binding : kLists) (this->*binding.list).ClearValue();
  DBImage1.Picture().Clear();
  ComboBox1.SetText(u"");
  for (TCustomEdit* edit : std::initializer_list<TCustomEdit*>{&Edit1, &Edit2, &Edit3, &Edit4, &Edit6, &Edit7, &Edit8,
                                                               &Edit9, &MaskEdit1, &MaskEdit2, &MaskEdit3, &MaskEdit9,
                                                               &MaskEdit6})
    edit->Clear();
  Memo1.Clear();
  for (TMaskEdit* price : {&MaskEdit7, &MaskEdit4, &MaskEdit8}) price->SetText(u"0");
}

// The checks run in order and the first message found is the one shown: each later check is
// skipped once a message is set. True means that no check objected and the title was looked up and
// not found.
bool TForm10::CheckInputs() {
  std::u16string message;
  if (Trim(Edit4.Text()).empty()) message = u"A könyv címének megadása kötelező !!!";
  if (message.empty())
    message = CheckBookInputs({Edit6.Text(), MaskEdit7.Text(), MaskEdit4.Text(), MaskEdit8.Text(), ComboBox1.Text(),
                               MaskEdit6.Text()},
                              TDateRule::EntryMask);
  if (message.empty())
    message = CheckIntegerInputs({{u"Kiadás", MaskEdit1.Text()},
                                  {u"Kiad. éve", MaskEdit2.Text()},
                                  {u"Köt. sz.", MaskEdit3.Text()},
                                  {u"Old. száma", MaskEdit9.Text()},
                                  {u"Besz.-i Ár", MaskEdit7.Text()},
                                  {u"Ár", MaskEdit4.Text()},
                                  {u"Érték", MaskEdit8.Text()}});
  if (!message.empty()) {
    Message(message, kCaption);
    return false;
  }
  // The title as typed, on the title index (which ignores case).
  TQdbTable& books = DataModule1->tbl_K_data;
  try {
    // FindKey searches the active index, so the title index has to be set first; under another one
    // the title would be compared with a different field.
    books.SetIndexName(u"CIM");
    if (books.FindKey({Variant(Edit4.Text())})) {
      Message(u"Már szerepel ilyen című könyv az adatbázisban !!!", kCaption);
      return false;
    }
  } catch (const EDatabaseError& e) {
    // Whether the title is taken is not known: nothing is stored.
    Message(WithReason(u"Hiba történt !!!", e), u"Könyv adatok felvétele:");
    return false;
  }
  return true;
}

// Expects inputs that CheckInputs has passed and a transaction opened by the caller. It handles no
// errors: an exception may leave a table in the middle of an insert, and BitBtn1Click cleans up.
void TForm10::StoreBook() {
  TQdbTable& books = DataModule1->tbl_K_data;
  TQdbTable& files = DataModule1->tbl_K_All;
  TQdbTable& staged = DataModule1->tbl_K_All_tmp;
  // Read once and used for the book and for each of its files, so both tables hold exactly the
  // same title.
  const std::u16string title = Edit4.Text();

  books.Append();
  const auto text = [&](const char16_t* field, const std::u16string& value) {
    books.FieldByName(field)->SetAsString(value);
  };
  text(u"TIP", DBLookupComboBox1.Text());
  text(u"KAT", DBLookupComboBox2.Text());
  text(u"SZERZ", DBLookupComboBox3.Text());
  text(u"KIADO", DBLookupComboBox4.Text());
  text(u"KSZO", Edit3.Text());
  text(u"CIM", title);
  text(u"ISBN", Edit6.Text());
  text(u"NYELV", Edit7.Text());
  text(u"MEGJ", Edit2.Text());
  text(u"LEIR", Memo1.Text());
  text(u"MEGT", Edit8.Text());
  text(u"FELVEV", Edit9.Text());
  text(u"MEDIA", Edit1.Text());
  // Blank inputs are skipped, which leaves the field unset instead of storing 0. A price of "0"
  // isn't blank and is stored.
  for (auto [field, edit] : std::initializer_list<std::pair<const char16_t*, TMaskEdit*>>{
           {u"KIADAS", &MaskEdit1}, {u"KEV", &MaskEdit2}, {u"KOTSZ", &MaskEdit3}, {u"OLDSZ", &MaskEdit9},
           {u"BAR", &MaskEdit7}, {u"AR", &MaskEdit4}, {u"ERT", &MaskEdit8}})
    if (!Trim(edit->Text()).empty()) books.FieldByName(field)->SetAsInteger(IntegerOfInput(edit->Text()));
  if (!Trim(ComboBox1.Text()).empty()) books.FieldByName(u"ALLAPOT")->SetAsInteger(IntegerOfInput(ComboBox1.Text()));
  if (MaskEdit6.Text() != kBlankDateMask) text(u"TARDAT", MaskEdit6.Text());
  StoreCoverPhoto(DBImage1, *books.FieldByName(u"FOTO"));
  // The book has to be posted before the files are added, since tbl_K_All shows the files of the
  // current book.
  books.Post();

  // The book is current: the linked table shows its (no) files, and the staged ones join it.
  for (staged.First(); !staged.Eof();) {
    files.Append();
    files.FieldByName(u"CIM")->SetAsString(title);
    for (const char16_t* field : {u"FTIP", u"FNEV", u"FHELY", u"DNAME", u"FDAT", u"FTIME", u"IND"})
      files.FieldByName(field)->SetAsString(staged.FieldByName(field)->AsString());
    // The size is copied as a 64-bit number and doesn't pass through text as the other fields do.
    files.FieldByName(u"FSIZE")->SetAsLargeInt(staged.FieldByName(u"FSIZE")->AsLargeInt());
    files.Post();
    // Deleting makes the next staged row current, so the loop needs no Next and would skip rows
    // with one. With two files it copies and deletes the first, then the second, and ends on an
    // empty table.
    staged.Delete();
  }
}

void TForm10::BitBtn1Click(TObject*) {
  if (!CheckInputs()) return;
  TQdbDatabase& database = DataModule1->QdbDatabase1;
  // If a transaction is already running, the book joins it, and commit or rollback is left to
  // whoever started it.
  const bool ownTransaction = !database.InTransaction();
  if (ownTransaction) database.StartTransaction();
  try {
    StoreBook();
    // Inside the try, so a commit that fails is rolled back and reported like a failed store.
    if (ownTransaction) database.Commit();
  } catch (const std::exception& e) {
    // Nothing of the book stays; inputs and staged files are kept for another try.
    for (TQdbTable* table : {&DataModule1->tbl_K_data, &DataModule1->tbl_K_All, &DataModule1->tbl_K_All_tmp})
      if (table->State() != dsBrowse) table->Cancel();
    if (ownTransaction) database.Rollback();
    // The rollback changes the tables beneath the open datasets: staged rows that StoreBook had
    // already deleted are back. Without the refresh the grid and the counts could still show the
    // state before it.
    for (TQdbTable* table : {&DataModule1->tbl_K_data, &DataModule1->tbl_K_All, &DataModule1->tbl_K_All_tmp})
      table->Refresh();
    Application->ShowException(e);
    return;
  }
  // Reached only after success. The staged files have moved to the book, so their count drops to
  // 0, and the window stays open for the next book.
  ShowCounts();
  ClearInputs();
}

void TForm10::BitBtn3Click(TObject*) {
  TQdbTable& staged = DataModule1->tbl_K_All_tmp;
  try {
    // The media of the last file's drive; a "Média" the user typed stays unless they agree.
    std::optional<std::u16string> media;
    // Each file is staged as soon as it is read. If the third of four fails, the first two stay,
    // the fourth is never read and "Média" is left as it was, because the exception skips the line
    // that sets it. When no file is chosen, media stays empty and the input isn't touched either.
    for (const std::u16string& path : ChooseLinkedFiles(OpenDialog1)) {
      const TLinkedFile file = ReadLinkedFile(path, DiskInfo1);
      AppendLinkedFile(staged, file);
      media = file.media;
    }
    if (media && MediaMayBeReplaced(Edit1.Text(), *media)) Edit1.SetText(*media);
  } catch (const std::exception& e) {
    // The files before the one that failed stay staged.
    Application->ShowException(e);
  }
  // Placed after the try, so the count is also right when only some of the files were staged.
  Label25.SetCaption(DecimalText(staged.RecordCount()));
}

// Deletes the staged row the grid stands on, without touching the file on disk. The check comes
// first because an empty table has no current row to delete.
void TForm10::rls2Click(TObject*) {
  TQdbTable& staged = DataModule1->tbl_K_All_tmp;
  if (staged.RecordCount() == 0)
    Message(u"Nincsenek a könyvhöz társított állományok !!!", u"Törlési hiba:");
  else
    staged.Delete();
  Label25.SetCaption(DecimalText(staged.RecordCount()));
}

// Acts on the staged table only, so a mark can be set or withdrawn before the book is stored. Like
// the deletion, it needs a current row and so refuses an empty table.
void TForm10::MarkStarter(bool starter) {
  TQdbTable& staged = DataModule1->tbl_K_All_tmp;
  if (staged.RecordCount() == 0)
    Message(u"Nincsenek a könyvhöz társított állományok !!!", u"Jelölési hiba:");
  else
    SetStarterMark(staged, starter);
}
