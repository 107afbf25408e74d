/*
 * Holds the record work behind invoice editing: parsing and completing amounts, and moving an
 * invoice between the stored tables and the temporary ones. An edit copies items and links into
 * staging with LoadInvoiceToStaging, changes them there, and stores them again with WriteInvoice
 * under the key of the header. Most loops see only the rows the current filter lets through, so
 * the filter on a table decides what is copied, summed or deleted. InTransaction wraps changes to
 * the three stored tables so that a failure undoes them together.
 */
#include "app/masters/invoices/InvoiceRecords.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace invoices {

namespace {

constexpr std::int64_t kNineDigits = 999'999'999;
constexpr std::int64_t kRateDigits = 99;
constexpr std::int64_t kStoredMax = std::numeric_limits<std::int32_t>::max();

bool Fits(std::int64_t value, std::int64_t widest) { return value >= 0 && value <= widest; }

// Rounds to the nearest whole number, halves to even.
std::int64_t RoundHalfEven(long double value) {
  // The caller's rounding mode is put back afterwards, as it applies to the whole thread. Halves
  // go to the even neighbour: 58.5 gives 58 and 59.5 gives 60.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyintl(value);
  std::fesetround(mode);
  return static_cast<std::int64_t>(rounded);
}

// numerator ÷ net in extended precision; a net of 0 raises the floating-point error.
long double Divide(std::int64_t numerator, std::int64_t net) {
  // Tested by hand because a long double division by zero normally yields infinity or NaN without
  // an exception, and neither can be converted to an integer. 0 ÷ 0 and other values ÷ 0 raise
  // different errors.
  if (net == 0) {
    if (numerator == 0) throw EInvalidOp(u"Invalid floating point operation");
    throw EZeroDivide(u"Floating point division by zero");
  }
  return static_cast<long double>(numerator) / static_cast<long double>(net);
}

std::int64_t IntegerOf(TQdbTable& table, std::u16string_view field) {
  return table.FieldByName(field)->AsLargeInt();
}

void Empty(TQdbTable& table) {
  // Only the switch is cleared, the filter text stays. The table ends up open, empty and
  // unfiltered.
  table.SetFiltered(false);
  table.Close();
  table.EmptyTable();
  table.Open();
}

}  // namespace

// Strips control characters such as tabs and line breaks along with blanks. The result is a view
// into the caller's text and lives no longer than that text.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

