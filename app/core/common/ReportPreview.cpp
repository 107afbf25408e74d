/*
 * Copies one record into a staging table and empties that table once the preview has returned or
 * thrown.
 */
#include "app/core/common/ReportPreview.h"

#include "components/QdbTable.h"
#include "platform/dataset/DataSet.h"
#include "platform/widgets/Forms.h"

void StageCurrentRecord(TDataSet& source, TDataSet& staging) {
  staging.Append();
  try {
    for (TField* field : source.Fields())
      if (TField* target = staging.FindField(field->FieldName())) target->AssignValue(field->AsVariant());
    staging.Post();
  } catch (...) {
    // Drops the half-filled record, so a failed copy does not leave the staging table in the
    // middle of an append.
    staging.Cancel();
    throw;
  }
}

namespace {

void EmptyStaging(TQdbTable& staging) {
  staging.Close();
  staging.EmptyTable();
  staging.Open();
}

}  // namespace

void PreviewStaged(std::u16string_view reportClass, TQdbTable& staging) {
  try {
    Application->ExecuteForm(reportClass);
  } catch (...) {
    EmptyStaging(staging);
    throw;
  }
  EmptyStaging(staging);
}
