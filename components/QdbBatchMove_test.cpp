/*
 * Runs batch moves between engine tables, files in the test directory and in-memory data sets,
 * then compares the rows, counts and error messages they leave. The fixture builds tables of one
 * schema, hands out a configured mover and turns a table's records into text lines, so a test can
 * state its expected result as a list of strings. Typically a filled source is exported or
 * attached as the other data set, Execute moves the records, and the target is read back by Lines.
 * Several tests reuse a file or a data set filled earlier in their body, so the order of their
 * steps matters.
 */
#include "components/QdbBatchMove.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/dataset/Field.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"
#include "testing/ExternalTableTesting.h"
#include "testing/MemDataSet.h"
#include "testing/QdbComponentTesting.h"

namespace {

using namespace QdbDataSet;
using testing_support::MessageOf;
using Strings = std::vector<std::u16string>;

class QdbBatchMoveTest : public testing_support::QdbComponentTest {
protected:
  // Id (record id), NEV (String 30), DB (Integer), LEIR (Memo).
  TQdbTable& Books(const std::u16string& name) {
    // The index on NEV serves the transfers that match existing records. The Id column is numbered
    // by the engine when a row is appended without one.
    TQdbTable& table =
        CreateTable(name, {{u"Id", dtAutoInc}, {u"NEV", dtString, 30}, {u"DB", dtInteger}, {u"LEIR", dtMemo}},
                    {{u"NEV", u"NEV", 0}});
    table.Open();
    return table;
  }
  // The rows leave gaps on purpose: Dune has no memo and Emma no DB, so null values take part in
  // the transfers. Appended to a new table, they get the ids 1, 2 and 3 that kFilled expects.
  TQdbTable& FilledBooks(const std::u16string& name) {
    TQdbTable& table = Books(name);
    AppendRows(table, {{{u"NEV", Variant(u"Abigél")}, {u"DB", Variant(3)}, {u"LEIR", Variant(u"hosszú\r\nleírás")}},
                       {{u"NEV", Variant(u"Dune")}, {u"DB", Variant(5)}},
                       {{u"NEV", Variant(u"Emma")}, {u"LEIR", Variant(u"rövid")}}});
    return table;
  }
  // The name appears in the error messages the tests compare. Settings not made here keep the
  // component's defaults, so a mover imports in append mode and numbers the record ids anew unless
  // the test says otherwise.
  std::unique_ptr<TQdbBatchMove> Move(TQdbDataSet& dataSet) {
    auto move = std::make_unique<TQdbBatchMove>(nullptr);
    move->SetName(u"Mover");
    move->SetQdbDataSet(&dataSet);
    return move;
  }
  // The records as "Id|NEV|DB|LEIR" lines.
  static Strings Lines(TQdbTable& table) {
    // Moves the table's cursor and follows its current order and filter, so a caller that has
    // chosen an index must reset it first to get the records by id. A null value reads as empty
    // text and can't be told from an empty string here.
    Strings lines;
    table.First();
    while (!table.Eof()) {
      lines.push_back(table.FieldByName(u"Id")->AsString() + u"|" + table.FieldByName(u"NEV")->AsString() + u"|" +
                      table.FieldByName(u"DB")->AsString() + u"|" + table.FieldByName(u"LEIR")->AsString());
      table.Next();
    }
    return lines;
  }
  const Strings kFilled = {u"1|Abigél|3|hosszú\r\nleírás", u"2|Dune|5|", u"3|Emma||rövid"};
};

TEST_F(QdbBatchMoveTest, Defaults) {
  TQdbBatchMove move(nullptr);
  EXPECT_EQ(move.QdbDataSet(), nullptr);
  EXPECT_EQ(move.DataSet(), nullptr);
  EXPECT_EQ(move.FileName, u"");
  EXPECT_EQ(move.FileType, tffDBase);
  EXPECT_EQ(move.CharSet, tcsAnsi);
  EXPECT_EQ(move.Quote, 0);
  // A text export can't run with this default: FailedImportsAndExportsRaiseAndCount shows it being
  // refused, so tests using tffSDF successfully set a separator.
  EXPECT_EQ(move.Separator, 0);
  EXPECT_EQ(move.Direction, bmdImport);
  EXPECT_TRUE(move.RecalcAutoInc);
  EXPECT_FALSE(move.ColumnNames);
  EXPECT_EQ(move.Filter, u"");
  EXPECT_EQ(move.Mappings().Count(), 0);
  EXPECT_EQ(move.Mode, tbmAppend);
  EXPECT_EQ(move.AdlBatchMode, tamRecordId);
  EXPECT_EQ(move.MovedCount(), 0);
  EXPECT_EQ(move.ProblemCount(), 0);
}

TEST_F(QdbBatchMoveTest, ExecuteRefusesWhatIsMissing) {
  TQdbTable& books = Books(u"Books");
  TQdbTable unset(nullptr);
  unset.SetName(u"Unset");
  struct Case {
    const char* what;
    std::function<void(TQdbBatchMove&)> prepare;
    std::u16string message;
  };
  // The cases share books and run in this order: the fourth closes the table and the fifth opens
  // it again. Moving or removing one of the two changes what the other tests.
  const Case cases[] = {
      {"no data set", [](TQdbBatchMove& m) { m.SetQdbDataSet(nullptr); },
       u"No QarnuDB data set defined for batch move Mover."},
      {"no database", [&](TQdbBatchMove& m) { m.SetQdbDataSet(&unset); },
       u"QarnuDB data set Unset must be open or have database set."},
      {"neither file nor data set", [](TQdbBatchMove&) {},
       u"Mover: Either FileName or DataSet must be set for batch move."},
      {"closed data set",
       [&](TQdbBatchMove& m) {
         // With a name set, the run gets past the check for a missing file and data set, and the
         // closed table is what it reports. The file itself is not created.
         m.FileName = dir.file16("x.dbf");
         books.Close();
       },
       u"QarnuDB data set for batch move is not open."},
      {"XML import",
       [&](TQdbBatchMove& m) {
         books.Open();
         m.FileName = dir.file16("x.xml");
         m.FileType = tffMyBase;
       },
       u"Cannot import from this table format."},
  };
  for (const Case& c : cases) {
    // A new mover for each case keeps settings from carrying over; otherwise the FileName of one
    // case would hide the missing one of another.
    auto move = Move(books);
    c.prepare(*move);
    EXPECT_EQ(MessageOf([&] { move->Execute(); }), c.message) << c.what;
  }
}

TEST_F(QdbBatchMoveTest, EveryFileTypeBothWays) {
  TQdbTable& books = FilledBooks(u"Books");
  struct Format {
    TQdbTableFormat type;
    const char* file;
  };
  const Format formats[] = {{tffDBase, "out.dbf"}, {tffSDF, "out.txt"}, {tffQdb, "out.qdbt"}, {tffMyBase, "out.xml"}};
  int n = 0;
  for (const Format& f : formats) {
    auto out = Move(books);
    out->Direction = bmdExport;
    out->FileType = f.type;
    out->FileName = dir.file16(f.file);
    // Separator and quote matter for the text format. Abigél's memo contains a line break, which
    // has to be quoted to come back as part of one column instead of ending the row.
    out->Separator = ';';
    out->Quote = '"';
    out->Execute();
    EXPECT_EQ(out->MovedCount(), 3) << f.file;
    // This format can't be imported, so the check is that the file is well-formed XML, and the
    // loop goes on before a target table is created.
    if (f.type == tffMyBase) {
      EXPECT_EQ(testing_support::RunCommand("xmllint --noout " + dir.file(f.file)).ExitCode, 0);
      continue;
    }
    // The counter advances for imported formats alone, giving Copy1 to Copy3.
    TQdbTable& copy = Books(u"Copy" + Utf8ToUtf16(std::to_string(++n)));
    auto in = Move(copy);
    in->FileType = f.type;
    in->FileName = dir.file16(f.file);
    in->Separator = ';';
    in->Quote = '"';
    // Lets the ids stored in the file arrive as well, so the comparison covers all four columns.
    in->RecalcAutoInc = false;
    in->Execute();
    EXPECT_EQ(in->MovedCount(), 3) << f.file;
    EXPECT_EQ(in->ProblemCount(), 0) << f.file;
    EXPECT_EQ(Lines(copy), kFilled) << f.file;
  }
}

TEST_F(QdbBatchMoveTest, FileImportMappings) {
  // The bytes are ANSI, matching the default CharSet: E9 is é. The hex escape ends before the l
  // because that is no hex digit; a letter from a to f there would be taken into it.
  exchange_testing::WriteFileBytes(dir.file("in.txt"), "7;Abig\xE9l;2\r\n8;Dune;4\r\n");
  struct Case {
    Strings mappings;
    bool recalcAutoInc;
    std::u16string message;
    Strings lines;
  };
  // Targets stand left of the equals sign, sources right. In "$3=$3" the target is table field 3,
  // DB, and the source is file column 3, so the first row gives 2. Blanks around both parts are
  // ignored. The file has three columns for four fields, so LEIR stays empty even without
  // mappings.
  const Case cases[] = {
      {{u"NEV=$2"}, true, u"(no error)", {u"1|Abigél||", u"2|Dune||"}},
      {{u" NEV = $2 ", u"$3=$3"}, true, u"(no error)", {u"1|Abigél|2|", u"2|Dune|4|"}},
      {{u"NEV=2"}, true, u"Wrong source column name '2'", {}},
      {{u"CIM=$2"}, true, u"Wrong target column name 'CIM'", {}},
      {{u"Id=$1"}, true, u"Must not import into AutoInc field \"$1\" if property RecalcAutoInc is set", {}},
      {{u"Id=$1", u"NEV=$2"}, false, u"(no error)", {u"7|Abigél||", u"8|Dune||"}},
      // Without mappings the record ids arrive unless the table numbers them itself.
      {{}, false, u"(no error)", {u"7|Abigél|2|", u"8|Dune|4|"}},
      {{}, true, u"(no error)", {u"1|Abigél|2|", u"2|Dune|4|"}},
  };
  // A fresh table per case makes recomputed ids start at 1 and keeps rows of earlier cases out of
  // the comparison; the number also identifies the case when a check fails.
  int n = 0;
  for (const Case& c : cases) {
    TQdbTable& table = Books(u"Mapped" + Utf8ToUtf16(std::to_string(++n)));
    auto move = Move(table);
    move->FileType = tffSDF;
    move->FileName = dir.file16("in.txt");
    move->Separator = ';';
    move->RecalcAutoInc = c.recalcAutoInc;
    for (const auto& line : c.mappings) move->Mappings().Add(line);
    EXPECT_EQ(MessageOf([&] { move->Execute(); }), c.message) << n;
    // The empty line lists of the refused cases are placeholders and are not compared.
    if (c.message == u"(no error)") {
      EXPECT_EQ(Lines(table), c.lines) << n;
    }
  }
}

TEST_F(QdbBatchMoveTest, FailedImportsAndExportsRaiseAndCount) {
  TQdbTable& books = FilledBooks(u"Books");
  auto out = Move(books);
  out->Direction = bmdExport;
  out->FileType = tffSDF;
  // The separator is left at 0, which is what makes this export fail.
  out->FileName = dir.file16("a.txt");
  const std::u16string message = MessageOf([&] { out->Execute(); });
  EXPECT_NE(message.find(u"Exporting from data set component \"\" into file"), std::u16string::npos) << Utf16ToUtf8(message);
  EXPECT_NE(message.find(u"Null-character is not allowed as a separator"), std::u16string::npos) << Utf16ToUtf8(message);
  EXPECT_EQ(out->MovedCount(), 0);

  // The second row fails because "sok" is no integer for DB, while the first row is valid.
  exchange_testing::WriteFileBytes(dir.file("bad.txt"), "1;a;1\r\n2;b;sok\r\n");
  TQdbTable& target = Books(u"Target");
  auto in = Move(target);
  in->FileType = tffSDF;
  in->FileName = dir.file16("bad.txt");
  in->Separator = ';';
  const std::u16string failed = MessageOf([&] { in->Execute(); });
  EXPECT_NE(failed.find(u"Importing from file"), std::u16string::npos) << Utf16ToUtf8(failed);
  // The import's own line comes along: how many rows arrived, the value and the file's line.
  const std::u16string line = u"\r\nErfolgreich importiert: 1, Feld: sok, Zeile: 2";
  // Compares the end of the message. Taking the smaller size keeps the subtraction from wrapping
  // around when the message is shorter than the line, which would make substr throw instead of
  // failing the check.
  EXPECT_EQ(failed.substr(failed.size() - std::min(failed.size(), line.size())), line) << Utf16ToUtf8(failed);
  EXPECT_EQ(in->ProblemCount(), 1);
  // One row did arrive, but a failed file transfer doesn't update the count, so a new mover still
  // shows 0.
  EXPECT_EQ(in->MovedCount(), 0);
  EXPECT_EQ(Lines(target), Strings{u"1|a|1|"});
}

TEST_F(QdbBatchMoveTest, ProgressAndStop) {
  TQdbTable& books = FilledBooks(u"Books");
  for (const bool stop : {false, true}) {
    std::vector<int> percents;
    auto out = Move(books);
    out->Direction = bmdExport;
    out->FileType = tffQdb;
    out->FileName = dir.file16(stop ? "stopped.qdbt" : "all.qdbt");
    out->OnProgress = [&](TObject* sender, int percent, bool& s) {
      EXPECT_EQ(sender, out.get());
      percents.push_back(percent);
      // The first call comes with 0 percent, before a record has moved, so the handler waits for a
      // larger value. With three records that is 33 after the first one, which is why a stopped
      // run counts 1.
      s = stop && percent > 0;
    };
    EXPECT_EQ(MessageOf([&] { out->Execute(); }), u"(no error)");
    EXPECT_EQ(out->MovedCount(), stop ? 1 : 3);
    EXPECT_EQ(percents.front(), 0);
    for (int p : percents) EXPECT_TRUE(p >= 0 && p <= 100) << p;
  }
  // A file import runs to its end whatever the handler answers.
  TQdbTable& imported = Books(u"Imported");
  auto in = Move(imported);
  in->FileType = tffQdb;
  // Written by the loop's first pass, the one that isn't stopped, so it holds all three records.
  in->FileName = dir.file16("all.qdbt");
  in->OnProgress = [](TObject*, int, bool& s) { s = true; };
  in->Execute();
  EXPECT_EQ(in->MovedCount(), 3);

  // A data-set transfer stops after the record whose progress asked for it.
  TQdbTable& copy = Books(u"Copy");
  auto transfer = Move(copy);
  transfer->SetDataSet(&books);
  transfer->OnProgress = [](TObject*, int percent, bool& s) { s = percent > 0; };
  EXPECT_EQ(MessageOf([&] { transfer->Execute(); }), u"(no error)");
  EXPECT_EQ(transfer->MovedCount(), 1);
  EXPECT_EQ(Column(copy, u"NEV"), Strings{u"Abigél"});

  // Results are rounded to the nearest percent: 2 of 3 is 66.7 and gives 67. 7 of 5 would be 140
  // and is cut to 100, and -2 of 4 would be -50 and is raised to 0. A total of -1, as from a data
  // set without a record count, gives 100.
  const std::pair<std::pair<int, int>, int> cases[] = {
      {{0, 0}, 100}, {{5, 0}, 100}, {{1, 3}, 33}, {{2, 3}, 67}, {{7, 5}, 100}, {{3, -1}, 100}, {{-2, 4}, 0}};
  for (const auto& [args, percent] : cases) EXPECT_EQ(TQdbBatchMove::Percentage(args.first, args.second), percent);
}

TEST_F(QdbBatchMoveTest, DataSetTransfersBetweenEngineTables) {
  TQdbTable& source = FilledBooks(u"Source");
  struct Case {
    TQdbBatchMode mode;
    Strings target;
    int moved;
    Strings lines;
  };
  // The source holds Abigél, Dune and Emma. Updating finds just Dune, which keeps id 1 and gains
  // DB 5, so 1 is counted and Zola stays untouched. With appending as well, Abigél and Emma follow
  // as 2 and 3. Deleting removes Dune, leaves Zola with id 2 and counts 0. Plain appending doesn't
  // look for duplicates, so Dune is there twice. Copying discards the old rows.
  const Case cases[] = {
      {tbmAppend, {u"Dune"}, 3, {u"1|Dune||", u"2|Abigél|3|hosszú\r\nleírás", u"3|Dune|5|", u"4|Emma||rövid"}},
      {tbmUpdate, {u"Dune", u"Zola"}, 1, {u"1|Dune|5|", u"2|Zola||"}},
      {tbmAppendUpdate, {u"Dune"}, 3, {u"1|Dune|5|", u"2|Abigél|3|hosszú\r\nleírás", u"3|Emma||rövid"}},
      {tbmDelete, {u"Dune", u"Zola"}, 0, {u"2|Zola||"}},
      {tbmCopy, {u"Dune", u"Zola"}, 3, kFilled},
  };
  int n = 0;
  for (const Case& c : cases) {
    TQdbTable& target = Books(u"Target" + Utf8ToUtf16(std::to_string(++n)));
    for (const auto& name : c.target) AppendRows(target, {{{u"NEV", Variant(name)}}});
    // The expected rows rely on records being matched by NEV, so its index is made the active one.
    // Appending and copying match nothing.
    if (c.mode != tbmAppend && c.mode != tbmCopy) target.SetIndexName(u"NEV");
    auto move = Move(target);
    move->SetDataSet(&source);
    move->Mode = c.mode;
    // A copy keeps the source's ids, as kFilled requires; the other modes let the target number
    // its new records.
    move->RecalcAutoInc = c.mode == tbmCopy ? false : true;
    move->Execute();
    EXPECT_EQ(move->MovedCount(), c.moved) << int(c.mode);
    // Back to id order before reading: through the NEV index Abigél would come before Dune, and
    // the lists above would not match.
    target.SetIndexName(u"");
    EXPECT_EQ(Lines(target), c.lines) << int(c.mode);
  }
}

TEST_F(QdbBatchMoveTest, TransfersWithAFrameworkDataSet) {
  TQdbTable& books = FilledBooks(u"Books");
  // A data set that cannot tell its record count is walked to its end.
  struct UncountedDataSet : TMemDataSet {
    using TMemDataSet::TMemDataSet;
    int GetRecordCount() override { return -1; }
  };
  UncountedDataSet memory(nullptr, {{u"SZAM", ftInteger}, {u"NEV", ftString, 30}, {u"DB", ftInteger}});
  memory.Open();
  auto out = Move(books);
  out->SetDataSet(&memory);
  out->Direction = bmdExport;
  // Here the memory data set is the target, so "$3" in the next mapping is its third field. SZAM
  // has no mapping and gets no value.
  out->Mappings().Add(u"NEV=NEV");
  out->Mappings().Add(u"$3=DB");
  // Abigél with 3 and Dune with 5 pass; Emma's null DB does not, hence two records.
  out->Filter = u"DB > 0";
  out->Execute();
  EXPECT_EQ(out->MovedCount(), 2);
  EXPECT_EQ(Column(books, u"NEV").size(), 3u) << "the source's filter is given back";
  EXPECT_EQ(books.Filter(), u"");
  EXPECT_FALSE(books.Filtered());

  TQdbTable& copy = Books(u"Copy");
  std::vector<int> percents;
  // The source reports -1 records, yet the percentages must stay within range.
  copy.OnProgress = [&](TObject*, int percent, bool&) { percents.push_back(percent); };
  EXPECT_EQ(copy.BatchMove(&memory, tbmAppend), 2);
  EXPECT_EQ(Lines(copy), (Strings{u"1|Abigél|3|", u"2|Dune|5|"}));
  for (int p : percents) EXPECT_TRUE(p >= 0 && p <= 100) << p;

  // Modes other than appending need an engine table as the target.
  auto refused = Move(books);
  refused->SetDataSet(&memory);
  refused->Direction = bmdExport;
  refused->Mode = tbmUpdate;
  EXPECT_EQ(MessageOf([&] { refused->Execute(); }), u"Export to non-QarnuDB table only works in append mode");
}

TEST_F(QdbBatchMoveTest, FilterComesBackAfterAFailure) {
  TQdbTable& books = FilledBooks(u"Books");
  books.SetFilter(u"DB > 4");
  books.SetFiltered(true);
  TQdbTable& target = Books(u"Target");
  auto move = Move(target);
  move->SetDataSet(&books);
  // The first run fails on its mapping, the second on an incomplete filter expression. The filter
  // is checked after both, so it must survive either failure.
  move->Mappings().Add(u"NEV=NOSUCH");
  EXPECT_EQ(MessageOf([&] { move->Execute(); }), u"Unknown source column name \"NOSUCH\".");
  move->Mappings().Clear();
  move->Mappings().Add(u"NEV=NEV");
  move->Filter = u"DB >";
  EXPECT_NE(MessageOf([&] { move->Execute(); }), u"(no error)");
  EXPECT_EQ(books.Filter(), u"DB > 4");
  EXPECT_TRUE(books.Filtered());
  // Reading the records shows that the old condition is in force again and not merely stored:
  // Dune's 5 is the one value above 4.
  EXPECT_EQ(Column(books, u"NEV"), Strings{u"Dune"});
}

TEST_F(QdbBatchMoveTest, SaveToFileExportsTheDataSet) {
  TQdbTable& books = FilledBooks(u"Books");
  EXPECT_EQ(books.SaveToFile(dir.file16("saved.qdbt"), tffQdb), 3);
  TQdbTable& copy = Books(u"Copy");
  auto in = Move(copy);
  in->FileType = tffQdb;
  in->FileName = dir.file16("saved.qdbt");
  in->RecalcAutoInc = false;
  in->Execute();
  EXPECT_EQ(Lines(copy), kFilled);
}

}  // namespace

