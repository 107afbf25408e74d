/*
 * Computes each input's cell from its position in the list and puts a new label in front of it,
 * handing the label to the caller's vector.
 */
#include "app/masters/invoices/GroupLayout.h"

#include "platform/widgets/StdCtrls.h"

int PlaceCaptioned(TWinControl& parent, std::vector<std::unique_ptr<TControl>>& owned,
                   std::span<const TCaptionedInput> inputs, const TGroupGrid& grid) {
  constexpr int kMargin = 8, kGap = 12, kRow = 26, kHeight = 22;
  // The parent needs its final width beforehand: 744 wide with 3 columns gives (744 - 16) / 3 =
  // 242 for each.
  const int columnWidth = (parent.Width() - 2 * kMargin) / grid.columns;
  int bottom = grid.top;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const int column = static_cast<int>(i) % grid.columns, row = static_cast<int>(i) / grid.columns;
    const int left = kMargin + column * columnWidth, top = grid.top + row * kRow;
    auto label = std::make_unique<TLabel>(parent, u"LabelOf" + inputs[i].input->Name(), inputs[i].caption);
    label->SetBounds(left, top + 4, grid.labelWidth, 16);
    owned.push_back(std::move(label));
    inputs[i].input->SetBounds(left + grid.labelWidth + 4, top, columnWidth - grid.labelWidth - 4 - kGap, kHeight);
    inputs[i].input->SetTabOrder(static_cast<int>(i));
    bottom = top + kHeight;
  }
  return bottom;
}
