#pragma once
// TForm10, the book entry window: plain inputs (not bound to the book table), four lists of
// the master tables, a photo field, and the book's e-book files staged in K_All_tmp. "Tárol"
// checks the inputs, stores the book and its staged files in one transaction (the files
// under the book's title in K_All) and clears the inputs for the next book; a failed check
// or store keeps the inputs and the staged files. Closing restores the book table's order
// and discards the staged files.
#include <memory>
#include <string>
#include <vector>

#include "app/core/books/DiskInfo.h"
#include "app/core/books/MasterDataButtons.h"
#include "app/core/imaging/CoverPhoto.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TDataModule1;

class TForm10 : public TForm {
public:
  TForm10();
  ~TForm10() override;

  // Inputs in their tab order.
  TDBLookupComboBox DBLookupComboBox1{*this, u"DBLookupComboBox1"};  // Típus
  TDBLookupComboBox DBLookupComboBox2{*this, u"DBLookupComboBox2"};  // Kategória
  TEdit Edit3{*this, u"Edit3"};                                      // Keresőszó
  TEdit Edit4{*this, u"Edit4"};                                      // Cím
  TDBLookupComboBox DBLookupComboBox3{*this, u"DBLookupComboBox3"};  // Szerző
  TMaskEdit MaskEdit1{*this, u"MaskEdit1"};                          // Kiadás
  TMaskEdit MaskEdit2{*this, u"MaskEdit2"};                          // Kiad. éve
  TMaskEdit MaskEdit3{*this, u"MaskEdit3"};                          // Köt. sz.
  TEdit Edit6{*this, u"Edit6"};                                      // ISBN
  TEdit Edit7{*this, u"Edit7"};                                      // Nyelv
  TMaskEdit MaskEdit9{*this, u"MaskEdit9"};                          // Old. száma
  TEdit Edit1{*this, u"Edit1"};                                      // Média
  TEdit Edit2{*this, u"Edit2"};                                      // Megjegyzés
  TMaskEdit MaskEdit7{*this, u"MaskEdit7"};                          // Besz.-i Ár
  TMaskEdit MaskEdit4{*this, u"MaskEdit4"};                          // Ár
  TMaskEdit MaskEdit8{*this, u"MaskEdit8"};                          // Érték
  TComboBox ComboBox1{*this, u"ComboBox1"};                          // Állapot
  TMemo Memo1{*this, u"Memo1"};                                      // Leírás
  TDBLookupComboBox DBLookupComboBox4{*this, u"DBLookupComboBox4"};  // Kiadó
  TEdit Edit8{*this, u"Edit8"};                                      // Megtalálható
  TMaskEdit MaskEdit6{*this, u"MaskEdit6"};                          // Tár. dátuma
  TEdit Edit9{*this, u"Edit9"};                                      // Felvevő
  TDBImage DBImage1{*this, u"DBImage1"};                             // Fotó
  TCoverPhotoMenu photo{DBImage1};

  TLabel Label20{*this, u"Label20"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TLabel Label25{*this, u"Label25"};
  TPopupMenu PopupMenu2{*this, u"PopupMenu2"};
  TMenuItem rls2{PopupMenu2, u"rls2", u"Törlés"};
  TMenuItem N3{PopupMenu2, u"N3", u"-"};
  TMenuItem Indt1{PopupMenu2, u"Indt1", u"Indító"};
  TMenuItem Indtvisszavons1{PopupMenu2, u"Indtvisszavons1", u"Indító visszavonás"};
  TOpenDialog OpenDialog1{*this, u"OpenDialog1"};
  TDiskInfo DiskInfo1{*this, u"DiskInfo1"};

  TBitBtn BitBtn1{*this, u"BitBtn1", u"Tárol"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Befejezés"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Állományok"};
  TMasterDataButtons masters{*this};

  void FormShow(TObject* sender);
  // Store: the checks, then the book and its files in one transaction.
  void BitBtn1Click(TObject* sender);
  void BitBtn2Click(TObject* sender) { Close(); }
  // "Állományok": the chosen files staged in K_All_tmp.
  void BitBtn3Click(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void rls2Click(TObject* sender);
  void Indt1Click(TObject* sender) { MarkStarter(true); }
  void Indtvisszavons1Click(TObject* sender) { MarkStarter(false); }

private:
  void ClearInputs();
  // The first failing check's message ("" when all pass); the title lookup's database error
  // is shown here and answers a message too, so nothing is stored.
  bool CheckInputs();
  void StoreBook();
  void MarkStarter(bool starter);
  void ShowCounts();
  void BindLists(TDataModule1& data);

  std::u16string savedIndexName_;
  // The captions beside the inputs.
  std::vector<std::unique_ptr<TLabel>> captions_;
};

extern TForm10* Form10;
