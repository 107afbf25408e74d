/*
 * Runs twelve range-statistics windows from one form class and one table, whose entries supply the
 * texts, the SQL, the checks and the result window. The making button leads to Run: it validates
 * ten edits, queries each filled range, adds up the grouped rows, checks that the sums fit and
 * only then replaces the rows of tbl_Stat_tmp and opens the result window. That order keeps the
 * earlier statistics in place when a computation or check raises an error. The ranges share
 * Query1, so the totals of one are read before the next reopens it.
 */
#include "app/statistics/RangeForm.h"

#include <algorithm>

#include "app/core/data/DataModule1.h"
#include "app/statistics/StatText.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// The checks of each category: the dates', the invoice sums', the book amounts' (buying
// price, price, value) and the file sizes'.
constexpr TRangeChecks kDateChecks{u"Nincs megadva dátum kategória !!!",
                                   u"A dátum kategória alsó és felső értékét is meg kell adni !!!",
                                   u"A dátum kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"};
// The three texts of a set answer, in order, no range given, one bound missing, and lower above
// upper; Validate picks among them.
constexpr TRangeChecks kSumChecks{u"Nincs megadva összeg kategória !!!",
                                  u"Az összeg kategória alsó és felső értékét is meg kell adni !!!",
                                  u"Az összeg kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"};
constexpr TRangeChecks kBuyingPriceChecks{
    u"Nincs megadva beszerzési árkategória !!!",
    u"A beszerzési árkategória alsó és felső öszzegét is meg kell adni !!!",
    u"A beszerzési árkategória alsó összege nem lehet nagyobb mint a felső öszzeg !!!"};
constexpr TRangeChecks kPriceChecks{u"Nincs megadva árkategória !!!",
                                    u"Az árkategória alsó és felső öszzegét is meg kell adni !!!",
                                    u"Az árkategória alsó összege nem lehet nagyobb mint a felső öszzeg !!!"};
constexpr TRangeChecks kValueChecks{u"Nincs megadva érték kategória !!!",
                                    u"Az érték kategória alsó és felső öszzegét is meg kell adni !!!",
                                    u"Az érték kategória alsó összege nem lehet nagyobb mint a felső öszzeg !!!"};
constexpr TRangeChecks kSizeChecks{u"Nincs megadva kategória !!!",
                                   u"A kategória alsó és felső értékét is meg kell adni !!!",
                                   u"A kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"};
constexpr std::u16string_view kDateHint = u"Megadott dátum kategóriák szerinti statisztika elkészítése !";
constexpr std::u16string_view kSumHint = u"Megadott összeg kategóriák szerinti statisztika elkészítése !";

