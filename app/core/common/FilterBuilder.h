#pragma once
// The filter builder family: one window, configured per table, that turns up to five
// condition rows (field caption, operator, value, connector) into lines of filter text in an
// editable memo, sets the memo's text as the Filter of the table and switches Filtered on or
// off. The filter stays in force after the window closes; the rows, memo and radio buttons
// keep their contents between showings.
//
// A row gives one memo line "field operator value connector": a known caption becomes its
// column, any other field text is quoted; a known operator or connector stays, any other
// connector is quoted; a value is bare for the numeric columns and quoted (apostrophes
// doubled) for all else; an empty value of a row with field and operator is ''.
//
//   TFilterBuilder window(TFilterBuilderConfig{u" E-Könyv adatok szűrése:", BookFilterFields(),
//                                              [] { return &DataModule1->tbl_K_data; }, u"TForm14", u"Label2"});
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// A field the rows offer: its caption, the column it stands for, and whether its values are
// written bare (numbers) or quoted.
struct TFilterField {
  std::u16string caption;
  std::u16string column;
  bool bare = false;
};

// The four texts of a condition row as typed.
struct TFilterRowTexts {
  std::u16string field, op, value, connector;
};

// The connectors the book builder offers and keeps; the master builders add "Xor".
const std::vector<std::u16string>& BookFilterConnectors();

// The memo line of a row ("" when the row is empty); see above. A connector among
// `connectors` stays as it is.
std::u16string FilterConditionLine(const TFilterRowTexts& row, const std::vector<TFilterField>& fields,
                                   const std::vector<std::u16string>& connectors = BookFilterConnectors());
// The filter text of the memo's lines: each trimmed and followed by a blank, the whole trimmed.
std::u16string FilterTextOfLines(const TStrings& lines);

struct TFilterBuilderConfig {
  std::u16string caption;
  std::vector<TFilterField> fields;
  // The table filtered (found when needed: the data module may be made after the window).
  std::function<TDataSet*()> table;
  // The window and label that show the table's visible record count after "Beállít"
  // (empty: none).
  std::u16string countWindow, countLabel;
  // Condition rows (at most kRows), the connectors offered and kept, the hints of
  // "Beállít" and "Alaphelyzet".
  int rows = 5;
  std::vector<std::u16string> connectors = BookFilterConnectors();
  std::u16string applyHint = u"Szűrés|Megadott szűrési feltétel beállítása !";
  std::u16string resetHint = u"Alaphelyzet|Szűrési beállítások elvetése !";
};

class TFilterBuilder : public TForm {
public:
  static constexpr int kRows = 5;  // the most rows a member has

  explicit TFilterBuilder(TFilterBuilderConfig config);
  ~TFilterBuilder() override;

  TLabel Label1{*this, u"Label1", u"Szűrés"};
  TLabel Label2{*this, u"Label2", u"Kikapcsolva"};

  int RowCount() const { return config_.rows; }
  // Row r (0 to RowCount() - 1): ComboBox(3r+1) field, ComboBox(3r+2) operator, Edit(r+1) value,
  // ComboBox(3r+3) connector, Label(r+3) its number.
  TComboBox& FieldBox(int row) const { return *rows_[row].field; }
  TComboBox& OperatorBox(int row) const { return *rows_[row].op; }
  TEdit& ValueEdit(int row) const { return *rows_[row].value; }
  TComboBox& ConnectorBox(int row) const { return *rows_[row].connector; }

  TGroupBox GroupBox1{*this, u"GroupBox1", u" Szűrési feltétel "};
  TMemo Memo1{GroupBox1, u"Memo1"};
  TRadioButton RadioButton1{GroupBox1, u"RadioButton1", u"Bekapcsolva"};
  TRadioButton RadioButton2{GroupBox1, u"RadioButton2", u"Kikapcsolva"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Alaphelyzet"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  // The texts of a row as its controls hold them.
  TFilterRowTexts RowTexts(int row) const;

  void FormShow(TObject* sender);
  // The exit of every row control: the memo is built again from all rows.
  void ComboBox1Exit(TObject* sender) { BuildConditionLines(); }
  void BuildConditionLines();
  // "Beállít": the memo's text becomes the table's filter, switched as the radio buttons say.
  void BitBtn2Click(TObject* sender);
  // "Alaphelyzet": rows and memo emptied, "Kikapcsolva" checked; the table is left alone.
  void BitBtn3Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

private:
  struct Row {
    std::unique_ptr<TLabel> number;
    std::unique_ptr<TComboBox> field, op, connector;
    std::unique_ptr<TEdit> value;
  };
  void ShowFilterState(const TDataSet& table);

  TFilterBuilderConfig config_;
  std::vector<Row> rows_;
};
