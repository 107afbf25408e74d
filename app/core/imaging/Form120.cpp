/*
 * Shows the photos of the book table as pages of tiles, with paging buttons and a double click
 * that opens the book in the overview window. Opening counts the records with a photo, then each
 * page is filled by walking the table forward or backward from a bookmark. first_ and last_ are
 * positions among the photographed books, counted from 1, and tiles_ keeps the bookmark and title
 * behind each picture. A page ends with the table on its highest filled tile, from where the next
 * page continues. Looking up a book changes index and record, so both are put back afterwards.
 */
#include "app/core/imaging/Form120.h"

#include <algorithm>

#include "app/core/books/Form14.h"
#include "app/core/common/BusyCursor.h"
#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/Pictures.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/imaging/Bitmap.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/ErrorTexts.h"

TForm120* Form120 = nullptr;

namespace {

constexpr const char16_t* kLookupCaption = u"Könyv megjelenítés:";

// DataModule1 must exist before any use of this window's table methods.
TQdbTable& Books() { return DataModule1->tbl_K_data; }

// The book table's bound controls (the overview's fields) stay still while the gallery walks
// the records, and follow the record it ends on.
class TQuietWalk {
public:
  // Paired with the destructor, so the controls come back on early returns and exceptions too.
  TQuietWalk() { Books().DisableControls(); }
  ~TQuietWalk() { Books().EnableControls(); }
  TQuietWalk(const TQuietWalk&) = delete;
  TQuietWalk& operator=(const TQuietWalk&) = delete;
};

}  // namespace

TForm120::TForm120() {
  SetName(u"Form120");
  SetCaption(u" Könyvadat megjelenítés - Fotók:");
  SetShowHint(true);
  SetClientWidth(10 + 115 * 5 + 4);
  // The rows come from an integer division, so kTiles has to be a multiple of 5 for the last row
  // to fit into the window.
  SetClientHeight(50 + 115 * (kTiles / 5) + 4);
  const std::pair<TSpeedButton*, const char16_t*> hints[] = {{&SpeedButton1, u"Elejére|Ugrás az elejére !"},
                                                             {&SpeedButton2, u"Előre|Lapozás előre !"},
                                                             {&SpeedButton3, u"Hátra|Lapozás hátra !"},
                                                             {&SpeedButton4, u"Végére|Ugrás a végére !"}};
  for (auto [button, hint] : hints) button->SetHint(hint);
  // The paging buttons, the counts and "Befejezés" on one strip above the tiles.
  const ButtonFace faces[] = {ButtonFace::First, ButtonFace::Prior, ButtonFace::Next, ButtonFace::Last};
  for (int i = 0; i < 4; ++i) {
    TSpeedButton& button = *hints[i].first;
    button.SetBounds(10 + 28 * i, 14, 26, 24);
    PaintButtonFace(faces[i], button.Glyph());
  }
  const std::pair<TLabel*, TLabel*> counts[] = {{&Label1, &Label2}, {&Label3, &Label4}, {&Label6, &Label8}, {&Label5, &Label7}};
  for (int i = 0; i < 4; ++i) {
    // Even entries go to the upper row at 8, odd ones to the lower at 28; the first two pairs form
    // the left column and the other two the right one.
    const int top = 8 + 20 * (i % 2);
    if (i < 2) {
      counts[i].first->SetBounds(134, top, 126, 16);
      counts[i].second->SetBounds(262, top, 36, 16);
    } else {
      counts[i].first->SetBounds(304, top, 90, 16);
      counts[i].second->SetBounds(396, top, 86, 16);
    }
  }
  // Ends at 579, the right edge of the fifth tile column (10 + 115 · 4 + 109).
  BitBtn1.SetBounds(10 + 115 * 5 - 6 - 90, 12, 90, 28);
  BitBtn1.SetHint(u"Befejezés !");
  Igaztskzpre1.SetHint(u"Fotó igazítása a mező közepére !");
  Igaztskzpre1.SetAutoCheck(true);
  Igaztskzpre1.SetChecked(true);
  Kitlts1.SetHint(u"Fotó kitöltése az egész mezőre !");
  Kitlts1.SetAutoCheck(true);
  for (int i = 0; i < kTiles; ++i) {
    TTile& tile = tiles_[std::size_t(i)];
    // Panel names start at Panel3 and image names at Image1, so tile 0 is Panel3 with Image1.
    tile.panel = std::make_unique<TPanel>(*this, u"Panel" + DecimalText(i + 3));
    // A pitch of 115 leaves 6 pixels between panels of 109, and each panel holds a 105 pixel image
    // with a margin of 2.
    tile.panel->SetBounds(10 + 115 * (i % 5), 50 + 115 * (i / 5), 109, 109);
    tile.panel->SetColor(clWhite);
    tile.image = std::make_unique<TImage>(*tile.panel, u"Image" + DecimalText(i + 1));
    tile.image->SetBounds(2, 2, 105, 105);
    tile.image->SetCenter(true);
    tile.image->SetShowHint(true);
    tile.image->SetPopupMenu(&PopupMenu1);
    // The tiles share one pop-up menu, so the tile last under the mouse is remembered here,
    // counted from 1. The menu handlers and ShowBookOfTile depend on it.
    tile.image->OnMouseMove = [this, i](TObject*, TShiftState, int, int) { mouseTile_ = i + 1; };
    tile.image->OnDblClick = [this, i](TObject*) {
      // FillTile sets a non-empty hint and ClearTiles empties it, so an empty hint marks a tile
      // without a book.
      if (!tiles_[std::size_t(i)].image->Hint().empty()) ShowBookOfTile();
    };
  }
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  SpeedButton2.OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };
  SpeedButton3.OnClick = [this](TObject* sender) { SpeedButton3Click(sender); };
  SpeedButton4.OnClick = [this](TObject* sender) { SpeedButton4Click(sender); };
  PopupMenu1.OnPopup = [this](TObject* sender) { PopupMenu1Popup(sender); };
  Igaztskzpre1.OnClick = [this](TObject*) { Image(mouseTile_).SetCenter(Igaztskzpre1.Checked()); };
  Kitlts1.OnClick = [this](TObject*) { Image(mouseTile_).SetStretch(Kitlts1.Checked()); };
}

