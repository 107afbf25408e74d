#pragma once
// The mask edit: an edit whose text follows an edit mask (see EditMask.h). Typing fills the
// editable places one by one and skips the literals; Backspace and Delete blank places;
// the text keeps its length. Without a mask it is a plain edit.
#include <string>
#include <string_view>

#include "platform/widgets/EditMask.h"
#include "platform/widgets/StdCtrls.h"

class TMaskEdit : public TCustomEdit {
public:
  TMaskEdit(TWinControl& parent, std::u16string_view name);

  const std::u16string& EditMask() const { return maskText_; }
  // Setting a mask keeps the text as far as the new mask takes it.
  void SetEditMask(std::u16string_view value);
  bool IsMasked() const { return !mask_.Empty(); }
  // The text as the program reads it: empty places are spaces, literals kept when saved.
  std::u16string Text() const override;
  void SetText(std::u16string_view value) override;
  // The text as displayed, blanks shown with the mask's blank character.
  std::u16string EditText() const;
  void Clear() override;

  // What typing, Backspace and Delete do at the cursor (the widget calls them).
  void TypeChar(char16_t c);
  void Backspace();
  void DeleteChar();

private:
  void ShowDisplay(const std::u16string& display, int cursor);
  bool BlankSelection();
  std::u16string maskText_;
  TEditMask mask_;
};
