/*
 * Tests the invoice export from the two text helpers up to complete files written by the window.
 * The fixture seeds one invoice with two items and a book link, and a second one with no details.
 * Each window test opens TForm170 by its class name, queues the answers to the coming questions,
 * clicks the start button and compares the files on disk with the expected lines. Two of them
 * first leave foreign filters on the detail tables, to show that the export ignores them and that
 * closing restores them.
 */
#include "app/masters/invoices/InvoiceExport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>

#include "testing/ExportTesting.h"

namespace {

using export_testing::Cp1250Lines;
using export_testing::V;
using Texts = std::vector<std::u16string>;

TEST(InvoiceExport, PaddingAndSuffixedNames) {
  EXPECT_EQ(PadToWidth(u"ab", 4), u"ab  ");
  EXPECT_EQ(PadToWidth(u"abcdef", 4), u"abcdef");
  // Zero width with empty text is the lower limit: nothing is added.
  EXPECT_EQ(PadToWidth(u"", 0), u"");
  // The three names cover a plain extension, a dot that occurs only in a folder name, and a file
  // name with two dots, where only the last one starts the extension.
  const std::pair<const char16_t*, const char16_t*> names[] = {
      {u"/d/szamla.csv", u"/d/szamla_Tet.csv"}, {u"/d.x/szamla", u"/d.x/szamla_Tet"}, {u"/d/a.b.csv", u"/d/a.b_Tet.csv"}};
  for (const auto& [name, suffixed] : names) EXPECT_EQ(SuffixedFileName(name, u"_Tet"), suffixed);
}

// The rows of a CSV file as Python's csv module reads it (code page 1250, ";"), each row's
// values joined by "|".
std::string ReadBackByPython(const std::string& path) {
  // Reading the file with an independent CSV parser checks the quoting itself and not just the
  // bytes. The output encoding is set explicitly because Python would otherwise choose it from the
  // environment, and the comparisons expect UTF-8.
  const std::string command = "python3 -c \"import csv,sys\n"
                              "sys.stdout.reconfigure(encoding='utf-8')\n"
                              "with open(sys.argv[1], encoding='cp1250', newline='') as f:\n"
                              "  for row in csv.reader(f, delimiter=';'): print('|'.join(row))\" '" +
                              path + "'";
  // The pointer closes the pipe on every way out. If popen fails, the loop condition stops at the
  // null pointer and the result is an empty text, which then fails the comparison.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

class InvoiceExportTest : public export_testing::ExportWindowsTest {
protected:
  void SetUp() override {
    // The first supplier has an apostrophe, which the key filter has to survive, and its KERESKAZ
    // is 15 characters long, wider than its 10-character TXT column. The second invoice number
    // contains the separator ";", so it has to be quoted in CSV.
    folder.Seed(u"Szamla", {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"ADOSZ", V(u"12345678-1-02")},
                             {u"IRSZ", V(u"7621")}, {u"TELEP", V(u"Pécs")}, {u"SZLAKELET", V(u"2024.01.05")},
                             {u"KERESKAZ", V(u"KER-0123456789X")}, {u"SUMNETT", V(1650)}, {u"SUMAFA", V(262)},
                             {u"SUMBR", V(1912)}},
                            {{u"SZALL", V(u"Üres")}, {u"SZLASZ", V(u"B; 2")}, {u"SUMNETT", V(0)}, {u"SUMAFA", V(0)},
                             {u"SUMBR", V(0)}}});
    // The amounts agree with the header of A-1: 650 + 1000 = 1650 net, 59 + 203 = 262 tax and 709
    // + 1203 = 1912 gross. The quotes in the second name exercise the doubling of quotes in CSV.
    folder.Seed(u"Szamla_Tet",
                {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"Könyv")},
                  {u"MENNY", V(1)}, {u"EGYSAR", V(650)}, {u"NETTAR", V(650)}, {u"AFASZ", V(9)}, {u"AFA", V(59)},
                  {u"BRAR", V(709)}},
                 {{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(2)}, {u"MEGNEV", V(u"Tok \"kék\"")},
                  {u"MENNY", V(2)}, {u"EGYSAR", V(500)}, {u"NETTAR", V(1000)}, {u"AFASZ", V(27)}, {u"AFA", V(203)},
                  {u"BRAR", V(1203)}}});
    folder.Seed(u"Szamla_Tet_Ktars",
                {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(1)}, {u"TKONYV", V(u"Egri csillagok")}}});
    Start();
  }
  // Leaves the details filtered to one invoice, as the invoice windows do.
  static void FilterDetails(std::u16string_view filter) {
    for (TQdbTable* table : {&DataModule1->tbl_SZLA_Tet, &DataModule1->tbl_SZLA_Tet_Ktars}) {
      table->SetFilter(std::u16string(filter));
      table->SetFiltered(true);
    }
  }
  // Unset fields appear as empty values between separators, while a stored 0 is written as 0. Only
  // "B; 2" is quoted, since it alone contains the separator.
  const Texts kHeaders{
      u"Szállító;Adószám;Bankszámla szám;Ir. sz.;Település;Utca;Ház szám;Számla szám;Számla kelte;Teljesítés kelte;"
      u"Fizetési határidő;Fizetési mód;Rendelés szám;Szállítólevél szám;Kereskedő azonosító;Nettó összesen;"
      u"ÁFA összesen;Bruttó összesen",
      u"O'Hara;12345678-1-02;;7621;Pécs;;;A-1;2024.01.05;;;;;;KER-0123456789X;1650;262;1912",
      u"Üres;;;;;;;\"B; 2\";;;;;;;;0;0;0"};
  const Texts kLinks{u"Szállító;Számla szám;Tétel szám;Társított könyv", u"O'Hara;A-1;1;Egri csillagok"};
};

