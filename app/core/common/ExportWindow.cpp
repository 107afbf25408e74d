/*
 * Exports the rows of a table to a CSV or text file and shows the progress. The constructor sets
 * the window up from a TExportConfig. SpeedButton1Click keeps the user's choice in two captions,
 * the file name in Label5 and the type in Label11; BitBtn1Click picks the run by the type, and
 * WriteFile creates the named file and writes it row by row through TExportFile. ExportValue and
 * CsvValue shape the values, and RecordWritten moves the counters after each row.
 */
#include "app/core/common/ExportWindow.h"

#include <cmath>
#include <fstream>

#include "app/core/common/TextUtils.h"
#include "app/core/common/VisibleRows.h"
#include "app/core/shell/Pictures.h"
#include "platform/locale/CodePage.h"
#include "platform/os/FileName.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr unsigned kCodePage = 1250;

// Lines written in code page 1250, each ended by CR LF.
class TExportFile {
public:
  // Binary mode keeps the CR LF of Line as written on every platform. Truncation drops the old
  // content at once, so the question about overwriting has to come before this object is made.
  explicit TExportFile(const std::u16string& name)
      : name_(name), out_(Utf16ToUtf8(name), std::ios::binary | std::ios::trunc) {
    if (!out_) throw EInOutError(Format(u"Az állomány nem hozható létre: %s", {name_}));
  }
  void Line(std::u16string_view text) {
    const std::optional<std::string> bytes = oslocale::WideCharToMultiByte(kCodePage, text);
    out_ << bytes.value_or(std::string()) << "\r\n";
    if (!out_) throw EInOutError(Format(u"Írási hiba: %s", {name_}));
  }
  // Buffered bytes may reach the disk only here, so a write failure can show up as late as this.
  // The stream's destructor would close the file too, but without reporting a failure.
  void Close() {
    out_.close();
    if (!out_) throw EInOutError(Format(u"Írási hiba: %s", {name_}));
  }

private:
  std::u16string name_;
  std::ofstream out_;
};

// The table's controls kept still during a run: a control that follows the table (a lookup
// list reading its rows) would otherwise move the cursor under the writer.
class TControlsStill {
public:
  // A null table_ stands for leaving the controls alone, so the destructor enables only what the
  // constructor disabled, also when an exception ends the run.
  TControlsStill(TDataSet& table, bool still) : table_(still ? &table : nullptr) {
    if (table_ != nullptr) table_->DisableControls();
  }
  ~TControlsStill() {
    if (table_ != nullptr) table_->EnableControls();
  }
  TControlsStill(const TControlsStill&) = delete;
  TControlsStill& operator=(const TControlsStill&) = delete;

private:
  TDataSet* table_;
};

std::u16string UpperExtension(const std::u16string& name) {
  const size_t slash = name.rfind(u'/');
  const size_t dot = name.rfind(u'.');
  // A point before the last slash belongs to a folder: "/a.b/list" has no extension,
  // "/a.b/list.csv" gives ".CSV".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string extension = name.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return extension;
}

}  // namespace

// A value with a separator, quote or line break is put in quotes and its own quotes are doubled:
// a;"b" becomes "a;""b""". Other values pass unchanged.
std::u16string CsvValue(std::u16string_view value) {
  if (value.find_first_of(u";\"\r\n") == std::u16string_view::npos) return std::u16string(value);
  std::u16string quoted = u"\"";
  for (char16_t c : value) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  return quoted + u"\"";
}

std::u16string ExportValue(const TDataSet& table, const TExportField& field, bool csv) {
  const TField* f = table.FieldByName(field.field);
  // A null integer is written as 0 in a text export, while in CSV it takes the string path below.
  if (field.integer && !(csv && f->IsNull())) return DecimalText(f->IsNull() ? 0 : f->AsLargeInt());
  return f->AsString();
}

std::u16string ExportRule() { return std::u16string(96, u'-'); }

std::u16string ExportLabel(std::u16string_view name, size_t width) {
  std::u16string label(name);
  // The width includes the closing ": " and must be at least 2, or the unsigned subtraction wraps.
  // With width 10 a name of 3 characters is padded to 8, and one longer than 8 is cut.
  label.resize(width - 2, u' ');
  return label + u": ";
}

