#pragma once
// The word cutting of the older full-text index (the one held in a relation column): which
// characters make words, and a scanner that cuts a text into words, optionally reading it as
// HTML (tags skipped, character entities decoded into the words).
//
// Word characters: every character above U+00FF, the letters A-Z and a-z, the Latin-1
// letters 138, 140, 154, 156, 159, 181, 192-214, 216-246 and 248-255, and the extra
// characters the index names.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

bool IsFullTextWordChar(char16_t c, std::u16string_view extendedChars);

// The character an HTML entity name (between "&" and ";") stands for:
//   "#" and a decimal number: that code; a code beyond U+FFFF or no number gives "?".
//   a letter + "uml" (A O U a o u: the umlaut), + "ring" (A a), + "slash" (O c o),
//   + "tilde" (N n), + "acute", "grave" or "circ" (the vowels A E I O U a e i o u): the
//   accented letter; any other letter gives the letter itself.
//   two letters + "lig": AE, ae and sz give their ligature, other forms beginning with A, a
//   or s give 0, any other the first letter.
//   "copy", "amp", "quot", "lt", "gt", "reg", "trade", "nbsp" (a blank); any other name "?".
char16_t DecodeHtmlEntity(std::u16string_view name);

class TWordCutter {
public:
  using TAddWord = std::function<void(const std::u16string& word)>;

  TWordCutter(std::u16string extendedChars, bool html);

  // Cuts text into words and hands each to addWord. In HTML mode "<" up to ">" is skipped
  // (also across texts: a tag may continue in the next one) and "&name;" inside or before a
  // word adds its character to the word when that is a word character, else ends the word.
  // A text's end ends its last word.
  void Scan(std::u16string_view text, const TAddWord& addWord);

private:
  enum class TState { Skip, Read, Html, Entity };

  bool IsWordChar(char16_t c) const { return IsFullTextWordChar(c, extendedChars_); }
  void EndWord(const TAddWord& addWord);

  std::u16string extendedChars_;
  bool html_;
  TState state_ = TState::Skip;
  std::u16string word_;
  std::u16string entity_;
};