// Tests the current record by reading its FOTO bytes. The counting and both fills use this same
// test, which keeps count_ and the page positions in agreement.
bool TForm120::HasPhoto() const { return !ReadPictureBytes(*Books().FieldByName(u"FOTO")).empty(); }

// Also drops the bookmarks, so a caller that continues from a tile must jump to its record before
// clearing. Centring and stretching of the images are left as they are.
void TForm120::ClearTiles() {
  for (TTile& tile : tiles_) {
    tile.image->Picture().Clear();
    tile.image->SetHint(u"");
    tile.title.clear();
    tile.record.clear();
  }
}

// Takes the table's current record and does not move it; the caller does the walking.
void TForm120::FillTile(TTile& tile) {
  TQdbTable& books = Books();
  // A photo that cannot be read leaves its tile blank, still counted and clickable.
  try {
    const std::string bytes = ReadPictureBytes(*books.FieldByName(u"FOTO"));
    TBitmap bitmap;
    bitmap.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    tile.image->Picture().SetGraphic(&bitmap);
  } catch (const EInvalidGraphic&) {
    tile.image->Picture().Clear();
  }
  tile.title = books.FieldByName(u"CIM")->AsString();
  tile.record = books.GetBookmark();
  const std::u16string author = books.FieldByName(u"SZERZ")->AsString();
  // With an author the tip has two lines, author and title; a blank author leaves the title alone.
  // The part after the bar is the long hint.
  const std::u16string tip = Trim(author).empty() ? tile.title : author + u":\r\n" + tile.title;
  tile.image->SetHint(tip + u"|Dupla click: Részletes adatok !");
}

