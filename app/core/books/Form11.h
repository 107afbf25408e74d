#pragma once
// TForm11, the title change of the current book: the new title must be given and not taken
// (the book's own title counts as taken). The book, its linked files (K_All.CIM) and its
// invoice links (Szamla_Tet_Ktars.TKONYV) are renamed in one transaction; the files and
// links are reached through tables of this window, without the book link or any filter.
#include <optional>
#include <string>

#include "components/QdbTable.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm11 : public TForm {
public:
  TForm11();

  TLabel Label1{*this, u"Label1", u"Cím"};
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Alaphelyzet"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender) { Edit1.SetText(savedTitle_); }
  void BitBtn1Click(TObject* sender) { Close(); }

  const std::u16string& SavedTitle() const { return savedTitle_; }

private:
  // Whether the title is a book's; nullopt after a database error (shown).
  std::optional<bool> TitleTaken(const std::u16string& title);
  void Rename(const std::u16string& title);

  std::u16string savedTitle_;
};

extern TForm11* Form11;
