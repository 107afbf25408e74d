#pragma once
// The interface's global calls: its version, the level of new tables and the texts of its
// result codes. The message table holds one text per result code of the interface; the
// entry of code 1 ("Unknown error") is the text of every code the table does not hold.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TEngErrorMsg {
  int16_t Error;
  std::u16string_view Msg;
};

inline constexpr int16_t kQdbInterfaceVersion = 8102;
inline constexpr int16_t kQdbDefaultTableLevel = 6;

// The interface's message table, in its order (code 1 first).
std::span<const TEngErrorMsg> InterfaceMessages();

int16_t QdbGetVersion();
int16_t QdbGetDefaultTableLevel();
// ErrorMsg gets at most MaxLen characters of the text of QdbError ("Unknown error" for a code
// the table does not hold); 0.
int16_t QdbGetErrorMsg(int16_t QdbError, std::u16string& ErrorMsg, int16_t MaxLen);
