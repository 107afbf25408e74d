#include "platform/scanner/VintaSoftTwain.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "testing/TempDir.h"

namespace {

// Keeps the test backend loaded for the whole run, so that a leak report names it.
const bool testBackendKept = dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE) != nullptr;

// A private SANE configuration: dll.conf lists the test backend (or nothing), test.conf
// holds the test devices' starting option values. libsane keeps the configuration folders it
// found first for the whole process, so every test rewrites the files of one folder.
class SaneConfig {
public:
  SaneConfig(bool withTestBackend, const std::vector<std::string>& testConf) {
    EXPECT_TRUE(testBackendKept) << SANE_TEST_BACKEND;
    static const testing_support::TempDir dir;
    setenv("SANE_CONFIG_DIR", dir.path().c_str(), 1);
    std::ofstream(dir.file("dll.conf")) << (withTestBackend ? "test\n" : "");
    std::ofstream conf(dir.file("test.conf"));
    // Every value a test changes is set here first: the backend stays loaded, and a value a
    // file leaves out keeps what the previous file set. Without the resolution and geometry
    // lines the devices scan a single pixel. A test's own lines come later and win.
    conf << "number_of_devices 2\n"
            "test-picture \"Color pattern\"\n"
            "mode Gray\ndepth 8\nhand-scanner false\nthree-pass false\nthree-pass-order RGB\n"
            "read-limit false\nread-limit-size 1\nfuzzy-parameters false\nppl-loss 0\n"
            "read-status-code \"Default\"\n"
            "resolution_min 1\nresolution_max 1200\nresolution_quant 1\nresolution 50\n"
            "geometry_min 0\ngeometry_max 200\ngeometry_quant 1\n"
            "tl_x 0\ntl_y 0\nbr_x 80\nbr_y 100\n";
    for (const std::string& line : testConf) conf << line << "\n";
  }
};

// A picture as red, green, blue bytes, row by row from the top.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
};

Rgb FromBitmap(const TBitmap& bitmap) {
  Rgb rgb{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto line = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      rgb.bytes.insert(rgb.bytes.end(), {line[3 * x + 2], line[3 * x + 1], line[3 * x]});
  }
  return rgb;
}

// scanimage's PNM of test:0 in the current configuration. Its rows hold every byte the
// device sent for a line, so pixels lost at a line's end are padding after the header's width.
// 16-bit samples are big-endian there; P4 has 1 for black. An empty picture when the output
// is no PNM of whole rows.
Rgb ScanImage(const char* mode) {
  const std::string command = std::string("scanimage -d test:0 --format=pnm --mode ") + mode + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string pnm;
  char chunk[65536];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) pnm.append(chunk, n);

  std::size_t pos = 0;
  auto token = [&] {
    while (pos < pnm.size() && (isspace(static_cast<unsigned char>(pnm[pos])) || pnm[pos] == '#'))
      pos = pnm[pos] == '#' ? pnm.find('\n', pos) : pos + 1;
    const std::size_t start = pos;
    while (pos < pnm.size() && !isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    return pnm.substr(start, pos - start);
  };
  const std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return {};
  Rgb rgb;
  rgb.width = std::stoi(token());
  rgb.height = std::stoi(token());
  const int maxValue = magic == "P4" ? 1 : std::stoi(token());
  const std::string body = pnm.substr(std::min(pos + 1, pnm.size()));
  const int channels = magic == "P6" ? 3 : 1;
  const int sampleBytes = maxValue > 255 ? 2 : 1;
  const std::size_t rowBytes = magic == "P4" ? (rgb.width + 7) / 8 : std::size_t(rgb.width) * channels * sampleBytes;
  if (rgb.width <= 0 || rgb.height <= 0 || body.size() % rgb.height != 0) return {};
  const std::size_t stride = body.size() / static_cast<std::size_t>(rgb.height);
  if (stride < rowBytes) return {};
  for (int y = 0; y < rgb.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(body.data() + y * stride);
    for (int x = 0; x < rgb.width; ++x) {
      if (magic == "P4") {
        const std::uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        rgb.bytes.insert(rgb.bytes.end(), {v, v, v});
      } else {
        for (int c = 0; c < 3; ++c) rgb.bytes.push_back(row[((x * channels) + (channels == 3 ? c : 0)) * sampleBytes]);
      }
    }
  }
  return rgb;
}

