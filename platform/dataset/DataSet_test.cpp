/*
 * Runs an in-memory descendant of the data set through navigation, editing with its events and
 * error answers, bookmarks, filters, searches, calculated and lookup fields, and the sources and
 * links that watch a data set. Many cases start from a shared fixture that opens a table, appends
 * numbered rows and returns to the first, so they begin in browse state on record 1 and attach
 * their handlers only after the setup moves have run. Results are read back through field values,
 * record counts, logged callbacks and exception texts. Objects made with new belong to an owner
 * component, which must outlive every use of the raw pointers.
 */
#include "platform/dataset/DataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldClasses.h"
#include "platform/rtl/ApplicationException.h"
#include "testing/MemDataSet.h"

namespace {
// The fourth value marks TITLE as required, and the post and clear checks below depend on it.
// PRICE and ID may stay null.
std::vector<MemColumn> BookColumns() {
  return {{u"ID", ftInteger}, {u"TITLE", ftString, 30, true}, {u"PRICE", ftFloat}};
}

// A named, open table with books 1..n ("Book 1", price 10 * i).
struct Books {
  // Must stay declared before table: members are initialized in declaration order, and the table
  // is constructed with this owner, which also destroys it.
  TComponent owner{nullptr};
  TMemDataSet* table = new TMemDataSet(&owner, BookColumns());
  // With n = 0 no row is appended and First runs on an empty table. The name set here is the
  // prefix expected in the data set's error texts.
  explicit Books(int n) {
    table->SetName(u"Books");
    table->Open();
    // Values follow column order, so book 3 is stored as 3, "Book 3", 30.0; tests derive expected
    // prices from the ID this way.
    for (int i = 1; i <= n; ++i) table->AppendRecord({Variant(i), Variant(u"Book " + IntToText(i)), Variant(10.0 * i)});
    table->First();
  }
  // Starts with First, so the earlier position does not matter, but it moves the table: afterwards
  // the last visible record is current and Eof is set. An empty table yields an empty list because
  // Eof is already true after First.
  std::vector<int> VisitAll() {
    std::vector<int> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName(u"ID")->AsInteger());
    return ids;
  }
  // Turns an expected failure into a comparable text. The sentinel makes an action that throws
  // nothing fail the comparison, while exceptions of other types pass through to the test
  // framework.
  std::u16string Message(const std::function<void()>& action) {
    try {
      action();
    } catch (const Exception& e) {
      return e.Message();
    }
    return u"(no exception)";
  }
};
}  // namespace

// Reading fields with no record present gives an empty string or null instead of throwing, and a
// further Next leaves Eof set.
TEST(TDataSet, EmptyTableIsAtBofAndEofAtOnce) {
  Books b(0);
  EXPECT_TRUE(b.table->Bof());
  EXPECT_TRUE(b.table->Eof());
  EXPECT_TRUE(b.table->IsEmpty());
  EXPECT_EQ(b.table->FieldByName(u"TITLE")->AsString(), u"");
  EXPECT_TRUE(b.table->FieldByName(u"ID")->IsNull());
  b.table->Next();
  EXPECT_TRUE(b.table->Eof());
}

TEST(TDataSet, NextLoopVisitsEveryRecordOnceAndEofOnlyAfterAFailedNext) {
  Books b(3);
  EXPECT_EQ(b.VisitAll(), (std::vector<int>{1, 2, 3}));
  b.table->Last();
  EXPECT_TRUE(b.table->Eof());  // Last sets Eof
  b.table->First();
  // From record 1 a move by 2 succeeds completely and lands on record 3, so no move has failed and
  // Eof must stay false.
  b.table->MoveBy(2);
  EXPECT_FALSE(b.table->Eof());  // on the last record, but Next has not failed yet
  EXPECT_EQ(b.table->RecNo(), 3);
  b.table->Next();
  EXPECT_TRUE(b.table->Eof());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 3);  // the last record stays current
  // Only two records precede record 3, so the move stops at the first one, answers -2 rather than
  // -5, and sets Bof because it ran out of records.
  EXPECT_EQ(b.table->MoveBy(-5), -2);
  EXPECT_TRUE(b.table->Bof());
  EXPECT_EQ(b.table->RecordCount(), 3);
}

