#pragma once
// TForm84, the pie chart of one group against the whole: one row of a statistics grid (a
// type, an author, a date range, a file folder: the group) shown as a pie of two slices, the
// group and "Egyéb" (the rest), for one measure at a time. The window reads no table: the
// window that opens it fills the v_ fields and the header labels and brings it into the
// view of measure 1 (see PieChartCall.h), then shows it modally.
//
// Measures, each with its whole, the group's value and its chart title:
//   1 Button1  v_all_elof  v_elof  v_t_elof   occurrences
//   2 Button2  v_all_bar   v_bar   v_t_bar    purchase prices / net totals / file sizes
//   3 Button3  v_all_ar    v_ar    v_t_ar     prices / VAT totals
//   4 Button4  v_all_ert   v_ert   v_t_ert    values / gross totals
// The numbers are 64-bit: file sizes of a folder pass 2 GB easily.
#include <cstdint>
#include <string>

#include "platform/charts/Chart.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// The kinds of windows that open the pie chart: books and the like (four measures),
// invoices (four measures named after the invoice totals) and linked files (two measures).
enum class TPieCaller { BookLike, Invoice, LinkedFile };

// The name of a measure (1 to 4) for a kind of caller: "Előfordulás", "Besz.-i Ár", "Ár",
// "Érték" for books; the invoice totals for invoices; "File méret" as the linked files'
// second. The measure buttons carry the same names.
const std::u16string& PieMeasureName(TPieCaller caller, int measure);

class TForm84 : public TForm {
public:
  TPanel Panel1{*this, u"Panel1"};
  TLabel Label1{Panel1, u"Label1"};
  TLabel Label2{Panel1, u"Label2", u"Előfordulás:"};
  TLabel Label3{Panel1, u"Label3", u"Egészhez viszonyítva [%]:"};
  TLabel Label4{Panel1, u"Label4"};
  TLabel Label5{Panel1, u"Label5"};
  TLabel Label6{Panel1, u"Label6"};
  TChart Chart1{*this, u"Chart1"};
  TPieSeries Series1{Chart1, u"Series1"};
  TPanel Panel2{*this, u"Panel2"};
  TLabel Label7{Panel2, u"Label7"};
  TLabel Label8{Panel2, u"Label8", u"Össz.:"};
  TLabel Label9{Panel2, u"Label9", u"Akt.:"};
  TLabel Label10{Panel2, u"Label10", u"Eg. v. [%]:"};
  TLabel Label11{Panel2, u"Label11"};
  TLabel Label12{Panel2, u"Label12"};
  TLabel Label13{Panel2, u"Label13"};
  TButton Button1{Panel2, u"Button1", u"Előfordulás"};
  TButton Button2{Panel2, u"Button2", u"Besz.-i Ár"};
  TButton Button3{Panel2, u"Button3", u"Ár"};
  TButton Button4{Panel2, u"Button4", u"Érték"};
  TBitBtn BitBtn1{Panel2, u"BitBtn1", u"Befejezés"};

  // Wholes and the group's values of the four measures.
  std::int64_t v_all_elof = 0, v_all_bar = 0, v_all_ar = 0, v_all_ert = 0;
  std::int64_t v_elof = 0, v_bar = 0, v_ar = 0, v_ert = 0;
  // Chart titles of the four measures and the label of the group's slice.
  std::u16string v_t_elof, v_t_bar, v_t_ar, v_t_ert, v_dcsz;
  // True only while an invoice caller shows the window.
  bool v_szamla = false;

  TForm84();

  void Button1Click(TObject* sender) { ShowMeasure(1); }
  void Button2Click(TObject* sender) { ShowMeasure(2); }
  void Button3Click(TObject* sender) { ShowMeasure(3); }
  void Button4Click(TObject* sender) { ShowMeasure(4); }
  void BitBtn1Click(TObject* sender) { Close(); }

  // The view of a measure (1 to 4), as its button shows it: its name, whole, group value
  // and percentage, the title, the two slices and the buttons' enabled states.
  void ShowMeasure(int measure);
  // Gives Button2 to Button4 the captions and hints of a kind of caller (linked files
  // change Button2 only); BookLike gives back the window's own.
  void SetMeasureButtons(TPieCaller caller);
  // The window is opened by a linked-file window: Label1 names a linked-file group.
  bool LinkedFileCaller() const;
};
