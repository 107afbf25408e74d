/*
 * Runs the three export windows on seeded tables and compares the written files, in code page
 * 1250, with the expected lines. A run goes through the save dialog, where a queued answer
 * supplies the name and filter, and then through BitBtn1, which writes the file. The tests also
 * watch the labels, the progress bar and the percentage reported after each record. A second
 * fixture seeds 10000 publishers and switches a filter on to check counting.
 */
#include "app/masters/masterdata/MasterDataExports.h"

#include <gtest/gtest.h>

#include "testing/ExportTesting.h"

namespace {

using export_testing::Cp1250Lines;
using export_testing::V;
using Texts = std::vector<std::u16string>;

class MasterDataExportsTest : public export_testing::ExportWindowsTest {
protected:
  void SetUp() override {
    // Each author covers one case: a value holding the CSV separator, a one-line biography, and a
    // biography with an empty line in the middle.
    folder.Seed(u"SZ_torzs", {{{u"SZERZ", V(u"Ady")}, {u"NEMZ", V(u"magyar; osztrák")}, {u"SZEV", V(u"1877")}},
                              {{u"SZERZ", V(u"Babits")}, {u"ELETRAJZ", V(u"Költő.")}},
                              {{u"SZERZ", V(u"Csáth")}, {u"ELETRAJZ", V(u"Első.\r\n\r\nHarmadik.")}}});
    std::vector<std::vector<std::pair<std::u16string, Variant>>> publishers;
    // Eight rows make every step 12.5 percent, so every second percentage falls on a half.
    for (int i = 1; i <= 8; ++i)
      publishers.push_back({{u"KIADO", V(u"Kiadó " + Utf8ToUtf16(std::to_string(i)))}, {u"IRSZ", V(u"7621")}});
    folder.Seed(u"KA_torzs", publishers);
    folder.Seed(u"SZA_torzs", {{{u"SZALL", V(u"O'Hara")}, {u"ADOSZ", V(u"12345678-1-02")}, {u"IRSZ", V(u"1011")},
                                {u"TELEP", V(u"Budapest")}, {u"WWW", V(u"\"oh\".hu")}}});
    Start();
  }
};

TEST_F(MasterDataExportsTest, AuthorsCsvQuotesAndTxtWritesTheBiographyLines) {
  // The name has no extension; under filter 1 the file becomes szerzok.csv.
  TForm& form = Open(u"TForm103", "szerzok", 1);
  EXPECT_EQ(Caption(form, u"Label11"), u"CSV állomány.");
  EXPECT_EQ(Caption(form, u"Label3"), u"3");
  FormHarness::Click(form, u"BitBtn1");
  // Only the value containing a semicolon is quoted. Missing values leave empty columns, and the
  // biography has no column.
  EXPECT_EQ(Written("szerzok.csv"), Cp1250Lines({u"Szerző;Nemzetiség;Született;Elhalálozott",
                                                 u"Ady;\"magyar; osztrák\";1877;", u"Babits;;;", u"Csáth;;;"}));
  // The answer is queued first, because the click on SpeedButton1 further down opens the dialog
  // and uses it.
  harness.AnswerDialog([this](TCommonDialog& d) {
    static_cast<TSaveDialog&>(d).SetFileName(Utf8ToUtf16(dir.file("szerzok")));
    EXPECT_EQ(static_cast<TSaveDialog&>(d).FilterIndex(), 1);  // the dialog keeps the last choice
    // The same bare name under filter 2 now leads to szerzok.txt.
    static_cast<TSaveDialog&>(d).SetFilterIndex(2);
    return true;
  });
  FormHarness::Click(form, u"SpeedButton1");
  FormHarness::Click(form, u"BitBtn1");
  const std::u16string rule(96, u'-');
  // An empty biography still gets its label line. Further biography lines are indented by the 15
  // characters of the label, so the empty middle line is written as 15 spaces.
  EXPECT_EQ(Written("szerzok.txt"),
            Cp1250Lines({u"Szerző       : Ady", u"Nemzetiség   : magyar; osztrák", u"Született    : 1877",
                         u"Elhalálozott : ", u"Leírás       : ", rule,  //
                         u"Szerző       : Babits", u"Nemzetiség   : ", u"Született    : ", u"Elhalálozott : ",
                         u"Leírás       : Költő.", rule,  //
                         u"Szerző       : Csáth", u"Nemzetiség   : ", u"Született    : ", u"Elhalálozott : ",
                         u"Leírás       : Első.", std::u16string(15, u' '), std::u16string(15, u' ') + u"Harmadik.",
                         rule}));
}

TEST_F(MasterDataExportsTest, AuthorsDialogStartsUnderTheTextFilter) {
  // Returning false cancels the dialog, so the window must go on saying that no file is given.
  harness.AnswerDialog([](TCommonDialog& d) {
    EXPECT_EQ(static_cast<TSaveDialog&>(d).FilterIndex(), 2);
    return false;
  });
  TForm& form = Window(u"TForm103");
  FormHarness::Activate(form);
  FormHarness::Click(form, u"SpeedButton1");
  EXPECT_EQ(Caption(form, u"Label5"), u"Nem megadott.");
}

// Eight publishers: the percentage after each row, halves going to the even neighbour.
TEST_F(MasterDataExportsTest, PublishersCsvAndItsPercentages) {
  // An extension given in the name is kept, and under filter 1 the file is still written as CSV.
  TForm& form = Open(u"TForm104", "kiadok.dat", 1);
  EXPECT_EQ(Caption(form, u"Label11"), u"CSV állomány.");
  auto& window = dynamic_cast<TForm104&>(form);
  Texts percents;
  // The hook runs after each record, so the label is captured at every step and not just at the
  // end.
  window.OnRecordWritten = [&] { percents.push_back(window.Label9.Caption()); };
  FormHarness::Click(form, u"BitBtn1");
  // 1 of 8 is 12.5 and becomes 12, while 3 of 8 is 37.5 and becomes 38; likewise 62.5 becomes 62
  // and 87.5 becomes 88.
  EXPECT_EQ(percents, (Texts{u"12 %", u"25 %", u"38 %", u"50 %", u"62 %", u"75 %", u"88 %", u"100 %"}));
  Texts lines{u"Kiadó;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet"};
  // Nine fields need eight separators: one after the name and seven after the postcode, around the
  // seven empty fields.
  for (int i = 1; i <= 8; ++i) lines.push_back(u"Kiadó " + Utf8ToUtf16(std::to_string(i)) + u";7621;;;;;;;");
  EXPECT_EQ(Written("kiadok.dat"), Cp1250Lines(lines));
  EXPECT_EQ(window.ProgressBar1.Position(), 8);
  EXPECT_EQ(window.ProgressBar1.Max(), 8);
}

TEST_F(MasterDataExportsTest, SuppliersTxtAndCsvAndTheOverwriteQuestion) {
  // The filter index says CSV, but the .txt extension decides: the label below reports a text
  // file.
  TForm& form = Open(u"TForm154", "szallitok.txt", 1);
  EXPECT_EQ(form.Caption(), u" Szállító adatok exportálása:");
  EXPECT_EQ(Caption(form, u"Label11"), u"TEXT állomány.");
  FormHarness::Click(form, u"BitBtn1");
  // Text output writes quotation marks as they are; only the CSV further down doubles them.
  const Texts block{u"Név             : O'Hara", u"Adó szám        : 12345678-1-02", u"Bankszámla szám : ",
                    u"Ir. szam        : 1011", u"Település       : Budapest", u"Utca            : ",
                    u"Ház szám        : ", u"Tel.            : ", u"Fax             : ", u"E-mail          : ",
                    u"Internet        : \"oh\".hu", std::u16string(71, u'-')};
  EXPECT_EQ(Written("szallitok.txt"), Cp1250Lines(block));
  // Another run to the same name: No keeps the file; the CSV quotes the value holding '"'.
  harness.AnswerMessage(IDNO);
  // The file exists from the first run, so this click asks before overwriting and receives the No
  // queued above.
  FormHarness::Click(form, u"BitBtn1");
  EXPECT_EQ(harness.Messages().back().caption, u"Felülírás:");
  EXPECT_EQ(Written("szallitok.txt"), Cp1250Lines(block));
  harness.AnswerDialog([this](TCommonDialog& d) {
    static_cast<TSaveDialog&>(d).SetFileName(Utf8ToUtf16(dir.file("szallitok.csv")));
    return true;
  });
  FormHarness::Click(form, u"SpeedButton1");
  FormHarness::Click(form, u"BitBtn1");
  // The value "oh".hu is wrapped in quotes and its own quotes are doubled. The apostrophe in
  // O'Hara needs no quoting.
  EXPECT_EQ(Written("szallitok.csv"),
            Cp1250Lines({u"Név;Adószám;Bankszámla szám;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet",
                         u"O'Hara;12345678-1-02;;1011;Budapest;;;;;;\"\"\"oh\"\".hu\""}));
}

// Among 10000 publishers a filtered table may not know its count (-1): the window counts the
// visible rows once, so the bar and the percentages run over exactly those.
class ManyPublishersTest : public export_testing::ExportWindowsTest {
protected:
  void SetUp() override {
    std::vector<testing_support::CatalogueFolder::Row> rows;
    // Only the first three rows get postcode 1000, so the filter set below leaves 3 of 10000
    // visible.
    for (int n = 1; n <= 10000; ++n)
      rows.push_back({{u"KIADO", V(u"K" + Utf8ToUtf16(std::to_string(n)))}, {u"IRSZ", V(n <= 3 ? u"1000" : u"2000")}});
    folder.Seed(u"KA_torzs", rows);
    Start();
    // The filter is set after Start, since it needs the data module and its table to exist.
    DataModule1->tbl_KA_torzs.SetFilter(u"IRSZ='1000'");
    DataModule1->tbl_KA_torzs.SetFiltered(true);
  }
};

TEST_F(ManyPublishersTest, TheVisibleRowsAreCountedOnce) {
  auto& window = dynamic_cast<TForm104&>(Open(u"TForm104", "harom.csv", 1));
  EXPECT_EQ(window.Label3.Caption(), u"3");
  EXPECT_EQ(window.Label4.Caption(), u"Bekapcsolva.");
  Texts percents;
  window.OnRecordWritten = [&] { percents.push_back(window.Label9.Caption()); };
  FormHarness::Click(window, u"BitBtn1");
  // Measured against the three visible rows: 1 of 3 is 33.3 and 2 of 3 is 66.7. Against all 10000
  // rows each figure would round to 0.
  EXPECT_EQ(percents, (Texts{u"33 %", u"67 %", u"100 %"}));
  EXPECT_EQ(window.ProgressBar1.Max(), 3);
  EXPECT_EQ(Written("harom.csv"), Cp1250Lines({u"Kiadó;Ir. szám;Település;Utca;Ház szám;Telefon;Fax;E-mail;Internet",
                                               u"K1;1000;;;;;;;", u"K2;1000;;;;;;;", u"K3;1000;;;;;;;"}));
}

}  // namespace