// Three moves give three pairs of events, although the second Next finds no record after 2. The
// handlers are attached after the fixture's own moves, so those are not logged.
TEST(TDataSet, EveryMoveRunsBeforeAndAfterScroll) {
  Books b(2);
  std::vector<std::string> log;
  b.table->BeforeScroll = [&](TDataSet*) { log.push_back("before"); };
  b.table->AfterScroll = [&](TDataSet*) { log.push_back("after"); };
  b.table->Next();
  b.table->Next();  // meets the end: still a move attempt
  b.table->First();
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "before", "after", "before", "after"}));
}

TEST(TDataSet, EditingRunsTheEventsInOrder) {
  Books b(1);
  std::vector<std::string> log;
  // The returned handler keeps the log by reference and the name as a pointer by value; the
  // pointer stays valid because the names passed in are string literals.
  auto add = [&](const char* name) { return [&log, name](TDataSet*) { log.push_back(name); }; };
  b.table->BeforeInsert = add("BeforeInsert");
  b.table->OnNewRecord = add("OnNewRecord");
  b.table->AfterInsert = add("AfterInsert");
  b.table->BeforePost = add("BeforePost");
  b.table->AfterPost = add("AfterPost");
  b.table->BeforeEdit = add("BeforeEdit");
  b.table->AfterEdit = add("AfterEdit");
  b.table->BeforeCancel = add("BeforeCancel");
  b.table->AfterCancel = add("AfterCancel");
  b.table->BeforeDelete = add("BeforeDelete");
  b.table->AfterDelete = add("AfterDelete");
  b.table->Append();
  EXPECT_EQ(b.table->State(), dsInsert);
  // TITLE is required, so without this value the Post below would fail and the event sequence
  // would stop.
  b.table->FieldByName(u"TITLE")->SetAsString(u"New");
  b.table->Post();
  b.table->Edit();
  b.table->Cancel();
  // Post left the appended record current and Cancel only dropped the edit, so this removes the
  // appended record and the count returns to 1.
  b.table->Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost",
                                           "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeDelete",
                                           "AfterDelete"}));
  EXPECT_EQ(b.table->State(), dsBrowse);
  EXPECT_EQ(b.table->RecordCount(), 1);
}

// Inserting while 2 is current puts 9 between 1 and 2. The posted record is checked before
// VisitAll, which moves the table.
TEST(TDataSet, InsertPlacesTheRecordBeforeTheCurrentOneAndPostKeepsItCurrent) {
  Books b(2);
  b.table->Next();  // on 2
  b.table->Insert();
  b.table->FieldByName(u"ID")->SetAsInteger(9);
  b.table->FieldByName(u"TITLE")->SetAsString(u"Inserted");
  b.table->Post();
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 9);
  EXPECT_EQ(b.VisitAll(), (std::vector<int>{1, 9, 2}));
}

TEST(TDataSet, MovingAwayPostsAModifiedInsertAndCancelsAnUntouchedOne) {
  Books b(1);
  b.table->Append();
  // The move ends the insert by cancelling it. Posting instead would fail here, because the
  // required TITLE is still empty.
  b.table->First();  // nothing changed: the new record is dropped
  EXPECT_EQ(b.table->RecordCount(), 1);
  b.table->Append();
  b.table->FieldByName(u"ID")->SetAsInteger(2);
  b.table->FieldByName(u"TITLE")->SetAsString(u"Two");
  b.table->First();  // changed: posted first
  EXPECT_EQ(b.table->RecordCount(), 2);
  b.table->Edit();
  b.table->FieldByName(u"PRICE")->SetAsFloat(1.5);
  // The edit on record 1 is posted before the move to record 2; going back with First then reads
  // the stored 1.5.
  b.table->Next();
  b.table->First();
  EXPECT_DOUBLE_EQ(b.table->FieldByName(u"PRICE")->AsFloat(), 1.5);
}

