/*
 * Drives the bar chart window over a small in-memory work table and reads back title, bars and
 * button states. The fixture links table, data source and form; each test then sets the caption,
 * which decides the texts and whether a click redraws at all.
 */
#include "app/statistics/Form93.h"

#include <gtest/gtest.h>

#include <array>

#include "app/statistics/RangeChart.h"
#include "testing/MemDataSet.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

class Form93Test : public ::testing::Test {
protected:
  FormHarness harness;
  // Table and source are declared before form, so they outlive it: the form holds a plain pointer
  // to the source, which in turn is given the table's address.
  TMemDataSet workTable{nullptr, {{u"TAR", ftLargeint}, {u"BAR", ftLargeint}, {u"AR", ftLargeint}, {u"ERT", ftLargeint}}};
  TDataSource source{nullptr};
  TForm93 form;

  Form93Test() {
    workTable.Open();
    // The first row becomes 5, 500, 135 and 635, a different number in each field, so a bar drawn
    // from the wrong field is noticed. The second row is all zeros.
    for (std::int64_t tar : {5, 0}) {
      workTable.Append();
      workTable.FieldByName(u"TAR")->SetAsLargeInt(tar);
      workTable.FieldByName(u"BAR")->SetAsLargeInt(tar * 100);
      workTable.FieldByName(u"AR")->SetAsLargeInt(tar * 27);
      workTable.FieldByName(u"ERT")->SetAsLargeInt(tar * 127);
      workTable.Post();
    }
    source.SetDataSet(&workTable);
    form.SetWorkTable(&source);
  }

  std::array<bool, 4> EnabledButtons() const {
    return {form.Button1.Enabled(), form.Button2.Enabled(), form.Button3.Enabled(), form.Button4.Enabled()};
  }
};

TEST_F(Form93Test, WindowTexts) {
  EXPECT_EQ(form.Caption(), u" Megoszlás:");
  const std::array<std::pair<TButton*, std::u16string>, 5> buttons{{
      {&form.Button1, u"Előfordulás|Tárolt mennyiség szerint !"},
      {&form.Button2, u"Ár|Ár szerint !"},
      {&form.Button3, u"Besz.-i Ár|Besz.-i ár szerint !"},
      {&form.Button4, u"Érték|Érték szerint !"},
      {&form.BitBtn1, u"Befejezés|Befejezés !"},
  }};
  for (const auto& [button, texts] : buttons) EXPECT_EQ(button->Caption() + u"|" + button->Hint(), texts);
  // Pins the screen order 1, 3, 2, 4, which differs from the button numbers.
  EXPECT_LT(form.Button1.Left(), form.Button3.Left());
  EXPECT_LT(form.Button3.Left(), form.Button2.Left());
  EXPECT_LT(form.Button2.Left(), form.Button4.Left());
}

// Each button redraws the chart from its field with the texts of the window's caption and
// leaves only itself disabled.
TEST_F(Form93Test, MeasureButtonsRedrawForTheCaption) {
  // Must be set before the first click and match exactly, trailing blank included.
  form.SetCaption(u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram: ");
  struct Case {
    const char16_t* button;
    const char16_t* title;
    double first;
    std::array<bool, 4> enabled;
  };
  // Button3 draws BAR (500) and Button2 draws AR (135), the other way round from TForm84, where
  // Button2 has the purchase price.
  const Case cases[] = {
      {u"Button3", u"Nettó végösszeg kategória szerinti megoszlás /Nettó végösszeg/", 500, {true, true, false, true}},
      {u"Button2", u"Nettó végösszeg kategória szerinti megoszlás /Áfa végösszeg/", 135, {true, false, true, true}},
      {u"Button4", u"Nettó végösszeg kategória szerinti megoszlás /Bruttó végösszeg/", 635, {true, true, true, false}},
      {u"Button1", u"Nettó végösszeg kategória szerinti megoszlás /Előfordulás/", 5, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    FormHarness::Click(form, c.button);
    // The text of the lines ends with a line break even for a single line; comparing all of it
    // also shows that no earlier title is left.
    EXPECT_EQ(form.Chart1.Title().Text().Text(), std::u16string(c.title) + u"\r\n");
    ASSERT_EQ(form.Series1.Count(), 2);
    EXPECT_EQ(form.Series1.YValue(0), c.first);
    // A row with zero still gets its bar and label, so bars and rows stay in step.
    EXPECT_EQ(form.Series1.YValue(1), 0);
    EXPECT_EQ(form.Series1.XLabel(1), u"2. össz. kat.");
    EXPECT_EQ(EnabledButtons(), c.enabled);
  }
}

// A caption that is none of the range chart captions (here one blank short) leaves the
// chart as it was and changes only the buttons.
TEST_F(Form93Test, UnknownCaptionChangesOnlyTheButtons) {
  // Draws a known view first, so that there is something for the second click to leave alone.
  form.SetCaption(u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram: ");
  FormHarness::Click(form, u"Button2");
  form.SetCaption(u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram:");
  FormHarness::Click(form, u"Button4");
  EXPECT_EQ(form.Chart1.Title().Text()[0], u"Árkategória szerinti megoszlás /Ár/");
  // Still AR of the first row from the Button2 click; a redraw for Button4 would have given 635.
  EXPECT_EQ(form.Series1.YValue(0), 135);
  EXPECT_EQ(EnabledButtons(), (std::array{true, true, true, false}));
}

}  // namespace