// The SELECT lines keep their texts character for character (the amount forms of the books
// have two blanks after the first comma).
constexpr std::array<TRangeFormMember, 12> kMembers{{
    {.className = u"TForm94",
     .caption = u" Dátum kategóriák megadása:",
     .kind = TRangeKind::Date,
     .makeIsBitBtn1 = true,
     .makeHint = kDateHint,
     .selectLine = u"SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
     .table = u"K_data",
     .column = u"TARDAT",
     .totals = {u"CTARDAT", u"SBAR", u"SAR", u"SERT"},
     .checks = kDateChecks,
     .resultClass = u"TForm95"},
    {.className = u"TForm110",
     .caption = u" Besz.-i árkategóriák megadása:",
     .kind = TRangeKind::Amount7,
     .makeIsBitBtn1 = false,
     .makeHint = u"Megadott beszerzési árkategóriák szerinti statisztika elkészítése !",
     .selectLine = u"SELECT BAR,  COUNT(BAR) as CBAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
     .table = u"K_data",
     .column = u"BAR",
     .totals = {u"CBAR", u"SBAR", u"SAR", u"SERT"},
     .checks = kBuyingPriceChecks,
     .resultClass = u"TForm111"},
    {.className = u"TForm91",
     .caption = u" Árkategóriák megadása:",
     .kind = TRangeKind::Amount7,
     .makeIsBitBtn1 = false,
     .makeHint = u"Megadott árkategóriák szerinti statisztika elkészítése !",
     .selectLine = u"SELECT AR,  COUNT(AR) as CAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
     .table = u"K_data",
     .column = u"AR",
     .totals = {u"CAR", u"SBAR", u"SAR", u"SERT"},
     .checks = kPriceChecks,
     .resultClass = u"TForm92"},
    {.className = u"TForm112",
     .caption = u" Érték kategóriák megadása:",
     .kind = TRangeKind::Amount7,
     .makeIsBitBtn1 = false,
     .makeHint = u"Megadott érték kategóriák szerinti statisztika elkészítése !",
     .selectLine = u"SELECT ERT,  COUNT(ERT) as CERT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
     .table = u"K_data",
     .column = u"ERT",
     .totals = {u"CERT", u"SBAR", u"SAR", u"SERT"},
     .checks = kValueChecks,
     .resultClass = u"TForm113"},
    {.className = u"TForm19",
     .caption = u" Dátum kategóriák megadása:",
     .kind = TRangeKind::Date,
     .makeIsBitBtn1 = false,
     .makeHint = kDateHint,
     .selectLine = u"SELECT FDAT, COUNT(FDAT) as CFDAT, SUM(FSIZE) as SFSIZE",
     .table = u"K_all",
     .column = u"FDAT",
     .totals = {u"CFDAT", u"SFSIZE"},
     .checks = kDateChecks,
     .resultClass = u"TForm20"},
    {.className = u"TForm21",
     .caption = u" File méret kategóriák megadása:",
     .kind = TRangeKind::Amount9,
     .makeIsBitBtn1 = false,
     .makeHint = u"Megadott file méret kategóriák szerinti statisztika elkészítése !",
     .selectLine = u"SELECT FSIZE, COUNT(FSIZE) as CFSIZE, SUM(FSIZE) as SFSIZE",
     .table = u"K_all",
     .column = u"FSIZE",
     .totals = {u"CFSIZE", u"SFSIZE"},
     .checks = kSizeChecks,
     .resultClass = u"TForm22"},
    {.className = u"TForm187",
     .caption = u" Dátum kategóriák megadása:",
     .kind = TRangeKind::Date,
     .makeIsBitBtn1 = false,
     .makeHint = kDateHint,
     .selectLine = u"SELECT SZLAKELET, COUNT(SZLAKELET) as CKELET",
     .table = u"Szamla",
     .column = u"SZLAKELET",
     .totals = {u"CKELET", u"SNETT", u"SAFA", u"SBR"},
     .checks = kDateChecks,
     .resultClass = u"TForm188"},
    {.className = u"TForm189",
     .caption = u" Dátum kategóriák megadása:",
     .kind = TRangeKind::Date,
     .makeIsBitBtn1 = false,
     .makeHint = kDateHint,
     .selectLine = u"SELECT TKELET, COUNT(TKELET) as CKELET",
     .table = u"Szamla",
     .column = u"TKELET",
     .totals = {u"CKELET", u"SNETT", u"SAFA", u"SBR"},
     .checks = kDateChecks,
     .resultClass = u"TForm190"},
    {.className = u"TForm191",
     .caption = u" Dátum kategóriák megadása:",
     .kind = TRangeKind::Date,
     .makeIsBitBtn1 = false,
     .makeHint = kDateHint,
     .selectLine = u"SELECT FIZHI, COUNT(FIZHI) as CFIZHI",
     .table = u"Szamla",
     .column = u"FIZHI",
     .totals = {u"CFIZHI", u"SNETT", u"SAFA", u"SBR"},
     .checks = kDateChecks,
     .resultClass = u"TForm192"},
    {.className = u"TForm193",
     .caption = u" Összeg kategóriák megadása:",
     .kind = TRangeKind::Amount9,
     .makeIsBitBtn1 = false,
     .makeHint = kSumHint,
     .selectLine = u"SELECT SUMNETT, COUNT(SUMNETT) as CSNETT",
     .table = u"Szamla",
     .column = u"SUMNETT",
     .totals = {u"CSNETT", u"SNETT", u"SAFA", u"SBR"},
     .checks = kSumChecks,
     .resultClass = u"TForm194"},
    {.className = u"TForm195",
     .caption = u" Összeg kategóriák megadása:",
     .kind = TRangeKind::Amount9,
     .makeIsBitBtn1 = false,
     .makeHint = kSumHint,
     .selectLine = u"SELECT SUMAFA, COUNT(SUMAFA) as CAFA",
     .table = u"Szamla",
     .column = u"SUMAFA",
     .totals = {u"CAFA", u"SNETT", u"SAFA", u"SBR"},
     .checks = kSumChecks,
     .resultClass = u"TForm196"},
    {.className = u"TForm197",
     .caption = u" Összeg kategóriák megadása:",
     .kind = TRangeKind::Amount9,
     .makeIsBitBtn1 = false,
     .makeHint = kSumHint,
     .selectLine = u"SELECT SUMBR, COUNT(SUMBR) as CBR",
     .table = u"Szamla",
     .column = u"SUMBR",
     .totals = {u"CBR", u"SNETT", u"SAFA", u"SBR"},
     .checks = kSumChecks,
     .resultClass = u"TForm198"},
}};

