/*
 * Exercises the string list through its public calls: splitting and joining delimited text, line
 * breaks, name and value lines, change events, and sorted insertion with duplicates. Steps within
 * a test build on the list left by the steps before.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

using Lines = std::vector<std::u16string>;

// The cases cover blanks as separators, doubled quotes, empty items at the end and in the middle,
// and a quote left open.
TEST(TStrings, CommaTextSplitsAtBlanksAndCommasQuotesProtect) {
  struct Case {
    std::u16string text;
    Lines items;
  };
  const Case cases[] = {
      {u"a,b,c", {u"a", u"b", u"c"}},
      {u"a b, c", {u"a", u"b", u"c"}},
      {u"  \"a b\",\"c,d\"", {u"a b", u"c,d"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"a,", {u"a", u""}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"", {}},
      {u"\"unterminated", {u"unterminated"}},
  };
  TStringList list;
  for (const Case& c : cases) {
    // The same list serves all cases, so this also checks that old items are cleared, most plainly
    // for the empty text.
    list.SetCommaText(c.text);
    EXPECT_EQ(list.ToVector(), c.items) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(TStrings, CommaTextQuotesWhatNeedsIt) {
  TStringList list;
  for (auto s : {u"plain", u"two words", u"with,comma", u"q\"uote", u""}) list.Add(s);
  // The trailing comma is the empty last item; reading the text back must restore it.
  EXPECT_EQ(list.CommaText(), u"plain,\"two words\",\"with,comma\",\"q\"\"uote\",");
  TStringList back;
  back.SetCommaText(list.CommaText());
  EXPECT_EQ(back.ToVector(), list.ToVector());
  TStringList single;
  single.Add(u"");
  EXPECT_EQ(single.CommaText(), u"\"\"");
}

TEST(TStrings, TextAndValues) {
  TStringList list;
  list.SetText(u"one\r\ntwo\nthree\rfour");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), u"one\r\ntwo\r\nthree\r\nfour\r\n");
  // The break at the end makes no third item, so after City is deleted one line remains and Zip
  // lands at index 1.
  list.SetText(u"Name=Kiss\r\nCity=Győr\r\n");
  EXPECT_EQ(list.Values(u"city"), u"Győr");
  EXPECT_EQ(list.Names(0), u"Name");
  list.SetValue(u"City", u"");
  EXPECT_EQ(list.Count(), 1);
  list.SetValue(u"Zip", u"9000");
  EXPECT_EQ(list.Get(1), u"Zip=9000");
}

TEST(TStringList, ChangeEventsFireOnceAroundAnUpdate) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](TObject*) { ++changing; };
  list.OnChange = [&](TObject*) { ++changed; };
  list.Add(u"a");
  EXPECT_EQ(changed, 1);
  // Opening the bracket fires the second OnChanging; the three changes inside are silent, and
  // EndUpdate fires the second OnChange.
  list.BeginUpdate();
  list.Add(u"b");
  list.Add(u"c");
  list.Delete(0);
  EXPECT_EQ(changed, 1);
  list.EndUpdate();
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
}

TEST(TStringList, SortedFindAndDuplicates) {
  TStringList list;
  list.SetSorted(true);
  // "apple" is dropped because it equals "Apple" when case is ignored and dupIgnore is the
  // default; the first spelling stays.
  for (auto s : {u"pear", u"Apple", u"fig", u"apple"}) list.Add(s);
  EXPECT_EQ(list.ToVector(), (Lines{u"Apple", u"fig", u"pear"}));
  int index = -1;
  EXPECT_FALSE(list.Find(u"grape", index));
  EXPECT_EQ(index, 2);
  TObject tag;
  list.PutObject(1, &tag);
  // "cherry" goes in at index 1 and pushes "fig", with its tag, from 1 to 2.
  list.Add(u"cherry");  // objects move with their items
  EXPECT_EQ(list.Objects(2), &tag);
  EXPECT_EQ(list.IndexOfObject(&tag), 2);
  list.Duplicates = TDuplicates::dupError;
  EXPECT_THROW(list.Add(u"FIG"), EListError);
  EXPECT_THROW(list.Insert(0, u"x"), EListError);
  EXPECT_THROW(list.Get(4), EListError);
}
