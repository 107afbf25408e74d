#pragma once
// TForm26, the reader window: the current book's linked files, a file-name search on the
// index "FN" (which keeps to the book's files), and "Olvasás", which hands the chosen file
// to the shell, or says it is not there.
#include "app/core/common/IndexSearch.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// The path of a linked file row: its folder and name ("/" and "a.pdf" give "/a.pdf").
std::u16string LinkedFilePath(const std::u16string& folder, const std::u16string& name);

// "Olvasás" of the overview and table view: the reader window when the current book has
// linked files, else "Nincs állomány társítva a könyv adatokhoz !!!".
void ShowBookReader();

class TForm26 : public TForm {
public:
  TForm26();
  ~TForm26() override;

  TLabel Label1{*this, u"Label1", u"Könyv adatokhoz társított állományok száma"};
  TLabel Label2{*this, u"Label2"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TLabel Label3{*this, u"Label3", u"File név:"};
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Olvasás"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action) { index_.End(); }
  void Edit1Change(TObject* sender);
  // "Olvasás" and a double click on the grid.
  void BitBtn2Click(TObject* sender);

private:
  TIndexKeeper index_;
};

extern TForm26* Form26;
