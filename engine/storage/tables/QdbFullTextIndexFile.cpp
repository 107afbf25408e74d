/*
 * Checks a requested page size and wraps the dictionary relation for the word index behind the
 * table's interface.
 */
#include "engine/storage/tables/QdbFullTextIndexFile.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/fulltext/QdbFullTextDictionary.h"
#include "platform/rtl/Format.h"

void TQdbFullTextIndexFile::SetPageSize(int32_t PageSize) {
  if (PageSize != TQdbFulltextIndex::kPageSize)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel,
                     {FIndex.Name(), Format(u"full-text index pages of %d bytes", {PageSize})});
}

// The new adapter passes into the ownership of FIndex; a null relation hands on an empty pointer
// instead.
void TQdbFullTextIndexFile::SetDictionary(TQdbRelation* Dictionary) {
  FIndex.SetDictionary(Dictionary ? std::make_unique<TQdbRelationDictionary>(*Dictionary) : nullptr);
}
