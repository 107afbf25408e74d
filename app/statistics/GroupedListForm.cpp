/*
 * Drives one window class from a table of sixteen entries, each holding the pieces of a GROUP BY
 * statement, a filter and the window's texts. The constructor joins these pieces into the query,
 * the grid columns and the event handlers, but does not open the query. FormShow runs the
 * statement and walks its rows to fill totals_ and Label2. DBGrid1DblClick then reads both, along
 * with the query's current row, so it depends on FormShow having run. Totals and row values share
 * one slot order, set by TotalFields: the count in slot 0, then the sums.
 */
#include "app/statistics/GroupedListForm.h"

#include <vector>

#include "app/statistics/Form84.h"
#include "app/statistics/PieChartCall.h"
#include "app/statistics/StatText.h"
#include "app/statistics/StatisticsForms.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

using K = TListKind;

// clang-format off
constexpr std::array<TGroupedListMember, 16> kMembers{{
    {.className = u"TForm83",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /típus szerint/:",
     .title = u"Könyv adatokban tárolt típusok száma",
     .selectLine = u"SELECT TIP,  COUNT(TIP) as CTIP",
     .table = u"K_data",
     .groupBy = u"TIP",
     .filter = u"TIP <> '' and CTIP > 0",
     .countColumn = u"CTIP",
     .titles = {u"Típus"},
     .hint = u"Dupla click: Típus az egészhez viszonyítva",
     .kindCaption = u"Típus:",
     .sliceLabel = u"Típus",
     .distribution = u"Típus"},
    {.className = u"TForm85",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /szerző szerint/:",
     .title = u"Könyv adatokban tárolt szerzők száma",
     .selectLine = u"SELECT SZERZ,  COUNT(SZERZ) as CSZERZ",
     .table = u"K_data",
     .groupBy = u"SZERZ",
     .filter = u"SZERZ <> '' and CSZERZ > 0",
     .countColumn = u"CSZERZ",
     .titles = {u"Szerző"},
     .hint = u"Dupla click: Szerző az egészhez viszonyítva",
     .kindCaption = u"Szerző:",
     .sliceLabel = u"Szerző",
     .distribution = u"Szerző"},
    {.className = u"TForm86",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /kiadás éve szerint/:",
     .title = u"Könyv adatokban tárolt kiadási évek száma",
     .selectLine = u"SELECT KEV,  COUNT(KEV) as CKEV",
     .table = u"K_data",
     .groupBy = u"KEV",
     .filter = u"CKEV > 0",
     .countColumn = u"CKEV",
     .titles = {u"Kiadás éve"},
     .hint = u"Dupla click: Kiadás éve az egészhez viszonyítva",
     .kindCaption = u"Kiadás éve:",
     .sliceLabel = u"Kiadás éve",
     .distribution = u"Kiadás éve"},
    {.className = u"TForm87",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /nyelv szerint/:",
     .title = u"Könyv adatokban tárolt nyelvi típusok száma",
     .selectLine = u"SELECT NYELV,  COUNT(NYELV) as CNYELV",
     .table = u"K_data",
     .groupBy = u"NYELV",
     .filter = u"NYELV <> '' and CNYELV > 0",
     .countColumn = u"CNYELV",
     .titles = {u"Nyelv"},
     .hint = u"Dupla click: Nyelv az egészhez viszonyítva",
     .kindCaption = u"Nyelv:",
     .sliceLabel = u"Nyelv",
     .distribution = u"Nyelv"},
    {.className = u"TForm119",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /megjegyzés szerint/:",
     .title = u"Könyv adatokban tárolt megjegyzés típusok száma",
     .selectLine = u"SELECT MEGJ,  COUNT(MEGJ) as CMEGJ",
     .table = u"K_data",
     .groupBy = u"MEGJ",
     .filter = u"MEGJ <> '' and CMEGJ > 0",
     .countColumn = u"CMEGJ",
     .titles = {u"Megjegyzés"},
     .hint = u"Dupla click: Megjegyzés típus az egészhez viszonyítva",
     .kindCaption = u"Megjegyzés típus:",
     .sliceLabel = u"Megjegyzés típus",
     .distribution = u"Megjegyzés"},
    {.className = u"TForm88",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /kiadó szerint/:",
     .title = u"Könyv adatokban tárolt kiadók száma",
     .selectLine = u"SELECT KIADO,  COUNT(KIADO) as CKIADO",
     .table = u"K_data",
     .groupBy = u"KIADO",
     .filter = u"KIADO <> '' and CKIADO > 0",
     .countColumn = u"CKIADO",
     .titles = {u"Kiadó"},
     .hint = u"Dupla click: Kiadó az egészhez viszonyítva",
     .kindCaption = u"Kiadó:",
     .sliceLabel = u"Kiadó",
     .distribution = u"Kiadó"},
    {.className = u"TForm90",
     .kind = K::Books,
     .caption = u" E-Könyv adatok megoszlása /megtalálhatóság szerint/:",
     .title = u"Könyv adatokban tárolt megtalálhatósági típusok",
     .selectLine = u"SELECT MEGT,  COUNT(MEGT) as CMEGT",
     .table = u"K_data",
     .groupBy = u"MEGT",
     .filter = u"MEGT <> '' and CMEGT > 0",
     .countColumn = u"CMEGT",
     .titles = {u"Megtalálható"},
     .hint = u"Dupla click: Megtalálhatóság az egészhez viszonyítva",
     .kindCaption = u"Megtalálható:",
     .sliceLabel = u"Megtalálható",
     .distribution = u"Megtalálhatóság"},
    {.className = u"TForm89",
     .kind = K::Files,
     .caption = u" Könyv állományok megoszlása /file típus szerint/:",
     .title = u"Könyv állományokban tárolt file típusok száma",
     .selectLine = u"SELECT FTIP, COUNT(FTIP) as CFTIP",
     .table = u"K_all",
     .groupBy = u"FTIP",
     .filter = u"FTIP <> '' and CFTIP > 0",
     .countColumn = u"CFTIP",
     .titles = {u"File típus"},
     .hint = u"",
     .kindCaption = u"File típus:",
     .sliceLabel = u"F. típus",
     .distribution = u"File típus"},
    {.className = u"TForm116",
     .kind = K::Files,
     .caption = u" Könyv állományok megoszlása /file helye szerint/:",
     .title = u"Könyv állományokban tárolt file helyek száma",
     .selectLine = u"SELECT FHELY,  COUNT(FHELY) as CFHELY",
     .table = u"K_all",
     .groupBy = u"FHELY",
     .filter = u"FHELY <> '' and CFHELY > 0",
     .countColumn = u"CFHELY",
     .titles = {u"File helye"},
     .hint = u"",
     .kindCaption = u"File helye:",
     .sliceLabel = u"F. hely",
     .distribution = u"File helye"},
    {.className = u"TForm117",
     .kind = K::Files,
     .caption = u" Könyv állományok megoszlása /diszk neve szerint/:",
     .title = u"Könyv állományokban tárolt diszk nevek száma",
     .selectLine = u"SELECT DNAME,  COUNT(DNAME) as CDNAME",
     .table = u"K_all",
     .groupBy = u"DNAME",
     .filter = u"DNAME <> '' and CDNAME > 0",
     .countColumn = u"CDNAME",
     .titles = {u"Diszk neve"},
     .hint = u"",
     .kindCaption = u"Diszk neve:",
     .sliceLabel = u"D. név",
     .distribution = u"Diszk neve"},
    {.className = u"TForm118",
     .kind = K::Files,
     .caption = u" Könyv állományok megoszlása /indító jelleg szerint/:",
     .title = u"Könyv adatokban tárolt indító jellegek száma",
     .selectLine = u"SELECT IND,  COUNT(IND) as CIND",
     .table = u"K_all",
     .groupBy = u"IND",
     .filter = u"CIND > 0",
     .countColumn = u"CIND",
     .titles = {u"Indító"},
     .hint = u"",
     .kindCaption = u"Indító:",
     .sliceLabel = u"Indító",
     .distribution = u"Indító jelleg"},
    {.className = u"TForm184",
     .kind = K::Invoices,
     .caption = u" Számla adatok megoszlása /szállító szerint/:",
     .title = u"Számla adatokban tárolt szállítók száma",
     .selectLine = u"SELECT SZALL,  COUNT(SZALL) as CSZALL",
     .table = u"Szamla",
     .groupBy = u"SZALL",
     .filter = u"SZALL <> '' and CSZALL > 0",
     .countColumn = u"CSZALL",
     .titles = {u"Szállító"},
     .hint = u"Dupla click: Szállító az egészhez viszonyítva",
     .kindCaption = u"Szállító:",
     .sliceLabel = u"Szállító",
     .distribution = u"Szállító"},
    {.className = u"TForm185",
     .kind = K::Invoices,
     .caption = u" Számla adatok megoszlása /fizetés módja szerint/:",
     .title = u"Számla adatokban tárolt fizetési módok száma",
     .selectLine = u"SELECT FIZMOD,  COUNT(FIZMOD) as CFIZMOD",
     .table = u"Szamla",
     .groupBy = u"FIZMOD",
     .filter = u"FIZMOD <> '' and CFIZMOD > 0",
     .countColumn = u"CFIZMOD",
     .titles = {u"Fizetés módja"},
     .hint = u"Dupla click: Fizetés módja az egészhez viszonyítva",
     .kindCaption = u"Fizetés módja:",
     .sliceLabel = u"Fiz. mód.",
     .distribution = u"Fizetés módja"},
    {.className = u"TForm186",
     .kind = K::Invoices,
     .caption = u" Számla adatok megoszlása /kereskedő azonosító szerint/:",
     .title = u"Számla adatokban tárolt kereskedő azonosítók száma",
     .selectLine = u"SELECT KERESKAZ,  COUNT(KERESKAZ) as CKERESKAZ",
     .table = u"Szamla",
     .groupBy = u"KERESKAZ",
     .filter = u"KERESKAZ <> '' and CKERESKAZ > 0",
     .countColumn = u"CKERESKAZ",
     .titles = {u"Kereskedő azonosító"},
     .hint = u"Dupla click: Kereskedő azonosító az egészhez viszonyítva",
     .kindCaption = u"Kereskedő azonosító:",
     .sliceLabel = u"Keresk. az.",
     .distribution = u"Kereskedő azonosító"},
    {.className = u"TForm77",
     .kind = K::Duplicates,
     .caption = u" Többszörösen tárolt adatok /Típus törzs/:",
     .title = u"Többszörösen tárolt típusok száma",
     .selectLine = u"SELECT TIP,  COUNT(TIP) as CTIP",
     .table = u"T_torzs",
     .groupBy = u"TIP",
     .filter = u"TIP <> '' and CTIP > 1",
     .countColumn = u"CTIP",
     .titles = {u"Típus"},
     .hint = {},
     .kindCaption = {},
     .sliceLabel = {},
     .distribution = {}},
    {.className = u"TForm78",
     .kind = K::Duplicates,
     .caption = u" Többszörösen tárolt adatok /Kategória törzs/:",
     .title = u"Többszörösen tárolt kategóriák száma",
     .selectLine = u"SELECT KAT, THOZ, COUNT(KAT) as CKAT",
     .table = u"K_torzs",
     .groupBy = u"KAT, THOZ",
     .filter = u" KAT <> '' and CKAT > 1",
     .countColumn = u"CKAT",
     .titles = {u"Kategória", u"Típushoz társítva"},
     .hint = {},
     .kindCaption = {},
     .sliceLabel = {},
     .distribution = {}},
}};
// clang-format on

