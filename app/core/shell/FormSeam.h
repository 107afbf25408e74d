#pragma once
// How the catalogue's windows reach one another across layers: each layer registers its
// windows by class name (RegisterModal), and a window is found by its class name among the
// forms the application created, so a window whose layer is not linked in is simply absent.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/widgets/Forms.h"

// The book modification window carries this flag: 1 after its check failed, which stops the
// next post of the book table (the data module clears it).
class TModificationCheckFlag {
public:
  virtual ~TModificationCheckFlag() = default;
  std::uint8_t v_hiba = 0;
};

namespace formseam {

// Registers a window class with the application: the start-up creates the window into
// `reference`, and the entry point shows it modally.
template <class T>
void RegisterModal(std::u16string className, T*& reference) {
  Application->RegisterForm(std::move(className), reference, [&reference] { reference->ShowModal(); });
}

// The window the registered class created; nullptr when there is none (yet).
TForm* FormOf(std::u16string_view className);
// True when that class's window is the one the user works in.
bool IsActive(std::u16string_view className);
// Sets the caption of a label of that class's window or report template, when the window (or
// template) and the label exist.
void SetLabel(std::u16string_view className, std::u16string_view labelName, std::u16string_view text);

}  // namespace formseam
