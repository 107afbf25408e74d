/*
 * Fills the pie chart window from values its opener has already stored in the v_ fields and in
 * Label1. The constructor lays out the controls and wires each measure button to ShowMeasure,
 * which redraws labels, title, slices and button states together. The kind of caller is worked out
 * again on every call from v_szamla and Label1, so both must be set before a measure is shown.
 * SetMeasureButtons is separate: it changes button texts only and draws nothing.
 */
#include "app/statistics/Form84.h"

#include <array>

#include "app/statistics/Percentage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// names is indexed by measure - 1, while hints starts at measure 2: hints[0] goes with names[1].
// Button1 needs no entry in hints, as its hint is the same for every caller.
struct TMeasureTexts {
  std::array<std::u16string, 4> names;
  // Hints of Button2 to Button4.
  std::array<std::u16string, 3> hints;
};

// The tables are static, so the references returned here and by PieMeasureName stay valid after
// the call.
const TMeasureTexts& MeasureTexts(TPieCaller caller) {
  static const TMeasureTexts bookLike{{u"Előfordulás", u"Besz.-i Ár", u"Ár", u"Érték"},
                                      {u"Diagram beszerzési ár szerint !", u"Diagram ár szerint !",
                                       u"Diagram érték szerint !"}};
  static const TMeasureTexts invoice{{u"Előfordulás", u"Nettó összesen", u"Áfa összesen", u"Bruttó összesen"},
                                     {u"Diagram nettó végösszeg szerint !", u"Diagram Áfa végösszeg szerint !",
                                      u"Diagram bruttó végösszeg szerint !"}};
  // Measures 3 and 4 are never shown for linked files: their buttons stay disabled.
  static const TMeasureTexts linkedFile{{u"Előfordulás", u"File méret", u"Ár", u"Érték"},
                                        {u"Diagram file méret szerint !", u"Diagram ár szerint !",
                                         u"Diagram érték szerint !"}};
  switch (caller) {
    case TPieCaller::Invoice: return invoice;
    case TPieCaller::LinkedFile: return linkedFile;
    case TPieCaller::BookLike: break;
  }
  return bookLike;
}

// Must run before a measure is used as an index: measure 0 would give -1, which becomes a huge
// size_t.
void CheckMeasure(int measure) {
  if (measure < 1 || measure > 4) throw EArgumentException(Format(u"No measure %d", {measure}));
}

}  // namespace

const std::u16string& PieMeasureName(TPieCaller caller, int measure) {
  CheckMeasure(measure);
  return MeasureTexts(caller).names[static_cast<size_t>(measure - 1)];
}