TExportWindow::TExportWindow(TExportConfig config) : config_(std::move(config)) {
  // The parameter has been moved from, so config_ is read from here on. An empty fileGroup or a
  // filterIndex of 0 leaves the control's own setting.
  if (config_.csvType.empty()) config_.csvType = kCsvType;
  if (!config_.fileGroup.empty()) GroupBox2.SetCaption(config_.fileGroup);
  if (config_.filterIndex != 0) SaveDialog1.SetFilterIndex(config_.filterIndex);
  SetCaption(config_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(480);
  SetClientHeight(330);
  GroupBox1.SetBounds(8, 8, 464, 64);
  Label1.SetBounds(12, 20, 200, 16);
  Label4.SetBounds(220, 20, 200, 16);
  Label2.SetBounds(12, 40, 200, 16);
  Label3.SetBounds(220, 40, 200, 16);
  GroupBox2.SetBounds(8, 80, 464, 70);
  SpeedButton1.SetBounds(12, 24, 26, 26);
  SpeedButton1.SetHint(u"Létrehozandó állomány nevének és típusának megadása !");
  PaintFileChooser(SpeedButton1.Glyph());
  Label12.SetBounds(50, 20, 50, 16);
  Label5.SetBounds(110, 20, 340, 16);
  Label10.SetBounds(50, 42, 50, 16);
  Label11.SetBounds(110, 42, 340, 16);
  GroupBox3.SetBounds(8, 158, 464, 110);
  Label6.SetBounds(12, 20, 200, 16);
  Label7.SetBounds(220, 20, 100, 16);
  Label8.SetBounds(12, 42, 200, 16);
  Label9.SetBounds(220, 42, 100, 16);
  ProgressBar1.SetBounds(12, 70, 440, 20);
  DBMemo1.SetBounds(8, 280, 330, 60);
  DBMemo1.SetWordWrap(true);
  DBMemo1.SetReadOnly(true);
  DBMemo1.SetVisible(false);
  BitBtn1.SetBounds(8, 290, 100, 28);
  BitBtn1.SetHint(u"Exportálási eljárás indítása !");
  BitBtn3.SetBounds(116, 290, 100, 28);
  BitBtn3.SetHint(u"Adatok és értékek alaphelyzetbe állítása !");
  BitBtn2.SetBounds(372, 290, 100, 28);
  BitBtn2.SetHint(u"Befejezés !");
  // The order is tied to SpeedButton1Click, which takes filter index 1 as CSV and 2 as text.
  SaveDialog1.SetFilter(u"CSV állomány|*.csv|TEXT állomány|*.txt");
  SaveDialog1.SetTitle(u"Létrehozandó export állomány:");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn2.OnClick = [this](TObject*) { Close(); };
  Application->AddFixup([this] { return BindData(); });
}

// Unhooks the memo from the data source before the member controls are destroyed.
TExportWindow::~TExportWindow() { DBMemo1.SetDataSource(nullptr); }

// True means the memo is bound or none is configured; false means there was no data source to
// bind. config_.source has to be set whenever memoField is.
bool TExportWindow::BindData() {
  if (config_.memoField.empty()) return true;
  TDataSource* source = config_.source();
  if (source == nullptr) return false;
  DBMemo1.SetDataSource(source);
  DBMemo1.SetDataField(config_.memoField);
  return true;
}

std::vector<std::u16string> TExportWindow::MemoLines(const std::u16string& label) {
  TStrings& memo = DBMemo1.Lines();
  if (memo.Count() == 0) return {label};
  std::vector<std::u16string> lines{label + memo[0]};
  // Later lines are indented by the label's length so that they line up under the first; an empty
  // memo still gives the label.
  for (int i = 1; i < memo.Count(); ++i) lines.push_back(std::u16string(label.size(), u' ') + memo[i]);
  return lines;
}

int TExportWindow::ShowTable(TDataSet& table) {
  // Counted once: a filtered table of many rows does not know its count and walks them.
  const int count = VisibleRecordCount(table);
  Label4.SetCaption(table.Filtered() ? u"Bekapcsolva." : u"Kikapcsolva.");
  Label3.SetCaption(DecimalText(count));
  Label7.SetCaption(u"0");
  Label9.SetCaption(u"0 %");
  ProgressBar1.SetMin(0);
  ProgressBar1.SetMax(count);
  ProgressBar1.SetPosition(0);
  return count;
}

void TExportWindow::Reset() {
  const int count = ShowTable(Table());
  Label5.SetCaption(kNone);
  Label11.SetCaption(kNone);
  BitBtn1.SetEnabled(false);
  SpeedButton1.SetEnabled(count > 0);
  BitBtn3.SetEnabled(count > 0);
}

void TExportWindow::SpeedButton1Click(TObject*) {
  SaveDialog1.SetFileName(u"");
  SaveDialog1.Execute();
  const std::u16string name = SaveDialog1.FileName();
  const int filterIndex = SaveDialog1.FilterIndex();
  if (UpperExtension(name).empty()) {
    // Without a name the earlier choice stays as it was.
    if (Trim(name).empty()) return;
    if (filterIndex == 1) Label5.SetCaption(name + u".csv");
    if (filterIndex == 2) Label5.SetCaption(name + u".txt");
  } else {
    Label5.SetCaption(name);
  }
  // Read again from the caption, since an extension may just have been added. A known extension
  // outranks the filter: "x.txt" under filter 1 is exported as text, while "x.dat" goes by the
  // filter.
  const std::u16string extension = UpperExtension(Label5.Caption());
  if (extension == u".CSV")
    Label11.SetCaption(CsvType());
  else if (extension == u".TXT")
    Label11.SetCaption(kTxtType);
  else if (filterIndex == 1)
    Label11.SetCaption(CsvType());
  else if (filterIndex == 2)
    Label11.SetCaption(kTxtType);
  if (Label5.Caption() != kNone) BitBtn1.SetEnabled(true);
}

void TExportWindow::BitBtn1Click(TObject*) {
  Screen->SetCursor(crHourGlass);
  try {
    if (Label11.Caption() == CsvType()) RunCsv();
    if (Label11.Caption() == kTxtType) RunTxt();
  } catch (...) {
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
}

void TExportWindow::RecordWritten(int count, int total) {
  Label7.SetCaption(DecimalText(count));
  // The nearest whole percentage, halves to the even neighbour (1 of 8: 12 %, 3 of 8: 38 %).
  Label9.SetCaption(DecimalText(static_cast<long>(std::nearbyint(count * 100.0 / total))) + u" %");
  // Repaint draws at once, as the loop in WriteFile does not itself handle paint messages between
  // rows.
  Label7.Repaint();
  Label9.Repaint();
  ProgressBar1.SetPosition(count);
  if (OnRecordWritten) OnRecordWritten();
}

// False means the user declined to overwrite and the file was not touched; true means it was
// written and closed. Failures to create or write it come as exceptions.
bool TExportWindow::WriteFile(TDataSet& table, const std::vector<TExportField>& fields, bool csv) {
  // An existing file is found whatever the case of its name, and is the one replaced.
  const os::ResolvedPath target = os::ResolvePath(Utf16ToUtf8(Label5.Caption()));
  if (target.exists && Application->MessageBox(u"A megadott állománynév már létezik !  Felülírható?", u"Felülírás:",
                                                MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  TExportFile file(Utf8ToUtf16(target.path));
  if (csv) {
    std::u16string header;
    for (const TExportField& field : fields) header += (header.empty() ? u"" : u";") + field.csvHeader;
    file.Line(header);
  }
  // Counting may walk the table, so it comes before the writing loop, which starts again from
  // First.
  const int total = ShowTable(table);
  int count = 0;
  const TControlsStill still(table, !config_.controlsFollow);
  for (table.First(); !table.Eof(); table.Next()) {
    if (csv) {
      std::u16string line;
      // The separator goes by index, so an empty first value keeps its column: an empty value and
      // "b" give ";b".
      for (size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? u"" : u";") + CsvValue(ExportValue(table, fields[i], true));
      file.Line(line);
    } else {
      for (const TExportField& field : fields) file.Line(field.txtLabel + ExportValue(table, field, false));
      // The hidden memo shows the row's text (its data link rests while controls are still).
      if (!config_.memoField.empty() && !config_.controlsFollow) DBMemo1.SetText(table.FieldByName(config_.memoField)->AsString());
      std::vector<std::u16string> tail;
      // The callback receives the window and can call MemoLines, so the memo has to hold this
      // row's text before it runs.
      if (config_.txtTail) config_.txtTail(*this, tail);
      for (const std::u16string& line : tail) file.Line(line);
      if (config_.ruleWidth != 0) file.Line(std::u16string(config_.ruleWidth, u'-'));
    }
    RecordWritten(++count, total);
  }
  // Closed explicitly so that a late write failure raises an error instead of returning true.
  file.Close();
  return true;
}
