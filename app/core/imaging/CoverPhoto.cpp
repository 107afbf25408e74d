/*
 * Turns a picture file into a bitmap small enough for the photo field and wires the pop-up menus
 * that load, clear, centre and stretch that field. The upper-cased extension picks the decoder,
 * the decoded bitmap is checked for content, then scaled if it is too large. The load item runs
 * that chain to its end before it touches the image, so an exception on the way costs nothing but
 * a message box. The menu objects hand their own address to the click handlers, so they must stay
 * in place as long as the items can be clicked.
 */
#include "app/core/imaging/CoverPhoto.h"

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BitmapScaling.h"
#include "platform/imaging/JPEGImage.h"
#include "platform/imaging/TiffBitmap.h"
#include "platform/rtl/Format.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"

namespace {

// Passed as both the width and the height limit, so the longer side decides the scale: 210 × 140
// becomes 105 × 70.
constexpr int kPhotoSide = 105;

std::u16string UpperExtension(const std::u16string& fileName) {
  const size_t slash = fileName.rfind(u'/');
  const size_t dot = fileName.rfind(u'.');
  // A dot before the last slash belongs to a folder name: in "/a.b/photo" the dot is at 2 and the
  // slash at 4, so the result is empty and ReadBitmap refuses the file.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string extension = fileName.substr(dot);
  // Only a to z are raised; other characters pass unchanged, which is enough to match the
  // extensions compared below.
  for (char16_t& c : extension)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return extension;
}

std::unique_ptr<TBitmap> ReadBitmap(const std::u16string& fileName) {
  const std::u16string extension = UpperExtension(fileName);
  // The TIFF loader returns a bitmap of its own, so this case leaves before the shared one is
  // made.
  if (extension == u".TIF" || extension == u".TIFF") return LoadTiffBitmap(fileName);
  auto bitmap = std::make_unique<TBitmap>();
  if (extension == u".BMP") {
    bitmap->LoadFromFile(fileName);
  } else if (extension == u".JPG" || extension == u".JPEG") {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(fileName);
    bitmap->Assign(jpeg);
  } else {
    throw EInvalidGraphic(Format(u"Ismeretlen fotó állomány típus (%s): %s", {extension, fileName}));
  }
  return bitmap;
}

}  // namespace

std::unique_ptr<TBitmap> ReadCoverPhoto(const std::u16string& fileName) {
  std::unique_ptr<TBitmap> bitmap = ReadBitmap(fileName);
  // Checked before the scaling, so StretchToFit is not given a bitmap without content.
  if (bitmap->Empty()) throw EInvalidGraphic(Format(u"Üres fotó állomány: %s", {fileName}));
  // A null result means no scaling was needed, and the bitmap goes out as it was read.
  if (std::unique_ptr<TBitmap> fitted = StretchToFit(*bitmap, kPhotoSide, kPhotoSide)) return fitted;
  return bitmap;
}

void StoreCoverPhoto(TDBImage& image, TField& field) {
  const auto* bitmap = dynamic_cast<const TBitmap*>(image.Picture().Graphic());
  // The cast also gives null for a missing graphic or one of another class. In these cases the
  // field is not written, so it keeps the value it had.
  if (bitmap == nullptr || bitmap->Empty()) return;
  const std::vector<std::uint8_t> bytes = bitmap->SaveToBytes();
  // The view borrows the vector's memory, which lives until the end of this function.
  WritePictureBytes(field, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TCoverPhotoMenu::TCoverPhotoMenu(TDBImage& image)
    : PopupMenu1(*image.ParentForm(), u"PopupMenu1"),
      OpenPictureDialog1(*image.ParentForm(), u"OpenPictureDialog1"),
      image_(image) {
  Betltsfjlbl1.SetHint(u"Fotó állomány betöltése !");
  Beolvassszkennerrl1.SetHint(u"Fotó állomány beolvasása !");
  rls1.SetHint(u"Fotó törlése !");
  Igaztskzpre1.SetHint(u"Fotó igazítása a mező közepére !");
  // The checked centring item and the unchecked stretching item match the SetCenter(true) and
  // SetStretch(false) below; the click handlers copy the check mark to the image, so the two must
  // start out equal.
  Igaztskzpre1.SetAutoCheck(true);
  Igaztskzpre1.SetChecked(true);
  Kitlts1.SetHint(u"Fotó kitöltése az egész mezőre !");
  Kitlts1.SetAutoCheck(true);
  OpenPictureDialog1.SetTitle(u"Tárolandó fotó állomány:");
  OpenPictureDialog1.SetFilter(
      u"Jpeg állományok|*.jpg; *.jpeg|Tiff állományok|*.tif; *.tiff|Bitmap állományok|*.bmp|"
      u"Minden ismert fotó állomány|*.jpg; *.jpeg; *.tif; *.tiff; *.bmp|Minden fájl|*.*");
  image_.SetPopupMenu(&PopupMenu1);
  image_.SetTabStop(false);
  image_.SetCenter(true);
  image_.SetStretch(false);

  Betltsfjlbl1.OnClick = [this](TObject* sender) { Betltsfjlbl1Click(sender); };
  Beolvassszkennerrl1.OnClick = [this](TObject* sender) { Beolvassszkennerrl1Click(sender); };
  rls1.OnClick = [this](TObject* sender) { rls1Click(sender); };
  Igaztskzpre1.OnClick = [this](TObject* sender) { Igaztskzpre1Click(sender); };
  Kitlts1.OnClick = [this](TObject* sender) { Kitlts1Click(sender); };
}

void TCoverPhotoMenu::Betltsfjlbl1Click(TObject*) {
  // Empties the name left by an earlier load, so the dialog does not start from it.
  OpenPictureDialog1.SetFileName(u"");
  if (!OpenPictureDialog1.Execute() || OpenPictureDialog1.FileName().empty()) return;
  std::unique_ptr<TBitmap> photo;
  try {
    photo = ReadCoverPhoto(OpenPictureDialog1.FileName());
  } catch (const std::exception& e) {
    Application->ShowException(e);
    return;
  }
  // The bitmap still belongs to photo and is freed when this handler returns.
  image_.Picture().SetGraphic(photo.get());
}

void TCoverPhotoMenu::Beolvassszkennerrl1Click(TObject*) {
  if (Application->CanExecuteForm(u"TForm900")) Application->ExecuteForm(u"TForm900");
}

void TCoverPhotoMenu::rls1Click(TObject*) { image_.Picture().Clear(); }

void TCoverPhotoMenu::Igaztskzpre1Click(TObject*) { image_.SetCenter(Igaztskzpre1.Checked()); }

void TCoverPhotoMenu::Kitlts1Click(TObject*) { image_.SetStretch(Kitlts1.Checked()); }

TPhotoViewMenu::TPhotoViewMenu(TDBImage& image) : PopupMenu1(*image.ParentForm(), u"PopupMenu1") {
  Igaztskzpre1.SetHint(u"Fotó igazítása a mező közepére !");
  Igaztskzpre1.SetAutoCheck(true);
  Igaztskzpre1.SetChecked(true);
  Kitlts1.SetHint(u"Fotó kitöltése az egész mezőre !");
  Kitlts1.SetAutoCheck(true);
  image.SetPopupMenu(&PopupMenu1);
  // The image is captured by reference, so it has to outlive the clicks on this menu.
  Igaztskzpre1.OnClick = [this, &image](TObject*) { image.SetCenter(Igaztskzpre1.Checked()); };
  Kitlts1.OnClick = [this, &image](TObject*) { image.SetStretch(Kitlts1.Checked()); };
}
