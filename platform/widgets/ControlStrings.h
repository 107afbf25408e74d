#pragma once
// The lines of a memo and the items of a list, kept by the control's widget.
#include <string>
#include <string_view>
#include <vector>

class TControlStrings {
public:
  virtual ~TControlStrings() = default;
  virtual int Count() const = 0;
  virtual std::u16string Get(int index) const = 0;
  virtual void Put(int index, const std::u16string& s) = 0;
  virtual void Insert(int index, const std::u16string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::u16string operator[](int index) const { return Get(index); }
  int Add(const std::u16string& s) {
    Insert(Count(), s);
    return Count() - 1;
  }
  int IndexOf(std::u16string_view s) const;
  std::vector<std::u16string> ToVector() const;
  void Assign(const std::vector<std::u16string>& lines);
  // Every line followed by CR LF; setting splits at CR LF, CR or LF.
  std::u16string Text() const;
  void SetText(std::u16string_view text);

protected:
  // Raises EListError for an index outside 0..limit-1.
  static void CheckIndex(int index, int limit);
};
