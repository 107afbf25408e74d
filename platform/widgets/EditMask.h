#pragma once
// The edit-mask language of the mask edit, kept apart from any widget.
//
// A mask is "characters;save literals;blank". Characters: 0 a digit (required), 9 a digit,
// # a digit or sign, L a letter (required), l a letter, A a letter or digit (required),
// a a letter or digit, C any character (required), c any character, > upper case and <
// lower case from there on (<> neither), \ takes the next character as a literal, _ a
// blank literal, / the date separator, : the time separator; ! is accepted and has no
// effect here; anything else is a literal. A required place takes the same characters as
// its optional kind and must be filled before the edit is left, unless the whole text is
// blank (FirstMissing). "save literals" is 0 or 1 (default 1), "blank" the character shown
// in empty places (default "_").
//
// The display text holds one character per place: literals, typed characters and blanks.
// The text a program reads keeps the literals when they are saved, and gives empty
// places as spaces: the blank date of "9999.99.99;1; " reads "    .  .  ".
#include <string>
#include <string_view>
#include <vector>

class TEditMask {
public:
  explicit TEditMask(std::u16string_view mask = {});

  bool Empty() const { return places_.empty(); }
  int Length() const { return static_cast<int>(places_.size()); }
  bool SaveLiterals() const { return saveLiterals_; }
  char16_t Blank() const { return blank_; }

  bool IsLiteral(int place) const { return places_.at(static_cast<size_t>(place)).kind == Kind::Literal; }
  // Whether a character may stand in an editable place, and as what (case rules applied).
  bool Accepts(int place, char16_t c) const;
  char16_t Convert(int place, char16_t c) const;
  // The first editable place at or after `place` (at or before for Prev); -1 when none.
  int NextEditable(int place) const;
  int PrevEditable(int place) const;

  // How many places take typed characters, and whether every one of them takes digits only.
  int EditableCount() const;
  bool DigitsOnly() const;
  // The place after the last filled editable place of a display (0 when none is filled):
  // where typing goes on after the characters already typed.
  int FilledEnd(std::u16string_view display) const;

  // The first required place a display leaves blank (a blank, or a space where the place
  // takes no space); -1 when every required place is filled or no place is filled at all.
  int FirstMissing(std::u16string_view display) const;

  // The display of an empty edit.
  std::u16string BlankDisplay() const;
  // The text a program reads from a display.
  std::u16string TextFromDisplay(std::u16string_view display) const;
  // The display showing a text the program sets (literal places of a saved-literals text
  // are skipped over; characters an editable place refuses leave it blank).
  std::u16string DisplayFromText(std::u16string_view text) const;

private:
  enum class Kind { Literal, Digit, DigitOrSign, Letter, Alnum, Any };
  enum class Case { None, Upper, Lower };
  struct Place {
    Kind kind;
    bool required;
    char16_t literal;
    Case caseRule;
  };
  std::vector<Place> places_;
  bool saveLiterals_ = true;
  char16_t blank_ = u'_';
};
