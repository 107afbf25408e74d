#pragma once
// The print path of one record: the record is copied into its print staging table, the
// report template over that table is previewed (through the class-name seam: the template's
// entry point), and the staging table is emptied afterwards whatever happened, the
// preview's failure too, so it never keeps more than the record being printed.
//
//   StageCurrentRecord(DataModule1->tbl_KA_torzs, DataModule1->tbl_KA_tmp);
//   PreviewStaged(u"TQuickReport65", DataModule1->tbl_KA_tmp);
#include <string_view>

class TDataSet;
class TQdbTable;

// Appends a record to the staging table with the values of the source's current record,
// field by field where the staging table has a field of the same name, and posts it.
void StageCurrentRecord(TDataSet& source, TDataSet& staging);
// Previews the registered report template, then closes, empties and opens the staging
// table; what the preview raised reaches the caller after that.
void PreviewStaged(std::u16string_view reportClass, TQdbTable& staging);
