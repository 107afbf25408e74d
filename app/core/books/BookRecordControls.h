#pragma once
// The controls of one book bound to the current record of K_data (DataModule1.dsr_K_data),
// shared by the modification, deletion and overview windows: four lists of the master
// tables, seventeen edits, the description memo and the photo field, each with its caption;
// the navigator over the books and the read-only grid of the book's linked files
// (DataModule1.dsr_K_All). Bound once the data module exists (it is made after the windows
// at start-up).
#include <memory>
#include <vector>

#include <string_view>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TDataModule1;

class TBookRecordControls {
public:
  // All read-only when asked; otherwise only the title (DBEdit2).
  TBookRecordControls(TWinControl& parent, bool readOnly);
  ~TBookRecordControls();

  TDBLookupComboBox DBLookupComboBox1, DBLookupComboBox2;
  TDBEdit DBEdit1, DBEdit2;
  TDBLookupComboBox DBLookupComboBox3;
  TDBEdit DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9, DBEdit10, DBEdit11, DBEdit12, DBEdit13,
      DBEdit14;
  TDBLookupComboBox DBLookupComboBox4;
  TDBMemo DBMemo1;
  TDBEdit DBEdit15, DBEdit16, DBEdit17;
  TDBImage DBImage1;
  TDBGrid DBGrid1;
  TDBNavigator DBNavigator1;

private:
  void Bind(TDataModule1& data);
  void Unbind();
  std::vector<std::unique_ptr<TLabel>> captions_;
};

// Every book window lays its inputs out in one order, the entry window's tab order (Típus,
// Kategória, Keresőszó, Cím, Szerző, … Állapot, Leírás, Kiadó, Megtalálható, Tár. dátuma,
// Felvevő): the first eleven in the left column, the other eleven in the right one, with
// "Leírás" two lines high. Places the input of that number (0 to 21) and its caption.
constexpr int kBookInputs = 22;
void PlaceBookInput(TWinControl& parent, std::vector<std::unique_ptr<TLabel>>& captions, TWinControl& input,
                    std::u16string_view caption, int number);

// A count of the book windows (stored books, linked files) at the left edge, after its caption.
void PlaceCount(TWinControl& parent, std::vector<std::unique_ptr<TLabel>>& captions, TLabel& count,
                std::u16string_view caption, int top);

// The frame every book window shares: named and captioned, a fixed-size 790×600 dialog in the
// middle of the screen that shows hints.
void SetUpBookWindow(TForm& form, std::u16string_view name, std::u16string_view caption);

// The linked-file controls of the entry and modification windows: the multi-select file dialog
// (DJVU offered when asked), the "Könyv állományok" button and the finishing button, in their
// places on the bottom row.
void SetUpBookFileControls(TOpenDialog& dialog, bool withDjvu, TBitBtn& files, TBitBtn& finish);
