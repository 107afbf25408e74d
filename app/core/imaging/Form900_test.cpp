/*
 * Drives the scanning window through its public controls and checks the pictures, button states,
 * messages and stored photos that result. The fixture opens a book table with one record, creates
 * the scanning, modification and entry windows, and gives the scanner control a scripted device.
 * Window, device and test share one script object, so a test changes the next scan by writing to
 * its fields, even after the device has been opened. Most pictures are compared in memory; the two
 * tests that store into the modification window post the record, close the module and read the
 * photo back through a newly opened one. The last of these replaces the scripted device with the
 * SANE library and its test backend.
 */
#include "app/core/imaging/Form900.h"
#include "app/core/imaging/ImagingForms.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form10.h"
#include "app/core/books/Form8.h"
#include "app/core/common/TextUtils.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BitmapScaling.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/Unicode.h"
#include "platform/scanner/LibSane.h"
#include "testing/BookWindowFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using Strings = std::vector<std::u16string>;

// What the scripted device does on the next scan: the picture's size and colours, or a
// failing status.
struct TScanScript {
  // Returned when the scanner library is initialised; any failing value makes the window show its
  // missing-device message and stay without a device.
  SANE_Status init = SANE_STATUS_GOOD;
  // Returned when a scan starts, before a picture is built, so a failing scan delivers no data at
  // all.
  SANE_Status scan = SANE_STATUS_GOOD;
  // At the default 40 × 30 the picture is below both the 204 × 153 and the 105 × 105 limit, so it
  // passes through the window unscaled.
  int width = 40, height = 30;
  // Colours differ from pixel to pixel, so a shifted, mirrored or channel-swapped result shows up
  // in a comparison. At 40 × 30 red reaches 6 · 39 = 234 and green 8 · 29 = 232, both within a
  // byte; the product can reach 39 · 29 = 1131 and is therefore reduced modulo 256.
  std::function<TColor(int x, int y)> pixel = [](int x, int y) { return RGB(6 * x, 8 * y, (x * y) % 256); };
};

// Delivers the script's picture as a single RGB frame. Start renders the whole picture into a
// buffer, and Read then hands it out in pieces as large as the caller's buffer until it is used
// up. The script is read again at each start, so one device can jam, be cancelled and then
// succeed.
class ScriptedDevice : public TSaneDevice {
public:
  explicit ScriptedDevice(std::shared_ptr<TScanScript> script) : script_(std::move(script)) {}
  std::vector<std::string> ScanModes() override { return {"Color", "Gray"}; }
  SANE_Status SetScanMode(const std::string&) override { return SANE_STATUS_GOOD; }
  SANE_Status Start() override {
    if (script_->scan != SANE_STATUS_GOOD) return script_->scan;
    // A repeated scan starts from an empty buffer; otherwise the new picture would be appended
    // after the old one.
    data_.clear();
    for (int y = 0; y < script_->height; ++y)
      for (int x = 0; x < script_->width; ++x) {
        const TColor c = script_->pixel(x, y);
        // A TColor holds red in its lowest byte, then green, then blue, so taking the bytes from
        // the bottom up gives the R, G, B order that an RGB frame needs.
        data_.insert(data_.end(), {SANE_Byte(c & 0xFF), SANE_Byte((c >> 8) & 0xFF), SANE_Byte((c >> 16) & 0xFF)});
      }
    // The read position goes back together with the new data; a leftover position from an earlier
    // scan would skip part or all of the picture.
    read_ = 0;
    return SANE_STATUS_GOOD;
  }
  SANE_Status GetParameters(SANE_Parameters& p) override {
    // One last frame at 8 bits per channel with no padding between lines: a 40-pixel line takes
    // 120 bytes, and 30 lines take 3600, exactly what Start puts in the buffer.
    p = SANE_Parameters{SANE_FRAME_RGB, SANE_TRUE, 3 * script_->width, script_->width, script_->height, 8};
    return SANE_STATUS_GOOD;
  }
  SANE_Status Read(std::span<SANE_Byte> buffer, SANE_Int& length) override {
    // The length is the smaller of the buffer and what is left. With 3600 bytes and a 1000-byte
    // buffer the calls give 1000, 1000, 1000 and 600, and the fifth reports the end.
    length = SANE_Int(std::min(buffer.size(), data_.size() - read_));
    // The end is reported by a call of its own with length zero, never together with the last
    // bytes.
    if (length == 0) return SANE_STATUS_EOF;
    std::copy_n(data_.begin() + std::ptrdiff_t(read_), length, buffer.begin());
    read_ += std::size_t(length);
    return SANE_STATUS_GOOD;
  }
  void Cancel() override {}

private:
  std::shared_ptr<TScanScript> script_;
  std::vector<SANE_Byte> data_;
  std::size_t read_ = 0;
};

