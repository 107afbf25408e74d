/*
 * Checks reports by what ends up on their pages. Small report classes over in-memory data sets are
 * previewed through a service that saves a PDF, and poppler's command line tools read that file
 * back as lines, word boxes, fonts and images. The fixture installs this service together with a
 * fixed clock, both global to the report class, and removes them when a test ends. The last test
 * takes the service away again to run the real preview window, which a timer closes.
 */
#include "platform/reports/QuickRep.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QApplication>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Exceptions.h"
#include "platform/widgets/QtSeam.h"
#include "testing/MemDataSet.h"
#include "testing/TempDir.h"
#include "testing/qt/WindowPictures.h"

namespace {

// Output of a poppler tool run on a PDF file (UTF-8); the test fails when it cannot run.
std::string PdfTool(const char* program, QStringList arguments) {
  QProcess process;
  process.start(QString::fromLatin1(program), arguments);
  // A program that cannot be started also makes waitForFinished return false, so a missing tool, a
  // run over 30 seconds, a crash and an error code all end here. The empty result lets the caller
  // go on to its own checks.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput().toStdString();
}

std::vector<std::string> AllLines(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> all;
  for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
  return all;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A word of a PDF page with its box in points, as `pdftotext -bbox` reads it.
struct PdfWord {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<PdfWord> PdfWords(const std::string& pdf) {
  const QString html = QString::fromStdString(
      PdfTool("pdftotext", {QStringLiteral("-bbox"), QString::fromStdString(pdf), QStringLiteral("-")}));
  // The first four groups are the box and the fifth is the text, which is why the text is taken
  // from group 5 below. Entities in the text are left as they stand in the HTML.
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
  std::vector<PdfWord> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    words.push_back({m.captured(5).toStdString(), m.captured(1).toDouble(), m.captured(2).toDouble(),
                     m.captured(3).toDouble(), m.captured(4).toDouble()});
  }
  return words;
}

// Gives the first word that equals the text. The result refers into the caller's vector, which
// must outlive it; for a missing word it is a static empty one, so the caller can still read its
// fields after the failure is recorded.
const PdfWord& FindWord(const std::vector<PdfWord>& words, const std::string& text) {
  static const PdfWord none{"", 0, 0, 0, 0};
  for (const PdfWord& w : words)
    if (w.text == text) return w;
  ADD_FAILURE() << "no word " << text;
  return none;
}

// A point is 1/72 inch and an inch is 25.4 mm, so 10 mm are about 28.35 points.
constexpr double kPointsPerMm = 72 / 25.4;

// Pads to two digits: 7 gives "07", while 10 and 150 stay as they are.
std::u16string Numbered(const std::u16string& stem, int n) {
  return stem + (n < 10 ? u"0" : u"") + FromQString(QString::number(n));
}

// Test templates, shaped as the program's are: bands and items as named members.

// A book list: its title on the first page, page header and column header on every page, a
// block per book (title, and the description growing the band), the standard footer.
class TBookList : public TCustomQuickRep {
public:
  TQRBand PageHeaderBand1{*this, u"PageHeaderBand1", rbPageHeader, 12};
  TQRLabel QRLabel1{PageHeaderBand1, u"QRLabel1", u"E-könyv adatok listája"};
  TQRBand TitleBand1{*this, u"TitleBand1", rbTitle, 8};
  TQRLabel QRLabel2{TitleBand1, u"QRLabel2", u"/Első oldal/"};
  TQRBand ColumnHeaderBand1{*this, u"ColumnHeaderBand1", rbColumnHeader, 7};
  TQRLabel QRLabel3{ColumnHeaderBand1, u"QRLabel3", u"Könyvcím"};
  TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 12};
  TQRLabel QRLabel4{DetailBand1, u"QRLabel4", u"Cím:"};
  TQRDBText QRDBText1{DetailBand1, u"QRDBText1"};
  TQRDBText QRDBText2{DetailBand1, u"QRDBText2"};
  TQRBand PageFooterBand1{*this, u"PageFooterBand1", rbPageFooter, 11};
  TQRShape QRShape1{PageFooterBand1, u"QRShape1", qrsHorLine};
  TQRSysData QRSysData1{PageFooterBand1, u"QRSysData1", qrsDateTime};
  TQRLabel QRLabel5{PageFooterBand1, u"QRLabel5", u"Volumica"};
  TQRSysData QRSysData2{PageFooterBand1, u"QRSysData2", qrsPageNumber};
  TQRLabel QRLabel6{PageFooterBand1, u"QRLabel6", u". oldal"};

  // The data set may be null; the test of a report without one relies on that.
  explicit TBookList(TDataSet* books) {
    SetDataSet(books);
    QRLabel1.SetBounds(0, 2, 190, 0);
    QRLabel1.SetAlignment(TAlignment::taCenter);
    QRLabel1.Font().SetSize(16);
    QRLabel1.Font().SetStyle(fsBold | fsUnderline);
    QRLabel2.SetLeft(2);
    QRLabel3.SetLeft(20);
    QRLabel4.SetBounds(2, 1, 0, 0);
    QRLabel4.Font().SetStyle(fsBold);
    QRDBText1.SetBounds(20, 1, 0, 0);
    QRDBText1.SetDataSet(books);
    QRDBText1.SetDataField(u"CIM");
    // With the page margin the text ends at 10 + 20 + 120 = 150 mm from the paper's edge, which
    // the wrapping test measures. Wrapping needs this fixed width, and stretching lets the lines
    // run on below the 12 mm band.
    QRDBText2.SetBounds(20, 6, 120, 0);
    QRDBText2.SetDataSet(books);
    QRDBText2.SetDataField(u"LEIR");
    QRDBText2.SetWordWrap(true);
    QRDBText2.SetAutoStretch(true);
    QRShape1.SetBounds(0, 0, 190, 0);
    // The four footer texts share one size and one top, so they are read back as a single line.
    for (TQRCustomLabel* item : std::initializer_list<TQRCustomLabel*>{&QRSysData1, &QRLabel5, &QRSysData2, &QRLabel6})
      item->Font().SetSize(9);
    QRSysData1.SetLeft(2);
    QRSysData1.SetTop(2);
    QRLabel5.SetBounds(0, 2, 190, 0);
    QRLabel5.SetAlignment(TAlignment::taCenter);
    // The number is set against the right end of its box at 160 + 20 = 180 mm, exactly where the
    // next label starts, so the two read as "1. oldal" whatever the number of digits.
    QRSysData2.SetBounds(160, 2, 20, 0);
    QRSysData2.SetAlignment(TAlignment::taRightJustify);
    QRLabel6.SetBounds(180, 2, 0, 0);
  }
};

// AddBook fills its records in this column order: title, description, photo.
std::vector<MemColumn> BookColumns() {
  return {{u"CIM", ftWideString, 40}, {u"LEIR", ftWideMemo}, {u"FOTO", ftBlob}};
}

// A data link that counts the moves it is told of (as a window's data-aware control is).
class TScrollCounter : public TDataLink {
public:
  int scrolls = 0;

protected:
  void DataSetScrolled(int distance) override { ++scrolls; }
};

class ReportTest : public ::testing::Test {
protected:
  ReportTest() {
    // Gives the date and time that the footer checks expect, 2026.03.05 14:07:09.
    TCustomQuickRep::SetClock([] { return EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 0); });
    // The service holds a pointer to this fixture, so it must not stay installed after the fixture
    // is gone; the destructor sees to that.
    TCustomQuickRep::SetPreviewService([this](TCustomQuickRep& report) {
      report.ExportToPdf(dir.file16("report.pdf"));
      ++previews;
    });
    books.Open();
  }
  ~ReportTest() override {
    TCustomQuickRep::SetPreviewService({});
    TCustomQuickRep::SetClock({});
  }