// The items and links are written whole although another window left them filtered to the
// second invoice; closing puts that filter back.
TEST_F(InvoiceExportTest, ThreeCsvFilesWithEveryItemAndLink) {
  // The filter matches none of the seeded items or links, so an export that respected it would
  // write headings only.
  FilterDetails(u"SZALL='Üres'");
  // The name is given without an extension; the caption checked next shows that ".csv" was added.
  TForm& form = Open(u"TForm170", "szamla", 1);
  EXPECT_EQ(Caption(form, u"Label7"), Utf8ToUtf16(dir.file("szamla.csv")));
  EXPECT_EQ(Caption(form, u"Label8"), u"CSV állomány.");
  // Both answers are queued before the click, because the click runs the whole export including
  // its questions. The first yes leads to the items, the second to the links.
  harness.AnswerMessage(IDYES);
  harness.AnswerMessage(IDYES);
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_EQ(Written("szamla.csv"), Cp1250Lines(kHeaders));
  // Quotes inside a value are doubled and the value is enclosed in quotes, so Tok "kék" takes this
  // form in the file.
  EXPECT_EQ(Written("szamla_Tet.csv"),
            Cp1250Lines({u"Szállító;Számla szám;Tétel szám;Cikkszám;Megnevezés;Mennyiség;Egységár;Nettó ár;Áfa %;Áfa;"
                         u"Bruttó ár;Megjegyzés",
                         u"O'Hara;A-1;1;;Könyv;1;650;650;9;59;709;", u"O'Hara;A-1;2;;\"Tok \"\"kék\"\"\";2;500;1000;27;203;1203;"}));
  EXPECT_EQ(Written("szamla_Tet_Ktars.csv"), Cp1250Lines(kLinks));
  EXPECT_EQ(ReadBackByPython(dir.file("szamla_Tet.csv")),
            "Sz\u00e1ll\u00edt\u00f3|Sz\u00e1mla sz\u00e1m|T\u00e9tel sz\u00e1m|Cikksz\u00e1m|Megnevez\u00e9s|"
            "Mennyis\u00e9g|Egys\u00e9g\u00e1r|Nett\u00f3 \u00e1r|\u00c1fa %|\u00c1fa|Brutt\u00f3 \u00e1r|"
            "Megjegyz\u00e9s\n"
            "O'Hara|A-1|1||K\u00f6nyv|1|650|650|9|59|709|\n"
            "O'Hara|A-1|2||Tok \"k\u00e9k\"|2|500|1000|27|203|1203|\n");
  // The last row is tested on its own: seven bars lie between the supplier and the number, and "B;
  // 2" comes back as one value. The first two bytes after the line break are the UTF-8 form of Ü.
  const std::string headers = ReadBackByPython(dir.file("szamla.csv"));
  EXPECT_TRUE(headers.ends_with("\n\xC3\x9Cres|||||||B; 2||||||||0|0|0\n")) << headers;
  ASSERT_EQ(harness.Messages().size(), 2u);
  EXPECT_EQ(harness.Messages()[0].caption, u"Folytatás:");
  // The link file carries both suffixes because the second is added to the name the items were
  // written under.
  EXPECT_EQ(Caption(form, u"Label7"), Utf8ToUtf16(dir.file("szamla_Tet_Ktars.csv")));
  EXPECT_EQ(Caption(form, u"Label3"), u"1");
  EXPECT_EQ(Caption(form, u"Label4"), u"Kikapcsolva.");
  EXPECT_EQ(Caption(form, u"Label12"), u"100 %");
  FormHarness::Click(form, u"BitBtn1");  // "Befejezés"
  // The export switched both filters off, so finding them on again shows that closing restored the
  // state and not only the text.
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet.Filter(), u"SZALL='Üres'");
  EXPECT_TRUE(DataModule1->tbl_SZLA_Tet.Filtered());
  EXPECT_TRUE(DataModule1->tbl_SZLA_Tet_Ktars.Filtered());
}