// Fills from tile 0 upwards, starting with the current record and skipping books without a photo.
// last_ rises by one for each tile, so the caller must set it to the number of photos before this
// page.
void TForm120::FillForward() {
  TQdbTable& books = Books();
  int tile = 0;
  while (!books.Eof() && tile < kTiles) {
    if (HasPhoto()) {
      FillTile(tiles_[std::size_t(tile++)]);
      ++last_;
      if (tile == kTiles) break;
    }
    books.Next();
  }
}

// Fills from the highest tile down, starting with the current record, so the page still reads in
// table order. It leaves first_ and last_ to the caller. With too few photos the low tiles would
// stay empty; the paging methods call it where a full page is available.
void TForm120::FillBackward() {
  TQdbTable& books = Books();
  int tile = kTiles;
  while (tile > 0) {
    if (HasPhoto()) FillTile(tiles_[std::size_t(--tile)]);
    if (tile == 0) break;
    books.Prior();
    // Tested after Prior, because the end shows itself only when a step back fails; the first
    // record still gets its turn in the loop.
    if (books.Bof()) break;  // the first record was read already
  }
}

void TForm120::FirstPage() {
  TQuietWalk quiet;
  ClearTiles();
  first_ = count_ > 0 ? 1 : 0;
  // Must be zero before FillForward, which counts up from it.
  last_ = 0;
  Books().First();
  FillForward();
  PageDone();
}

void TForm120::LastPage() {
  TQuietWalk quiet;
  ClearTiles();
  Books().Last();
  FillBackward();
  // The last page is filled up with earlier photos instead of showing a short rest: with count_ =
  // kTiles + 3 it covers 4 to kTiles + 3, overlapping the page before.
  first_ = std::max(count_ - kTiles + 1, 1);
  last_ = count_;
  PageDone();
}

void TForm120::PageDone() {
  Label8.SetCaption(DecimalText(first_) + u" - " + DecimalText(last_));
  // No photo follows the page once its last position equals the total.
  const bool atEnd = last_ == count_;
  SpeedButton3.SetEnabled(!atEnd);
  SpeedButton4.SetEnabled(!atEnd);
  if (count_ <= kTiles)
    for (TSpeedButton* b : {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4}) b->SetEnabled(false);
  if (first_ == 1) {
    SpeedButton1.SetEnabled(false);
    SpeedButton2.SetEnabled(false);
  } else {
    SpeedButton1.SetEnabled(true);
    SpeedButton2.SetEnabled(true);
  }
  // Runs while the caller's TQuietWalk still holds the controls, so they wake up on this record
  // and do not show the walk. Without a filled tile the table stays where the walk ended.
  if (const TTile* highest = HighestTile()) Books().GotoBookmark(highest->record);
}

// Searches from the back, as a page may leave its upper tiles unused. The pointer leads into
// tiles_, so ClearTiles empties the bookmark behind it.
const TForm120::TTile* TForm120::HighestTile() const {
  for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it)
    if (!it->record.empty()) return &*it;
  return nullptr;
}

void TForm120::FormShow(TObject*) {
  TBusyCursor busy;
  TQdbTable& books = Books();
  // Remembers the order in use at opening; the gallery pages in this order, and FormClose sets it
  // again.
  savedIndex_ = books.IndexName();
  ClearTiles();
  count_ = 0;
  {
    TQuietWalk quiet;
    // Goes through the whole table once, because the total has to be known before FirstPage can
    // set the positions and buttons. It is not counted again until the next show.
    for (books.First(); !books.Eof(); books.Next()) count_ += HasPhoto() ? 1 : 0;
  }
  Label4.SetCaption(DecimalText(count_));
  Label2.SetCaption(DecimalText(books.RecordCount()));
  Label7.SetCaption(books.Filtered() ? u"Bekapcsolva" : u"Kikapcsolva");
  FirstPage();
}

void TForm120::FormClose(TObject*, TCloseAction&) { Books().SetIndexName(savedIndex_); }

