#pragma once
// The mask edit: an edit whose text follows an edit mask (see EditMask.h). Typing fills the
// editable places one by one and skips the literals; Backspace and Delete blank places;
// the text keeps its length. Without a mask it is a plain edit.
//
// A text the user changed cannot be left with a required place blank (unless the whole text
// is blank): leaving raises EDBEditError "Invalid input value.  Use escape key to abandon
// changes", shown by the standard error box, and the focus returns to the first place
// missing. Escape brings back the text the edit had when the focus arrived.
//
// A typed character the mask cannot take is not dropped silently: a message box
// ("Beviteli hiba:") says what the edit takes, naming it by its DisplayLabel. A click in the
// blank places after the typed characters puts the caret right after them, where typing
// goes on.
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/widgets/EditMask.h"
#include "platform/widgets/StdCtrls.h"

VOLUMICA_EXCEPTION(EDBEditError, Exception);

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

  // The name the edit's messages give it (the caption beside it); none by default.
  const std::u16string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::u16string_view value) { displayLabel_ = std::u16string(value); }

  // What typing, Backspace and Delete do at the cursor (the widget calls them). TypeChar
  // answers whether the character was taken; a refused one has been reported.
  bool TypeChar(char16_t c);
  void Backspace();
  void DeleteChar();
  // A click left the caret at `cursor` with nothing selected: past the characters typed it
  // moves back to right after them.
  void ClickedAt(int cursor);
  // Escape: the text of the focus's arrival again, when the user changed it since.
  void Reset();

  // Whether the user changed the text since the program last set it.
  bool Modified() const { return modified_; }
  // Raises EDBEditError when the user's text leaves a required place blank; the focus is
  // then given back to the edit at its first missing place.
  void ValidateEdit();

protected:
  // The name messages give the edit: its DisplayLabel here.
  virtual std::u16string MessageLabel() const { return displayLabel_; }
  // Tells the user what the edit refused, naming it: "Ár: csak számjegy írható be !" under
  // the caption "Beviteli hiba:".
  void Announce(std::u16string text) const;
  void DoEnter() override;
  void DoExit() override;

private:
  void ShowDisplay(const std::u16string& display, int cursor);
  bool BlankSelection();
  void Edited(const std::u16string& display, int cursor);
  void Refuse(char16_t c, bool full);
  std::u16string maskText_;
  std::u16string displayLabel_;
  TEditMask mask_;
  std::u16string enterDisplay_;
  bool modified_ = false;
  bool reEnter_ = false;  // the focus comes back after a refused exit
};
