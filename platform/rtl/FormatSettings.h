#pragma once
// The process's format settings. The program was made for Hungarian users and reads
// these from no machine locale: they are the Hungarian ones, whatever LANG says.
#include <array>
#include <string>

struct TFormatSettings {
  char16_t DateSeparator;
  char16_t TimeSeparator;
  char16_t DecimalSeparator;
  char16_t ThousandSeparator;
  std::u16string ShortDateFormat;
  std::u16string LongDateFormat;
  std::u16string ShortTimeFormat;
  std::u16string LongTimeFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;
  std::u16string CurrencyString;
  int CurrencyFormat;     // position of the currency string, as the platform numbers it
  int NegCurrFormat;
  int CurrencyDecimals;
  std::array<std::u16string, 12> ShortMonthNames;
  std::array<std::u16string, 12> LongMonthNames;
  std::array<std::u16string, 7> ShortDayNames;  // Sunday first
  std::array<std::u16string, 7> LongDayNames;   // Sunday first
};

// The Hungarian settings the program runs with.
const TFormatSettings& HungarianFormatSettings();

// The process-wide settings (initially the Hungarian ones). Tests may change a copy and
// install it with SetFormatSettings; nothing else should.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
