/*
 * Checks, calculated columns and cursor filters are created through the installed language
 * services and evaluated on record images held in memory. The fixture lays out one relation,
 * registers it with the record and catalogue doubles, installs the SQL layer's services and wires
 * a session's factories to them. Tests then follow the same path as storage code: create from
 * text, prepare for relation 1, then evaluate. The installed services are global state, so the
 * fixture removes them when it ends.
 */
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlRecordDoubles.h"
#include "testing/QplRecordDoubles.h"

using testing_support::TestImageRelation;
using testing_support::TestRecordCatalog;
using testing_support::TestSqlEnvironment;

namespace {

// The column layout and the tests' own reads and writes go through these four types, which keeps
// both in agreement about the image.
const TQdbDataType* Text() { return TQdbDataType::GetStringType(ctWideString, true, 20, u"", 6); }
const TQdbDataType* Int() { return TQdbDataType::GetDataType(ctInt64, true, 6); }
const TQdbDataType* Date() { return TQdbDataType::GetDataType(ctDate, true, 6); }
const TQdbDataType* Time() { return TQdbDataType::GetDataType(ctTime, true, 6); }

// The catalogue's views for the engine language: its relations by name, and the record
// access of the SQL binding for every accessor set.
class Adapters : public TQplCatalogAdapters {
public:
  Adapters(TestRecordCatalog& catalog, TestSqlEnvironment& records)
      : catalog_(catalog), records_(records) {}
  TQplCatalogLink& CatalogLink(TQdbCatalog&) override { return catalog_; }
  TQplRecordAccess* RecordAccess(TQdbAccessorSet*) override { return &records_; }

private:
  TestRecordCatalog& catalog_;
  TestSqlEnvironment& records_;
};

// A session whose factories come from the SQL layer's services, over relation 1 "KONYV"
// (CIM, KEV, DATUM, IDO) with one record image, as the storage and catalogue layers see it:
// conditions and calculations through the foundation's interfaces only.
class SqlLanguageServicesTest : public ::testing::Test {
protected:
  SqlLanguageServicesTest() : konyv_(u"KONYV", 1) {
    int position = 0;
    for (const auto& [name, type] : {std::pair{u"CIM", Text()}, std::pair{u"KEV", Int()},
                                     std::pair{u"DATUM", Date()}, std::pair{u"IDO", Time()}}) {
      // The columns lie one after another: each starts where the data of the one before it ends.
      // The same positions go to the relation and to columns_, which Record and the catalogue
      // double use.
      konyv_.AddColumn(name, type, position);
      columns_.push_back({name, type, position});
      position += type->GetDataSize();
    }
    records_.Add(konyv_, record_);
    catalog_.AddRelation(u"KONYV", columns_, record_.size());
    // Has to come before the first LanguageServices() call below, which fetches what is installed
    // here.
    InstallLanguageServices(&services_);
    TQdbLanguageServices& installed = LanguageServices();
    // The double is no TQdbCatalog, so this reference may only be passed along; using it as a
    // catalogue would be undefined.
    TQdbCatalog& catalog = *reinterpret_cast<TQdbCatalog*>(&catalog_);  // seen by the adapters only
    environment_ = installed.CreateDbEnvironment(installed.GetQplLibrary(), catalog);
    context_ = installed.CreateContext(installed.GetQplLibrary(), nullptr);
    interpreter_ = installed.CreateInterpreter();
    // The compiler is built on the environment, so that must exist first.
    compiler_ = installed.CreateCompiler(environment_.get());
    // The session decides the language by level and text; this hook only maps the kind to a
    // factory. The engine language also needs the interpreter and compiler, while SQL makes do
    // with context and environment.
    session_.OnCreateCondition = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
      TQdbLanguageServices& services = LanguageServices();
      return kind == tesQarnuPL ? services.CreateQplCondition(source, *interpreter_, *compiler_,
                                                              *context_, *environment_)
                                : services.CreateSqlCondition(source, *context_, *environment_);
    };
    session_.OnCreateCalculation = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
      TQdbLanguageServices& services = LanguageServices();
      return kind == tesQarnuPL ? services.CreateQplCalculation(source, *interpreter_, *compiler_,
                                                                *context_, *environment_)
                                : services.CreateSqlCalculation(source, *context_, *environment_);
    };
    // Needs columns_ filled, as Record finds each field by its position. This is the current
    // record: x, 2001, 24 December 2020, 10:30.
    Record(record_, u"x", 2001, PackDate(2020, 12, 24), TryEncodeTimeMs(10, 30, 0, 0));
  }
  // The body runs before the members are destroyed, so the global pointer is cleared while
  // services_ still exists.
  ~SqlLanguageServicesTest() override { InstallLanguageServices(nullptr); }

  // Writes the four columns of a record image.
  void Record(std::span<uint8_t> record, std::u16string_view cim, int64_t kev, int32_t datum,
              int32_t idoMs) {
    std::array<TQdbDataValue, 4> fields;
    for (size_t i = 0; i < fields.size(); ++i)
      columns_[i].Type->SetReference(fields[i], record.data() + columns_[i].Position);
    Text()->SetWideString(fields[0], cim);
    Int()->SetInteger(fields[1], kev);
    Date()->SetDate(fields[2], datum);
    Time()->SetTime(fields[3], MillisecondsToTime(idoMs));
  }

  // A cursor's filter: prepared for KONYV alone, evaluated on the current record.
  bool Filter(std::u16string_view source, TQdbPrepareOptions options = {}) {
    auto filter = LanguageServices().CreateContextCondition(source, *context_, *environment_);
    // Preparation compiles the text against the relations in the set and must precede Evaluate,
    // which takes no image and so reads the current record.
    filter->Prepare(RltnIdxSetOf(1), 1, options);
    return filter->Evaluate();
  }

  TestImageRelation konyv_;
  std::vector<TestRecordCatalog::Column> columns_;
  std::array<uint8_t, 128> record_{};
  TestSqlEnvironment records_;
  TestRecordCatalog catalog_;
  // The order of these members matters: the adapters take the two doubles, the services take the
  // adapters, and the objects made from the services are declared later so that they are destroyed
  // first.
  Adapters adapters_{catalog_, records_};
  TQdbSqlLanguageServices services_{adapters_, records_};
  std::unique_ptr<TQplDbEnvironment> environment_;
  std::unique_ptr<TQplContext> context_;
  std::unique_ptr<TQplInterpreter> interpreter_;
  std::unique_ptr<TQplCompiler> compiler_;
  TQdbServices session_{1};
};

