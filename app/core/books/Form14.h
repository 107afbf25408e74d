#pragma once
// TForm14, the book overview: one book at a time, read-only, with photo and linked files;
// the filter builder, the reader and the record sheet of the shown book ("Nyomtatás": the
// book staged in K_data_tmp, TQuickReport17 previewed, the staging table emptied).
#include <memory>
#include <vector>

#include "app/core/books/BookRecordControls.h"
#include "app/core/imaging/CoverPhoto.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm14 : public TForm {
public:
  TForm14();

  TBookRecordControls book{*this, true};
  TPhotoViewMenu photo{book.DBImage1};
  TLabel Label2{*this, u"Label2"};
  TLabel Label26{*this, u"Label26"};
  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TSpeedButton SpeedButton2{*this, u"SpeedButton2"};
  TSpeedButton SpeedButton3{*this, u"SpeedButton3"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);
  void DBNavigator1Click(TObject* sender, TNavigateBtn button);
  // The filter builder.
  void SpeedButton1Click(TObject* sender);
  // The record sheet of the shown book.
  void SpeedButton2Click(TObject* sender);
  void SpeedButton3Click(TObject* sender);

private:
  void StageShownBook();
  // The captions beside the counts.
  std::vector<std::unique_ptr<TLabel>> captions_;
};

extern TForm14* Form14;
