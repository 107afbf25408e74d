// The image effects on a 4000 × 3000 scan: sharpening, grey conversion, left-right mirror and
// the Gaussian blur of amount 10, each the pixel routine that the image control's method
// runs (the method adds only the 24-bit check and a repaint request). With the image
// library's C++ interface found at configure time (VOLUMICA_HAVE_MAGICK), the same work runs
// there on one thread in the same iteration: its 3 × 3 convolution, grey conversion, flop and
// a blur of sigma 10 (eleven split passes of distance 3 spread a pixel with variance 99), and
// the counter peer/ours gives the ratio (above 1: ours is faster). Last, the scanning
// window's working copy of such a scan.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "app/core/imaging/ImageEffects.h"
#include "platform/imaging/BitmapScaling.h"

#ifdef VOLUMICA_HAVE_MAGICK
#include <Magick++.h>
#endif

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

void FillNoise(TBitmap& bitmap) {
  bitmap.SetSize(kWidth, kHeight);
  std::uint32_t state = 1;
  for (int y = 0; y < kHeight; ++y)
    for (std::uint8_t& byte : bitmap.ScanLine(y)) byte = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef VOLUMICA_HAVE_MAGICK
struct TPeer {
  Magick::Image image;
  explicit TPeer(TBitmap& bitmap) {
    static const bool initialised = [] {
      Magick::InitializeMagick(nullptr);
      Magick::ResourceLimits::thread(1);
      return true;
    }();
    (void)initialised;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      const auto row = bitmap.ScanLine(y);
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    image.read(kWidth, kHeight, "BGR", Magick::CharPixel, pixels.data());
  }
};
#endif

enum TEffect { effSharpen, effGrayScale, effVerticalMirror, effGaussianBlur10 };

void Effect(benchmark::State& state, TEffect effect) {
  TBitmap bitmap;
  FillNoise(bitmap);
  std::function<void()> ours;
  switch (effect) {
    case effSharpen: ours = [&] { Convolve3x3(bitmap, {-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8, 0, 0, 0); }; break;
    case effGrayScale: ours = [&] { GrayScale(bitmap); }; break;
    case effVerticalMirror: ours = [&] { FlipColumns(bitmap); }; break;
    case effGaussianBlur10: ours = [&] { GaussianBlur(bitmap, 10); }; break;
  }
  double oursSeconds = 0;
#ifdef VOLUMICA_HAVE_MAGICK
  TPeer peer(bitmap);
  static const double kSharpen[9] = {-1 / 8.0, -1 / 8.0, -1 / 8.0, -1 / 8.0, 2, -1 / 8.0, -1 / 8.0, -1 / 8.0, -1 / 8.0};
  std::function<void()> theirs;
  switch (effect) {
    case effSharpen: theirs = [&] { peer.image.convolve(3, kSharpen); }; break;
    case effGrayScale: theirs = [&] { peer.image.grayscale(MagickCore::Rec601LumaPixelIntensityMethod); }; break;
    case effVerticalMirror: theirs = [&] { peer.image.flop(); }; break;
    case effGaussianBlur10: theirs = [&] { peer.image.blur(0, 10); }; break;
  }
  double peerSeconds = 0;
#endif
  for (auto _ : state) {
    oursSeconds += Seconds(ours);
#ifdef VOLUMICA_HAVE_MAGICK
    peerSeconds += Seconds(theirs);
#endif
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursSeconds / n;
#ifdef VOLUMICA_HAVE_MAGICK
  state.counters["peer_ms"] = 1000 * peerSeconds / n;
  state.counters["peer/ours"] = peerSeconds / oursSeconds;
#endif
}

BENCHMARK_CAPTURE(Effect, ai_Sharpen, effSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effect, ai_GrayScale, effGrayScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effect, ai_VerticalMirror, effVerticalMirror)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Effect, ai_GaussianBlur10, effGaussianBlur10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scanning window's working copy of a 4000 × 3000 scan: fitted into 204 × 153 (the
// window's budget for it is 20 ms).
void WorkingCopy(benchmark::State& state) {
  TBitmap scan;
  FillNoise(scan);
  for (auto _ : state) benchmark::DoNotOptimize(StretchToFit(scan, 204, 153));
}
BENCHMARK(WorkingCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
