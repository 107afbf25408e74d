#pragma once
// The category range forms: up to five ranges of one column of a catalogue table, each a
// lower and an upper bound, counted and summed into the statistics work table Stat_tmp, one
// row per filled range in range order; then the member's result window shows the rows.
// Twelve members (TForm94 ... TForm197) differ only in the texts and statement of their
// entry in RangeFormMembers().
//
// A bound is taken trimmed. Date forms hold "####.##.##" (an untouched one trims to four
// characters, which counts as empty) and compare bounds as texts by character code; amount
// forms compare them as whole numbers. The statement of a range is
//   SELECT <column>, COUNT(<column>) as C.., SUM(..) as S.., ...  FROM <table>
//   WHERE (<column> >= :Kezd) AND (<column> <= :Zar)  GROUP BY <column>
// and its count and sums are added up over the groups as 64-bit whole numbers.
//
// Every range is computed before the work table is touched: a failing statement, a total
// beyond 64 bits or one that a 32-bit column of an older catalogue cannot hold leaves the
// previous run's rows as they were.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbQuery.h"
#include "platform/dataset/DataSource.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/StdCtrls.h"

enum class TRangeKind { Date, Amount7, Amount9 };

// The messages of the checks of a member's bounds, named for its category.
struct TRangeChecks {
  std::u16string_view noneGiven;     // no range filled
  std::u16string_view boundMissing;  // a range with one bound only
  std::u16string_view wrongOrder;    // a lower bound above its upper one
};

struct TRangeFormMember {
  std::u16string_view className;     // "TForm94"
  std::u16string_view caption;       // " Dátum kategóriák megadása:"
  TRangeKind kind;
  bool makeIsBitBtn1;                // "Elkészít" is BitBtn1 (else BitBtn2)
  std::u16string_view makeHint;      // the hint of "Elkészít"
  std::u16string_view selectLine;    // the SELECT line as the statement has it
  std::u16string_view table;         // the FROM line's table
  std::u16string_view column;        // the grouped column
  // The result columns added up into TAR, BAR, AR, ERT (linked files: the first two only).
  std::array<std::u16string_view, 4> totals;
  TRangeChecks checks;
  std::u16string_view resultClass;   // the result window shown after a run
};

// The twelve members: the books' four, the linked files' two, the invoices' six.
std::span<const TRangeFormMember, 12> RangeFormMembers();
const TRangeFormMember& RangeFormMember(std::u16string_view className);

// One computed range: what a Stat_tmp row holds (AR and ERT absent for linked files).
struct TRangeRow {
  std::u16string text;                 // "0100 - 500"
  std::array<std::int64_t, 4> totals{};
  int measures = 4;
};

class TCategoryRangeForm : public TForm {
public:
  TPanel Panel1{*this, u"Panel1"};
  TBitBtn BitBtn1{Panel1, u"BitBtn1"};
  TBitBtn BitBtn2{Panel1, u"BitBtn2"};
  TPanel Panel2{*this, u"Panel2"};
  TLabel Label1{Panel2, u"Label1", u"1."}, Label2{Panel2, u"Label2", u"2."}, Label3{Panel2, u"Label3", u"3."},
      Label4{Panel2, u"Label4", u"4."}, Label5{Panel2, u"Label5", u"5."};
  TLabel Label6{Panel2, u"Label6", u"-"}, Label7{Panel2, u"Label7", u"-"}, Label8{Panel2, u"Label8", u"-"},
      Label9{Panel2, u"Label9", u"-"}, Label10{Panel2, u"Label10", u"-"};
  TMaskEdit MaskEdit1{Panel2, u"MaskEdit1"}, MaskEdit2{Panel2, u"MaskEdit2"}, MaskEdit3{Panel2, u"MaskEdit3"},
      MaskEdit4{Panel2, u"MaskEdit4"}, MaskEdit5{Panel2, u"MaskEdit5"}, MaskEdit6{Panel2, u"MaskEdit6"},
      MaskEdit7{Panel2, u"MaskEdit7"}, MaskEdit8{Panel2, u"MaskEdit8"}, MaskEdit9{Panel2, u"MaskEdit9"},
      MaskEdit10{Panel2, u"MaskEdit10"};
  QdbQuery::TQdbQuery Query1{this};
  TDataSource DataSource1{this};

  explicit TCategoryRangeForm(const TRangeFormMember& member);

  const TRangeFormMember& Member() const { return member_; }

  // "Elkészít" is BitBtn1 or BitBtn2 as the member says; the other is "Befejezés".
  void BitBtn1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
  // Every showing starts with five empty ranges.
  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action) { Query1.Close(); }

  // The run: validation, then every filled range computed, Stat_tmp replaced by the rows
  // and the result window shown modally. A refused input shows its message ("Hiba:") and
  // leaves Stat_tmp as it was.
  void Run();

  std::u16string ClassName() const override { return std::u16string(member_.className); }

private:
  TMaskEdit& Bound(int index);  // 0 to 9
  // The message of the first failing check, empty when the filled ranges are sound; the
  // filled range numbers (1 to 5) go to `filled`.
  std::u16string_view Validate(std::vector<int>& filled);
  TRangeRow ComputeRange(int range);
  // The total of one result column over the groups; empty (null) values add nothing.
  std::int64_t Total(std::u16string_view column);
  // Refuses rows that Stat_tmp's columns cannot hold, before anything is written.
  static void CheckStatRows(const std::vector<TRangeRow>& rows);
  static void ClearStatTmp();
  static void AppendStatRows(const std::vector<TRangeRow>& rows);

  const TRangeFormMember& member_;
};
