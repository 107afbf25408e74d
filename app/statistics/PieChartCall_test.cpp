/*
 * Opens the pie chart as each of the three kinds of caller does and checks it twice: inside the
 * modal call, where labels, slices, titles and buttons show the current measure, and after it,
 * where the buttons must have their own captions again. The OnModal handler has to be set before
 * ShowPieChart, because that call returns only when the window has closed, and so the handler
 * itself closes the form. Tests that call twice use the same form on purpose, to see what one call
 * leaves for the next.
 */
#include "app/statistics/PieChartCall.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"
#include "testing/qt/WindowPictures.h"

using testing_support::FormHarness;
using testing_support::WindowImage;

namespace {

// Sizes of several GiB do not fit 32 bits, so the linked-file cases would show a total narrowed on
// its way to the labels.
constexpr std::int64_t GiB = std::int64_t{1} << 30;

// The shares differ between the first and last measures, so a view of the wrong one is noticed: 3
// of 8 is 37.5, shown as 38, while 6000 of 30000 is 20.
TPieChartCall BookCall() {
  TPieChartCall call;
  call.caller = TPieCaller::BookLike;
  call.groupKind = u"Kiadó:";
  call.groupValue = u"Móra";
  call.sliceLabel = u"Kiadó";
  call.titlePrefix = u"Kiadó";
  call.wholes = {8, 12000, 15000, 30000};
  call.group = {3, 3000, 3000, 6000};
  return call;
}

// Count 1 of 4 gives 25 and net 500 of 1000 gives 50, so moving from measure 1 to measure 2
// changes the percentage.
TPieChartCall InvoiceCall() {
  TPieChartCall call;
  call.caller = TPieCaller::Invoice;
  call.groupKind = u"Dátum kategória:";
  call.groupValue = u"2012.01.01 - 2012.06.30";
  call.sliceLabel = u"Dátum kat.";
  call.titlePrefix = u"Dátum kategória";
  call.wholes = {4, 1000, 270, 1270};
  call.group = {1, 500, 135, 635};
  return call;
}

// Count 4 of 10 gives 40 and size 3 GiB of 5 GiB gives 60. The -1 entries would turn up in the
// form's fields if the call copied more than two measures.
TPieChartCall LinkedFileCall() {
  TPieChartCall call;
  call.caller = TPieCaller::LinkedFile;
  call.groupKind = u"Diszk neve:";
  call.groupValue = u"ARCHIV";
  call.sliceLabel = u"Diszk";
  call.titlePrefix = u"Diszk neve";
  call.wholes = {10, 5 * GiB, -1, -1};  // measures 3 and 4 are not the linked files'
  call.group = {4, 3 * GiB, -1, -1};
  return call;
}

// The harness is declared before the form, so it exists before the form is built and is destroyed
// after it.
class PieChartCallTest : public ::testing::Test {
protected:
  FormHarness harness;
  TForm84 form;

