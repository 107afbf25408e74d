#include "platform/imaging/JPEGImage.h"

#include <csetjmp>
#include <cstdio>

// libjpeg's header needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Canvas.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Unicode.h"

namespace {

// libjpeg's state with an error manager that jumps back to the decoder instead of ending the
// process, as libjpeg's own manager would.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};

  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

JpegDecoder& DecoderOf(j_common_ptr cinfo) {
  return *reinterpret_cast<JpegDecoder*>(reinterpret_cast<char*>(cinfo->err) - offsetof(JpegDecoder, pub));
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  JpegDecoder& decoder = DecoderOf(cinfo);
  (*cinfo->err->format_message)(cinfo, decoder.message);
  std::longjmp(decoder.jump, 1);
}

// Warnings pass silently, except the one for data ending before the image: libjpeg would
// complete such an image in grey, and a cut-off file must not pass as a whole picture.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
}

// Decodes bytes into a 24-bit bitmap; answers false with decoder.message filled when libjpeg
// fails. Across setjmp this function keeps only state that lives outside its frame.
bool Decode(JpegDecoder& decoder, std::span<const std::uint8_t> bytes, TBitmap& bitmap) {
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  cinfo.err = jpeg_std_error(&decoder.pub);
  decoder.pub.error_exit = ErrorExit;
  decoder.pub.emit_message = EmitMessage;
  if (setjmp(decoder.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = long(2 * kMaxDibBytes);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!DibSizeAllowed(cinfo.image_width, cinfo.image_height, 24)) {
    std::snprintf(decoder.message, sizeof decoder.message, "image too large (%u x %u)", cinfo.image_width,
                  cinfo.image_height);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(int(cinfo.output_width), int(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = bitmap.ScanLine(int(cinfo.output_scanline)).data();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

TJPEGImage::TJPEGImage() : bitmap_(std::make_unique<TBitmap>()) {}
TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const { return bitmap_->Width(); }
int TJPEGImage::Height() const { return bitmap_->Height(); }
bool TJPEGImage::Empty() const { return bitmap_->Empty(); }

void TJPEGImage::LoadFromStream(TStream& stream) {
  const std::int64_t size = stream.Size() - stream.Position();
  if (size > kMaxDibBytes) throw EInvalidGraphic(u"JPEG error: file too large");
  std::vector<std::uint8_t> bytes(std::size_t(std::max<std::int64_t>(size, 0)));
  stream.ReadBuffer(bytes.data(), std::int32_t(bytes.size()));
  LoadFromBytes(bytes);
}

void TJPEGImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  auto decoded = std::make_unique<TBitmap>();
  auto decoder = std::make_unique<JpegDecoder>();
  if (!Decode(*decoder, bytes, *decoded))
    throw EInvalidGraphic(u"JPEG error: " + Utf8ToUtf16(decoder->message));
  data_.assign(bytes.begin(), bytes.end());
  bitmap_ = std::move(decoded);
}

void TJPEGImage::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), std::int32_t(data_.size()));
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const { bitmap_->Draw(canvas, rect); }

void TJPEGImage::AssignTo(TBitmap& target) const { target.Assign(*bitmap_); }

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
  auto copy = std::make_unique<TJPEGImage>();
  copy->data_ = data_;
  copy->bitmap_->Assign(*bitmap_);
  return copy;
}
