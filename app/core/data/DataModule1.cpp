/*
 * Wires the 21 tables, their data sources and the database into one module and carries out the
 * rules attached to their events. The constructor names and links the components and installs the
 * handlers, but leaves the database unconnected. Deleting a book spans several events: the before
 * handler may start a transaction and removes the linked rows, and the after or error handler ends
 * it through EndBookDeletion. Other handlers refresh labels in windows, filter invoice items or
 * stop a post by raising EAbort.
 */
#include "app/core/data/DataModule1.h"

#include <filesystem>

#include "app/core/common/TextUtils.h"
#include "app/core/data/Catalogue.h"
#include "app/core/shell/FormSeam.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

// The constructor does not set this; whoever creates the module assigns it, and
// WhenDataModuleReady waits for that.
TDataModule1* DataModule1 = nullptr;

void EmptyAndReopen(TQdbTable& table) {
  table.Close();
  try {
    table.EmptyTable();
  } catch (...) {
    // The table is opened on the failing path too, so callers get it back open along with the
    // original exception. If this Open throws, its exception is the one that leaves.
    table.Open();
    throw;
  }
  table.Open();
}

std::u16string InvoiceKeyFilter(std::u16string_view supplier, std::u16string_view invoiceNumber) {
  // Supplier D'Or with invoice 12/A gives SZALL='D''Or' and SZLASZ='12/A'.
  return u"SZALL=" + QuotedValue(supplier) + u" and SZLASZ=" + QuotedValue(invoiceNumber);
}

