/*
 * Shows the rows that a category range run left in Stat_tmp, with the sum of their counts above
 * the grid, and opens charts of them. One form class serves twelve windows: the entry of kMembers
 * gives the texts, and its kind decides the columns, the layout and whether charts are offered.
 * Showing the form adds the rows up into totals_, and a double click later hands these totals to
 * the pie chart as the wholes, so the showing has to come first. The grid and both charts use the
 * same work table of the data module, and its current record is the row the pie chart describes.
 */
#include "app/statistics/ResultForm.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "app/statistics/Form84.h"
#include "app/statistics/Form93.h"
#include "app/statistics/PieChartCall.h"
#include "app/statistics/RangeChart.h"
#include "app/statistics/StatText.h"
#include "app/statistics/StatisticsForms.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// Shared by the three invoice windows for dates; the text below serves the three for amounts.
constexpr std::u16string_view kInvoiceCount = u"Dátum kategóriák szerint tárolt számlák száma";
constexpr std::u16string_view kAmountCount = u"Összeg kategóriák szerint tárolt számlák száma";

// The barCaption does two jobs: it is the chart window's caption and the key given to
// FindRangeChartCaption(). Button1Click throws when that finds no entry, so a changed text needs
// its counterpart there as well. The linked-file entries leave the chart texts unset, because
// their chart button is hidden and their double click returns at once. The array's length has to
// agree with the span of ResultFormMembers().
constexpr std::array<TResultFormMember, 12> kMembers{{
    {.className = u"TForm95",
     .kind = TResultKind::Book,
     .caption = u" E-Könyv adatok megoszlása /dátum kategóriák szerint/:",
     .title = u"Dátum kategóriák szerint tárolt könyvek száma",
     .firstColumn = u"Dátum kategória",
     .barCaption = u"E-Könyv adatok megoszlása /dátum kategóriák szerint/ - Diagram: ",
     .pieGroup = u"Dátum kategória:",
     .sliceLabel = u"Dátum kategória",
     .pieTitle = u"Dátum kategória"},
    {.className = u"TForm111",
     .kind = TResultKind::Book,
     .caption = u" E-Könyv adatok megoszlása /beszerzési árkategóriák szerint/:",
     .title = u"Beszerzési árkategóriák szerint tárolt könyvek száma",
     .firstColumn = u"Beszerzési árkategória",
     .barCaption = u"E-Könyv adatok megoszlása /besz.-i árkategóriák szerint/ - Diagram:",
     .pieGroup = u"Besz.-i árkategória:",
     .sliceLabel = u"Besz.-i árkat.",
     .pieTitle = u"Besz.-i árkategória"},
    {.className = u"TForm92",
     .kind = TResultKind::Book,
     .caption = u" E-Könyv adatok megoszlása /árkategóriák szerint/:",
     .title = u"Árkategóriák szerint tárolt könyvek száma",
     .firstColumn = u"Árkategória",
     .barCaption = u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram: ",
     .pieGroup = u"Árkategória:",
     .sliceLabel = u"Árkategória",
     .pieTitle = u"Árkategória"},
    {.className = u"TForm113",
     .kind = TResultKind::Book,
     .caption = u" E-Könyv adatok megoszlása /érték kategóriák szerint/:",
     .title = u"Érték kategóriák szerint tárolt könyvek száma",
     .firstColumn = u"Érték kategória",
     .barCaption = u"E-Könyv adatok megoszlása /érték kategóriák szerint/ - Diagram:",
     .pieGroup = u"Érték kategória:",
     .sliceLabel = u"Ért. kateg.",
     .pieTitle = u"Érték kategória"},
    {.className = u"TForm188",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /számla kelte dátum kategóriák szerint/:",
     .title = kInvoiceCount,
     .firstColumn = u"Dátum kategória",
     .barCaption = u"Számla adatok megoszlása /dátum kategóriák szerint/ - Diagram: ",
     .pieGroup = u"Dátum kategória:",
     .sliceLabel = u"Dátum kat.",
     .pieTitle = u"Dátum kategória"},
    {.className = u"TForm190",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /teljesítés kelte dátum kategóriák szerint/:",
     .title = kInvoiceCount,
     .firstColumn = u"Dátum kategória",
     .barCaption = u"Számla adatok megoszlása /dátum kategóriák szerint-TK/ - Diagram: ",
     .pieGroup = u"Dátum kategória:",
     .sliceLabel = u"Dátum kat.",
     .pieTitle = u"Dátum kategória"},
    {.className = u"TForm192",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /fizetési határidő dátum kategóriák szerint/:",
     .title = kInvoiceCount,
     .firstColumn = u"Dátum kategória",
     .barCaption = u"Számla adatok megoszlása /dátum kategóriák szerint-FHI/ - Diagram: ",
     .pieGroup = u"Dátum kategória:",
     .sliceLabel = u"Dátum kat.",
     .pieTitle = u"Dátum kategória"},
    {.className = u"TForm194",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /nettó végösszeg kategóriák szerint/:",
     .title = kAmountCount,
     .firstColumn = u"Összeg kategória",
     .barCaption = u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram: ",
     .pieGroup = u"Összeg kategória:",
     .sliceLabel = u"Össz. kat.",
     .pieTitle = u"Összeg kategória"},
    {.className = u"TForm196",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /Áfa végösszeg kategóriák szerint/:",
     .title = kAmountCount,
     .firstColumn = u"Összeg kategória",
     .barCaption = u"Számla adatok megoszlása /összeg kategóriák szerint-ÁVÖ/ - Diagram: ",
     .pieGroup = u"Összeg kategória:",
     .sliceLabel = u"Össz. kat.",
     .pieTitle = u"Összeg kategória"},
    {.className = u"TForm198",
     .kind = TResultKind::Invoice,
     .caption = u" Számla adatok megoszlása /Bruttó végösszeg kategóriák szerint/:",
     .title = kAmountCount,
     .firstColumn = u"Összeg kategória",
     .barCaption = u"Számla adatok megoszlása /összeg kategóriák szerint-BVÖ/ - Diagram: ",
     .pieGroup = u"Összeg kategória:",
     .sliceLabel = u"Össz. kat.",
     .pieTitle = u"Összeg kategória"},
    {.className = u"TForm20",
     .kind = TResultKind::LinkedFile,
     .caption = u" Könyv állományok megoszlása /file dátuma szerint/:",
     .title = u"File dátuma dátumkategória szerint tárolt állományok száma",
     .firstColumn = u"Dátum kategória",
     .barCaption = {},
     .pieGroup = {},
     .sliceLabel = {},
     .pieTitle = {}},
    {.className = u"TForm22",
     .kind = TResultKind::LinkedFile,
     .caption = u" Könyv állományok megoszlása /file mérete kategóriák szerint/:",
     .title = u"File mérete kategória szerint tárolt állományok száma",
     .firstColumn = u"File méret kategória",
     .barCaption = {},
     .pieGroup = {},
     .sliceLabel = {},
     .pieTitle = {}},
}};