// Decided by the source table, so an entry that reads Szamla gets the shared sums without a flag
// of its own.
bool IsInvoice(const TRangeFormMember& member) { return member.table == u"Szamla"; }

// Entries with two totals leave the last two texts empty. The third one therefore tells two
// measures (count and size) from four.
int Measures(const TRangeFormMember& member) { return member.totals[2].empty() ? 2 : 4; }

// The whole SELECT line: the invoice members share their three sums.
std::u16string SelectLine(const TRangeFormMember& member) {
  // An invoice entry's own line stops after its count. The appended part has to supply the SNETT,
  // SAFA and SBR columns that its totals name, or reading them by name would fail.
  return std::u16string(member.selectLine) + std::u16string(IsInvoice(member) ? kInvoiceSumsSql : u"");
}

// What a bound of each kind is: its edit's mask and length, and whether bounds compare as
// texts by character code (dates) or as whole numbers (amounts).
struct TBoundKind {
  // In the mask's second part, 1 keeps the literal characters in the edit's text and 0 leaves them
  // out. The dots of a date are therefore part of the bound: four digits, a dot, two digits, a dot
  // and two digits make the length of 10.
  std::u16string_view mask;
  int maxLength;
  bool asText;
};
// Indexed by the value of TRangeKind, so the rows must stay in the order of that enumeration.
constexpr std::array<TBoundKind, 3> kBoundKinds{{
    {u"####.##.##;1; ", 10, true},  // TRangeKind::Date
    {u"9999999;0; ", 7, false},     // TRangeKind::Amount7
    {u"999999999;1; ", 9, false},   // TRangeKind::Amount9
}};

// A kind without a row here raises an out-of-range exception through at().
const TBoundKind& BoundKind(TRangeKind kind) { return kBoundKinds.at(static_cast<std::size_t>(kind)); }

// For dates the test is on length, since the mask's dots remain in an empty edit. A year alone,
// "2012.  .", has eight characters and counts as given; a month alone, ".05.", has four and does
// not.
bool IsEmptyBound(const TBoundKind& kind, const std::u16string& trimmed) {
  // An untouched date edit trims to ".  ." (four characters); a month alone too.
  return kind.asText ? trimmed.size() <= 4 : trimmed.empty();
}

// A bound that is no whole number raises the conversion error here.
bool IsReversed(const TBoundKind& kind, const std::u16string& lower, const std::u16string& upper) {
  // Year-first texts sort like the dates when month and day have two digits: "2012.01.01" and
  // "2012.06.30" first differ in the month. Amounts need numbers, because as texts "900" would
  // come after "1000".
  return kind.asText ? lower > upper : WholeNumber(lower) > WholeNumber(upper);
}

