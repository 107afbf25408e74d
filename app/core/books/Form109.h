#pragma once
// TForm109, the book member of the export window family: the books of tbl_K_data; the TXT
// block adds the description (as the hidden memo breaks it) and the book's linked files.
#include <vector>

#include "app/core/common/ExportWindow.h"

// The 21 book fields of the export, in their order.
const std::vector<TExportField>& BookExportFields();

class TForm109 : public TExportWindow {
public:
  TForm109();
};

extern TForm109* Form109;