std::string FirstDifference(const Rgb& got, const Rgb& want) {
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (std::size_t i = 0; i < want.bytes.size(); ++i)
    if (got.bytes[i] != want.bytes[i]) {
      const std::size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % want.width) + "," + std::to_string(pixel / want.width) +
             ") byte " + std::to_string(i % 3) + ": " + std::to_string(got.bytes[i]) + ", expected " +
             std::to_string(want.bytes[i]);
    }
  return "";
}

struct PostScan {
  int calls = 0;
  int flag = -1;
  std::unique_ptr<TBitmap> image;
};

// The scanning window's calls: start, choose the first source, open, acquire. The image is
// taken inside OnPostScan, as the window does.
PostScan AcquireLikeTheWindow(TVintaSoftTwain& twain) {
  PostScan result;
  twain.OnPostScan = [&](TObject* sender, int flag) {
    EXPECT_EQ(sender, &twain);
    ++result.calls;
    result.flag = flag;
    result.image = twain.GetCurrentImageAsHBitmap();
  };
  EXPECT_EQ(twain.StartDevice(), 1);
  twain.sourceIndex = 0;
  twain.showUI = 1;
  twain.OpenDataSource();
  twain.transferMode = 0;
  twain.disableAfterAcquire = 1;
  EXPECT_NO_THROW(twain.Acquire());
  return result;
}

struct ScanCase {
  const char* name;
  TScanMode mode;  // the test devices start in grey; smColor is the layer's own choice
  std::vector<std::string> testConf;
};

class ScanAsScanImage : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanAsScanImage, GivesTheSamePicture) {
  const ScanCase& c = GetParam();
  SaneConfig config(true, c.testConf);
  TComponent owner(nullptr);
  TVintaSoftTwain twain(owner, u"Twain1");
  twain.scanMode = c.mode;
  const PostScan scan = AcquireLikeTheWindow(twain);
  ASSERT_EQ(scan.calls, 1);
  ASSERT_EQ(scan.flag, 0) << twain.errorCode();
  ASSERT_TRUE(scan.image);
  EXPECT_EQ(scan.image->PixelFormat(), pf24bit);

  const Rgb want = ScanImage(c.mode == smColor ? "Color" : "Gray");
  ASSERT_GE(want.width, 100);  // 80 × 100 mm at 50 dpi, less any lost pixels
  ASSERT_GE(want.height, 100);
  EXPECT_EQ(FirstDifference(FromBitmap(*scan.image), want), "");
}

INSTANTIATE_TEST_SUITE_P(
    TestBackend, ScanAsScanImage,
    testing::Values(ScanCase{"Gray1", smGray, {"depth 1"}}, ScanCase{"Gray8", smGray, {}},
                    ScanCase{"Gray16", smGray, {"depth 16"}}, ScanCase{"Color8", smColor, {}},
                    ScanCase{"Color16", smColor, {"depth 16"}},
                    ScanCase{"ThreePass", smColor, {"three-pass true", "three-pass-order GBR"}},
                    ScanCase{"HandScanner", smColor, {"hand-scanner true"}},
                    ScanCase{"FuzzyParameters", smColor, {"fuzzy-parameters true"}},
                    ScanCase{"OneByteReads", smColor, {"read-limit true", "read-limit-size 1"}},
                    ScanCase{"PixelsLostColor", smColor, {"ppl-loss 7"}},
                    ScanCase{"PixelsLostLineart", smGray, {"depth 1", "ppl-loss 7"}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

struct StatusCase {
  const char* readStatus;
  int errorCode;
  std::u16string errorString;
};

class ReadStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ReadStatus, EndsTheScanWithoutImage) {
  const StatusCase& c = GetParam();
  SaneConfig config(true, {std::string("read-status-code \"") + c.readStatus + "\""});
  TComponent owner(nullptr);
  TVintaSoftTwain twain(owner, u"Twain1");
  const PostScan scan = AcquireLikeTheWindow(twain);
  EXPECT_EQ(scan.calls, 1);
  EXPECT_NE(scan.flag, 0);
  EXPECT_FALSE(scan.image);
  EXPECT_EQ(twain.errorCode(), c.errorCode);
  EXPECT_EQ(twain.errorString(), c.errorString);
}

INSTANTIATE_TEST_SUITE_P(TestBackend, ReadStatus,
                         testing::Values(StatusCase{"SANE_STATUS_JAMMED", SANE_STATUS_JAMMED, u"Document feeder jammed"},
                                         StatusCase{"SANE_STATUS_CANCELLED", 0, u""}),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.readStatus);
                         });

