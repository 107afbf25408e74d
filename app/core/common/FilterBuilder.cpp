/*
 * Turns typed condition rows into filter text and puts that text on a table. Leaving a row control
 * rebuilds the memo from all rows through FilterConditionLine; applying reads only the memo,
 * joined by FilterTextOfLines, so lines edited there by hand count until the next rebuild. The
 * table is fetched through config_.table() at each use and may be null. The state label follows
 * the table's Filtered, not the radio buttons.
 */
#include "app/core/common/FilterBuilder.h"

#include <algorithm>

#include "app/core/common/TextUtils.h"
#include "app/core/common/VisibleRows.h"
#include "app/core/shell/FormSeam.h"
#include "platform/rtl/Unicode.h"

namespace {

// Only the choices the boxes offer: FilterConditionLine does not check an operator against this
// list, so a typed "like" reaches the filter unchanged.
const std::array<std::u16string, 6> kOperators{u"<", u">", u"=", u"<=", u">=", u"<>"};

// Compares captions exactly, case included, so "cím" does not find "Cím". The pointer refers into
// the caller's vector and holds only while that vector is unchanged.
const TFilterField* FindField(const std::vector<TFilterField>& fields, const std::u16string& caption) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const TFilterField& f) { return f.caption == caption; });
  return found == fields.end() ? nullptr : &*found;
}

std::u16string Number(int n) { return Utf8ToUtf16(std::to_string(n)); }

}  // namespace

const std::vector<std::u16string>& BookFilterConnectors() {
  static const std::vector<std::u16string> connectors{u"And", u"Or"};
  return connectors;
}

std::u16string FilterConditionLine(const TFilterRowTexts& row, const std::vector<TFilterField>& fields,
                                   const std::vector<std::u16string>& connectors) {
  const std::u16string field = Trim(row.field), op = Trim(row.op), value = Trim(row.value),
                       connector = Trim(row.connector);
  const TFilterField* known = FindField(fields, field);

  const std::u16string fieldText = known != nullptr ? known->column : field.empty() ? u"" : QuotedValue(field);
  std::u16string valueText;
  // A bare column takes the trimmed value even when it is empty: Állapot with "=" and no value
  // ends in blanks, not in ''. Only the last branch uses the untrimmed text, when the value is
  // blank and field or operator is missing.
  if (known != nullptr && known->bare)
    valueText = value;
  else if (!value.empty())
    valueText = QuotedValue(value);
  else if (!field.empty() && !op.empty())
    valueText = u"''";
  else
    valueText = row.value;
  const bool knownConnector = std::find(connectors.begin(), connectors.end(), connector) != connectors.end();
  const std::u16string connectorText = knownConnector || connector.empty() ? connector : QuotedValue(connector);

  // Tested before the separating blanks go in; an empty row would otherwise come out as three
  // blanks and get a line in the memo.
  if ((fieldText + op + valueText + connectorText).empty()) return {};
  return fieldText + u" " + op + u" " + valueText + u" " + connectorText;
}

std::u16string FilterTextOfLines(const TStrings& lines) {
  std::u16string text;
  // The added blank keeps a connector at a line's end apart from the next line's field. An empty
  // line adds a blank of its own, so two can stand together in the text.
  for (int i = 0; i < lines.Count(); ++i) text += Trim(lines[i]) + u" ";
  return Trim(text);
}

