#pragma once
// The two maintenance windows, re-index (TForm23) and repair (TForm24): one step per table
// in a fixed order, each logged into the memo before and after:
//   "<X> <V>..."  then  "<X> <V> rendben megtörtént."
//   or "Hiba történt <article> <x> <V> közben !"   (x: X with its first letter in lower case)
// with V "újraindexelése" or "helyreállítása". The first exception of a step (of any kind)
// ends that step (its remaining indexes are skipped) and counts one error; the run goes on
// with the next step and ends with two empty lines and "Fellépett hibák száma: <count>".
// The tables stay open; the steps work on the data module's table components.
#include <span>
#include <string_view>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TQdbTable;

struct TMaintenanceStep {
  std::u16string_view name;     // X
  std::u16string_view article;  // "a" or "az"
  std::u16string_view table;
  std::span<const std::u16string_view> indexes;  // re-index: rebuilt in this order
};

class TMaintenanceWindow : public TForm {
public:
  TLabel Label1{*this, u"Label1", u"Adattáblák száma"};
  TLabel Label2{*this, u"Label2", u"21"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Indul"};
  TMemo Memo1{*this, u"Memo1"};

  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }
  void BitBtn2Click(TObject* sender);

protected:
  TMaintenanceWindow(std::u16string_view caption, std::u16string_view verb, std::span<const TMaintenanceStep> steps);
  // The step's engine work on its table.
  virtual void RunStep(const TMaintenanceStep& step, TQdbTable& table) = 0;

private:
  std::u16string_view verb_;
  std::span<const TMaintenanceStep> steps_;
};
