#pragma once
// The engine-language objects of one test session: the process-wide library with its
// built-ins, a test catalogue, a compile environment over it, a context, a compiler, a
// program and an interpreter. FailureText gives the message of what an action raises.
// Header-only: a test binary that uses it links engine_query_language.
#include <functional>
#include <string>

#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "platform/rtl/Exceptions.h"
#include "testing/QplRecordDoubles.h"

namespace testing_support {

struct TestQplSession {
  TQplBuiltInLibrary& library = GetSystemLibrary();
  TestRecordCatalog catalog;
  TQplCompileEnvironment environment{library, &catalog};
  TQplEvalContext context{library, nullptr};
  TQplSourceCompiler compiler{&environment};
  TQplPCodeProgram program;
  TQplCodeInterpreter interpreter;
};

// The message of the exception the action raises; "(no failure)" when it raises none.
inline std::u16string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(no failure)";
}

}  // namespace testing_support
