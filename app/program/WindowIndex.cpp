// volumica_window_index: every window of the program, one line each in the creation order:
// its class name, the C++ class that makes it and its caption, separated by tabs. The
// windows are created as the start-up creates them (no catalogue is opened), so the captions
// are the ones each window is made with. scripts/window_index.py turns the lines into the
// index of windows.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/program/Registrations.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

namespace {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  RegisterProgramForms();
  Application->CreateForms(CreationOrder());
  for (const std::u16string& className : CreationOrder()) {
    // The data module and the report templates are forms but no windows.
    const auto* window = dynamic_cast<const TForm*>(Application->FormInstance(className));
    if (window == nullptr) continue;
    std::printf("%s\t%s\t%s\n", Utf16ToUtf8(className).c_str(), TypeName(typeid(*window)).c_str(),
                Utf16ToUtf8(window->Caption()).c_str());
  }
  Application->DestroyForms();
  return 0;
}
