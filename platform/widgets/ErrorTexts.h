#pragma once
// Failures as the user reads them. The engine and the libraries below the windows speak
// English; a message box never shows their text alone: a Hungarian sentence saying what
// failed (naming the table or file where the failure names one) comes first, the original
// text on the lines after it, so the reason stays there for whoever looks into it.
#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

// A failure whose message the program wrote for the user in Hungarian: shown as it stands.
VOLUMICA_EXCEPTION(EUserMessage, Exception);

// The text of a failure for a message box: the Hungarian sentence, then the failure's own
// text. A failure that already speaks Hungarian (EUserMessage, the data-aware controls'
// EDBEditError) is its own text.
std::u16string FailureText(const std::exception& failure);

// A message of the program ("Hiba történt !!!") with the failure's text after it.
std::u16string WithReason(std::u16string_view message, const std::exception& failure);
