#pragma once
// The printout of report jobs: a band-based line layout that knows nothing of devices. It
// measures and prints strings, changes fonts, asks for the sheet size and starts new pages
// only through five callbacks the host installs. Positions and sizes are plain integers in
// the host's units.
//
// A band adds text and line-break components; EndBand lays them out line by line from the
// current position: a text wider than its room breaks after the last blank, hyphen, tab or
// line break that fits (a hyphen stays at the line's end, blanks do not), a single word
// wider than the room breaks between characters. A band that does not fit on the page is
// continued on the next one (EndBand answers false).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TQplJustification : uint8_t {
  tjuDefault = 0,
  tjuLeft = 1,
  tjuCenter = 2,
  tjuRight = 3,
  tjuTab = 4
};

struct TQplFont {
  std::u16string Name;
  std::u16string FaceName;
  int Size = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
};

// The host's side of printing.
struct TQplPrintingCallbacks {
  std::function<void(const std::u16string& FaceName, int Size, bool Underline, bool Italic,
                     bool Bold)>
      SetFont;
  std::function<void(int& Width, int& Height)> GetSheetSize;
  std::function<void()> NewPage;
  // The height and width of Count characters of Text from First (1-based).
  std::function<void(const std::u16string& Text, int First, int Count, int& Height, int& Width)>
      MeasureString;
  std::function<void(int X, int Y, const std::u16string& Text)> PrintString;
};

class TQplPrintout {
public:
  TQplPrintout();
  ~TQplPrintout();
  TQplPrintout(const TQplPrintout&) = delete;
  TQplPrintout& operator=(const TQplPrintout&) = delete;

  void SetCallbacks(TQplPrintingCallbacks Callbacks) { FCallbacks = std::move(Callbacks); }

  // Margins 0, page 1 started.
  void StartDocument();
  void EndDocument();
  void NewPage();

  // The left (top) margin; the position moves with it when it stood at the old margin or
  // left of (above) the new one.
  void SetLeftMargin(int Value);
  void SetTopMargin(int Value);
  void SetRightMargin(int Value) { FRightMargin = Value; }
  void SetBottomMargin(int Value) { FBottomMargin = Value; }

  // A font of the same name is replaced.
  void AddFont(TQplFont Font);
  const TQplFont* FindFont(std::u16string_view Name) const;
  // EQdbEngine 50 for an unknown name.
  void SetFont(std::u16string_view Name);

  void AddTextComponent(std::u16string Text, TQplJustification Justification, int Indent,
                        int Height, int Width);
  void AddLineBreakComponent();

  void StartBand();
  // Lays out the band's components; false when the page is full before they all printed.
  bool EndBand();
  // The page footer prints at the foot of the page, its own height not counted.
  void StartFooter();
  void EndFooter();
  void SetFooterHeight(int Height) { FFooterHeight = Height; }
  // While measuring nothing is printed; the position comes back afterwards.
  void StartMeasuring();
  void EndMeasuring();

  int CurrentPageNo() const { return FCurrentPageNo; }
  int CurrentLineNo() const { return FCurrentLineNo; }
  int CurrentX() const { return FCurrentX; }
  int CurrentY() const { return FCurrentY; }
  int CurrentPageHeight() const { return FCurrentY - FTopMargin; }
  int PrintableWidth() const { return FSheetWidth - FLeftMargin - FRightMargin; }
  int PrintableHeight() const { return FSheetHeight - FTopMargin - FBottomMargin; }

private:
  class TComponent;
  class TTextComponent;
  class TLineBreakComponent;

  void StartPage();
  void LineFeed();
  void Print(int X, int Y, const std::u16string& Text);
  void Measure(const std::u16string& Text, int First, int Count, int& Height, int& Width);

  TQplPrintingCallbacks FCallbacks;
  bool FMeasuring = false;
  bool FPagePrinted = false;
  std::vector<TQplFont> FFonts;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  // Where the components of each open band begin (a band that did not fit stays open).
  std::vector<int> FBandStarts;
  // The band that printed nothing on the last page it was given (-1: none).
  int FStalledBand = -1;
  int FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;
  int FFooterHeight = 0, FSaveFooterHeight = 0;
  int FCurrentPageNo = 0, FCurrentLineNo = -1, FCurrentX = -1, FCurrentY = -1, FNewY = 0;
  int FSheetWidth = 0, FSheetHeight = 0;
  struct TPosition {
    int PageNo, LineNo, X, Y, NewY;
  } FSaved{};
};

// The printout of the job being printed; nullptr outside printing.
TQplPrintout* CurrentPrintout();
void SetCurrentPrintout(TQplPrintout* Printout);