// Trace of the IDs: deleting 2 from 1, 2, 3, 4 makes 3 current; deleting 4 at the end falls back
// to 3; two more deletions remove 3 and 1. A deletion on the empty table is an error.
TEST(TDataSet, DeleteMakesTheNextRecordCurrentOrAtTheEndThePreviousOne) {
  Books b(4);
  b.table->MoveBy(1);  // on 2
  b.table->Delete();
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 3);
  b.table->Last();
  b.table->Delete();
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 3);
  b.table->Delete();
  b.table->Delete();
  EXPECT_TRUE(b.table->IsEmpty());
  EXPECT_TRUE(b.table->Eof());
  EXPECT_EQ(b.Message([&] { b.table->Delete(); }), u"Books: Cannot perform this operation on an empty dataset");
}

TEST(TDataSet, ErrorEventsAnswerFailAbortOrRetry) {
  Books b(1);
  b.table->Edit();
  b.table->FieldByName(u"PRICE")->SetAsFloat(2);
  TDataAction answer = daRetry;
  std::u16string seen;
  // Captures answer by reference, so changing that variable later changes the reply without
  // attaching a new handler.
  b.table->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
    seen = e.Message();
    action = answer;
  };
  // Makes a single attempt fail, which is why it is set again before each Post. With daRetry the
  // first attempt fails and the second stores the record, giving two attempts.
  b.table->FailPost = u"locked";
  b.table->Post();  // retried once, then stored
  EXPECT_EQ(seen, u"Books: locked");
  EXPECT_EQ(b.table->PostAttempts, 2);
  EXPECT_EQ(b.table->State(), dsBrowse);

  b.table->Edit();
  b.table->FieldByName(u"PRICE")->SetAsFloat(3);
  answer = daAbort;
  b.table->FailPost = u"locked";
  EXPECT_THROW(b.table->Post(), EAbort);
  EXPECT_EQ(b.table->State(), dsEdit);  // a failed post leaves the record being edited
  // daFail lets the original database error reach the caller, where daAbort replaced it with
  // EAbort. The record is still in edit state from the aborted post, so no new Edit is needed.
  answer = daFail;
  b.table->FailPost = u"locked";
  EXPECT_THROW(b.table->Post(), EDatabaseError);
  b.table->Cancel();

  b.table->OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  b.table->FailDelete = u"in use";
  EXPECT_THROW(b.table->Delete(), EAbort);
  EXPECT_EQ(b.table->RecordCount(), 1);
}

// Errors raised for the data set carry its name as a prefix, while errors about a field's value or
// its read-only flag name just the field.
TEST(TDataSet, FrameworkErrorTexts) {
  Books b(1);
  TField* title = b.table->FieldByName(u"TITLE");
  EXPECT_EQ(b.Message([&] { title->SetAsString(u"x"); }), u"Books: Dataset not in edit or insert mode");
  EXPECT_EQ(b.Message([&] { b.table->Post(); }), u"Books: Dataset not in edit or insert mode");
  EXPECT_EQ(b.Message([&] { b.table->FieldByName(u"NOPE"); }), u"Books: Field 'NOPE' not found");
  b.table->Edit();
  // Clearing is tried before the field becomes read-only, so the text comes from the
  // required-value check and not from the read-only one.
  EXPECT_EQ(b.Message([&] { title->Clear(); }), u"Field 'TITLE' must have a value");
  title->SetReadOnly(true);
  EXPECT_EQ(b.Message([&] { title->SetAsString(u"x"); }), u"Field 'TITLE' cannot be modified");
  b.table->Cancel();
  // A field cannot leave its data set while that is open, even after the edit has been cancelled.
  EXPECT_EQ(b.Message([&] { title->SetDataSet(nullptr); }), u"Books: Cannot perform this operation on an open dataset");
  b.table->Close();
  EXPECT_EQ(b.Message([&] { b.table->First(); }), u"Books: Cannot perform this operation on a closed dataset");
  // Set while the table is closed, so that it is in force when the table opens again and Edit is
  // refused.
  b.table->ReadOnlyTable = true;
  b.table->Open();
  EXPECT_EQ(b.Message([&] { b.table->Edit(); }), u"Books: Cannot modify a read-only dataset");
}