// Binds the value in the form in which IsReversed compared it: a date as its text, an amount as a
// 64-bit number.
void SetBoundParam(const TBoundKind& kind, TParam& param, const std::u16string& bound) {
  if (kind.asText)
    param.SetAsString(bound);
  else
    param.SetAsLargeInt(WholeNumber(bound));
}

// Parallel to a member's totals: total i goes into field i. An invoice run so puts its net sum
// into BAR, VAT into AR and gross into ERT, and a file run puts its size sum into BAR.
constexpr std::array<std::u16string_view, 4> kStatFields{u"TAR", u"BAR", u"AR", u"ERT"};

// A total a field of Stat_tmp can hold: a catalogue made with 32-bit columns refuses one
// beyond them instead of wrapping it.
void CheckFits(const TField& field, std::int64_t value) {
  // The field's actual type decides, as the column may be 32 or 64 bits wide. A sum of 3000000000
  // is refused for an ftInteger field and accepted for an ftLargeint one.
  const TFieldType type = field.DataType();
  const bool narrow = type == ftInteger || type == ftSmallint || type == ftWord || type == ftAutoInc;
  if (narrow && (value < INT32_MIN || value > INT32_MAX))
    throw EDatabaseError(Format(u"A(z) %d összeg nem fér el a Stat_tmp tábla %s mezőjében !!!",
                                {value, field.FieldName()}));
}

}  // namespace

std::span<const TRangeFormMember, 12> RangeFormMembers() { return kMembers; }

// An unknown class name raises an exception, so callers get a valid entry or none at all. The
// reference is to the constant table and does not expire.
const TRangeFormMember& RangeFormMember(std::u16string_view className) {
  const auto found = std::find_if(kMembers.begin(), kMembers.end(),
                                  [&](const TRangeFormMember& m) { return m.className == className; });
  if (found == kMembers.end()) throw EArgumentException(u"No range form " + std::u16string(className));
  return *found;
}

// Sets up the one shared layout and then varies it by the member: texts, masks, frame and the
// roles of the two buttons. The handlers are attached last, when the controls are ready.
TCategoryRangeForm::TCategoryRangeForm(const TRangeFormMember& member) : member_(member) {
  SetCaption(member.caption);
  // One member keeps the framework's sizeable frame.
  if (member.className != u"TForm189") {
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
  }
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(330);
  SetClientHeight(222);

  Panel1.SetAlign(alTop);
  Panel1.SetHeight(41);
  Panel2.SetAlign(alClient);
  // Place, caption and tab order go with the role and not with the control's name, so closing is
  // on the left and first in tab order in every window, whichever button performs it.
  TBitBtn& make = member.makeIsBitBtn1 ? BitBtn1 : BitBtn2;
  TBitBtn& close = member.makeIsBitBtn1 ? BitBtn2 : BitBtn1;
  close.SetCaption(u"Befejezés");
  close.SetHint(u"Befejezés !");
  close.SetBounds(8, 8, 100, 25);
  close.SetTabOrder(0);
  make.SetCaption(u"Elkészít");
  make.SetHint(std::u16string(member.makeHint));
  make.SetBounds(114, 8, 100, 25);
  make.SetTabOrder(1);

  const TBoundKind& kind = BoundKind(member.kind);
  TLabel* numbers[] = {&Label1, &Label2, &Label3, &Label4, &Label5};
  TLabel* dashes[] = {&Label6, &Label7, &Label8, &Label9, &Label10};
  // Range k takes edits 2k (lower) and 2k + 1 (upper). For k = 2 these are edits 4 and 5, both at
  // height 12 + 68 = 80, and the tab order runs from lower to upper and on to the next range.
  for (int k = 0; k < 5; ++k) {
    numbers[k]->SetBounds(16, 16 + 34 * k, 16, 16);
    dashes[k]->SetBounds(150, 16 + 34 * k, 8, 16);
    for (int side = 0; side < 2; ++side) {
      TMaskEdit& edit = Bound(2 * k + side);
      edit.SetEditMask(kind.mask);
      edit.SetMaxLength(kind.maxLength);
      edit.SetBounds(side == 0 ? 40 : 170, 12 + 34 * k, 100, 24);
      edit.SetTabOrder(2 * k + side);
    }
  }
  // Total finds its field through DataSource1 but steps through Query1, so both must refer to the
  // same data set.
  DataSource1.SetDataSet(&Query1);
  Query1.SetDatabaseName(u"QdbDatabase1");

  // The handlers capture this, so they may run only while the form exists.
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
}

