/*
 * Checks the parameter collection (parsing, typing, lookup, assignment from a field) and the order
 * in which a connection raises events and closes its data sets. The connection tests use a small
 * class whose hooks write to a log instead of reaching a database. Objects made with new are
 * handed to an owner component declared before them.
 */
#include "platform/dataset/Params.h"

#include <gtest/gtest.h>

#include "platform/dataset/CustomConnection.h"
#include "platform/rtl/ApplicationException.h"
#include "testing/MemDataSet.h"

// Both :lo, :hi and :"my name" become "?", while ':no' and '10::30' stay as they are because they
// stand in quotes. The second :lo adds no parameter, which leaves three.
TEST(TParams, ParseSqlFindsNamesOutsideQuotesOncePerName) {
  TParams params;
  const std::u16string text = params.ParseSQL(
      u"select * from K where A = :lo and B < :hi and C = ':no' and D = :lo\r\nand T = '10::30' and E = :\"my name\")",
      true);
  EXPECT_EQ(text, u"select * from K where A = ? and B < ? and C = ':no' and D = ?\r\nand T = '10::30' and E = ?)");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params[0]->Name(), u"lo");
  EXPECT_EQ(params[1]->Name(), u"hi");
  EXPECT_EQ(params[2]->Name(), u"my name");
  EXPECT_EQ(params.ParseSQL(u"x::y, :p", false), u"x:y, ?");
  EXPECT_EQ(params.Count(), 3);  // without doCreate nothing is added
}

TEST(TParams, ValuesTypesAndLookupByName) {
  TComponent owner(nullptr);
  owner.SetName(u"Query1");
  TParams params(&owner);
  params.ParseSQL(u":a :b", true);
  params.ParamByName(u"A")->SetAsInteger(5);
  params.ParamByName(u"b")->SetAsString(u"x");
  EXPECT_EQ(params[0]->DataType(), ftInteger);
  EXPECT_EQ(params[1]->DataType(), ftString);
  EXPECT_TRUE(params[0]->Bound);
  try {
    params.ParamByName(u"c");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: Parameter 'c' not found");
  }
  // "b" sits at index 1 in params and at 0 here, so its value can only have arrived by name; "c"
  // has no partner and stays null.
  TParams fresh;
  fresh.ParseSQL(u":b :c", true);
  fresh.AssignValues(params);
  EXPECT_EQ(fresh[0]->AsString(), u"x");
  EXPECT_TRUE(fresh[1]->IsNull());
  TParam untyped;
  untyped.SetValue(Variant(2.5));
  EXPECT_EQ(untyped.DataType(), ftFloat);
}

TEST(TParams, AssignFieldTakesNameTypeAndValue) {
  TComponent owner(nullptr);
  auto* table = new TMemDataSet(&owner, {{u"CIM", ftString, 20}});
  table->Open();
  table->AppendRecord({Variant(u"Egri csillagok")});
  TParam p;
  // Reads the field's current value, so the data set must be open and on the appended record.
  p.AssignField(table->FieldByName(u"CIM"));
  EXPECT_EQ(p.Name(), u"CIM");
  EXPECT_EQ(p.DataType(), ftString);
  EXPECT_EQ(p.AsString(), u"Egri csillagok");
}

namespace {
// Keeps its own connected flag, which is what GetConnected answers, and records the hook calls.
class Connection : public TCustomConnection {
public:
  using TCustomConnection::TCustomConnection;
  bool connected = false;
  bool fail = false;
  std::vector<std::string> log;

protected:
  void DoConnect() override {
    log.push_back("connect");
    // Thrown before the flag is set, so a failed attempt leaves the connection closed although
    // "connect" is in the log.
    if (fail) throw EDatabaseError(u"cannot connect");
    connected = true;
  }
  void DoDisconnect() override {
    log.push_back("disconnect");
    // Runs while the flag is still true, so close handlers of the data sets still find the
    // connection open.
    CloseDataSets();
    connected = false;
  }
  bool GetConnected() const override { return connected; }
};
}  // namespace

TEST(TCustomConnection, EventsClientsAndClosingLastRegisteredFirst) {
  TComponent owner(nullptr);
  auto* db = new Connection(&owner);
  auto* a = new TMemDataSet(&owner, {{u"X", ftInteger}});
  auto* b = new TMemDataSet(&owner, {{u"X", ftInteger}});
  std::vector<std::string> closed;
  // These handlers refer to locals that are destroyed before owner, so none may fire after the
  // test body.
  a->AfterClose = [&](TDataSet*) { closed.push_back("a"); };
  b->AfterClose = [&](TDataSet*) { closed.push_back("b"); };
  std::vector<bool> told;
  db->BeforeConnect = [&](TObject*) { db->log.push_back("before"); };
  db->AfterConnect = [&](TObject*) { db->log.push_back("after"); };
  db->RegisterClient(a, [&](TObject*, bool connecting) { told.push_back(connecting); });
  db->RegisterClient(b);
  EXPECT_EQ(db->DataSetCount(), 2);
  db->Open();
  a->Open();
  b->Open();
  db->Close();
  EXPECT_EQ(db->log, (std::vector<std::string>{"before", "connect", "after", "disconnect"}));
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  db->UnRegisterClient(a);
  EXPECT_EQ(db->DataSetCount(), 1);
}

TEST(TCustomConnection, StoredConnectedConnectsInLoaded) {
  TComponent form(nullptr);
  auto* db = new Connection(&form);
  form.BeginLoading();
  db->SetConnected(true);  // only remembered while loading
  EXPECT_FALSE(db->Connected());
  form.EndLoading();
  EXPECT_TRUE(db->Connected());

  auto* failing = new Connection(&form);
  failing->fail = true;
  failing->BeginLoading();
  failing->SetConnected(true);
  EXPECT_THROW(failing->EndLoading(), EDatabaseError);  // at run time the failure passes on

  auto* designed = new Connection(&form);
  designed->fail = true;
  designed->SetDesigning(true);
  designed->BeginLoading();
  designed->SetConnected(true);
  std::vector<std::string> shown;
  const auto previous = SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  EXPECT_NO_THROW(designed->EndLoading());  // at design time it is shown
  // The handler is shared state and refers to the local list, so the earlier one is put back
  // before the test ends.
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(shown, (std::vector<std::string>{"cannot connect"}));
}
