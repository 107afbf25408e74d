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
    {u"TForm83", K::Books, u" E-Könyv adatok megoszlása /típus szerint/:", u"Könyv adatokban tárolt típusok száma",
     u"SELECT TIP,  COUNT(TIP) as CTIP", u"K_data", u"TIP", u"TIP <> '' and CTIP > 0", u"CTIP", {u"Típus"},
     u"Dupla click: Típus az egészhez viszonyítva", u"Típus:", u"Típus", u"Típus"},
    {u"TForm85", K::Books, u" E-Könyv adatok megoszlása /szerző szerint/:", u"Könyv adatokban tárolt szerzők száma",
     u"SELECT SZERZ,  COUNT(SZERZ) as CSZERZ", u"K_data", u"SZERZ", u"SZERZ <> '' and CSZERZ > 0", u"CSZERZ",
     {u"Szerző"}, u"Dupla click: Szerző az egészhez viszonyítva", u"Szerző:", u"Szerző", u"Szerző"},
    {u"TForm86", K::Books, u" E-Könyv adatok megoszlása /kiadás éve szerint/:",
     u"Könyv adatokban tárolt kiadási évek száma", u"SELECT KEV,  COUNT(KEV) as CKEV", u"K_data", u"KEV",
     u"CKEV > 0", u"CKEV", {u"Kiadás éve"}, u"Dupla click: Kiadás éve az egészhez viszonyítva", u"Kiadás éve:",
     u"Kiadás éve", u"Kiadás éve"},
    {u"TForm87", K::Books, u" E-Könyv adatok megoszlása /nyelv szerint/:",
     u"Könyv adatokban tárolt nyelvi típusok száma", u"SELECT NYELV,  COUNT(NYELV) as CNYELV", u"K_data", u"NYELV",
     u"NYELV <> '' and CNYELV > 0", u"CNYELV", {u"Nyelv"}, u"Dupla click: Nyelv az egészhez viszonyítva", u"Nyelv:",
     u"Nyelv", u"Nyelv"},
    {u"TForm119", K::Books, u" E-Könyv adatok megoszlása /megjegyzés szerint/:",
     u"Könyv adatokban tárolt megjegyzés típusok száma", u"SELECT MEGJ,  COUNT(MEGJ) as CMEGJ", u"K_data", u"MEGJ",
     u"MEGJ <> '' and CMEGJ > 0", u"CMEGJ", {u"Megjegyzés"}, u"Dupla click: Megjegyzés típus az egészhez viszonyítva",
     u"Megjegyzés típus:", u"Megjegyzés típus", u"Megjegyzés"},
    {u"TForm88", K::Books, u" E-Könyv adatok megoszlása /kiadó szerint/:", u"Könyv adatokban tárolt kiadók száma",
     u"SELECT KIADO,  COUNT(KIADO) as CKIADO", u"K_data", u"KIADO", u"KIADO <> '' and CKIADO > 0", u"CKIADO",
     {u"Kiadó"}, u"Dupla click: Kiadó az egészhez viszonyítva", u"Kiadó:", u"Kiadó", u"Kiadó"},
    {u"TForm90", K::Books, u" E-Könyv adatok megoszlása /megtalálhatóság szerint/:",
     u"Könyv adatokban tárolt megtalálhatósági típusok", u"SELECT MEGT,  COUNT(MEGT) as CMEGT", u"K_data", u"MEGT",
     u"MEGT <> '' and CMEGT > 0", u"CMEGT", {u"Megtalálható"}, u"Dupla click: Megtalálhatóság az egészhez viszonyítva",
     u"Megtalálható:", u"Megtalálható", u"Megtalálhatóság"},
    {u"TForm89", K::Files, u" Könyv állományok megoszlása /file típus szerint/:",
     u"Könyv állományokban tárolt file típusok száma", u"SELECT FTIP, COUNT(FTIP) as CFTIP", u"K_all", u"FTIP",
     u"FTIP <> '' and CFTIP > 0", u"CFTIP", {u"File típus"}, u"", u"File típus:", u"F. típus", u"File típus"},
    {u"TForm116", K::Files, u" Könyv állományok megoszlása /file helye szerint/:",
     u"Könyv állományokban tárolt file helyek száma", u"SELECT FHELY,  COUNT(FHELY) as CFHELY", u"K_all", u"FHELY",
     u"FHELY <> '' and CFHELY > 0", u"CFHELY", {u"File helye"}, u"", u"File helye:", u"F. hely", u"File helye"},
    {u"TForm117", K::Files, u" Könyv állományok megoszlása /diszk neve szerint/:",
     u"Könyv állományokban tárolt diszk nevek száma", u"SELECT DNAME,  COUNT(DNAME) as CDNAME", u"K_all", u"DNAME",
     u"DNAME <> '' and CDNAME > 0", u"CDNAME", {u"Diszk neve"}, u"", u"Diszk neve:", u"D. név", u"Diszk neve"},
    {u"TForm118", K::Files, u" Könyv állományok megoszlása /indító jelleg szerint/:",
     u"Könyv adatokban tárolt indító jellegek száma", u"SELECT IND,  COUNT(IND) as CIND", u"K_all", u"IND",
     u"CIND > 0", u"CIND", {u"Indító"}, u"", u"Indító:", u"Indító", u"Indító jelleg"},
    {u"TForm184", K::Invoices, u" Számla adatok megoszlása /szállító szerint/:",
     u"Számla adatokban tárolt szállítók száma", u"SELECT SZALL,  COUNT(SZALL) as CSZALL", u"Szamla", u"SZALL",
     u"SZALL <> '' and CSZALL > 0", u"CSZALL", {u"Szállító"}, u"Dupla click: Szállító az egészhez viszonyítva",
     u"Szállító:", u"Szállító", u"Szállító"},
    {u"TForm185", K::Invoices, u" Számla adatok megoszlása /fizetés módja szerint/:",
     u"Számla adatokban tárolt fizetési módok száma", u"SELECT FIZMOD,  COUNT(FIZMOD) as CFIZMOD", u"Szamla",
     u"FIZMOD", u"FIZMOD <> '' and CFIZMOD > 0", u"CFIZMOD", {u"Fizetés módja"},
     u"Dupla click: Fizetés módja az egészhez viszonyítva", u"Fizetés módja:", u"Fiz. mód.", u"Fizetés módja"},
    {u"TForm186", K::Invoices, u" Számla adatok megoszlása /kereskedő azonosító szerint/:",
     u"Számla adatokban tárolt kereskedő azonosítók száma", u"SELECT KERESKAZ,  COUNT(KERESKAZ) as CKERESKAZ",
     u"Szamla", u"KERESKAZ", u"KERESKAZ <> '' and CKERESKAZ > 0", u"CKERESKAZ", {u"Kereskedő azonosító"},
     u"Dupla click: Kereskedő azonosító az egészhez viszonyítva", u"Kereskedő azonosító:", u"Keresk. az.",
     u"Kereskedő azonosító"},
    {u"TForm77", K::Duplicates, u" Többszörösen tárolt adatok /Típus törzs/:", u"Többszörösen tárolt típusok száma",
     u"SELECT TIP,  COUNT(TIP) as CTIP", u"T_torzs", u"TIP", u"TIP <> '' and CTIP > 1", u"CTIP", {u"Típus"},
     {}, {}, {}, {}},
    {u"TForm78", K::Duplicates, u" Többszörösen tárolt adatok /Kategória törzs/:",
     u"Többszörösen tárolt kategóriák száma", u"SELECT KAT, THOZ, COUNT(KAT) as CKAT", u"K_torzs", u"KAT, THOZ",
     u" KAT <> '' and CKAT > 1", u"CKAT", {u"Kategória", u"Típushoz társítva"}, {}, {}, {}, {}},
}};
// clang-format on

