/*
 * Checks the row and column lists of the file table base through a subclass whose file operations
 * do nothing, and the default extension on plain names. No file is touched.
 */
#include "components/exchange/QdbExtTable.h"

#include <gtest/gtest.h>

namespace {

// The smallest concrete file table: the list handling is TFileTable's own.
class TListTable : public TFileTable {
public:
  int64_t Size() override { return 0; }
  int64_t Position() override { return 0; }
  void Open() override {}
  void Close() override {}
  void First() override {}
  void Next() override {}
  void Post() override {}
  void Flush() override {}
  bool Eof() override { return true; }
  int64_t RowNumber() override { return 0; }
};

TEST(TFileTable, SetFieldStringFillsTheIndexesBeforeIt) {
  TListTable table;
  // Setting index 5 on an empty row makes six entries: 0 to 4 are empty, and 6 is the first index
  // out of range.
  table.SetFieldString(5, u"s");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table.GetFieldString(i), u"");
  EXPECT_EQ(table.GetFieldString(5), u"s");
  EXPECT_THROW(table.GetFieldString(6), EListError);
}

TEST(TFileTable, AppendNeedsWritingModeAndEmptiesEveryColumn) {
  TListTable table;
  table.AddColumn(u"NEV", 1, 40);
  table.AddColumn(u"DB", 2, 0);
  try {
    // A new table is not in writing mode, so this must raise before the row is changed.
    table.Append();
    FAIL() << "Append while reading";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Must be in writing mode to append");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  table.SetWriting(true);
  // Puts a value in the row so that the Append after it has something to empty.
  table.SetFieldString(0, u"x");
  table.Append();
  EXPECT_EQ(table.GetFieldString(0), u"");
  EXPECT_EQ(table.GetFieldString(1), u"");
  EXPECT_EQ(table.ColumnCount(), 2);
  EXPECT_EQ(table.GetColumnName(1), u"DB");
  EXPECT_EQ(table.GetColumnType(0), 1);
  EXPECT_EQ(table.GetColumnWidth(0), 40);
}

TEST(AddDefaultExtension, OnlyNamesWithoutExtension) {
  EXPECT_EQ(AddDefaultExtension(u"/tmp/a", u".txt"), u"/tmp/a.txt");
  EXPECT_EQ(AddDefaultExtension(u"/tmp/a.csv", u".txt"), u"/tmp/a.csv");
  // The dot belongs to the directory, so the name itself has no extension.
  EXPECT_EQ(AddDefaultExtension(u"/tmp/x.d/a", u".txt"), u"/tmp/x.d/a.txt");
}

}  // namespace
