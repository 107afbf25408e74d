#include "app/statistics/RangeForm.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/StatisticsWindows.h"

namespace {

using testing_support::FormHarness;
using testing_support::StatisticsSeed;
using testing_support::StatisticsWindows;
using Rows = std::vector<std::vector<std::u16string>>;

StatisticsSeed& Seed() {
  static StatisticsSeed seed = [] {
    StatisticsSeed s(2025);
    s.Generate(120, 2, 80);
    return s;
  }();
  return seed;
}

// The sums each family adds up, in the order of BAR, AR, ERT.
std::vector<std::u16string> Sums(const TRangeFormMember& member) {
  if (member.table == u"K_data") return {u"BAR", u"AR", u"ERT"};
  if (member.table == u"Szamla") return {u"SUMNETT", u"SUMAFA", u"SUMBR"};
  return {u"FSIZE"};
}

std::u16string Decimal(std::int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

class RangeFormTest : public ::testing::Test {
protected:
  RangeFormTest() : windows(Seed()) {}

  TCategoryRangeForm& Open(std::u16string_view className) {
    auto& form = windows.Form<TCategoryRangeForm>(className);
    FormHarness::Activate(form);
    return form;
  }
  // Types the bounds (10 texts, "" leaves an edit untouched) and presses "Elkészít".
  void Make(TCategoryRangeForm& form, const std::vector<std::u16string>& bounds) {
    for (std::size_t i = 0; i < bounds.size(); ++i)
      if (!bounds[i].empty()) FormHarness::Type(form, u"MaskEdit" + Decimal(static_cast<int>(i) + 1), bounds[i]);
    FormHarness::Click(form, form.Member().makeIsBitBtn1 ? u"BitBtn1" : u"BitBtn2");
  }
  // The rows the oracle expects for filled ranges (lower, upper as typed and as trimmed).
  Rows Expected(const TRangeFormMember& member, const std::vector<std::pair<std::u16string, std::u16string>>& ranges) {
    Rows rows;
    const std::vector<std::u16string> sums = Sums(member);
    for (const auto& [lower, upper] : ranges) {
      const auto totals =
          Seed().Range(member.table == u"K_all" ? u"K_All" : member.table, member.column, lower, upper,
                       member.kind == TRangeKind::Date, sums);
      std::vector<std::u16string> row{lower + u" - " + upper, Decimal(totals.count)};
      for (std::int64_t sum : totals.sums) row.push_back(Decimal(sum));
      while (row.size() < 5) row.push_back(u"");
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // Answers the result window: checks its caption and count, then closes it.
  void ExpectResult(const TRangeFormMember& member, const Rows& expected) {
    windows.harness.OnModal([&, expected](TForm& form) {
      std::int64_t count = 0;
      for (const auto& row : expected) count += std::stoll(Utf16ToUtf8(row[1]));
      EXPECT_EQ(FormHarness::Find<TLabel>(form, u"Label2").Caption(), Decimal(count));
      EXPECT_EQ(form.ClassName(), member.resultClass);
      FormHarness::Click(form, u"BitBtn1");
    });
  }

  StatisticsWindows windows;
};

TEST_F(RangeFormTest, EveryMemberWritesTheOraclesRowsInRangeOrderAndShowsItsResultWindow) {
  for (const TRangeFormMember& member : RangeFormMembers()) {
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(member.className)));
    TCategoryRangeForm& form = Open(member.className);
    const bool date = member.kind == TRangeKind::Date;
    // Ranges 1, 3 (overlapping 1), 4 (no record) and 5 (lower = upper); range 2 empty.
    const std::vector<std::u16string> typed =
        date ? std::vector<std::u16string>{u"20100101", u"20110630", u"", u"", u"20110101", u"20121231",
                                           u"19000101", u"19001231", u"20100315", u"20100315"}
             : std::vector<std::u16string>{u"0100", u"500", u"", u"", u"300", u"4000", u"9999990", u"9999999",
                                           u"0", u"0"};
    const Rows expected = Expected(
        member, date ? std::vector<std::pair<std::u16string, std::u16string>>{{u"2010.01.01", u"2011.06.30"},
                                                                             {u"2011.01.01", u"2012.12.31"},
                                                                             {u"1900.01.01", u"1900.12.31"},
                                                                             {u"2010.03.15", u"2010.03.15"}}
                     : std::vector<std::pair<std::u16string, std::u16string>>{
                           {u"0100", u"500"}, {u"300", u"4000"}, {u"9999990", u"9999999"}, {u"0", u"0"}});
    ASSERT_NE(expected[0][1], u"0");  // the generated rows fill the first range
    ExpectResult(member, expected);
    Make(form, typed);
    EXPECT_EQ(windows.StatRows(), expected);
    EXPECT_TRUE(windows.harness.Messages().empty());
    form.Close();
  }
}

}  // namespace