TEST_F(SqlLanguageServicesTest, ChecksAndCalculatedColumnsByTableLevel) {
  // Level 4 means the engine language. At level 5 SQL is the rule, but a leading @ still selects
  // the engine language.
  EXPECT_EQ(session_.CreateCondition(u"KEV > 1990", 4)->GetSyntax(), tesQarnuPL);
  EXPECT_EQ(session_.CreateCondition(u"@KEV > 1990", 5)->GetSyntax(), tesQarnuPL);

  auto check = session_.CreateCondition(u"KEV BETWEEN 1990 AND 2010 AND CIM <> ''", 5);
  EXPECT_EQ(check->GetSyntax(), tesQarnuSQL);
  check->Prepare(RltnIdxSetOf(1), 1, {});
  std::array<uint8_t, 128> other{};
  // The year 1989 is just below the range 1990 to 2010, so this image fails the check that the
  // current record with 2001 passes.
  Record(other, u"y", 1989, PackDate(2020, 1, 1), 0);
  EXPECT_TRUE(check->Evaluate(1, record_));
  EXPECT_FALSE(check->Evaluate(1, other));
  EXPECT_TRUE(check->Evaluate());  // the record lent has been given back
  EXPECT_TRUE(check->Clone()->Evaluate(1, record_));  // the copy keeps the prepared tree

  auto computed = session_.CreateCalculation(u"KEV * 2 + 1", 5);
  EXPECT_EQ(computed->GetKind(), tesQarnuSQL);
  computed->Prepare(1, {});
  EXPECT_EQ(computed->UsedRelations(), RltnIdxSetOf(1));
  TQdbDataValue result;
  // Calculated on the image passed in, not on the current record: 1989 * 2 + 1 = 3979.
  computed->Calculate(1, other, result);
  EXPECT_EQ(computed->ResultType()->GetInteger(result), 3979);
  // A calculated index key: the result in the key's stored type.
  const TQdbDataType* key = TQdbDataType::GetDataType(ctFloat, true, 6);
  // Forced after Prepare, when the expression already has a type of its own. The current record
  // then gives 2001 * 2 + 1 = 4003 as a floating-point value.
  computed->ForceResultType(key);
  computed->Calculate(result);
  EXPECT_EQ(key->GetDouble(result), 4003.0);

  // A faulty check is refused when it is prepared.
  auto faulty = session_.CreateCondition(u"KEV >", 5);
  try {
    faulty->Prepare(RltnIdxSetOf(1), 1, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 25);
  }
}

