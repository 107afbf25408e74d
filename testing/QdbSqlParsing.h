#pragma once
// Whole SQL texts into trees for tests: the text must end after what is read.
// Header-only: a test binary that uses it links engine_query_sql.
#include <memory>
#include <string>

#include "engine/query/sql/parsing/QdbSqlParser.h"

namespace testing_support {

inline std::unique_ptr<TQdbSearchCondition> ParseSqlCondition(std::u16string text) {
  TSqlParser parser;
  parser.SetStatementText(std::move(text));
  auto condition = parser.ParseCondition(nullptr);
  parser.ParseEnd();
  return condition;
}

inline std::unique_ptr<TQdbExpression> ParseSqlExpression(std::u16string text) {
  TSqlParser parser;
  parser.SetStatementText(std::move(text));
  parser.InitParsing(nullptr);
  auto expression = parser.ParseExpression();
  parser.ParseEnd();
  return expression;
}

}  // namespace testing_support
