#pragma once
// The rows of a book's linked e-book files: what a file is (type text by its extension),
// where it lies (folder, name, volume name of its drive), its date, time and size, and the
// media text of its drive. The entry window stages the rows in K_All_tmp, the modification
// window adds them to K_All; both fill them here, with one file-type table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDataSet;
class TDBGrid;
class TDiskInfo;
class TOpenDialog;

// The type text of a file name's extension in any case ("Adobe Acrobat" for ".pdf");
// "Ismeretlen" for an extension the table does not list.
std::u16string LinkedFileType(std::u16string_view fileName);
// The media text of a drive: "Eltávolítható", "Fix (pl. HDD)", "CD lemez" (CDFS), "DVD lemez"
// (UDF), "Net Drive", else the drive kind text itself.
std::u16string MediaText(std::u16string_view driveType, std::u16string_view fileSystem);
// The hours and minutes of a date-and-time text: characters 12 to 15 of an 18-character
// text, 12 to 16 of a 19-character one ("2026.03.05 9:05:00" gives "9:05"), else "".
std::u16string TimeOfDateTimeText(std::u16string_view text);

struct TLinkedFile {
  std::u16string FTIP, FNEV, FHELY, DNAME, FDAT, FTIME;
  std::int64_t FSIZE = 0;
  // The media text of the file's drive.
  std::u16string media;
};

// Reads the row of a file (a full path). The folder is "/" for the root, else without a
// trailing "/". Raises EInOutError when the file cannot be opened for its size.
TLinkedFile ReadLinkedFile(const std::u16string& path, TDiskInfo& diskInfo);
// Appends the row to the table with the title in CIM (when the table has that column) and
// posts it. A text longer than its column is refused (EDatabaseError naming the column),
// never cut; the table is then back in browse mode without the row.
void AppendLinkedFile(TDataSet& table, const TLinkedFile& file, std::u16string_view title = {});
// Whether the media text of chosen files may replace the book's "Média": at once when it
// is empty or already that text; a text the user typed there is replaced only when the user
// answers Yes to the question ("Felülírás:").
bool MediaMayBeReplaced(std::u16string_view current, std::u16string_view media);
// Runs the file dialog with its "all known" filter (index 16) and no file chosen; the chosen
// files in order, none when cancelled.
std::vector<std::u16string> ChooseLinkedFiles(TOpenDialog& dialog);
// The filter of a window's file dialog: the entry window's offers DjVu documents, the
// modification window's does not (its 16th entry is then "Minden fájl").
std::u16string LinkedFileDialogFilter(bool withDjvu);
// The columns of a grid of linked files: name, folder, volume, type, date, time, size, starter.
void AddLinkedFileColumns(TDBGrid& grid);
// Marks (or unmarks) the current row as the book's starter file and posts it.
void SetStarterMark(TDataSet& table, bool starter);
