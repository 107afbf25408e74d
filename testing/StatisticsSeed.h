#pragma once
// Generated catalogue rows for the statistics windows' tests, with what makes statistics
// hard: absent (null) values, empty texts, zeros, many equal values, blank invoice dates and
// long folder names. The rows are kept, so tests compute expected counts and sums from them
// with a plain loop (the oracle below), never from the code under test. Texts have no case
// or accent variants of one another, so any grouping agrees with a bytewise one.
// Not part of the product.
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/CatalogueFolder.h"

namespace testing_support {

struct SeedValue {
  std::optional<std::u16string> text;
  std::optional<std::int64_t> number;
  bool null() const { return !text && !number; }
};

// One generated row: its values by column name.
struct SeedRow {
  std::vector<std::pair<std::u16string, SeedValue>> values;
  const SeedValue* Find(std::u16string_view column) const {
    for (const auto& [name, value] : values)
      if (name == column) return &value;
    return nullptr;
  }
};

class StatisticsSeed {
public:
  explicit StatisticsSeed(unsigned seed) : random_(seed) {}

  // Books with storage dates and the three amounts; files with dates, sizes, folders, disks
  // and starter marks; invoices with three dates and three totals.
  void Generate(int books, int filesPerBook, int invoices) {
    for (int n = 0; n < books; ++n) {
      SeedRow row;
      row.values.push_back({u"CIM", Text(u"Könyv " + Number(n))});
      row.values.push_back({u"TIP", Pick({u"Regény", u"Vers", u"", u"Mese"})});
      row.values.push_back({u"SZERZ", Pick({u"Író Ödön", u"Szerző Ágnes", u"Költő Űrsula", u""})});
      row.values.push_back({u"NYELV", Pick({u"magyar", u"angol", u""})});
      row.values.push_back({u"MEGJ", Pick({u"dedikált", u"", u"ritka"})});
      row.values.push_back({u"KIADO", Pick({u"Móra", u"Európa", u"Magvető", u""})});
      row.values.push_back({u"MEGT", Pick({u"nappali", u"", u"pince"})});
      row.values.push_back({u"KEV", n % 8 == 0 ? SeedValue{}
                                                        : SeedValue{std::nullopt, 1990 + static_cast<std::int64_t>(n % 7)}});
      row.values.push_back({u"TARDAT", Date(4)});
      for (const char16_t* column : {u"BAR", u"AR", u"ERT"}) row.values.push_back({column, Amount(5000)});
      books_.push_back(std::move(row));
    }
    for (int n = 0; n < books * filesPerBook; ++n) {
      SeedRow row;
      row.values.push_back({u"CIM", Text(u"Könyv " + Number(n / std::max(1, filesPerBook)))});
      row.values.push_back({u"FDAT", Date(4)});
      row.values.push_back({u"FTIP", Pick({u"PDF dokumentum", u"EPUB könyv", u""})});
      row.values.push_back({u"DNAME", Pick({u"ARCHIV", u"KONYVEK", u""})});
      row.values.push_back({u"FSIZE", Amount(900000)});
      row.values.push_back({u"FHELY", Pick({u"/home/olvaso/konyvek", u"/media/archivum/" + std::u16string(44, u'k'), u""})});
      row.values.push_back({u"IND", Pick({u"X", u""})});
      files_.push_back(std::move(row));
    }
    for (int n = 0; n < invoices; ++n) {
      SeedRow row;
      row.values.push_back({u"SZALL", Pick({u"Alfa Kft.", u"Béta Bt."})});
      row.values.push_back({u"SZLASZ", Text(u"SZ-" + Number(n))});
      row.values.push_back({u"FIZMOD", Pick({u"készpénz", u"átutalás", u""})});
      row.values.push_back({u"KERESKAZ", Pick({u"K-1", u"K-2", u"K-3", u""})});
      for (const char16_t* column : {u"SZLAKELET", u"TKELET", u"FIZHI"}) row.values.push_back({column, Date(3)});
      for (const char16_t* column : {u"SUMNETT", u"SUMAFA", u"SUMBR"}) row.values.push_back({column, Amount(200000)});
      invoices_.push_back(std::move(row));
    }
  }

  const std::vector<SeedRow>& Rows(std::u16string_view table) const {
    return table == u"K_data" ? books_ : table == u"Szamla" ? invoices_ : files_;
  }
  std::vector<SeedRow>& MutableRows(std::u16string_view table) {
    return table == u"K_data" ? books_ : table == u"Szamla" ? invoices_ : files_;
  }