  void AddBook(const std::u16string& title, const std::u16string& description = {},
               const std::vector<std::uint8_t>& photo = {}) {
    // An empty description or photo is stored as Null, so a test can leave a field without a value
    // by leaving out the argument.
    books.AppendRecord({Variant(title), description.empty() ? Variant::Null() : Variant(description),
                        photo.empty() ? Variant::Null() : Variant::ByteArray(photo)});
  }

  // Previews the report through the test service and reads the pages back.
  std::vector<std::vector<std::string>> Previewed(TCustomQuickRep& report) {
    // Each preview writes the same report.pdf, so Pdf() gives the report previewed last.
    report.Preview();
    return testing_support::PdfPages(Pdf());
  }
  std::string Pdf() const { return dir.file("report.pdf"); }

  testing_support::TempDir dir;
  int previews = 0;
  TMemDataSet books{nullptr, BookColumns()};
};

TEST_F(ReportTest, AListOverSeveralPagesRepeatsHeaderAndFooterAndNumbersThePages) {
  // At 12 mm a book, and with no band growing, the first page has 239 mm of room for 19 books and
  // the second 247 mm for 20, which leaves 11 for a third.
  for (int i = 1; i <= 50; ++i) AddBook(Numbered(u"Könyv ", i));
  std::vector<std::u16string> scrolled;
  books.AfterScroll = [&](TDataSet* d) { scrolled.push_back(d->FieldByName(u"CIM")->AsString()); };
  // The link hears of moves through a data source, the way a control on a window would, while the
  // report is running.
  TDataSource source(nullptr);
  source.SetDataSet(&books);
  TScrollCounter link;
  link.SetDataSource(&source);
  TBookList report(&books);

  const auto pages = Previewed(report);

  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(report.PageCount(), static_cast<int>(pages.size()));
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto& lines = pages[p];
    EXPECT_EQ(lines.front(), "E-könyv adatok listája");
    EXPECT_EQ(Contains(lines, "/Első oldal/"), p == 0);
    // On the first page the title band stands between the page header and the column header, so
    // the column header is one line lower there.
    EXPECT_EQ(lines[p == 0 ? 2 : 1], "Könyvcím");
    EXPECT_EQ(lines.back(), "2026.03.05 14:07:09 Volumica " + std::to_string(p + 1) + ". oldal");
  }
  // Every book once, in order, each after its label; the pages split between books.
  std::vector<std::string> rows;
  // The prefix has five characters but six bytes, because the accented letter takes two in UTF-8;
  // hence substr(6).
  for (const std::string& line : AllLines(pages))
    if (line.rfind("Cím: ", 0) == 0) rows.push_back(line.substr(6));
  ASSERT_EQ(rows.size(), 50u);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(rows[size_t(i - 1)], QString::fromStdU16String(Numbered(u"Könyv ", i)).toStdString());
  // The report moved the data set itself, so its events ran for every book, and its data
  // links were told of every move.
  ASSERT_GE(scrolled.size(), 50u);
  // The first fifty events are compared and more are allowed, since the move past the last book
  // may raise one too.
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(scrolled[size_t(i - 1)], Numbered(u"Könyv ", i));
  // Going through fifty books takes at least 49 moves after the first one is reached.
  EXPECT_GE(link.scrolls, 49);
  link.SetDataSource(nullptr);
  EXPECT_EQ(previews, 1);
}