TEST(TDataSet, RequiredFieldsAreCheckedAtPost) {
  Books b(0);
  b.table->Append();
  b.table->FieldByName(u"ID")->SetAsInteger(1);
  // The missing value is noticed only at Post, and the failure keeps the insert pending so the
  // user can still complete or cancel it.
  EXPECT_EQ(b.Message([&] { b.table->Post(); }), u"Field 'TITLE' must have a value");
  EXPECT_EQ(b.table->State(), dsInsert);
}

TEST(TDataSet, BookmarksFindTheirRecordAgain) {
  Books b(5);
  // Three steps from record 1 lead to record 4, the one the bookmark has to find again.
  b.table->MoveBy(3);
  const TBookmark mark = b.table->GetBookmark();
  ASSERT_EQ(mark.size(), 4u);
  b.table->First();
  b.table->GotoBookmark(mark);
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 4);
  EXPECT_TRUE(b.table->BookmarkValid(mark));
  // Deletes the bookmarked record itself, after which the bookmark must no longer count as valid.
  b.table->Delete();
  EXPECT_FALSE(b.table->BookmarkValid(mark));
  EXPECT_EQ(b.table->CompareBookmarks({}, {}), 0);
  // Empty bookmarks sort before any other, and two empty ones are equal.
  EXPECT_EQ(b.table->CompareBookmarks({}, mark), -1);
}

TEST(TDataSet, FilterRecordHidesRowsFromNavigationAndCount) {
  Books b(6);
  // While the filter runs, the fields read the row being tested rather than the current record, so
  // the handler can use FieldByName as usual. Installing it hides nothing until filtering is
  // switched on.
  b.table->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() % 2 == 0; });
  EXPECT_EQ(b.VisitAll(), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // not filtered yet
  b.table->SetFiltered(true);
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 2);  // switching moves to the first visible row
  EXPECT_EQ(b.VisitAll(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(b.table->RecordCount(), 3);
  b.table->SetFiltered(false);
  EXPECT_EQ(b.table->RecordCount(), 6);
  // FindFirst / FindNext use the filter event without filtering.
  EXPECT_TRUE(b.table->FindFirst());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 2);
  EXPECT_TRUE(b.table->FindNext());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 4);
  EXPECT_TRUE(b.table->FindLast());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 6);
  // No even ID follows 6, so the search fails and must put the data set back on the record it
  // started from.
  EXPECT_FALSE(b.table->FindNext());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 6);
  EXPECT_TRUE(b.table->FindPrior());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 4);
}