TEST_F(InvoiceExportTest, DecliningTheItemsWritesTheLinksBesideTheHeaders) {
  TForm& form = Open(u"TForm170", "szamla.csv", 2);
  // No to the items is followed by the separate question about the links, which gets the yes.
  harness.AnswerMessage(IDNO);
  harness.AnswerMessage(IDYES);
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_EQ(harness.Messages()[1].text, u"Kívánja exportálni a számla tételekhez társított könyvek adatait is ?");
  // Without an item file the link file has one suffix only, put straight on the chosen name.
  EXPECT_EQ(Written("szamla_Ktars.csv"), Cp1250Lines(kLinks));
  EXPECT_FALSE(std::filesystem::exists(dir.file("szamla_Tet.csv")));
  EXPECT_EQ(Written("szamla.csv"), Cp1250Lines(kHeaders));
}

TEST_F(InvoiceExportTest, NoToTheFirstOverwriteWritesAndAsksNothingMore) {
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the window opens.
  std::ofstream(dir.file("szamla.csv")) << "régi";
  // The name differs from the existing file only in case, and the export must still recognise it
  // as the same file and ask.
  TForm& form = Open(u"TForm170", "SZAMLA.csv", 1);
  harness.AnswerMessage(IDNO);
  FormHarness::Click(form, u"BitBtn2");
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].caption, u"Felülírás:");
  EXPECT_EQ(Written("szamla.csv"), "régi");
  // A count of one shows that neither a second spelling of the name nor a detail file was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // Yes replaces the file found, under its own name.
  harness.AnswerMessage(IDYES);
  // After the yes to overwriting, these two refuse the items and then the links, which leaves the
  // header file alone.
  harness.AnswerMessage(IDNO);
  harness.AnswerMessage(IDNO);
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_EQ(Written("szamla.csv"), Cp1250Lines(kHeaders));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(InvoiceExportTest, TxtBlocksWithItemsAndLinksAndAnInvoiceWithout) {
  // A filter that matches no supplier would leave every block without details if InvoiceBlock did
  // not set its own.
  FilterDetails(u"SZALL='x'");
  TForm& form = Open(u"TForm170", "szamla.txt", 1);
  FormHarness::Click(form, u"BitBtn2");
  const auto pad = [](std::u16string text, size_t width) { return PadToWidth(text, width); };
  // Rebuilds one block with the width and gap of each column added together, for example 40 + 2 =
  // 42 for the supplier and 4 + 5 = 9 for the postal code. The 66 blanks before the trader are
  // three empty columns of 20 + 2. The sums arrive already padded.
  const auto block = [&](const std::u16string& supplier, const std::u16string& tax, const std::u16string& postal,
                         const std::u16string& town, const std::u16string& number, const std::u16string& date,
                         const std::u16string& trader, const std::u16string& sums, const Texts& items,
                         const Texts& links) {
    Texts lines{u"Szállító                                  Adószám        Bankszámla szám           ",
                pad(supplier, 42) + pad(tax, 15) + pad(u"", 26),
                u"",
                u"Ir. sz.  Település                                 Utca                       Ház szám ",
                pad(postal, 9) + pad(town, 42) + pad(u"", 27) + pad(u"", 10),
                u"",
                u"Számla szám           Számla kelte  Teljesítés kelte  Fizetési határidő",
                pad(number, 22) + pad(date, 14) + pad(u"", 18) + pad(u"", 10),
                u"",
                u"Fizetés módja         Rendelés szám         Szállítólevél szám    Kereskedő azonosító",
                pad(u"", 66) + pad(trader, 10),
                u"",
                u"Nettó össesen  ÁFA összesn  Bruttó összesen",
                sums,
                u"",
                u"",
                u"Számla tételek",
                u"--------------",
                u"",
                u"Tét. sz.  Cikkszám         Megnevezés                                Menny.  Egység ár  Nettó ár   "
                u"ÁFA%  ÁFA        Bruttó ár  Megjegyzés"};
    lines.insert(lines.end(), items.begin(), items.end());
    lines.insert(lines.end(), {u"", u"", u"Számla tételekhez társított könyvek", std::u16string(35, u'-'), u"",
                               u"Tét. sz.  Társított könyv"});
    lines.insert(lines.end(), links.begin(), links.end());
    lines.insert(lines.end(), {u"", u"", std::u16string(147, u'_'), u"", u""});
    return lines;
  };
  const auto item = [&](std::u16string n, std::u16string name, std::u16string q, std::u16string price,
                        std::u16string net, std::u16string rate, std::u16string vat, std::u16string gross) {
    // The empty columns are CIKKSZ and MEGJ, which the seeded items leave unset; they still take
    // up 17 and 20 blanks.
    return pad(n, 10) + pad(u"", 17) + pad(name, 42) + pad(q, 8) + pad(price, 11) + pad(net, 11) + pad(rate, 6) +
           pad(vat, 11) + pad(gross, 11) + pad(u"", 20);
  };
  Texts expected = block(u"O'Hara", u"12345678-1-02", u"7621", u"Pécs", u"A-1", u"2024.01.05", u"KER-0123456789X",
                         pad(u"1650", 15) + pad(u"262", 13) + pad(u"1912", 20),
                         {item(u"1", u"Könyv", u"1", u"650", u"650", u"9", u"59", u"709"),
                          item(u"2", u"Tok \"kék\"", u"2", u"500", u"1000", u"27", u"203", u"1203")},
                         {pad(u"1", 10) + pad(u"Egri csillagok", 60)});
  // The invoice without details keeps the headings of both lists, with nothing under them.
  const Texts second = block(u"Üres", u"", u"", u"", u"B; 2", u"", u"", pad(u"0", 15) + pad(u"0", 13) + pad(u"0", 20), {}, {});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Written("szamla.txt"), Cp1250Lines(expected));
  // Closing through the form, not through the button, has to restore the filters as well.
  form.Close();
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet.Filter(), u"SZALL='x'");
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet_Ktars.Filter(), u"SZALL='x'");
}

}  // namespace