struct TSums {
  // Joined straight onto the select line with no separator, so the text has to bring its own
  // leading comma, as ", SUM(FSIZE) as SFSIZE" does. It is empty for duplicates.
  std::u16string_view sql;
  // Result column names, filled from the front. An unused slot stays empty, and the grid set-up
  // and TotalFields skip it.
  std::array<std::u16string_view, 3> fields;
  // Grid headings, matched to fields by index.
  std::array<std::u16string_view, 3> titles;
};

// The kind alone decides the sums, so entries of one kind share the same amounts and differ only
// in what they group by.
TSums SumsOf(TListKind kind) {
  switch (kind) {
    // These names have to equal the aliases inside kBookSumsSql, because the grid columns and the
    // totals find the values by them. Their order also fixes which slot of totals_ each sum lands
    // in.
    case K::Books: return {kBookSumsSql, {u"SBAR", u"SAR", u"SERT"}, {u"Besz.-i Ár", u"Ár", u"Érték"}};
    case K::Invoices:
      return {kInvoiceSumsSql, {u"SNETT", u"SAFA", u"SBR"}, {u"Nettó összesen", u"Áfa összesen", u"Bruttó összesen"}};
    // Files have a single amount. The two slots left out are value-initialised to empty views, so
    // such a window uses totals_[0] for the count and totals_[1] for the size.
    case K::Files: return {u", SUM(FSIZE) as SFSIZE", {u"SFSIZE"}, {u"File-ok mérete"}};
    case K::Duplicates: break;
  }
  // Duplicates end here with no sums: their select line stands as written, and the count is their
  // only total.
  return {};
}