std::u16string Decimal(std::int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

std::optional<std::int64_t> NumberOf(std::u16string_view text) {
  text = Trim(text);
  // Blank input means no number, which callers can tell apart from 0. Signs, decimal points and
  // inner blanks are refused below with EConvertError.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') throw EConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
    // Tested before multiplying so that the next step cannot overflow whatever the digit is. The
    // largest number accepted is 9223372036854775799.
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
      throw EConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Fills in missing amounts from those present; the first matching rule wins, and quantity with
// unit price replaces a given net. With 3 × 500 and a rate of 27, net is 1500, tax 405 and gross
// 1905. With too few values nothing more is derived and the result is still Done. When a later
// rule returns TooWide, the net set in the first step stays changed.
AmountOutcome ComputeItemAmounts(ItemAmounts& a) {
  if (a.quantity && a.unitPrice) {
    const std::int64_t net = *a.quantity * *a.unitPrice;  // at most 3 + 9 digits
    if (!Fits(net, kNineDigits)) return AmountOutcome::TooWide;
    a.net = net;
  }
  if (a.net && a.rate) {
    const long double share = static_cast<long double>(*a.rate) / 100.0L;
    const std::int64_t vat = RoundHalfEven(static_cast<long double>(*a.net) * share);
    if (!Fits(vat, kNineDigits) || !Fits(*a.net + vat, kNineDigits)) return AmountOutcome::TooWide;
    a.vat = vat;
    a.gross = *a.net + vat;
  } else if (a.net && a.vat) {
    // The given tax is kept and the rate is rounded to fit it: 262 on 1650 is 15.88, so the rate
    // becomes 16. A net of 0 raises the error of Divide.
    const std::int64_t rate = RoundHalfEven(Divide(*a.vat * 100, *a.net));
    if (!Fits(rate, kRateDigits) || !Fits(*a.net + *a.vat, kNineDigits)) return AmountOutcome::TooWide;
    a.rate = rate;
    a.gross = *a.net + *a.vat;
  } else if (a.net && a.gross && *a.gross >= *a.net) {
    // For net 650 and gross 709 this is 5900 ÷ 650 = 9.08, giving a rate of 9, while the tax is
    // the exact difference of 59.
    const std::int64_t rate = RoundHalfEven(Divide((*a.gross - *a.net) * 100, *a.net));
    if (!Fits(rate, kRateDigits)) return AmountOutcome::TooWide;
    a.rate = rate;
    a.vat = *a.gross - *a.net;
  }
  return AmountOutcome::Done;
}

// Looks at length and characters only; where the dots stand and whether the day exists are not
// examined.
bool CheckDateText(std::u16string_view text) {
  if (text == kNoDate) return true;
  if (text.size() != kNoDate.size()) return false;
  for (char16_t c : text)
    if (c != u'.' && (c < u'0' || c > u'9')) return false;
  return true;
}

int VisibleCount(TQdbTable& table) {
  if (!table.Filtered()) return table.RecordCount();
  // Counting moves the cursor through the filtered rows, so the position is kept and restored if
  // its row can still be found.
  const TBookmark here = table.GetBookmark();
  int visible = 0;
  for (table.First(); !table.Eof(); table.Next()) ++visible;
  if (table.BookmarkValid(here)) table.GotoBookmark(here);
  return visible;
}

void DeleteVisible(TQdbTable& table) {
  // Each Delete shrinks the visible set until it is empty. On an unfiltered table this removes
  // every row, so the filter must be set first.
  table.First();
  while (!table.IsEmpty()) table.Delete();
}

std::array<std::int64_t, 3> SumStagedItems(TDataModule1& data) {
  TQdbTable& items = data.tbl_SZLA_Tet_Tmp;
  // The order is net, tax, gross, and TotalsTooLarge takes the same array. The cursor is left at
  // the end.
  std::array<std::int64_t, 3> sums{};
  for (items.First(); !items.Eof(); items.Next()) {
    sums[0] += IntegerOf(items, u"NETTAR");
    sums[1] += IntegerOf(items, u"AFA");
    sums[2] += IntegerOf(items, u"BRAR");
  }
  return sums;
}

bool TotalsTooLarge(const std::array<std::int64_t, 3>& sums) {
  // The limit is 2147483647, the 32-bit maximum. Two items of 999999999 still fit, a third brings
  // the sum to 2999999997 and does not.
  for (std::int64_t sum : sums)
    if (sum > kStoredMax) return true;
  return false;
}

void RenumberStagedItems(TDataModule1& data) {
  TQdbTable& items = data.tbl_SZLA_Tet_Tmp;
  TQdbTable& links = data.tbl_SZLA_Tet_Ktars_Tmp;
  const auto linksOf = [&links](std::int64_t item) {
    links.SetFilter(u"TETSZ=" + Decimal(item));
    links.SetFiltered(true);
  };
  // The cursor must stand on the item to be removed. Its links go first, while its number can
  // still be read. Removing item 2 of 3 drops the links of 2, then item 3 becomes 2 and its links
  // pass through 9002 back to 2.
  linksOf(IntegerOf(items, u"TETSZ"));
  DeleteVisible(links);
  links.SetFiltered(false);
  items.Delete();
  // Moved links wait 9000 above their new numbers, apart from links still under old ones.
  std::int64_t k = 0;
  for (items.First(); !items.Eof(); items.Next()) {
    ++k;
    linksOf(IntegerOf(items, u"TETSZ"));
    while (!links.IsEmpty()) {  // a renumbered link leaves the filtered set
      links.First();
      links.Edit();
      links.FieldByName(u"TETSZ")->SetAsLargeInt(k + 9000);
      links.Post();
    }
    links.SetFiltered(false);
    items.Edit();
    items.FieldByName(u"TETSZ")->SetAsLargeInt(k);
    items.Post();
  }
  // The filter is off here, so this reaches every link; it relies on each of them having been
  // moved up by 9000 in the loop above.
  for (links.First(); !links.Eof(); links.Next()) {
    links.Edit();
    links.FieldByName(u"TETSZ")->SetAsLargeInt(IntegerOf(links, u"TETSZ") - 9000);
    links.Post();
  }
}

void EmptyStagingTables(TDataModule1& data) {
  Empty(data.tbl_SZLA_Tet_Tmp);
  Empty(data.tbl_SZLA_Tet_Ktars_Tmp);
}

namespace {

constexpr std::array<std::u16string_view, 12> kItemFields{u"SZALL",  u"SZLASZ", u"TETSZ", u"CIKKSZ",
                                                           u"MEGNEV", u"MENNY",  u"EGYSAR", u"NETTAR",
                                                           u"AFASZ",  u"AFA",    u"BRAR",  u"MEGJ"};
constexpr std::array<std::u16string_view, 4> kLinkFields{u"SZALL", u"SZLASZ", u"TETSZ", u"TKONYV"};

// Appends one row to `to` per visible row of `from`, the fields copied; the pair, when
// given, replaces SZALL and SZLASZ.
template <std::size_t N>
void CopyRows(TQdbTable& from, TQdbTable& to, const std::array<std::u16string_view, N>& fields,
              const InvoiceHeader* pair = nullptr) {
  for (from.First(); !from.Eof(); from.Next()) {
    to.Append();
    // The pair is written after this loop because SZALL and SZLASZ are among the copied fields and
    // would otherwise overwrite it.
    for (std::u16string_view field : fields) to.FieldByName(field)->AssignValue(from.FieldByName(field)->AsVariant());
    if (pair != nullptr) {
      to.FieldByName(u"SZALL")->SetAsString(pair->supplier());
      to.FieldByName(u"SZLASZ")->SetAsString(pair->number());
    }
    to.Post();
  }
}

void FilterTo(TQdbTable& table, const std::u16string& filter) {
  table.SetFilter(filter);
  table.SetFiltered(true);
}

}  // namespace

// Appends to staging without clearing it, so the staging tables have to be empty beforehand. Both
// stored detail tables stay filtered to the invoice.
void LoadInvoiceToStaging(TDataModule1& data) {
  const std::u16string filter = InvoiceKeyFilter(data.tbl_SZLA.FieldByName(u"SZALL")->AsString(),
                                                 data.tbl_SZLA.FieldByName(u"SZLASZ")->AsString());
  FilterTo(data.tbl_SZLA_Tet, filter);
  CopyRows(data.tbl_SZLA_Tet, data.tbl_SZLA_Tet_Tmp, kItemFields);
  FilterTo(data.tbl_SZLA_Tet_Ktars, filter);
  CopyRows(data.tbl_SZLA_Tet_Ktars, data.tbl_SZLA_Tet_Ktars_Tmp, kLinkFields);
}

bool InvoiceExists(TDataModule1& data, std::u16string_view supplier, std::u16string_view number) {
  // A separate table object is used so that the cursor and filter of the shared header table stay
  // untouched.
  TQdbTable headers(nullptr);
  headers.SetDatabaseName(data.tbl_SZLA.DatabaseName());
  headers.SetTableName(data.tbl_SZLA.TableName());
  headers.SetFilter(InvoiceKeyFilter(supplier, number));
  headers.SetFiltered(true);
  headers.Open();
  headers.First();
  return !headers.Eof();
}

void WriteInvoice(TDataModule1& data, const InvoiceHeader& header) {
  TQdbTable& headers = data.tbl_SZLA;
  headers.Append();
  for (std::size_t i = 0; i < kHeaderTexts.size(); ++i)
    headers.FieldByName(kHeaderTexts[i])->SetAsString(header.texts[i]);
  for (std::size_t i = 0; i < kHeaderSums.size(); ++i)
    headers.FieldByName(kHeaderSums[i])->SetAsLargeInt(header.sums[i]);
  headers.Post();
  // A filter left on staging would silently drop rows from the stored invoice. The header's key
  // replaces the one in the staged rows, which keeps the details attached when supplier or number
  // was edited.
  data.tbl_SZLA_Tet_Tmp.SetFiltered(false);
  data.tbl_SZLA_Tet_Ktars_Tmp.SetFiltered(false);
  CopyRows(data.tbl_SZLA_Tet_Tmp, data.tbl_SZLA_Tet, kItemFields, &header);
  CopyRows(data.tbl_SZLA_Tet_Ktars_Tmp, data.tbl_SZLA_Tet_Ktars, kLinkFields, &header);
}

// The detail tables must already be filtered to this invoice, since every row they show is
// deleted.
void DeleteCurrentInvoice(TDataModule1& data) {
  if (!data.tbl_SZLA.IsEmpty()) data.tbl_SZLA.Delete();
  DeleteVisible(data.tbl_SZLA_Tet);
  DeleteVisible(data.tbl_SZLA_Tet_Ktars);
}

void InTransaction(TDataModule1& data, const std::function<void()>& work) {
  TQdbTable* const tables[] = {&data.tbl_SZLA, &data.tbl_SZLA_Tet, &data.tbl_SZLA_Tet_Ktars};
  // Outside the try block, so a transaction that fails to start is not rolled back. Commit is
  // inside it, so a failing commit is.
  data.QdbDatabase1.StartTransaction();
  try {
    work();
    data.QdbDatabase1.Commit();
  } catch (...) {
    // Unposted edits are dropped before the rollback, and the tables are refreshed after it so
    // that they no longer show undone rows. The caller still receives the original exception.
    for (TQdbTable* table : tables) table->Cancel();
    data.QdbDatabase1.Rollback();
    for (TQdbTable* table : tables) table->Refresh();
    throw;
  }
}

// Keeps pointers, not copies of the tables, so the tables have to outlive this object. Restore
// leaves the saved list intact and can be called again.
InvoiceFilterState::InvoiceFilterState(std::vector<TQdbTable*> tables) {
  for (TQdbTable* table : tables) saved_.push_back({table, table->Filter(), table->Filtered()});
}

void InvoiceFilterState::Restore() {
  for (const Saved& s : saved_) {
    s.table->SetFilter(s.text);
    s.table->SetFiltered(s.filtered);
  }
}

}  // namespace invoices