TEST_F(ReportTest, AGrowingDescriptionMovesItsBandToTheNextPageOrContinuesOverPages) {
  // Builds numbered lines, so that a lost, repeated or misplaced line shows in the comparison.
  const auto description = [](int lines) {
    std::u16string text;
    for (int i = 1; i <= lines; ++i) text += (i > 1 ? u"\r\n" : u"") + Numbered(u"sor ", i);
    return text;
  };
  // A long paragraph wraps within the text's width (never past it), one word left whole.
  std::u16string paragraph;
  for (int i = 0; i < 40; ++i) paragraph += u"szó ";
  AddBook(u"Rövid", paragraph);
  // The length matters: with 56 lines the band must be too tall for the rest of page one and still
  // fit whole on page two. With 150 lines it must exceed any single page.
  AddBook(u"Közepes", description(56));
  AddBook(u"Hosszú", description(150));
  TBookList report(&books);

  const auto pages = Previewed(report);

  ASSERT_GE(pages.size(), 4u);
  // The second book does not fit under the first: it moves whole to page two.
  EXPECT_TRUE(Contains(pages[0], "Cím: Rövid"));
  EXPECT_FALSE(Contains(pages[0], "Közepes"));
  EXPECT_FALSE(Contains(pages[0], "sor 01"));
  EXPECT_TRUE(Contains(pages[1], "Cím: Közepes"));
  // The last line on the same page as the title shows that the band was moved and not split.
  EXPECT_TRUE(Contains(pages[1], "sor 56"));
  // The third is longer than a page: it continues over the following pages, every line
  // once and in order, and the report ends.
  EXPECT_FALSE(Contains(pages[1], "Hosszú"));
  std::vector<std::string> lines;
  // The third book also moves to a fresh page before it is sliced, so its lines are looked for
  // from page three on.
  for (size_t p = 2; p < pages.size(); ++p)
    for (const std::string& line : pages[p])
      if (line.rfind("sor ", 0) == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 150u);
  for (int i = 1; i <= 150; ++i) EXPECT_EQ(lines[size_t(i - 1)], QString::fromStdU16String(Numbered(u"sor ", i)).toStdString());
  for (const auto& page : pages) EXPECT_TRUE(Contains(page, ". oldal"));

  const std::vector<PdfWord> words = PdfWords(Pdf());
  // The right edge of the text box, 150 mm or about 425.2 points. The half point added below
  // allows for rounding.
  const double right = (10 + 20 + 120) * kPointsPerMm;
  int wrapped = 0;
  for (const PdfWord& w : words)
    if (w.text == "szó") {
      ++wrapped;
      EXPECT_LE(w.xMax, right + 0.5);
    }
  // Words are matched whole, so a count of 40 shows that wrapping neither lost a word nor broke
  // one in two.
  EXPECT_EQ(wrapped, 40);
}

