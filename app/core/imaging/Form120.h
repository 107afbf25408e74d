#pragma once
// TForm120, the photo gallery: the cover photos of the book table's records fifteen at a time
// (three rows of five tiles), in the table's current order and under its filter; records
// without a photo take no part and no number. A tile's hint names the author and the title;
// a double click shows the book in the overview window TForm14.
//
// Looking a book up needs the title index; afterwards the table's own index is set back and
// the table returns to the record of the page's highest tile, so paging goes on in the order
// the gallery was opened in.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/dataset/DBTypes.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TForm120 : public TForm {
public:
  static constexpr int kTiles = 15;

  TForm120();

  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TSpeedButton SpeedButton2{*this, u"SpeedButton2"};
  TSpeedButton SpeedButton3{*this, u"SpeedButton3"};
  TSpeedButton SpeedButton4{*this, u"SpeedButton4"};
  TLabel Label3{*this, u"Label3", u"Fotók sz. össz.:"};
  TLabel Label4{*this, u"Label4"};
  TLabel Label1{*this, u"Label1", u"Rekordok sz. össz.:"};
  TLabel Label2{*this, u"Label2"};
  TLabel Label6{*this, u"Label6", u"Megjelenítve:"};
  TLabel Label8{*this, u"Label8"};
  TLabel Label5{*this, u"Label5", u"Szűrés:"};
  TLabel Label7{*this, u"Label7"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TMenuItem Igaztskzpre1{PopupMenu1, u"Igaztskzpre1", u"Igazítás középre"};
  TMenuItem Kitlts1{PopupMenu1, u"Kitlts1", u"Kitöltés"};

  // Image1 … Image15 by their number.
  TImage& Image(int number) { return *tiles_.at(std::size_t(number - 1)).image; }

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void SpeedButton1Click(TObject* sender);
  void SpeedButton2Click(TObject* sender);
  void SpeedButton3Click(TObject* sender);
  void SpeedButton4Click(TObject* sender);
  void PopupMenu1Popup(TObject* sender);
  void ClearTiles();
  void ShowBookOfTile();

private:
  struct TTile {
    std::unique_ptr<TPanel> panel;
    std::unique_ptr<TImage> image;
    std::u16string title;
    TBookmark record;  // the record the tile shows
  };
  // The current record has a photo.
  bool HasPhoto() const;
  void FillTile(TTile& tile);
  // From the current record on: the next photos into tiles 1, 2, … up to 15.
  void FillForward();
  // From the current record back: the photos before into tiles 15, 14, … 1.
  void FillBackward();
  void FirstPage();
  void LastPage();
  // The labels and buttons of the page; the table on the record of its highest tile.
  void PageDone();
  // Looks the title up by the title index; false (with its message) when not found.
  bool FindTitle(const std::u16string& title);
  // TForm14 on the book of that title, when it is found.
  void ShowFoundBook(const std::u16string& title);
  // The table back on the order it had and on the record of the page's highest tile.
  void BackToPage(const std::u16string& indexName);
  const TTile* HighestTile() const;

  std::array<TTile, kTiles> tiles_;
  int mouseTile_ = 1;
  int count_ = 0;
  int first_ = 0;
  int last_ = 0;
  std::u16string savedIndex_;
};

extern TForm120* Form120;
