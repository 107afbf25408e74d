/*
 * Runs SQL conditions against relations held in memory, from source text through Prepare to either
 * Evaluate or the choice of an index and its key range. The range tests go on from the prepared
 * tree: CalculateFieldRatings rates its comparisons, CalculateIndexBounds turns the ratings into
 * bounds, and CalculateIndexRange and RangeCoversCondition judge what those bounds give. The
 * fixture's record is shared state: conditions read its current bytes, so a changed value shows in
 * the next evaluation or range. The test environment logs index items as text and the index
 * definitions read, and these logs grow until a test clears them.
 */
#include "engine/query/sql/trees/QdbSqlCondition.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/sql/parsing/QdbSqlScanner.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestImageRelation;
using testing_support::TestSqlEnvironment;

namespace {

const TQdbDataType* Int64Type() { return TQdbDataType::GetDataType(ctInt64, true, 6); }
// The limit of 20 characters matters to the bound tests: a literal of 20 letters fits the column
// unchanged, one of 21 is cut.
const TQdbDataType* TextType() {
  return TQdbDataType::GetStringType(ctWideString, true, 20, u"", 6);
}

const TQdbDataType* DateType() { return TQdbDataType::GetDataType(ctDate, true, 6); }

// Relation 1 with X, Y (Int64), S (text) and D (date) over a record image.
class SqlConditionTest : public ::testing::Test {
protected:
  // The record image is laid out by hand: X at byte 0, Y after one Int64, S after two and D after
  // the text. The order of the AddColumn calls gives the field numbers that index levels use, so X
  // is 1, Y is 2 and S is 3. A new column belongs at the end, or those numbers and offsets shift.
  SqlConditionTest() : t_(u"T", 1) {
    t_.AddColumn(u"X", Int64Type(), 0);
    t_.AddColumn(u"Y", Int64Type(), Int64Type()->GetDataSize());
    t_.AddColumn(u"S", TextType(), 2 * Int64Type()->GetDataSize());
    // X = 5 and Y = 2001 are the values the expectations rest on: Y just passes "Y > 2000", and a
    // join on X gives the key 5.
    Set(0, 5, Int64Type());
    Set(Int64Type()->GetDataSize(), 2001, Int64Type());
    // SetReference points the value at bytes of the record, so the setter that follows writes
    // straight into the image.
    TQdbDataValue text;
    TextType()->SetReference(text, record_.data() + 2 * Int64Type()->GetDataSize());
    TextType()->SetWideString(text, u"x");
    const int datePosition = 2 * Int64Type()->GetDataSize() + TextType()->GetDataSize();
    t_.AddColumn(u"D", DateType(), datePosition);
    TQdbDataValue date;
    DateType()->SetReference(date, record_.data() + datePosition);
    DateType()->SetDate(date, PackDate(2020, 12, 24));
    // The environment works on record_ itself, not on a snapshot: a test that sets X to null in
    // record_ sees the null in the next range it computes.
    environment_.Add(t_, record_);
  }

  // The position is a byte offset into record_, not a column number, and must be where a column of
  // that type begins.
  void Set(int position, int64_t n, const TQdbDataType* type) {
    TQdbDataValue field;
    type->SetReference(field, record_.data() + position);
    type->SetInteger(field, n);
  }

  // Pairs are a column number counted from 1 and a descending flag, outermost level first. The key
  // type and size are fixed for Int64 columns, so tests on text, 16-bit, 32-bit or record id
  // columns build their definitions themselves.
  static std::unique_ptr<TQdbSortDef> Index(std::vector<std::pair<int16_t, bool>> levels) {
    auto def = std::make_unique<TQdbSortDef>(u"i");
    for (auto [column, descending] : levels)
      def->AddLevel(TQdbSortItem{ctInt64, column, 9, descending});
    return def;
  }

