#pragma once
// Test helpers for external tables: whole files as bytes, and all rows of a table written
// or read through the row interface in the engines' calling order.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/exchange/QdbExtTable.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

namespace exchange_testing {

using Rows = std::vector<std::vector<std::u16string>>;

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a Python script in the folder with the system's interpreter (which sees Debian's
// Python modules) and answers what it printed; a failing script fails the test.
inline std::string RunPython(const testing_support::TempDir& dir, const std::string& script) {
  WriteFileBytes(dir.file("script.py"), script);
  auto result = testing_support::RunCommand("cd " + testing_support::ShellQuote(dir.path()) +
                                            " && /usr/bin/python3 script.py 2>script.err");
  EXPECT_EQ(result.ExitCode, 0) << ReadFileBytes(dir.file("script.err"));
  return result.Output;
}

// Opens the table for writing (its columns declared already), appends the rows and closes it.
inline void WriteRows(TExternalTable& table, const Rows& rows) {
  table.SetWriting(true);
  table.Open();
  for (const auto& row : rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i) table.SetFieldString(static_cast<int>(i), row[i]);
    table.Post();
  }
  table.Close();
}

// Opens the table for reading and answers its rows (every column) and, when asked, the
// column names.
inline Rows ReadRows(TExternalTable& table, std::vector<std::u16string>* names = nullptr) {
  table.SetWriting(false);
  table.Open();
  if (names) {
    names->clear();
    for (int i = 0; i < table.ColumnCount(); ++i) names->push_back(table.GetColumnName(i));
  }
  Rows rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::u16string> row;
    for (int i = 0; i < table.ColumnCount(); ++i) row.push_back(table.GetFieldString(i));
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

}  // namespace exchange_testing
