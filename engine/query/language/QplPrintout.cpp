/*
 * Lays out text on pages and sends it to the output through callbacks. Text and line breaks are
 * queued as components, and EndBand prints the queue from the band's start, wrapping and aligning
 * each text at the shared position FCurrentX and FCurrentY. When the page is full EndBand answers
 * false; the caller then starts a new page and calls EndBand again, and the components resume
 * where they stopped. StartDocument must come first, as it resets margins, position and queue.
 */
#include "engine/query/language/QplPrintout.h"

#include <algorithm>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"

namespace {

// Not owned: whoever sets it must set it back to nullptr before that printout is destroyed.
TQplPrintout* gCurrentPrintout = nullptr;

bool IsBreakChar(char16_t Ch) {
  return Ch == u' ' || Ch == u'-' || Ch == u'\t' || Ch == u'\n' || Ch == u'\r';
}

bool IsTrailingBlank(char16_t Ch) {
  return Ch == u' ' || Ch == u'\t' || Ch == u'\n' || Ch == u'\r';
}

}  // namespace

TQplPrintout* CurrentPrintout() { return gCurrentPrintout; }
void SetCurrentPrintout(TQplPrintout* Printout) { gCurrentPrintout = Printout; }

// A started text has printed some of its lines and goes on from its stored position on the next
// page.
enum TQplOutputComponentState : uint8_t { ocsNew, ocsStarted, ocsFinished };

class TQplPrintout::TComponent {
public:
  virtual ~TComponent() = default;
  // Prints what fits; answers whether anything was printed.
  virtual bool Print(TQplPrintout& Owner) = 0;
  TQplOutputComponentState State() const { return FState; }

protected:
  TQplOutputComponentState FState = ocsNew;
};

class TQplPrintout::TLineBreakComponent : public TComponent {
public:
  bool Print(TQplPrintout& Owner) override {
    Owner.LineFeed();
    FState = ocsFinished;
    return true;
  }
};

class TQplPrintout::TTextComponent : public TComponent {
public:
  TTextComponent(std::u16string Text, TQplJustification Justification, int Indent, int Height,
                 int Width)
      : FText(std::move(Text)),
        FJustification(Justification == tjuDefault ? tjuLeft : Justification),
        FWidth(Width),
        FHeight(Height),
        FIndent(Indent) {}

  bool Print(TQplPrintout& Owner) override {
    const int rightEdge = Owner.FLeftMargin + Owner.PrintableWidth();
    if (Owner.FCurrentX >= rightEdge) Owner.LineFeed();
    // A resumed text returns to its old left edge, which already contains the indent; that is why
    // the indent is added for a new one only.
    if (FState != ocsNew) Owner.FCurrentX = FLeft;
    FLeft = Owner.FCurrentX + (FState == ocsNew ? FIndent : 0);
    FTop = Owner.FCurrentY;
    int width = rightEdge - FLeft;
    if (FWidth > 0 && FWidth < width) width = FWidth;
    // Without a fixed height the text may use the room down to the footer.
    const int height = FHeight > 0 ? FHeight
                                   : Owner.PrintableHeight() + Owner.FTopMargin -
                                         Owner.FFooterHeight - FTop;
    int lineTop = FTop;
    int lastWidth = 0;
    bool printed = false;
    // FPos is 1-based, so it is one past the length when the whole text is out, and an empty text
    // skips the loop.
    while (FPos <= static_cast<int>(FText.size())) {
      int count = 0, next = 0, lineHeight = 0, lineWidth = 0;
      FitLine(Owner, std::max(width, 1), count, next, lineHeight, lineWidth);
      if (lineTop + lineHeight - FTop > height) break;
      int x = FLeft;
      // With a width of 10 and a line of 4, centring shifts by 3 and right alignment by 6. A tab
      // prints nothing but still takes up its space.
      if (FJustification == tjuCenter) x = FLeft + (width - lineWidth) / 2;
      if (FJustification == tjuRight) x = FLeft + width - lineWidth;
      if (FJustification != tjuTab) Owner.Print(x, lineTop, FText.substr(FPos - 1, count));
      printed = true;
      lineTop += lineHeight;
      Owner.FNewY = std::max(Owner.FNewY, lineTop);
      lastWidth = lineWidth;
      FPos = next;
    }
    // A fixed width or an alignment other than left reserves the full column; plain left text ends
    // after its last line, so the next component follows it directly.
    Owner.FCurrentX = FLeft + ((FWidth > 0 || FJustification != tjuLeft) ? width : lastWidth);
    // An empty text is finished although it printed nothing. A new text that found no room stays
    // new, so it gets its indent on the next page.
    if (printed)
      FState = FPos > static_cast<int>(FText.size()) ? ocsFinished : ocsStarted;
    else if (FText.empty())
      FState = ocsFinished;
    return printed;
  }

private:
  // The characters of the next line from FPos: Count to print, Next the start of the line
  // after it.
  void FitLine(TQplPrintout& Owner, int Width, int& Count, int& Next, int& Height, int& LineWidth) {
    const int length = static_cast<int>(FText.size());
    int end = length - FPos + 1;  // characters of the candidate line
    Count = end;
    Next = FPos + end;
    Owner.Measure(FText, FPos, Count, Height, LineWidth);
    int searchEnd = end;
    // Each round cuts at the last break character before the previous cut. With one unit per
    // character, "ab cd" in a width of 4 measures 5, is cut at the blank, prints "ab" and goes on
    // at position 4. A hyphen stays on the line, blanks at its end are dropped.
    while (LineWidth > Width) {
      int brk = -1;
      for (int i = searchEnd - 2; i >= 0; --i)
        if (IsBreakChar(FText[FPos - 1 + i])) {
          brk = i;
          break;
        }
      if (brk < 0) break;
      searchEnd = brk + 1;
      Next = FPos + brk + 1;
      Count = brk + 1;
      while (Count > 0 && IsTrailingBlank(FText[FPos - 1 + Count - 1])) --Count;
      Owner.Measure(FText, FPos, Count, Height, LineWidth);
      if (Count == 0) LineWidth = 0;
    }
    // "abcdef" in a width of 4 gives "abcd" and Next 5. Taking at least one character keeps the
    // loop in Print moving even if that character is too wide.
    if (LineWidth > Width || Count == 0) {
      // No break character is left: as many characters as fit, at least one.
      Count = 1;
      Owner.Measure(FText, FPos, 1, Height, LineWidth);
      while (FPos + Count <= length) {
        int h = 0, w = 0;
        Owner.Measure(FText, FPos, Count + 1, h, w);
        if (w > Width) break;
        ++Count;
        Height = h;
        LineWidth = w;
      }
      Next = FPos + Count;
    }
  }

