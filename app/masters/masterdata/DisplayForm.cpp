/*
 * Shows the current record of a master table read-only and lets the user filter, print, and follow
 * its mail and web fields. A common constructor builds the window from a Setup, whose numbers and
 * names decide which edits react to a double click, which staging table the print uses and which
 * report is previewed. State that can change between showings, namely the record count and whether
 * addresses can be opened, is read when the window is shown. The constructors at the end configure
 * one window per table.
 */
#include "app/masters/masterdata/DisplayForm.h"

#include "app/core/common/ReportPreview.h"
#include "app/core/common/TextUtils.h"
#include "app/core/shell/Pictures.h"
#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int kEditLeft = TRecordControls::kEditLeft, kEditWidth = TRecordControls::kEditWidth;
constexpr char16_t kWebHint[] = u"Dupla click: Cím behívása böngészőbe|Dupla click: Cím behívása böngészőbe !";

// Folds only ASCII capitals of text, so prefix must be given in lower case. Text shorter than
// prefix is no match, which also keeps the index within bounds.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::u16string WebAddressOf(std::u16string_view text) {
  std::u16string address = Trim(text);
  if (address.empty()) return {};
  if (address.find(u"://") == std::u16string::npos) address = u"http://" + address;
  for (std::u16string_view scheme : {u"http://", u"https://", u"ftp://"})
    if (StartsWithNoCase(address, scheme)) return address;
  return {};
}

TMasterDisplayForm::TMasterDisplayForm(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);

  // The filter and print buttons carry pictures without captions, so their hints are the only text
  // that explains them.
  SpeedButton1.SetBounds(8, 8, 28, 25);
  SpeedButton1.SetHint(std::u16string(setup.filterHint));
  SpeedButton2.SetBounds(40, 8, 28, 25);
  SpeedButton2.SetHint(u"Nyomtatás|Nyomtatás !");
  PaintButtonFace(ButtonFace::Filter, SpeedButton1.Glyph());
  PaintButtonFace(ButtonFace::Print, SpeedButton2.Glyph());
  DBNavigator1.SetBounds(80, 8, 100, 25);
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !"});
  Label1.SetBounds(190, 4, 140, 16);
  Label2.SetBounds(190, 20, 140, 16);
  BitBtn1.SetBounds(kEditLeft + kEditWidth - 100, 6, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");

  int top = 48;
  record_ = std::make_unique<TRecordControls>(*this, setup.record, true, top);
  record_->SetReadOnly(true);
  // The edits exist only once record_ has been built, so the double click handlers have to be
  // attached after it. The numbers count from 1, and 0 means that the table has no such field.
  if (setup.mailEdit > 0) {
    DBEdit(setup.mailEdit).SetHint(std::u16string(setup.mailHint));
    DBEdit(setup.mailEdit).OnDblClick = [this](TObject* sender) { MailDblClick(sender); };
  }
  // No hint is given here; FormShow decides it, because it depends on what the launcher can do at
  // that time.
  if (setup.webEdit > 0) DBEdit(setup.webEdit).OnDblClick = [this](TObject* sender) { WebDblClick(sender); };
  SetClientWidth(kEditLeft + kEditWidth + 8);
  SetClientHeight(top + 8);

  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  SpeedButton2.OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };

  record_->BindWhenReady(&DBNavigator1);
}

// Refreshes the count and the web field's hint on each showing. When the desktop cannot open
// addresses the hint is emptied and switched off, so the window does not promise a double click
// that would do nothing.
void TMasterDisplayForm::FormShow(TObject* sender) {
  Label2.SetCaption(masters::CountText(setup_.record.Table()));
  if (setup_.webEdit > 0) {
    TDBEdit& web = DBEdit(setup_.webEdit);
    const bool can = os::CurrentShellLauncher().CanOpenAddresses();
    web.SetHint(can ? kWebHint : u"");
    web.SetShowHint(can);
  }
}

