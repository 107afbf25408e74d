/*
 * Switches a table's index for a search and moves to the typed text; TIndexKeeper holds the table
 * and its earlier index between Begin and End, while SeekNearest keeps no state.
 */
#include "app/core/common/IndexSearch.h"

#include "components/QdbTable.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ErrorTexts.h"

void TIndexKeeper::Begin(TQdbTable& table, const std::u16string& indexName) {
  table_ = &table;
  // Read before the switch, or End would restore the window's own index.
  saved_ = table.IndexName();
  table.SetIndexName(indexName);
}

void TIndexKeeper::End() {
  if (table_ == nullptr) return;
  table_->SetIndexName(saved_);
  // Cleared last, so a second End does nothing.
  table_ = nullptr;
}

bool SeekNearest(TQdbTable& table, const std::u16string& indexName, const std::u16string& text,
                 std::u16string_view errorCaption) {
  try {
    if (table.IndexName() != indexName) table.SetIndexName(indexName);
    table.FindNearest({Variant(text)});
    return true;
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), errorCaption, MB_OK);
    return false;
  }
}
