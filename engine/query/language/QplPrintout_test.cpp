/*
 * Drives the band layout and whole report jobs against a recording host, then compares the
 * coordinates, texts, fonts and page changes that reached it. The first two tests call
 * TQplPrintout directly, in the order a band needs: callbacks, StartDocument, StartBand,
 * components, EndBand. The job tests compile sources into a program, hand the callbacks to the
 * interpreter and let PrintJob drive the printout. Characters one unit wide on a sheet of ten let
 * the expected positions be counted by hand.
 */
#include "engine/query/language/QplPrintout.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "testing/QplSession.h"

namespace {

struct Printed {
  int X, Y;
  std::u16string Text;
  friend bool operator==(const Printed&, const Printed&) = default;
};

// Lets gtest show a mismatch readably. It finds this overload through the argument's type, so the
// function has to stay in the namespace of Printed.
void PrintTo(const Printed& p, std::ostream* os) {
  *os << "(" << p.X << "," << p.Y << ",\"" << std::string(p.Text.begin(), p.Text.end()) << "\")";
}

// A sheet of Width x Height units where every character is one unit wide and LineHeight high.
struct Recorder {
  int Width = 10, Height = 10, LineHeight = 1;
  std::vector<Printed> Prints;
  std::vector<std::u16string> Fonts;
  int NewPages = 0;

