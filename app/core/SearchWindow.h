#pragma once
// The search window family: an edit whose every change moves a table to the nearest key of
// the window's index, a grid over the table, and a view button (or a double click) that
// shows the book overview on what was found. The table's index is remembered when the
// window is shown and selected again when it closes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/IndexSearch.h"
#include "components/QdbTable.h"
#include "platform/dataset/DataSource.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

struct TSearchWindowConfig {
  std::u16string caption;
  std::u16string indexName;
  int maxLength = 0;
  // The table searched and its data source (found when needed).
  std::function<TQdbTable*()> table;
  std::function<TDataSource*()> source;
  std::vector<std::pair<std::u16string, std::u16string>> columns;  // field, title
  std::u16string viewCaption;
  std::u16string errorCaption;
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
  // The view button: the overview window on the book found.
  virtual void BitBtn2Click(TObject* sender);
  virtual void DBGrid1DblClick(TObject* sender) { BitBtn2Click(sender); }

protected:
  TQdbTable& Table() const { return *config_.table(); }
  static void ShowOverview();

private:
  bool BindData();
  TSearchWindowConfig config_;
  TIndexKeeper index_;
};
