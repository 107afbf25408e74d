#pragma once
// The run-time's pseudo-random numbers. Random(n) is uniformly distributed over 0..n-1, and 0
// for n <= 0. The generator behind it can be replaced, so that tests can script the sequence
// that an effect receives.
#include <functional>

// A generator answers a number 0..n-1; it is only asked for n > 0.
using TRandomGenerator = std::function<int(int n)>;

int Random(int n);

// Installs the generator that Random asks from now on; an empty one brings back the default
// (a generator per thread seeded once from the system's entropy source).
void SetRandomGenerator(TRandomGenerator generator);