  // The ratings of a prepared condition for relations 1 to Count.
  std::vector<TQdbTableRating> Ratings(TQdbSqlCondition& condition, int count = 1) {
    // The relation indexes must be filled in before the call, because ratings are calculated for
    // the relations listed here. The entry for relation n is at n - 1. The condition has to be
    // prepared first, since its tree is dereferenced and does not exist before Prepare.
    std::vector<TQdbTableRating> ratings(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ratings[size_t(i)].RltnIdx = TQdbRltnIdx(i + 1);
    CalculateFieldRatings(*condition.SearchCondition(), environment_.Context(), ratings);
    return ratings;
  }

  // How the range that source's ratings give index `index` of relation 1 covers source.
  TQdbRangeCover CoverOf(const char16_t* source, int16_t index) {
    // No variable list is set, so this helper is for sources without parameters.
    TQdbSqlCondition condition(source, environment_, context_, compile_);
    condition.Prepare(RltnIdxSetOf(1), 1, {});
    // The index is dictated instead of chosen by FindBestIndex, so a test can ask about the cover
    // of an index whatever the choice would have been.
    const TQdbIndexBounds bounds =
        CalculateIndexBounds(t_, *environment_.GetIndexDef(1, index), Ratings(condition)[0].FieldRatings);
    return RangeCoversCondition(*condition.SearchCondition(), environment_, t_, index, bounds);
  }

  // The index chosen for the condition on relation 1 and the items of its range ends.
  int16_t Choose(const std::u16string& source) {
    TQdbSqlCondition condition(source, environment_, context_, compile_);
    condition.Prepare(RltnIdxSetOf(1), 1, {});
    // Clearing the log after Prepare leaves just the items that this one choice makes, so callers
    // can compare the whole list.
    environment_.IndexItems.clear();
    // The item bytes are thrown away; tests read the text that the environment logs for them.
    std::array<uint8_t, 8> lower{}, upper{};
    return condition.FindBestIndexAndBounds(1, lower, upper);
  }

  // The relation and its record are declared before the environment that refers to them, so they
  // are destroyed after it.
  TestImageRelation t_;
  std::array<uint8_t, 256> record_{};
  TestSqlEnvironment environment_;
  TQplEvalContext& context_ = environment_.EvalContext;
  TQplCompileEnvironment& compile_ = environment_.CompileEnvironment;
};

TEST_F(SqlConditionTest, FiltersAndLocatesOnRecords) {
  TQdbSqlCondition condition(u"S = 'x' AND Y > 2000", environment_, context_, compile_);
  condition.Prepare(RltnIdxSetOf(1), 1, {});
  TQdbRltnIdxSet used;
  EXPECT_TRUE(condition.Evaluate(used));
  EXPECT_EQ(used, RltnIdxSetOf(1));
  std::array<uint8_t, 256> other = record_;
  TQdbDataValue y;
  Int64Type()->SetReference(y, other.data() + Int64Type()->GetDataSize());
  Int64Type()->SetInteger(y, 1999);
  // The second record stands in for relation 1 during this one call. Its Y is 1999, which fails "Y
  // > 2000", while record_ still holds 2001.
  EXPECT_FALSE(condition.Evaluate(1, other));
  EXPECT_TRUE(condition.Evaluate());  // the lending has ended

  TQdbSqlCondition empty(u"", environment_, context_, compile_);
  empty.Prepare(RltnIdxSetOf(1), 1, {});
  // The set still names relation 1 from the first condition, so finding it empty shows that
  // Evaluate replaces its content instead of adding to it.
  EXPECT_TRUE(empty.Evaluate(used));
  EXPECT_TRUE(RltnIdxSetIsEmpty(used));
}

TEST_F(SqlConditionTest, DatesInFiltersAndLocates) {
  // D is 24 December 2020 throughout. The second case therefore fails by equality alone and the
  // third holds by equality alone, so a text read as a neighbouring day would turn one of them
  // round.
  struct Case {
    const char16_t* Source;
    bool LocalFormats;
    bool Holds;
  } cases[] = {
      {u"D = DATE'2020-12-24'", false, true}, {u"D > '24.12.2020'", false, false},
      {u"D >= '2020.12.24'", true, true},     {u"D BETWEEN '2020-01-01' AND '2020-12-31'", false, true},
      {u"D IS NULL", false, false},
  };
  for (const auto& c : cases) {
    TQdbSqlCondition condition(c.Source, environment_, context_, compile_);
    TQdbPrepareOptions options;
    options.set(tpoLocalFormats, c.LocalFormats);
    condition.Prepare(RltnIdxSetOf(1), 1, options);
    EXPECT_EQ(condition.Evaluate(), c.Holds)
        << std::string(c.Source, c.Source + std::char_traits<char16_t>::length(c.Source));
  }
}

TEST_F(SqlConditionTest, ErrorsOfConditions) {
  TQdbSqlCondition broken(u"X = = 1", environment_, context_, compile_);
  try {
    broken.Prepare(RltnIdxSetOf(1), 1, {});
    // Reached only when Prepare throws nothing; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    // The code is that of ExpressionSyntaxError. The cast then makes sure that the parser's own
    // exception type does not get out, so callers have one kind of error to handle.
    EXPECT_EQ(e.Code(), 25);
    EXPECT_EQ(dynamic_cast<const ESqlParser*>(&e), nullptr);
  }
  // Prepare is left out on purpose: without a tree Evaluate must throw InvalidSearchCondition
  // instead of giving a truth value.
  TQdbSqlCondition unprepared(u"X = 1", environment_, context_, compile_);
  try {
    unprepared.Evaluate();
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 7);
  }
}

TEST_F(SqlConditionTest, RatingsOfComparisons) {
  // The bounds of one column are combined: "X > 3" alone rates 1 and "X <= 9" alone 2, but
  // together they close the range and rate 3. A negation is turned round first, so NOT (X < 5)
  // counts as X >= 5 with a lower bound of 5. NOT (X = 5) leaves two separate stretches of keys
  // and gives no rating.
  struct Case {
    const char16_t* Source;
    int16_t Rating;  // of X; 0: not rated
    bool Lower;
    bool Upper;
  } cases[] = {
      {u"X = 5", 4, true, true},          {u"X > 3 AND X <= 9", 3, true, true},
      {u"X >= 3", 2, true, false},        {u"X < 3", 1, false, true},
      {u"NOT (X < 5)", 2, true, false},   {u"NOT (X = 5)", 0, false, false},
      {u"X = 5 OR Y = 1", 0, false, false}, {u"3 < X", 1, true, false},
      {u"X BETWEEN 1 AND 9", 3, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Source, c.Source + std::char_traits<char16_t>::length(c.Source)));
    TQdbSqlCondition condition(c.Source, environment_, context_, compile_);
    condition.Prepare(RltnIdxSetOf(1), 1, {});
    const std::vector<TQdbTableRating> ratings = Ratings(condition);
    const auto& fields = ratings[0].FieldRatings;
    auto x = std::find_if(fields.begin(), fields.end(), [](auto& r) { return r.FieldNo == 1; });
    // A column that cannot be rated has no entry at all, rather than one with rating 0.
    if (c.Rating == 0) {
      EXPECT_EQ(x, fields.end());
      continue;
    }
    ASSERT_NE(x, fields.end());
    EXPECT_EQ(x->Rating, c.Rating);
    EXPECT_EQ(x->LowerBound != nullptr, c.Lower);
    EXPECT_EQ(x->UpperBound != nullptr, c.Upper);
  }
}