// Offers two sources that behave alike: Open ignores the name it is given and makes a device on
// the same shared script. Choosing the second source therefore tests the window's list handling
// and not a different picture.
class ScriptedSane : public TSane {
public:
  explicit ScriptedSane(std::shared_ptr<TScanScript> script) : script_(std::move(script)) {}
  SANE_Status Init() override { return script_->init; }
  SANE_Status GetDevices(std::vector<TSaneDeviceInfo>& devices) override {
    // The window's list text is built from these parts; the second entry appears there as "Acme
    // Hand [scan:1]".
    devices = {{"scan:0", "Acme", "Flat"}, {"scan:1", "Acme", "Hand"}};
    return SANE_STATUS_GOOD;
  }
  SANE_Status Open(const std::string&, std::unique_ptr<TSaneDevice>& device) override {
    device = std::make_unique<ScriptedDevice>(script_);
    return SANE_STATUS_GOOD;
  }

private:
  std::shared_ptr<TScanScript> script_;
};

// Sets up the table, windows and device for a test and takes them down again. The window is
// reached through the global Form900, which is usable only between CreateForms and DestroyForms.
class Form900Test : public ::testing::Test {
protected:
  Form900Test() {
    // One record only, so First() finds the same book both when the photo is stored and when it is
    // read back.
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}}});
    fixture.OpenModule();
    // The form classes are registered first because CreateForms is given them by name.
    RegisterBookForms();
    RegisterImagingForms();
    Application->CreateForms({u"TForm900", u"TForm8", u"TForm10"});
    // The device can be set only now, since the scanner control is a member of the window just
    // created.
    UseDevice();
  }
  ~Form900Test() override {
    // The generator is set globally, so the replayed sequence of the effect test would otherwise
    // carry over into later tests.
    SetRandomGenerator({});
    // Some tests have already destroyed the forms or closed the module when they get here, so both
    // of these calls must also work a second time.
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  void UseDevice() { Form900->Twain1.SetSane(std::make_unique<ScriptedSane>(script)); }
  TForm900& W() { return *Form900; }
  // Shows the window and scans the scripted picture from the first source.
  void ShowAndScan() {
    W().Show();
    W().ComboBox5.Choose(0);
    FormHarness::Click(W(), u"BitBtn1");
  }
  // The order is "Beolvas", "Tárol", effects panel; the three constants below the fixture list
  // their values in the same order.
  Strings States() {
    auto on = [](const TWinControl& c) { return std::u16string(c.Enabled() ? u"on" : u"off"); };
    return {on(W().BitBtn1), on(W().BitBtn2), on(W().Panel)};
  }
  // The first book's photo as the table file holds it, read by a module opened anew.
  std::unique_ptr<TBitmap> StoredPhoto() {
    // The caller must have posted the record and closed the module before, so that the picture
    // comes from the file and not from a record still held in memory. The module opened here is
    // closed by the fixture's destructor.
    fixture.OpenModule();
    TQdbTable& reopened = fixture.Module().tbl_K_data;
    reopened.First();
    const std::string bytes = ReadPictureBytes(*reopened.FieldByName(u"FOTO"));
    auto stored = std::make_unique<TBitmap>();
    stored->LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return stored;
  }
  static std::pair<int, int> Size(const TPicture& p) { return {p.Width(), p.Height()}; }

  BookWindowFixture fixture;
  std::shared_ptr<TScanScript> script = std::make_shared<TScanScript>();
};

const Strings kNoDevice{u"off", u"off", u"off"}, kReady{u"on", u"off", u"off"}, kScanned{u"off", u"on", u"on"};

