// RunTool: the common ending of the project's command-line programs. Runs the work, reports any
// error on stderr and turns it into exit status 1; the work's own status is returned otherwise.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

inline int RunTool(const std::function<int()>& work) {
  try {
    return work();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(e.Message()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