TEST(TDataSet, LocateAndLookupWithSingleValuesAndArrays) {
  Books b(4);
  b.table->Edit();
  b.table->FieldByName(u"TITLE")->SetAsString(u"Égi Kék");
  b.table->Post();
  // Moves away from record 1, so that finding it below proves the search does not depend on the
  // current position.
  b.table->Last();
  // Both options are needed: the key differs in case, including the accented first letter, and
  // covers just the start of "Égi Kék".
  EXPECT_TRUE(b.table->Locate(u"TITLE", Variant(u"égi"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 1);
  EXPECT_FALSE(b.table->Locate(u"TITLE", Variant(u"égi"), loPartialKey));  // case counts
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 1);
  // Several key fields take an array with one value per field, and all must match: 3 with 30.0
  // finds the third book, 3 with 31.0 finds none.
  EXPECT_TRUE(b.table->Locate(u"ID;PRICE", VarArrayOf({Variant(3), Variant(30.0)}), 0));
  EXPECT_EQ(b.table->RecNo(), 3);
  EXPECT_FALSE(b.table->Locate(u"ID;PRICE", VarArrayOf({Variant(3), Variant(31.0)}), 0));
  // Two result fields come back as an array in the order they are named; for ID 4 the price is 10
  // * 4 = 40.0.
  const Variant found = b.table->Lookup(u"ID", Variant(4), u"TITLE;PRICE");
  ASSERT_TRUE(found.IsVariantArray());
  EXPECT_EQ(found.Elements()[0].AsString(), u"Book 4");
  EXPECT_EQ(found.Elements()[1].AsDouble(), 40.0);
  EXPECT_TRUE(b.table->Lookup(u"ID", Variant(99), u"TITLE").IsNull());
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 3);  // Lookup leaves the current record
  // Stepping from 3 to 4 shows that the lookups restored the cursor as well as the visible field
  // values.
  b.table->Next();
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 4);
  b.table->Edit();
  b.table->FieldByName(u"PRICE")->Clear();
  b.table->Post();
  b.table->First();
  EXPECT_TRUE(b.table->Locate(u"PRICE", Variant::Null(), 0));  // null finds null
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 4);
}

// Fields created before opening replace the automatic ones, so columns without a field, such as
// TITLE, cannot be reached by name.
TEST(TDataSet, CalculatedFieldsAreComputedForEveryRecord) {
  TComponent owner(nullptr);
  auto* table = new TMemDataSet(&owner, BookColumns());
  auto* id = new TIntegerField(&owner);
  id->SetFieldName(u"ID");
  id->SetDataSet(table);
  auto* twice = new TIntegerField(&owner);
  twice->SetFieldName(u"TWICE");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(table);
  // Writes the calculated field outside any edit, which is allowed while the data set is
  // calculating.
  table->OnCalcFields = [&](TDataSet*) { twice->SetAsInteger(id->AsInteger() * 2); };
  table->Open();
  EXPECT_FALSE(table->DefaultFields());
  EXPECT_EQ(table->FindField(u"TITLE"), nullptr);  // persistent fields only
  // Values go to fields in field order, so 21 lands in ID and TWICE becomes 42. TITLE has no field
  // here, and its required flag does not stop the post.
  table->AppendRecord({Variant(21)});
  EXPECT_EQ(twice->AsInteger(), 42);
  table->Edit();
  id->SetAsInteger(5);  // a change recalculates at once
  EXPECT_EQ(twice->AsInteger(), 10);
  // The owner holds the table and the two fields; the count must be the same after closing.
  EXPECT_EQ(owner.ComponentCount(), 3);
  table->Close();
  EXPECT_EQ(owner.ComponentCount(), 3);  // persistent fields outlive closing
}

TEST(TDataSet, ValidateSeesTheNewValueAndChangeFollows) {
  Books b(1);
  TField* price = b.table->FieldByName(u"PRICE");
  std::vector<double> seen;
  // The validator reads the proposed value through the field itself, so it can judge -1 before it
  // is accepted.
  price->OnValidate = [&](TField* f) {
    seen.push_back(f->AsFloat());
    if (f->AsFloat() < 0) DatabaseError(u"Negative price");
  };
  int changes = 0;
  price->OnChange = [&](TField*) { ++changes; };
  b.table->Edit();
  price->SetAsFloat(7);
  // The refused value reaches the validator, hence both entries in seen, but it is not kept: the
  // field still reads 7 and OnChange has run once.
  EXPECT_THROW(price->SetAsFloat(-1), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<double>{7, -1}));
  EXPECT_EQ(changes, 1);
  EXPECT_DOUBLE_EQ(price->AsFloat(), 7);
  EXPECT_TRUE(b.table->Modified());
}