void TForm120::SpeedButton1Click(TObject*) { FirstPage(); }

void TForm120::SpeedButton4Click(TObject*) { LastPage(); }

void TForm120::SpeedButton2Click(TObject*) {
  // Fewer than a full page of photos lies before this one, so the first page is shown instead.
  // From first_ = kTiles + 1 the code below gives 1 to kTiles.
  if (first_ <= kTiles) {
    FirstPage();
    return;
  }
  TQuietWalk quiet;
  TQdbTable& books = Books();
  books.GotoBookmark(tiles_[0].record);
  ClearTiles();
  // Steps off the book that opened the old page, which would otherwise appear again.
  books.Prior();
  FillBackward();
  first_ -= kTiles;
  last_ = first_ + kTiles - 1;
  PageDone();
}

void TForm120::SpeedButton3Click(TObject*) {
  // At most one page of photos remains, so LastPage shows them, topped up with earlier ones if
  // needed.
  if (last_ >= count_ - kTiles) {
    LastPage();
    return;
  }
  TQuietWalk quiet;
  TQdbTable& books = Books();
  if (const TTile* highest = HighestTile()) books.GotoBookmark(highest->record);
  ClearTiles();
  books.Next();
  // Taken from the old last_ before FillForward raises it.
  first_ = last_ + 1;
  FillForward();
  PageDone();
}

// Loads the check marks from the tile under the mouse before the shared menu opens, so the
// automatic toggling starts from that tile's own state.
void TForm120::PopupMenu1Popup(TObject*) {
  Igaztskzpre1.SetChecked(Image(mouseTile_).Center());
  Kitlts1.SetChecked(Image(mouseTile_).Stretch());
}

// Moves the table to the title through the CIM index and reports a miss or a database error
// itself. The table stays on that index whatever the outcome, so the caller has to restore it.
bool TForm120::FindTitle(const std::u16string& title) {
  TQuietWalk quiet;
  TQdbTable& books = Books();
  try {
    books.First();
    books.SetIndexName(u"CIM");
    if (books.FindKey({Variant(title)})) return true;
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), kLookupCaption, MB_OK);
    return false;
  }
  Application->MessageBox(u"Nincs meg a keresett adat !!!", kLookupCaption, MB_OK);
  return false;
}

void TForm120::BackToPage(const std::u16string& indexName) {
  TQuietWalk quiet;
  TQdbTable& books = Books();
  // The order comes first, then the position within it. If the bookmark no longer holds, the table
  // goes to its first record; the tiles are not refilled.
  books.SetIndexName(indexName);
  const TTile* highest = HighestTile();
  if (highest != nullptr && books.BookmarkValid(highest->record))
    books.GotoBookmark(highest->record);
  else
    books.First();
}

void TForm120::ShowBookOfTile() {
  // Read before the search switches to the CIM index. The same restoring runs on the normal path
  // and on an exception, which is then passed on.
  const std::u16string indexName = Books().IndexName();
  try {
    ShowFoundBook(tiles_[std::size_t(mouseTile_ - 1)].title);
  } catch (...) {
    BackToPage(indexName);
    throw;
  }
  BackToPage(indexName);
}

void TForm120::ShowFoundBook(const std::u16string& title) {
  // The search runs first, so its messages appear even without an overview window. Its TQuietWalk
  // has ended by the time Form14 opens, so the bound fields there show the found book.
  if (!FindTitle(title) || Form14 == nullptr) return;
  // The overview shows this one book: no moving and no filtering meanwhile.
  class TLockedOverview {
  public:
    TLockedOverview() { Enable(false); }
    ~TLockedOverview() { Enable(true); }
    TLockedOverview(const TLockedOverview&) = delete;
    TLockedOverview& operator=(const TLockedOverview&) = delete;

  private:
    static void Enable(bool value) {
      Form14->book.DBNavigator1.SetEnabled(value);
      Form14->SpeedButton1.SetEnabled(value);
    }
  } locked;
  Form14->ShowModal();
}
