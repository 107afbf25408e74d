/*
 * Checks the pie chart window by filling its fields as an opener would, clicking the measure
 * buttons and reading back labels, chart and button states. The fixture supplies one set of
 * wholes, group values and titles. One table of cases then varies the measure for a fixed caller,
 * and another varies the caller through v_szamla and Label1.
 */
#include "app/statistics/Form84.h"

#include <gtest/gtest.h>

#include <array>

#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

class Form84Test : public ::testing::Test {
protected:
  // Declared before form, so it is constructed first and destroyed last.
  FormHarness harness;
  TForm84 form;

  Form84Test() {
    // The pairs are picked for their percentages: 3 of 8 is 37.5, 1 of 200 is 0.5, 1 of 3 does not
    // divide evenly, and 0 of 40 is an empty group.
    form.v_all_elof = 8, form.v_all_bar = 200, form.v_all_ar = 3, form.v_all_ert = 40;
    form.v_elof = 3, form.v_bar = 1, form.v_ar = 1, form.v_ert = 0;
    form.v_t_elof = u"Kiadó szerinti megoszlás /Előfordulás/";
    form.v_t_bar = u"Kiadó szerinti megoszlás /Besz.-i Ár/";
    form.v_t_ar = u"Kiadó szerinti megoszlás /Ár/";
    form.v_t_ert = u"Kiadó szerinti megoszlás /Érték/";
    form.v_dcsz = u"Kiadó";
  }

  std::array<bool, 4> EnabledButtons() const {
    return {form.Button1.Enabled(), form.Button2.Enabled(), form.Button3.Enabled(), form.Button4.Enabled()};
  }
};

TEST_F(Form84Test, WindowTexts) {
  EXPECT_EQ(form.Caption(), u" Egészhez viszonyítás:");
  EXPECT_EQ(form.Label2.Caption(), u"Előfordulás:");
  EXPECT_EQ(form.Label3.Caption(), u"Egészhez viszonyítva [%]:");
  EXPECT_EQ(form.Label8.Caption(), u"Össz.:");
  EXPECT_EQ(form.Label9.Caption(), u"Akt.:");
  EXPECT_EQ(form.Label10.Caption(), u"Eg. v. [%]:");
  // Each text is caption and hint joined with "|", so one comparison covers both.
  const std::array<std::pair<TButton*, std::u16string>, 5> buttons{{
      {&form.Button1, u"Előfordulás|Diagram előfordulás szerint !"},
      {&form.Button2, u"Besz.-i Ár|Diagram beszerzési ár szerint !"},
      {&form.Button3, u"Ár|Diagram ár szerint !"},
      {&form.Button4, u"Érték|Diagram érték szerint !"},
      {&form.BitBtn1, u"Befejezés|Befejezés !"},
  }};
  for (const auto& [button, texts] : buttons) EXPECT_EQ(button->Caption() + u"|" + button->Hint(), texts);
  EXPECT_FALSE(form.v_szamla);
  // Declaring Series1 with Chart1 as its parent is enough to attach it; the constructor makes no
  // further call for it.
  EXPECT_EQ(form.Chart1.Series(), &form.Series1);
}