// A biography in a fixed box under the author's name, and a line under the box.
class TAuthorSheet : public TCustomQuickRep {
public:
  TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 40};
  TQRDBRichText QRDBRichText1{DetailBand1, u"QRDBRichText1"};
  TQRLabel QRLabel1{DetailBand1, u"QRLabel1", u"Alatta"};
  explicit TAuthorSheet(TDataSet* books) {
    SetDataSet(books);
    // The box runs from 5 to 25 mm in the band and is not set to stretch. The label at 30 mm is
    // therefore clear of it.
    QRDBRichText1.SetBounds(25, 5, 100, 20);
    QRDBRichText1.SetDataSet(books);
    QRDBRichText1.SetDataField(u"LEIR");
    QRLabel1.SetBounds(25, 30, 0, 0);
  }
};

TEST_F(ReportTest, AFixedBoxPrintsTheWholeLinesItHoldsAndCutsTheRest) {
  std::u16string biography;
  for (int i = 1; i <= 30; ++i) biography += (i > 1 ? u"\n" : u"") + Numbered(u"sor ", i);
  AddBook(u"Szerző", biography);
  TAuthorSheet report(&books);

  const auto pages = Previewed(report);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> lines;
  for (const std::string& line : pages[0])
    if (line.rfind("sor ", 0) == 0) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  // The bounds say that 20 mm hold three to five lines, which leaves room for small differences in
  // line height. Far more lines are supplied than that, so some must be cut.
  ASSERT_LT(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], QString::fromStdU16String(Numbered(u"sor ", int(i) + 1)).toStdString());
  EXPECT_EQ(pages[0].back(), "Alatta");
  const std::vector<PdfWord> words = PdfWords(Pdf());
  // Drops the four characters of "sor ", because the word boxes are split at spaces and the number
  // is a word of its own.
  const std::string last = lines.back().substr(4);
  // The box ends at 10 + 5 + 20 = 35 mm from the top of the paper, about 99.2 points.
  EXPECT_LE(FindWord(words, last).yMax, (10 + 5 + 20) * kPointsPerMm + 0.5);
}