TEST_F(SqlConditionTest, TheBestIndexAndItsRange) {
  environment_.AddIndex(1, Index({{2, false}}));  // 0: Y
  environment_.AddIndex(1, Index({{1, false}}));  // 1: X
  // The equality on X rates 4 and "Y > 3" rates 1, so index 1 wins although index 0 comes first.
  // An equality gives the same key for both ends of the range.
  EXPECT_EQ(Choose(u"X = 5 AND Y > 3"), 1);
  EXPECT_EQ(environment_.IndexItems,
            (std::vector<std::u16string>{u"1: 5", u"2147483647: 5"}));
  EXPECT_EQ(Choose(u"Y > 3"), 0);
  // The range starts at 3 although the comparison excludes it, so records with Y = 3 are read and
  // the condition itself has to reject them.
  EXPECT_EQ(environment_.IndexItems.front(), u"1: 3");
  EXPECT_EQ(Choose(u"X = 5 OR Y = 1"), -1);
  EXPECT_EQ(Choose(u"S = 'x'"), -1);  // no index on S and none created
}

TEST_F(SqlConditionTest, TheRatingReadsNoIndexAfterOneNoneCanPass) {
  // Index 0 is X, 1 is Y, 2 is (X, X), 3 is (X, Y).
  environment_.AddIndex(1, Index({{1, false}}));
  environment_.AddIndex(1, Index({{2, false}}));
  environment_.AddIndex(1, Index({{1, false}, {1, false}}));
  environment_.AddIndex(1, Index({{1, false}, {2, false}}));
  const struct {
    const char16_t* condition;
    int16_t chosen;
    // A set, because what counts is which definitions were looked at, not how often or in what
    // order. For "Y = 2", index 0 begins with X and does not help, and index 1 serves fully, so 2
    // and 3 stay unread.
    std::set<int16_t> read;
  } cases[] = {
      // X alone: no index passes the first one, so the others are left unread.
      {u"X = 5", 0, {0}},
      // X and Y: only (X, Y) holds both; a repeated X is worth nothing more than one X.
      {u"X = 5 AND Y = 2", 3, {0, 1, 2, 3}},
      {u"Y = 2", 1, {0, 1}},
  };
  for (const auto& c : cases) {
    // The log also holds the reads of the previous case, so it is emptied before the index is
    // chosen.
    environment_.IndexDefsRead.clear();
    EXPECT_EQ(Choose(c.condition), c.chosen) << Utf16ToUtf8(c.condition);
    std::set<int16_t> read;
    for (auto [rltnIdx, indexNo] : environment_.IndexDefsRead) read.insert(indexNo);
    EXPECT_EQ(read, c.read) << Utf16ToUtf8(c.condition);
  }
}

