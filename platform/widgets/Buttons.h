#pragma once
// Bitmap buttons and speed buttons. A speed button never takes the focus: clicking it
// leaves the focused control where it is (and runs no exit handler), as the original's.
#include <string>
#include <string_view>

#include "platform/widgets/Graphics.h"
#include "platform/widgets/StdCtrls.h"

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
public:
  TBitBtn(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  // A kind gives the button its result (bkOK: mrOk ...); bkClose closes the window.
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind value);
  TPicture& Glyph() { return glyph_; }
  void Click() override;

private:
  void ApplyGlyph();
  TBitBtnKind kind_ = bkCustom;
  TPicture glyph_;
};

class TSpeedButton : public TControl {
public:
  TSpeedButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  bool Flat() const;
  void SetFlat(bool value);
  TPicture& Glyph() { return glyph_; }
  // Buttons of one group (GroupIndex > 0, same parent) stay down one at a time.
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  bool Down() const;
  void SetDown(bool value);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value) { allowAllUp_ = value; }
  void Click() override;

protected:
  bool ClickOnMouseUp() const override { return false; }

private:
  void ApplyGlyph();
  TPicture glyph_;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
};
