/*
 * Exports a small seeded catalogue through the real window and compares the written files with
 * expected bytes in code page 1250. The fixture seeds three books and two linked files, opens the
 * data module and shows the form; each window test then queues a dialog answer, clicks the file
 * chooser and clicks the export button. Answers must be queued before the click that needs them.
 * Between them the tests cover CSV quoting, the TXT block, memo line breaks, filtering and
 * overwriting.
 */
#include "app/core/books/Form109.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/locale/CodePage.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using testing_support::TempDir;

// Binary mode keeps the CR LF pairs as written. A file that cannot be opened reads as an empty
// string, so a missing export shows up as a mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lines in code page 1250, each ended by CR LF.
std::string Cp1250Lines(const std::vector<std::u16string>& lines) {
  std::string bytes;
  for (const std::u16string& line : lines) bytes += *oslocale::WideCharToMultiByte(1250, line) + "\r\n";
  return bytes;
}

// A semicolon, a double quote or a line break forces quoting, and inner double quotes are doubled;
// apostrophes and the empty value stay bare.
TEST(BookExport, CsvValuesAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""}, {u"Kert", u"Kert"}, {u"a;b", u"\"a;b\""}, {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u"két\r\nsor", u"\"két\r\nsor\""}, {u"'egy'", u"'egy'"}};
  for (const auto& [value, csv] : cases) EXPECT_EQ(CsvValue(value), csv);
  // Asserted first because the next line indexes the list. Index 11 is OLDSZ: 13 characters, four
  // blanks and ": " make the label width of 19.
  ASSERT_EQ(BookExportFields().size(), 21u);
  EXPECT_EQ(BookExportFields()[11].txtLabel, u"Oldalak száma    : ");
}

class Form109Test : public ::testing::Test {
protected:
  // The tables are seeded before the module opens them, and the form comes last because it shows
  // their data. "Alma" has no description, "Kert; virág" needs CSV quoting, and "Tó" has a
  // three-line description and quotes in a text field.
  Form109Test() {
    fixture.folder.Seed(u"K_data",
                        {{{u"CIM", u"Alma"}, {u"SZERZ", u"Őri Ödön"}, {u"KEV", 1999}, {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}},
                         {{u"CIM", u"Kert; virág"}, {u"LEIR", u"Egy sor"}, {u"BAR", 10}, {u"AR", 20}, {u"ERT", 30}},
                         {{u"CIM", u"Tó"}, {u"LEIR", u"Első\r\nmásodik\r\nharmadik"}, {u"MEGJ", u"\"idézet\""},
                          {u"BAR", 0}, {u"AR", 0}, {u"ERT", 0}}});
    // Both files belong to "Tó", so the other two books take the path without files. The first
    // size exceeds 32 bits; the second file has no size at all, which tests the null case.
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Tó"}, {u"FNEV", u"a.pdf"}, {u"FTIP", u"Adobe Acrobat"}, {u"FHELY", u"/k"},
                                    {u"FSIZE", 5000000000}, {u"IND", u"X"}},
                                   {{u"CIM", u"Tó"}, {u"FNEV", u"b.txt"}, {u"FTIP", u"Text"}, {u"FHELY", u"/k"}}});
    fixture.OpenModule();
    form = std::make_unique<TForm109>();
    form->Show();
  }
  ~Form109Test() override {
    // The form uses the module's tables, so it goes before the module is closed.
    form.reset();
    fixture.CloseModule();
  }
  // Chooses the file in the dialog under a filter.
  void Choose(const std::string& name, int filterIndex) {
    // Only queues the answer; the dialog opens at the click below. The name and the filter are
    // captured by value because the lambda runs later.
    fixture.harness.AnswerDialog([this, name, filterIndex](TCommonDialog& d) {
      auto& dialog = static_cast<TSaveDialog&>(d);
      dialog.SetFileName(Utf8ToUtf16(dir.file(name)));
      dialog.SetFilterIndex(filterIndex);
      return true;
    });
    FormHarness::Click(*form, u"SpeedButton1");
  }
  // Joins with semicolons and does no quoting, so callers pass values already quoted.
  static std::u16string Row(std::initializer_list<std::u16string> values) {
    std::u16string line;
    bool first = true;
    for (const std::u16string& v : values) {
      line += (first ? u"" : u";") + v;
      first = false;
    }
    return line;
  }

  BookWindowFixture fixture;
  TempDir dir;
  std::unique_ptr<TForm109> form;
};

