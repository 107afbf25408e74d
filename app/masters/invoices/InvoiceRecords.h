#pragma once
// The procedures the invoice windows share over the invoice tables of the data module:
// `Szamla` (headers), `Szamla_Tet` (items), `Szamla_Tet_Ktars` (links of items to book
// titles) and their two staging twins `Szamla_Tet_Tmp`, `Szamla_Tet_Ktars_Tmp`, which hold the
// items and links of the one invoice an entry or modification window works on.
//
// An invoice is the pair (SZALL, SZLASZ); its items are numbered 1..n (TETSZ) and each link
// carries its item's number. Amounts are whole numbers; the item edits take at most 3 digits
// (quantity), 2 (rate) and 9 (every other amount), and an invoice total stays within the
// stored 32-bit range. Arithmetic is done in 64 bits, so no product wraps.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/data/DataModule1.h"

namespace invoices {

// Blanks and control characters (code 32 or less) removed from both ends.
std::u16string_view Trim(std::u16string_view text);
std::u16string Decimal(std::int64_t value);
// The whole number of a trimmed digit text; nullopt when empty (digits only are typed).
std::optional<std::int64_t> NumberOf(std::u16string_view text);

// ---- item amounts ----
struct ItemAmounts {
  std::optional<std::int64_t> quantity, unitPrice, net, rate, vat, gross;
};
enum class AmountOutcome { Done, TooWide };
// Completes net, VAT, gross or rate from what is filled:
//   1. quantity and unit price: net := quantity × unit price;
//   2. net and rate: VAT := round(net × (rate ÷ 100)), gross := net + VAT;
//   3. else net and VAT: rate := round(VAT × 100 ÷ net), gross := net + VAT;
//   4. else net and gross, gross not below net: rate := round((gross − net) × 100 ÷ net),
//      VAT := gross − net.
// Divisions and the product with the rate are done in 80-bit extended precision, halves
// rounded to even. A step whose results do not fit their edits writes none of them and stops
// (TooWide); steps done before it keep their results. Steps 3 and 4 with a net of 0 raise
// the floating-point division error (EZeroDivide, or EInvalidOp for 0 ÷ 0), step 1's net kept.
AmountOutcome ComputeItemAmounts(ItemAmounts& amounts);
inline constexpr std::u16string_view kTooWide = u"A számított érték túl nagy !!!";
inline constexpr std::u16string_view kTotalTooLarge = u"A számla végösszege túl nagy !!!";
inline constexpr std::u16string_view kNoDate = u"    .  .  ";

// A date edit's text is acceptable when it is the untouched "    .  .  " or fully typed.
bool CheckDateText(std::u16string_view text);

// ---- counting and deleting visible rows ----
// The rows a table shows now; a filtered table's are counted by one pass (its RecordCount may
// be unknown, -1, or miss rows added since the filter was set); the current row is kept.
int VisibleCount(TQdbTable& table);
// Deletes every row the table shows (while it shows one).
void DeleteVisible(TQdbTable& table);

// ---- staging ----
// Net, VAT and gross sums of the staged items.
std::array<std::int64_t, 3> SumStagedItems(TDataModule1& data);
// True when the sums would pass the stored range with one item's amounts added.
bool TotalsTooLarge(const std::array<std::int64_t, 3>& sums);
// Deletes the current staged item with its staged links and renumbers the rest 1..n, each
// link following its item.
void RenumberStagedItems(TDataModule1& data);
// Both staging tables emptied, their filters off.
void EmptyStagingTables(TDataModule1& data);
// The items and links of the current `Szamla` row copied into the staging tables; the live
// item and link tables stay filtered to the invoice.
void LoadInvoiceToStaging(TDataModule1& data);

// ---- the stored invoice ----
// The header fields in stored order: 15 texts, then the three sums.
inline constexpr std::array<std::u16string_view, 15> kHeaderTexts{
    u"SZALL",  u"ADOSZ", u"BANKSZLA", u"IRSZ",   u"TELEP",    u"UTCA",    u"HAZSZ",   u"SZLASZ",
    u"SZLAKELET", u"TKELET", u"FIZHI", u"FIZMOD", u"RENDSZAM", u"SZLEVSZ", u"KERESKAZ"};
inline constexpr std::array<std::u16string_view, 3> kHeaderSums{u"SUMNETT", u"SUMAFA", u"SUMBR"};
struct InvoiceHeader {
  std::array<std::u16string, 15> texts;  // in kHeaderTexts order
  std::array<std::int64_t, 3> sums{};
  const std::u16string& supplier() const { return texts[0]; }
  const std::u16string& number() const { return texts[7]; }
};
// Whether a header of that pair is stored (a lookup through a private cursor).
bool InvoiceExists(TDataModule1& data, std::u16string_view supplier, std::u16string_view number);
// Inserts the header and writes the staged items and links under its pair (the caller
// empties the staging tables once the transaction is committed).
void WriteInvoice(TDataModule1& data, const InvoiceHeader& header);
// Deletes the header current in `tbl_SZLA` and the items and links the live item and link
// tables show (filtered to that invoice by the caller).
void DeleteCurrentInvoice(TDataModule1& data);
// Runs the work as one transaction of the catalogue: on failure pending inserts are
// cancelled, the transaction rolled back, the invoice components re-read, and the error passed
// on.
void InTransaction(TDataModule1& data, const std::function<void()>& work);

// ---- filters the invoice windows leave as they found them ----
class InvoiceFilterState {
public:
  // Remembers the filter text and flag of the tables.
  explicit InvoiceFilterState(std::vector<TQdbTable*> tables);
  // Puts them back in order, each text before its flag.
  void Restore();

private:
  struct Saved {
    TQdbTable* table;
    std::u16string text;
    bool filtered;
  };
  std::vector<Saved> saved_;
};

}  // namespace invoices
