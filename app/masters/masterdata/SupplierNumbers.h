#pragma once
// The supplier's tax number and bank account number as the entry form stores them (the mask
// text with its literals, blanks as spaces) and their check digits.
//
//   tax number    "99999999-9-99"               character 8 checks characters 1-7
//   bank account  "99999999-99999999-99999999"  character 8 checks 1-7; a 16-digit account
//                 (third block blank) has character 17 check 10-16, a 24-digit one has
//                 character 26 check 10-17 and 19-25, the weights running on across the dash.
// The check digit of d1..dn: the weighted sum with the weights 9, 7, 3, 1 repeating; 0 when
// its last digit u is 0, otherwise 10 - u.
#include <string_view>

namespace masters {

// The check digit (0-9) of the digits given; characters other than digits are skipped.
int CheckDigit(std::u16string_view digits);

// The tax number left in its blank form ("        - -  "): nothing typed, nothing to check.
bool TaxNumberBlank(std::u16string_view text);
// All eleven digits given, in the stored layout, with a right check digit.
bool TaxNumberValid(std::u16string_view text);

bool BankAccountBlank(std::u16string_view text);
// Two full blocks and a third that is full (24 digits) or blank (16 digits), in the stored
// layout, every block's check digit right.
bool BankAccountValid(std::u16string_view text);

// The modify form's warnings read the field as typed there (free text, maybe short).
enum class TaxNumberFault { None, Format, CheckDigit };
// Digits at 1-8, 10, 12 and 13, dashes at 9 and 11 (else Format), then the check digit.
TaxNumberFault CheckTaxNumberAsTyped(std::u16string_view text);
// A text that ends after character 17 or has a blank third block is a 16-digit account.
bool BankAccountAsTypedValid(std::u16string_view text);

}  // namespace masters
