#pragma once
// TForm900, the scanning window: lists the scanning devices, acquires one picture, keeps a
// working copy of at most 204 × 153 ("Eredeti kép"), shows the working copy with one image
// effect at a time ("Szerkesztett kép", a TArtImg) and stores the edited copy, fitted into
// 105 × 105, as the photo of the book window that opened it (the entry window TForm10 or the
// modification window TForm8, whose book then goes into edit state).
//
// Every effect control re-applies its group's effect to a fresh copy of the working copy, so
// effects never accumulate. The window's three states show in its buttons:
//   no device      "Beolvas" off, "Tárol" off, effects off
//   ready to scan  "Beolvas" on,  "Tárol" off, effects off
//   scanned        "Beolvas" off, "Tárol" on,  effects on
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/imaging/ArtImg.h"
#include "platform/scanner/VintaSoftTwain.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Grids.h"
#include "platform/widgets/StdCtrls.h"

class TForm900 : public TForm {
public:
  TForm900();

  TImage Imgscan{*this, u"Imgscan"};
  TLabel Label1{*this, u"Label1", u"Eredeti kép"};
  TImage tmpimg{*this, u"tmpimg"};
  TLabel Label2{*this, u"Label2", u"Szerkesztett kép"};
  TArtImg ArtImg1{*this, u"ArtImg1"};
  TImage Image2{*this, u"Image2"};
  TVintaSoftTwain Twain1{*this, u"Twain1"};
  TColorDialog ColorDialog1{*this, u"ColorDialog1"};

  TLabel Label3{*this, u"Label3", u"TWAIN"};
  TComboBox ComboBox5{*this, u"ComboBox5"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Beolvas"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Tárol"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Új"};
  TBitBtn BitBtn5{*this, u"BitBtn5", u"Elvet"};
  TBitBtn BitBtn4{*this, u"BitBtn4", u"Befejezés"};

  TLabel Label4{*this, u"Label4", u"Effektek"};
  TScrollBox ScrollBox1{*this, u"ScrollBox1"};
  TPanel Panel{ScrollBox1, u"Panel"};
  TGroupBox GroupBox1{Panel, u"GroupBox1", u"Adjustments"};
  TGroupBox GroupBox2{Panel, u"GroupBox2", u"Common Effects"};
  TGroupBox GroupBox3{Panel, u"GroupBox3", u"Blur"};
  TGroupBox GroupBox4{Panel, u"GroupBox4", u"Emboss"};
  TGroupBox GroupBox5{Panel, u"GroupBox5", u"Add Noise"};
  TGroupBox GroupBox6{Panel, u"GroupBox6", u"Transformations"};
  TGroupBox GroupBox7{Panel, u"GroupBox7", u"Pencil Drawing"};
  TGroupBox GroupBox8{Panel, u"GroupBox8", u"Mono Brush Drawing"};
  TGroupBox GroupBox9{Panel, u"GroupBox9", u"Add Alpha Gradient"};
  TGroupBox GroupBox10{Panel, u"GroupBox10", u"Interlaced"};
  TGroupBox GroupBox11{Panel, u"GroupBox11", u"Add Frame"};

  TStringGrid StringGrid1{GroupBox2, u"StringGrid1"};
  TEdit Edit1{GroupBox2, u"Edit1"};
  TRadioButton RadioButton1{GroupBox4, u"RadioButton1", u"Simple Emboss"};
  TRadioButton RadioButton2{GroupBox4, u"RadioButton2", u"RuggedRusty Emboss"};
  TRadioButton RadioButton3{GroupBox4, u"RadioButton3", u"Topographical Emboss"};
  TComboBox ComboBox1{GroupBox4, u"ComboBox1"};
  TCheckBox CheckBox1{GroupBox4, u"CheckBox1", u"IsColor"};
  TCheckBox CheckBox2{GroupBox4, u"CheckBox2", u"IsRusty"};
  TCheckBox CheckBox3{GroupBox6, u"CheckBox3", u"Horizontal"};
  TCheckBox CheckBox4{GroupBox6, u"CheckBox4", u"Vertical"};
  TPanel Panel6{GroupBox8, u"Panel6"};
  TPanel Panel7{GroupBox8, u"Panel7"};
  TComboBox ComboBox2{GroupBox9, u"ComboBox2"};
  TPanel Panel9{GroupBox9, u"Panel9"};
  TPanel Panel8{GroupBox9, u"Panel8"};
  TPanel Panel10{GroupBox10, u"Panel10"};
  TRadioButton RadioButton4{GroupBox11, u"RadioButton4", u"Simple"};
  TRadioButton RadioButton5{GroupBox11, u"RadioButton5", u"Gradient"};
  TRadioButton RadioButton6{GroupBox11, u"RadioButton6", u"Artistic"};
  TRadioButton RadioButton7{GroupBox11, u"RadioButton7", u"Bitmap"};
  TComboBox ComboBox3{GroupBox11, u"ComboBox3"};
  TPanel Panel11{GroupBox11, u"Panel11"};
  TPanel Panel12{GroupBox11, u"Panel12"};
  TComboBox ComboBox4{GroupBox11, u"ComboBox4"};
  TCheckBox CheckBox5{GroupBox11, u"CheckBox5", u"Feathering"};

  // ScrollBar1 … ScrollBar28 and SpeedButton1 … SpeedButton14, by their number.
  TScrollBar& ScrollBar(int number) { return *bars_.at(number - 1).bar; }
  // The "[value]" label beside a scroll bar.
  TLabel& ValueLabel(int number) { return *bars_.at(number - 1).value; }
  TSpeedButton& SpeedButton(int number) { return *buttons_.at(number - 1); }

  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender);
  void BitBtn4Click(TObject* sender);
  void BitBtn5Click(TObject* sender);
  void Twain1PostScan(TObject* sender, int flag);

