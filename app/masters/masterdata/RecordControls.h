#pragma once
// The data-aware controls that show a record of a master table: for each field in tab order
// a caption (Label3 ...) and a DBEdit (DBEdit1 ...), the authors' biography in DBMemo1. Enter
// in an edit moves the focus on. The delete and modify forms lay their record out with it.
#include <memory>
#include <string_view>
#include <vector>

#include "app/masters/masterdata/MasterRecords.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TRecordControls {
public:
  static constexpr int kEditLeft = 112, kEditWidth = 320;

  // Lays the controls out from `top` down; `top` ends below them.
  TRecordControls(TForm& form, const masters::MasterRecord& record, bool captions, int& top);

  // Binds every control and the navigator to the table's data source as soon as the data
  // module exists (some windows are created before it).
  void BindWhenReady(TDBNavigator* navigator);
  void SetReadOnly(bool value);

  TDBEdit& DBEdit(int number) const { return *edits_.at(number - 1); }
  int EditCount() const { return static_cast<int>(edits_.size()); }
  TDBMemo* DBMemo1() const { return memo_.get(); }

private:
  void Bind(TDataSource& source);
  const masters::MasterRecord& record_;
  std::vector<std::unique_ptr<TLabel>> captions_;
  std::vector<std::unique_ptr<TDBEdit>> edits_;
  std::unique_ptr<TDBMemo> memo_;
};