// Walks one window through its life in order: no device, ready, refused and failed scans, a good
// scan, discard, a second showing and close. The steps build on each other, so moving one changes
// the state the next expects.
TEST_F(Form900Test, StatesThroughShowScanNewDiscardAndClose) {
  EXPECT_EQ(W().Caption(), u"Beolvasás szkennerről:");
  // The device is asked at showing time, so it is enough to change the script before Show.
  script->init = SANE_STATUS_IO_ERROR;
  // The answer to a message box is queued before the step that raises it, because that step does
  // not return until the box is answered.
  fixture.harness.AnswerMessage(IDOK);
  W().Show();
  EXPECT_EQ(States(), kNoDevice);
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"TWAIN meghajtó nem elérhető!!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Hiba történt:");

  // "Új" finds the device but does not fill the list; only a showing does.
  script->init = SANE_STATUS_GOOD;
  FormHarness::Click(W(), u"BitBtn3");
  EXPECT_EQ(States(), kReady);
  EXPECT_EQ(W().ComboBox5.Items().Count(), 0);
  W().Hide();
  W().Show();
  ASSERT_EQ(W().ComboBox5.Items().Count(), 2);
  EXPECT_EQ(W().ComboBox5.Items()[1], u"Acme Hand [scan:1]");

  // No source, or a typed name that is no source: nothing is scanned.
  for (const char16_t* typed : {u"", u"Acme Flat"}) {
    // The second text lacks the "[scan:0]" part of the list entry, so it matches no item although
    // it names an existing scanner.
    W().ComboBox5.SetText(typed);
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::Click(W(), u"BitBtn1");
    EXPECT_EQ(fixture.harness.Messages().back().text, u"Nincs kiválasztva TWAIN meghajtó !!!");
    EXPECT_EQ(fixture.harness.Messages().back().caption, u"Hiba történt:");
    EXPECT_TRUE(W().tmpimg.Picture().Empty());
  }
  // "Elvet" before a scan does nothing.
  FormHarness::Click(W(), u"BitBtn5");
  EXPECT_TRUE(W().ArtImg1.Picture().Empty());

  // A jammed feeder shows the device's text; a cancelled scan shows nothing.
  const std::size_t before = fixture.harness.Messages().size();
  script->scan = SANE_STATUS_JAMMED;
  W().ComboBox5.Choose(0);
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(W(), u"BitBtn1");
  ASSERT_EQ(fixture.harness.Messages().size(), before + 1);
  EXPECT_EQ(fixture.harness.Messages().back().text, u"Document feeder jammed");
  EXPECT_EQ(fixture.harness.Messages().back().caption, u"Hiba történt:");
  EXPECT_EQ(States(), kReady);
  script->scan = SANE_STATUS_CANCELLED;
  // The source chosen for the jammed attempt is still selected, and no answer is queued because no
  // message may appear.
  FormHarness::Click(W(), u"BitBtn1");
  EXPECT_EQ(fixture.harness.Messages().size(), before + 1);
  EXPECT_EQ(States(), kReady);

  script->scan = SANE_STATUS_GOOD;
  FormHarness::Click(W(), u"BitBtn1");
  EXPECT_EQ(States(), kScanned);
  EXPECT_EQ(Size(W().tmpimg.Picture()), std::make_pair(40, 30));
  // The image control takes the size of its picture as well.
  EXPECT_EQ(W().tmpimg.Width(), 40);
  // Setting the position counts as a user's move: the effect runs and the label beside the bar
  // follows.
  W().ScrollBar(5).SetPosition(30);
  EXPECT_EQ(W().ValueLabel(5).Caption(), u"[30]");

  // "Elvet": controls back at their reset values, the edited copy the working copy.
  FormHarness::Click(W(), u"BitBtn5");
  EXPECT_EQ(W().ScrollBar(5).Position(), 0);
  EXPECT_EQ(W().ValueLabel(5).Caption(), u"[0]");
  // The brightness of 30 must be gone from the pixels too, not just from the scroll bar.
  EXPECT_EQ(W().ArtImg1.Picture().Bitmap().Pixel(3, 2), W().tmpimg.Picture().Bitmap().Pixel(3, 2));
  EXPECT_EQ(States(), kScanned);

  // A new showing starts empty and reset.
  W().ScrollBar(18).SetPosition(3);
  W().Hide();
  W().Show();
  EXPECT_EQ(States(), kReady);
  EXPECT_TRUE(W().tmpimg.Picture().Empty());
  EXPECT_TRUE(W().ArtImg1.Picture().Empty());
  EXPECT_EQ(W().ScrollBar(18).Position(), 255);
  EXPECT_EQ(W().ValueLabel(18).Caption(), u"[255]");

  // "Új" after a scan: back to ready, images gone.
  ShowAndScan();
  FormHarness::Click(W(), u"BitBtn3");
  EXPECT_EQ(States(), kReady);
  // The raw scan is dropped along with the working copy.
  EXPECT_TRUE(W().Imgscan.Picture().Empty());
  FormHarness::Click(W(), u"BitBtn4");
  EXPECT_FALSE(W().Visible());
}