// Invoices with their items (a sub-detail over a data set that follows the invoice) and a
// closing line (a sub-detail without a data set).
class TInvoiceList : public TCustomQuickRep {
public:
  TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 7};
  TQRLabel QRLabel1{DetailBand1, u"QRLabel1", u"Számla:"};
  TQRDBText QRDBText1{DetailBand1, u"QRDBText1"};
  TQRBand GroupHeaderBand1{*this, u"GroupHeaderBand1", rbGroupHeader, 6};
  TQRLabel QRLabel2{GroupHeaderBand1, u"QRLabel2", u"Tételek"};
  // Declared before QRSubDetail2, and so printed before it on each invoice: the items first, then
  // the closing line.
  TQRSubDetail QRSubDetail1{*this, u"QRSubDetail1", 5};
  TQRLabel QRLabel3{QRSubDetail1, u"QRLabel3", u"Tétel:"};
  TQRDBText QRDBText2{QRSubDetail1, u"QRDBText2"};
  TQRSubDetail QRSubDetail2{*this, u"QRSubDetail2", 6};
  TQRLabel QRLabel4{QRSubDetail2, u"QRLabel4", u"Végösszeg"};

  TInvoiceList(TDataSet* invoices, TDataSet* items) {
    SetDataSet(invoices);
    QRDBText1.SetBounds(20, 0, 0, 0);
    QRDBText1.SetDataSet(invoices);
    QRDBText1.SetDataField(u"SZLASZ");
    QRSubDetail1.SetDataSet(items);
    QRSubDetail1.SetHeaderBand(&GroupHeaderBand1);
    QRDBText2.SetBounds(20, 0, 0, 0);
    QRDBText2.SetDataSet(items);
    QRDBText2.SetDataField(u"MEGNEV");
  }
};

TEST_F(ReportTest, SubDetailsPrintEachRowsOwnLinesInOrderAndAnEmptyOneByItsSwitch) {
  TMemDataSet invoices{nullptr, {{u"SZLASZ", ftWideString, 10}}};
  TMemDataSet items{nullptr, {{u"SZLASZ", ftWideString, 10}, {u"MEGNEV", ftWideString, 20}}};
  invoices.Open();
  items.Open();
  for (const char16_t* number : {u"A-1", u"A-2", u"A-3"}) invoices.AppendRecord({Variant(number)});
  // The items of A-1 are not next to each other and A-2 has none, so the output is right only if
  // the filter follows the invoice.
  items.AppendRecord({Variant(u"A-1"), Variant(u"toll")});
  items.AppendRecord({Variant(u"A-3"), Variant(u"ragasztó")});
  items.AppendRecord({Variant(u"A-1"), Variant(u"papír")});
  // As the data module does: moving to an invoice selects its items.
  invoices.AfterScroll = [&](TDataSet* d) {
    // The number is copied into the filter below, because the filter is still called after this
    // handler has returned.
    const std::u16string number = d->IsEmpty() ? std::u16string() : d->FieldByName(u"SZLASZ")->AsString();
    items.SetFiltered(false);
    items.SetOnFilterRecord([number](TDataSet* i, bool& accept) { accept = i->FieldByName(u"SZLASZ")->AsString() == number; });
    items.SetFiltered(true);
  };

  struct Case {
    bool printIfEmpty;
    std::vector<std::string> lines;
  };
  // The cases differ in one line. With the switch on, A-2 gets a "Tétel:" with no value after it;
  // its heading prints in both cases.
  const Case cases[] = {
      {false,
       {"Számla: A-1", "Tételek", "Tétel: toll", "Tétel: papír", "Végösszeg", "Számla: A-2", "Tételek", "Végösszeg",
        "Számla: A-3", "Tételek", "Tétel: ragasztó", "Végösszeg"}},
      {true,
       {"Számla: A-1", "Tételek", "Tétel: toll", "Tétel: papír", "Végösszeg", "Számla: A-2", "Tételek", "Tétel:",
        "Végösszeg", "Számla: A-3", "Tételek", "Tétel: ragasztó", "Végösszeg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printIfEmpty);
    // Both cases use the same data sets. The second can start from where the first left them,
    // since a rendering begins by moving to the first row.
    TInvoiceList report(&invoices, &items);
    report.QRSubDetail1.SetPrintIfEmpty(c.printIfEmpty);
    const auto pages = Previewed(report);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], c.lines);
  }
}

