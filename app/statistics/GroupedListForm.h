#pragma once
// The windows that list the groups of one column of a catalogue table: the fourteen
// distributions (TForm83 ... TForm186: every value with its number of records and the sums
// of the table's amounts; a double-click shows the pie chart of the row against the whole)
// and the two duplicate listings (TForm77, TForm78: master names stored more than once).
// Members differ only in their entry of GroupedListMembers().
//
// The statement groups the table; the member's filter over the result's columns keeps the
// rows shown. Label2 is the number of rows that pass the filter, counted while opening
// (the query's RecordCount cannot tell it for a large filtered result). Totals are 64-bit.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "components/QdbQuery.h"
#include "platform/dataset/DataSource.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// Books, linked files and invoices are distributions that open the pie chart as the chart's
// kinds of caller; duplicates open nothing.
enum class TListKind { Books, Files, Invoices, Duplicates };

struct TGroupedListMember {
  std::u16string_view className;  // "TForm83"
  TListKind kind;
  std::u16string_view caption;
  std::u16string_view title;       // Label1
  std::u16string_view selectLine;  // the SELECT line up to the sums (they follow from the kind)
  std::u16string_view table;       // the FROM line's table
  std::u16string_view groupBy;     // the GROUP BY line's columns
  std::u16string_view filter;
  std::u16string_view countColumn;             // "CTIP"
  std::array<std::u16string_view, 3> titles;   // of the grouped columns then "Tárolva" ("" none)
  std::u16string_view hint;        // the grid hint's short text ("" none)
  std::u16string_view kindCaption, sliceLabel, distribution;  // for the pie chart
};

std::span<const TGroupedListMember, 16> GroupedListMembers();

class TGroupedListForm : public TForm {
public:
  TPanel Panel1{*this, u"Panel1"};
  TLabel Label1{Panel1, u"Label1"};
  TLabel Label2{Panel1, u"Label2", u"0"};
  TBitBtn BitBtn1{Panel1, u"BitBtn1", u"Befejezés"};
  TPanel Panel2{*this, u"Panel2"};
  TDBGrid DBGrid1{Panel2, u"DBGrid1"};
  QdbQuery::TQdbQuery Query1{this};
  TDataSource DataSource1{this};

  explicit TGroupedListForm(const TGroupedListMember& member);

  const TGroupedListMember& Member() const { return member_; }
  // Runs the statement, counts the rows that pass the filter and adds up the totals.
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action) { Query1.Close(); }
  void BitBtn1Click(TObject* sender) { Close(); }
  // Distributions: the pie chart of the current row against the whole grid.
  void DBGrid1DblClick(TObject* sender);

  // The count total and the sums' totals of the last opening.
  const std::array<std::int64_t, 4>& Totals() const { return totals_; }

  std::u16string ClassName() const override { return std::u16string(member_.className); }

private:
  const TGroupedListMember& member_;
  std::array<std::int64_t, 4> totals_{};
};