TEST(TDataSet, DataSourceWindowAndEvents) {
  Books b(10);
  TDataSource source(nullptr);
  std::vector<TDataSetState> states;
  std::vector<TField*> changes;
  source.OnStateChange = [&](TDataSource* s) { states.push_back(s->State()); };
  source.OnDataChange = [&](TDataSource*, TField* f) { changes.push_back(f); };
  // Attaching to an open data set reports a state change at once, which is the first dsBrowse in
  // the states expected below.
  source.SetDataSet(b.table);
  class Grid : public TDataLink {
  public:
    int scrolled = 0, recordChanges = 0;
    void DataSetScrolled(int d) override { scrolled += d; }
    void RecordChanged(TField*) override { ++recordChanges; }
  } grid;
  // The window is four records high. The grid is declared after the source and is therefore
  // destroyed before it.
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  EXPECT_TRUE(grid.Active());
  b.table->First();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // Five steps from record 1 reach record 6, so the window scrolls to 3 through 6 and the current
  // record sits in its last row, index 3.
  b.table->MoveBy(5);  // beyond the window: the window scrolls
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 6);
  EXPECT_GT(grid.scrolled, 0);
  b.table->Edit();
  EXPECT_TRUE(grid.Editing());
  b.table->FieldByName(u"PRICE")->SetAsFloat(1);
  ASSERT_FALSE(changes.empty());
  // A field edit is reported with the field that changed, so a listener can tell which value to
  // refresh.
  EXPECT_EQ(changes.back(), b.table->FieldByName(u"PRICE"));
  b.table->Cancel();
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse}));

  // Disabled controls hear nothing until they are enabled again, then one change.
  changes.clear();
  // The two moves made while disabled are merged into a single change on enabling, and the link
  // then shows row 1, where First and Next ended.
  b.table->DisableControls();
  b.table->First();
  b.table->Next();
  EXPECT_TRUE(changes.empty());
  b.table->EnableControls();
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(grid.ActiveRecord(), 1);

  source.SetDataSet(nullptr);
  EXPECT_FALSE(grid.Active());
}

// The source already shows the table, so using it as the table's own master would close a loop;
// the link must refuse it.
TEST(TDataSet, DataSourceRefusesACircularLink) {
  TComponent owner(nullptr);
  auto* table = new TMemDataSet(&owner, BookColumns());
  TDataSource source(nullptr);
  source.SetDataSet(table);
  TMasterDataLink link(table);
  EXPECT_THROW(link.SetDataSource(&source), EDatabaseError);
}

TEST(TDataSet, MasterDataLinkDrivesADetail) {
  Books master(3);
  TComponent owner(nullptr);
  auto* detail = new TMemDataSet(&owner, {{u"BOOK", ftInteger}, {u"FILE", ftString, 20}});
  detail->Open();
  // Book 1 gets one file, book 2 two and book 3 three, so the detail's record count alone tells
  // which master record it follows.
  for (int book = 1; book <= 3; ++book)
    for (int k = 0; k < book; ++k) detail->AppendRecord({Variant(book), Variant(u"f" + IntToText(k))});
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(master.table);
  TMasterDataLink link(detail);
  int changes = 0, disables = 0;
  link.OnMasterChange = [&](TMasterDataLink* l) {
    ++changes;
    const int key = l->Fields()[0]->AsInteger();
    // Filtering is switched off while the condition is replaced and on again afterwards, so the
    // detail is filtered anew and moves to its first matching row.
    detail->SetFiltered(false);
    // The key is captured by value because the filter stays installed after this handler returns;
    // a reference to the local would dangle.
    detail->SetOnFilterRecord([key](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"BOOK")->AsInteger() == key; });
    detail->SetFiltered(true);
  };
  link.OnMasterDisable = [&](TMasterDataLink*) { ++disables; };
  link.SetDataSource(&masterSource);
  // The link reads its key from the master fields named here. Master record 1 is current, so one
  // detail row remains.
  link.SetFieldNames(u"ID");
  EXPECT_EQ(detail->RecordCount(), 1);
  master.table->Next();
  EXPECT_EQ(detail->RecordCount(), 2);
  master.table->Next();
  EXPECT_EQ(detail->RecordCount(), 3);
  // A change of a field outside the link does not touch the detail.
  master.table->Edit();
  // Taken after Edit, so that only the effect of the field change is measured.
  const int before = changes;
  master.table->FieldByName(u"PRICE")->SetAsFloat(1);
  EXPECT_EQ(changes, before);
  master.table->Cancel();
  // Compared as a difference, because earlier steps of the setup may already have counted.
  const int disablesBefore = disables;
  master.table->Close();
  EXPECT_EQ(disables, disablesBefore + 1);
}

