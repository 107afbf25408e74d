#include "engine/foundation/support/QdbAssert.h"

#include <cstdio>
#include <cstdlib>

void QdbAssertionFailed(const char* Condition, const char* Fault, const char* File, int Line) noexcept {
  // Straight to the standard error, unbuffered: the process ends at once.
  if (Fault)
    std::fprintf(stderr, "%s:%d: state check failed: %s: %s\n", File, Line, Condition, Fault);
  else
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", File, Line, Condition);
  std::fflush(stderr);
  std::abort();
}