  // The working copy back on the edited copy, in 24 bits.
  void ResetEditedImage();
  // The working copy from the scan: the scan itself, or fitted into 204 × 153.
  void MakeWorkingCopy();

private:
  struct TValueBar {
    std::unique_ptr<TScrollBar> bar;
    std::unique_ptr<TLabel> value;
    int reset = 0;
  };
  // A group's effect on the edited copy, run under the hourglass after the reset to the
  // working copy (nothing while the controls are being reset).
  void Apply(void (TForm900::*effect)());
  void ApplyRgb();
  void ApplyContrast();
  void ApplyBrightness();
  void ApplySaturation();
  void ApplyPosterize();
  void ApplySolarize();
  void ApplyCommon();
  void ApplyCustomFilter();
  void ApplySimpleBlur();
  void ApplyGaussianBlur();
  void ApplySplitBlur();
  void ApplyEmboss();
  void ApplyMonoNoise();
  void ApplyColorNoise();
  void ApplyMosaic();
  void ApplyMirrors();
  void ApplySpray();
  void ApplyPencil();
  void ApplyBrush();
  void ApplyGradient();
  void ApplyInterlace();
  void ApplyFrame();
  void EmbossEnabling();
  void FrameEnabling();
  // The frame choice's enabling table, then the frame.
  void FrameClick();
  // A group's effect again: the frame through FrameClick, any other through Apply.
  void Reapply(void (TForm900::*effect)());
  void ResetGrid();
  // Places the controls: the top bar, the pictures on the left, the effect groups scrolling on
  // the right.
  void LayOut();
  // The "[value]" labels of the scroll bars.
  void ShowValues();
  // The colour dialog over a colour box, then its group's effect.
  void PickColor(TPanel& box, void (TForm900::*effect)());
  void ResetControls();
  // Button states from the device's start ("Új" and show): false when it did not start.
  bool StartDevice();
  void SetScanned(bool scanned);
  int Value(int bar) { return ScrollBar(bar).Position(); }
  std::uint8_t Byte(int bar) { return static_cast<std::uint8_t>(ScrollBar(bar).Position()); }

  std::vector<TValueBar> bars_;
  std::vector<std::unique_ptr<TSpeedButton>> buttons_;
  std::vector<std::unique_ptr<TLabel>> captions_;
  TSpeedButton* commonClicked_ = nullptr;
  bool resetting_ = false;
};

extern TForm900* Form900;
