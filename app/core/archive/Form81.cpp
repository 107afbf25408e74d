/*
 * Shows the backup log in a read-only memo together with its line count. The constructor lays out
 * the controls and connects the events; the text is read in FormShow, so it is fetched when the
 * window appears and not when it is created.
 */
#include "app/core/archive/Form81.h"

TForm81* Form81 = nullptr;

#include "app/core/archive/BackupLog.h"
#include "app/core/data/CatalogueClosing.h"
#include "platform/rtl/Format.h"

TForm81::TForm81() {
  SetCaption(u" Mentési napló megtekintése:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(560);
  SetClientHeight(420);
  Label1.SetBounds(8, 10, 150, 16);
  Label2.SetBounds(170, 10, 80, 16);
  Memo1.SetBounds(8, 34, 544, 330);
  Memo1.SetReadOnly(true);
  Memo1.SetWordWrap(false);
  Memo1.SetScrollBars(ssBoth);
  BitBtn1.SetBounds(452, 378, 100, 30);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

void TForm81::FormShow(TObject*) {
  const std::vector<std::u16string> lines = ReadBackupLog(DatabaseFolder(*DataModule1));
  // Emptied before filling, since the same window can be shown again and would otherwise list the
  // log twice.
  Memo1.Lines().Clear();
  for (const std::u16string& line : lines) Memo1.Lines().Add(line);
  Label2.SetCaption(Format(u"%d", {static_cast<int64_t>(lines.size())}));
}