  // Joins the three captions into one text, so a single comparison covers them and a failure
  // prints them together.
  std::u16string Captions() const {
    return form.Button2.Caption() + u"|" + form.Button3.Caption() + u"|" + form.Button4.Caption();
  }
  std::u16string Hints() const {
    return form.Button2.Hint() + u"|" + form.Button3.Hint() + u"|" + form.Button4.Hint();
  }
  // Button1 to Button4 stand for measures 1 to 4. The button of the measure on view is disabled,
  // which lets this array tell which view is open.
  std::array<bool, 4> EnabledButtons() const {
    return {form.Button1.Enabled(), form.Button2.Enabled(), form.Button3.Enabled(), form.Button4.Enabled()};
  }
};

// The window's design texts for measures 2 to 4, which must be back after a call by any kind of
// caller.
const std::u16string kOwnCaptions = u"Besz.-i Ár|Ár|Érték";
const std::u16string kOwnHints = u"Diagram beszerzési ár szerint !|Diagram ár szerint !|Diagram érték szerint !";

TEST_F(PieChartCallTest, BookLikeCallerOpensTheViewOfOccurrences) {
  harness.OnModal([&](TForm&) {
    EXPECT_EQ(form.Label1.Caption(), u"Kiadó:");
    EXPECT_EQ(form.Label4.Caption(), u"Móra");
    EXPECT_EQ(form.Label5.Caption(), u"3");
    EXPECT_EQ(form.Label6.Caption(), u"38");
    EXPECT_EQ(form.Label7.Caption(), u"Előfordulás");
    EXPECT_EQ(form.Label11.Caption(), u"8");
    EXPECT_EQ(form.Label12.Caption(), u"3");
    EXPECT_EQ(form.Label13.Caption(), u"38");
    EXPECT_EQ(form.Chart1.Title().Text().Text(), u"Kiadó szerinti megoszlás /Előfordulás/\r\n");
    EXPECT_EQ(form.Series1.XLabel(0), u"Kiadó");
    EXPECT_EQ(form.Series1.YValue(0), 38);
    // The second slice is the rest of the whole, 100 - 38, and not a separately rounded 62.5.
    EXPECT_EQ(form.Series1.YValue(1), 62);
    EXPECT_EQ(EnabledButtons(), (std::array{false, true, true, true}));
    EXPECT_EQ(Captions(), kOwnCaptions);
    EXPECT_FALSE(form.v_szamla);
    FormHarness::Click(form, u"Button4");
    EXPECT_EQ(form.Label7.Caption(), u"Érték");
    EXPECT_EQ(form.Chart1.Title().Text()[0], u"Kiadó szerinti megoszlás /Érték/");
    // Measure 4 is 6000 of 30000, hence 20; the 38 of measure 1 must be gone.
    EXPECT_EQ(form.Label13.Caption(), u"20");
    FormHarness::Click(form, u"BitBtn1");
  });
  EXPECT_TRUE(ShowPieChart(form, BookCall()));
  EXPECT_EQ(harness.ModalCaptions(), std::vector<std::u16string>{u" Egészhez viszonyítás:"});
  // Titles of measures that were not clicked are checked too, since the call fills them before the
  // window opens.
  EXPECT_EQ(form.v_t_bar, u"Kiadó szerinti megoszlás /Besz.-i Ár/");
  EXPECT_EQ(form.v_t_ar, u"Kiadó szerinti megoszlás /Ár/");
  EXPECT_EQ(Captions(), kOwnCaptions);
}

TEST_F(PieChartCallTest, InvoiceCallerRelabelsTheMeasuresForItsCallOnly) {
  harness.OnModal([&](TForm&) {
    EXPECT_TRUE(form.v_szamla);
    EXPECT_EQ(Captions(), u"Nettó összesen|Áfa összesen|Bruttó összesen");
    EXPECT_EQ(Hints(), u"Diagram nettó végösszeg szerint !|Diagram Áfa végösszeg szerint !|"
                       u"Diagram bruttó végösszeg szerint !");
    EXPECT_EQ(form.Label6.Caption(), u"25");
    FormHarness::Click(form, u"Button2");
    EXPECT_EQ(form.Label7.Caption(), u"Nettó összesen");
    EXPECT_EQ(form.Label13.Caption(), u"50");
    EXPECT_EQ(form.Chart1.Title().Text()[0], u"Dátum kategória szerinti megoszlás /Nettó összesen/");
    FormHarness::Click(form, u"Button3");
    EXPECT_EQ(form.Label7.Caption(), u"Áfa összesen");
    FormHarness::Click(form, u"BitBtn1");
  });
  ShowPieChart(form, InvoiceCall());
  // The flag and the button texts are undone when the call ends, whereas the titles stay in the
  // form's fields until another call overwrites them.
  EXPECT_FALSE(form.v_szamla);
  EXPECT_EQ(Captions(), kOwnCaptions);
  EXPECT_EQ(Hints(), kOwnHints);
  EXPECT_EQ(form.v_t_ert, u"Dátum kategória szerinti megoszlás /Bruttó összesen/");

  // A book-like caller afterwards sees the window's own measures.
  harness.OnModal([&](TForm&) {
    // Clicking through the measures shows that the view's own name for a measure follows the
    // caller as well, not just the button captions.
    for (auto [button, name] : {std::pair{u"Button2", u"Besz.-i Ár"}, {u"Button3", u"Ár"}, {u"Button4", u"Érték"}}) {
      FormHarness::Click(form, button);
      EXPECT_EQ(form.Label7.Caption(), name);
    }
    form.Close();
  });
  ShowPieChart(form, BookCall());
}

TEST_F(PieChartCallTest, LinkedFileCallerHasTwoMeasures) {
  // This first call exists to put book values into measures 3 and 4, which the linked-file call
  // must then leave alone.
  harness.OnModal([&](TForm& f) { f.Close(); });
  ShowPieChart(form, BookCall());

  harness.OnModal([&](TForm&) {
    // Button1 is off because its measure is on view, Button3 and Button4 because a linked file has
    // no such measures.
    EXPECT_EQ(EnabledButtons(), (std::array{false, true, false, false}));
    EXPECT_EQ(form.Button2.Caption(), u"File méret");
    EXPECT_EQ(form.Button2.Hint(), u"Diagram file méret szerint !");
    EXPECT_EQ(form.Label6.Caption(), u"40");
    FormHarness::Click(form, u"Button2");
    EXPECT_EQ(form.Label7.Caption(), u"File méret");
    // 5 x 2^30 is 5368709120, above the 32-bit range, and must appear in full.
    EXPECT_EQ(form.Label11.Caption(), u"5368709120");
    EXPECT_EQ(form.Label12.Caption(), u"3221225472");
    EXPECT_EQ(form.Label13.Caption(), u"60");
    EXPECT_EQ(form.Series1.YValue(0), 60);
    EXPECT_EQ(form.Series1.YValue(1), 40);
    EXPECT_EQ(form.Chart1.Title().Text()[0], u"Diszk neve szerinti megoszlás /File méret/");
    // With measure 2 on view the first button comes back, but the last two stay off.
    EXPECT_EQ(EnabledButtons(), (std::array{true, false, false, false}));
    FormHarness::Click(form, u"BitBtn1");
  });
  ShowPieChart(form, LinkedFileCall());
  EXPECT_EQ(Captions(), kOwnCaptions);
  EXPECT_EQ(Hints(), kOwnHints);
  // Measures 3 and 4 stay as the earlier caller left them.
  EXPECT_EQ(form.v_all_ar, 15000);
  EXPECT_EQ(form.v_ert, 6000);
  EXPECT_EQ(form.v_t_ar, u"Kiadó szerinti megoszlás /Ár/");
}

TEST_F(PieChartCallTest, SharesOfTheGroupInLabelsAndSlices) {
  struct Case {
    std::int64_t group, whole;
    const char16_t* text;
    int percent;
  };
  const Case cases[] = {
      {0, 40, u"0", 0},        {1, 8, u"12", 12}, {3, 8, u"38", 38}, {1, 3, u"33", 33}, {8, 8, u"100", 100},
      {30'000'000, 60'000'000, u"50", 50}, {3 * GiB, 5 * GiB, u"60", 60},
  };
  for (const Case& c : cases) {
    TPieChartCall call = BookCall();
    // Just measure 1 is changed, as it is the one shown on opening and the one Label6 is computed
    // from.
    call.wholes[0] = c.whole;
    call.group[0] = c.group;
    harness.OnModal([&](TForm& f) {
      EXPECT_EQ(form.Label6.Caption(), c.text) << c.group << " of " << c.whole;
      EXPECT_EQ(form.Label13.Caption(), c.text);
      EXPECT_EQ(form.Series1.YValue(0), c.percent);
      // Taking the rest from 100 keeps the two slices at 100 together: 1 of 8 gives 12 and 88,
      // though the exact shares are 12.5 and 87.5.
      EXPECT_EQ(form.Series1.YValue(1), 100 - c.percent);
      f.Close();
    });
    ShowPieChart(form, call);
  }
}

TEST_F(PieChartCallTest, CountTotalOfZeroRefusesTheChart) {
  TPieChartCall call = BookCall();
  call.wholes = {0, 0, 0, 0};
  call.group = {0, 0, 0, 0};
  harness.AnswerMessage(IDOK);
  EXPECT_FALSE(ShowPieChart(form, call));
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"Az eljárás nem hajtható végre !!!");
  EXPECT_EQ(harness.Messages()[0].caption, u"Egészhez viszonyítás:");
  EXPECT_EQ(harness.Messages()[0].flags, MB_OK);
  EXPECT_TRUE(harness.ModalCaptions().empty());
  // The refusal comes before the form is touched, so the header is still empty and the series has
  // no slices.
  EXPECT_EQ(form.Label1.Caption(), u"");
  EXPECT_EQ(form.Series1.Count(), 0);
}