TEST_F(ReportTest, AnEmptyTableOrNoDataSetStillPrintsItsPage) {
  struct Case {
    const char* name;
    bool withDataSet;
    bool printIfEmpty;
    int detailLines;
  };
  // Without a data set the detail row prints once although the switch is off, because the switch
  // is looked at only for a data set with no rows.
  const Case cases[] = {{"empty table", true, false, 0}, {"empty table, detail once", true, true, 1}, {"no data set", false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBookList report(c.withDataSet ? &books : nullptr);
    report.DetailBand1.SetPrintIfEmpty(c.printIfEmpty);
    const auto pages = Previewed(report);
    ASSERT_EQ(pages.size(), 1u);
    const auto& lines = pages[0];
    EXPECT_EQ(lines.front(), "E-könyv adatok listája");
    EXPECT_TRUE(Contains(lines, "Könyvcím"));
    EXPECT_EQ(lines.back(), "2026.03.05 14:07:09 Volumica 1. oldal");
    // Counts lines that are exactly the label, which is what a detail band leaves when its title
    // has no value.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cím:"), c.detailLines);
  }
}

// A record sheet with the cover photo from a blob field.
class TPhotoSheet : public TCustomQuickRep {
public:
  TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 60};
  TQRDBText QRDBText1{DetailBand1, u"QRDBText1"};
  TQRDBImage QRDBImage1{DetailBand1, u"QRDBImage1"};
  explicit TPhotoSheet(TDataSet* books) {
    SetDataSet(books);
    QRDBText1.SetDataSet(books);
    QRDBText1.SetDataField(u"CIM");
    // The picture box reaches from 140 to 190 mm, the right edge of the band, and its 50 mm of
    // height fit in the band's 60.
    QRDBImage1.SetBounds(140, 0, 50, 50);
    QRDBImage1.SetDataSet(books);
    QRDBImage1.SetDataField(u"FOTO");
  }
};

TEST_F(ReportTest, APhotoPrintsFromItsBlobFieldAndAnEmptyFieldPrintsNone) {
  // The size is unusual on purpose for the check: 105 by 70 identifies the picture in the list of
  // images below.
  TBitmap photo(105, 70);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 105; ++x) photo.SetPixel(x, y, x < 50 ? clRed : clBlue);
  AddBook(u"Fényképes", {}, photo.SaveToBytes());
  AddBook(u"Fénykép nélkül");
  TPhotoSheet report(&books);

  const auto pages = Previewed(report);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(Contains(pages[0], "Fénykép nélkül"));
  // One picture of the photo's pixels; the book without a photo adds none.
  const std::string list = PdfTool("pdfimages", {QStringLiteral("-list"), QString::fromStdString(Pdf())});
  std::istringstream in(list);
  std::string line;
  std::vector<std::string> images;
  // The list begins with a line of column names and a line of dashes, so the images start at row
  // 2. Collapsing the spaces makes the column widths irrelevant to the search.
  for (int row = 0; std::getline(in, line); ++row)
    if (row >= 2) images.push_back(QString::fromStdString(line).simplified().toStdString());  // after the heading
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find("image 105 70"), std::string::npos) << images[0];

  // Bytes that are no bitmap: the report stops with the picture's error.
  books.Edit();
  // The bytes carry the "BM" mark of a bitmap but end far too early. Whichever row the last
  // rendering left current gets them, and the next rendering visits all rows.
  books.FieldByName(u"FOTO")->SetAsVariant(Variant::ByteArray({'B', 'M', 1, 2, 3}));
  books.Post();
  EXPECT_THROW(report.Preview(), EInvalidGraphic);
}

