#pragma once
// The engine's message table: one text slot for each engine code 1 to 190 (code n uses slot
// n - 1). The texts are format strings for the arguments of the raising code; slots without a
// text are empty. The table is filled once, on first use, by InitEngineMessages, from the list
// of named codes (QdbEngineCodes.h), and is never destroyed: it serves static destruction
// as well.
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kEngineMessageCount = 190;

// Stores `text` in the slot of engine code `index` (1 to 190; other codes are ignored).
void SetEngineMessage(int16_t index, std::u16string_view text);

// Fills the table with the engine's texts. Runs once; later calls do nothing.
void InitEngineMessages();

// The table text of engine code `code`; empty for an empty slot and for codes outside 1 to 190.
const std::u16string& EngineMessage(int code);