// The working copy keeps scans up to 204 × 153 and fits larger ones; "Tárol" fits the edited
// copy into 105 × 105 for the entry window's photo.
TEST_F(Form900Test, WorkingCopyAndStoredSizes) {
  // The scan's size, the working copy's size expected from it, and the stored size expected from
  // the working copy.
  struct Case {
    int w, h, workW, workH, storedW, storedH;
  };
  // In these rows the longer side of an oversized picture is brought to its limit and the other
  // side follows, rounded to the nearest pixel. 205 × 100 becomes 204 wide and 100 · 204 / 205 =
  // 99.5, so 100 high; stored, it is 105 wide and 100 · 105 / 204 = 51.5, just below the half, so
  // 51 high. 100 × 300 goes by its height: 153 high and 51 wide, then 105 high and 35 wide.
  // Smaller pictures are not enlarged: 60 × 40 stays as it is.
  const Case cases[] = {{204, 153, 204, 153, 105, 79}, {60, 40, 60, 40, 60, 40},   {205, 100, 204, 100, 105, 51},
                        {100, 300, 51, 153, 35, 105},  {400, 400, 153, 153, 105, 105}, {300, 250, 204, 170, 105, 88},
                        {120, 90, 120, 90, 105, 79},   {105, 105, 105, 105, 105, 105}};
  // The entry window is shown before the scanning window so that "Tárol" has a photo to write to.
  Form10->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    script->width = c.w;
    script->height = c.h;
    ShowAndScan();
    EXPECT_EQ(Size(W().tmpimg.Picture()), std::make_pair(c.workW, c.workH));
    EXPECT_EQ(Size(W().ArtImg1.Picture()), std::make_pair(c.workW, c.workH));
    FormHarness::Click(W(), u"BitBtn2");
    EXPECT_EQ(Size(Form10->DBImage1.Picture()), std::make_pair(c.storedW, c.storedH));
    EXPECT_EQ(States(), kScanned);  // storing keeps the scan
    // A finished scan leaves "Beolvas" off; hiding lets the next round's showing bring the window
    // back to the ready state, where it can scan again.
    W().Hide();
  }
}

// Opened modally by the entry window's "Beolvasás szkennerről": the scan stored there.
TEST_F(Form900Test, OpenedFromTheEntryWindowsPhotoMenu) {
  Form10->Show();
  // The steps are handed over beforehand because the menu click returns only after the modal
  // window has closed. "Befejezés" has to come last, as it ends the modal run.
  fixture.harness.OnModal([](TForm& f) {
    EXPECT_EQ(&f, static_cast<TForm*>(Form900));
    Form900->ComboBox5.Choose(1);
    FormHarness::Click(f, u"BitBtn1");
    FormHarness::Click(f, u"BitBtn2");
    FormHarness::Click(f, u"BitBtn4");
  });
  FormHarness::ClickMenuItem(*Form10, u"Beolvassszkennerrl1", u"DBImage1");
  EXPECT_EQ(fixture.harness.ModalCaptions(), Strings{u"Beolvasás szkennerről:"});
  // 40 × 30 is within 105 × 105, so the photo keeps the size of the scan.
  EXPECT_EQ(Size(Form10->DBImage1.Picture()), std::make_pair(40, 30));
}

// Every spelling of a zero divisor becomes "1" in the divisor box and divides by one; the
// cursor is back after the refused and the accepted filter.
TEST_F(Form900Test, ZeroDivisorBecomesOne) {
  ShowAndScan();
  // All of these parse as the integer zero, with a sign, a doubled digit or a leading space, so a
  // comparison with the text "0" alone would not be enough.
  for (const char16_t* zero : {u"0", u"00", u"-0", u"+0", u" 0"}) {
    W().Edit1.SetText(zero);
    FormHarness::Click(W(), u"SpeedButton13");
    EXPECT_EQ(W().Edit1.Text(), u"1");
    EXPECT_EQ(Screen->Cursor(), crDefault);
  }
  // Replacing the zero happens silently; no answer was queued in the loop above.
  EXPECT_TRUE(fixture.harness.Messages().empty());
  // Empty text, a fraction, double signs, hexadecimal and a number beyond 32 bits are refused. The
  // box keeps the refused text, so the user can correct it.
  for (const char16_t* refused : {u"", u"1.5", u"--1", u"+-1", u"0x10", u"99999999999"}) {
    W().Edit1.SetText(refused);
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::Click(W(), u"SpeedButton13");
    EXPECT_EQ(fixture.harness.Messages().back().text, u"Please use only integers!");
    EXPECT_EQ(W().Edit1.Text(), refused);
    EXPECT_EQ(Screen->Cursor(), crDefault);
  }
}