  // The lambdas hold the Recorder's address, so it has to stay in place while the callbacks can
  // still be called.
  TQplPrintingCallbacks Callbacks() {
    TQplPrintingCallbacks callbacks;
    callbacks.GetSheetSize = [this](int& w, int& h) { w = Width; h = Height; };
    callbacks.MeasureString = [this](const std::u16string&, int, int count, int& h, int& w) {
      h = LineHeight;
      w = count;
    };
    callbacks.PrintString = [this](int x, int y, const std::u16string& text) {
      Prints.push_back({x, y, text});
    };
    callbacks.NewPage = [this] { ++NewPages; };
    // Only the last digit of the size is kept: 8 in bold ends in "/8b", and 18 would too.
    callbacks.SetFont = [this](const std::u16string& face, int size, bool, bool, bool bold) {
      Fonts.push_back(face + u"/" + std::u16string(1, static_cast<char16_t>(u'0' + size % 10)) +
                      (bold ? u"b" : u""));
    };
    return callbacks;
  }
};

// On ten units "aaaa bbbb-" fits exactly and keeps its hyphen, and the word of 12 letters splits
// after the tenth. Centring 7 units leaves 3, halved to X 1; right alignment starts at 10 - 3 = 7.
TEST(QplPrintout, TextBreaksAtBlanksHyphensAndCharacters) {
  const struct {
    std::u16string Text;
    TQplJustification Justification;
    std::vector<Printed> Expected;
  } cases[] = {
      {u"aaaa bbbb-cccc dddd", tjuLeft, {{0, 0, u"aaaa bbbb-"}, {0, 1, u"cccc dddd"}}},
      {u"abcdefghijkl", tjuDefault, {{0, 0, u"abcdefghij"}, {0, 1, u"kl"}}},
      {u"abcdefg", tjuCenter, {{1, 0, u"abcdefg"}}},
      {u"abc", tjuRight, {{7, 0, u"abc"}}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    TQplPrintout printout;
    printout.SetCallbacks(recorder.Callbacks());
    printout.StartDocument();
    printout.StartBand();
    printout.AddTextComponent(c.Text, c.Justification, 0, 0, 0);
    EXPECT_TRUE(printout.EndBand());
    EXPECT_EQ(recorder.Prints, c.Expected);
  }
}

TEST(QplPrintout, MarginsAndFonts) {
  Recorder recorder;
  TQplPrintout printout;
  printout.SetCallbacks(recorder.Callbacks());
  printout.StartDocument();
  printout.SetLeftMargin(2);
  EXPECT_EQ(printout.CurrentX(), 2);
  printout.StartBand();
  printout.AddTextComponent(u"ab", tjuLeft, 0, 0, 0);
  EXPECT_TRUE(printout.EndBand());
  printout.SetLeftMargin(3);
  // Two characters printed from margin 2 left X at 4, which is neither the old margin nor left of
  // 3, so it stays.
  EXPECT_EQ(printout.CurrentX(), 4);
  printout.AddFont({u"F", u"Arial", 9, false, false, false});
  // Font names match without regard to case: "f" replaces "F", and the selection below reaches
  // Courier.
  printout.AddFont({u"f", u"Courier", 8, true, false, false});
  printout.SetFont(u"F");
  EXPECT_EQ(recorder.Fonts, std::vector<std::u16string>{u"Courier/8b"});
  try {
    printout.SetFont(u"Other");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 50);
  }
}

class QplPrintJob : public ::testing::Test, protected testing_support::TestQplSession {
protected:
  Recorder recorder;
};

TEST_F(QplPrintJob, BandsPrintWithFootersAndHeadersAsPagesFill) {
  recorder.Height = 5;
  compiler.Compile({TQplUnitSource{u"Report.job",
                                   u".ML 2\r\n.prologue\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\n"
                                   u".header\r\nHead\r\n.footer\r\nFoot $(Str(7))\r\n"
                                   u".epilogue\r\nE1\r\nE2\r\nE3\r\n"}},
                   u"", program, &environment);
  interpreter.SetPrintingCallbacks(recorder.Callbacks());
  interpreter.PrintJob(u"Report", program, context);
  // Five lines less one for the footer leave four for text, and from page 2 on the header takes
  // the first of them. The last footer stands at Y 4 although the text ended at Y 1. "Foot " fills
  // X 2 to 6, so the value of Str follows at 7.
  EXPECT_EQ(recorder.Prints,
            (std::vector<Printed>{{2, 0, u"L1"}, {2, 1, u"L2"}, {2, 2, u"L3"}, {2, 3, u"L4"},
                                  {2, 4, u"Foot "}, {7, 4, u"7"}, {2, 0, u"Head"},
                                  {2, 1, u"L5"}, {2, 2, u"E1"}, {2, 3, u"E2"},
                                  {2, 4, u"Foot "}, {7, 4, u"7"}, {2, 0, u"Head"},
                                  {2, 1, u"E3"}, {2, 4, u"Foot "}, {7, 4, u"7"}}));
  // Three pages need two changes, as the first page starts without one.
  EXPECT_EQ(recorder.NewPages, 2);
  EXPECT_EQ(CurrentPrintout(), nullptr);
}

TEST_F(QplPrintJob, ALineTallerThanThePageIsRefusedInsteadOfLoopingAndUnknownDotCommandsWhenRun) {
  compiler.Compile({TQplUnitSource{u"Tall.job", u".prologue\r\nx\r\n.header\r\nH\r\n"},
                    TQplUnitSource{u"Dots.job", u".XY 3\r\n"},
                    TQplUnitSource{u"Module", u"procedure P;\nendproc;"}},
                   u"", program, &environment);
  // A line of 20 units on a sheet of 10 fits on no page, so starting new ones would never end.
  recorder.LineHeight = 20;
  interpreter.SetPrintingCallbacks(recorder.Callbacks());
  const struct {
    const char16_t* Job;
    const char16_t* Message;
  } cases[] = {{u"Tall", u"A line of the printout does not fit on a page"},
               {u"Dots", u"Unknown dot command"},
               {u"Module", u"Not a job"},
               {u"Missing", u"Job not found"}};
  for (const auto& c : cases) {
    try {
      interpreter.PrintJob(c.Job, program, context);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // A failed job must also leave no current printout behind.
    EXPECT_EQ(CurrentPrintout(), nullptr);
  }
}

}  // namespace
