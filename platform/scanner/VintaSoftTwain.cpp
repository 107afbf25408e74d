#include "platform/scanner/VintaSoftTwain.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"
#include "platform/scanner/LibSane.h"

namespace {

// The most bytes one frame may bring: a 16-bit colour frame is twice its 24-bit picture,
// which the bitmap limits to kMaxDibBytes.
constexpr std::size_t kMaxFrameBytes = 2 * static_cast<std::size_t>(kMaxDibBytes);

// Sample `index` of a line (samples run pixel by pixel, channel by channel) as 8 bits.
// 16-bit samples are in the machine's byte order; 1-bit samples fill each byte from its
// highest bit.
std::uint8_t Sample(std::span<const SANE_Byte> line, std::size_t index, int depth) {
  switch (depth) {
    case 1:
      return (line[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
    case 8:
      return line[index];
    default: {
      std::uint16_t value;
      std::memcpy(&value, &line[2 * index], sizeof value);
      return static_cast<std::uint8_t>(value >> 8);
    }
  }
}

int ChannelCount(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

// Puts one frame's bytes into the picture: a grey or colour frame fills it, a red, green or
// blue frame its one colour. The first frame sizes the picture (a frame of unknown length
// has as many lines as it brought whole); later frames must match it.
SANE_Status AddFrame(const SANE_Parameters& p, std::span<const SANE_Byte> data,
                     std::unique_ptr<TBitmap>& image) {
  if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_RED &&
      p.format != SANE_FRAME_GREEN && p.format != SANE_FRAME_BLUE)
    return SANE_STATUS_UNSUPPORTED;
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) return SANE_STATUS_UNSUPPORTED;
  const int channels = ChannelCount(p.format);
  const std::int64_t usedBytes = (std::int64_t{p.pixels_per_line} * channels * p.depth + 7) / 8;
  if (p.pixels_per_line <= 0 || p.lines < -1 || usedBytes > p.bytes_per_line)
    return SANE_STATUS_INVAL;
  const auto lineBytes = static_cast<std::size_t>(p.bytes_per_line);
  const std::size_t whole = data.size() / lineBytes;
  const int height = p.lines >= 0 ? p.lines : static_cast<int>(std::min<std::size_t>(whole, INT32_MAX));
  if (!image) {
    try {
      image = std::make_unique<TBitmap>(p.pixels_per_line, height, pf24bit);
    } catch (const EInvalidGraphic&) {
      return SANE_STATUS_NO_MEM;
    }
  } else if (image->Width() != p.pixels_per_line || image->Height() != height) {
    return SANE_STATUS_INVAL;
  }
  // Lines a device announced but did not send stay black.
  const int rows = static_cast<int>(std::min<std::size_t>(whole, static_cast<std::size_t>(height)));
  // Where each sample goes among blue, green, red; a grey sample goes to all three.
  const int target = p.format == SANE_FRAME_RED ? 2 : p.format == SANE_FRAME_GREEN ? 1 : 0;
  const bool grayInk = p.format == SANE_FRAME_GRAY && p.depth == 1;  // 1 is black there
  for (int y = 0; y < rows; ++y) {
    const auto line = data.subspan(static_cast<std::size_t>(y) * lineBytes, lineBytes);
    const auto out = image->ScanLine(y);
    for (std::size_t x = 0; x < static_cast<std::size_t>(p.pixels_per_line); ++x) {
      std::uint8_t* pixel = &out[3 * x];
      if (p.format == SANE_FRAME_RGB) {
        for (int c = 0; c < 3; ++c) pixel[2 - c] = Sample(line, 3 * x + c, p.depth);
      } else {
        std::uint8_t value = Sample(line, x, p.depth);
        if (grayInk) value = static_cast<std::uint8_t>(255 - value);
        if (p.format == SANE_FRAME_GRAY)
          pixel[0] = pixel[1] = pixel[2] = value;
        else
          pixel[target] = value;
      }
    }
  }
  return SANE_STATUS_GOOD;
}

}  // namespace

TVintaSoftTwain::TVintaSoftTwain(TComponent& owner, std::u16string_view name)
    : TComponent(&owner), sane_(MakeLibSane()) {
  if (!name.empty()) SetName(std::u16string(name));
}

TVintaSoftTwain::~TVintaSoftTwain() = default;

void TVintaSoftTwain::SetSane(std::unique_ptr<TSane> sane) {
  device_.reset();
  devices_.clear();
  started_ = false;
  sane_ = std::move(sane);
}

int TVintaSoftTwain::StartDevice() {
  if (!started_) {
    const SANE_Status status = sane_->Init();
    if (status != SANE_STATUS_GOOD) {
      SetError(status);
      return 0;
    }
    started_ = true;
  }
  const SANE_Status status = sane_->GetDevices(devices_);
  if (status != SANE_STATUS_GOOD) {
    devices_.clear();
    SetError(status);
  }
  return 1;
}

std::u16string TVintaSoftTwain::GetSourceProductName(int index) const {
  if (index < 0 || index >= sourcesCount()) return {};
  const TSaneDeviceInfo& device = devices_[static_cast<std::size_t>(index)];
  return Utf8ToUtf16(device.vendor + " " + device.model + " [" + device.name + "]");
}

bool TVintaSoftTwain::OpenDataSource() {
  CloseDataSource();
  if (sourceIndex < 0 || sourceIndex >= sourcesCount()) {
    SetError(SANE_STATUS_INVAL);
    return false;
  }
  const SANE_Status status = sane_->Open(devices_[static_cast<std::size_t>(sourceIndex)].name, device_);
  if (status != SANE_STATUS_GOOD || !device_) {
    device_.reset();
    SetError(status == SANE_STATUS_GOOD ? SANE_STATUS_IO_ERROR : status);
    return false;
  }
  return true;
}

void TVintaSoftTwain::CloseDataSource() { device_.reset(); }

void TVintaSoftTwain::Acquire() {
  image_.reset();
  SetError(SANE_STATUS_GOOD);
  if (device_ || OpenDataSource()) {
    const SANE_Status status = Scan();
    device_->Cancel();
    if (status != SANE_STATUS_GOOD) {
      image_.reset();
      SetError(status);
    }
    if (disableAfterAcquire != 0) CloseDataSource();
  }
  const int flag = image_ && !image_->Empty() ? 0 : 1;
  if (OnPostScan) OnPostScan(this, flag);
}

SANE_Status TVintaSoftTwain::Scan() {
  const std::vector<std::string> modes = device_->ScanModes();
  const std::string wanted = scanMode == smColor ? SANE_VALUE_SCAN_MODE_COLOR : SANE_VALUE_SCAN_MODE_GRAY;
  if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
    const SANE_Status status = device_->SetScanMode(wanted);
    if (status != SANE_STATUS_GOOD) return status;
  }

