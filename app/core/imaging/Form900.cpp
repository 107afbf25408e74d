/*
 * Runs a window that scans a picture through TWAIN, lets the user try effects on it and hands the
 * result to a book form as its photo. Imgscan holds the scan, tmpimg a copy fitted to 204 by 153,
 * and ArtImg1 the edited picture. The effect controls pass a member function to Apply, which
 * copies tmpimg into ArtImg1 afresh before running it, so effects replace one another instead of
 * adding up. SetScanned switches between waiting for a scan and editing one. ResetControls sets
 * the controls back under the resetting_ flag, which keeps Apply from running meanwhile.
 */
#include "app/core/imaging/Form900.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/core/books/Form10.h"
#include "app/core/books/Form8.h"
#include "app/core/common/BusyCursor.h"
#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"
#include "platform/imaging/BitmapScaling.h"

TForm900* Form900 = nullptr;

namespace {

constexpr const char16_t* kError = u"Hiba történt:";

using TEffect = void (TForm900::*)();

// A scroll bar of the effect groups: its group (GroupBox number), caption, range and reset
// position, in the order of its number.
struct TBarLayout {
  // Counted from 1; the constructor subtracts one to index its array of group boxes.
  int group;
  const char16_t* caption;
  // The reset value is also the bar's starting position, so it must lie within min and max.
  int min, max, reset;
};
// A bar's number is its index here plus one, and the effect methods read bars by that number:
// Value(4) is Contrast. A row put in the middle would renumber all the later bars. That is why
// Posterize and Solarize stand at 14 and 15 although they belong to group 1: the group field, not
// the place in the table, decides where a bar appears.
constexpr TBarLayout kBars[] = {
    {1, u"Red", -255, 255, 0},         {1, u"Green", -255, 255, 0},      {1, u"Blue", -255, 255, 0},
    {1, u"Contrast", -255, 255, 0},    {1, u"Brightness", -255, 255, 0}, {1, u"Saturation", -128, 128, 0},
    {3, u"Gaussian blur", 1, 50, 1},   {3, u"Split blur", 1, 50, 1},     {4, u"Amount", 1, 10, 1},
    {4, u"Roughness", 1, 50, 50},      {4, u"Precision", 1, 100, 50},    {5, u"Mono Noise", 0, 255, 0},
    {5, u"Color Noise", 0, 255, 0},    {1, u"Posterize", 0, 255, 0},     {1, u"Solarize", 0, 255, 0},
    {6, u"Mosaic", 0, 30, 0},          {6, u"Spray", 0, 100, 0},         {7, u"Density", 0, 255, 255},
    {7, u"Inaccuracy", 0, 255, 150},   {8, u"Brush Width", 1, 20, 1},    {8, u"Density", 0, 255, 255},
    {8, u"Noise", 0, 255, 255},        {9, u"Alpha", 0, 100, 50},        {10, u"Line Width", 1, 255, 1},
    {10, u"Space Width", 1, 255, 1},   {10, u"Alpha", 0, 100, 50},       {11, u"Width", 1, 50, 20},
    {11, u"Alpha", 0, 100, 50},
};

// The position plus one becomes the button's Tag, which ApplyCommon switches on, so this order and
// the case labels there must change together.
constexpr const char16_t* kCommonEffects[] = {u"Antialias", u"Grayscale",   u"Laplace",     u"Invert",
                                              u"HiPass",    u"Sharpen",     u"Soften",      u"SoftenLess",
                                              u"FindEdges", u"EdgeEnhance", u"DraftOutlines", u"Chalk"};
constexpr const char16_t* kDirections[] = {u"UpLeft", u"Up", u"UpRight", u"Left", u"Right", u"DownLeft", u"Down", u"ownRight"};
// Runs parallel to kDirections: ItemOf turns the selected list position into the value at the same
// index.
constexpr TaiDirection kDirectionValues[] = {aiUpLeft, aiUp, aiUpRight, aiLeft, aiRight, aiDownLeft, aiDown, aiDownRight};
// The item position is cast straight to TaiGradShape by Ordinal, and ResetControls uses
// gsRoundRect as an item index, so the order must be that of the enumeration.
constexpr const char16_t* kShapes[] = {u"gsRect",        u"gsRoundRect",   u"gsEllipse",  u"gsHorizCenter", u"gsVertCenter",
                                       u"gsLeft",        u"gsRight",       u"gsUp",       u"gsDown",        u"gsRadUpLeft",
                                       u"gsRadUp",       u"gsRadUpRight",  u"gsRadLeft",  u"gsRadRight",    u"gsRadDownLeft",
                                       u"gsRadDown",     u"gsRadDownRight"};
// Like kShapes, kept in the order of its enumeration, because the list position itself becomes the
// frame type.
constexpr const char16_t* kFrameTypes[] = {u"ftForest",    u"ftAsphalt",  u"ftFrost",      u"ftRedChaos", u"ftDarkChaos",
                                           u"ftLightChaos", u"ftPaper",   u"ftWall",       u"ftOrangeSkin", u"ftRugged",
                                           u"ftSnow",      u"ftRain",     u"ftColdPoints", u"ftHotPoints", u"ftRock"};
constexpr TColor kBrushColor = RGB(0, 128, 192);

// The run-time's integer conversion: blanks before, an optional sign, decimal digits, a
// value of 32 bits.
std::optional<int> ToInteger(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  std::string narrow;
  for (char16_t c : text) {
    // Narrowing would otherwise drop the high byte and let a foreign character pass as a digit:
    // U+0131 would become 0x31, which is "1".
    if (c > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  std::string_view digits = narrow;
  // std::from_chars accepts a minus but no plus, so a leading plus is removed by hand. The check
  // after it refuses "+-5", which would otherwise be read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: " 12" gives 12, while "12 ", "1x" and an empty text give no
  // value. 2147483648 fails too, as it does not fit 32 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The list becomes a pure drop-down, so its selection is an index into names or -1, which ItemOf
// and Ordinal rely on.
void FillList(TComboBox& list, std::span<const char16_t* const> names) {
  list.SetStyle(csDropDownList);
  list.Items().Clear();
  for (const char16_t* name : names) list.Items().Add(name);
}

// The picture of the "Bitmap" frame: a 64 × 64 wood-like pattern of bands.
std::unique_ptr<TBitmap> FramePicture() {
  auto bitmap = std::make_unique<TBitmap>(64, 64, pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Diagonal stripes four pixels wide in four shades, repeating every 16 pixels along x and y.
      // At x = 5, y = 6 the sum 11 gives band 2 and the colour RGB(160, 104, 52). As 64 is a
      // multiple of 16, copies laid side by side join without a seam.
      const int band = ((x + y) / 4) % 4;
      bitmap->SetPixel(x, y, RGB(120 + 20 * band, 80 + 12 * band, 40 + 6 * band));
    }
  return bitmap;
}

// The array's length is deduced, so the range check follows the table by itself; without a
// selection the index is -1 and `none` is returned.
template <class T, std::size_t N>
T ItemOf(const TComboBox& list, const T (&values)[N], T none) {
  const int index = list.ItemIndex();
  return index >= 0 && index < int(N) ? values[index] : none;
}

// The enumeration value of the list's item by its ordinal; `none` without a selection.
template <class E>
E Ordinal(const TComboBox& list, std::size_t count, E none) {
  const int index = list.ItemIndex();
  return index >= 0 && std::size_t(index) < count ? E(index) : none;
}

}  // namespace

// Order matters here: the bars, buttons and start state are set up first, most handlers of the
// option controls are attached after that, and LayOut comes once all the created controls exist.
// FormCreate fills the grid last, when it has its three rows and columns.
TForm900::TForm900() {
  SetName(u"Form900");
  SetCaption(u"Beolvasás szkennerről:");
  Imgscan.SetVisible(false);
  Imgscan.SetAutoSize(true);
  tmpimg.SetAutoSize(true);
  Image2.SetBounds(0, 0, 64, 64);
  Image2.Picture().SetGraphic(FramePicture().get());
  // The list stays editable, so its text may be something that is no item; BitBtn1Click checks for
  // that.
  ComboBox5.SetStyle(csDropDown);
  ComboBox5.SetHint(u"TWAIN meghajtó kiválasztása !");
  const std::pair<TBitBtn*, const char16_t*> hints[] = {
      {&BitBtn1, u"Szkennelés indítása !"},
      {&BitBtn2, u"Szerkesztett kép tárolása !"},
      {&BitBtn3, u"Eredeti és a szerkesztett kép elvetése (új beolvasás) !"},
      {&BitBtn5, u"Eddigi szerkesztések elvetése !"},
      {&BitBtn4, u"Befejezés !"}};
  for (auto [button, hint] : hints) {
    button->SetHint(hint);
    button->SetShowHint(true);
  }
  BitBtn1.OnClick = [this](TObject* s) { BitBtn1Click(s); };
  BitBtn2.OnClick = [this](TObject* s) { BitBtn2Click(s); };
  BitBtn3.OnClick = [this](TObject* s) { BitBtn3Click(s); };
  BitBtn4.OnClick = [this](TObject* s) { BitBtn4Click(s); };
  BitBtn5.OnClick = [this](TObject* s) { BitBtn5Click(s); };
  Twain1.OnPostScan = [this](TObject* s, int flag) { Twain1PostScan(s, flag); };
  OnShow = [this](TObject* s) { FormShow(s); };

  TGroupBox* groups[] = {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4,  &GroupBox5, &GroupBox6,
                         &GroupBox7, &GroupBox8, &GroupBox9, &GroupBox10, &GroupBox11};
  // Which group effect each bar re-applies, by the bar's number.
  static constexpr TEffect kBarEffects[] = {
      &TForm900::ApplyRgb,      &TForm900::ApplyRgb,       &TForm900::ApplyRgb,       &TForm900::ApplyContrast,
      &TForm900::ApplyBrightness, &TForm900::ApplySaturation, &TForm900::ApplyGaussianBlur, &TForm900::ApplySplitBlur,
      &TForm900::ApplyEmboss,   &TForm900::ApplyEmboss,    &TForm900::ApplyEmboss,    &TForm900::ApplyMonoNoise,
      &TForm900::ApplyColorNoise, &TForm900::ApplyPosterize, &TForm900::ApplySolarize, &TForm900::ApplyMosaic,
      &TForm900::ApplySpray,    &TForm900::ApplyPencil,    &TForm900::ApplyPencil,    &TForm900::ApplyBrush,
      &TForm900::ApplyBrush,    &TForm900::ApplyBrush,     &TForm900::ApplyGradient,  &TForm900::ApplyInterlace,
      &TForm900::ApplyInterlace, &TForm900::ApplyInterlace, &TForm900::ApplyFrame,    &TForm900::ApplyFrame};
  // Only the lengths are compared; that each effect stands at its own bar's position has to be
  // kept by hand.
  static_assert(std::size(kBarEffects) == std::size(kBars));
  for (std::size_t i = 0; i < std::size(kBars); ++i) {
    const TBarLayout& layout = kBars[i];
    TGroupBox& group = *groups[layout.group - 1];
    const std::u16string digits = DecimalText(std::int64_t(i + 1));
    const std::u16string name = u"ScrollBar" + digits;
    // captions_ and bars_ grow together, one entry per pass, so the same index finds a bar and its
    // caption in LayOut.
    captions_.push_back(std::make_unique<TLabel>(group, u"Caption" + digits, layout.caption));
    TValueBar bar{std::make_unique<TScrollBar>(group, name), std::make_unique<TLabel>(group, u"Value" + digits),
                  layout.reset};
    // Set before OnChange is attached, so giving a bar its starting position runs no effect.
    bar.bar->SetParams(layout.reset, layout.min, layout.max);
    const TEffect effect = kBarEffects[i];
    bar.bar->OnChange = [this, effect](TObject*) { Reapply(effect); };
    bars_.push_back(std::move(bar));
  }
  for (int i = 0; i < 14; ++i) {
    // Buttons 1 to 13 go to GroupBox2, the twelve common effects and "Apply" for the custom
    // filter; button 14, "Simple blur", goes to GroupBox3 with the blur bars.
    TGroupBox& group = i < 13 ? GroupBox2 : GroupBox3;
    const char16_t* caption = i < 12 ? kCommonEffects[i] : i == 12 ? u"Apply" : u"Simple blur";
    buttons_.push_back(std::make_unique<TSpeedButton>(group, u"SpeedButton" + DecimalText(i + 1), caption));
    buttons_.back()->Tag = i + 1;
  }
  for (int i = 0; i < 12; ++i)
    buttons_[i]->OnClick = [this](TObject* sender) {
      // An effect method takes no arguments, so the clicked button is left in commonClicked_ for
      // ApplyCommon to read.
      commonClicked_ = dynamic_cast<TSpeedButton*>(sender);
      Apply(&TForm900::ApplyCommon);
    };
  SpeedButton(13).OnClick = [this](TObject*) { Apply(&TForm900::ApplyCustomFilter); };
  SpeedButton(14).OnClick = [this](TObject*) { Apply(&TForm900::ApplySimpleBlur); };

  // The start state: the emboss group with only "IsRusty" off, the frame group as for "Simple".
  RadioButton1.SetChecked(true);
  RadioButton4.SetChecked(true);
  CheckBox2.SetChecked(true);
  CheckBox2.SetEnabled(false);
  FrameEnabling();
  StringGrid1.SetFixedCols(0);
  StringGrid1.SetFixedRows(0);
  StringGrid1.SetColCount(3);
  StringGrid1.SetRowCount(3);
  StringGrid1.SetOptions(StringGrid1.Options() | goEditing);
  for (TRadioButton* r : {&RadioButton1, &RadioButton2, &RadioButton3})
    r->OnClick = [this](TObject*) {
      // The enabling comes before Apply and outside it, so the controls follow the chosen emboss
      // kind even when Apply returns early during a reset.
      EmbossEnabling();
      Apply(&TForm900::ApplyEmboss);
    };
  for (TCheckBox* c : {&CheckBox1, &CheckBox2}) c->OnClick = [this](TObject*) { Apply(&TForm900::ApplyEmboss); };
  ComboBox1.OnChange = [this](TObject*) { Apply(&TForm900::ApplyEmboss); };
  for (TCheckBox* c : {&CheckBox3, &CheckBox4}) c->OnClick = [this](TObject*) { Apply(&TForm900::ApplyMirrors); };
  ComboBox2.OnChange = [this](TObject*) { Apply(&TForm900::ApplyGradient); };
  for (TRadioButton* r : {&RadioButton4, &RadioButton5, &RadioButton6, &RadioButton7})
    r->OnClick = [this](TObject*) { FrameClick(); };
  for (TComboBox* c : {&ComboBox3, &ComboBox4}) c->OnClick = [this](TObject*) { FrameClick(); };
  CheckBox5.OnClick = [this](TObject*) { FrameClick(); };
  const std::pair<TPanel*, TEffect> boxes[] = {
      {&Panel6, &TForm900::ApplyBrush},     {&Panel7, &TForm900::ApplyBrush},  {&Panel8, &TForm900::ApplyGradient},
      {&Panel9, &TForm900::ApplyGradient},  {&Panel10, &TForm900::ApplyInterlace}, {&Panel11, &TForm900::ApplyFrame},
      {&Panel12, &TForm900::ApplyFrame}};
  // The box and effect are captured by value because the loop variables are gone when the click
  // comes.
  for (auto [box, effect] : boxes) box->OnClick = [this, box, effect](TObject*) { PickColor(*box, effect); };
  LayOut();
  FormCreate(this);
}

// Places the fixed controls by hand and stacks the effect groups by walking their controls, so the
// bars and buttons must have been created before.
void TForm900::LayOut() {
  SetBounds(0, 0, 860, 600);
  Label3.SetBounds(8, 12, 50, 20);
  ComboBox5.SetBounds(60, 8, 260, 24);
  int x = 330;
  for (TBitBtn* button : {&BitBtn1, &BitBtn2, &BitBtn3, &BitBtn5, &BitBtn4}) {
    button->SetBounds(x, 6, 96, 28);
    x += 102;
  }
  Label1.SetBounds(8, 44, 204, 20);
  tmpimg.SetBounds(8, 64, 204, 153);
  Label2.SetBounds(8, 230, 204, 20);
  ArtImg1.SetBounds(8, 250, 204, 153);
  Image2.SetBounds(8, 420, 64, 64);
  Label4.SetBounds(230, 44, 200, 20);
  ScrollBox1.SetBounds(230, 64, 620, 528);
  // Inside each group: a scroll bar's row holds its caption, the bar and its "[value]"; every
  // other control takes a row of its own, in the order the window declares them.
  int top = 0;
  for (TGroupBox* group : {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4, &GroupBox5, &GroupBox6, &GroupBox7,
                           &GroupBox8, &GroupBox9, &GroupBox10, &GroupBox11}) {
    int y = 20;
    for (int i = 0; i < group->ControlCount(); ++i) {
      TControl& control = *group->Controls(i);
      const auto bar = std::find_if(bars_.begin(), bars_.end(), [&](const TValueBar& b) {
        return b.bar.get() == &control || b.value.get() == &control;
      });
      const auto caption = std::find_if(captions_.begin(), captions_.end(), [&](const auto& c) { return c.get() == &control; });
      if (caption != captions_.end()) continue;  // placed with its bar
      if (bar != bars_.end()) {
        // The value label is placed together with its bar; skipping it here keeps it from taking a
        // second row.
        if (bar->value.get() == &control) continue;
        // The bar's position in bars_ picks the caption of the same index in captions_.
        captions_[std::size_t(bar - bars_.begin())]->SetBounds(8, y + 2, 110, 20);
        bar->bar->SetBounds(120, y, 380, 20);
        bar->value->SetBounds(510, y + 2, 60, 20);
      } else {
        control.SetBounds(8, y, &control == &StringGrid1 ? 200 : 240, &control == &StringGrid1 ? 80 : 24);
      }
      y += &control == &StringGrid1 ? 86 : 28;
    }
    group->SetBounds(4, top, 590, y + 6);
    // The group is y + 6 high and the next one starts at y + 12, leaving a gap of 6. A group with
    // a single bar ends with y = 48, so it is 54 high and the next begins 60 lower.
    top += y + 12;
  }
  // Panel gets the full height of the stacked groups before the scroll box works out its extent
  // from it.
  Panel.SetBounds(0, 0, 596, top);
  ScrollBox1.UpdateExtent();
}

void TForm900::FormCreate(TObject*) {
  ResetGrid();
  FillList(ComboBox1, kDirections);
  FillList(ComboBox2, kShapes);
  FillList(ComboBox3, kShapes);
  FillList(ComboBox4, kFrameTypes);
  ArtImg1.SetAutoSize(true);
  ArtImg1.ai_ChangeRgb(0, 0, 0);
}

void TForm900::ResetGrid() {
  // One in the centre and zeros around it is the identity kernel: with the divisor 1 each pixel
  // keeps its own value.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) StringGrid1.SetCells(c, r, c == 1 && r == 1 ? u"1" : u"0");
}

void TForm900::ShowValues() {
  for (TValueBar& bar : bars_) bar.value->SetCaption(u"[" + DecimalText(bar.bar->Position()) + u"]");
}

// Puts the effect controls back to their defaults without touching the pictures; the callers clear
// or restore those themselves.
void TForm900::ResetControls() {
  // Changing a control can run its handler, which ends in Apply. While the flag is set Apply
  // returns at once, so a reset does not run one effect after another.
  resetting_ = true;
  for (TValueBar& bar : bars_) bar.bar->SetPosition(bar.reset);
  ResetGrid();
  // Item 3 is "Left", the same direction ApplyEmboss falls back to when nothing is selected.
  ComboBox1.SetItemIndex(3);
  ComboBox2.SetItemIndex(gsRoundRect);
  ComboBox3.SetItemIndex(gsRoundRect);
  ComboBox4.SetItemIndex(ftAsphalt);
  Edit1.SetText(u"1");
  RadioButton1.SetChecked(true);
  CheckBox1.SetChecked(false);
  CheckBox2.SetChecked(true);
  CheckBox3.SetChecked(false);
  CheckBox4.SetChecked(false);
  Panel6.SetColor(kBrushColor);
  Panel7.SetColor(clWhite);
  Panel10.SetColor(clBlack);
  Panel9.SetColor(clBlack);
  Panel8.SetColor(clWhite);
  RadioButton4.SetChecked(true);
  CheckBox5.SetChecked(false);
  Panel12.SetColor(clWhite);
  Panel11.SetColor(clBlack);
  // Apply normally refreshes the "[value]" labels, but it returned early during the reset, so they
  // are written here.
  ShowValues();
  resetting_ = false;
}

// Returns true only when the device answers 1. Panel is switched off first and stays off either
// way; on failure scanning and storing are disabled as well and a message is shown. After a
// success the caller sets the buttons through SetScanned.
bool TForm900::StartDevice() {
  Panel.SetEnabled(false);
  if (Twain1.StartDevice() == 1) return true;
  BitBtn1.SetEnabled(false);
  BitBtn2.SetEnabled(false);
  Application->MessageBox(u"TWAIN meghajtó nem elérhető!!!", kError, MB_OK);
  return false;
}

// Scanning and editing exclude each other: with a picture present the scan button is off, and
// BitBtn3 has to discard the picture before the next scan.
void TForm900::SetScanned(bool scanned) {
  BitBtn1.SetEnabled(!scanned);
  BitBtn2.SetEnabled(scanned);
  Panel.SetEnabled(scanned);
}

// Each showing starts afresh: the source list is read again, the controls are reset and the three
// pictures emptied. Without a device the list is left as it was, but the reset and clearing still
// take place.
void TForm900::FormShow(TObject*) {
  if (StartDevice()) {
    ComboBox5.Clear();
    ComboBox5.Items().Clear();
    for (int i = 0; i < Twain1.sourcesCount(); ++i) ComboBox5.Items().Add(Twain1.GetSourceProductName(i));
    Twain1.CloseDataSource();
    SetScanned(false);
  }
  ResetControls();
  Imgscan.Picture().SetGraphic(nullptr);
  Imgscan.SetBounds(Imgscan.Left(), Imgscan.Top(), 17, 17);
  tmpimg.Picture().Clear();
  ArtImg1.Picture().Clear();
}

void TForm900::BitBtn1Click(TObject*) {
  // Only a listed source can be opened: a typed name that is no item of the list names none.
  const std::u16string text = ComboBox5.Text();
  int index = -1;
  // An empty text matches nothing, and if two sources bear the same name the last one wins. The
  // index found is the source number, because FormShow added the names in source order.
  for (int i = 0; i < ComboBox5.Items().Count() && !text.empty(); ++i)
    if (ComboBox5.Items()[i] == text) index = i;
  if (index < 0) {
    Application->MessageBox(u"Nincs kiválasztva TWAIN meghajtó !!!", kError, MB_OK);
    return;
  }
  Twain1.StartDevice();
  Twain1.sourceIndex = index;
  Twain1.showUI = 1;
  Twain1.OpenDataSource();
  Twain1.transferMode = 0;
  Twain1.disableAfterAcquire = 1;
  Twain1.Acquire();
  // Judged by the picture, not by the outcome of the call: if Imgscan is still empty after
  // Acquire, the scan button stays available.
  SetScanned(!Imgscan.Picture().Empty());
}

// Flag 0 brings a new image; with another flag a message appears only if there is an error code.
// What follows depends on Imgscan alone, so the working copy and edited picture are rebuilt from
// whatever it holds.
void TForm900::Twain1PostScan(TObject*, int flag) {
  if (flag == 0) {
    const std::unique_ptr<TBitmap> image = Twain1.GetCurrentImageAsHBitmap();
    Imgscan.Picture().SetGraphic(image.get());
  } else if (Twain1.errorCode() != 0) {
    Application->MessageBox(Twain1.errorString(), kError, MB_OK);
  }
  if (Imgscan.Picture().Empty()) {
    SetScanned(false);
    return;
  }
  MakeWorkingCopy();
  ArtImg1.Picture().Assign(tmpimg.Picture());
  ResetEditedImage();
  SetScanned(true);
}

void TForm900::MakeWorkingCopy() {
  const TGraphic& scan = *Imgscan.Picture().Graphic();
  // A null result from StretchToFit means there is no resized bitmap to use, and the scan is taken
  // as it is.
  if (const std::unique_ptr<TBitmap> fitted = StretchToFit(scan, 204, 153))
    tmpimg.Picture().SetGraphic(fitted.get());
  else
    tmpimg.Picture().Assign(Imgscan.Picture());
}

// The starting point of each effect: whatever was done to ArtImg1 before is overwritten by the
// working copy.
void TForm900::ResetEditedImage() {
  ArtImg1.Picture().Assign(tmpimg.Picture());
  ArtImg1.ai_ChangeRgb(0, 0, 0);
}

// Hands over the edited picture, fitted to 105 by 105, to Form10 if it is visible, otherwise to
// Form8. With neither visible nothing happens. The record is not posted here.
void TForm900::BitBtn2Click(TObject*) {
  if (ArtImg1.Picture().Empty()) return;
  const TGraphic& edited = *ArtImg1.Picture().Graphic();
  const std::unique_ptr<TBitmap> fitted = StretchToFit(edited, 105, 105);
  // Points into fitted or into ArtImg1's own graphic, so it is valid only while those two stay
  // unchanged.
  const TGraphic* photo = fitted ? fitted.get() : &edited;
  if (Form10 != nullptr && Form10->Visible()) {
    Form10->DBImage1.Picture().SetGraphic(photo);
  } else if (Form8 != nullptr && Form8->Visible()) {
    // The table goes into edit mode before the picture is set, so that the change falls on a
    // record being edited.
    DataModule1->tbl_K_data.Edit();
    Form8->book.DBImage1.Picture().SetGraphic(photo);
  }
}

// Discards everything for a new scan. The controls and pictures are cleared even if the device
// cannot be started, but then scanning stays disabled.
void TForm900::BitBtn3Click(TObject*) {
  if (StartDevice()) {
    Twain1.CloseDataSource();
    SetScanned(false);
  }
  ResetControls();
  tmpimg.Picture().Clear();
  ArtImg1.Picture().Clear();
  Imgscan.Picture().Clear();
}

void TForm900::BitBtn4Click(TObject*) { Close(); }

// Drops the edits but keeps the scan: ArtImg1 goes back to the working copy, and without one
// nothing happens.
void TForm900::BitBtn5Click(TObject*) {
  if (tmpimg.Picture().Empty()) return;
  TBusyCursor busy;
  ResetControls();
  ArtImg1.Picture().Clear();
  ArtImg1.Picture().Assign(tmpimg.Picture());
}

// The common path of the effects. After RGB and then Contrast only the contrast change remains,
// because the picture is restored before each effect; within one group the effect method reads all
// its controls again, so their settings do combine.
void TForm900::Apply(TEffect effect) {
  if (resetting_) return;
  TBusyCursor busy;
  ResetEditedImage();
  (this->*effect)();
  ShowValues();
}

// The effects below read their bars by number. Bars with negative ranges, such as Red or
// Saturation, are read with Value; those read with Byte have ranges within 0 to 255 in kBars,
// which a changed range must respect.
void TForm900::ApplyRgb() { ArtImg1.ai_ChangeRgb(Value(1), Value(2), Value(3)); }
void TForm900::ApplyContrast() { ArtImg1.ai_Contrast(Value(4)); }
void TForm900::ApplyBrightness() { ArtImg1.ai_Brightness(Value(5)); }
void TForm900::ApplySaturation() { ArtImg1.ai_Saturation(Value(6)); }
void TForm900::ApplyPosterize() { ArtImg1.ai_Posterize(Value(14)); }
void TForm900::ApplySolarize() { ArtImg1.ai_Solarize(Value(15)); }
void TForm900::ApplySimpleBlur() { ArtImg1.ai_Blur(); }
void TForm900::ApplyGaussianBlur() { ArtImg1.ai_GaussianBlur(Byte(7)); }
void TForm900::ApplySplitBlur() { ArtImg1.ai_SplitBlur(Byte(8)); }
void TForm900::ApplyMonoNoise() { ArtImg1.ai_AddMonoNoise(Value(12)); }
void TForm900::ApplyColorNoise() { ArtImg1.ai_AddColorNoise(Value(13)); }
void TForm900::ApplyMosaic() { ArtImg1.ai_Mosaic(Value(16)); }
void TForm900::ApplySpray() { ArtImg1.ai_Spray(Byte(17)); }
void TForm900::ApplyPencil() { ArtImg1.ai_PencilDrawing(Byte(18), Byte(19)); }

void TForm900::ApplyCommon() {
  // Without a remembered button the number is -1, no case matches and the picture stays the plain
  // working copy.
  const int which = commonClicked_ == nullptr ? -1 : commonClicked_->Tag;
  switch (which) {
    case 1: ArtImg1.ai_AntiAlias(); break;
    case 2: ArtImg1.ai_GrayScale(); break;
    case 3: ArtImg1.ai_Laplace(); break;
    case 4: ArtImg1.ai_Invert(); break;
    case 5: ArtImg1.ai_HiPass(); break;
    case 6: ArtImg1.ai_Sharpen(); break;
    case 7: ArtImg1.ai_Soften(); break;
    case 8: ArtImg1.ai_SoftenLess(); break;
    // The direction is fixed here; the list ComboBox1 serves the emboss effects only.
    case 9: ArtImg1.ai_FindEdges(aiUp); break;
    case 10: ArtImg1.ai_EdgeEnhance(); break;
    case 11: ArtImg1.ai_DraftOutlines(); break;
    case 12: ArtImg1.ai_Chalk(); break;
    default: break;
  }
}

// Builds the kernel from the grid and divides by the number in Edit1. Apply has already restored
// the picture, so a refused entry leaves the unedited working copy on view.
void TForm900::ApplyCustomFilter() {
  TKernel3x3 kernel{};
  bool integers = true;
  // The grid's columns are the neighbourhood's rows: column c, row r weighs position 3c + r.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) {
      const std::optional<int> cell = ToInteger(StringGrid1.Cells(c, r));
      // The loop goes on after a bad cell and only remembers it, so one message covers any number
      // of wrong entries. The cell in column 2, row 0 lands in kernel[6].
      integers = integers && cell.has_value();
      kernel[3 * c + r] = cell.value_or(0);
    }
  const std::optional<int> divisor = ToInteger(Edit1.Text());
  if (!integers || !divisor) {
    ShowMessage(u"Please use only integers!");
    return;
  }
  // Every spelling of zero ("0", "00", "-0") divides by one.
  if (*divisor == 0) Edit1.SetText(u"1");
  ArtImg1.ai_CustomFilter(kernel, *divisor == 0 ? 1 : *divisor);
}

// Enables what the chosen emboss kind uses: Roughness and CheckBox2 for the rugged one, Precision
// for the topographical one, CheckBox1 for both kinds other than rugged. ApplyEmboss reads the
// same controls, so the two must be changed together.
void TForm900::EmbossEnabling() {
  const bool rugged = RadioButton2.Checked(), topographical = RadioButton3.Checked();
  ScrollBar(10).SetEnabled(rugged);
  ScrollBar(11).SetEnabled(topographical);
  CheckBox1.SetEnabled(!rugged);
  CheckBox2.SetEnabled(rugged);
}

// Amount, bar 9, serves all three kinds; the plain emboss is the case left when neither of the
// other two buttons is checked.
void TForm900::ApplyEmboss() {
  const TaiDirection direction = ItemOf(ComboBox1, kDirectionValues, aiLeft);
  if (RadioButton2.Checked())
    ArtImg1.ai_RuggedRustyEmboss(direction, Value(9), Value(10), CheckBox2.Checked());
  else if (RadioButton3.Checked())
    ArtImg1.ai_TopographicalEmboss(direction, CheckBox1.Checked(), Value(9), Value(11));
  else
    ArtImg1.ai_Emboss(Byte(9), direction, CheckBox1.Checked());
}

// Reads both boxes instead of toggling the picture: as Apply starts from the working copy,
// clearing a box removes its mirroring and two checked boxes apply both.
void TForm900::ApplyMirrors() {
  if (CheckBox3.Checked()) ArtImg1.ai_HorizontalMirror();
  if (CheckBox4.Checked()) ArtImg1.ai_VerticalMirror();
}

void TForm900::ApplyBrush() {
  ArtImg1.ai_MonoBrushDrawing(Panel6.Color(), Panel7.Color(), Byte(20), Byte(21), Byte(22));
}

void TForm900::ApplyGradient() {
  ArtImg1.ai_AddAlphaGradient(Panel9.Color(), Panel8.Color(), Byte(23), Ordinal(ComboBox2, std::size(kShapes), gsRect));
}

void TForm900::ApplyInterlace() { ArtImg1.ai_Interlaced(Panel10.Color(), Byte(24), Byte(25), Byte(26)); }

// Follows the arguments ApplyFrame passes: Panel11 colours the simple and gradient frames, Panel12
// only the gradient, ComboBox4 matters for the artistic frame, and feathering for all but the
// simple one.
void TForm900::FrameEnabling() {
  const bool simple = RadioButton4.Checked(), gradient = RadioButton5.Checked(), artistic = RadioButton6.Checked();
  ComboBox4.SetEnabled(artistic);
  Panel11.SetEnabled(simple || gradient);
  Panel12.SetEnabled(gradient);
  CheckBox5.SetEnabled(!simple);
}

// The frame effect takes the way through FrameClick so that its controls are enabled to match the
// chosen kind; the other effects go straight to Apply.
void TForm900::Reapply(TEffect effect) {
  if (effect == &TForm900::ApplyFrame)
    FrameClick();
  else
    Apply(effect);
}

void TForm900::FrameClick() {
  FrameEnabling();
  Apply(&TForm900::ApplyFrame);
}

// The last branch, the simple frame, also covers the case that no radio button is checked. Width
// and alpha, bars 27 and 28, are shared by all four kinds.
void TForm900::ApplyFrame() {
  const TaiGradShape shape = Ordinal(ComboBox3, std::size(kShapes), gsRect);
  const bool feathering = CheckBox5.Checked();
  if (RadioButton5.Checked())
    ArtImg1.ai_AddGradientFrame(Value(27), Byte(28), Panel11.Color(), Panel12.Color(), shape, feathering);
  else if (RadioButton6.Checked())
    ArtImg1.ai_AddArtisticFrame(Value(27), Byte(28), shape, Ordinal(ComboBox4, std::size(kFrameTypes), ftForest), feathering);
  else if (RadioButton7.Checked())
    ArtImg1.ai_AddBitmapFrame(Image2.Picture().Bitmap(), Value(27), Byte(28), shape, feathering);
  else
    ArtImg1.ai_AddSimpleFrame(Value(27), Byte(28), Panel11.Color(), shape);
}

void TForm900::PickColor(TPanel& box, TEffect effect) {
  ColorDialog1.SetColor(box.Color());
  if (ColorDialog1.Execute()) box.SetColor(ColorDialog1.Color());
  // Runs even if the dialog was cancelled: the colour then stays as it was, but the box's effect
  // still replaces the one shown before.
  Reapply(effect);
}