// The index counts from 0: even ones are lower bounds and odd ones upper bounds. It is not
// checked, so callers must stay within 0 to 9.
TMaskEdit& TCategoryRangeForm::Bound(int index) {
  TMaskEdit* edits[] = {&MaskEdit1, &MaskEdit2, &MaskEdit3, &MaskEdit4, &MaskEdit5,
                        &MaskEdit6, &MaskEdit7, &MaskEdit8, &MaskEdit9, &MaskEdit10};
  return *edits[index];
}

// Mirrors BitBtn2Click: the same member flag that placed the buttons in the constructor decides
// which of the two runs the statistics and which closes the window.
void TCategoryRangeForm::BitBtn1Click(TObject* sender) {
  if (member_.makeIsBitBtn1)
    Run();
  else
    Close();
}

void TCategoryRangeForm::BitBtn2Click(TObject* sender) {
  if (member_.makeIsBitBtn1)
    Close();
  else
    Run();
}

// Bounds typed at an earlier showing do not come back; every showing starts with ten empty edits.
void TCategoryRangeForm::FormShow(TObject* sender) {
  for (int i = 0; i < 10; ++i) Bound(i).SetText(u"");
}

// Returns the message to show, or an empty text when the input can be used. The numbers of the
// filled ranges, counted from 1, are added to the list, which the caller passes in empty. After a
// message the list may hold the ranges before the faulty one and must not be used.
std::u16string_view TCategoryRangeForm::Validate(std::vector<int>& filled) {
  const TBoundKind& kind = BoundKind(member_.kind);
  const TRangeChecks& checks = member_.checks;
  std::array<std::u16string, 10> bounds;
  for (int i = 0; i < 10; ++i) bounds[static_cast<size_t>(i)] = TrimText(Bound(i).Text());
  const auto empty = [&](const std::u16string& bound) { return IsEmptyBound(kind, bound); };
  // Has to come before the loop, which skips empty ranges and would otherwise accept a form with
  // nothing in it.
  if (std::all_of(bounds.begin(), bounds.end(), empty)) return checks.noneGiven;
  for (int k = 0; k < 5; ++k) {
    const std::u16string& lower = bounds[static_cast<size_t>(2 * k)];
    const std::u16string& upper = bounds[static_cast<size_t>(2 * k + 1)];
    // Gaps are allowed: with ranges 1 and 3 filled, the list becomes 1, 3 and range 2 gets no row.
    if (empty(lower) && empty(upper)) continue;
    // Tested before the order, because IsReversed needs both bounds. The first faulty range ends
    // the check, so the user sees one message at a time.
    if (empty(lower) != empty(upper)) return checks.boundMissing;
    if (IsReversed(kind, lower, upper)) return checks.wrongOrder;
    filled.push_back(k + 1);
  }
  return {};
}

// Everything that can fail on the user's input or on the size of a sum happens before
// ClearStatTmp. An amount that is no whole number, a failing query or a sum too big for its field
// therefore leaves the old rows untouched.
void TCategoryRangeForm::Run() {
  std::vector<int> filled;
  if (const std::u16string_view message = Validate(filled); !message.empty()) {
    Application->MessageBox(message, u"Hiba:", MB_OK);
    return;
  }
  std::vector<TRangeRow> rows;
  // All ranges are kept in memory first, so the table is not rewritten until the last query has
  // succeeded.
  for (int range : filled) rows.push_back(ComputeRange(range));
  CheckStatRows(rows);
  ClearStatTmp();
  AppendStatRows(rows);
  // The result window is opened by class name and comes last, when the new rows are already
  // posted.
  Application->ExecuteForm(member_.resultClass);
}