// The grouped columns of the GROUP BY line ("KAT, THOZ").
std::vector<std::u16string> GroupColumns(std::u16string_view groupBy) {
  std::vector<std::u16string> columns;
  // The bound is <= so that the last piece, which no comma follows, is still taken. For "KAT,
  // THOZ" (9 characters) the first pass takes 0 to 3 and gives "KAT"; the second starts at 4,
  // takes " THOZ" up to 9 and trims it; start then becomes 10 and the loop ends. A text without
  // commas gives one column, and an empty text gives one empty column.
  for (std::size_t start = 0; start <= groupBy.size();) {
    // find returns npos, the largest size_t, when no comma is left; the minimum turns that into
    // the end of the text and keeps comma + 1 from wrapping to 0.
    const std::size_t comma = std::min(groupBy.find(u',', start), groupBy.size());
    columns.push_back(TrimText(groupBy.substr(start, comma - start)));
    start = comma + 1;
  }
  return columns;
}

// The fields whose totals the window keeps: the count, then the sums.
std::vector<std::u16string_view> TotalFields(const TGroupedListMember& member) {
  // The count comes first, which fixes it at slot 0 of totals_ and of the group values handed to
  // the pie chart.
  std::vector<std::u16string_view> fields{member.countColumn};
  // At most three sums follow the count, so the list never exceeds the four slots of totals_. The
  // loop runs over a member of a temporary, which the range reference keeps alive until the loop
  // ends.
  for (std::u16string_view sum : SumsOf(member.kind).fields)
    if (!sum.empty()) fields.push_back(sum);
  return fields;
}

}  // namespace

