/*
 * Runs whole SELECT statements against two small tables and compares the rows that come back, as
 * text, with the expected ones. The fixture defines the tables anew for each test, and Query takes
 * a statement to its result rows. Every statement has an ORDER BY, because the rows are compared
 * in sequence.
 */
#include "engine/query/sql/QdbQuery.h"

#include <gtest/gtest.h>

#include "testing/QdbSqlCatalogFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;
using testing_support::SqlRows;

// Authors (Id, Name, Country) and Books (Id, Title, Published, AuthorId, Price).
class QueryTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  QueryTest() {
    // Ids follow the order of the rows: Austen is 2, so Emma and Persuasion with AuthorId 2 are
    // hers. Nobody has no book and Orphan no author, which gives each outer join one row to keep.
    Define(u"Authors", {{u"Name", 't'}, {u"Country", 't'}},
           {{u"Jókai", u"HU"}, {u"Austen", u"UK"}, {u"Joyce", u"IE"}, {u"Nobody", N()}});
    Define(u"Books", {{u"Title", 't'}, {u"Published", 'i'}, {u"AuthorId", 'i'}, {u"Price", 'i'}},
           {{u"Emma", u"1815", u"2", u"300"},
            {u"Ulysses", u"1922", u"3", u"500"},
            {u"Kőszívű", u"1869", u"1", u"200"},
            {u"Persuasion", u"1817", u"2", N()},
            {u"Orphan", u"1900", N(), u"100"}},
           {{u"ByPublished", u"Published"}, {u"ByAuthor", u"AuthorId"}});
  }
};

TEST_F(QueryTest, SelectsColumnsOfOneTable) {
  EXPECT_EQ(Query(u"SELECT Title, Published FROM Books WHERE Published < 1870 ORDER BY Published"),
            (SqlRows{{u"Emma", u"1815"}, {u"Persuasion", u"1817"}, {u"Kőszívű", u"1869"}}));
}

}  // namespace

namespace {

TEST_F(QueryTest, JoinsKeepOrLoseUnmatchedRowsByTheJoinType) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // Four books have an author, so the inner join gives 4 rows, the left and right joins 5 each,
  // and the full join 4 + 1 + 1 = 6. A NULL title sorts first, and Jókai comes before Joyce, which
  // an order by character codes would reverse.
  const Case cases[] = {
      {u"SELECT Title, Name FROM Books B INNER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title",
       {{u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Persuasion", u"Austen"}, {u"Ulysses", u"Joyce"}}},
      {u"SELECT Title, Name FROM Books B LEFT OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title",
       {{u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Orphan", N()}, {u"Persuasion", u"Austen"},
        {u"Ulysses", u"Joyce"}}},
      {u"SELECT Name, Title FROM Books B RIGHT OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Name, Title",
       {{u"Austen", u"Emma"}, {u"Austen", u"Persuasion"}, {u"Jókai", u"Kőszívű"}, {u"Joyce", u"Ulysses"},
        {u"Nobody", N()}}},
      {u"SELECT Title, Name FROM Books B FULL OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title, Name",
       {{N(), u"Nobody"}, {u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Orphan", N()},
        {u"Persuasion", u"Austen"}, {u"Ulysses", u"Joyce"}}},
      {u"SELECT Title, Name FROM Books, Authors WHERE AuthorId = Authors.Id AND Country = 'UK' ORDER BY 1",
       {{u"Emma", u"Austen"}, {u"Persuasion", u"Austen"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql);
}

}  // namespace
