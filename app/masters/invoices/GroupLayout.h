#pragma once
// Inputs with their captions laid out in rows of a few columns inside a group box (or a
// window), as the invoice windows show them: each input after a label with its caption, the
// first row under the group's title, the tab order the order given.
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/widgets/Controls.h"

struct TCaptionedInput {
  TWinControl* input;
  std::u16string_view caption;
};

struct TGroupGrid {
  int columns = 2;
  int labelWidth = 110;
  int top = 20;  // of the first row, inside the parent
};

// Places the inputs (labels "LabelOf" + the input's name, owned by `owned`) and answers the
// bottom of the last row.
int PlaceCaptioned(TWinControl& parent, std::vector<std::unique_ptr<TControl>>& owned,
                   std::span<const TCaptionedInput> inputs, const TGroupGrid& grid);
