#pragma once
// TStrings and TStringList: lists of texts with the classic comma-text rules (items are
// split at the delimiter and at blanks and control characters; a quoted item keeps
// them, two quotes inside quotes stand for one), "Name=Value" lines, change events and
// update brackets.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

class TStrings : public TPersistent {
public:
  virtual int Count() const = 0;
  virtual std::u16string Get(int index) const = 0;
  virtual void Put(int index, const std::u16string& s);
  virtual void Insert(int index, const std::u16string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::u16string& s);
  virtual int IndexOf(std::u16string_view s) const;

  // An object kept beside each item (not owned); nullptr by default.
  virtual TObject* Objects(int index) const { return nullptr; }
  virtual void PutObject(int index, TObject* object) {}
  int AddObject(const std::u16string& s, TObject* object);
  int IndexOfObject(const TObject* object) const;

  std::u16string operator[](int index) const { return Get(index); }
  void Append(const std::u16string& s) { Add(s); }
  void AddStrings(const TStrings& strings);
  void Move(int curIndex, int newIndex);
  void Exchange(int index1, int index2);
  bool Equals(const TStrings& strings) const;
  std::vector<std::u16string> ToVector() const;

  // Every line followed by a line break; setting splits at CR LF, CR or LF.
  std::u16string Text() const;
  void SetText(std::u16string_view text);
  // The items joined by the delimiter, quoted where needed.
  std::u16string DelimitedText() const;
  void SetDelimitedText(std::u16string_view text);
  // Delimited text with "," and "\"".
  std::u16string CommaText() const;
  void SetCommaText(std::u16string_view text);
  char16_t Delimiter = u',';
  char16_t QuoteChar = u'"';

  // "Name=Value" lines: the name part of a line (empty without "="), the value of the
  // first line of a name (ignoring case), setting a value (an empty value deletes it).
  std::u16string Names(int index) const;
  std::u16string ValueFromIndex(int index) const;
  std::u16string Values(std::u16string_view name) const;
  void SetValue(std::u16string_view name, const std::u16string& value);
  int IndexOfName(std::u16string_view name) const;

  // Update brackets: changes inside report one change at the end.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TStrings"; }

protected:
  virtual void SetUpdateState(bool updating) {}
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;

private:
  int updateCount_ = 0;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
public:
  TStringList() = default;
  int Count() const override { return static_cast<int>(items_.size()); }
  std::u16string Get(int index) const override;
  void Put(int index, const std::u16string& s) override;
  void Insert(int index, const std::u16string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::u16string& s) override;
  int IndexOf(std::u16string_view s) const override;
  TObject* Objects(int index) const override;
  void PutObject(int index, TObject* object) override;

  // Binary search of a sorted list: true when found; index is the place it is or would be.
  bool Find(std::u16string_view s, int& index) const;
  void Sort();
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;

  // Fired before and after every change (once around an update bracket).
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

  std::u16string ClassName() const override { return u"TStringList"; }

protected:
  void SetUpdateState(bool updating) override;
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override;
  virtual void Changing();
  virtual void Changed();

private:
  void CheckIndex(int index, int limit) const;
  std::vector<std::u16string> items_;
  std::vector<TObject*> objects_;  // parallel to items_
  bool sorted_ = false;
  bool caseSensitive_ = false;
};
