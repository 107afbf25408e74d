#pragma once
// The catalogue as the engine language sees it: the compile environment's catalogue link
// (open relations, their columns and enumeration constants) and the machine's record access
// (the current records of an accessor set's record accessors) over the real catalogue. The
// language services take them as their catalogue adapters; the SQL layer's catalogue
// binding derives from this class and adds the SQL views.
//
// Lifetimes: the link of a catalogue and the record access of an accessor set are made on
// first use and kept until the views go.
#include <map>
#include <memory>

#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplLanguageServices.h"

class TQdbAccessorSet;
class TQdbCatalog;

class TQplCatalogViews : public TQplCatalogAdapters {
public:
  TQplCatalogViews();
  ~TQplCatalogViews() override;

  TQplCatalogLink& CatalogLink(TQdbCatalog& Catalog) override;
  // A column read or written on a relation the set has no accessor for raises EQdbEngine
  // 9999; a column number outside the relation EQdbEngine 50 naming the relation. Records
  // lent by SwitchRecBuffer are copied into the accessor; switching back with the image the
  // loan answered gives the accessor its own buffer again.
  TQplRecordAccess* RecordAccess(TQdbAccessorSet* AccessorSet) override;

  // The catalogue a link of these views stands for; nullptr for another link.
  static TQdbCatalog* CatalogOf(const TQplCatalogLink* Link);

private:
  class TCatalogLink;
  class TRecordAccess;

  std::map<const TQdbCatalog*, std::unique_ptr<TCatalogLink>> FLinks;
  std::map<const TQdbAccessorSet*, std::unique_ptr<TRecordAccess>> FRecords;
};

