#include "platform/rtl/Random.h"

#include <atomic>
#include <cstdint>
#include <random>

#include "platform/rtl/Exceptions.h"

namespace {

// SplitMix64, one per thread, seeded once from the entropy source: cheap enough for callers
// that draw on every operation (a table's early release).
uint32_t Next32() {
  thread_local uint64_t state = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return uint32_t((z ^ (z >> 31)) >> 32);
}

// Uniform over 0..n-1 by multiplying and shifting, the few biased draws rejected.
int DefaultRandom(int n) {
  const uint32_t range = uint32_t(n);
  uint64_t product = uint64_t(Next32()) * range;
  if (uint32_t(product) < range) {
    const uint32_t threshold = uint32_t(-range) % range;
    while (uint32_t(product) < threshold) product = uint64_t(Next32()) * range;
  }
  return int(product >> 32);
}

TRandomGenerator& Generator() {
  static TRandomGenerator generator = DefaultRandom;
  return generator;
}

// Whether a test replaced the generator: the default is called directly (a table draws at the
// end of every statement's read level).
std::atomic<bool> gReplaced{false};

}  // namespace

int Random(int n) {
  if (n <= 0) return 0;
  if (!gReplaced.load(std::memory_order_relaxed)) return DefaultRandom(n);
  const int value = Generator()(n);
  // A replaced generator answering outside 0..n-1 would let callers index past their data.
  if (value < 0 || value >= n) throw ERangeError(u"Random number out of range");
  return value;
}

void SetRandomGenerator(TRandomGenerator generator) {
  // The flag is up only while a replacement is in place.
  const bool replaced = bool(generator);
  if (!replaced) gReplaced = false;
  Generator() = replaced ? std::move(generator) : TRandomGenerator(DefaultRandom);
  if (replaced) gReplaced = true;
}
