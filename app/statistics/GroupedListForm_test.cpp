#include "app/statistics/GroupedListForm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/statistics/Form84.h"
#include "platform/rtl/Unicode.h"
#include "testing/StatisticsWindows.h"

namespace {

using testing_support::FormHarness;
using testing_support::StatisticsSeed;
using testing_support::StatisticsWindows;
using Rows = std::vector<std::vector<std::u16string>>;

std::u16string Decimal(std::int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

std::vector<std::u16string> SumColumns(TListKind kind) {
  if (kind == TListKind::Books) return {u"BAR", u"AR", u"ERT"};
  if (kind == TListKind::Invoices) return {u"SUMNETT", u"SUMAFA", u"SUMBR"};
  return {u"FSIZE"};
}

// The grid's rows, sorted (the statements ask for no order).
Rows GridRows(TDBGrid& grid) {
  Rows rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::vector<std::u16string> row;
    for (int c = 0; c < grid.ColumnCount(); ++c) row.push_back(grid.CellText(r, c));
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// What the oracle expects in the grid of a distribution member, sorted.
Rows ExpectedRows(const StatisticsSeed& seed, const TGroupedListMember& member) {
  const std::u16string table = member.table == u"K_all" ? u"K_All" : std::u16string(member.table);
  const std::u16string column(member.groupBy);
  const bool countOnly = member.filter.find(u"<>") == std::u16string_view::npos;
  Rows rows;
  for (const auto& [key, group] : seed.Distribution(table, {column}, SumColumns(member.kind))) {
    if (group.count == 0 || (!countOnly && key.empty())) continue;
    std::vector<std::u16string> row{key, Decimal(group.count)};
    for (const auto& sum : group.sums) row.push_back(sum ? Decimal(*sum) : u"");
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class DistributionTest : public ::testing::Test {
protected:
  static StatisticsSeed& Seed() {
    static StatisticsSeed seed = [] {
      StatisticsSeed s(77);
      s.Generate(150, 2, 90);
      return s;
    }();
    return seed;
  }
  DistributionTest() : windows(Seed()) {}
  TGroupedListForm& Show(std::u16string_view className) {
    auto& form = windows.Form<TGroupedListForm>(className);
    FormHarness::Activate(form);
    return form;
  }
  StatisticsWindows windows;
};

TEST_F(DistributionTest, EveryMemberListsTheOraclesGroupsUnderItsFilterAndCountsThem) {
  for (const TGroupedListMember& member : GroupedListMembers()) {
    if (member.kind == TListKind::Duplicates) continue;
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(member.className)));
    TGroupedListForm& form = Show(member.className);
    const Rows expected = ExpectedRows(Seed(), member);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(GridRows(form.DBGrid1), expected);
    EXPECT_EQ(form.Label2.Caption(), Decimal(static_cast<std::int64_t>(expected.size())));
    std::int64_t count = 0;
    for (const auto& row : expected) count += std::stoll(Utf16ToUtf8(row[1]));
    EXPECT_EQ(form.Totals()[0], count);
    EXPECT_EQ(form.DBGrid1.Titles()[1], u"Tárolva");
    form.Close();
  }
}

}  // namespace