// Fonts, styles and places of texts.
class TStyleSheet : public TCustomQuickRep {
public:
  TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 40};
  TQRLabel QRLabel1{DetailBand1, u"QRLabel1", u"Félkövér"};
  TQRLabel QRLabel2{DetailBand1, u"QRLabel2", u"Normál"};
  TQRLabel QRLabel3{DetailBand1, u"QRLabel3", u"Bal"};
  TQRLabel QRLabel4{DetailBand1, u"QRLabel4", u"Közép"};
  TQRLabel QRLabel5{DetailBand1, u"QRLabel5", u"Jobb"};
  // Far more dashes than 20 mm can hold, in one unbroken word with no wrapping or stretching set.
  TQRLabel QRLabel6{DetailBand1, u"QRLabel6", std::u16string(300, u'-')};
  TStyleSheet() {
    QRLabel1.SetBounds(2, 2, 0, 0);
    QRLabel1.Font().SetStyle(fsBold | fsUnderline);
    QRLabel2.SetBounds(60, 2, 0, 0);
    for (TQRLabel* label : {&QRLabel3, &QRLabel4, &QRLabel5}) label->SetBounds(0, 10, 190, 0);
    QRLabel3.SetTop(10);
    // The tops differ, 10, 16 and 22 mm, so the three alignments of the same 190 mm box do not
    // overlap.
    QRLabel4.SetTop(16);
    QRLabel4.SetAlignment(TAlignment::taCenter);
    QRLabel5.SetTop(22);
    QRLabel5.SetAlignment(TAlignment::taRightJustify);
    QRLabel6.SetBounds(50, 30, 20, 0);
  }
};