// From the modification window: the book goes into edit state and the post stores the
// photo, which reads back from the table file.
TEST_F(Form900Test, StoringIntoTheModificationWindow) {
  TQdbTable& books = fixture.Module().tbl_K_data;
  books.First();
  Form8->Show();
  // A single colour survives scaling unchanged, so after "Invert" each stored pixel must be
  // exactly black, whatever the fitting does.
  script->pixel = [](int, int) { return clWhite; };
  // 300 × 200 is fitted to 204 × 136 and then to 105 × 70, which gives the sizes checked below.
  script->width = 300;
  script->height = 200;
  ShowAndScan();
  FormHarness::Click(W(), u"SpeedButton4");  // "Invert"
  FormHarness::Click(W(), u"BitBtn2");
  // Storing only puts the photo into the record being edited; it reaches the table through the
  // Post that follows.
  EXPECT_EQ(books.State(), dsEdit);
  books.Post();
  // Neither books nor a window is used from here on; the check works on what was written.
  fixture.CloseModule();
  Application->DestroyForms();
  const std::unique_ptr<TBitmap> photo = StoredPhoto();
  const TBitmap& stored = *photo;
  EXPECT_EQ(stored.Width(), 105);
  EXPECT_EQ(stored.Height(), 70);
  // Steps of 7 sample 15 columns and 10 rows, 150 pixels spread over the picture.
  for (int y = 0; y < stored.Height(); y += 7)
    for (int x = 0; x < stored.Width(); x += 7) EXPECT_EQ(stored.Pixel(x, y), clBlack);
}

// The tests' generator: the same sequence for the window and for the expected picture.
TRandomGenerator Replayed() {
  // The state is held by pointer so that copies of the returned function continue one sequence,
  // while each call of Replayed starts a new one from 7.
  auto state = std::make_shared<std::uint32_t>(7);
  return [state](int n) {
    *state = *state * 1664525u + 1013904223u;
    // The sum wraps at 32 bits, and the low 8 bits are dropped because they repeat after short
    // periods in this kind of generator. The first step gives 7 · 1664525 + 1013904223 =
    // 1025555898, shifted 4006077, so a request with n = 10 returns 7. Results run from 0 to n −
    // 1, and n must be above zero.
    return int((*state >> 8) % std::uint32_t(n));
  };
}

// One comparison: act works the window's controls as a user would, and expected makes the direct
// effect calls on a separate image. A case that should change nothing has an empty expected.
struct EffectCase {
  const char* name;
  std::function<void(TForm900&, FormHarness&)> act;
  std::function<void(TArtImg&)> expected;
};