struct TSums {
  std::u16string_view sql;
  std::array<std::u16string_view, 3> fields;
  std::array<std::u16string_view, 3> titles;
};

TSums SumsOf(TListKind kind) {
  switch (kind) {
    case K::Books: return {kBookSumsSql, {u"SBAR", u"SAR", u"SERT"}, {u"Besz.-i Ár", u"Ár", u"Érték"}};
    case K::Invoices:
      return {kInvoiceSumsSql, {u"SNETT", u"SAFA", u"SBR"}, {u"Nettó összesen", u"Áfa összesen", u"Bruttó összesen"}};
    case K::Files: return {u", SUM(FSIZE) as SFSIZE", {u"SFSIZE"}, {u"File-ok mérete"}};
    case K::Duplicates: break;
  }
  return {};
}

// The grouped columns of the GROUP BY line ("KAT, THOZ").
std::vector<std::u16string> GroupColumns(std::u16string_view groupBy) {
  std::vector<std::u16string> columns;
  for (std::size_t start = 0; start <= groupBy.size();) {
    const std::size_t comma = std::min(groupBy.find(u',', start), groupBy.size());
    columns.push_back(TrimText(groupBy.substr(start, comma - start)));
    start = comma + 1;
  }
  return columns;
}

// The fields whose totals the window keeps: the count, then the sums.
std::vector<std::u16string_view> TotalFields(const TGroupedListMember& member) {
  std::vector<std::u16string_view> fields{member.countColumn};
  for (std::u16string_view sum : SumsOf(member.kind).fields)
    if (!sum.empty()) fields.push_back(sum);
  return fields;
}

}  // namespace

