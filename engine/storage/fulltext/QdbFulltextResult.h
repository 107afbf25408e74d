#pragma once
// TQdbFulltextResult: the set of records a full-text search found, one bit per record number
// (bit n - 1 stands for record n), with the searched columns and the search text. Record
// numbers below 1 or beyond MaxRecordCount are never hits: adding or removing them changes
// nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/support/QdbCommon.h"

class TQdbBookmarkList;

class TQdbFulltextResult {
public:
  // Empty columns and search text; MaxRecordCount clear bits.
  explicit TQdbFulltextResult(int32_t maxRecordCount);
  TQdbFulltextResult(TQdbColumnNoList columns, std::u16string searchExpression, int32_t maxRecordCount);
  // CreateCopy: columns, search text and hits.
  TQdbFulltextResult(const TQdbFulltextResult& source) = default;
  TQdbFulltextResult& operator=(const TQdbFulltextResult&) = delete;
  std::unique_ptr<TQdbFulltextResult> Clone() const { return std::make_unique<TQdbFulltextResult>(*this); }

  TQdbColumnNoList Columns() const { return columns_; }
  const std::u16string& SearchExpression() const { return searchText_; }
  int32_t MaxRecordCount() const { return static_cast<int32_t>(hitList_.Length()); }
  // Sets the number of records; bits that come new are clear.
  void SetMaxRecordCount(int32_t value);

  void Clear() { hitList_.Clear(); }
  void Fill() { hitList_.Fill(); }
  // Marks recordNo as a hit; the relevance is not kept. Answers 0.
  int32_t AppendReference(int32_t recordNo, int8_t relevance);
  void RemoveReference(int32_t recordNo);
  bool IsIncluded(int32_t recordNo) const;
  int32_t GetRelevance(int32_t index) const { return 0; }

  // Byte-wise set operations over the records both sets have; the rest stays.
  void AndFTResult(const TQdbFulltextResult& other) { TQdbBitArray::AndBitArray(hitList_, other.hitList_); }
  void OrFTResult(const TQdbFulltextResult& other) { TQdbBitArray::OrBitArray(hitList_, other.hitList_); }
  void OrNotFTResult(const TQdbFulltextResult& other) { TQdbBitArray::OrNotBitArray(hitList_, other.hitList_); }
  // AND with a bit array (records the array lacks stay as they are).
  void IntersectWithBitArray(const TQdbBitArray& bits) { TQdbBitArray::AndBitArray(hitList_, bits); }
  // The hits become the set bits of bits (within MaxRecordCount).
  void CopyFromBitArray(const TQdbBitArray& bits);

  // Mode 1: the list becomes the hits in ascending order; 2: flips every hit; 3: deletes every
  // hit; 6: keeps only the listed records that are hits. Any other mode changes nothing.
  void ApplyToBookmarks(TQdbBookmarkList& bookmarks, int16_t mode) const;

private:
  static uint32_t LengthFor(int32_t maxRecordCount);

  TQdbColumnNoList columns_;
  std::u16string searchText_;
  TQdbBitArray hitList_;
};