// Each control: the edited copy is the working copy with that one call and its parameters.
TEST_F(Form900Test, EachEffectControlAppliesItsOneCall) {
  auto bar = [](int n, int v) { return [n, v](TForm900& w, FormHarness&) { w.ScrollBar(n).SetPosition(v); }; };
  auto click = [](std::u16string name) { return [name](TForm900& w, FormHarness&) { FormHarness::Click(w, name); }; };
  // Fills the 3 × 3 grid and the divisor box, then runs the custom filter. The kernel in the table
  // below is not symmetric, so swapped columns and rows would show: its second value, 2, goes to
  // column 0, row 1.
  auto grid = [](Strings cells, std::u16string divisor, bool refused = false) {
    return [cells, divisor, refused](TForm900& w, FormHarness& h) {
      // A refused filter raises a message, whose answer has to be waiting before the click.
      if (refused) h.AnswerMessage(IDOK);
      // Column by column: cell k is column k / 3, row k % 3, and kernel position k.
      for (int k = 0; k < 9; ++k) w.StringGrid1.SetCells(k / 3, k % 3, cells[std::size_t(k)]);
      w.Edit1.SetText(divisor);
      FormHarness::Click(w, u"SpeedButton13");
    };
  };
  // The scripted dialog sets red in both cases and differs only in its result, so the Cancel case
  // proves that the chosen colour is ignored and the box keeps its own.
  auto color = [](std::u16string box, bool ok) {
    return [box, ok](TForm900& w, FormHarness& h) {
      h.AnswerDialog([ok](TCommonDialog& d) {
        static_cast<TColorDialog&>(d).SetColor(clRed);
        return ok;
      });
      FormHarness::Click(w, box);
    };
  };
  // The colour the brush box starts with; it is expected wherever a case does not pick another.
  const TColor brush = RGB(0, 128, 192);
  std::vector<EffectCase> cases = {
      {"red", bar(1, 40), [](TArtImg& a) { a.ai_ChangeRgb(40, 0, 0); }},
      {"blue", bar(3, -70), [](TArtImg& a) { a.ai_ChangeRgb(0, 0, -70); }},
      {"contrast then brightness",
       [](TForm900& w, FormHarness&) {
         // Both bars are moved, but only the brightness call is expected: the second effect starts
         // again from the working copy, and the contrast of 90 is lost.
         w.ScrollBar(4).SetPosition(90);
         w.ScrollBar(5).SetPosition(-20);
       },
       [](TArtImg& a) { a.ai_Brightness(-20); }},
      {"saturation", bar(6, -50), [](TArtImg& a) { a.ai_Saturation(-50); }},
      {"posterize", bar(14, 60), [](TArtImg& a) { a.ai_Posterize(60); }},
      {"solarize", bar(15, 100), [](TArtImg& a) { a.ai_Solarize(100); }},
      {"simple blur", click(u"SpeedButton14"), [](TArtImg& a) { a.ai_Blur(); }},
      {"gaussian", bar(7, 3), [](TArtImg& a) { a.ai_GaussianBlur(3); }},
      {"split", bar(8, 4), [](TArtImg& a) { a.ai_SplitBlur(4); }},
      {"emboss amount", bar(9, 3), [](TArtImg& a) { a.ai_Emboss(3, aiLeft, false); }},
      {"ownRight", [](TForm900& w, FormHarness&) { FormHarness::Choose(w, u"ComboBox1", 7); },
       [](TArtImg& a) { a.ai_Emboss(1, aiDownRight, false); }},
      {"IsColor", click(u"CheckBox1"), [](TArtImg& a) { a.ai_Emboss(1, aiLeft, true); }},
      {"rugged", click(u"RadioButton2"), [](TArtImg& a) { a.ai_RuggedRustyEmboss(aiLeft, 1, 50, true); }},
      {"topographical", click(u"RadioButton3"), [](TArtImg& a) { a.ai_TopographicalEmboss(aiLeft, false, 1, 50); }},
      {"mono noise", bar(12, 40), [](TArtImg& a) { a.ai_AddMonoNoise(40); }},
      {"color noise", bar(13, 40), [](TArtImg& a) { a.ai_AddColorNoise(40); }},
      {"mosaic", bar(16, 4), [](TArtImg& a) { a.ai_Mosaic(4); }},
      {"horizontal", click(u"CheckBox3"), [](TArtImg& a) { a.ai_HorizontalMirror(); }},
      {"vertical", click(u"CheckBox4"), [](TArtImg& a) { a.ai_VerticalMirror(); }},
      {"both mirrors",
       [](TForm900& w, FormHarness&) {
         // Unlike two separate groups, these boxes combine: with both ticked, both mirrors are run
         // on the same fresh copy.
         FormHarness::Click(w, u"CheckBox4");
         FormHarness::Click(w, u"CheckBox3");
       },
       [](TArtImg& a) {
         a.ai_HorizontalMirror();
         a.ai_VerticalMirror();
       }},
      {"spray", bar(17, 30), [](TArtImg& a) { a.ai_Spray(30); }},
      {"pencil", bar(19, 20), [](TArtImg& a) { a.ai_PencilDrawing(255, 20); }},
      {"brush", bar(20, 3), [brush](TArtImg& a) { a.ai_MonoBrushDrawing(brush, clWhite, 3, 255, 255); }},
      {"brush colour OK", color(u"Panel6", true), [](TArtImg& a) { a.ai_MonoBrushDrawing(clRed, clWhite, 1, 255, 255); }},
      {"brush colour Cancel", color(u"Panel6", false),
       [brush](TArtImg& a) { a.ai_MonoBrushDrawing(brush, clWhite, 1, 255, 255); }},
      {"gradient", bar(23, 70), [](TArtImg& a) { a.ai_AddAlphaGradient(clBlack, clWhite, 70, gsRoundRect); }},
      {"gradient shape", [](TForm900& w, FormHarness&) { FormHarness::Choose(w, u"ComboBox2", 2); },
       [](TArtImg& a) { a.ai_AddAlphaGradient(clBlack, clWhite, 50, gsEllipse); }},
      {"gradient colour", color(u"Panel8", true), [](TArtImg& a) { a.ai_AddAlphaGradient(clBlack, clRed, 50, gsRoundRect); }},
      {"interlace", bar(25, 3), [](TArtImg& a) { a.ai_Interlaced(clBlack, 1, 3, 50); }},
      {"interlace colour", color(u"Panel10", true), [](TArtImg& a) { a.ai_Interlaced(clRed, 1, 1, 50); }},
      {"simple frame", bar(27, 5), [](TArtImg& a) { a.ai_AddSimpleFrame(5, 50, clBlack, gsRoundRect); }},
      {"frame colour", color(u"Panel11", true), [](TArtImg& a) { a.ai_AddSimpleFrame(20, 50, clRed, gsRoundRect); }},
      {"gradient frame", click(u"RadioButton5"),
       [](TArtImg& a) { a.ai_AddGradientFrame(20, 50, clBlack, clWhite, gsRoundRect, false); }},
      {"artistic frame", click(u"RadioButton6"),
       [](TArtImg& a) { a.ai_AddArtisticFrame(20, 50, gsRoundRect, ftAsphalt, false); }},
      {"custom, transposed, negative divisor", grid({u"0", u"2", u"0", u"0", u"1", u"0", u"-1", u"0", u"+3"}, u"-3"),
       [](TArtImg& a) { a.ai_CustomFilter({0, 2, 0, 0, 1, 0, -1, 0, 3}, -3); }},
      {"custom, divisor 00", grid({u"1", u"1", u"1", u"1", u"1", u"1", u"1", u"1", u"1"}, u"00"),
       [](TArtImg& a) { a.ai_CustomFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 1); }},
      {"custom, not an integer", grid({u"1", u"x", u"1", u"1", u"1", u"1", u"1", u"1", u"1"}, u"1", true),
       [](TArtImg&) {}},
  };
  const char16_t* common[] = {u"Antialias", u"Grayscale", u"Laplace", u"Invert", u"HiPass", u"Sharpen",
                              u"Soften", u"SoftenLess", u"FindEdges", u"EdgeEnhance", u"DraftOutlines", u"Chalk"};
  // Position i here belongs to caption i above and to button i + 1, so the two tables must be kept
  // in the same order.
  const std::function<void(TArtImg&)> commonCalls[] = {
      [](TArtImg& a) { a.ai_AntiAlias(); },  [](TArtImg& a) { a.ai_GrayScale(); },    [](TArtImg& a) { a.ai_Laplace(); },
      [](TArtImg& a) { a.ai_Invert(); },     [](TArtImg& a) { a.ai_HiPass(); },       [](TArtImg& a) { a.ai_Sharpen(); },
      [](TArtImg& a) { a.ai_Soften(); },     [](TArtImg& a) { a.ai_SoftenLess(); },   [](TArtImg& a) { a.ai_FindEdges(aiUp); },
      [](TArtImg& a) { a.ai_EdgeEnhance(); }, [](TArtImg& a) { a.ai_DraftOutlines(); }, [](TArtImg& a) { a.ai_Chalk(); }};
  for (int i = 0; i < 12; ++i) {
    // Checking the caption ties the button's number to its effect; other tests rely on number 4
    // being "Invert".
    EXPECT_EQ(W().SpeedButton(i + 1).Caption(), common[i]);
    cases.push_back({"common", click(u"SpeedButton" + DecimalText(i + 1)), commonCalls[i]});
  }

  ShowAndScan();
  TForm scratch;
  TArtImg expected{scratch, u"Expected"};
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // "Elvet" brings the controls back to their reset values, so a case does not inherit settings
    // from the one before it.
    FormHarness::Click(W(), u"BitBtn5");
    // Installed after the reset and again before the expected call, so both sides draw the same
    // random numbers from the start. Without the second call the expected noise or spray would
    // continue where the window stopped.
    SetRandomGenerator(Replayed());
    c.act(W(), fixture.harness);
    // The working copy is still the unedited picture after act, as effects go to the edited copy
    // only.
    expected.Picture().Assign(W().tmpimg.Picture());
    // The shifts are all zero, so this adds no colour change before the call being compared.
    expected.ai_ChangeRgb(0, 0, 0);
    SetRandomGenerator(Replayed());
    c.expected(expected);
    const TBitmap& edited = W().ArtImg1.Picture().Bitmap();
    const TBitmap& want = expected.Picture().Bitmap();
    // The sizes must agree before the loops, which read both pictures at the same coordinates.
    ASSERT_EQ(Size(W().ArtImg1.Picture()), Size(expected.Picture()));
    // Differences are counted so that a wrong effect gives one failure with a number instead of up
    // to 1200 for a 40 × 30 picture.
    int differ = 0;
    for (int y = 0; y < want.Height(); ++y)
      for (int x = 0; x < want.Width(); ++x) differ += edited.Pixel(x, y) != want.Pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(Screen->Cursor(), crDefault);
  }
  EXPECT_EQ(fixture.harness.Messages().back().text, u"Please use only integers!");
  EXPECT_EQ(W().Edit1.Text(), u"1");  // reset after "00" became "1"
  // An earlier case moved this bar to 5; the later resets have brought the label back to 20.
  EXPECT_EQ(W().ValueLabel(27).Caption(), u"[20]");
}