  std::unique_ptr<TBitmap> image;
  std::vector<SANE_Byte> data;
  std::array<SANE_Byte, 32768> buffer;
  for (;;) {
    SANE_Status status = device_->Start();
    if (status != SANE_STATUS_GOOD) return status;
    // Parameters asked before the start may be estimates; these are the frame's own.
    SANE_Parameters parameters{};
    status = device_->GetParameters(parameters);
    if (status != SANE_STATUS_GOOD) return status;
    data.clear();
    for (;;) {
      SANE_Int length = 0;
      status = device_->Read(buffer, length);
      if (length < 0 || static_cast<std::size_t>(length) > buffer.size()) return SANE_STATUS_IO_ERROR;
      if (data.size() + static_cast<std::size_t>(length) > kMaxFrameBytes) return SANE_STATUS_NO_MEM;
      data.insert(data.end(), buffer.begin(), buffer.begin() + length);
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) return status;
    }
    status = AddFrame(parameters, data, image);
    if (status != SANE_STATUS_GOOD) return status;
    if (parameters.last_frame) break;
  }
  image_ = std::move(image);
  return SANE_STATUS_GOOD;
}

std::unique_ptr<TBitmap> TVintaSoftTwain::GetCurrentImageAsHBitmap() const {
  if (!image_) return nullptr;
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*image_);
  return copy;
}

void TVintaSoftTwain::SetError(SANE_Status status) {
  // A scan the user or the device cancelled is no error to report.
  if (status == SANE_STATUS_GOOD || status == SANE_STATUS_CANCELLED) {
    errorCode_ = 0;
    errorString_.clear();
    return;
  }
  errorCode_ = status;
  errorString_ = Utf8ToUtf16(sane_strstatus(status));
}
