/*
 * Turns chosen files into table rows and supplies the texts and dialog settings that go with them.
 * ReadLinkedFile splits a path, takes size and modification time from the file system and volume
 * data from a TDiskInfo, and gathers them in a TLinkedFile. AppendLinkedFile writes that record as
 * one posted row, or leaves no row when a step fails. The remaining functions prepare the file
 * dialog and the grid, mark the starter row, and ask before a typed media text is overwritten.
 */
#include "app/core/books/LinkedFiles.h"

#include <array>
#include <ctime>
#include <utility>

#include "app/core/books/DiskInfo.h"
#include "app/core/common/TextUtils.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"

namespace {

// Keys are upper case with their point, since LinkedFileType compares them exactly with an
// upper-cased extension. The array size has to match the number of entries: a spare slot would
// hold an empty key, which a name without an extension would match.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 31> kFileTypes{{
    {u".PDF", u"Adobe Acrobat"},   {u".LIT", u"E-Book format"},   {u".PPT", u"MS PowerPoint"},
    {u".PPS", u"MS PowerPoint"},   {u".MP3", u"Audio"},           {u".WAV", u"Audio"},
    {u".HTM", u"HTML"},            {u".HTML", u"HTML"},           {u".WRI", u"Windows Write"},
    {u".XLS", u"MS Excel"},        {u".XLW", u"MS Excel"},        {u".WK1", u"Lotus 1-2-3"},
    {u".WK3", u"Lotus 1-2-3"},     {u".WK4", u"Lotus 1-2-3"},     {u".TXT", u"Text"},
    {u".RTF", u"Rich Text"},       {u".DOC", u"MS Word"},         {u".HLP", u"Windows Help"},
    {u".CHM", u"HTML Help"},       {u".JPG", u"JPEG Fotó"},       {u".JPEG", u"JPEG Fotó"},
    {u".DJVU", u"Djvu Dokumentum"}, {u".DJV", u"Djvu Dokumentum"}, {u".BMP", u"BMP Fotó"},
    {u".TIF", u"TIFF Fotó"},       {u".TIFF", u"TIFF Fotó"},      {u".PCX", u"PCX Fotó"},
    {u".WMF", u"WMF Fotó"},        {u".EMF", u"EMF Fotó"},        {u".GIF", u"GIF Fotó"},
    {u".DIB", u"DIB Fotó"},
}};

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

