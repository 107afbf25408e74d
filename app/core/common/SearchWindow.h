#pragma once
// The search window family: an edit whose every change moves a table of the data module to
// the nearest key of the window's index (the text as typed; empty: the first record; beyond
// the last key: the last record), a grid over the table, a view button (or a double click)
// that opens the window showing what was found, and "Befejezés". One piece configured per
// window: the book searches, the master data and invoice searches and the invoice finders.
// The members keep only what differs: captions, columns, hints, and what a hit opens.
#include <string>
#include <vector>

#include "app/core/common/IndexSearch.h"
#include "app/core/data/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

struct TSearchColumn {
  std::u16string field, title;
  bool centred = false;
};

// The hints of the controls ("short|long"; a hint without "|" is both).
struct TSearchHints {
  std::u16string edit = u"Keresendő|Keresési feltétel megadása !";
  std::u16string view = u"Megtekintés|Kiválasztott rekord megtekintése !";
  std::u16string close = u"Befejezés !";
  std::u16string grid =
      u"Dupla click: kiválasztott rekord megtekintése|Dupla click: kiválasztott rekord megtekintése !";
};

// Where the controls stand, and the order Tab (and Enter in the edit) goes through them.
enum class TSearchLayout {
  // The edit above the grid, the view button and "Befejezés" below it, right-aligned;
  // tabbing: the edit, the grid, the view button, "Befejezés".
  EditAboveGrid,
  // "Befejezés", the edit and the view button in a row above the grid; tabbing in that order,
  // then the grid: Enter in the edit reaches the view button.
  ButtonsAboveGrid,
};

// What the window does with the index of its table.
enum class TSearchIndexUse {
  // Showing remembers the table's index and selects the window's own; closing puts the
  // remembered one back.
  Kept,
  // The first change of the search text selects the window's index, and it stays.
  WhileTyping,
};

struct TSearchWindowConfig {
  std::u16string className;  // the window's name is this without the leading "T"
  std::u16string caption;
  TQdbTable TDataModule1::*table = nullptr;
  TDataSource TDataModule1::*source = nullptr;
  std::u16string indexName;
  int maxLength = 0;
  std::vector<TSearchColumn> columns;
  std::u16string viewCaption;
  std::u16string display;  // the class of the window the view opens
  std::u16string errorCaption;
  TSearchIndexUse indexUse = TSearchIndexUse::Kept;
  bool readOnly = true;  // false: Ctrl+Delete in the grid deletes the row after its question
  TSearchHints hints{};
  TSearchLayout layout = TSearchLayout::EditAboveGrid;
  int clientWidth = 640;
  int clientHeight = 400;
};

class TSearchWindow : public TForm {
public:
  explicit TSearchWindow(TSearchWindowConfig config);
  ~TSearchWindow() override;

  TEdit Edit1{*this, u"Edit1"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TBitBtn BitBtn2{*this, u"BitBtn2"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  virtual void FormShow(TObject* sender);
  virtual void FormClose(TObject* sender, TCloseAction& action);
  void Edit1Change(TObject* sender);
  // The view button: the display window on the record found.
  virtual void BitBtn2Click(TObject* sender) { OpenDisplay(); }
  virtual void DBGrid1DblClick(TObject* sender) { BitBtn2Click(sender); }
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return config_.className; }

protected:
  TQdbTable& Table() const { return DataModule1->*config_.table; }
  const TSearchWindowConfig& Config() const { return config_; }
  // Shows the display window (when its class is registered).
  void OpenDisplay() const;

private:
  void LayOut();
  TSearchWindowConfig config_;
  TIndexKeeper index_;
};