TDataModule1::TDataModule1() : TComponent(nullptr) {
  catalogue::InstallEngineLanguage();
  SetName(u"DataModule1");
  QdbDatabase1.SetName(u"QdbDatabase1");
  // Every table below refers to the database by this name, so the two strings must stay equal.
  QdbDatabase1.SetDatabaseName(u"QdbDatabase1");
  QdbDatabase1.SetDatabaseType(dbtDirectory);
  QdbDatabase1.SetExclusive(false);
  QdbDatabase1.SetReadOnly(false);
  QdbDatabase1.SetIndexPageSize(4096);
  QdbDatabase1.SetBlobBlockSize(512);

  // Position ties three lists together: entry i here, in tables_ and in catalogue::Tables() must
  // mean the same table. Entry 4, for example, is dsr_SZLA and tbl_SZLA. An entry moved in one
  // list alone would give components the wrong table and name.
  const std::array<TDataSource*, 21> sources{
      &dsr_T_torzs, &dsr_SZ_torzs, &dsr_K_data, &dsr_Cimtar, &dsr_SZLA, &dsr_SZLA_Tet, &dsr_SZLA_Tet_Ktars,
      &dsr_SZLA_Tet_Ktars_Tmp, &dsr_SZLA_Tet_Tmp, &dsr_K_torzs, &dsr_SZ_tmp, &dsr_K_data_tmp, &dsr_Cimtar_tmp,
      &dsr_KA_torzs, &dsr_Szall_torzs, &dsr_K_All, &dsr_Irszam, &dsr_KA_tmp, &dsr_Szall_tmp, &dsr_K_All_tmp,
      &dsr_Stat_tmp};
  tables_ = {&tbl_T_torzs, &tbl_SZ_torzs, &tbl_K_data, &tbl_Cimtar, &tbl_SZLA, &tbl_SZLA_Tet, &tbl_SZLA_Tet_Ktars,
             &tbl_SZLA_Tet_Ktars_Tmp, &tbl_SZLA_Tet_Tmp, &tbl_K_torzs, &tbl_SZ_tmp, &tbl_K_data_tmp, &tbl_Cimtar_tmp,
             &tbl_KA_torzs, &tbl_Szall_torzs, &tbl_K_All, &tbl_Irszam, &tbl_KA_tmp, &tbl_Szall_tmp, &tbl_K_All_tmp,
             &tbl_Stat_tmp};
  // The catalogue lists the tables in the same order.
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    const catalogue::Table& table = catalogue::Tables()[i];
    const std::u16string suffix(table.Suffix);
    TQdbTable& component = *tables_[i];
    component.SetName(u"tbl_" + suffix);
    component.SetDatabaseName(u"QdbDatabase1");
    component.SetTableName(std::u16string(table.TableName));
    component.SetIndexName(std::u16string(table.IndexName));
    sources[i]->SetName(u"dsr_" + suffix);
    sources[i]->SetDataSet(&component);
  }
  // Limits tbl_K_All to the rows whose CIM is that of the current book. Deleting a book relies on
  // this, as it removes every row this table shows.
  tbl_K_All.SetMasterSource(&dsr_K_data);
  tbl_K_All.SetMasterFields(u"CIM");

  // Turns a member function into an event closure over this module. The closures hold a plain
  // pointer to it, which suits tables that are its own members.
  auto bind = [this](void (TDataModule1::*handler)(TDataSet*)) {
    return [this, handler](TDataSet* dataSet) { (this->*handler)(dataSet); };
  };
  tbl_T_torzs.BeforeDelete = bind(&TDataModule1::tbl_T_torzsBeforeDelete);
  tbl_K_torzs.BeforeDelete = bind(&TDataModule1::tbl_K_torzsBeforeDelete);
  tbl_SZ_torzs.BeforeDelete = bind(&TDataModule1::tbl_SZ_torzsBeforeDelete);
  tbl_KA_torzs.BeforeDelete = bind(&TDataModule1::tbl_KA_torzsBeforeDelete);
  tbl_Szall_torzs.BeforeDelete = bind(&TDataModule1::tbl_SZALL_torzsBeforeDelete);
  tbl_Cimtar.BeforeDelete = bind(&TDataModule1::tbl_CimtarBeforeDelete);
  tbl_K_data.BeforeDelete = bind(&TDataModule1::tbl_K_dataBeforeDelete);
  tbl_K_data.AfterDelete = bind(&TDataModule1::tbl_K_dataAfterDelete);
  // Takes a lambda of its own because this event passes the error and the action too, which bind
  // does not handle.
  tbl_K_data.OnDeleteError = [this](TDataSet* dataSet, EDatabaseError& e, TDataAction& action) {
    tbl_K_dataDeleteError(dataSet, e, action);
  };
  tbl_T_torzs.AfterPost = bind(&TDataModule1::tbl_T_torzsAfterPost);
  tbl_T_torzs.AfterDelete = bind(&TDataModule1::tbl_T_torzsAfterDelete);
  tbl_K_torzs.AfterPost = bind(&TDataModule1::tbl_K_torzsAfterPost);
  tbl_K_torzs.AfterDelete = bind(&TDataModule1::tbl_K_torzsAfterDelete);
  tbl_SZ_torzs.AfterDelete = bind(&TDataModule1::tbl_SZ_torzsAfterDelete);
  tbl_KA_torzs.AfterDelete = bind(&TDataModule1::tbl_KA_torzsAfterDelete);
  tbl_Szall_torzs.AfterDelete = bind(&TDataModule1::tbl_Szall_torzsAfterDelete);
  tbl_Cimtar.AfterDelete = bind(&TDataModule1::tbl_CimtarAfterDelete);
  tbl_K_data.AfterScroll = bind(&TDataModule1::tbl_K_dataAfterScroll);
  tbl_SZLA.AfterScroll = bind(&TDataModule1::tbl_SZLAAfterScroll);
  tbl_K_data.BeforePost = bind(&TDataModule1::tbl_K_dataBeforePost);

  DataModuleCreate(this);
}

TDataModule1::~TDataModule1() {
  // The session goes first (its tables with it), while every component is still there. A
  // close that could not write everything (a full disk) is shown to the user, not lost in a
  // destructor.
  try {
    QdbDatabase1.SetConnected(false);
  } catch (...) {
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    HandleCurrentException();
  }
}

void TDataModule1::DataModuleCreate(TObject* sender) {
  // The current folder is read once, here; changing it later does not move the database. Trailing
  // slashes are cut, but the length test keeps a bare "/" whole.
  std::u16string folder = Utf8ToUtf16(std::filesystem::current_path().string());
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  QdbDatabase1.SetLocation(folder);
}

void TDataModule1::ConfirmDelete() {
  // Any answer but Yes raises EAbort, which leaves the BeforeDelete event and so cancels the
  // deletion.
  if (Application->MessageBox(u"Biztosan törölhető ?", u"Törlés jóváhagyás:", MB_YESNO | MB_ICONQUESTION) != IDYES)
    throw EAbort(u"Operation aborted");
}

