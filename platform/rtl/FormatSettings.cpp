/*
 * Supplies the process's format settings: fixed Hungarian values built once on first use, unless a
 * replacement copy has been installed. Lookup tries the replacement first and falls back to the
 * constants, which installing never changes.
 */
#include "platform/rtl/FormatSettings.h"

#include <memory>

const TFormatSettings& HungarianFormatSettings() {
  static const TFormatSettings settings{
      u'.', u':', u',', u'\u00A0',
      u"yyyy.mm.dd", u"yyyy. mmmm d.", u"h:nn", u"h:nn:ss",
      u"de.", u"du.", u"Ft",
      3, 8, 2,
      {u"jan.", u"febr.", u"márc.", u"ápr.", u"máj.", u"jún.", u"júl.", u"aug.", u"szept.",
       u"okt.", u"nov.", u"dec."},
      {u"január", u"február", u"március", u"április", u"május", u"június", u"július",
       u"augusztus", u"szeptember", u"október", u"november", u"december"},
      {u"V", u"H", u"K", u"Sze", u"Cs", u"P", u"Szo"},
      {u"vasárnap", u"hétfő", u"kedd", u"szerda", u"csütörtök", u"péntek", u"szombat"},
  };
  return settings;
}

namespace {
std::unique_ptr<TFormatSettings>& Override() {
  static std::unique_ptr<TFormatSettings> current;
  return current;
}
}  // namespace

const TFormatSettings& FormatSettings() {
  const auto& current = Override();
  return current ? *current : HungarianFormatSettings();
}

// The new copy is complete before the old one is destroyed, so the currently installed settings
// may be passed in. References to a previously installed copy dangle afterwards.
void SetFormatSettings(const TFormatSettings& settings) {
  Override() = std::make_unique<TFormatSettings>(settings);
}