TEST_F(SqlConditionTest, LevelsAfterARangeRunOverAllTheirKeys) {
  environment_.AddIndex(1, Index({{2, false}, {1, false}}));  // (Y, X)
  auto boundsOf = [&](const std::u16string& source) {
    TQdbSqlCondition condition(source, environment_, context_, compile_);
    condition.Prepare(RltnIdxSetOf(1), 1, {});
    const std::vector<TQdbTableRating> ratings = Ratings(condition);
    std::vector<std::u16string> texts;
    for (const auto& bound : CalculateIndexBounds(t_, *environment_.GetIndexDef(1, 0), ratings[0].FieldRatings).Expressions)
      texts.push_back(bound->SqlText());
    return texts;
  };
  // Y >= 3 ranges, so X = 5 cannot bound the items (3, 7) or (4, 1) away.
  const std::vector<std::u16string> ranged = boundsOf(u"Y >= 3 AND X = 5");
  // Two levels with two ends each: positions 0 and 1 are the start and end of Y, 2 and 3 those of
  // X. The size is asserted because the next lines index into the list.
  ASSERT_EQ(ranged.size(), 4u);
  EXPECT_EQ(ranged[0], u"3");
  EXPECT_NE(ranged[2], u"5");
  EXPECT_NE(ranged[3], u"5");
  // Y = 3 fixes the first level: then X bounds the second.
  const std::vector<std::u16string> fixed = boundsOf(u"Y = 3 AND X = 5");
  EXPECT_EQ(fixed[2], u"5");
  EXPECT_EQ(fixed[3], u"5");
}

TEST_F(SqlConditionTest, DescendingLevelsAndTemporaryIndexes) {
  environment_.AddIndex(1, Index({{1, true}}));
  EXPECT_EQ(Choose(u"X >= 3 AND X <= 9"), 0);
  // The lower bound of the comparison ends a descending level.
  EXPECT_EQ(environment_.IndexItems, (std::vector<std::u16string>{u"1: 9", u"2147483647: 3"}));

  // No index leads with Y and the environment does not create any yet, so nothing serves. Once
  // creation is switched on, the same condition gets a temporary index, which takes the next
  // number, 1.
  EXPECT_EQ(Choose(u"Y = 7"), -1);
  environment_.AutoCreateIndexes = true;
  EXPECT_EQ(Choose(u"Y = 7"), 1);
  EXPECT_EQ(environment_.IndexItems.back(), u"2147483647: 7");
}

TEST_F(SqlConditionTest, LikeRangesNeedALiteralStart) {
  auto text = std::make_unique<TQdbSortDef>(u"s");
  text->AddLevel(TQdbSortItem{ctWideString, 3, 41, false});
  environment_.AddIndex(1, std::move(text));
  // The pattern begins with the fixed letters "ab", so the range can start there. In '%ab' any
  // text may come first, which leaves no key to start from.
  EXPECT_EQ(Choose(u"S LIKE 'ab%'"), 0);
  EXPECT_EQ(environment_.IndexItems.front(), u"1: ab");
  EXPECT_EQ(Choose(u"S LIKE '%ab'"), -1);

  // A parameter pattern is looked at with the value it has when the range is asked for.
  TQdbSqlVariableList variables;
  TQdbSqlCondition condition(u"S LIKE :p", environment_, context_, compile_);
  // The list must be set before Prepare, which enters the parameter :p into it; the lookup below
  // relies on that.
  condition.SetVariables(&variables);
  condition.Prepare(RltnIdxSetOf(1), 1, {});
  TQdbSqlVariable& p = *variables.FindVariable(u"p");
  std::array<uint8_t, 8> lower{}, upper{};
  // One prepared condition is asked twice with different values and changes its answer from -1 to
  // 0, so the index choice must not be kept from one call to the next.
  for (const auto& [value, index] : {std::pair{u"%b", -1}, std::pair{u"b%", 0}}) {
    TQdbDataValue pattern;
    p.DataType()->SetWideString(pattern, value);
    p.SetValue(pattern, p.DataType());
    EXPECT_EQ(condition.FindBestIndexAndBounds(1, lower, upper), index);
  }
}

TEST_F(SqlConditionTest, ParametersTakeTheTypeOfTheColumnAndBoundTheRange) {
  environment_.AddIndex(1, Index({{1, false}}));
  TQdbSqlVariableList variables;
  TQdbSqlCondition condition(u"X BETWEEN :Kezd AND :Zar", environment_, context_, compile_);
  condition.SetVariables(&variables);
  condition.Prepare(RltnIdxSetOf(1), 1, {});
  for (const auto& [name, value] : {std::pair{u"Kezd", 1}, std::pair{u"Zar", 9}}) {
    TQdbSqlVariable& variable = *variables.FindVariable(name);
    // The source gives the parameters no type; Prepare takes it from X, the column they are
    // compared with. The type is used to build the values below, hence the assertion.
    ASSERT_NE(variable.DataType(), nullptr);
    EXPECT_EQ(variable.DataType()->ColumnType(), ctInt64);
    TQdbDataValue n;
    variable.DataType()->SetInteger(n, value);
    variable.SetValue(n, variable.DataType());
  }
  EXPECT_TRUE(condition.Evaluate());
  environment_.IndexItems.clear();
  std::array<uint8_t, 8> lower{}, upper{};
  EXPECT_EQ(condition.FindBestIndexAndBounds(1, lower, upper), 0);
  EXPECT_EQ(environment_.IndexItems, (std::vector<std::u16string>{u"1: 1", u"2147483647: 9"}));
}

