#pragma once
// The invoice editing windows: the entry window (TForm164) and the modification window
// (TForm167) are one piece configured per window. The user picks the supplier, types the
// header, enters items into the staging table (amounts completed as the edits are left),
// links items to books (TForm165) and stores the whole invoice in one transaction.
//
// Beyond the plain entry rules the piece keeps invoices whole and distinct:
//   - an invoice of a pair (SZALL, SZLASZ) already stored is refused ("Ez a számla már
//     tárolva van !!!"); the modification window only when the pair is changed;
//   - an item taking an invoice total past the stored range is refused ("A számla
//     végösszege túl nagy !!!"), a derived amount wider than its edit is not written
//     ("A számított érték túl nagy !!!");
//   - a failed store writes nothing and keeps the inputs and the staged rows;
//   - opening, resetting and storing leave item-edit mode with empty item edits, and opening
//     empties staging rows an earlier run left behind.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/masters/invoices/InvoiceRecords.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TInvoiceEditWindow : public TForm {
public:
  // The names and texts that differ between the two windows.
  struct Setup {
    std::u16string_view className, caption, messageCaption;
    std::u16string_view countLabel, storeButton, storeCaption, storeHint, resetButton, resetHint, resetQuestion;
    std::array<std::u16string_view, 6> supplierEdits;
    std::array<std::u16string_view, 4> headerEdits;  // number, order, delivery note, merchant
    std::u16string_view itemGroup;
    std::array<std::u16string_view, 3> itemEdits;  // article, description, note
    std::u16string_view itemStore, itemStoreCaption, itemStoreHint, itemDiscard, itemDiscardHint;
    std::u16string_view currentItemLabel, itemCountLabel;
    std::array<std::u16string_view, 3> totalLabels;
  };

  explicit TInvoiceEditWindow(const Setup& setup);

  TLabel Label1{*this, u"Label1", u"Tárolt számla adatok száma"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TSpeedButton SpeedButton1{*this, u"SpeedButton1", u"SL"};
  TGroupBox GroupBox1{*this, u"GroupBox1", u" Szállító adatok "};
  TDBLookupComboBox DBLookupComboBox1{GroupBox1, u"DBLookupComboBox1"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Számla adatok "};
  TMaskEdit MaskEdit1{GroupBox2, u"MaskEdit1"}, MaskEdit2{GroupBox2, u"MaskEdit2"}, MaskEdit3{GroupBox2, u"MaskEdit3"};
  TComboBox ComboBox1{GroupBox2, u"ComboBox1"};
  TGroupBox GroupBox3;
  TMaskEdit MaskEdit4{GroupBox3, u"MaskEdit4"}, MaskEdit5{GroupBox3, u"MaskEdit5"}, MaskEdit6{GroupBox3, u"MaskEdit6"},
      MaskEdit7{GroupBox3, u"MaskEdit7"}, MaskEdit8{GroupBox3, u"MaskEdit8"}, MaskEdit9{GroupBox3, u"MaskEdit9"};
  TGroupBox GroupBox4{*this, u"GroupBox4", u" Rögzített számla tételek "};
  TDBGrid DBGrid1{GroupBox4, u"DBGrid1"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TMenuItem Mdosts1{PopupMenu1, u"Mdosts1", u"Módosítás"};
  TMenuItem rls1{PopupMenu1, u"rls1", u"Törlés"};
  TMenuItem N1{PopupMenu1, u"N1", u"-"};
  TMenuItem Knyvekheztrsts1{PopupMenu1, u"Knyvekheztrsts1", u"Könyv (ek)-hez társítás"};
  TGroupBox GroupBox5{*this, u"GroupBox5", u" Számla végösszege "};

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void DBLookupComboBox1Exit(TObject* sender);
  void ItemEditExit(TObject* sender);
  void ItemStoreClick(TObject* sender);
  void ItemDiscardClick(TObject* sender);
  void PopupMenu1Popup(TObject* sender);
  void Mdosts1Click(TObject* sender);
  void rls1Click(TObject* sender);
  void Knyvekheztrsts1Click(TObject* sender);
  void StoreClick(TObject* sender);
  void ResetClick(TObject* sender);
  void SpeedButton1Click(TObject* sender) { Application->ExecuteForm(u"TForm152"); }
  void BitBtn1Click(TObject* sender) { Close(); }

  bool ItemEditMode() const { return itemEditMode_; }
  std::u16string ClassName() const override { return std::u16string(setup_.className); }

protected:
  TDataModule1& Data() const { return *DataModule1; }
  TLabel& CountLabel() { return *countLabel_; }
  TLabel& CurrentItemLabel() { return *currentItemLabel_; }
  TLabel& ItemCountLabel() { return *itemCountLabel_; }
  // Shows a refusal with the window's caption.
  void Refuse(std::u16string_view text);
  // Header edits from the current `Szamla` row; every header edit and the choice cleared.
  void LoadHeader();
  void ClearHeader();
  void ClearItemEdits();
  void LeaveItemEditMode();
  void ShowItemCounts();
  void ShowSums();
  invoices::InvoiceHeader HeaderOfInputs() const;
  // The checks of the header before a store; false after a refusal.
  bool HeaderAccepted();

  // What differs: the first numbers shown, the item label after a store, the invoice write.
  virtual void Open() = 0;
  virtual std::u16string NextItemText() = 0;
  virtual bool AddsItems() const = 0;
  virtual void Store() = 0;
  virtual void Reset() = 0;

  Setup setup_;
  std::optional<invoices::InvoiceFilterState> filters_;

private:
  std::vector<std::unique_ptr<TControl>> owned_;
  TLabel* countLabel_ = nullptr;
  TLabel* currentItemLabel_ = nullptr;
  TLabel* itemCountLabel_ = nullptr;
  std::array<TLabel*, 3> totals_{};
  std::array<TEdit*, 6> supplier_{};
  std::array<TEdit*, 4> header_{};
  std::array<TEdit*, 3> itemTexts_{};
  bool itemEditMode_ = false;
};

// The entry window: "Tárol" inserts a new invoice and clears the window for the next.
class TForm164 : public TInvoiceEditWindow {
public:
  TForm164();

private:
  void Open() override;
  std::u16string NextItemText() override;
  bool AddsItems() const override { return true; }
  void Store() override;
  void Reset() override;
  // An empty header, the staged items' counts and sums, and the stored invoices' count.
  void ShowEmptyEntry();
};

extern TForm164* Form164;

// The modification window: loads the current invoice and replaces it with "Módosítás".
// Items cannot be added here; an item "Módosítás" writes into the grid's current item.
class TForm167 : public TInvoiceEditWindow {
public:
  TForm167();

private:
  void Open() override;
  std::u16string NextItemText() override { return u"0"; }
  bool AddsItems() const override { return false; }
  void Store() override;
  void Reset() override;
  void LoadInvoice();
  // The three live invoice tables filtered to the invoice as it was opened.
  void FilterToOpenedInvoice();

  std::u16string openedSupplier_, openedNumber_;
};

extern TForm167* Form167;
