#pragma once
// The grid forms of the one-field masters: types and categories, editable in place
// (TForm4, TForm5) or shown only (TForm41, TForm43). One piece configured per window:
//
//            table     editable  navigator  "Szűrés" (TForm6)  "Befejezés"
//   TForm4   T_torzs   yes       all ten    no                 no (title bar)
//   TForm5   K_torzs   yes       all ten    yes                no (title bar)
//   TForm41  T_torzs   no        4 moves    no                 yes
//   TForm43  K_torzs   no        4 moves    yes                yes
//
// The editable grids ask no question of their own: the data module confirms deletions and
// refreshes Label2 after posts and deletions. Closing an editable window stores a pending
// change of its row (see PendingRecord.h).
#include <memory>
#include <string_view>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TMasterGridForm : public TForm {
public:
  struct Column {
    std::u16string_view field, title;
  };
  struct Setup {
    std::u16string_view className;
    std::u16string_view caption;
    TQdbTable TDataModule1::*table;
    TDataSource TDataModule1::*source;
    std::vector<Column> columns;
    bool editable = false;
    bool filterButton = false;
  };

  explicit TMasterGridForm(const Setup& setup);

  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};
  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2"};
  // "Szűrés" of the category windows; "Befejezés" of the display windows.
  TSpeedButton* SpeedButton1() const { return filterButton_.get(); }
  TBitBtn* BitBtn1() const { return closeButton_.get(); }

  void FormShow(TObject* sender);
  void SpeedButton1Click(TObject* sender);
  // "+" and the edit button: the grid takes the keys, in the edited cell.
  void DBNavigator1Click(TObject* sender, TNavigateBtn button);
  void BitBtn1Click(TObject* sender) { Close(); }
  void FormCloseQuery(TObject* sender, bool& canClose);

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::unique_ptr<TSpeedButton> filterButton_;
  std::unique_ptr<TBitBtn> closeButton_;
};

class TForm4 : public TMasterGridForm {
public:
  TForm4();
};
class TForm5 : public TMasterGridForm {
public:
  TForm5();
};
class TForm41 : public TMasterGridForm {
public:
  TForm41();
};
class TForm43 : public TMasterGridForm {
public:
  TForm43();
};