TEST_F(Form109Test, CsvOfThreeBooksByteForByte) {
  EXPECT_EQ(form->Label3.Caption(), u"3");
  EXPECT_EQ(form->Label4.Caption(), u"Kikapcsolva.");
  EXPECT_FALSE(form->SpeedButton1.Glyph().Empty());  // the file chooser shows its picture
  // Nothing can be exported until a file has been chosen.
  EXPECT_FALSE(form->BitBtn1.Enabled());
  // The name has no extension, so filter 1 supplies ".csv".
  Choose("konyvek", 1);
  EXPECT_EQ(form->Label5.Caption(), Utf8ToUtf16(dir.file("konyvek.csv")));
  EXPECT_EQ(form->Label11.Caption(), u"Pontos vesszővel tagolt TEXT áll.");
  std::vector<std::u16string> percents;
  // Samples the progress labels after each record. Percentages are rounded, not cut: 2 of 3 is
  // 66.67 and shows as 67.
  form->OnRecordWritten = [&] { percents.push_back(form->Label7.Caption() + u"/" + form->Label9.Caption()); };
  FormHarness::Click(*form, u"BitBtn1");
  EXPECT_EQ(percents, (std::vector<std::u16string>{u"1/33 %", u"2/67 %", u"3/100 %"}));
  const std::string expected = Cp1250Lines({
      u"Típus;Kategória;Kereső szó;Cím;Szerző;Kiadás;Kiad. éve;Köt. száma;ISBN;Nyelv;Média;Old. száma;Megjegyzés;"
      u"Besz.-i Ár;Ár;Érték;Állapot;Kiadó;Megtalálható;Tár. dátuma;Felvevő",
      // An empty number stays empty; a stored 0 is written.
      Row({u"", u"", u"", u"Alma", u"Őri Ödön", u"", u"1999", u"", u"", u"", u"", u"", u"", u"1", u"2", u"3", u"",
           u"", u"", u"", u""}),
      Row({u"", u"", u"", u"\"Kert; virág\"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"10", u"20", u"30",
           u"", u"", u"", u"", u""}),
      Row({u"", u"", u"", u"Tó", u"", u"", u"", u"", u"", u"", u"", u"", u"\"\"\"idézet\"\"\"", u"0", u"0", u"0",
           u"", u"", u"", u"", u""}),
  });
  const std::string written = ReadFile(dir.file("konyvek.csv"));
  EXPECT_EQ(written, expected);
  // The literal is split after \xD6 because the following "d" is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  EXPECT_NE(written.find("\xD5ri \xD6" "d\xF6n"), std::string::npos);  // "Őri Ödön" in code page 1250
}