// Every measure button shows its measure: name, whole, group value, percentage, title, the
// group's blue slice and the red rest, its own button disabled.
TEST_F(Form84Test, MeasureButtonsShowTheirMeasure) {
  struct Case {
    const char16_t* button;
    const char16_t* name;
    const char16_t* whole;
    const char16_t* group;
    const char16_t* percentText;
    int percent;
    std::u16string* title;
    std::array<bool, 4> enabled;
  };
  // Not one of the linked-file kinds, so all four measures can be reached.
  form.Label1.SetCaption(u"Kiadó:");
  // The order matters: each click leaves only its own button disabled, so the next case finds its
  // button enabled. Button1 comes last, reached from the view of measure 4.
  const Case cases[] = {
      {u"Button2", u"Besz.-i Ár", u"200", u"1", u"0", 0, &form.v_t_bar, {true, false, true, true}},  // 0.5
      {u"Button3", u"Ár", u"3", u"1", u"33", 33, &form.v_t_ar, {true, true, false, true}},
      {u"Button4", u"Érték", u"40", u"0", u"0", 0, &form.v_t_ert, {true, true, true, false}},
      {u"Button1", u"Előfordulás", u"8", u"3", u"38", 38, &form.v_t_elof, {false, true, true, true}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    FormHarness::Click(form, c.button);
    EXPECT_EQ(form.Label7.Caption(), c.name);
    EXPECT_EQ(form.Label11.Caption(), c.whole);
    EXPECT_EQ(form.Label12.Caption(), c.group);
    EXPECT_EQ(form.Label13.Caption(), c.percentText);
    // One title line and two slices after every click show that a redraw replaces the previous
    // view instead of adding to it.
    ASSERT_EQ(form.Chart1.Title().Text().Count(), 1);
    EXPECT_EQ(form.Chart1.Title().Text()[0], *c.title);
    ASSERT_EQ(form.Series1.Count(), 2);
    EXPECT_EQ(form.Series1.YValue(0), c.percent);
    EXPECT_EQ(form.Series1.XLabel(0), u"Kiadó");
    EXPECT_EQ(form.Series1.ValueColor(0), RGB(0, 0, 255));
    // For Button1 the slices are 38 and 62; for the empty group of Button4 they are 0 and 100.
    EXPECT_EQ(form.Series1.YValue(1), 100 - c.percent);
    EXPECT_EQ(form.Series1.XLabel(1), u"Egyéb");
    EXPECT_EQ(form.Series1.ValueColor(1), RGB(255, 0, 0));
    EXPECT_EQ(EnabledButtons(), c.enabled);
  }
}

// The names of the measures follow the caller: an invoice caller (v_szamla) names measure 2
// after the net totals whatever Label1 holds; a linked-file group in Label1 names it
// "File méret" and keeps the buttons of measures 3 and 4 disabled.
TEST_F(Form84Test, MeasureNamesFollowTheCaller) {
  struct Case {
    bool invoice;
    const char16_t* kind;
    const char16_t* button;
    const char16_t* name;
    std::array<bool, 4> enabled;
  };
  // The fourth case sets both signals at once: the name comes from the invoice texts, while Label1
  // still disables Button3 and Button4. The "Indító" case lacks the colon and so gets the book
  // name and all the other buttons.
  const Case cases[] = {
      {true, u"Dátum kategória:", u"Button2", u"Nettó összesen", {true, false, true, true}},
      {true, u"Dátum kategória:", u"Button3", u"Áfa összesen", {true, true, false, true}},
      {true, u"Dátum kategória:", u"Button4", u"Bruttó összesen", {true, true, true, false}},
      {true, u"Diszk neve:", u"Button2", u"Nettó összesen", {true, false, false, false}},
      {false, u"Diszk neve:", u"Button2", u"File méret", {true, false, false, false}},
      {false, u"File típus:", u"Button1", u"Előfordulás", {false, true, false, false}},
      {false, u"File helye:", u"Button2", u"File méret", {true, false, false, false}},
      {false, u"Indító:", u"Button2", u"File méret", {true, false, false, false}},
      {false, u"Indító", u"Button2", u"Besz.-i Ár", {true, false, true, true}},  // not exactly a linked-file kind
      {false, u"Típus:", u"Button2", u"Besz.-i Ár", {true, false, true, true}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    // Both are set before ShowMeasure because it reads them on each call; nothing is remembered
    // from the previous case.
    form.v_szamla = c.invoice;
    form.Label1.SetCaption(c.kind);
    // Measure 1 would disable Button1, so its case starts from measure 4, which leaves Button1
    // enabled even for a linked file. The other cases click Button2, Button3 or Button4; from
    // measure 1 Button2 is enabled for every caller, and the other two for callers that are not
    // linked files. Building a std::u16string makes this a comparison of texts, not of addresses.
    form.ShowMeasure(c.button == std::u16string(u"Button1") ? 4 : 1);  // leaves c.button enabled
    FormHarness::Click(form, c.button);
    EXPECT_EQ(form.Label7.Caption(), c.name);
    EXPECT_EQ(EnabledButtons(), c.enabled);
  }
}

}  // namespace