// The span points into a constant with static storage, so a form may keep a reference to its entry
// for as long as the program runs.
std::span<const TGroupedListMember, 16> GroupedListMembers() { return kMembers; }

// Only a reference to the entry is kept, so the entry has to outlive the form; entries of
// GroupedListMembers() do.
TGroupedListForm::TGroupedListForm(const TGroupedListMember& member) : member_(member) {
  SetCaption(member.caption);
  // TForm184 keeps the form's default border and icons. The other members get a single-line border
  // with only the system menu and the minimise button.
  if (member.className != u"TForm184") {
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
  }
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(640);
  SetClientHeight(360);

  Panel1.SetAlign(alTop);
  Panel1.SetHeight(56);
  Label1.SetCaption(member.title);
  Label1.SetAlignment(TAlignment::taCenter);
  Label1.SetBounds(8, 8, 500, 16);
  Label2.SetAlignment(TAlignment::taCenter);
  Label2.SetBounds(8, 30, 500, 16);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.SetBounds(528, 14, 100, 25);
  Panel2.SetAlign(alClient);

  const TSums sums = SumsOf(member.kind);
  QdbQuery::TQdbQuery& query = Query1;
  query.SetDatabaseName(u"QdbDatabase1");
  // A grouped row stands for several records, so there is no single record an edit could be
  // written back to.
  query.RequestLive = false;
  // With the two lines below, TForm89 gets "SELECT FTIP, COUNT(FTIP) as CFTIP, SUM(FSIZE) as
  // SFSIZE", "FROM K_all" and "GROUP BY FTIP".
  query.SQL().Add(std::u16string(member.selectLine) + std::u16string(sums.sql));
  query.SQL().Add(u"FROM " + std::u16string(member.table));
  query.SQL().Add(u"GROUP BY " + std::u16string(member.groupBy));
  // Works like a HAVING clause: it tests the alias of the count, such as CTIP > 1, after grouping.
  // COUNT of a column skips nulls, so the group of null values has a count of 0 and fails "> 0"
  // even where the filter has no "<> ''" part, as with KEV and IND. FormShow and the grid both see
  // only the rows that pass.
  query.SetFilter(std::u16string(member.filter));
  query.SetFiltered(true);
  DataSource1.SetDataSet(&Query1);

  DBGrid1.SetAlign(alClient);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetDataSource(&DataSource1);
  const std::vector<std::u16string> groups = GroupColumns(member.groupBy);
  // titles is read by the index of the grouped column, so an entry needs a title for each name in
  // groupBy: TForm78 groups by "KAT, THOZ" and has two.
  for (std::size_t i = 0; i < groups.size(); ++i) DBGrid1.AddColumn(groups[i], std::u16string(member.titles[i]));
  // The count follows the grouped columns, so it is grid column 1 for a single grouped column and
  // column 2 for TForm78. The sums come after it.
  DBGrid1.AddColumn(std::u16string(member.countColumn), u"Tárolva").SetAlignment(TAlignment::taCenter);
  for (std::size_t i = 0; i < sums.fields.size(); ++i)
    if (!sums.fields[i].empty()) DBGrid1.AddColumn(std::u16string(sums.fields[i]), std::u16string(sums.titles[i]));
  // The part before the bar is the short hint and the part after it the long one; here the long
  // text is the short one with " !" added.
  if (!member.hint.empty())
    DBGrid1.SetHint(std::u16string(member.hint) + u"|" + std::u16string(member.hint) + u" !");

  // The handlers capture this and are stored in the form and its own controls, so the form has to
  // stay at the same address while they are set.
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // Duplicate entries have empty pie chart texts, so no handler is set and a double-click on their
  // grid does not reach DBGrid1DblClick.
  if (member.kind != K::Duplicates) DBGrid1.OnDblClick = [this](TObject* sender) { DBGrid1DblClick(sender); };
}

