#pragma once
// What a user would see wrong in a window's layout, as texts naming the controls: visible
// controls that cover each other or reach out of the control they lie on, and push or speed
// buttons that show neither a caption nor a picture.
#include <string>
#include <vector>

#include "platform/widgets/Forms.h"

namespace testing_support {

std::vector<std::string> LayoutFaults(TForm& form);

}  // namespace testing_support
