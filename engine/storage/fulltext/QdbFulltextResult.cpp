/*
 * Keeps the hits of a search as bits, with record n at bit n - 1, and carries them over into
 * bookmark lists. Record numbers are checked before the shift to a bit index, because 0 or a
 * negative number would become a huge unsigned index.
 */
#include "engine/storage/fulltext/QdbFulltextResult.h"

#include "engine/storage/containers/QdbBookmarks.h"

uint32_t TQdbFulltextResult::LengthFor(int32_t maxRecordCount) {
  return maxRecordCount > 0 ? static_cast<uint32_t>(maxRecordCount) : 0;
}

TQdbFulltextResult::TQdbFulltextResult(int32_t maxRecordCount)
    : hitList_(LengthFor(maxRecordCount), false) {}

TQdbFulltextResult::TQdbFulltextResult(TQdbColumnNoList columns, std::u16string searchExpression,
                                       int32_t maxRecordCount)
    : columns_(std::move(columns)),
      searchText_(std::move(searchExpression)),
      hitList_(LengthFor(maxRecordCount), false) {}

void TQdbFulltextResult::SetMaxRecordCount(int32_t value) { hitList_.SetLength(LengthFor(value)); }

int32_t TQdbFulltextResult::AppendReference(int32_t recordNo, int8_t /*relevance*/) {
  if (recordNo >= 1 && recordNo <= MaxRecordCount()) hitList_.SetBit(static_cast<uint32_t>(recordNo) - 1);
  return 0;
}

void TQdbFulltextResult::RemoveReference(int32_t recordNo) {
  if (recordNo >= 1 && recordNo <= MaxRecordCount()) hitList_.ResetBit(static_cast<uint32_t>(recordNo) - 1);
}

// Checks only the lower bound; a number beyond the count is left to TestBit.
bool TQdbFulltextResult::IsIncluded(int32_t recordNo) const {
  return recordNo >= 1 && hitList_.TestBit(static_cast<uint32_t>(recordNo) - 1);
}

// Clearing first keeps old hits from surviving at records that bits does not cover.
void TQdbFulltextResult::CopyFromBitArray(const TQdbBitArray& bits) {
  hitList_.Clear();
  TQdbBitArray::AssignBitArray(hitList_, bits);
}

void TQdbFulltextResult::ApplyToBookmarks(TQdbBookmarkList& bookmarks, int16_t mode) const {
  switch (mode) {
    case 1:
      bookmarks.Clear();
      break;
    case 2:
    case 3:
      break;
    case 6:
      // Listed records that are no hits leave, those beyond MaxRecordCount included.
      bookmarks.IntersectWithBitArray(hitList_);
      return;
    default:
      return;
  }
  // Shared by modes 1 to 3. Hits go in ascending order, so with hits 2, 5 and 9 a flip turns the
  // list 7, 5 into 7, 2, 9.
  for (int32_t recordNo = 1; recordNo <= MaxRecordCount(); ++recordNo) {
    if (!IsIncluded(recordNo)) continue;
    if (mode == 1)
      bookmarks.Append(recordNo);
    else if (mode == 2)
      bookmarks.Flip(recordNo);
    else
      bookmarks.Delete(recordNo);
  }
}