TFilterBuilder::TFilterBuilder(TFilterBuilderConfig config)
    : config_(std::move(config)), rows_(static_cast<std::size_t>(std::clamp(config_.rows, 1, kRows))) {
  // Written back so that RowCount() and rows_ agree: a configured 9 becomes 5, a 0 becomes 1.
  config_.rows = static_cast<int>(rows_.size());
  SetCaption(config_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(640);
  SetClientHeight(430);

  Label1.SetBounds(16, 10, 60, 16);
  Label1.Font().SetStyle(fsBold);
  Label2.SetBounds(90, 10, 120, 16);
  Label2.Font().SetColor(clBlue);

  // Created row by row, field, operator, value, connector: that is the tab order.
  for (int r = 0; r < RowCount(); ++r) {
    Row& row = rows_[r];
    const int top = 40 + r * 30;
    // Label1 and Label2 are taken, so the row numbers start at Label3. The last of five rows (r =
    // 4) gets Label7, ComboBox13 to ComboBox15 and Edit5, at top 160.
    row.number = std::make_unique<TLabel>(*this, u"Label" + Number(r + 3), Number(r + 1) + u".");
    row.number->SetBounds(16, top + 4, 20, 16);
    row.field = std::make_unique<TComboBox>(*this, u"ComboBox" + Number(3 * r + 1));
    row.field->SetBounds(40, top, 170, 22);
    for (const TFilterField& field : config_.fields) row.field->Items().Add(field.caption);
    row.op = std::make_unique<TComboBox>(*this, u"ComboBox" + Number(3 * r + 2));
    row.op->SetBounds(220, top, 60, 22);
    for (const std::u16string& op : kOperators) row.op->Items().Add(op);
    row.value = std::make_unique<TEdit>(*this, u"Edit" + Number(r + 1));
    row.value->SetBounds(290, top, 250, 22);
    row.connector = std::make_unique<TComboBox>(*this, u"ComboBox" + Number(3 * r + 3));
    row.connector->SetBounds(550, top, 70, 22);
    for (const std::u16string& connector : config_.connectors) row.connector->Items().Add(connector);
    for (TWinControl* control : std::initializer_list<TWinControl*>{row.field.get(), row.op.get(), row.value.get(),
                                                                    row.connector.get()})
      control->OnExit = [this](TObject* sender) { ComboBox1Exit(sender); };
  }

  GroupBox1.SetBounds(16, 200, 608, 180);
  Memo1.SetBounds(10, 20, 588, 120);
  Memo1.SetScrollBars(ssVertical);
  RadioButton1.SetBounds(10, 150, 120, 20);
  RadioButton2.SetBounds(150, 150, 120, 20);
  RadioButton2.SetChecked(true);

  BitBtn2.SetBounds(16, 392, 110, 28);
  BitBtn2.SetHint(config_.applyHint);
  BitBtn3.SetBounds(136, 392, 110, 28);
  BitBtn3.SetHint(config_.resetHint);
  BitBtn1.SetBounds(514, 392, 110, 28);
  BitBtn1.SetHint(u"Befejezés !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

TFilterBuilder::~TFilterBuilder() = default;

TFilterRowTexts TFilterBuilder::RowTexts(int row) const {
  // An index outside the rows, a negative one too, makes at() throw std::out_of_range.
  const Row& r = rows_.at(static_cast<size_t>(row));
  return {r.field->Text(), r.op->Text(), r.value->Text(), r.connector->Text()};
}

void TFilterBuilder::ShowFilterState(const TDataSet& table) {
  Label2.SetCaption(table.Filtered() ? u"Bekapcsolva" : u"Kikapcsolva");
}

void TFilterBuilder::FormShow(TObject*) {
  // Read again at each showing, because the table's filter can be switched elsewhere while the
  // window is closed. Without a table the label keeps its text.
  if (TDataSet* table = config_.table()) ShowFilterState(*table);
}

void TFilterBuilder::BuildConditionLines() {
  // Starts from nothing, so changes typed straight into the memo are lost once any row control is
  // left.
  Memo1.Lines().Clear();
  for (int r = 0; r < RowCount(); ++r)
    if (std::u16string line = FilterConditionLine(RowTexts(r), config_.fields, config_.connectors); !line.empty())
      Memo1.Lines().Add(line);
}

void TFilterBuilder::BitBtn2Click(TObject*) {
  TDataSet* table = config_.table();
  if (table == nullptr) return;
  Screen->SetCursor(crHourGlass);
  try {
    // Switched off first, so the new text is not applied while it is being set and a text that
    // SetFilter refuses leaves the table unfiltered.
    table->SetFiltered(false);
    const std::u16string text = FilterTextOfLines(Memo1.Lines());
    try {
      table->SetFilter(text);
      // With RadioButton2 checked the text is still stored as the table's filter, only not
      // applied.
      table->SetFiltered(RadioButton1.Checked());
    } catch (const std::exception&) {
      Application->MessageBox(u"Hibás a szűrési feltétel !!!", u"Szűrő beállítása:", MB_OK);
    }
    // After a refused filter the table is unfiltered: the label says so.
    ShowFilterState(*table);
    if (!config_.countWindow.empty())
      formseam::SetLabel(config_.countWindow, config_.countLabel, DecimalText(VisibleRecordCount(*table)));
  } catch (...) {
    // Errors other than a refused filter, such as one from counting the records, pass to the
    // caller, but not before the cursor is restored.
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
}

void TFilterBuilder::BitBtn3Click(TObject*) {
  for (Row& row : rows_) row.field->SetText(u""), row.op->SetText(u""), row.connector->SetText(u"");
  for (Row& row : rows_) row.value->SetText(u"");
  Memo1.Clear();
  RadioButton2.SetChecked(true);
}
