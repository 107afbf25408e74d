#pragma once
// TForm12, the book deletion window: the books one at a time, read-only, with photo and
// files; the navigator's delete button removes the shown book after the data module's one
// question (Yes: the book with its files; No: nothing), and the data module writes the new
// count into Label2.
#include <memory>
#include <vector>

#include "app/core/books/BookRecordControls.h"
#include "app/core/imaging/CoverPhoto.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TForm12 : public TForm {
public:
  TForm12();

  TBookRecordControls book{*this, true};
  TPhotoViewMenu photo{book.DBImage1};
  TLabel Label2{*this, u"Label2"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);

private:
  // The captions beside the counts.
  std::vector<std::unique_ptr<TLabel>> captions_;
};

extern TForm12* Form12;