TEST_F(SqlConditionTest, RatingsOfJoinsAndRangesReadInReverse) {
  TestImageRelation u(u"U", 2);
  u.AddColumn(u"C", Int64Type(), 0);
  std::array<uint8_t, 16> uRecord{};
  environment_.Add(u, uRecord);
  TQdbSqlCondition join(u"X = C AND C < 9", environment_, context_, compile_);
  join.Prepare(TQdbRltnIdxSet{}, 1, {});
  std::vector<TQdbTableRating> ratings = Ratings(join, 2);
  // "X = C" gives a rating to both relations: for relation 1 it restricts X by a column of 2, for
  // relation 2 it restricts C by a column of 1. "C < 9" concerns relation 2 alone.
  ASSERT_EQ(ratings[0].FieldRatings.size(), 1u);
  EXPECT_EQ(ratings[0].FieldRatings[0].JoinedRltnIdx, 2);
  EXPECT_EQ(ratings[0].FieldRatings[0].Rating, 4);
  ASSERT_EQ(ratings[1].FieldRatings.size(), 2u);  // joined to X, and alone below 9
  EXPECT_EQ(ratings[1].FieldRatings[0].JoinedRltnIdx, 1);
  EXPECT_EQ(ratings[1].FieldRatings[1].Rating, 1);

  // U read through its index on C: the join's equality survives the merge, and both ends
  // of the range are the current X.
  environment_.AddIndex(2, Index({{1, false}}));
  // Starts as true so that the check below proves that FindBestIndex sets the flag itself.
  bool reverse = true;
  // A reference, because FindBestIndex merges and sorts the ratings in place and the bounds are
  // then calculated from the merged list. Of the two ratings of C, the equality with 4 must
  // outlive "C < 9" with 1.
  std::vector<TQdbFieldRating>& onU = ratings[1].FieldRatings;
  EXPECT_EQ(FindBestIndex(environment_, u, onU, reverse), 0);
  EXPECT_FALSE(reverse);
  const auto joined = CalculateIndexBounds(u, *environment_.GetIndexDef(2, 0), onU);
  std::array<uint8_t, 8> item{};
  CalculateIndexInfo(environment_, u, 0, false, kIndexRangeEndRecNo, joined.Expressions, item);
  EXPECT_EQ(environment_.IndexItems.back(), u"2147483647: 5");

  // Read in reverse, the first item holds the end of the range.
  environment_.AddIndex(1, Index({{1, false}}));
  TQdbSqlCondition range(u"X >= 3 AND X <= 9", environment_, context_, compile_);
  range.Prepare(RltnIdxSetOf(1), 1, {});
  const std::vector<TQdbTableRating> onT = Ratings(range);
  const auto bounds = CalculateIndexBounds(t_, *environment_.GetIndexDef(1, 0), onT[0].FieldRatings);
  // Record number 1 asks for the first item in reading order. In reverse that is the highest key,
  // so it carries 9 and not 3.
  CalculateIndexInfo(environment_, t_, 0, true, 1, bounds.Expressions, item);
  EXPECT_EQ(environment_.IndexItems.back(), u"1: 9");
  // Relation 1 has just index 0, so number 7 cannot be opened and the call must throw instead of
  // making an item.
  EXPECT_THROW(CalculateIndexInfo(environment_, t_, 7, false, 1, bounds.Expressions, item), EQdbEngine);
}

}  // namespace

