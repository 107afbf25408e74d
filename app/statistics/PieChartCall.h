#pragma once
// How a statistics window opens the pie chart (TForm84) for the current row of its grid:
// it refuses when there is nothing to relate the row to, else fills the chart window's
// header, fields and titles, brings it into the view of measure 1, shows it modally and,
// when it has closed, gives its buttons back their own captions and hints.
#include <array>
#include <cstdint>
#include <string>

#include "app/statistics/Form84.h"

struct TPieChartCall {
  TPieCaller caller = TPieCaller::BookLike;
  std::u16string groupKind;    // the kind of group with a colon, for Label1 ("Típus:")
  std::u16string groupValue;   // the group as the caller's grid shows it, for Label4
  std::u16string sliceLabel;   // the label of the group's slice ("Típus")
  std::u16string titlePrefix;  // the distribution's name in the titles ("Típus", "File helye")
  // Per measure, the whole of the caller's grid and the group's value. Linked-file callers
  // have two measures: the window keeps what an earlier caller left for measures 3 and 4.
  std::array<std::int64_t, 4> wholes{};
  std::array<std::int64_t, 4> group{};
};

// Shows the pie chart for the call and returns when it has closed. A count total (the
// whole of measure 1) of 0 or less leaves the chart unopened: the message "Az eljárás nem
// hajtható végre !!!" is shown instead and false returned.
bool ShowPieChart(TForm84& form, const TPieChartCall& call);
