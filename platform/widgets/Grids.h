#pragma once
// The string grid: a table of texts with fixed (title) rows and columns at the top and
// left. Cells are addressed (column, row) from 0, fixed cells included.
#include <string>
#include <string_view>

#include "platform/widgets/Controls.h"

enum TGridOption : unsigned {
  goFixedVertLine = 1, goFixedHorzLine = 2, goVertLine = 4, goHorzLine = 8, goRangeSelect = 16,
  goRowSizing = 32, goColSizing = 64, goEditing = 128, goTabs = 256, goRowSelect = 512, goAlwaysShowEditor = 1024
};
using TGridOptions = unsigned;

class TStringGrid : public TWinControl {
public:
  TStringGrid(TWinControl& parent, std::u16string_view name);
  int ColCount() const;
  void SetColCount(int value);
  int RowCount() const;
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int value);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);

  std::u16string Cells(int col, int row) const;
  void SetCells(int col, int row, std::u16string_view text);
  int Col() const;
  int Row() const;
  // Selects a cell (not a fixed one).
  void SetCell(int col, int row);

  // Runs after the user changed a cell's text.
  std::function<void(TObject* sender, int col, int row, const std::u16string& value)> OnSetEditText;

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }

private:
  void ApplyFixed();
  int fixedCols_ = 1, fixedRows_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  bool filling_ = false;
};