TEST_F(SqlConditionTest, ARangeHoldsOnlyEqualitiesOfWholeNumbersItsKeysDecide) {
  // U (relation 2): C (64-bit), H (16-bit) and W (text), each with an index of its own.
  TestImageRelation u(u"U", 2);
  const TQdbDataType* small = TQdbDataType::GetDataType(ctInt16, true, 6);
  u.AddColumn(u"C", Int64Type(), 0);
  u.AddColumn(u"H", small, Int64Type()->GetDataSize());
  u.AddColumn(u"W", TextType(), Int64Type()->GetDataSize() + small->GetDataSize());
  std::array<uint8_t, 64> uRecord{};
  environment_.Add(u, uRecord);
  environment_.AddIndex(2, Index({{1, false}}));
  auto byH = std::make_unique<TQdbSortDef>(u"h");
  byH->AddLevel(TQdbSortItem{ctInt16, 2, int16_t(small->GetDataSize()), false});
  environment_.AddIndex(2, std::move(byH));
  auto byW = std::make_unique<TQdbSortDef>(u"w");
  byW->AddLevel(TQdbSortItem{ctWideString, 3, int16_t(TextType()->GetDataSize()), false});
  environment_.AddIndex(2, std::move(byW));
  struct Case {
    const char16_t* source;
    int16_t index;
    TQdbRangeCover cover;
  };
  const auto byKeys = TQdbRangeCover::ByKeys, none = TQdbRangeCover::None;
  const Case cases[] = {
      {u"C = X", 0, byKeys},
      {u"X = C", 0, byKeys},
      {u"(C = X)", 0, byKeys},
      {u"C = X AND X < 9", 0, none},        // X < 9 is not decided by U's keys
      {u"C = X OR C = Y", 0, none},
      {u"NOT (C = X)", 0, none},
      {u"C >= X AND C <= X", 0, none},      // a closed range, not one fixed value
      {u"C = 5", 0, TQdbRangeCover::ByExactBounds},  // by its bound, not by a join
      {u"H = X", 1, none},                  // 64-bit values do not all fit 16 bits
      {u"W = S", 2, none},                  // texts: collations decide what keys are equal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    TQdbSqlCondition condition(c.source, environment_, context_, compile_);
    condition.Prepare(TQdbRltnIdxSet{}, 1, {});
    const std::vector<TQdbTableRating> ratings = Ratings(condition, 2);
    // The ratings of U are at position 1, as it is relation 2. They are not merged by
    // FindBestIndex here, since the case names its index.
    const TQdbIndexBounds bounds = CalculateIndexBounds(u, *environment_.GetIndexDef(2, c.index), ratings[1].FieldRatings);
    EXPECT_EQ(RangeCoversCondition(*condition.SearchCondition(), environment_, u, c.index, bounds), c.cover);
    if (c.cover != byKeys || c.index != 0) continue;
    // The keys decide only with a value: a null X would make the range the null keys, which
    // the equality never meets.
    std::array<uint8_t, 16> first{}, last{};
    EXPECT_TRUE(CalculateIndexRange(environment_, u, 0, bounds, first, last).FixedKnown);
    TQdbDataValue x;
    Int64Type()->SetReference(x, record_.data());
    // The null goes into the record while the bounds stay as they are. The same bound expressions
    // now give a null key, which shows that the values are read anew for each range.
    Int64Type()->SetNull(x);
    EXPECT_FALSE(CalculateIndexRange(environment_, u, 0, bounds, first, last).FixedKnown);
    // Later cases share this record and count on X being 5 again.
    Set(0, 5, Int64Type());
  }
}

TEST_F(SqlConditionTest, BothEndsOfARangeComeFromOneComputationOfAFixedLevel) {
  environment_.AddIndex(1, Index({{1, false}, {2, false}}));  // (X, Y)
  TQdbSqlCondition condition(u"X = 5 AND Y >= 3", environment_, context_, compile_);
  condition.Prepare(RltnIdxSetOf(1), 1, {});
  const TQdbIndexBounds bounds = CalculateIndexBounds(t_, *environment_.GetIndexDef(1, 0), Ratings(condition)[0].FieldRatings);
  // The equality fixes X to one value, while Y only has a lower bound, so the fixed levels end
  // after the first.
  EXPECT_EQ(bounds.FixedLevels, 1);
  environment_.IndexItems.clear();
  std::array<uint8_t, 8> first{}, last{};
  EXPECT_TRUE(CalculateIndexRange(environment_, t_, 0, bounds, first, last).FixedKnown);
  ASSERT_EQ(environment_.IndexItems.size(), 2u);
  // The range runs from (5, 3) to (5, highest Int64). Just a prefix of each item is compared; the
  // last 9 is the first digit of 9223372036854775807, the greatest 64-bit value.
  EXPECT_EQ(environment_.IndexItems[0].substr(0, 6), u"1: 5 3");
  EXPECT_EQ(environment_.IndexItems[1].substr(0, 15), u"2147483647: 5 9");
}