TEST_F(Form109Test, TxtOfThreeBooksByteForByte) {
  // An extension already given is kept, and filter 2 makes this one a text export.
  Choose("konyvek.dat", 2);
  EXPECT_EQ(form->Label11.Caption(), u"TEXT állomány.");
  FormHarness::Click(*form, u"BitBtn1");
  const std::u16string rule(96, u'-');
  // Builds the 21 field lines of one book. Whole-number fields without a value are written as 0
  // here, while the CSV leaves them empty.
  const auto block = [&](std::u16string title, std::u16string author, std::u16string kev, std::u16string megj,
                         std::u16string bar, std::u16string ar, std::u16string ert) {
    return std::vector<std::u16string>{
        u"Típus            : ", u"Kategória        : ", u"Kereső szó       : ", u"Cím              : " + title,
        u"Szerző           : " + author, u"Kiadás           : 0", u"Kiadás éve       : " + kev,
        u"Kötetek száma    : 0", u"ISBN             : ", u"Nyelv            : ", u"Média            : ",
        u"Oldalak száma    : 0", u"Megjegyzés       : " + megj, u"Beszerzési ár    : " + bar,
        u"Ár               : " + ar, u"Érték            : " + ert, u"Állapot          : 0", u"Kiadó            : ",
        u"Megtalálható     : ", u"Tárolás dátuma   : ", u"Felvevő          : "};
  };
  std::vector<std::u16string> lines;
  const auto append = [&](const std::vector<std::u16string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  append(block(u"Alma", u"Őri Ödön", u"1999", u"", u"1", u"2", u"3"));
  // An empty description still gets its label line. Two of the three rules come from the tail of a
  // book without files, the third ends the block.
  append({u"Leírás           : ", rule, rule, rule});
  append(block(u"Kert; virág", u"", u"0", u"", u"10", u"20", u"30"));
  append({u"Leírás           : Egy sor", rule, rule, rule});
  append(block(u"Tó", u"", u"0", u"\"idézet\"", u"0", u"0", u"0"));
  // Continuation lines are indented by 19 blanks, the label width, so the text stays aligned.
  append({u"Leírás           : Első", std::u16string(19, u' ') + u"második", std::u16string(19, u' ') + u"harmadik", u"",
          u"Társított állományok " + std::u16string(75, u'-'), u""});
  append({u"Fájl típus  : Adobe Acrobat", u"Lemez név   : ", u"Fájl név    : a.pdf", u"Fájl helye  : /k",
          u"Fájl dátum  : ", u"Fájl idő    : ", u"Fájl méret  : 5000000000", u"Indító áll. : X", rule});
  // One rule closes this file, one closes the file list and one ends the block.
  append({u"Fájl típus  : Text", u"Lemez név   : ", u"Fájl név    : b.txt", u"Fájl helye  : /k", u"Fájl dátum  : ",
          u"Fájl idő    : ", u"Fájl méret  : 0", u"Indító áll. : ", rule, rule, rule});
  EXPECT_EQ(ReadFile(dir.file("konyvek.dat")), Cp1250Lines(lines));
}

// A paragraph wider than the hidden memo is written as the memo breaks it.
TEST_F(Form109Test, ALongParagraphIsSplitAsTheMemoBreaksIt) {
  TQdbTable& books = fixture.Module().tbl_K_data;
  books.First();
  books.Edit();
  std::u16string paragraph;
  // Forty numbered words make 230 characters: ten of 5 and thirty of 6, blanks included. The
  // numbers make a lost or swapped word visible.
  for (int i = 0; i < 40; ++i) paragraph += u"szó" + Utf8ToUtf16(std::to_string(i)) + u" ";
  books.FieldByName(u"LEIR")->SetAsString(paragraph);
  books.Post();
  books.SetFilter(u"CIM = 'Alma'");
  books.SetFiltered(true);
  FormHarness::Click(*form, u"BitBtn3");
  EXPECT_EQ(form->Label4.Caption(), u"Bekapcsolva.");
  EXPECT_EQ(form->Label3.Caption(), u"1");
  // The extension wins over the filter: filter 1 alone would give a CSV.
  Choose("egy.txt", 1);
  EXPECT_EQ(form->Label11.Caption(), u"TEXT állomány.");
  FormHarness::Click(*form, u"BitBtn1");
  const std::string text = ReadFile(dir.file("egy.txt"));
  const size_t start = text.find("Le\xEDr\xE1s           : ");
  ASSERT_NE(start, std::string::npos);
  std::string joined;
  int continuation = 0;
  // Skips the label; in code page 1250 its 19 characters are 19 bytes.
  std::istringstream rest(text.substr(start + 19));
  std::string line;
  // Ends at the first rule, which directly follows the description because this book has no linked
  // files.
  for (std::getline(rest, line); !line.starts_with("---"); std::getline(rest, line)) {
    // getline splits at LF only, so the CR is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line has already lost its label; each later one must carry the indent, which is
    // removed before joining.
    if (continuation++ > 0) {
      ASSERT_TRUE(line.starts_with(std::string(19, ' '))) << line;
      line = line.substr(19);
    }
    joined += line;
  }
  EXPECT_GT(continuation, 1);
  // The words come back in order; only the breaks between them moved.
  std::u16string written = *oslocale::MultiByteToWideChar(1250, joined);
  std::u16string expected = paragraph;
  // Blanks are dropped on both sides, since a break may fall where a blank was.
  std::erase(written, u' ');
  std::erase(expected, u' ');
  EXPECT_EQ(written, expected);
  EXPECT_EQ(text.find("T\xF3"), std::string::npos);  // only the filtered book
}

// "Felülírás:" No keeps the file as it was; Yes writes it anew.
TEST_F(Form109Test, OverwritingIsAsked) {
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the export looks for the file.
  std::ofstream(dir.file("regi.csv")) << "régi";
  Choose("regi.csv", 2);
  EXPECT_EQ(form->Label11.Caption(), u"Pontos vesszővel tagolt TEXT áll.");
  fixture.harness.AnswerMessage(IDNO);
  FormHarness::Click(*form, u"BitBtn1");
  EXPECT_EQ(ReadFile(dir.file("regi.csv")), "régi");
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"A megadott állománynév már létezik !  Felülírható?");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Felülírás:");
  // The refused export wrote no record, so the counter is still 0.
  EXPECT_EQ(form->Label7.Caption(), u"0");
  fixture.harness.AnswerMessage(IDYES);
  // The chosen file is kept after the refusal; this second click asks again and gets Yes.
  FormHarness::Click(*form, u"BitBtn1");
  EXPECT_TRUE(ReadFile(dir.file("regi.csv")).starts_with("T\xEDpus;"));
}

}  // namespace