TEST(TDataSet, ByteColumnsReadWithoutAStaleHighByteAndRefuseValuesOutsideAByte) {
  TComponent owner(nullptr);
  // The last flag makes this two-byte field type store its column in one byte, the case under
  // test.
  auto* table = new TMemDataSet(&owner, {{u"B", ftSmallint, 0, false, true}});
  table->SetName(u"Bytes");
  table->Open();
  table->Append();
  TField* b = table->FieldByName(u"B");
  b->SetAsInteger(200);
  // The data set writes one byte into the two-byte buffer: the field's buffer is cleared first.
  std::vector<std::uint8_t> buffer(2, 0xFF);
  ASSERT_TRUE(b->GetData(buffer));
  // 200 must read as the bytes 200 and 0. If the high byte kept its 0xFF, the same value would
  // come out as -56 in a signed 16-bit field.
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{200, 0}));
  EXPECT_EQ(b->AsInteger(), 200);
  // Values outside 0 to 255 do not fit the column; they are refused instead of truncated, and 200
  // stays in place.
  EXPECT_THROW(b->SetAsInteger(300), EDatabaseError);
  EXPECT_THROW(b->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(b->AsInteger(), 200);
  table->Post();
  EXPECT_EQ(table->FieldByName(u"B")->AsInteger(), 200);
}

TEST(TDataSet, ABeforeEventAbortsSilently) {
  Books b(2);
  // The exception leaves the handler before anything is removed, so the count and the browse state
  // are unchanged.
  b.table->BeforeDelete = [](TDataSet*) { throw EAbort(u"Operation aborted"); };
  EXPECT_THROW(b.table->Delete(), EAbort);
  EXPECT_EQ(b.table->RecordCount(), 2);
  EXPECT_EQ(b.table->State(), dsBrowse);
  std::vector<std::string> shown;
  // The handler is shared by the whole program, so the previous one is kept for restoring.
  const auto previous = SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  try {
    b.table->Delete();
  } catch (const std::exception& e) {
    HandleApplicationException(e);  // the silent exception shows nothing
  }
  // Must be restored before the test ends, because the temporary handler refers to the local list.
  SetApplicationExceptionHandler(previous);
  EXPECT_TRUE(shown.empty());
}

TEST(TDataSet, FieldDefinitionsCanBeReadWithoutOpening) {
  TComponent owner(nullptr);
  auto* table = new TMemDataSet(&owner, BookColumns());
  // Opens the cursor just far enough to read the definitions, so the data set itself stays
  // inactive.
  table->FieldDefs().Update();
  EXPECT_FALSE(table->Active());
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  EXPECT_EQ(table->FieldDefs().Find(u"title")->Size(), 30);
  EXPECT_TRUE(table->FieldDefs().Items(1)->Required());
  // Items are indexed from 0 but field numbers start at 1, so the item at index 2 has number 3.
  EXPECT_EQ(table->FieldDefs().Items(2)->FieldNo(), 3);
  EXPECT_THROW(table->FieldDefs().Find(u"NONE"), EDatabaseError);
  EXPECT_THROW(table->FieldDefs().Add(u"ID", ftInteger), EDatabaseError);  // duplicate name
  EXPECT_EQ(table->Calls, (std::vector<std::string>{"close"}));  // the cursor closes again; the data set never opened
}