  // Writes the rows into the folder's tables (absent values stay null).
  void SeedInto(CatalogueFolder& folder) const {
    for (const char16_t* table : {u"K_data", u"K_All", u"Szamla"}) {
      std::vector<CatalogueFolder::Row> rows;
      for (const SeedRow& row : Rows(table)) {
        CatalogueFolder::Row out;
        for (const auto& [name, value] : row.values) {
          if (value.text) out.push_back({name, Variant(*value.text)});
          if (value.number) out.push_back({name, Variant(*value.number)});
        }
        rows.push_back(std::move(out));
      }
      folder.Seed(table, rows);
    }
  }

  // The oracle of a range: rows whose `column` lies between the bounds (texts compared by
  // character code, numbers as numbers), their count and the sums of `sums` (absent values
  // add nothing).
  struct RangeTotals {
    std::int64_t count = 0;
    std::vector<std::int64_t> sums;
  };
  RangeTotals Range(std::u16string_view table, std::u16string_view column, const std::u16string& lower,
                    const std::u16string& upper, bool textual, const std::vector<std::u16string>& sums) const {
    RangeTotals totals;
    totals.sums.assign(sums.size(), 0);
    for (const SeedRow& row : Rows(table)) {
      const SeedValue* value = row.Find(column);
      if (value == nullptr || value->null()) continue;
      const bool inside = textual ? (value->text && !value->text->empty() && *value->text >= lower &&
                                     *value->text <= upper)
                                  : (*value->number >= std::stoll(Utf16ToUtf8(lower)) &&
                                     *value->number <= std::stoll(Utf16ToUtf8(upper)));
      if (!inside) continue;
      ++totals.count;
      for (std::size_t i = 0; i < sums.size(); ++i)
        if (const SeedValue* sum = row.Find(sums[i]); sum != nullptr && sum->number) totals.sums[i] += *sum->number;
    }
    return totals;
  }

  // The oracle of a distribution: per distinct value of `columns` (texts joined by "|"),
  // the number of rows whose first column is present and the sums of `sums` ("" when the
  // group has no amount); groups kept as `keep` says of (value, count).
  struct Group {
    std::int64_t count = 0;
    std::vector<std::optional<std::int64_t>> sums;
  };
  std::map<std::u16string, Group> Distribution(std::u16string_view table, const std::vector<std::u16string>& columns,
                                               const std::vector<std::u16string>& sums) const {
    std::map<std::u16string, Group> groups;
    for (const SeedRow& row : Rows(table)) {
      std::u16string key;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const SeedValue* value = row.Find(columns[i]);
        key += (i ? u"|" : u"") + (value == nullptr || value->null() ? std::u16string(u"<null>")
                                   : value->text                  ? *value->text
                                                                  : Number(static_cast<int>(*value->number)));
      }
      Group& group = groups[key];
      group.sums.resize(sums.size());
      const SeedValue* first = row.Find(columns[0]);
      if (first != nullptr && !first->null()) ++group.count;
      for (std::size_t i = 0; i < sums.size(); ++i)
        if (const SeedValue* sum = row.Find(sums[i]); sum != nullptr && sum->number)
          group.sums[i] = group.sums[i].value_or(0) + *sum->number;
    }
    return groups;
  }

private:
  static std::u16string Number(int n) { return Utf8ToUtf16(std::to_string(n)); }
  static SeedValue Text(std::u16string text) { return {std::move(text), std::nullopt}; }
  // One of the texts, or now and then absent.
  SeedValue Pick(std::initializer_list<std::u16string> choices) {
    std::uniform_int_distribution<std::size_t> pick(0, choices.size());
    const std::size_t chosen = pick(random_);
    return chosen == choices.size() ? SeedValue{} : Text(*(choices.begin() + chosen));
  }

  // A date of a few years (many equal), absent or an empty text now and then.
  SeedValue Date(int years) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random_);
    if (kind == 0) return {};
    if (kind == 1) return Text(u"");
    const int year = 2010 + std::uniform_int_distribution<int>(0, years - 1)(random_);
    const int month = std::uniform_int_distribution<int>(1, 12)(random_);
    const int day = std::uniform_int_distribution<int>(1, 28)(random_);
    char text[40];  // room for any three numbers, though the date's take ten characters
    std::snprintf(text, sizeof text, "%04d.%02d.%02d", year, month, day);
    return Text(Utf8ToUtf16(text));
  }
  // An amount: absent, 0, a few recurring values or any below the limit.
  SeedValue Amount(std::int64_t limit) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random_);
    if (kind == 0) return {};
    if (kind == 1) return {std::nullopt, 0};
    if (kind <= 4) return {std::nullopt, 100 * kind};
    return {std::nullopt, std::uniform_int_distribution<std::int64_t>(1, limit)(random_)};
  }

  std::mt19937 random_;
  std::vector<SeedRow> books_, files_, invoices_;
};

}  // namespace testing_support