TForm84::TForm84() {
  SetCaption(u" Egészhez viszonyítás:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(760);
  SetClientHeight(514);

  Panel1.SetBounds(0, 0, 760, 84);
  int top = 10;
  // Three rows, 22 pixels apart, at 10, 32 and 54. The first element spells out std::pair so that
  // the type of the whole list can be deduced.
  for (auto [caption, value] : {std::pair{&Label1, &Label4}, {&Label2, &Label5}, {&Label3, &Label6}}) {
    caption->SetBounds(16, top, 170, 16);
    caption->Font().SetColor(clNavy);
    value->SetBounds(200, top, 540, 16);
    value->Font().SetColor(clBlue);
    top += 22;
  }

  Chart1.SetBounds(8, 92, 554, 415);

  Panel2.SetBounds(570, 92, 182, 415);
  Label7.SetAutoSize(false);
  Label7.SetAlignment(TAlignment::taCenter);
  Label7.SetBounds(8, 12, 166, 16);
  Label7.Font().SetStyle(fsBold);
  Label7.Font().SetColor(clNavy);
  top = 44;
  for (auto [caption, value] : {std::pair{&Label8, &Label11}, {&Label9, &Label12}, {&Label10, &Label13}}) {
    caption->SetBounds(8, top, 76, 16);
    caption->Font().SetColor(clNavy);
    value->SetBounds(88, top, 86, 16);
    value->Font().SetColor(clBlue);
    top += 22;
  }
  // The four buttons land at 128, 161, 194 and 227.
  top = 128;
  for (TButton* button : {&Button1, &Button2, &Button3, &Button4}) {
    button->SetBounds(8, top, 166, 25);
    top += 33;
  }
  Button1.SetHint(u"Diagram előfordulás szerint !");
  SetMeasureButtons(TPieCaller::BookLike);
  BitBtn1.SetBounds(8, 378, 166, 25);
  BitBtn1.SetHint(u"Befejezés !");

  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  Button2.OnClick = [this](TObject* sender) { Button2Click(sender); };
  Button3.OnClick = [this](TObject* sender) { Button3Click(sender); };
  Button4.OnClick = [this](TObject* sender) { Button4Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

bool TForm84::LinkedFileCaller() const {
  // The match is exact, colon included: "Indító" without it counts as a book-like caller.
  const std::u16string kind = Label1.Caption();
  return kind == u"File típus:" || kind == u"File helye:" || kind == u"Diszk neve:" || kind == u"Indító:";
}

void TForm84::ShowMeasure(int measure) {
  CheckMeasure(measure);
  const bool linkedFile = LinkedFileCaller();
  // v_szamla wins over Label1 when the name is chosen, but linkedFile alone decides the button
  // states below.
  const TPieCaller caller = v_szamla ? TPieCaller::Invoice : linkedFile ? TPieCaller::LinkedFile : TPieCaller::BookLike;
  const std::int64_t whole = std::array{v_all_elof, v_all_bar, v_all_ar, v_all_ert}[measure - 1];
  const std::int64_t group = std::array{v_elof, v_bar, v_ar, v_ert}[measure - 1];
  // Goes through pointers so that title refers to the form's own string instead of a copy in a
  // temporary array.
  const std::u16string& title = *std::array{&v_t_elof, &v_t_bar, &v_t_ar, &v_t_ert}[measure - 1];

  Label7.SetCaption(PieMeasureName(caller, measure));
  Label11.SetCaption(Format(u"%d", {whole}));
  Label12.SetCaption(Format(u"%d", {group}));
  // A group of 3 in a whole of 8 is 37.5 percent and shows as 38; 1 in 200 is 0.5 and shows as 0.
  const int percent = PercentageOfWhole(group, whole);
  Label13.SetCaption(PercentageText(group, whole));

  Chart1.Title().Text().Clear();
  Chart1.Title().Text().Add(title);
  Chart1.Repaint();
  // Without this the slices of the previous view would stay beside the new ones.
  Series1.Clear();
  Series1.Add(percent, v_dcsz, RGB(0, 0, 255));
  // The rest is taken from the rounded percentage, so the two slices add up to 100: 38 leaves 62.
  Series1.Add(100 - percent, u"Egyéb", RGB(255, 0, 0));

  const std::array<TButton*, 4> buttons{&Button1, &Button2, &Button3, &Button4};
  // Enables everything but the current button first, so the linked-file rule must come after it.
  // For a linked file at measure 2 this loop leaves 1, 3 and 4 enabled, and the rule then leaves
  // only Button1.
  for (int i = 0; i < 4; ++i) buttons[i]->SetEnabled(i + 1 != measure);
  // Linked files have two measures: the views of measures 1 and 2 keep 3 and 4 disabled.
  if (linkedFile && measure <= 2) {
    Button3.SetEnabled(false);
    Button4.SetEnabled(false);
  }
}

void TForm84::SetMeasureButtons(TPieCaller caller) {
  const TMeasureTexts& texts = MeasureTexts(caller);
  const std::array<TButton*, 3> buttons{&Button2, &Button3, &Button4};
  // With a count of 1, Button3 and Button4 keep whatever texts they had, so going straight from
  // Invoice to LinkedFile would leave the invoice texts on them. A BookLike call in between resets
  // all three.
  const int count = caller == TPieCaller::LinkedFile ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    buttons[i]->SetCaption(texts.names[static_cast<size_t>(i) + 1]);
    buttons[i]->SetHint(texts.hints[static_cast<size_t>(i)]);
  }
}
