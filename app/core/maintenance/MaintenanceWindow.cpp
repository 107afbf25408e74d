/*
 * Builds the window shared by the maintenance runs and carries out the steps when BitBtn2 is
 * clicked. Each step takes the same path: a log line, the table lookup, the opening, the derived
 * class's RunStep, then a success line or an error block. Showing the window clears the memo and
 * enables the button, which the click disables again, so one showing allows one run.
 */
#include "app/core/maintenance/MaintenanceWindow.h"

#include <algorithm>
#include <exception>

#include "app/core/data/CatalogueClosing.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/ErrorTexts.h"

// Both views are kept without copying the text or the steps, so what they refer to must outlive
// the window, as literals and namespace-level arrays do.
TMaintenanceWindow::TMaintenanceWindow(std::u16string_view caption, std::u16string_view verb,
                                       std::span<const TMaintenanceStep> steps)
    : verb_(verb), steps_(steps) {
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(480);
  SetClientHeight(400);
  Label1.SetBounds(8, 10, 120, 16);
  Label2.SetBounds(140, 10, 40, 16);
  Memo1.SetBounds(8, 34, 464, 310);
  Memo1.SetScrollBars(ssVertical);
  BitBtn2.SetBounds(8, 358, 100, 30);
  BitBtn2.SetHint(u"Újraindexelési eljárás elindítása !");
  BitBtn1.SetBounds(372, 358, 100, 30);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
}

void TMaintenanceWindow::FormShow(TObject*) {
  Label2.SetCaption(u"26");
  BitBtn2.SetEnabled(true);
  Memo1.Clear();
}

void TMaintenanceWindow::BitBtn2Click(TObject*) {
  BitBtn2.SetEnabled(false);
  const std::u16string verb(verb_);
  int errors = 0;
  for (const TMaintenanceStep& step : steps_) {
    const std::u16string name(step.name);
    Memo1.Lines().Add(name + u" " + verb + u"...");
    TQdbTable& table = CatalogueTable(*DataModule1, step.table);
    try {
      // A table that did not open at start-up is tried again; one that still does not open
      // is reported as such (a damaged file the engine cannot read).
      TQdbTable* const one[] = {&table};
      const std::u16string failure = OpenTables(one);
      // Thrown so that a table that stays closed is logged and counted like a failed RunStep,
      // which is then skipped.
      if (!failure.empty()) throw EUserMessage(failure);
      RunStep(step, table);
      Memo1.Lines().Add(name + u" " + verb + u" rendben megtörtént.");
    } catch (const std::exception& e) {
      std::u16string lower = name;
      // Lowers only A to Z: "Típus" becomes "típus", while "1. segéd" stays as it is.
      if (lower[0] >= u'A' && lower[0] <= u'Z') lower[0] = static_cast<char16_t>(lower[0] - u'A' + u'a');
      Memo1.Lines().Add(u"Hiba történt " + std::u16string(step.article) + u" " + lower + u" " + verb + u" közben !");
      // The reason, indented under the line: what the user can do about it.
      const std::u16string reason = FailureText(e);
      // Splits the reason at line feeds and drops empty lines. For "ab\ncd" the pieces are 0 to 2
      // and 3 to 5; start then becomes 6, past the size of 5, and the loop ends.
      for (size_t start = 0; start <= reason.size();) {
        const size_t end = std::min(reason.find(u'\n', start), reason.size());
        if (end > start) Memo1.Lines().Add(u"    " + reason.substr(start, end - start));
        start = end + 1;
      }
      ++errors;
    }
  }
  Memo1.Lines().Add(u"");
  Memo1.Lines().Add(u"");
  Memo1.Lines().Add(Format(u"Fellépett hibák száma: %d", {int64_t{errors}}));
}