std::span<const TGroupedListMember> GroupedListMembers() { return kMembers; }

TGroupedListForm::TGroupedListForm(const TGroupedListMember& member) : member_(member) {
  SetCaption(member.caption);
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
  query.RequestLive = false;
  query.SQL().Add(std::u16string(member.selectLine) + std::u16string(sums.sql));
  query.SQL().Add(u"FROM " + std::u16string(member.table));
  query.SQL().Add(u"GROUP BY " + std::u16string(member.groupBy));
  query.SetFilter(std::u16string(member.filter));
  query.SetFiltered(true);
  DataSource1.SetDataSet(&Query1);

  DBGrid1.SetAlign(alClient);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetDataSource(&DataSource1);
  const std::vector<std::u16string> groups = GroupColumns(member.groupBy);
  for (std::size_t i = 0; i < groups.size(); ++i) DBGrid1.AddColumn(groups[i], std::u16string(member.titles[i]));
  DBGrid1.AddColumn(std::u16string(member.countColumn), u"Tárolva").SetAlignment(TAlignment::taCenter);
  for (std::size_t i = 0; i < sums.fields.size(); ++i)
    if (!sums.fields[i].empty()) DBGrid1.AddColumn(std::u16string(sums.fields[i]), std::u16string(sums.titles[i]));
  if (!member.hint.empty())
    DBGrid1.SetHint(std::u16string(member.hint) + u"|" + std::u16string(member.hint) + u" !");

  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  if (member.kind != K::Duplicates) DBGrid1.OnDblClick = [this](TObject* sender) { DBGrid1DblClick(sender); };
}

void TGroupedListForm::FormShow(TObject* sender) {
  Query1.Close();
  Query1.Open();
  const std::vector<std::u16string_view> fields = TotalFields(member_);
  totals_ = {};
  std::int64_t rows = 0;
  for (Query1.First(); !Query1.Eof(); Query1.Next()) {
    ++rows;
    for (std::size_t i = 0; i < fields.size(); ++i) totals_[i] = CheckedSum(totals_[i], FieldWholeNumber(Query1, fields[i]));
  }
  Label2.SetCaption(Format(u"%d", {rows}));
  Query1.First();
}

void TGroupedListForm::DBGrid1DblClick(TObject* sender) {
  if (WholeNumber(Label2.Caption()) == 0) {
    Application->MessageBox(u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:", MB_OK);
    return;
  }
  const std::vector<std::u16string_view> fields = TotalFields(member_);
  TPieChartCall call;
  call.caller = member_.kind == K::Invoices ? TPieCaller::Invoice
                : member_.kind == K::Files  ? TPieCaller::LinkedFile
                                            : TPieCaller::BookLike;
  call.groupKind = member_.kindCaption;
  call.groupValue = Query1.FieldByName(GroupColumns(member_.groupBy)[0])->AsString();
  call.sliceLabel = member_.sliceLabel;
  call.titlePrefix = member_.distribution;
  call.wholes = totals_;
  // An empty sum (every amount of the group absent) is 0, as when opening.
  for (std::size_t i = 0; i < fields.size(); ++i) call.group[i] = FieldWholeNumber(Query1, fields[i]);
  ShowPieChart(PieChartWindow(), call);
}
