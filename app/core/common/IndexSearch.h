#pragma once
// What the windows that search a table by typing share: the table's index is remembered
// when the window is shown and selected again when it closes, and every change of the
// search text selects the window's index and moves to the nearest key.
#include <string>
#include <string_view>

class TQdbTable;

class TIndexKeeper {
public:
  // Remembers the table's index and selects the window's own.
  void Begin(TQdbTable& table, const std::u16string& indexName);
  // Selects the remembered index again (nothing when Begin was not called).
  void End();

private:
  TQdbTable* table_ = nullptr;
  std::u16string saved_;
};

// Selects the index and moves to the first key not less than the text (the first record for
// an empty text). A database error shows "Hiba történt !!!" under the caption and leaves the
// record where it was; false then.
bool SeekNearest(TQdbTable& table, const std::u16string& indexName, const std::u16string& text,
                 std::u16string_view errorCaption);
