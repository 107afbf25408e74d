/*
 * Definition commands are put together by hand, as a parser would leave them, and the storage
 * definitions and texts they yield are checked. A test fills a command or a column definition
 * through its Add and Set methods, then asks it for column or check definitions by zero-based
 * position. Expressions and conditions leave the command as source text through the two factory
 * hooks of services_, which log language and text in asked_ before a test factory builds the
 * object. The log thus shows which language was chosen and how the expression tree was written
 * out.
 */
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbExpressionDoubles.h"

namespace {

// Nullable unless told otherwise. The definition is returned by pointer, so a test can still set
// its size, parameter or expression before moving it into a command.
std::unique_ptr<TQdbSqlColumnDefinition> Column(std::u16string name, TQdbSqlType type,
                                                bool mayBeNull = true) {
  auto definition = std::make_unique<TQdbSqlColumnDefinition>(std::move(name), type);
  definition->SetMayBeNull(mayBeNull);
  return definition;
}

// Services whose factories record the languages and texts they were asked for.
class DefinitionTest : public ::testing::Test {
protected:
  // Both hooks capture this and read layout_ only when they are called. Each logs before it
  // delegates, so a request is on record even if the factory then raises.
  DefinitionTest() : services_(1) {
    services_.OnCreateCalculation = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
      // The source arrives as a view, so the log takes a copy that stays readable after the
      // caller's text is gone.
      asked_.push_back({kind, std::u16string(source)});
      return testing_support::TestCalculationFactory(layout_)(kind, source);
    };
    services_.OnCreateCondition = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
      asked_.push_back({kind, std::u16string(source)});
      return testing_support::TestConditionFactory(layout_)(kind, source);
    };
  }

  struct Asked {
    TQdbExpressionSyntax Kind;
    std::u16string Source;
  };
  // Declared ahead of services_, so the layout outlives the hooks that refer to it.
  testing_support::TestRecordLayout layout_;
  TQdbServices services_;
  std::vector<Asked> asked_;
};

// One column for each special case: NOT NULL, a sized string, a record id and an enumeration.
// CreateColumnDef counts from zero in the order the definitions were added, so 0 is a and 3 is k.
TEST_F(DefinitionTest, ColumnDefinitionsBecomeColumnsOfTheFiles) {
  TQdbSqlCreateTableCommand create(nullptr, u"t");
  create.AddColumnDefinition(Column(u"a", sqlInteger, false));
  auto b = Column(u"b", sqlVarChar);
  b->SetSize(30);
  create.AddColumnDefinition(std::move(b));
  auto n = Column(u"n", sqlAutoInc);  // UNIQUE given
  // The string parameter is read by column type. Here it is an index expression whose SQL brackets
  // are rewritten, so [Name] comes out as {Name} in IndexSpec.
  n->SetStringParam(u"[Name]");
  create.AddColumnDefinition(std::move(n));
  auto k = Column(u"k", sqlEnum);
  // For an enumeration the same parameter is the comma-separated item list; these three names give
  // an item count of 3.
  k->SetStringParam(u"red,green,blue");
  create.AddColumnDefinition(std::move(k));

  auto a = create.CreateColumnDef(0, services_);
  EXPECT_EQ(a->GetColumnType(), ctLongInt);
  EXPECT_FALSE(a->Nullable());
  auto text = create.CreateColumnDef(1, services_);
  EXPECT_EQ(text->GetColumnType(), ctString);
  EXPECT_TRUE(text->Nullable());
  EXPECT_EQ(static_cast<const TQdbStringType*>(text->DataType)->MaxLength(), 30);
  auto id = create.CreateColumnDef(2, services_);
  auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(id.get());
  // An assertion that ends the test, because the lines below dereference the cast's result.
  ASSERT_NE(recordId, nullptr);
  EXPECT_EQ(recordId->IndexSpec, u"{Name}");
  EXPECT_TRUE(recordId->GetUniqueIdInfo());
  auto enumeration = create.CreateColumnDef(3, services_);
  EXPECT_EQ(static_cast<const TQdbEnumType*>(enumeration->DataType)->GetItemCount(), 3);
  // Neither value was set above, so these are the defaults of a new CREATE TABLE command.
  EXPECT_EQ(create.Level(), 6);
  EXPECT_EQ(create.Capacity(), 1000000);
}

