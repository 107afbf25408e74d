#pragma once
// TForm13, the book search by the name of a linked file: every linked file of the catalogue
// in file-name order (index "ANEV": name, then title), found by typing; the view shows the
// book of the chosen file with its own files. tbl_K_All is freed from its link to the
// current book while the window lists the files, and left as it was found (link, index,
// filter) when the window closes.
#include "app/core/common/SearchWindow.h"

class TForm13 : public TSearchWindow {
public:
  TForm13();

  void FormShow(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  // The view button moves the books to their first record first; a double click does not.
  void BitBtn2Click(TObject* sender) override { ViewBook(true); }
  void DBGrid1DblClick(TObject* sender) override { ViewBook(false); }

private:
  void ViewBook(bool fromFirst);
  void ListAllFiles();
  void LinkToBook();

  std::u16string savedBookIndex_, savedFilter_, savedMasterFields_;
  TDataSource* savedMaster_ = nullptr;
  bool savedFiltered_ = false;
};

extern TForm13* Form13;