void TDataModule1::ShowCount(TQdbTable& table, std::u16string_view formClass, std::u16string_view label) {
  formseam::SetLabel(formClass, label, DecimalText(table.RecordCount()));
}

void TDataModule1::tbl_K_dataBeforeDelete(TDataSet* dataSet) {
  // Asked first, so that a refusal leaves before a transaction is started or a row is removed.
  ConfirmDelete();
  // The files' rows and the book's record go together or not at all.
  bookDeletionTransaction_ = !QdbDatabase1.InTransaction();
  // When a transaction is already running, the flag stays false and EndBookDeletion does nothing,
  // so committing or rolling back remains with whoever started it.
  if (bookDeletionTransaction_) QdbDatabase1.StartTransaction();
  try {
    // There is no Next in the loop: Delete itself moves the cursor to the following row, and a
    // further step would skip rows.
    tbl_K_All.First();
    while (!tbl_K_All.Eof()) tbl_K_All.Delete();
  } catch (...) {
    EndBookDeletion(false);
    throw;
  }
}

void TDataModule1::tbl_K_dataAfterDelete(TDataSet* dataSet) {
  // The commit comes before the count is shown, so the label changes only once the deletion is
  // final.
  EndBookDeletion(true);
  ShowCount(tbl_K_data, u"TForm12", u"Label2");
}

void TDataModule1::tbl_K_dataDeleteError(TDataSet* dataSet, EDatabaseError& e, TDataAction& action) {
  // The action is left as it came in; this handler only undoes the removal of the linked rows.
  EndBookDeletion(false);
}

void TDataModule1::EndBookDeletion(bool commit) {
  if (!bookDeletionTransaction_) return;
  // Cleared before the transaction is ended, so a repeated call finds nothing to do.
  bookDeletionTransaction_ = false;
  if (commit) {
    QdbDatabase1.Commit();
    return;
  }
  QdbDatabase1.Rollback();
  // The files' rows are back: show them again.
  if (tbl_K_All.Active()) tbl_K_All.Refresh();
}

void TDataModule1::tbl_K_dataAfterScroll(TDataSet* dataSet) {
  if (formseam::IsActive(u"TForm8")) formseam::SetLabel(u"TForm8", u"Label26", DecimalText(tbl_K_All.RecordCount()));
  if (formseam::IsActive(u"TForm14")) formseam::SetLabel(u"TForm14", u"Label26", DecimalText(tbl_K_All.RecordCount()));
}

void TDataModule1::tbl_SZLAAfterScroll(TDataSet* dataSet) {
  const std::u16string filter =
      InvoiceKeyFilter(tbl_SZLA.FieldByName(u"SZALL")->AsString(), tbl_SZLA.FieldByName(u"SZLASZ")->AsString());
  // When neither condition holds, the item tables keep the filter they had. When both hold, the
  // same filter is merely set twice.
  if (formseam::IsActive(u"TForm177")) FilterInvoiceItems(filter);
  if (v_qr179 == 1) FilterInvoiceItems(filter);
}

void TDataModule1::FilterInvoiceItems(const std::u16string& filter) {
  // The filter names SZALL and SZLASZ, so both item tables must have these columns.
  for (TQdbTable* items : {&tbl_SZLA_Tet, &tbl_SZLA_Tet_Ktars}) {
    items->SetFilter(filter);
    items->SetFiltered(true);
  }
}

void TDataModule1::tbl_K_dataBeforePost(TDataSet* dataSet) {
  // The cast gives null when the window is absent or is of another type, and the post then goes
  // through unchecked.
  auto* check = dynamic_cast<TModificationCheckFlag*>(formseam::FormOf(u"TForm8"));
  if (check == nullptr || check->v_hiba != 1) return;
  // Reset before the throw, so one failed check stops one post. The next attempt passes unless the
  // window sets the flag again.
  check->v_hiba = 0;
  throw EAbort(u"Operation aborted");
}

void WhenDataModuleReady(std::function<void(TDataModule1&)> bind) {
  // The callable is moved into the closure because it may run long after this function returns.
  // False tells the application that the module is not there yet, and true that the binding is
  // done. The global is read at each run, not captured.
  Application->AddFixup([bind = std::move(bind)] {
    if (DataModule1 == nullptr) return false;
    bind(*DataModule1);
    return true;
  });
}