void TGroupedListForm::FormShow(TObject* sender) {
  // Closing first makes Open run the statement again, so records added since the last showing are
  // counted even if the query was still open.
  Query1.Close();
  Query1.Open();
  const std::vector<std::u16string_view> fields = TotalFields(member_);
  // The form can be shown repeatedly; without this reset the new totals would be added on top of
  // the previous ones.
  totals_ = {};
  std::int64_t rows = 0;
  // The walk moves the same cursor the grid is bound to. It visits only rows that pass the filter,
  // so both the row count and the totals leave out the groups the filter drops.
  for (Query1.First(); !Query1.Eof(); Query1.Next()) {
    ++rows;
    // Slot i belongs to fields[i]. Two groups with counts 3 and 1 and purchase sums 400 and empty
    // give totals_[0] = 4 and totals_[1] = 400.
    for (std::size_t i = 0; i < fields.size(); ++i) totals_[i] = CheckedSum(totals_[i], FieldWholeNumber(Query1, fields[i]));
  }
  // More than a display: DBGrid1DblClick reads this caption back to learn whether there is a row
  // to chart.
  Label2.SetCaption(Format(u"%d", {rows}));
  // The loop leaves the cursor past the last row. Going back to the first gives the grid and a
  // double-click a current row.
  Query1.First();
}

void TGroupedListForm::DBGrid1DblClick(TObject* sender) {
  // Zero rows means no current row to read and a whole of 0 to compare with, so the user gets a
  // message and the chart stays closed.
  if (WholeNumber(Label2.Caption()) == 0) {
    Application->MessageBox(u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:", MB_OK);
    return;
  }
  const std::vector<std::u16string_view> fields = TotalFields(member_);
  TPieChartCall call;
  // Books are the remaining case of this choice; duplicates would also fall into it, but the
  // constructor gives them no double-click handler.
  call.caller = member_.kind == K::Invoices ? TPieCaller::Invoice
                : member_.kind == K::Files  ? TPieCaller::LinkedFile
                                            : TPieCaller::BookLike;
  call.groupKind = member_.kindCaption;
  // One column is enough here because each distribution groups by exactly one; only TForm78 has a
  // second, and it opens no chart.
  call.groupValue = Query1.FieldByName(GroupColumns(member_.groupBy)[0])->AsString();
  call.sliceLabel = member_.sliceLabel;
  call.titlePrefix = member_.distribution;
  // The whole is the sum over the filtered rows, not over the table: a book without a type adds
  // nothing to the whole of TForm83. wholes and group use the same slots, so slot i of one is the
  // share's base for slot i of the other.
  call.wholes = totals_;
  // An empty sum (every amount of the group absent) is 0, as when opening.
  for (std::size_t i = 0; i < fields.size(); ++i) call.group[i] = FieldWholeNumber(Query1, fields[i]);
  ShowPieChart(PieChartWindow(), call);
}