void TMasterDisplayForm::SpeedButton2Click(TObject* sender) {
  // Setup holds a pointer to a member of the data module, not a table, so a window can be
  // configured before DataModule1 exists; the table itself is looked up here, at the click.
  TQdbTable& staging = DataModule1->*setup_.staging;
  // Staging must come before the preview, since the report takes its data from the staging table.
  StageCurrentRecord(setup_.record.Table(), staging);
  PreviewStaged(setup_.report, staging);
}

void TMasterDisplayForm::MailDblClick(TObject* sender) {
  os::CurrentShellLauncher().OpenDocument(Utf16ToUtf8(u"mailto:" + Trim(DBEdit(setup_.mailEdit).Text())),
                                          os::SW_SHOWNORMAL);
}

// Asks the launcher again instead of relying on the hint, which reflects the moment the window was
// shown. An empty result from WebAddressOf, for a blank field or a scheme that is not accepted,
// opens nothing.
void TMasterDisplayForm::WebDblClick(TObject* sender) {
  os::ShellLauncher& launcher = os::CurrentShellLauncher();
  const std::u16string address = WebAddressOf(DBEdit(setup_.webEdit).Text());
  if (!address.empty() && launcher.CanOpenAddresses()) launcher.OpenDocument(Utf16ToUtf8(address), os::SW_SHOWNORMAL);
}

// Sets neither mailEdit nor webEdit, so both stay 0 and the authors' window gets no double click
// handlers and no web hint.
TForm46::TForm46()
    : TMasterDisplayForm({.className = u"TForm46",
                          .caption = u" Szerző törzsadat megjelenítés:",
                          .record = masters::Authors(),
                          .staging = &TDataModule1::tbl_SZ_tmp,
                          .report = u"TQuickReport149",
                          .filterBuilder = u"TForm45",
                          .filterHint = u"Szűrés|Szerző törzs szűrése !"}) {}
// EMAIL and WWW are the eighth and ninth fields of a publisher, counted from KIADO as 1. These
// numbers follow the table's field order and must move with it.
TForm49::TForm49()
    : TMasterDisplayForm({.className = u"TForm49",
                          .caption = u" Kiadó törzsadat megjelenítés:",
                          .record = masters::Publishers(),
                          .staging = &TDataModule1::tbl_KA_tmp,
                          .report = u"TQuickReport27",
                          .filterBuilder = u"TForm48",
                          .filterHint = u"Szűrés|Kiadó törzs szűrése !",
                          .mailEdit = 8,
                          .webEdit = 9,
                          .mailHint = u"Dupla click: E-mail küldése a kiadónak|"
                                      u"Dupla click: E-mail küldése a kiadónak !"}) {}
// ADOSZ and BANKSZLA precede the address here, which pushes EMAIL and WWW two places further than
// for the publishers, to 10 and 11.
TForm159::TForm159()
    : TMasterDisplayForm({.className = u"TForm159",
                          .caption = u" Szállító törzsadat megjelenítés:",
                          .record = masters::Suppliers(),
                          .staging = &TDataModule1::tbl_Szall_tmp,
                          .report = u"TQuickReport160",
                          .filterBuilder = u"TForm163",
                          .filterHint = u"Szűrés|Szállító törzs szűrése !",
                          .mailEdit = 10,
                          .webEdit = 11,
                          .mailHint = u"Dupla click: E-mail küldése a szállítónak|"
                                      u"Dupla click: E-mail küldése a szállítónak !"}) {}
// The extra TIP field after the name shifts EMAIL and WWW by one against the publishers, to 9 and
// 10.
TForm64::TForm64()
    : TMasterDisplayForm({.className = u"TForm64",
                          .caption = u" Címtár megjelenítés:",
                          .record = masters::AddressBook(),
                          .staging = &TDataModule1::tbl_Cimtar_tmp,
                          .report = u"TQuickReport65",
                          .filterBuilder = u"TForm63",
                          .filterHint = u"Szűrés|Címtár szűrése !",
                          .mailEdit = 9,
                          .webEdit = 10,
                          .mailHint = u"Dupla click: E-mail küldése erre a címre|"
                                      u"Dupla click: E-mail küldése erre a címre !"}) {}
