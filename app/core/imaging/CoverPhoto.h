#pragma once
// The cover photo of a book: a picture file read into a bitmap of at most 105 pixels a side,
// and the photo field's pop-up menu and picture dialog, one piece for the entry and the
// modification window (the modification window's field is bound to K_data.FOTO, so changing
// its picture puts the book into edit state and the post stores it).
#include <memory>
#include <string>

#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Menus.h"

class TBitmap;
class TDBImage;
class TField;
class TForm;

// Reads a JPEG (".jpg", ".jpeg"), BMP (".bmp") or TIFF (".tif", ".tiff") file, the extension
// in any case, fitted into 105 × 105 (FitSize): a picture that fits keeps its size and depth
// (a TIFF 32 bits, a BMP its own, a JPEG 24), a larger one is stretched into a new 24-bit
// bitmap. Raises EInvalidGraphic for an unreadable file or another extension.
std::unique_ptr<TBitmap> ReadCoverPhoto(const std::u16string& fileName);
// Stores the photo field's picture into the FOTO field when it is a non-empty bitmap.
void StoreCoverPhoto(TDBImage& image, TField& field);

class TCoverPhotoMenu {
public:
  // Components of the window (the image's form), named as in both book windows.
  explicit TCoverPhotoMenu(TDBImage& image);

  TPopupMenu PopupMenu1;
  TMenuItem Betltsfjlbl1{PopupMenu1, u"Betltsfjlbl1", u"Betöltés fájlból"};
  TMenuItem Beolvassszkennerrl1{PopupMenu1, u"Beolvassszkennerrl1", u"Beolvasás szkennerről"};
  TMenuItem N1{PopupMenu1, u"N1", u"-"};
  TMenuItem rls1{PopupMenu1, u"rls1", u"Törlés"};
  TMenuItem N2{PopupMenu1, u"N2", u"-"};
  TMenuItem Igaztskzpre1{PopupMenu1, u"Igaztskzpre1", u"Igazítás középre"};
  TMenuItem Kitlts1{PopupMenu1, u"Kitlts1", u"Kitöltés"};
  TOpenPictureDialog OpenPictureDialog1;

  // "Betöltés fájlból": the dialog, then the photo read; a file that cannot be read shows
  // the error box and leaves the field (and the record) as it was.
  void Betltsfjlbl1Click(TObject* sender);
  // "Beolvasás szkennerről": the scanning window, where the program has one.
  void Beolvassszkennerrl1Click(TObject* sender);
  // "Törlés": the photo is emptied (a bound field's record goes into edit state).
  void rls1Click(TObject* sender);
  void Igaztskzpre1Click(TObject* sender);
  void Kitlts1Click(TObject* sender);

private:
  TDBImage& image_;
};

// The photo field's menu of the windows that only show the book: centring and stretching.
class TPhotoViewMenu {
public:
  explicit TPhotoViewMenu(TDBImage& image);

  TPopupMenu PopupMenu1;
  TMenuItem Igaztskzpre1{PopupMenu1, u"Igaztskzpre1", u"Igazítás középre"};
  TMenuItem Kitlts1{PopupMenu1, u"Kitlts1", u"Kitöltés"};
};