// The position is the index into totals_ and into the pie call's arrays, with the count at 0;
// reordering would pair sums with the wrong measure.
constexpr std::array<std::u16string_view, 4> kStatFields{u"TAR", u"BAR", u"AR", u"ERT"};

// The captions and hints of some buttons, given back when the call that changed them ends,
// however it ends.
class TButtonTexts {
public:
  // Keeps plain pointers, so the buttons must outlive this object. The texts are copied here,
  // which is why it has to be created before they are changed.
  explicit TButtonTexts(std::initializer_list<TButton*> buttons) {
    for (TButton* button : buttons) saved_.push_back({button, button->Caption(), button->Hint()});
  }
  // Runs when the scope is left, by a return as well as by an exception.
  ~TButtonTexts() {
    for (const Saved& s : saved_) {
      s.button->SetCaption(s.caption);
      s.button->SetHint(s.hint);
    }
  }
  // A copy would put the saved texts back a second time, possibly over newer ones.
  TButtonTexts(const TButtonTexts&) = delete;
  TButtonTexts& operator=(const TButtonTexts&) = delete;

private:
  struct Saved {
    TButton* button;
    std::u16string caption, hint;
  };
  std::vector<Saved> saved_;
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so references to its
// entries stay valid.
std::span<const TResultFormMember, 12> ResultFormMembers() { return kMembers; }

// Keeps a reference to the member, not a copy, so the entry must outlive the form. The grid gets
// its columns here but its data source only in FormShow.
TRangeResultForm::TRangeResultForm(const TResultFormMember& member) : member_(member) {
  SetCaption(member.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  // Books and invoices have charts, linked files do not; the widths, the button positions and the
  // grid's columns follow from this.
  const bool charted = member.kind != TResultKind::LinkedFile;
  SetClientWidth(charted ? 620 : 420);
  SetClientHeight(300);

  Panel1.SetAlign(alTop);
  Panel1.SetHeight(64);
  Label1.SetCaption(member.title);
  Label1.SetAlignment(TAlignment::taCenter);
  Label1.SetBounds(8, 8, charted ? 480 : 300, 16);
  Label2.SetAlignment(TAlignment::taCenter);
  Label2.SetBounds(8, 32, charted ? 480 : 300, 16);
  Button1.SetHint(u"Diagram készítése az adatokról !");
  Button1.SetBounds(charted ? 500 : 0, 8, 100, 25);
  Button1.SetVisible(charted);
  BitBtn1.SetHint(u"Befejezés !");
  // Without the chart button this one moves up to the first line: 310 plus 100 ends at 410 in a
  // window 420 wide, and 500 plus 100 at 600 in one of 620.
  BitBtn1.SetBounds(charted ? 500 : 310, charted ? 34 : 8, 100, 25);

  Panel2.SetAlign(alClient);
  DBGrid1.SetAlign(alClient);
  DBGrid1.SetReadOnly(true);
  DBGrid1.AddColumn(u"SZOV", std::u16string(member.firstColumn)).SetWidth(159);
  DBGrid1.AddColumn(u"TAR", u"Tárolva").SetAlignment(TAlignment::taCenter);
  if (charted) {
    // The fields are the same for both kinds but mean different things: BAR is the net sum for
    // invoices and the purchase price for books. Linked files keep the file size in it.
    const bool invoice = member.kind == TResultKind::Invoice;
    DBGrid1.AddColumn(u"BAR", invoice ? u"Nettó összesen" : u"Besz.-i Ár").SetWidth(100);
    DBGrid1.AddColumn(u"AR", invoice ? u"Áfa összesen" : u"Ár").SetWidth(100);
    DBGrid1.AddColumn(u"ERT", invoice ? u"Bruttó összesen" : u"Érték").SetWidth(100);
    const std::u16string column(member.firstColumn);
    DBGrid1.SetHint(u"Dupla click: " + column + u" az egészhez viszonyítva|Dupla click: " + column +
                    u" az egészhez viszonyítva !");
  } else {
    DBGrid1.AddColumn(u"BAR", u"File méret");
  }

  // The handlers hold this form's address, so the form must not be moved after construction.
  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  DBGrid1.OnDblClick = [this](TObject* sender) { DBGrid1DblClick(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

// Adds up the work table anew at each showing. The loop moves the table's own cursor, which is
// also the grid's current row, so where it stops decides the selected row.
void TRangeResultForm::FormShow(TObject* sender) {
  TQdbTable& table = DataModule1->tbl_Stat_tmp;
  // The grid shows the data module's work table (bound on showing: the data module is made
  // after some windows of this layer).
  DBGrid1.SetDataSource(&DataModule1->dsr_Stat_tmp);
  // The same window can be shown again after another run; without the reset the new rows would be
  // added to the old totals.
  totals_ = {};
  // Linked files need just the count, as their totals go to no chart. The other kinds need all
  // four for the pie chart.
  const int measures = member_.kind == TResultKind::LinkedFile ? 1 : 4;
  for (table.First(); !table.Eof(); table.Next())
    for (int i = 0; i < measures; ++i)
      totals_[static_cast<size_t>(i)] =
          CheckedSum(totals_[static_cast<size_t>(i)], FieldWholeNumber(table, kStatFields[static_cast<size_t>(i)]));
  // The linked-file windows end on the last row; the others go back to the first.
  if (member_.kind != TResultKind::LinkedFile) table.First();
  // Counts of 12, 0 and 5 show as 17, and an empty table shows 0. A record that falls into two
  // ranges is in both rows and so counts twice.
  Label2.SetCaption(Format(u"%d", {totals_[0]}));
}

void TRangeResultForm::Button1Click(TObject* sender) {
  TForm93& chart = BarChartWindow();
  // Looked up before the chart window is touched, so a missing entry leaves that window as it was.
  const TRangeChartCaption* caption = FindRangeChartCaption(member_.barCaption);
  if (caption == nullptr) throw EInvalidOperation(u"No bar chart for " + std::u16string(member_.barCaption));
  chart.SetCaption(member_.barCaption);
  chart.SetWorkTable(&DataModule1->dsr_Stat_tmp);
  DrawRangeChart(chart.Chart1, chart.Series1, *caption, 1, DataModule1->tbl_Stat_tmp);
  // Must be a named variable: it lives until the function ends, so the texts stay changed while
  // the modal window is open and are put back after it closes. Button1 is absent because its texts
  // are not changed here.
  TButtonTexts restore{&chart.Button2, &chart.Button3, &chart.Button4};
  // Books keep the chart window's own texts. The button numbers do not follow the grid's columns:
  // net is Button3, VAT is Button2 and gross is Button4.
  if (member_.kind == TResultKind::Invoice) {
    chart.Button3.SetHint(u"Nettó végösszeg szerint !");
    chart.Button3.SetCaption(u"Nettó összesen");
    chart.Button2.SetHint(u"Áfa végösszeg szerint !");
    chart.Button2.SetCaption(u"Áfa összesen");
    chart.Button4.SetHint(u"Bruttó végösszeg szerint !");
    chart.Button4.SetCaption(u"Bruttó összesen");
  }
  // The saved texts do not cover the enabled states, so all four are set at every opening,
  // whatever the previous use of the window left behind.
  chart.Button1.SetEnabled(false);
  chart.Button2.SetEnabled(true);
  chart.Button3.SetEnabled(true);
  chart.Button4.SetEnabled(true);
  chart.ShowModal();
}

// Compares one range with all ranges together, taking the table's current record as that range.
// The totals come from the last FormShow and are not added up again here.
void TRangeResultForm::DBGrid1DblClick(TObject* sender) {
  // These windows have neither pie texts nor more than the first total, so the double click does
  // nothing.
  if (member_.kind == TResultKind::LinkedFile) return;
  TQdbTable& table = DataModule1->tbl_Stat_tmp;
  TPieChartCall call;
  call.caller = member_.kind == TResultKind::Invoice ? TPieCaller::Invoice : TPieCaller::BookLike;
  call.groupKind = member_.pieGroup;
  call.groupValue = table.FieldByName(u"SZOV")->AsString();
  call.sliceLabel = member_.sliceLabel;
  call.titlePrefix = member_.pieTitle;
  // Wholes and group values share the order of kStatFields: with 5 in TAR for this row and 20 in
  // totals_[0], the range holds a quarter of the records counted.
  call.wholes = totals_;
  // Reads all four measures, which is sound here because the kind with fewer has already returned
  // above.
  for (int i = 0; i < 4; ++i)
    call.group[static_cast<size_t>(i)] = FieldWholeNumber(table, kStatFields[static_cast<size_t>(i)]);
  ShowPieChart(PieChartWindow(), call);
}
