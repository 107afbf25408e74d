/*
 * Loads and saves graphics by file name through a file stream that lives for one call, and refuses
 * conversion to a bitmap by default.
 */
#include "platform/imaging/Graphic.h"

#include "platform/rtl/FileStream.h"

void TGraphic::LoadFromFile(const std::u16string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::u16string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TGraphic::AssignTo(TBitmap&) const {
  throw EConvertError(u"Cannot assign a " + std::u16string(ClassName()) + u" to a TBitmap");
}
