#pragma once
// TForm54, the book member of the filter builder family: conditions over the books of
// K_data (tbl_K_data); the overview window's Label2 shows the books in view afterwards.
#include <vector>

#include "app/core/common/FilterBuilder.h"

// The 21 fields of the book filter, in the order of the lists.
const std::vector<TFilterField>& BookFilterFields();

class TForm54 : public TFilterBuilder {
public:
  TForm54();
};

extern TForm54* Form54;