TEST_F(SqlLanguageServicesTest, CursorFiltersAndLocates) {
  TQdbPrepareOptions local;
  // With this option a date literal may be written in the local form, as in 2020.12.24; the other
  // cases use the standard form.
  local.set(tpoLocalFormats);
  // The expected results follow from the fixture's record. LIKE ignores case, as X% matches x, and
  // an underscore stands for exactly one character. Equal dates fail a strict comparison, and
  // 10:30 is not later than 10:30:01.
  struct Case {
    const char16_t* Source;
    bool Local;
    bool Holds;
  } cases[] = {
      {u"CIM = 'x' AND KEV > 2000", false, true},
      {u"CIM = 'x' AND KEV > 2001", false, false},
      {u"CIM LIKE 'X%'", false, true},
      {u"CIM LIKE '_'", false, true},
      {u"CIM LIKE '%y'", false, false},
      {u"DATUM = DATE'2020-12-24'", false, true},
      {u"DATUM >= '2020.12.24'", true, true},
      {u"DATUM < '2020-12-24'", false, false},
      {u"IDO = TIME'10:30'", false, true},
      {u"IDO > '10:30:01'", false, false},
      // The text may go on: the condition ends before the first token that cannot continue it.
      {u"KEV = 2001 ORDER BY CIM", false, true},
      {u"", false, true},
  };
  for (const auto& c : cases) {
    // Names the condition in any failure message, since all cases share one expectation.
    SCOPED_TRACE(Utf16ToUtf8(c.Source));
    EXPECT_EQ(Filter(c.Source, c.Local ? local : TQdbPrepareOptions{}), c.Holds);
  }
}

TEST_F(SqlLanguageServicesTest, TheBestIndexAndItsKeyBounds) {
  auto byYear = std::make_unique<TQdbSortDef>(u"KEV");
  byYear->AddLevel(TQdbSortItem{ctInt64, 2, static_cast<int16_t>(Int()->GetDataSize()), false});
  // The index must be known to the records before the search for a best index below.
  records_.AddIndex(1, std::move(byYear));
  auto filter =
      LanguageServices().CreateContextCondition(u"KEV BETWEEN 1990 AND 2000", *context_, *environment_);
  filter->Prepare(RltnIdxSetOf(1), 1, {});
  std::array<uint8_t, 16> lower{}, upper{};
  // Returns the number of the chosen index, here 0 for the only one. BETWEEN gives it both ends of
  // a range, recorded as a lower key of 1990 and an upper key of 2000.
  EXPECT_EQ(filter->FindBestIndexAndBounds(1, lower, upper), 0);
  EXPECT_EQ(records_.IndexItems, (std::vector<std::u16string>{u"1: 1990", u"2147483647: 2000"}));
  auto either = LanguageServices().CreateContextCondition(u"KEV = 1990 OR KEV = 2000", *context_,
                                                          *environment_);
  either->Prepare(RltnIdxSetOf(1), 1, {});
  // Two separate years joined by OR do not form a single key range, so no index is chosen and the
  // result is -1.
  EXPECT_EQ(either->FindBestIndexAndBounds(1, lower, upper), -1);
}

}  // namespace
