#pragma once
// The export window family: the records of a table component, in its current order and
// filter, written into a file the user names, either as a CSV export (";"-separated, a
// header line, one line per record) or as a TXT export (a block of labelled lines per
// record, closed by a rule of 96 "-"). Files are in code page 1250 with CR LF line ends;
// an existing file is overwritten only after "Felülírás:" is answered Yes.
//
// CSV values holding ";", '"', CR or LF are put between quotes with their quotes doubled, so
// a value never shifts the columns; every other value is written as it is.
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

struct TExportField {
  std::u16string csvHeader;
  std::u16string txtLabel;  // padded: the name to 17 characters, then ": "
  std::u16string field;
  bool integer = false;  // written as a whole number (an empty one: 0 in TXT, empty in CSV)
};

// A CSV value: as it is, or quoted when it holds ";", '"', CR or LF.
std::u16string CsvValue(std::u16string_view value);
// The text of a field as exported to a CSV or a TXT file.
std::u16string ExportValue(const TDataSet& table, const TExportField& field, bool csv);
// The rule that closes blocks: 96 "-".
std::u16string ExportRule();
// A TXT label: the name padded with blanks to width - 2, then ": ".
std::u16string ExportLabel(std::u16string_view name, size_t width);

class TExportWindow;

struct TExportConfig {
  std::u16string caption;
  std::vector<TExportField> fields;
  std::function<TDataSet*()> table;
  std::function<TDataSource*()> source;
  // The field of the hidden memo ("" for none).
  std::u16string memoField;
  // The lines a TXT block has after its labelled lines (before the closing rule).
  std::function<void(TExportWindow&, std::vector<std::u16string>&)> txtTail;
  // The type label's text for CSV (empty: TExportWindow::kCsvType).
  std::u16string csvType;
  // The caption of the file group (empty: " Létrehozandó Állomány ").
  std::u16string fileGroup;
  // The width of the rule that closes a TXT block (0: no rule).
  size_t ruleWidth = 96;
  // The save dialog's filter at the first showing (0: the dialog's own).
  int filterIndex = 0;
  // The TXT block reads controls and detail tables that follow the current row, so the
  // table's controls stay live during a run; otherwise they are kept still.
  bool controlsFollow = false;
};

class TExportWindow : public TForm {
public:
  static constexpr std::u16string_view kCsvType = u"Pontos vesszővel tagolt TEXT áll.";
  static constexpr std::u16string_view kTxtType = u"TEXT állomány.";
  static constexpr std::u16string_view kNone = u"Nem megadott.";

  explicit TExportWindow(TExportConfig config);
  ~TExportWindow() override;

  TGroupBox GroupBox1{*this, u"GroupBox1", u" Végrehajthatóság "};
  TLabel Label1{GroupBox1, u"Label1", u"Szűrő állapot:"};
  TLabel Label4{GroupBox1, u"Label4"};
  TLabel Label2{GroupBox1, u"Label2", u"Exportálható rekordok száma:"};
  TLabel Label3{GroupBox1, u"Label3"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Létrehozandó Állomány "};
  TSpeedButton SpeedButton1{GroupBox2, u"SpeedButton1"};
  TLabel Label12{GroupBox2, u"Label12", u"Név:"};
  TLabel Label5{GroupBox2, u"Label5"};
  TLabel Label10{GroupBox2, u"Label10", u"Típus:"};
  TLabel Label11{GroupBox2, u"Label11"};
  TGroupBox GroupBox3{*this, u"GroupBox3", u" Eljárás "};
  TLabel Label6{GroupBox3, u"Label6", u"Exportált rekordok száma:"};
  TLabel Label7{GroupBox3, u"Label7"};
  TLabel Label8{GroupBox3, u"Label8", u"Elkészült:"};
  TLabel Label9{GroupBox3, u"Label9"};
  TProgressBar ProgressBar1{GroupBox3, u"ProgressBar1"};
  // The hidden memo over the description: the TXT export reads its lines as it breaks them.
  TDBMemo DBMemo1{*this, u"DBMemo1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Indul"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Befejezés"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Alaphelyzet"};
  TSaveDialog SaveDialog1{*this, u"SaveDialog1"};

  // The hidden memo's display lines after a label: the label alone when there are none,
  // every further line indented by the label's width.
  std::vector<std::u16string> MemoLines(const std::u16string& label);

  void FormShow(TObject* sender) { Reset(); }
  void BitBtn3Click(TObject* sender) { Reset(); }
  // Chooses the file: its name and type.
  void SpeedButton1Click(TObject* sender);
  // "Indul": the writer of the chosen type.
  void BitBtn1Click(TObject* sender);
  // Called after each record written (tests look at the labels here).
  std::function<void()> OnRecordWritten;

  TDataSet& Table() const { return *config_.table(); }

protected:
  void Reset();
  // The run of each type; the CSV run of a window that writes several files is its own.
  virtual void RunCsv() { WriteFile(Table(), config_.fields, true); }
  void RunTxt() { WriteFile(Table(), config_.fields, false); }
  // Writes the rows of the table into the file the name label holds (after "Felülírás:"
  // when it exists): false when the question was answered No and nothing was written.
  bool WriteFile(TDataSet& table, const std::vector<TExportField>& fields, bool csv);
  // The filter state and count of the table in the labels; counters and the bar at zero.
  // Returns the count.
  int ShowTable(TDataSet& table);

private:
  bool BindData();
  void RecordWritten(int count, int total);
  const std::u16string& CsvType() const { return config_.csvType; }

  TExportConfig config_;
};
