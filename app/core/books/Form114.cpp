/*
 * Shows the books in a read-only grid whose columns are switched on and off from a pop-up menu.
 * One constant table drives the constructor, which builds a grid column and a checked menu item
 * from each entry, so the same index addresses both. The record count and the order name are read
 * from tbl_K_data when the window is shown, not while it stays open. Buttons lead on to the reader
 * and to the single-book view.
 */
#include "app/core/books/Form114.h"

#include "app/core/shell/Pictures.h"
#include "app/core/data/DataModule1.h"
#include "app/core/books/Form26.h"
#include "app/core/common/TextUtils.h"
#include "platform/rtl/Unicode.h"

TForm114* Form114 = nullptr;

namespace {

// Holds the field a column shows, its grid heading, its menu caption, and whether a separator line
// follows it in the menu.
struct TBookColumn {
  const char16_t* field;
  const char16_t* title;
  const char16_t* item;
  bool separatorAfter;
};
// The position here is the column's number in the grid and in items_, so reordering entries
// changes what ColumnItem returns: index 6 is KEV, headed "Kiad. éve" but called "Kiadás éve" in
// the menu. A list shorter than kColumns would still compile and leave null pointers at the end.
constexpr std::array<TBookColumn, TForm114::kColumns> kBookColumns{{
    {u"TIP", u"Típus", u"Típus", false},          {u"KAT", u"Kategória", u"Kategória", false},
    {u"KSZO", u"Keresőszó", u"Keresőszó", true},  {u"CIM", u"Cím", u"Cím", false},
    {u"SZERZ", u"Szerző", u"Szerző", false},      {u"KIADAS", u"Kiadás", u"Kiadás", false},
    {u"KEV", u"Kiad. éve", u"Kiadás éve", false}, {u"KOTSZ", u"Köt. sz.", u"Kötetek sz.", false},
    {u"ISBN", u"", u"ISBN", false},               {u"NYELV", u"Nyelv", u"Nyelv", false},
    {u"OLDSZ", u"Old. száma", u"Old. száma", true}, {u"MEGJ", u"Megjegyzés", u"Megjegyzés", true},
    {u"BAR", u"Besz.-i Ár", u"Besz.-i Ár", false}, {u"AR", u"Ár", u"Ár", false},
    {u"ERT", u"Érték", u"Érték", false},          {u"ALLAPOT", u"Állapot", u"Állapot", true},
    {u"KIADO", u"Kiadó", u"Kiadó", false},        {u"MEDIA", u"Média", u"Média", true},
    {u"MEGT", u"Megtalálható", u"Megtalálható", false}, {u"TARDAT", u"Tár. dátuma", u"Tár. dátuma", false},
    {u"FELVEV", u"Felvevő", u"Felvevő", false},
}};

}  // namespace

// Compares the index name exactly, case included. TARDAT gives "Tárolás dátuma", while KIADAS,
// although a grid column, is not in the list and gives an empty string.
std::u16string BookOrderName(std::u16string_view indexName) {
  static const std::pair<std::u16string_view, std::u16string_view> names[] = {
      {u"TIP", u"Típus"},        {u"KAT", u"Kategória"},     {u"KSZO", u"Keresőszó"},       {u"CIM", u"Cím"},
      {u"SZERZ", u"Szerző"},     {u"KEV", u"Kiadás éve"},    {u"AR", u"Ár"},                {u"KIADO", u"Kiadó"},
      {u"MEDIA", u"Média"},      {u"MEGT", u"Megtalálható"}, {u"TARDAT", u"Tárolás dátuma"}, {u"FELVEV", u"Felvevő"},
      {u"BAR", u"Besz.-i Ár"},   {u"ERT", u"Érték"},         {u"ALLAPOT", u"Állapot"}};
  for (const auto& [index, name] : names)
    if (index == indexName) return std::u16string(name);
  return {};
}

TForm114::TForm114() {
  SetName(u"Form114");
  SetCaption(u" Könyvadat megjelenítés - Táblázatos:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(790);
  SetClientHeight(500);
  DBGrid1.SetBounds(12, 12, 766, 400);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetHint(u"Használja a jobb egérgombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egérgombot !");
  DBGrid1.SetPopupMenu(&PopupMenu1);
  for (size_t i = 0; i < kBookColumns.size(); ++i) {
    const TBookColumn& column = kBookColumns[i];
    DBGrid1.AddColumn(column.field, column.title);
    items_[i] = std::make_unique<TMenuItem>(PopupMenu1, u"MenuItem" + Utf8ToUtf16(std::to_string(i + 1)), column.item);
    items_[i]->SetAutoCheck(true);
    items_[i]->SetChecked(true);
    // The index is captured by value because the loop variable is gone by the time the item is
    // clicked. The handler copies the item's check mark to the column's visibility.
    items_[i]->OnClick = [this, i](TObject*) { DBGrid1.Columns(static_cast<int>(i)).SetVisible(items_[i]->Checked()); };
    // Separators live in a list of their own, so they do not shift the column numbers in items_.
    // The table asks for five, named N1 to N5.
    if (column.separatorAfter)
      separators_.push_back(
          std::make_unique<TMenuItem>(PopupMenu1, u"N" + Utf8ToUtf16(std::to_string(separators_.size() + 1)), u"-"));
  }
  Label1.SetBounds(12, 426, 140, 16);
  Label2.SetBounds(160, 426, 60, 16);
  Label3.SetBounds(240, 426, 90, 16);
  Label4.SetBounds(335, 426, 150, 16);
  SpeedButton1.SetBounds(520, 420, 26, 22);
  PaintButtonFace(ButtonFace::Read, SpeedButton1.Glyph());
  SpeedButton1.SetHint(u"Olvasás|Könyv állományainak meghívása külső olvasó programba !");
  Button1.SetBounds(580, 460, 90, 28);
  Button1.SetHint(u"Váltás normál nézetre !");
  BitBtn1.SetBounds(690, 460, 90, 28);
  BitBtn1.SetHint(u"Befejezés|Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  SpeedButton1.OnClick = [](TObject*) { ShowBookReader(); };
  Button1.OnClick = [](TObject*) {
    if (Application->CanExecuteForm(u"TForm14")) Application->ExecuteForm(u"TForm14");
  };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
  WhenDataModuleReady([this](TDataModule1& data) { DBGrid1.SetDataSource(&data.dsr_K_data); });
}

// The data source belongs to the data module, so the grid lets go of it before the window's
// members are destroyed.
TForm114::~TForm114() { DBGrid1.SetDataSource(nullptr); }

void TForm114::FormShow(TObject*) {
  TQdbTable& books = DataModule1->tbl_K_data;
  Label2.SetCaption(DecimalText(books.RecordCount()));
  // Label4 is written only when the index has a name in BookOrderName.
  if (const std::u16string name = BookOrderName(books.IndexName()); !name.empty()) Label4.SetCaption(name);
}
