// Analysis of a base table: its memo and blob files against the records, its indexes and
// full-text indexes, one report row per finding.
#include "engine/storage/tables/QdbBaseTable.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

int16_t TQdbBaseTable::Check(TQdbRelation*, TQdbProgressFunc) { NotBuiltYet("Check"); }
int16_t TQdbBaseTable::CheckBlockedBinaryFile(TQdbRelation*, int16_t, TQdbBlockedBinaryFile&) { NotBuiltYet("CheckBlockedBinaryFile"); }
void TQdbBaseTable::AddReportRow(TQdbRelation&, TQdbRecordBytes, uint8_t, const std::u16string&, uint8_t, const std::u16string&) { NotBuiltYet("AddReportRow"); }
bool TQdbBaseTable::ReportCheckProgress(TQdbRelation&, TQdbRecordBytes, TQdbProgressFunc, int32_t, int32_t, uint8_t, const std::u16string&) { NotBuiltYet("ReportCheckProgress"); }