TEST(TDataSet, LookupFieldsTakeTheirValueFromTheLookupDataSet) {
  Books books(3);
  TComponent owner(nullptr);
  auto* loans = new TMemDataSet(&owner, {{u"BOOK", ftInteger}});
  auto* book = new TIntegerField(&owner);
  book->SetFieldName(u"BOOK");
  book->SetDataSet(loans);
  auto* title = new TStringField(&owner);
  title->SetFieldName(u"TITLE");
  title->SetSize(30);
  title->SetFieldKind(fkLookup);
  // These four settings form the path: the value of BOOK in loans is searched in ID of books, and
  // the TITLE of the match becomes this field's value.
  title->LookupDataSet = books.table;
  title->KeyFields = u"BOOK";
  title->LookupKeyFields = u"ID";
  title->LookupResultField = u"TITLE";
  title->SetDataSet(loans);
  loans->Open();
  loans->AppendRecord({Variant(2)});
  loans->AppendRecord({Variant(7)});
  loans->First();
  EXPECT_EQ(title->AsString(), u"Book 2");
  loans->Next();
  // No book has ID 7, so the lookup gives null rather than an error or the title of the previous
  // loan.
  EXPECT_TRUE(title->IsNull());
  EXPECT_EQ(books.table->FieldByName(u"ID")->AsInteger(), 1);  // the lookup table did not move
}

TEST(TDataSet, DefinitionsChangedFromOutsideAreReported) {
  // Overrides the protected notification to count the reported changes.
  class Table : public TMemDataSet {
  public:
    using TMemDataSet::TMemDataSet;
    int changes = 0;

  protected:
    void DefChanged(TObject*) override { ++changes; }
  };
  TComponent owner(nullptr);
  auto* table = new Table(&owner, BookColumns());
  table->Open();  // reading the definitions from the cursor is no change
  table->Close();
  EXPECT_EQ(table->changes, 0);
  table->FieldDefs().Add(u"EXTRA", ftInteger);
  EXPECT_EQ(table->changes, 1);
  // A definition added by hand also clears the flag that marks the definitions as read from the
  // cursor.
  EXPECT_FALSE(table->FieldDefs().Updated);
}

TEST(TDataSet, AGridLinkReadsEveryRowOfItsWindow) {
  Books b(6);
  TDataSource source(nullptr);
  source.SetDataSet(b.table);
  TDataLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  b.table->MoveBy(4);  // record 5: the window shows 3, 4, 5
  std::vector<int> shown;
  const int active = grid.ActiveRecord();
  for (int row = 0; row < grid.RecordCount(); ++row) {
    // Selects which buffered row the fields read without moving the data set, so every visible row
    // can be drawn in turn.
    grid.SetActiveRecord(row);
    shown.push_back(b.table->FieldByName(u"ID")->AsInteger());
  }
  // Puts back the row saved before the loop; otherwise the fields would go on reading the last row
  // drawn.
  grid.SetActiveRecord(active);
  EXPECT_EQ(shown, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 5);
  grid.SetBufferCount(1);  // shrinking keeps the current record
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 5);
  // Moving on must still work with a window of a single record.
  b.table->Next();
  EXPECT_EQ(b.table->FieldByName(u"ID")->AsInteger(), 6);
}

TEST(TDataSet, LinksLetGoOfADataSetThatIsDestroyed) {
  TDataSource source(nullptr);
  TDataLink link;
  link.SetDataSource(&source);
  {
    // Lives only in this block, so the table is destroyed while the source and the link still
    // exist; both must drop their reference to it.
    TComponent owner(nullptr);
    auto* table = new TMemDataSet(&owner, BookColumns());
    source.SetDataSet(table);
    table->Open();
    EXPECT_TRUE(link.Active());
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}