// The second argument of SetExpression tells a default (true) from a calculation that is kept up
// to date (false). Column c gets the default 5 and column d the calculation c times 2.
TEST_F(DefinitionTest, DefaultAndSetExpressionsBecomeSqlCalculations) {
  auto c = Column(u"c", sqlInteger);
  c->SetExpression(TQdbExpression::CreateLiteral(u"5", ctInt64), true);
  auto d = Column(u"d", sqlInteger);
  auto product = std::make_unique<TQdbTerm>(TQdbSimpleFactor::CreateColumnReference(u"c"));
  // A product is a chain of terms: the outer term holds the factor c and the nested one the factor
  // 2, which is written out as [c]*2.
  product->SetTerm(std::make_unique<TQdbTerm>(TQdbSimpleFactor::CreateLiteral(u"2", ctInt64)));
  d->SetExpression(std::make_unique<TQdbExpression>(std::move(product)), false);
  auto initial = c->CreateColumnDef(services_);
  auto updated = d->CreateColumnDef(services_);
  // One request for each column in the order of the two calls, so index 1 below belongs to d.
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[1].Kind, tesQarnuSQL);
  EXPECT_EQ(asked_[1].Source, u"[c]*2");
  EXPECT_FALSE(initial->CalculationPurposes() == updated->CalculationPurposes());
  // Only the calculation that is not a default carries the recompute flag; without the difference
  // a default would overwrite values that were entered later.
  EXPECT_NE(updated->Options & kColumnCalcRecomputed, 0u);
  EXPECT_EQ(initial->Options & kColumnCalcRecomputed, 0u);
  // The copy keeps the expression.
  TQdbSqlColumnDefinition copy(*d);
  EXPECT_EQ(copy.Expression()->SqlText(), u"[c]*2");
  EXPECT_FALSE(copy.ExpressionIsDefault());
}

TEST_F(DefinitionTest, ChecksCompileInTheLanguageOfTheLevel) {
  // Builds a new tree on each call, since SetSearchCondition takes ownership and the loop needs
  // one for either level.
  auto condition = [] {
    auto factor = std::make_unique<TQdbBooleanFactor>();
    factor->SetExpressionLeft(
        TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(u"a")));
    factor->SetExpressionRight(TQdbExpression::CreateLiteral(u"1", ctInt64));
    return TQdbSearchCondition::CreateFactor(std::move(factor));
  };
  for (int16_t level : {4, 6}) {
    TQdbSqlCreateTableCommand create(nullptr, u"t");
    // The level has to be set before CreateCheckDef, which picks the language from it.
    create.SetLevel(level);
    auto check = std::make_unique<TQdbSqlCheckConstraint>(u"c1");
    check->SetSearchCondition(condition());
    create.AddCheck(std::move(check));
    auto definition = create.CreateCheckDef(0, services_);
    EXPECT_EQ(definition->Name(), u"c1");
    // The log grows over both passes, hence back(). Level 4 asks for the engine language and
    // writes the column as ${a}, while level 6 asks for SQL and writes [a].
    EXPECT_EQ(asked_.back().Kind, level == 4 ? tesQarnuPL : tesQarnuSQL);
    EXPECT_EQ(asked_.back().Source, level == 4 ? u"${a} = 1" : u"[a] = 1");
  }
}

// An action pairs an old column name with a new definition, and what is present decides its
// meaning: x is only added, y has no definition and is dropped, z is redefined, and w gets the new
// name v with no new type.
TEST_F(DefinitionTest, AlterTableActionsAndTheEncryptionClause) {
  TQdbSqlAlterTableCommand alter(nullptr, u"t");
  alter.AddColumnAction(u"", Column(u"x", sqlInteger));
  alter.AddColumnAction(u"y", nullptr);
  auto z = Column(u"z", sqlChar);
  z->SetSize(10);
  alter.AddColumnAction(u"z", std::move(z));
  alter.AddColumnAction(u"w", Column(u"v", sqlNone));
  alter.AddConstraintNameToDelete(u"c1");
  ASSERT_EQ(alter.ColumnDefinitionCount(), 4);
  EXPECT_EQ(alter.GetOldColumnName(0), u"");
  EXPECT_EQ(alter.GetNewColumnName(1), u"");
  EXPECT_EQ(alter.GetNewColumnType(2), sqlChar);
  EXPECT_EQ(alter.GetNewColumnType(3), sqlNone);
  EXPECT_EQ(alter.GetNewColumnName(3), u"v");
  EXPECT_EQ(alter.GetDeletedConstraintName(0), u"c1");
  // Action 1 has no definition to build a column from, so the call must raise code 57; returning
  // normally is the failure.
  try {
    alter.CreateColumnDef(1, services_);
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 57);
  }

  EXPECT_FALSE(alter.EncryptionGiven());
  EXPECT_EQ(alter.EncryptionMethod(), temNone);
  // Setting the method to temNone leaves its value as it was, but counts as a clause given.
  // EncryptionGiven is what tells an explicit request for no encryption from silence.
  alter.SetEncryptionMethod(temNone);
  EXPECT_TRUE(alter.EncryptionGiven());
}

TEST_F(DefinitionTest, IndexCommands) {
  TQdbSqlCreateIndexCommand index(nullptr, u"t", u"i", false);
  // The flag means ascending. A descending column gets a minus sign before its braces, so a and b
  // become {a},-{b}.
  index.AddSortSpecification(std::make_unique<TQdbSqlSortSpecification>(u"a", true));
  index.AddSortSpecification(std::make_unique<TQdbSqlSortSpecification>(u"b", false));
  EXPECT_EQ(index.QdbIndexExpression(), u"{a},-{b}");
  // One command class serves both kinds of DROP; the index name decides which it is.
  EXPECT_TRUE(TQdbSqlDropCommand(nullptr, u"t", u"i").ForIndex());
  EXPECT_FALSE(TQdbSqlDropCommand(nullptr, u"t", u"").ForIndex());
}

}  // namespace