  std::u16string FText;
  TQplJustification FJustification;
  int FWidth;
  int FHeight;
  int FIndent;
  int FLeft = 0;
  int FTop = 0;
  int FPos = 1;
};

TQplPrintout::TQplPrintout() = default;
// Defined here, where TComponent is complete, because destroying the component list needs its
// destructor.
TQplPrintout::~TQplPrintout() = default;

void TQplPrintout::Print(int X, int Y, const std::u16string& Text) {
  // Set during measuring too; only the output callback is held back then.
  FPagePrinted = true;
  if (!FMeasuring && FCallbacks.PrintString) FCallbacks.PrintString(X, Y, Text);
}

void TQplPrintout::Measure(const std::u16string& Text, int First, int Count, int& Height,
                           int& Width) {
  // Without a callback each character counts as 1 wide and a line as 1 high.
  Height = 1;
  Width = Count;
  if (FCallbacks.MeasureString) FCallbacks.MeasureString(Text, First, Count, Height, Width);
  // A height of at least 1 makes every printed line move down, so a page does fill up.
  Height = std::max(Height, 1);
}

void TQplPrintout::StartPage() {
  ++FCurrentPageNo;
  FCurrentLineNo = 1;
  if (FCallbacks.GetSheetSize) FCallbacks.GetSheetSize(FSheetWidth, FSheetHeight);
  FCurrentY = FTopMargin;
  FNewY = FTopMargin + 1;
  FCurrentX = FLeftMargin;
  FPagePrinted = false;
}

void TQplPrintout::StartDocument() {
  FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 0;
  FCurrentX = FCurrentY = -1;
  FCurrentPageNo = 0;
  FCurrentLineNo = -1;
  FComponents.clear();
  FBandStarts.clear();
  FStalledBand = -1;
  StartPage();
}

void TQplPrintout::EndDocument() {
  FComponents.clear();
  FBandStarts.clear();
}

void TQplPrintout::NewPage() {
  if (FCallbacks.NewPage) FCallbacks.NewPage();
  StartPage();
}

void TQplPrintout::LineFeed() {
  // FNewY is the lowest edge reached by the components of this line, so the next line starts below
  // the tallest. The added 1 gives an empty line a height.
  FCurrentY = FNewY;
  FNewY = FCurrentY + 1;
  FCurrentX = FLeftMargin;
  ++FCurrentLineNo;
}

void TQplPrintout::SetLeftMargin(int Value) {
  // The position follows the margin if it still stands at the old one, and is never left to the
  // left of the new one.
  if (FCurrentX == FLeftMargin || FCurrentX < Value) FCurrentX = Value;
  FLeftMargin = Value;
}

