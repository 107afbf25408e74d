/*
 * Takes in new records for a master table. The constructor turns a list of inputs into labelled
 * widgets, each wrapped in a Control whose text and setText functions hide the kind of widget, so
 * that clearing, checking and storing can treat all inputs alike. Storing runs Checked first, then
 * inserts and posts one record, and clears the inputs only when that succeeded. Leaving the postal
 * code or settlement input fills in the other one and the area code from the tbl_Irszam table. The
 * constructors at the end configure one window per table.
 */
#include "app/masters/masterdata/EntryForm.h"

#include <algorithm>

#include "app/core/common/TextUtils.h"
#include "app/masters/masterdata/SupplierNumbers.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/ErrorTexts.h"

namespace {

// A plain input is 21 high, so a row height of 26 leaves a gap of 5 below it.
constexpr int kLabelLeft = 8, kInputLeft = 130, kInputWidth = 320, kRowHeight = 26;

// The name must be one of the record's fields: the search result is dereferenced without a test
// for the end.
const masters::MasterField& FieldOf(const masters::MasterRecord& record, std::u16string_view name) {
  return *std::find_if(record.fields.begin(), record.fields.end(),
                       [&](const masters::MasterField& f) { return f.name == name; });
}

}  // namespace

// Builds the inputs in the order of setup.inputs, which is also their tab order, and then places
// the count and the buttons below the last one.
TMasterEntryForm::TMasterEntryForm(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);

  int top = 8;
  for (const Input& input : setup.inputs) {
    const masters::MasterField& field = FieldOf(setup.record, input.field);
    // Numbering starts at Label3, because Label1 and Label2 show the record count;
    // captions_.size() is still the number of earlier labels at this point.
    captions_.push_back(std::make_unique<TLabel>(*this, u"Label" + Utf8ToUtf16(std::to_string(captions_.size() + 3)),
                                                 field.caption));
    captions_.back()->SetBounds(kLabelLeft, top + 3, kInputLeft - kLabelLeft - 4, 16);
    // Starts without a widget or functions; the switch below fills in all three for the input's
    // kind.
    Control control{input, nullptr, {}, {}};
    int height = 21;
    switch (input.kind) {
      case Kind::Edit: {
        auto edit = std::make_unique<TEdit>(*this, input.control);
        edit->SetMaxLength(field.maxLength);
        // The function keeps a plain pointer, taken before ownership moves into control.widget. It
        // stays valid because the widget itself does not move when the Control is moved into
        // controls_.
        control.text = [e = edit.get()] { return e->Text(); };
        control.setText = [e = edit.get()](std::u16string_view t) { e->SetText(t); };
        control.widget = std::move(edit);
        break;
      }
      case Kind::Mask: {
        auto edit = std::make_unique<TMaskEdit>(*this, input.control);
        // The field's length picks the mask: 13 is the tax number, 8 + 1 + 2 digits with two
        // dashes, and otherwise the bank account, 3 x 8 digits with two dashes. The 1 keeps the
        // dashes in the text, and the space marks a position not yet filled.
        edit->SetEditMask(field.maxLength == 13 ? u"99999999-9-99;1; " : u"99999999-99999999-99999999;1; ");
        control.text = [e = edit.get()] { return e->Text(); };
        control.setText = [e = edit.get()](std::u16string_view t) {
          // An empty text goes through Clear, which is how ClearInputs empties a masked input.
          if (t.empty())
            e->Clear();
          else
            e->SetText(t);
        };
        control.widget = std::move(edit);
        break;
      }
      case Kind::Memo: {
        auto memo = std::make_unique<TMemo>(*this, input.control);
        memo->SetScrollBars(ssVertical);
        // Overrides the plain input's height of 21; the position of the next row is worked out
        // from this value.
        height = 120;
        control.text = [m = memo.get()] { return m->Text(); };
        control.setText = [m = memo.get()](std::u16string_view t) { m->SetText(std::u16string(t)); };
        control.widget = std::move(memo);
        break;
      }
      case Kind::Combo: {
        auto combo = std::make_unique<TComboBox>(*this, input.control);
        combo->SetMaxLength(field.maxLength);
        // Offers the kinds from the Setup in their given order; the list stays empty when a Setup
        // names none.
        for (std::u16string_view kind : setup.kinds) combo->Items().Add(std::u16string(kind));
        control.text = [c = combo.get()] { return c->Text(); };
        control.setText = [c = combo.get()](std::u16string_view t) { c->SetText(t); };
        control.widget = std::move(combo);
        break;
      }
    }
    // Refers to the widget itself and not to the pointer in control, so it remains usable in the
    // key handler after control has been moved into controls_.
    TWinControl& widget = *control.widget;
    widget.SetBounds(kInputLeft, top, kInputWidth, height);
    widget.SetTabOrder(static_cast<int>(controls_.size()));
    // Enter moves on to the next input. The memo is left out because Enter has to start a new line
    // there.
    if (input.kind != Kind::Memo)
      widget.OnKeyPress = [this, &widget](TObject*, char16_t& key) {
        if (key == u'\r') SelectNext(&widget);
      };
    // Tints the input of the field that names the index, the one whose value must be unique.
    if (input.field == setup.record.indexName) widget.SetColor(clInfoBk);
    // With an empty postal or settlement name, as for the authors, no control matches and the
    // address completion is not attached.
    if (input.control == setup.postal) widget.OnExit = [this](TObject*) { CompleteAddress(true); };
    if (input.control == setup.settlement) widget.OnExit = [this](TObject*) { CompleteAddress(false); };
    // Adds the input's height plus the gap of 5: a plain input advances by 26, the memo by 120 +
    // 26 - 21 = 125.
    top += height + kRowHeight - 21;
    controls_.push_back(std::move(control));
  }

  Label1.SetCaption(setup.countCaption);
  Label1.SetBounds(kInputLeft + kInputWidth - 150, top + 4, 150, 16);
  Label2.SetBounds(kInputLeft + kInputWidth - 150, top + 22, 150, 16);
  top += 44;
  BitBtn2.SetBounds(8, top, 100, 28);
  BitBtn2.SetHint(u"Megadott adatok tárolása !");
  BitBtn3.SetBounds(116, top, 100, 28);
  BitBtn3.SetHint(u"Megadott adatok elvetése !");
  // The button exists only on request, so transferButton_ stays null in windows that do not ask
  // for it.
  if (setup.transferButton) {
    transferButton_ = std::make_unique<TBitBtn>(*this, u"BitBtn4", u"Címt.-ból átv.");
    transferButton_->SetBounds(224, top, 110, 28);
    transferButton_->SetHint(u"Adatok címtárból átvétele !");
    transferButton_->OnClick = [this](TObject* sender) { BitBtn4Click(sender); };
  }
  BitBtn1.SetBounds(kInputLeft + kInputWidth - 100, top, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  SetClientWidth(kInputLeft + kInputWidth + 8);
  SetClientHeight(top + 36);
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

TMasterEntryForm::~TMasterEntryForm() = default;

// The name must belong to an existing input, since the result is dereferenced unchecked. Callers
// therefore have to avoid it for the empty names of a window without address inputs.
const TMasterEntryForm::Control& TMasterEntryForm::ControlNamed(std::u16string_view name) const {
  return *std::find_if(controls_.begin(), controls_.end(), [&](const Control& c) { return c.input.control == name; });
}

std::u16string TMasterEntryForm::InputText(std::u16string_view control) const { return ControlNamed(control).text(); }

void TMasterEntryForm::SetInputText(std::u16string_view control, std::u16string_view text) {
  ControlNamed(control).setText(text);
}

void TMasterEntryForm::ShowCount() { Label2.SetCaption(masters::CountText(setup_.record.Table())); }

// Goes through each control's own setText, so masked inputs are cleared in their own way.
void TMasterEntryForm::ClearInputs() {
  for (Control& control : controls_) control.setText(u"");
}

// Without clearOnShow, text typed earlier is still there when the window is shown again.
void TMasterEntryForm::FormShow(TObject* sender) {
  if (setup_.clearOnShow) ClearInputs();
  ShowCount();
}

void TMasterEntryForm::BitBtn3Click(TObject* sender) {
  ClearInputs();
  if (setup_.resetShowsCount) ShowCount();
}

// Returns false so that a check can show its message and fail in a single return statement.
bool TMasterEntryForm::Refused(std::u16string_view message, std::u16string_view caption) {
  Application->MessageBox(message, caption, MB_OK);
  return false;
}

// The checks before storing, in order; each refusal shows its message.
bool TMasterEntryForm::Checked() {
  // The first input has to be the one with the unique name, so every Setup must list it first. A
  // name made only of spaces counts as missing, but the lookup below uses the text as typed.
  const std::u16string name = controls_.front().text();
  if (Trim(name).empty()) return Refused(setup_.emptyMessage, setup_.messageCaption);
  TQdbTable& table = setup_.record.Table();
  try {
    // FindKey searches by the active index, so the index has to be chosen before the lookup.
    table.SetIndexName(std::u16string(setup_.record.indexName));
    if (table.FindKey({Variant(name)})) return Refused(setup_.duplicateMessage, setup_.messageCaption);
  } catch (const EDatabaseError& e) {
    // Not knowing whether the name is free, nothing is stored.
    return Refused(WithReason(u"Hiba történt !!!", e), setup_.searchErrorCaption);
  }
  // Blank numbers are accepted; a number is refused only when something was entered and it does
  // not pass its check. Both inputs are found by name, so a Setup with supplierChecks must contain
  // MaskEdit1 and MaskEdit2.
  if (setup_.supplierChecks) {
    const std::u16string tax = InputText(u"MaskEdit1"), account = InputText(u"MaskEdit2");
    if (!masters::TaxNumberBlank(tax) && !masters::TaxNumberValid(tax))
      return Refused(u"Hibás adószám !!!", setup_.messageCaption);
    if (!masters::BankAccountBlank(account) && !masters::BankAccountValid(account))
      return Refused(u"Hibás bankszámla szám !!!", setup_.messageCaption);
  }
  return true;
}

// The checks use the same table for their key lookup, so they must be finished before Insert opens
// the new record. Clearing and recounting come after Post, so they are skipped when storing fails
// and the exception passes on to the caller.
void TMasterEntryForm::BitBtn2Click(TObject* sender) {
  if (!Checked()) return;
  TQdbTable& table = setup_.record.Table();
  table.Insert();
  try {
    // Pairs fields and inputs by field name, so the order of the inputs does not matter here; a
    // field without an input is not assigned.
    for (const masters::MasterField& field : setup_.record.fields)
      for (const Control& control : controls_)
        if (control.input.field == field.name) table.FieldByName(std::u16string(field.name))->SetAsString(control.text());
    table.Post();
  } catch (...) {
    // No insert stays pending for the next store to post; the inputs keep their texts.
    table.Cancel();
    throw;
  }
  ClearInputs();
  ShowCount();
}

// Looks up tbl_Irszam by postal code or by settlement and writes the counterpart into the other
// input, replacing its text. With byPostalCode true it searches IRSZ and fills in TELEP; with
// false it goes the other way. A value that is not found leaves all inputs as they were, so
// addresses missing from the table can still be typed in.
void TMasterEntryForm::CompleteAddress(bool byPostalCode) {
  TQdbTable& codes = DataModule1->tbl_Irszam;
  const Control& from = ControlNamed(byPostalCode ? setup_.postal : setup_.settlement);
  bool found = false;
  try {
    codes.SetIndexName(byPostalCode ? u"IRSZ" : u"TELEP");
    found = codes.FindKey({Variant(from.text())});
  } catch (const EDatabaseError& e) {
    // An error is reported but does not keep the user from going on: found stays false, and the
    // method returns just below.
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Irányítószám keresés:", MB_OK);
  }
  if (!found) return;
  const Control& to = ControlNamed(byPostalCode ? setup_.settlement : setup_.postal);
  to.setText(codes.FieldByName(byPostalCode ? u"TELEP" : u"IRSZ")->AsString());
  const std::u16string areaCode = codes.FieldByName(u"TELK")->AsString();
  // Prepares the start of a phone number, replacing what the phone input held: an area code of 72
  // gives "(72) - ". Without an area code the input is left alone.
  if (!areaCode.empty()) ControlNamed(setup_.phone).setText(u"(" + areaCode + u") - ");
}

namespace {

using Input = TMasterEntryForm::Input;
using Kind = TMasterEntryForm::Kind;

// The address inputs shared by the publishers and the address book. The list is built during
// static initialization, so these windows can be created only after that. The suppliers number
// their edits differently and have their own list.
const std::vector<Input> kAddress{{u"Edit2", u"IRSZ"}, {u"Edit3", u"TELEP"}, {u"Edit4", u"UTCA"}, {u"Edit5", u"HAZSZ"},
                                  {u"Edit6", u"TEL"},  {u"Edit7", u"FAX"},   {u"Edit8", u"EMAIL"}, {u"Edit9", u"WWW"}};

// Appends the address to the given inputs, which keeps the name in first place, where Checked
// expects it.
std::vector<Input> WithAddress(std::vector<Input> inputs) {
  inputs.insert(inputs.end(), kAddress.begin(), kAddress.end());
  return inputs;
}

}  // namespace

// Authors have no address, so the three control names are empty and no completion takes place.
// Reset clears the inputs without refreshing the count, as resetShowsCount is false.
TForm9::TForm9()
    : TMasterEntryForm({.className = u"TForm9",
                        .caption = u" Szerző adatok felvétele:",
                        .record = masters::Authors(),
                        .inputs = {{u"Edit1", u"SZERZ"}, {u"Edit2", u"NEMZ"}, {u"Edit3", u"SZEV"}, {u"Edit4", u"ELHEV"},
                                  {u"Memo1", u"ELETRAJZ", Kind::Memo}},
                        .countCaption = u"Tárolt rekordok száma",
                        .emptyMessage = u"Szerző nevének megadása kötelező !!!",
                        .duplicateMessage = u"Már szerepel ilyen nevű szerző az adatbázisban !!!",
                        .messageCaption = u"Szerző adatok felvétele:",
                        .searchErrorCaption = u"Szerző adatok keresése:",
                        .postal = u"",
                        .settlement = u"",
                        .phone = u"",
                        .resetShowsCount = false}) {}
// Edit2, Edit3 and Edit6 are the postal code, settlement and phone inputs in the shared address
// list; changing the numbers there means changing them here.
TForm7::TForm7()
    : TMasterEntryForm({.className = u"TForm7",
                        .caption = u" Kiadó adatok felvétele:",
                        .record = masters::Publishers(),
                        .inputs = WithAddress({{u"Edit1", u"KIADO"}}),
                        .countCaption = u"Tárolt rekordok száma",
                        .emptyMessage = u"Kiadó nevének megadása kötelező !!!",
                        .duplicateMessage = u"Már szerepel ilyen nevű kiadó az adatbázisban !!!",
                        .messageCaption = u"Kiadó adatok felvétele:",
                        .searchErrorCaption = u"Kiadó adatok keresése:",
                        .postal = u"Edit2",
                        .settlement = u"Edit3",
                        .phone = u"Edit6"}) {}
// The list order sets the tab order, not the numbers in the names: Edit6 and Edit7, street and
// house number, come before Edit4 and Edit5. The phone is therefore Edit4 here, where the shared
// address list has Edit6.
TForm152::TForm152()
    : TMasterEntryForm({.className = u"TForm152",
                        .caption = u" Szállító adatok felvétele:",
                        .record = masters::Suppliers(),
                        .inputs = {{u"Edit1", u"SZALL"},
                                  {u"MaskEdit1", u"ADOSZ", Kind::Mask},
                                  {u"MaskEdit2", u"BANKSZLA", Kind::Mask},
                                  {u"Edit2", u"IRSZ"},
                                  {u"Edit3", u"TELEP"},
                                  {u"Edit6", u"UTCA"},
                                  {u"Edit7", u"HAZSZ"},
                                  {u"Edit4", u"TEL"},
                                  {u"Edit5", u"FAX"},
                                  {u"Edit8", u"EMAIL"},
                                  {u"Edit9", u"WWW"}},
                        .countCaption = u"Tár. rek.-ok száma",
                        .emptyMessage = u"Szállító nevének megadása kötelező !!!",
                        .duplicateMessage = u"Már szerepel ilyen nevű szállító az adatbázisban !!!",
                        .messageCaption = u"Szállító adatok felvétele:",
                        .searchErrorCaption = u"Szállító adatok keresése:",
                        .supplierChecks = true,
                        .postal = u"Edit2",
                        .settlement = u"Edit3",
                        .phone = u"Edit4",
                        .resetShowsCount = true,
                        .transferButton = true}) {}
// The only window here with a combo box, whose choices come from kinds. It sets clearOnShow, so it
// opens with empty inputs each time.
TForm62::TForm62()
    : TMasterEntryForm({.className = u"TForm62",
                        .caption = u" Címtár adatok felvétele:",
                        .record = masters::AddressBook(),
                        .inputs = WithAddress({{u"Edit1", u"NEV"}, {u"ComboBox1", u"TIP", Kind::Combo}}),
                        .countCaption = u"Tárolt rekordok száma",
                        .emptyMessage = u"Név megadása kötelező !!!",
                        .duplicateMessage = u"Már szerepel ilyen név az adatbázisban !!!",
                        .messageCaption = u"Címtár adatok felvétele:",
                        .searchErrorCaption = u"Címtár adatok keresése:",
                        .postal = u"Edit2",
                        .settlement = u"Edit3",
                        .phone = u"Edit6",
                        .kinds = {u"Könyvtár", u"Könyvesbolt", u"Csomagküldő", u"Utcai árus", u"Internet bolt", u"Egyéb"},
                        .clearOnShow = true}) {}
