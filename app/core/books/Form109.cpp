/*
 * Sets up the shared export window for books: a field table, the data source and a tail function
 * go into one configuration, and the base class does the exporting. In the TXT form the tail adds
 * what the field table does not cover, the description and the linked files. It reads the files
 * from the shared tbl_K_All, so that table must already stand on the files of the book being
 * written.
 */
#include "app/core/books/Form109.h"

#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"

TForm109* Form109 = nullptr;

namespace {

// The TXT label: the name padded to 17 characters, then ": ".
std::u16string Label(std::u16string_view name) { return ExportLabel(name, 19); }

// The description and the linked files of the current book.
void BookTail(TExportWindow& window, std::vector<std::u16string>& lines) {
  // Assigns rather than appends, so whatever the vector held before is dropped.
  lines = window.MemoLines(Label(u"Leírás"));
  TQdbTable& files = DataModule1->tbl_K_All;
  if (files.RecordCount() == 0) {
    lines.push_back(ExportRule());
    lines.push_back(ExportRule());
    return;
  }
  lines.push_back(u"");
  lines.push_back(u"Társított állományok " + std::u16string(75, u'-'));
  lines.push_back(u"");
  // Moves the cursor of the shared table itself and leaves it past the last file.
  for (files.First(); !files.Eof(); files.Next()) {
    const auto text = [&](const char16_t* field) { return files.FieldByName(field)->AsString(); };
    lines.push_back(u"Fájl típus  : " + text(u"FTIP"));
    lines.push_back(u"Lemez név   : " + text(u"DNAME"));
    lines.push_back(u"Fájl név    : " + text(u"FNEV"));
    lines.push_back(u"Fájl helye  : " + text(u"FHELY"));
    lines.push_back(u"Fájl dátum  : " + text(u"FDAT"));
    lines.push_back(u"Fájl idő    : " + text(u"FTIME"));
    const TField* size = files.FieldByName(u"FSIZE");
    // Read as a 64-bit number, since a size such as 5000000000 does not fit in 32 bits; a null
    // size is written as 0.
    lines.push_back(u"Fájl méret  : " + DecimalText(size->IsNull() ? 0 : size->AsLargeInt()));
    lines.push_back(u"Indító áll. : " + text(u"IND"));
    lines.push_back(ExportRule());
  }
  lines.push_back(ExportRule());
}

}  // namespace

const std::vector<TExportField>& BookExportFields() {
  static const std::vector<TExportField> fields = [] {
    // Columns: CSV heading, TXT name, database field, whole-number flag. The row order is the
    // output order in both formats.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*, bool> rows[] = {
        {u"Típus", u"Típus", u"TIP", false},           {u"Kategória", u"Kategória", u"KAT", false},
        {u"Kereső szó", u"Kereső szó", u"KSZO", false}, {u"Cím", u"Cím", u"CIM", false},
        {u"Szerző", u"Szerző", u"SZERZ", false},        {u"Kiadás", u"Kiadás", u"KIADAS", true},
        {u"Kiad. éve", u"Kiadás éve", u"KEV", true},    {u"Köt. száma", u"Kötetek száma", u"KOTSZ", true},
        {u"ISBN", u"ISBN", u"ISBN", false},             {u"Nyelv", u"Nyelv", u"NYELV", false},
        {u"Média", u"Média", u"MEDIA", false},          {u"Old. száma", u"Oldalak száma", u"OLDSZ", true},
        {u"Megjegyzés", u"Megjegyzés", u"MEGJ", false}, {u"Besz.-i Ár", u"Beszerzési ár", u"BAR", true},
        {u"Ár", u"Ár", u"AR", true},                    {u"Érték", u"Érték", u"ERT", true},
        {u"Állapot", u"Állapot", u"ALLAPOT", true},     {u"Kiadó", u"Kiadó", u"KIADO", false},
        {u"Megtalálható", u"Megtalálható", u"MEGT", false}, {u"Tár. dátuma", u"Tárolás dátuma", u"TARDAT", false},
        {u"Felvevő", u"Felvevő", u"FELVEV", false}};
    std::vector<TExportField> list;
    for (const auto& [header, name, field, integer] : rows) list.push_back({header, Label(name), field, integer});
    return list;
  }();
  return fields;
}

namespace {

TExportConfig BookConfig() {
  // The lambdas look DataModule1 up at each call, so the configuration can be built before the
  // module exists; until then they answer null.
  TExportConfig config{u" Könyv adatok exportálása:", BookExportFields(),
                       [] { return DataModule1 != nullptr ? &DataModule1->tbl_K_data : nullptr; },
                       [] { return DataModule1 != nullptr ? &DataModule1->dsr_K_data : nullptr; }, u"LEIR", BookTail, {}, {}};
  config.controlsFollow = true;  // the memo and the linked files follow the book
  return config;
}

}  // namespace

TForm109::TForm109() : TExportWindow(BookConfig()) {
  SetName(u"Form109");
}