// The extension with its point ("" without one; a leading point names no extension).
std::u16string_view Extension(std::u16string_view fileName) {
  // The point is looked for in the last path part alone, so a folder's point does not count:
  // "dir.pdf/name" has no extension.
  const size_t slash = fileName.rfind(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos || dot == 0 ? std::u16string_view{} : name.substr(dot);
}

// std::tm counts years from 1900 and months from 0, so 126 and 2 become 2026 and March. Date and
// time of day add up to one TDateTime.
TDateTime LocalDateTime(std::time_t seconds) {
  const std::tm local = os::LocalTime(seconds);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

void SetText(TDataSet& table, std::u16string_view column, const std::u16string& value) {
  TField* field = table.FieldByName(column);
  // A column whose size is 0 is not checked. The length is counted in UTF-16 units, and the check
  // comes before the assignment so that the error can name the column.
  if (field->Size() > 0 && static_cast<int>(value.size()) > field->Size())
    DatabaseError(Format(u"Túl hosszú a(z) %s adat (legfeljebb %d karakter): %s",
                         {std::u16string(column), field->Size(), value}));
  field->SetAsString(value);
}

}  // namespace

std::u16string LinkedFileType(std::u16string_view fileName) {
  const std::u16string extension = UpperAscii(Extension(fileName));
  for (const auto& [listed, type] : kFileTypes)
    if (listed == extension) return std::u16string(type);
  return u"Ismeretlen";
}

std::u16string MediaText(std::u16string_view driveType, std::u16string_view fileSystem) {
  if (driveType == u"Removable") return u"Eltávolítható";
  if (driveType == u"Fixed") return u"Fix (pl. HDD)";
  if (driveType == u"CDROM" && fileSystem == u"CDFS") return u"CD lemez";
  if (driveType == u"CDROM" && fileSystem == u"UDF") return u"DVD lemez";
  if (driveType == u"Remote") return u"Net Drive";
  return std::u16string(driveType);
}

std::u16string TimeOfDateTimeText(std::u16string_view text) {
  // Ten characters of date and a blank put the time at index 11. A one-digit hour ("9:05:00")
  // makes the whole text 18 long, a two-digit one ("10:05:00") 19; the seconds are dropped.
  if (text.size() == 18) return std::u16string(text.substr(11, 4));
  if (text.size() == 19) return std::u16string(text.substr(11, 5));
  return {};
}

TLinkedFile ReadLinkedFile(const std::u16string& path, TDiskInfo& diskInfo) {
  TLinkedFile file;
  const size_t slash = path.rfind(u'/');
  file.FNEV = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // For "/a.pdf" the last slash is at 0 and the folder is "/"; for "/x/a.pdf" it is "/x"; without
  // a slash it stays empty.
  file.FHELY = slash == std::u16string::npos ? u"" : slash == 0 ? u"/" : path.substr(0, slash);
  file.FTIP = LinkedFileType(file.FNEV);

  // Checked before SetDrive, so a missing file, or a path that is no regular file, raises the
  // error with diskInfo still on its earlier drive.
  const std::optional<os::FileStatus> status = os::GetFileStatus(Utf16ToUtf8(path));
  if (!status || !status->regular) throw EInOutError(Format(u"Az állomány nem nyitható meg: %s", {path}));
  const TDateTime written = LocalDateTime(status->modified);
  file.FDAT = DateToStr(written);
  file.FTIME = TimeOfDateTimeText(DateTimeToStr(written));
  file.FSIZE = status->size;

  diskInfo.SetDrive(file.FHELY);
  file.DNAME = diskInfo.VolumeName();
  file.media = MediaText(diskInfo.DriveType(), diskInfo.FileSystemType());
  return file;
}

void AppendLinkedFile(TDataSet& table, const TLinkedFile& file, std::u16string_view title) {
  table.Append();
  try {
    if (table.FindField(u"CIM") != nullptr) SetText(table, u"CIM", std::u16string(title));
    SetText(table, u"FTIP", file.FTIP);
    SetText(table, u"FNEV", file.FNEV);
    SetText(table, u"FHELY", file.FHELY);
    SetText(table, u"DNAME", file.DNAME);
    SetText(table, u"FDAT", file.FDAT);
    SetText(table, u"FTIME", file.FTIME);
    table.FieldByName(u"FSIZE")->SetAsLargeInt(file.FSIZE);
    table.Post();
  } catch (...) {
    // Drops the half-filled row whether a text was refused or Post failed; the same exception then
    // goes on to the caller.
    table.Cancel();
    throw;
  }
}

std::vector<std::u16string> ChooseLinkedFiles(TOpenDialog& dialog) {
  dialog.SetFilterIndex(16);
  dialog.Files().clear();
  dialog.SetFileName(u"");
  if (!dialog.Execute()) return {};
  return dialog.Files();
}

void SetStarterMark(TDataSet& table, bool starter) {
  table.Edit();
  // Touches the current row alone; a mark on another row stays where it is.
  table.FieldByName(u"IND")->SetAsString(starter ? u"X" : u"");
  table.Post();
}

// Each entry is a text and its patterns parted by "|", and the filter index counts entries from 1,
// so adding or removing one shifts what index 16 in ChooseLinkedFiles selects.
std::u16string LinkedFileDialogFilter(bool withDjvu) {
  const std::u16string djvu = withDjvu ? u"; *.djvu; *.djv" : u"";
  return u"Adobe Acrobat fájlok|*.pdf|E-book fájlok|*.lit|MS Word dokumentumok|*.doc|Rich Text fájlok|*.rtf|"
         u"Text fájlok|*.txt|Lotus 1-2-3 fájlok|*.wk1; *.wk3; *.wk4|MS Excel fájlok|*.xls; *.xlw|"
         u"MS PowerPoint fájlok|*.ppt; *.pps|Windows Write fájlok|*.wri|HTML fájlok|*.htm; *.html|"
         u"Windows HELP fájlok|*.hlp|CHM Help fájlok|*.chm|Minden HELP fájl|*.hlp; *.chm|"
         u"Fotó fájlok|*.jpg; *.jpeg; *.bmp; *.tiff; *.pcx; *.wmf; *.emf; *.gif; *.dib|" +
         std::u16string(withDjvu ? u"Djvu Dokumentumok|*.djvu; *.djv|" : u"") +
         u"Minden ismert fájl|*.htm; *.html; *.wri; *.ppt; *.pps; *.xls; *.xlw; *.wk1; *.wk3; *.wk4; *.txt; *.rtf; "
         u"*.doc; *.lit; *.pdf; *.hlp; *.chm; *.jpg; *.jpeg; *.bmp; *.tiff; *.pcx; *.wmf; *.emf; *.gif; *.dib" +
         djvu + u"|Minden fájl|*.*";
}

void AddLinkedFileColumns(TDBGrid& grid) {
  for (auto [field, title] : std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
           {u"FNEV", u"File neve"}, {u"FHELY", u"File helye"}, {u"DNAME", u"Diszk neve"}, {u"FTIP", u"File típus"},
           {u"FDAT", u"File dátuma"}, {u"FTIME", u"File idő"}, {u"FSIZE", u"File méret"}, {u"IND", u"Ind."}})
    grid.AddColumn(field, title);
}

bool MediaMayBeReplaced(std::u16string_view current, std::u16string_view media) {
  const std::u16string typed = Trim(current);
  // Both sides are trimmed, so blanks around the text cause no question, and a field of blanks
  // counts as empty.
  if (typed.empty() || typed == Trim(media)) return true;
  return Application->MessageBox(u"A Média mezőben „" + typed + u"” áll.\nFelülírja a kiválasztott állományok "
                                     u"meghajtója szerinti „" + std::u16string(media) + u"” értékkel ?",
                                 u"Felülírás:", MB_YESNO | MB_ICONQUESTION) == IDYES;
}