// The enabling tables of the emboss and frame groups, from their start state.
TEST_F(Form900Test, EmbossAndFrameEnabling) {
  // The effects panel is off until a picture has been scanned.
  ShowAndScan();
  auto enabled = [](std::initializer_list<const TWinControl*> controls) {
    std::vector<bool> result;
    for (const TWinControl* c : controls) result.push_back(c->Enabled());
    return result;
  };
  auto emboss = [&] { return enabled({&W().ScrollBar(10), &W().ScrollBar(11), &W().CheckBox1, &W().CheckBox2}); };
  auto frame = [&] { return enabled({&W().ComboBox4, &W().Panel11, &W().Panel12, &W().CheckBox5}); };
  EXPECT_EQ(emboss(), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(frame(), (std::vector<bool>{false, true, false, false}));
  // The rows are clicked in this order, each from the state the last one left. The simple emboss
  // comes last and ends with its first bar off, although that bar was on at the start: the start
  // state is not the state its own click produces.
  const std::pair<const char16_t*, std::vector<bool>> embossRows[] = {{u"RadioButton2", {true, false, false, true}},
                                                                      {u"RadioButton3", {false, true, true, false}},
                                                                      {u"RadioButton1", {false, false, true, false}}};
  for (const auto& [radio, row] : embossRows) {
    FormHarness::Click(W(), radio);
    EXPECT_EQ(emboss(), row);
  }
  // The last click returns to the simple frame, and here the result equals the start state.
  const std::pair<const char16_t*, std::vector<bool>> frameRows[] = {{u"RadioButton5", {false, true, true, true}},
                                                                     {u"RadioButton6", {true, false, false, true}},
                                                                     {u"RadioButton7", {false, false, false, true}},
                                                                     {u"RadioButton4", {false, true, false, false}}};
  for (const auto& [radio, row] : frameRows) {
    FormHarness::Click(W(), radio);
    EXPECT_EQ(frame(), row);
  }
}

// End to end on SANE's test backend: a solid white colour scan, "Invert", "Tárol" from the
// modification window: the book's photo, read back from the table file, is black and of
// the fitting rule's size.
TEST_F(Form900Test, SolidWhiteScanInvertedIntoTheBook) {
  // The backend stays loaded so that a leak report names it (see sane_leaks.supp).
  ASSERT_NE(dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE), nullptr) << SANE_TEST_BACKEND;
  // Declared in the test's scope so that the configuration files exist for as long as the library
  // may read them.
  const testing_support::TempDir config;
  // The configuration directory has to be set and filled before the library is started by the
  // showing below.
  setenv("SANE_CONFIG_DIR", config.path().c_str(), 1);
  std::ofstream(config.file("dll.conf")) << "test\n";
  std::ofstream(config.file("test.conf")) << "number_of_devices 1\ntest-picture \"Solid white\"\nmode Gray\ndepth 8\n"
                                             "resolution_min 1\nresolution_max 1200\nresolution_quant 1\nresolution 50\n"
                                             "geometry_min 0\ngeometry_max 200\ngeometry_quant 1\n"
                                             "tl_x 0\ntl_y 0\nbr_x 80\nbr_y 100\n";
  Form900->Twain1.SetSane(MakeLibSane());
  TQdbTable& books = fixture.Module().tbl_K_data;
  books.First();
  Form8->Show();
  W().Show();
  // The remaining steps need a source to choose, so the test stops here if the backend was not
  // found.
  ASSERT_GE(W().ComboBox5.Items().Count(), 1);
  W().ComboBox5.Choose(0);
  FormHarness::Click(W(), u"BitBtn1");
  // On failure the window's own first message is printed, which tells why the scan did not go
  // through.
  ASSERT_EQ(States(), kScanned) << (fixture.harness.Messages().empty() ? std::string() : Utf16ToUtf8(fixture.harness.Messages()[0].text));
  // The scan's size is read from the picture and not computed, because it depends on how the
  // backend turns its geometry and resolution into pixels.
  const auto [scanW, scanH] = Size(W().Imgscan.Picture());
  const TPoint work = FitSize(scanW, scanH, 204, 153);
  // The photo is fitted from the working copy's size, not from the scan's, so that both roundings
  // happen in the same order as in the window.
  const TPoint photo = FitSize(work.X, work.Y, 105, 105);
  FormHarness::Click(W(), u"SpeedButton4");
  FormHarness::Click(W(), u"BitBtn2");
  books.Post();
  // The real device is closed while the window that owns the scanner control still exists.
  W().Twain1.CloseDataSource();
  Application->DestroyForms();
  fixture.CloseModule();
  unsetenv("SANE_CONFIG_DIR");
  const std::unique_ptr<TBitmap> result = StoredPhoto();
  const TBitmap& stored = *result;
  EXPECT_EQ(stored.Width(), photo.X);
  EXPECT_EQ(stored.Height(), photo.Y);
  // All pixels are checked here, and the first wrong one stops the test and prints its position.
  for (int y = 0; y < stored.Height(); ++y)
    for (int x = 0; x < stored.Width(); ++x) ASSERT_EQ(stored.Pixel(x, y), clBlack) << x << ", " << y;
}

}  // namespace