TEST_F(SqlConditionTest, ATextRangeHoldsItsComparisonsUnderTheColumnsCollation) {
  // On S (text of 20 characters): ascending over the whole column, descending, and over a key
  // shorter than the column.
  const int whole = TextType()->GetDataSize();
  // The loop adds the indexes in the order of the numbers used in the cases: 0 is the whole column
  // ascending, 1 descending, 2 the shortened key.
  for (const auto& [size, descending] : {std::pair{whole, false}, std::pair{whole, true}, std::pair{21, false}}) {
    auto def = std::make_unique<TQdbSortDef>(u"s");
    def->AddLevel(TQdbSortItem{ctWideString, 3, int16_t(size), descending});
    environment_.AddIndex(1, std::move(def));
  }
  struct Case {
    const char16_t* source;
    int16_t index;
    TQdbRangeCover cover;
  };
  // The condition must be covered as a whole. With "X = 5" added, the range on S still says
  // nothing about X, so the answer is None. NOT (S < 'a') means the same as S >= 'a', yet a
  // negation is not among the forms that are recognised, and neither is LIKE.
  const Case cases[] = {
      {u"S >= 'a' AND S <= 'b'", 0, TQdbRangeCover::ByExactBounds},
      {u"(S >= 'a') AND (S <= 'b')", 0, TQdbRangeCover::ByExactBounds},
      {u"S >= 'a'", 0, TQdbRangeCover::ByExactBounds},
      {u"S = 'a'", 0, TQdbRangeCover::ByExactBounds},
      {u"S > 'a'", 0, TQdbRangeCover::None},                    // the range holds the bound itself
      {u"'a' <= S", 0, TQdbRangeCover::None},                   // compared under the literal's type
      {u"S >= 'a' AND S >= 'b'", 0, TQdbRangeCover::None},      // one bound for two comparisons
      {u"S >= 'a' AND S <= 'b' AND X = 5", 0, TQdbRangeCover::None},
      {u"S >= 'a' OR S <= 'b'", 0, TQdbRangeCover::None},
      {u"NOT (S < 'a')", 0, TQdbRangeCover::None},
      {u"S LIKE 'a%'", 0, TQdbRangeCover::None},
      {u"S BETWEEN 'a' AND 'b'", 0, TQdbRangeCover::ByExactBounds},
      {u"S NOT BETWEEN 'a' AND 'b'", 0, TQdbRangeCover::None},
      {u"S >= 'a'", 1, TQdbRangeCover::None},                   // descending
      {u"S >= 'a'", 2, TQdbRangeCover::None},                   // a key of the first characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    EXPECT_EQ(CoverOf(c.source, c.index), c.cover);
  }
}

TEST_F(SqlConditionTest, TextBoundsAreExactOnlyAsTheColumnHoldsThem) {
  auto def = std::make_unique<TQdbSortDef>(u"s");
  def->AddLevel(TQdbSortItem{ctWideString, 3, int16_t(TextType()->GetDataSize()), false});
  environment_.AddIndex(1, std::move(def));
  struct Case {
    const char16_t* source;
    // Cases without the parameter leave this unused. An empty text is a value the column holds
    // unchanged and so is exact, unlike null.
    const char16_t* kezd;  // the parameter's value; nullptr: null
    bool exact;
  };
  const Case cases[] = {
      {u"S >= :Kezd AND S <= '2010.12.31'", u"2010.01.01", true},
      {u"S >= :Kezd AND S <= '2010.12.31'", u"", true},
      {u"S >= :Kezd AND S <= '2010.12.31'", nullptr, false},
      {u"S >= 'abcdefghijklmnopqrst'", nullptr, true},   // 20 characters: the whole column
      {u"S >= 'abcdefghijklmnopqrstu'", nullptr, false},  // cut to the column's 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    TQdbSqlVariableList variables;
    TQdbSqlCondition condition(c.source, environment_, context_, compile_);
    condition.SetVariables(&variables);
    condition.Prepare(RltnIdxSetOf(1), 1, {});
    // Sources made of literals enter no such variable, and the lookup then gives nullptr.
    if (TQdbSqlVariable* kezd = variables.FindVariable(u"Kezd")) {
      TQdbDataValue value;
      if (c.kezd == nullptr) kezd->DataType()->SetNull(value);
      else kezd->DataType()->SetWideString(value, c.kezd);
      kezd->SetValue(value, kezd->DataType());
    }
    const TQdbIndexBounds bounds =
        CalculateIndexBounds(t_, *environment_.GetIndexDef(1, 0), Ratings(condition)[0].FieldRatings);
    // The cover is the same for every case here, null and overlong bounds included, because it is
    // judged from the form of the condition. Whether the values allow the test to be left out is
    // known only from BoundsExact, once the range is computed.
    ASSERT_EQ(RangeCoversCondition(*condition.SearchCondition(), environment_, t_, 0, bounds),
              TQdbRangeCover::ByExactBounds);
    std::array<uint8_t, 64> first{}, last{};
    const TQdbIndexRangeFacts facts = CalculateIndexRange(environment_, t_, 0, bounds, first, last);
    // No comparison here is an equality, so no level is fixed and even a null bound leaves this
    // true.
    EXPECT_TRUE(facts.FixedKnown);
    EXPECT_EQ(facts.BoundsExact, c.exact);
  }
}