// Takes the range number counted from 1, as Validate lists it: range 3 reads edits 4 and 5.
// Validation must have passed, since the bounds are used here without another check.
TRangeRow TCategoryRangeForm::ComputeRange(int range) {
  const std::u16string lower = TrimText(Bound(2 * range - 2).Text());
  const std::u16string upper = TrimText(Bound(2 * range - 1).Text());
  const std::u16string column(member_.column);
  // The query still holds the previous range's result and is closed before its text is changed.
  Query1.Close();
  TStringList& sql = Query1.SQL();
  sql.Clear();
  sql.Add(SelectLine(member_));
  sql.Add(u"FROM " + std::u16string(member_.table));
  // Both bounds belong to the range, so with 100 - 500 and 500 - 900 a record of exactly 500 is
  // counted in both.
  sql.Add(u"WHERE (" + column + u" >= :Kezd) AND (" + column + u" <= :Zar)");
  // Grouping gives one row per distinct value in the range and not one for the whole range, which
  // is why Total has to add the rows up.
  sql.Add(u"GROUP BY " + column);
  const TBoundKind& kind = BoundKind(member_.kind);
  // Parameters go by their order in the text, :Kezd first and :Zar second, so swapping the two
  // conditions would swap the bounds.
  SetBoundParam(kind, *Query1.Params()[0], lower);
  SetBoundParam(kind, *Query1.Params()[1], upper);
  Query1.Open();

  TRangeRow row;
  row.text = lower + u" - " + upper;
  row.measures = Measures(member_);
  // Only the measures the member has are read; later steps stop at row.measures too, so the other
  // entries are not used.
  for (int i = 0; i < row.measures; ++i) row.totals[static_cast<size_t>(i)] = Total(member_.totals[static_cast<size_t>(i)]);
  return row;
}

// Adds one column over all rows of the open query. Three dates with counts 2, 1 and 4 give 7, and
// a query without rows gives 0. Each call starts again from the first row, so the totals can be
// read one after another.
std::int64_t TCategoryRangeForm::Total(std::u16string_view column) {
  std::int64_t total = 0;
  TField& field = *DataSource1.DataSet()->FieldByName(column);
  for (Query1.First(); !Query1.Eof(); Query1.Next()) {
    const std::u16string text = TrimText(field.AsString());
    // A sum over nothing but nulls is null in SQL and reads as empty text; it is skipped, as it
    // could not be converted to a number.
    if (!text.empty()) total = CheckedSum(total, WholeNumber(text));
  }
  return total;
}

// Looks at every total of every row before the table is emptied, so one sum that does not fit
// stops the whole run and not just its own row.
void TCategoryRangeForm::CheckStatRows(const std::vector<TRangeRow>& rows) {
  TQdbTable& table = DataModule1->tbl_Stat_tmp;
  for (const TRangeRow& row : rows)
    for (int i = 0; i < row.measures; ++i)
      CheckFits(*table.FieldByName(kStatFields[static_cast<size_t>(i)]), row.totals[static_cast<size_t>(i)]);
}

void TCategoryRangeForm::ClearStatTmp() { EmptyAndReopen(DataModule1->tbl_Stat_tmp); }

// Writes one row per range in the order of the list. Fields beyond row.measures are not set, so a
// file run leaves AR and ERT alone.
void TCategoryRangeForm::AppendStatRows(const std::vector<TRangeRow>& rows) {
  TQdbTable& table = DataModule1->tbl_Stat_tmp;
  // SZ stays unwritten: equal keys in the index SZ read the rows back in append order.
  for (const TRangeRow& row : rows) {
    table.Insert();
    try {
      table.FieldByName(u"SZOV")->SetAsString(row.text);
      for (int i = 0; i < row.measures; ++i)
        table.FieldByName(kStatFields[static_cast<size_t>(i)])->SetAsLargeInt(row.totals[static_cast<size_t>(i)]);
      table.Post();
    } catch (...) {
      // Drops the half-filled row so that the shared table is not left in insert state, then
      // passes the error on. Rows posted before it stay in the table.
      table.Cancel();
      throw;
    }
  }
}
