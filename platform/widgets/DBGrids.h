#pragma once
// The data grid: a window of records of a data source's data set, one row per record and
// one column per field of its column list (all visible fields when the list is empty).
// The grid's current row is the data set's current record: moving in the grid moves the
// data set, and the grid follows every move of the data set. The vertical scroll bar stands
// for the whole data set (its range the record count, its position the current record, or
// just first / middle / last when the data set cannot number its records). The count is
// asked when the data set opens or its rows may have changed (filter, order, refresh,
// post, delete, a jump), never per move: scrolling a large table costs no counting. The
// indicator column at the left marks the current row and whether it is being edited or
// inserted.
//
// A grid that is not read-only edits in place: a typed character puts the data set into
// edit and opens the current cell's editor with it; the cell's text goes into its field
// when the editor closes or the record is posted; leaving the row posts (an untouched new
// row is dropped); Escape cancels the record; Insert inserts a row, and Down on the last
// row appends one. Ctrl+Delete deletes the current record, after the grid's own question
// "Delete record?" (caption "Confirm", OK and Cancel) unless dgConfirmDelete is off; the
// data set's own events may still ask theirs.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DataSource.h"
#include "platform/widgets/Controls.h"

class TDBGrid;
class TField;

class TColumn {
public:
  const std::u16string& FieldName() const { return fieldName_; }
  void SetFieldName(std::u16string value);
  // The title; the field's display name when not set.
  std::u16string Title() const;
  void SetTitle(std::u16string value);
  // Width in pixels; 0 keeps the column with no width (it is still in the grid).
  int Width() const;
  void SetWidth(int value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TField* Field() const;

private:
  friend class TDBGrid;
  explicit TColumn(TDBGrid* grid) : grid_(grid) {}
  TDBGrid* grid_;
  std::u16string fieldName_;
  std::u16string title_;
  int width_ = -1;  // -1: from the field's display width
  bool visible_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

enum TDBGridOption : unsigned { dgConfirmDelete = 1 };
using TDBGridOptions = unsigned;

class TDBGrid : public TWinControl {
public:
  TDBGrid(TWinControl& parent, std::u16string_view name);
  ~TDBGrid() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  // Read-only by default.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions value) { options_ = value; }
  // The font of the column titles.
  TFont& TitleFont() { return titleFont_; }

  // The column list.
  TColumn& AddColumn(std::u16string fieldName, std::u16string title = {});
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TColumn& Columns(int index) { return *columns_.at(static_cast<size_t>(index)); }

  // What the grid shows now: titles of the shown columns and the texts of its rows.
  std::vector<std::u16string> Titles() const;
  int RowCount() const;
  std::u16string CellText(int row, int column) const;
  // The row of the current record.
  int CurrentRow() const;
  // The indicator shown beside a row: "▶" on the current record, "I" while it is edited,
  // "*" while inserted, empty on the other rows.
  std::u16string RowIndicator(int row) const;
  // Makes a row current as a click on it would (the data set moves to its record).
  void SelectRow(int row);
  // The column of the current cell (the one marked, and the one typing edits).
  int CurrentColumn() const;
  void SetCurrentColumn(int column);
  // Opens the current cell's editor as a typed key would, at the first editable column
  // when the current one cannot be edited; the data set goes into edit (or stays in
  // insert). Nothing in a read-only grid.
  void ShowEditor();
  // Whether a cell editor is open (in the current cell).
  bool EditorOpen() const;
  // Deletes the current record as Ctrl+Delete does (nothing in a read-only grid).
  void DeleteRecord();
  // Rebuilds the shown rows (after column changes).
  void LayoutChanged();

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }

private:
  friend class TColumn;
  friend class GridLink;
  friend class GridTable;
  friend class GridCellDelegate;
  bool CanEditCell(int column) const;
  // The cell editor opens: the data set goes into edit (or stays in insert).
  void BeginCellEdit(int column);
  void CellTextEdited(std::u16string text);
  // Writes the edited cell's text into its field.
  void UpdateData();
  // An editable grid whose data set is in edit or insert.
  bool Editing() const;
  void CancelEdit();
  void KeyDown();
  void KeyInsert();
  std::vector<TColumn*> ShownColumns() const;
  void Refill();
  void MoveBy(int distance);
  void UpdateScrollBar();
  void ApplyScrollBar();
  void ScrollBarMoved(int value);
  std::unique_ptr<class GridLink> link_;
  std::vector<std::unique_ptr<TColumn>> columns_;
  std::vector<std::unique_ptr<TColumn>> defaultColumns_;
  TFont titleFont_;
  bool filling_ = false;
  bool readOnly_ = true;
  TDBGridOptions options_ = dgConfirmDelete;
  // The cell being edited and its text while the user changed it and it is not yet in
  // the field.
  int editColumn_ = -1;
  std::u16string editText_;
  bool editModified_ = false;
  // The vertical scroll bar's range and position; exact when they are record numbers.
  int scrollMax_ = 0;
  int scrollPos_ = 0;
  bool scrollExact_ = false;
  // The data set's record count as last asked (-1: it cannot number its records), and
  // whether it is to be asked again at the next scroll bar update.
  int recordCount_ = -1;
  bool countRecords_ = true;
  // The height of the column titles as last measured (-1: to be measured).
  int headerHeight_ = -1;
};