TEST_F(ReportTest, ArialIsLiberationSansAndStylesAndAlignmentShowInThePdf) {
  QFont arial(QStringLiteral("Arial"));
  // This depends on the fonts of the machine: Arial has to resolve to Liberation Sans, otherwise
  // the font checks on the PDF below fail as well.
  EXPECT_EQ(QFontInfo(arial).family().toStdString(), "Liberation Sans");

  TStyleSheet report;
  const auto pages = Previewed(report);
  ASSERT_EQ(pages.size(), 1u);
  // The two labels have the same top, so they are read as one line.
  EXPECT_EQ(pages[0][0], "Félkövér Normál");
  const std::string fonts = PdfTool("pdffonts", {QString::fromStdString(Pdf())});
  // The line break before the name and the space after it force a match of the whole name, so the
  // bold font cannot pass for the plain one.
  EXPECT_NE(fonts.find("\nLiberationSans-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("\nLiberationSans "), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;

  const std::vector<PdfWord> words = PdfWords(Pdf());
  // The 190 mm band lies between 10 and 200 mm, about 28.3 and 566.9 points, so its centre is near
  // 297.6.
  const double left = 10 * kPointsPerMm, right = 200 * kPointsPerMm;
  EXPECT_NEAR(FindWord(words, "Bal").xMin, left, 1);
  const PdfWord& centre = FindWord(words, "Közép");
  EXPECT_NEAR((centre.xMin + centre.xMax) / 2, (left + right) / 2, 1);
  EXPECT_NEAR(FindWord(words, "Jobb").xMax, right, 1);
  // The rule is cut after the last "-" that fits its 20 mm.
  const auto dashes = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text.find("---") == 0; });
  ASSERT_NE(dashes, words.end());
  // The box starts at 10 + 50 = 60 mm and ends at 80. The last dash has to end in its final 2 mm,
  // between about 221.1 and 226.8 points, which shows that the text is cut at the edge and not
  // well before it.
  EXPECT_LE(dashes->xMax, 80 * kPointsPerMm + 0.5);
  EXPECT_GE(dashes->xMax, 78 * kPointsPerMm);
  EXPECT_LT(dashes->text.size(), 30u);

  // The underline: a dark row across the bold word, none across the plain one.
  const std::string png = dir.file("page");
  // With -singlefile the tool adds just ".png" to the name it is given, without a page number.
  PdfTool("pdftoppm", {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                       QString::fromStdString(Pdf()), QString::fromStdString(png)});
  const QImage image(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(image.isNull());
  const auto hasRule = [&](const PdfWord& w) {
    const double scale = 144.0 / 72;
    // At 144 dpi a point is two pixels. One pixel is left out at each end so that blurred edges do
    // not count.
    const int x0 = int(w.xMin * scale) + 1, x1 = int(w.xMax * scale) - 1;
    // The search goes three pixels below the word's box, as the underline may lie there.
    for (int y = int(w.yMin * scale); y <= int(w.yMax * scale) + 3; ++y) {
      int dark = 0;
      for (int x = x0; x <= x1; ++x) dark += qGray(image.pixel(x, y)) < 128;
      // Nine tenths of the width must be dark: 54 pixels of 60, for instance. Letters leave gaps
      // in a row of pixels, while an underline does not.
      if (dark >= (x1 - x0 + 1) * 9 / 10) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasRule(FindWord(words, "Félkövér")));
  EXPECT_FALSE(hasRule(FindWord(words, "Normál")));
}

TEST_F(ReportTest, PreviewGoesThroughTheReplaceableServiceAndPassesItsFailureOn) {
  AddBook(u"Egy");
  TBookList report(&books);
  TCustomQuickRep* shown = nullptr;
  TCustomQuickRep::SetPreviewService([&](TCustomQuickRep& r) {
    // Noted before the throw, so the test can tell that the service was given this very report.
    shown = &r;
    throw EAbort(u"a preview failed");
  });
  // A caller empties its staging table on every path; here the failure reaches it.
  bool cleaned = false;
  try {
    report.Preview();
    ADD_FAILURE() << "no exception";
  } catch (const EAbort&) {
    cleaned = true;
  }
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(shown, &report);

  // A failure while laying out (a field the data set lacks) reaches the caller too.
  TCustomQuickRep::SetPreviewService([&](TCustomQuickRep& r) { r.ExportToPdf(dir.file16("again.pdf")); });
  // The data set has no such column. Naming it raises nothing yet; the error comes when the band
  // is laid out, and so passes through ExportToPdf and the service.
  report.QRDBText1.SetDataField(u"NINCS");
  EXPECT_THROW(report.Preview(), EDatabaseError);
  // And a PDF that cannot be written.
  report.QRDBText1.SetDataField(u"CIM");
  // The folder does not exist, so opening the file fails before any page is laid out.
  EXPECT_THROW(report.ExportToPdf(dir.file16("no/such/folder.pdf")), EFCreateError);
}

TEST_F(ReportTest, TheDefaultPreviewIsAModalWindowShowingThePagesAndPassingAFailureOn) {
  TCustomQuickRep::SetPreviewService({});
  for (int i = 1; i <= 50; ++i) AddBook(Numbered(u"Könyv ", i));
  TBookList report(&books);
  // Looks at the preview window once it runs, then closes it (any window left open, too).
  int shownPages = -1;
  // Closing the window is what ends exec; without it the test would wait for ever. When no modal
  // window is open, the call does nothing.
  const auto closePreview = [&] {
    if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
      if (auto* pages = dialog->findChild<QPrintPreviewWidget*>()) shownPages = pages->pageCount();
      dialog->reject();
    }
  };
  // Preview blocks, so the closing call is queued beforehand and runs in the event loop that the
  // window starts.
  QTimer::singleShot(0, closePreview);
  report.Preview();
  EXPECT_GE(report.PageCount(), 2);
  // The window's own count of pages must agree with the count the report kept from its last
  // rendering.
  EXPECT_EQ(shownPages, report.PageCount());

  report.QRDBText1.SetDataField(u"NINCS");
  shownPages = -1;
  // The failure closes the window by itself, and the timer is a second way out should that not
  // happen. Either way the stored exception is thrown after exec returns.
  QTimer::singleShot(0, closePreview);
  EXPECT_THROW(report.Preview(), EDatabaseError);
}

}  // namespace
