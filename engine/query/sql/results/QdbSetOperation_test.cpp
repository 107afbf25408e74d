/*
 * Runs set operations as SQL text over two small tables and compares the rows, or the error code
 * for sides that cannot be combined. Both tests walk through a list of cases, and the rows they
 * expect follow directly from the data defined in the fixture's constructor.
 */
#include "engine/query/sql/results/QdbSetOperation.h"

#include <gtest/gtest.h>

#include "engine/query/sql/commands/QdbStatement.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

// Books and Wishes share "Emma" (twice among the books) and a row without a title.
class SetOperationTest : public ::testing::Test, public SqlSessionFixture {
protected:
  SetOperationTest() {
    // The second "Emma" shows whether duplicates go, and the row without a title whether two NULLs
    // count as equal.
    Define(u"Books", {{u"Title", 't'}, {u"Pages", 'i'}},
           {{u"Emma", u"400"}, {u"Odes", u"80"}, {u"Emma", u"400"}, {N(), u"10"}});
    Define(u"Wishes", {{u"Name", 't'}, {u"Pages", 'i'}}, {{u"Emma", u"400"}, {u"Walden", u"300"}, {N(), u"10"}});
  }
};

TEST_F(SetOperationTest, CombinesTwoQueries) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // Every case with more than one expected row has an ORDER BY, so no case relies on record order.
  // UNION ALL keeps all 4 + 3 = 7 rows.
  const Case cases[] = {
      {u"SELECT Title, Pages FROM Books UNION SELECT Name, Pages FROM Wishes ORDER BY 1",
       {{N(), u"10"}, {u"Emma", u"400"}, {u"Odes", u"80"}, {u"Walden", u"300"}}},
      {u"SELECT Title FROM Books UNION ALL SELECT Name FROM Wishes ORDER BY 1 DESC",
       {{u"Walden"}, {u"Odes"}, {u"Emma"}, {u"Emma"}, {u"Emma"}, {N()}, {N()}}},
      {u"SELECT Title, Pages FROM Books EXCEPT SELECT Name, Pages FROM Wishes", {{u"Odes", u"80"}}},
      {u"SELECT Title, Pages FROM Books INTERSECT SELECT Name, Pages FROM Wishes ORDER BY 1",
       {{N(), u"10"}, {u"Emma", u"400"}}},
      {u"SELECT Title FROM Books WHERE Pages > 100 UNION SELECT Name FROM Wishes WHERE Pages > 100 ORDER BY 1",
       {{u"Emma"}, {u"Walden"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql) << Text(services.LastErrorMsg());
}

TEST_F(SetOperationTest, RefusesSidesThatDoNotMatch) {
  struct Case {
    const char16_t* sql;
    int16_t code;
  };
  const Case cases[] = {
      {u"SELECT Title, Pages FROM Books UNION SELECT Name FROM Wishes", 57},
      {u"SELECT Title FROM Books UNION SELECT Pages FROM Wishes", 44},
      {u"SELECT Title FROM Books EXCEPT ALL SELECT Name FROM Wishes", 187},
  };
  for (const Case& c : cases) {
    auto statement = LanguageServices().CreateStatement(catalog);
    // The text itself must be accepted: the refusal is expected from Prepare.
    ASSERT_EQ(statement->SetText(c.sql).Number(), 0) << Text(c.sql);
    EXPECT_LT(statement->Prepare().Number(), 0) << Text(c.sql);
    EXPECT_EQ(services.LastErrorCode(), c.code) << Text(c.sql);
    // A refused Prepare must not leave its temporary result table behind.
    EXPECT_EQ(TemporaryRelations(), 0) << Text(c.sql);
  }
}

}  // namespace
