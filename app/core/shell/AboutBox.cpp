/*
 * Fills the about window with a fresh description of the computer each time it is shown. FormShow
 * reads the system values, has FormatSystemSummary turn them into texts without touching a widget,
 * and copies these into the five value labels. The program lookup runs on showing, to enable
 * BitBtn1, and again on the click, to start what it finds.
 */
#include "app/core/shell/AboutBox.h"

#include <string_view>

#include "app/core/shell/Pictures.h"
#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Unicode.h"

TAboutBox* AboutBox = nullptr;

namespace {

// A whole number with the thousands grouped ("#,###": nothing for 0).
std::u16string Grouped(uint64_t value) {
  const std::u16string digits = value == 0 ? u"" : Utf8ToUtf16(std::to_string(value));
  std::u16string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three: in 16384 at i = 2, with 3
    // left. The test on i keeps 999 from beginning with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += FormatSettings().ThousandSeparator;
    out += digits[i];
  }
  return out;
}

}  // namespace

TSystemSummary FormatSystemSummary(const os::OsVersionInfo& version, const os::MemoryStatus& memory,
                                   const os::ProcessorInfo& processor, double clockMHz) {
  TSystemSummary summary;
  summary.platform = Format(u"%s  (%d.%d.%d)", {Utf8ToUtf16(version.platform), int64_t{version.majorVersion},
                                                int64_t{version.minorVersion}, int64_t{version.buildNumber}});
  // Bytes become whole KB, rounded down. Below 1024 bytes only the unit remains, since Grouped
  // gives nothing for 0.
  summary.memory = Grouped(memory.totalPhys / 1024) + u" KB";
  summary.load = Format(u"%d %%", {int64_t{memory.memoryLoad}});
  summary.processor =
      Format(u"%d  Rev. %d", {int64_t{processor.processorType}, int64_t{processor.processorRevision}});
  // This %f gives two decimals, not the six of printf: 2800.004 becomes "2800,00".
  summary.clock = Format(u"%f MHz", {clockMHz});
  return summary;
}

std::string SystemInformationProgram() {
  return os::FindProgram("hardinfo").value_or("");
}

TAboutBox::TAboutBox() {
  SetCaption(u" Névjegy:");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(420);
  SetClientHeight(300);
  SetShowHint(true);
  ProgramIcon.SetBounds(12, 12, 57, 58);
  PaintEmblem(ProgramIcon.Picture());
  ProductName.SetBounds(76, 12, 200, 20);
  ProductName.Font().SetStyle(fsBold);
  Version.SetBounds(76, 34, 200, 16);
  Label3.SetBounds(76, 54, 320, 16);
  int top = 90;
  // The rows are 24 apart, from 90 to 186. The last two pairs cross over: Label7 goes with Label13
  // and Label8 with Label12, and FormShow must fill them accordingly.
  for (auto [caption, value] : {std::pair{&Label4, &Label9}, std::pair{&Label5, &Label10},
                                std::pair{&Label6, &Label11}, std::pair{&Label7, &Label13},
                                std::pair{&Label8, &Label12}}) {
    caption->SetBounds(12, top, 160, 16);
    value->SetBounds(180, top, 220, 16);
    top += 24;
  }
  BitBtn1.SetBounds(12, 250, 100, 30);
  // The bar separates the short hint from the long one.
  BitBtn1.SetHint(u"MS Info|Microsoft Rendszerinformáció megjelenítése !");
  BitBtn2.SetBounds(300, 250, 100, 30);
  BitBtn2.SetHint(u"Befejezés|Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
}

void TAboutBox::FormShow(TObject*) {
  const TSystemSummary summary = FormatSystemSummary(os::GetOsVersion(), os::GetMemoryStatus(),
                                                     os::GetProcessorInfo(), os::MeasureProcessorClock());
  Label9.SetCaption(summary.platform);
  Label10.SetCaption(summary.memory);
  Label11.SetCaption(summary.load);
  Label13.SetCaption(summary.processor);
  Label12.SetCaption(summary.clock);
  BitBtn1.SetEnabled(!SystemInformationProgram().empty());
}

void TAboutBox::BitBtn1Click(TObject*) {
  const std::string program = SystemInformationProgram();
  // The program may have gone since the window was shown; the click then does nothing.
  if (program.empty()) return;
  // The working folder is the path up to its last slash: "/usr/bin/hardinfo" gives "/usr/bin".
  os::CurrentShellLauncher().StartProgram(program, {}, program.substr(0, program.rfind('/')), os::SW_SHOWNORMAL);
}

void TAboutBox::BitBtn2Click(TObject*) { Close(); }