TEST(VintaSoftTwainTest, ListsTheConfiguredDevices) {
  {
    SaneConfig config(true, {});
    TComponent owner(nullptr);
    TVintaSoftTwain twain(owner, u"Twain1");
    ASSERT_EQ(twain.StartDevice(), 1);
    ASSERT_EQ(twain.sourcesCount(), 2);
    EXPECT_EQ(twain.GetSourceProductName(0), u"Noname frontend-tester [test:0]");
    EXPECT_EQ(twain.GetSourceProductName(1), u"Noname frontend-tester [test:1]");
  }
  SaneConfig config(false, {});
  TComponent owner(nullptr);
  TVintaSoftTwain twain(owner, u"Twain1");
  EXPECT_EQ(twain.StartDevice(), 1);
  EXPECT_EQ(twain.sourcesCount(), 0);
}

// A library that starts with the given status and lists one device which then cannot be
// opened.
class BusyDeviceSane : public TSane {
public:
  explicit BusyDeviceSane(SANE_Status initStatus) : initStatus_(initStatus) {}
  SANE_Status Init() override { return initStatus_; }
  SANE_Status GetDevices(std::vector<TSaneDeviceInfo>& devices) override {
    devices = {{"busy:0", "Acme", "Flatbed"}};
    return SANE_STATUS_GOOD;
  }
  SANE_Status Open(const std::string&, std::unique_ptr<TSaneDevice>&) override { return SANE_STATUS_DEVICE_BUSY; }

private:
  SANE_Status initStatus_;
};

TEST(VintaSoftTwainTest, ADeviceThatCannotBeOpenedEndsTheScanWithItsStatus) {
  TComponent owner(nullptr);
  TVintaSoftTwain twain(owner, u"Twain1");
  twain.SetSane(std::make_unique<BusyDeviceSane>(SANE_STATUS_GOOD));
  const PostScan scan = AcquireLikeTheWindow(twain);
  EXPECT_EQ(twain.GetSourceProductName(0), u"Acme Flatbed [busy:0]");
  EXPECT_EQ(scan.calls, 1);
  EXPECT_NE(scan.flag, 0);
  EXPECT_FALSE(scan.image);
  EXPECT_EQ(twain.errorCode(), SANE_STATUS_DEVICE_BUSY);
  EXPECT_EQ(twain.errorString(), u"Device busy");
}

TEST(VintaSoftTwainTest, StartDeviceGivesZeroWhenSaneCannotStart) {
  TComponent owner(nullptr);
  TVintaSoftTwain twain(owner, u"Twain1");
  twain.SetSane(std::make_unique<BusyDeviceSane>(SANE_STATUS_IO_ERROR));
  EXPECT_EQ(twain.StartDevice(), 0);
  EXPECT_EQ(twain.sourcesCount(), 0);
  EXPECT_EQ(twain.errorCode(), SANE_STATUS_IO_ERROR);
}

}  // namespace
