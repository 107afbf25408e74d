#include "platform/rtl/Random.h"

#include <random>

#include "platform/rtl/Exceptions.h"

namespace {

int DefaultRandom(int n) {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(engine);
}

TRandomGenerator& Generator() {
  static TRandomGenerator generator = DefaultRandom;
  return generator;
}

}  // namespace

int Random(int n) {
  if (n <= 0) return 0;
  const int value = Generator()(n);
  // A replaced generator answering outside 0..n-1 would let callers index past their data.
  if (value < 0 || value >= n) throw ERangeError(u"Random number out of range");
  return value;
}

void SetRandomGenerator(TRandomGenerator generator) {
  Generator() = generator ? std::move(generator) : TRandomGenerator(DefaultRandom);
}