void TQplPrintout::SetTopMargin(int Value) {
  if (FCurrentY == FTopMargin || FCurrentY < Value) {
    // FNewY moves by the same distance: at 0 and 1, a margin of 5 gives 5 and 6.
    FNewY += Value - FCurrentY;
    FCurrentY = Value;
  }
  FTopMargin = Value;
}

void TQplPrintout::AddFont(TQplFont Font) {
  // A font of the same name is replaced. This must run before the move below, which empties Font.
  std::erase_if(FFonts, [&](const TQplFont& f) { return CompareTextBuiltIn(f.Name, Font.Name) == 0; });
  FFonts.push_back(std::move(Font));
}

const TQplFont* TQplPrintout::FindFont(std::u16string_view Name) const {
  for (const TQplFont& font : FFonts)
    if (CompareTextBuiltIn(font.Name, Name) == 0) return &font;
  return nullptr;
}

void TQplPrintout::SetFont(std::u16string_view Name) {
  const TQplFont* font = FindFont(Name);
  if (font == nullptr) throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, Name);
  if (FCallbacks.SetFont)
    FCallbacks.SetFont(font->FaceName, font->Size, font->Underline, font->Italic, font->Bold);
}

void TQplPrintout::AddTextComponent(std::u16string Text, TQplJustification Justification,
                                    int Indent, int Height, int Width) {
  FComponents.push_back(
      std::make_unique<TTextComponent>(std::move(Text), Justification, Indent, Height, Width));
}

void TQplPrintout::AddLineBreakComponent() {
  FComponents.push_back(std::make_unique<TLineBreakComponent>());
}

void TQplPrintout::StartBand() { FBandStarts.push_back(static_cast<int>(FComponents.size())); }

// Answers true when the band is done and its start removed, false when it needs another page.
bool TQplPrintout::EndBand() {
  // A band that did not fit keeps its start; the bands printed meanwhile (footer, header)
  // come after its components and leave the list when done.
  const int first = FBandStarts.empty() ? 0 : FBandStarts.back();
  bool anyPrinted = false;
  for (size_t i = static_cast<size_t>(first); i < FComponents.size();) {
    TComponent& component = *FComponents[i];
    // After a page change this also reaches texts of the same line that are already finished; they
    // print nothing more but still take up their column.
    anyPrinted = component.Print(*this) || anyPrinted;
    if (component.State() != ocsFinished) {
      // The page is full: the rest of the band goes on the next page. An empty page that
      // takes nothing, or a second page in a row that takes nothing, never will.
      if (!anyPrinted) {
        // The second test is needed because a header printed on the new page sets FPagePrinted
        // even though the band itself gets nowhere.
        if (!FPagePrinted || FStalledBand == first)
          throw EQdbEngine(TQdbEngineCode::Message,
                           u"A line of the printout does not fit on a page");
        FStalledBand = first;
      } else if (FStalledBand == first) {
        FStalledBand = -1;
      }
      return false;
    }
    if (dynamic_cast<TLineBreakComponent*>(&component) != nullptr) {
      // Every component of the line is done: they leave the list.
      FComponents.erase(FComponents.begin() + first, FComponents.begin() + static_cast<long>(i) + 1);
      i = static_cast<size_t>(first);
    } else {
      ++i;
    }
  }
  FComponents.erase(FComponents.begin() + first, FComponents.end());
  if (!FBandStarts.empty()) FBandStarts.pop_back();
  if (FStalledBand == first) FStalledBand = -1;
  return true;
}

void TQplPrintout::StartFooter() {
  FCurrentY = PrintableHeight() + FTopMargin - FFooterHeight;
  FNewY = FCurrentY + 1;
  FCurrentX = FLeftMargin;
  FSaveFooterHeight = FFooterHeight;
  // The footer area now counts as free. With a printable height of 60, a top margin of 5 and a
  // footer of 4, the footer starts at 61 and its texts have 4 units; with the footer height still
  // set they would have none.
  FFooterHeight = 0;
}

void TQplPrintout::EndFooter() { FFooterHeight = FSaveFooterHeight; }

void TQplPrintout::StartMeasuring() {
  // There is one saved position, so measurements cannot be nested.
  FSaved = TPosition{FCurrentPageNo, FCurrentLineNo, FCurrentX, FCurrentY, FNewY};
  FMeasuring = true;
}

void TQplPrintout::EndMeasuring() {
  FCurrentPageNo = FSaved.PageNo;
  FCurrentLineNo = FSaved.LineNo;
  FCurrentX = FSaved.X;
  FCurrentY = FSaved.Y;
  FNewY = FSaved.NewY;
  FMeasuring = false;
  // Print has set the flag while measuring, although nothing reached the page.
  FPagePrinted = false;
}