TEST_F(SqlConditionTest, AWholeNumberRangeHoldsItsComparisonsInEitherDirection) {
  environment_.AddIndex(1, Index({{1, false}}));              // X
  environment_.AddIndex(1, Index({{1, true}}));               // X descending
  environment_.AddIndex(1, Index({{1, false}, {2, false}}));  // (X, Y)
  struct Case {
    const char16_t* source;
    int16_t index;
    TQdbRangeCover cover;
  };
  const auto exact = TQdbRangeCover::ByExactBounds, none = TQdbRangeCover::None;
  // On (X, Y), "X = 5 AND Y BETWEEN 2 AND 4" is the range from (5, 2) to (5, 4), and every item in
  // it meets the condition. With "Y > 2" the range also starts at (5, 2), whose Y the comparison
  // rejects, so the whole condition has to be tested.
  const Case cases[] = {
      {u"X = 5", 0, exact},
      {u"X = -5", 0, exact},
      {u"X >= 3 AND X <= 9", 0, exact},
      {u"X BETWEEN 3 AND 9", 0, exact},
      {u"X BETWEEN 3 AND 9", 1, exact},
      {u"X >= 3", 1, exact},                 // a descending level ends at its lower bound
      {u"X = 5", 1, exact},
      {u"X = 5 AND Y >= 2", 2, exact},
      {u"X = 5 AND Y BETWEEN 2 AND 4", 2, exact},
      {u"X > 3", 0, none},                   // the range holds the bound itself
      {u"X < 9", 0, none},
      {u"X = 5 AND Y > 2", 2, none},         // one factor left tests the whole condition
      {u"X >= 3 AND Y = 2", 2, none},        // Y runs over all its keys after a range
      {u"X >= 3 AND X >= 4", 0, none},       // one bound for two comparisons
      {u"3 <= X", 0, none},                  // compared under the literal's type
      {u"X NOT BETWEEN 3 AND 9", 0, none},
      {u"X IN (3, 4)", 0, none},
      {u"X = 5 OR X = 6", 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    EXPECT_EQ(CoverOf(c.source, c.index), c.cover);
  }
}

TEST_F(SqlConditionTest, WholeNumberBoundsAreExactOnlyAsTheColumnHoldsThem) {
  // V (relation 2): N (32-bit) and R (a record id, whose null is zero), each with an index.
  TestImageRelation v(u"V", 2);
  const TQdbDataType* number = TQdbDataType::GetDataType(ctLongInt, true, 6);
  const TQdbDataType* recordId = TQdbDataType::GetDataType(ctRecordId, true, 6);
  v.AddColumn(u"N", number, 0);
  v.AddColumn(u"R", recordId, number->GetDataSize());
  std::array<uint8_t, 32> vRecord{};
  environment_.Add(v, vRecord);
  for (const auto& [column, type] : {std::pair{int16_t(1), number}, std::pair{int16_t(2), recordId}}) {
    auto def = std::make_unique<TQdbSortDef>(u"v");
    def->AddLevel(TQdbSortItem{uint8_t(type->ColumnType()), column, int16_t(type->GetDataSize()), false});
    environment_.AddIndex(2, std::move(def));
  }
  struct Case {
    const char16_t* source;
    int16_t index;
    TQdbRangeCover cover;
    // Independent of the cover, and both are needed before a test can be dropped. "N <= 9" has the
    // right form but no lower bound, so its range takes in null keys that the comparison does not
    // accept. The range on R has exact bounds, but its form is not covered.
    bool exact;
  };
  const auto byBounds = TQdbRangeCover::ByExactBounds, none = TQdbRangeCover::None;
  const Case cases[] = {
      {u"N >= 3 AND N <= 9", 0, byBounds, true},
      {u"N = 7", 0, byBounds, true},
      {u"N >= 3", 0, byBounds, true},
      {u"N <= 9", 0, byBounds, false},            // from the null keys up
      {u"R >= 1 AND R <= 9", 1, none, true},      // zero, the null, lies amid the keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)));
    TQdbSqlCondition condition(c.source, environment_, context_, compile_);
    condition.Prepare(RltnIdxSetOf(2), 1, {});
    const std::vector<TQdbTableRating> ratings = Ratings(condition, 2);
    const TQdbIndexBounds bounds = CalculateIndexBounds(v, *environment_.GetIndexDef(2, c.index), ratings[1].FieldRatings);
    EXPECT_EQ(RangeCoversCondition(*condition.SearchCondition(), environment_, v, c.index, bounds), c.cover);
    std::array<uint8_t, 16> first{}, last{};
    EXPECT_EQ(CalculateIndexRange(environment_, v, c.index, bounds, first, last).BoundsExact, c.exact);
  }
  // A 64-bit literal that 32 bits do not hold is refused before any range (rather than wrapped).
  for (const char16_t* source : {u"N = 4294967301", u"N >= -4294967301"}) {
    SCOPED_TRACE(std::string(source, source + std::char_traits<char16_t>::length(source)));
    TQdbSqlCondition condition(source, environment_, context_, compile_);
    EXPECT_THROW(condition.Prepare(RltnIdxSetOf(2), 1, {}), EQdbEngine);
  }
}