// The pie as painted: the blue slice takes p % of the pure blue and red pixels.
TEST_F(PieChartCallTest, BlueSliceTakesItsShareOfThePaintedPie) {
  // The pairs include an empty slice (0 of 5) and a full one (5 of 5), where one of the two
  // colours should all but vanish.
  for (const auto& [group, whole] : {std::pair{1, 8}, {3, 8}, {1, 2}, {0, 5}, {5, 5}, {1, 3}}) {
    TPieChartCall call = BookCall();
    call.wholes[0] = whole;
    call.group[0] = group;
    harness.OnModal([&](TForm& f) {
      const WindowImage image = testing_support::GrabImage(form.Chart1);
      // Pixels are counted as 0xRRGGBB here. Blended edge pixels match neither pure colour and
      // drop out of the ratio, one reason for the tolerance of 1.5.
      const double blue = image.Count(0x0000FF), red = image.Count(0xFF0000);
      ASSERT_GT(blue + red, 20000) << "the pie is painted";
      EXPECT_NEAR(blue * 100 / (blue + red), form.Series1.YValue(0), 1.5) << group << " of " << whole;
      f.Close();
    });
    ShowPieChart(form, call);
  }
}

TEST_F(PieChartCallTest, TitleAndSliceLabelsAreTextOfTheRenderedWindow) {
  testing_support::TempDir dir;
  const std::string pdf = dir.file("pie.pdf");
  harness.OnModal([&](TForm& f) {
    // The PDF must be made while the window is open with its chart drawn; its text is read after
    // the call, while the temporary directory still exists.
    testing_support::RenderPdf(f, pdf);
    f.Close();
  });
  ShowPieChart(form, BookCall());
  const std::string text = testing_support::PdfText(pdf);
  for (const char* expected : {"Kiadó szerinti megoszlás /Előfordulás/", "Kiadó 38 %", "Egyéb 62 %",
                               "Egészhez viszonyítva [%]:", "Móra", "Befejezés"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

}  // namespace
