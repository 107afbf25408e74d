#pragma once
// The result windows of a range run: the rows of the statistics work table Stat_tmp in a
// grid under the total number of records. Twelve members: the ten of the book and invoice
// ranges (TForm95 ... TForm198) add the bar chart of all ranges ("Diagram", Form93) and the
// pie chart of one range against the whole (a double-click, Form84); the two of the linked
// files (TForm20, TForm22) show the count, the ranges and their sizes only.
//
// Totals are 64-bit and recomputed on every showing: the count total of TAR and the totals
// of BAR, AR and ERT (empty values add nothing).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

enum class TResultKind { Book, Invoice, LinkedFile };

struct TResultFormMember {
  std::u16string_view className;    // "TForm188"
  TResultKind kind;
  std::u16string_view caption;      // the window's caption
  std::u16string_view title;        // Label1
  std::u16string_view firstColumn;  // the title of the SZOV column ("Dátum kategória")
  std::u16string_view barCaption;   // Form93's caption for this member's rows (charted members)
  std::u16string_view pieGroup;     // Form84's Label1 ("Dátum kategória:")
  std::u16string_view sliceLabel;   // the group's slice ("Dátum kat.")
  std::u16string_view pieTitle;     // the prefix of the pie titles ("Dátum kategória")
};

std::span<const TResultFormMember, 12> ResultFormMembers();

class TRangeResultForm : public TForm {
public:
  TPanel Panel1{*this, u"Panel1"};
  TLabel Label1{Panel1, u"Label1"};
  TLabel Label2{Panel1, u"Label2", u"0"};
  TButton Button1{Panel1, u"Button1", u"Diagram"};
  TBitBtn BitBtn1{Panel1, u"BitBtn1", u"Befejezés"};
  TPanel Panel2{*this, u"Panel2"};
  TDBGrid DBGrid1{Panel2, u"DBGrid1"};

  explicit TRangeResultForm(const TResultFormMember& member);

  void FormShow(TObject* sender);
  // "Diagram": the bar chart of the rows by occurrence, shown modally.
  void Button1Click(TObject* sender);
  // The pie chart of the current row against the whole.
  void DBGrid1DblClick(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  // The totals of the last showing: TAR, BAR, AR, ERT.
  const std::array<std::int64_t, 4>& Totals() const { return totals_; }

  std::u16string ClassName() const override { return std::u16string(member_.className); }

private:
  const TResultFormMember& member_;
  std::array<std::int64_t, 4> totals_{};
};