namespace {

TEST_F(QdbBatchMoveTest, LinksTravelAsRecordIds) {
  CreateTarget();
  TQdbTable& targets = Table(u"Target");
  targets.Open();
  AppendRows(targets, {{{u"Name", Variant(u"Egy")}}, {{u"Name", Variant(u"Ketto")}}});
  // The explicit return type is needed: without it the lambda would return the table by value
  // instead of a reference.
  const auto linked = [&](const std::u16string& name) -> TQdbTable& {
    TQdbTable& table = CreateTable(name, {{u"Id", dtAutoInc}, {u"NEV", dtString, 10}, {u"L", dtLink, 0, false, u"Target"}});
    table.Open();
    return table;
  };
  TQdbTable& source = linked(u"Src");
  source.Append();
  source.FieldByName(u"NEV")->SetAsString(u"x");
  // Links to the second row appended above, Ketto. Using 2 instead of 1 tells a transferred link
  // from one that merely repeats the source record's own id.
  source.SetLinkData(source.FieldByName(u"L"), 2);
  source.Post();
  TQdbTable& target = linked(u"Dst");
  auto move = Move(target);
  move->SetDataSet(&source);
  move->RecalcAutoInc = false;
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 1);
  target.First();
  EXPECT_EQ(target.GetLinkData(target.FieldByName(u"L")), 2);
  EXPECT_EQ(target.FieldByName(u"NEV")->AsString(), u"x");

  // Record ids are recomputed only on an engine table; a framework target has none.
  TMemDataSet memory(nullptr, {{u"Id", ftInteger}, {u"NEV", ftString, 10}});
  memory.Open();
  auto out = Move(source);
  out->SetDataSet(&memory);
  out->Direction = bmdExport;
  out->RecalcAutoInc = false;
  out->Mappings().Add(u"NEV=NEV");
  EXPECT_EQ(MessageOf([&] { out->Execute(); }), u"(no error)");
  EXPECT_EQ(out->MovedCount(), 1);
}

}  // namespace
