#pragma once
// TDataModule1: the catalogue's data model. One database component for the directory
// database in the start-up folder, a table component for each of the 21 tables and a data
// source over each, to which every window binds by name; and the rules that hold for every
// window: deletions are confirmed, a book goes with its linked files, the maintenance
// windows show live record counts, the invoice items follow the current invoice where asked,
// and a failed check of the book modification window stops the post.
//
// Members are declared data sources first, tables next, the database last, so the database
// component is destroyed first: it closes the session (and its tables) before anything else.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "platform/dataset/DataSource.h"
#include "platform/rtl/Component.h"

// The filter text that selects the rows of one invoice: SZALL='...' and SZLASZ='...', each
// value between apostrophes with its own apostrophes doubled.
std::u16string InvoiceKeyFilter(std::u16string_view supplier, std::u16string_view invoiceNumber);

// Closes, empties and opens a table again; a failure reopens it (its cursor at the start)
// before it is reported.
void EmptyAndReopen(TQdbTable& table);

class TDataModule1 : public TComponent {
public:
  // Sets the database location to the current folder (DataModuleCreate); opens nothing.
  TDataModule1();
  ~TDataModule1() override;

  TDataSource dsr_T_torzs{this}, dsr_SZ_torzs{this}, dsr_K_data{this}, dsr_Cimtar{this}, dsr_SZLA{this},
      dsr_SZLA_Tet{this}, dsr_SZLA_Tet_Ktars{this}, dsr_SZLA_Tet_Ktars_Tmp{this}, dsr_SZLA_Tet_Tmp{this},
      dsr_K_torzs{this}, dsr_SZ_tmp{this}, dsr_K_data_tmp{this}, dsr_Cimtar_tmp{this}, dsr_KA_torzs{this},
      dsr_Szall_torzs{this}, dsr_K_All{this}, dsr_Irszam{this}, dsr_KA_tmp{this}, dsr_Szall_tmp{this},
      dsr_K_All_tmp{this}, dsr_Stat_tmp{this};
  TQdbTable tbl_T_torzs{this}, tbl_SZ_torzs{this}, tbl_K_data{this}, tbl_Cimtar{this}, tbl_SZLA{this},
      tbl_SZLA_Tet{this}, tbl_SZLA_Tet_Ktars{this}, tbl_SZLA_Tet_Ktars_Tmp{this}, tbl_SZLA_Tet_Tmp{this},
      tbl_K_torzs{this}, tbl_SZ_tmp{this}, tbl_K_data_tmp{this}, tbl_Cimtar_tmp{this}, tbl_KA_torzs{this},
      tbl_Szall_torzs{this}, tbl_K_All{this}, tbl_Irszam{this}, tbl_KA_tmp{this}, tbl_Szall_tmp{this},
      tbl_K_All_tmp{this}, tbl_Stat_tmp{this};
  TQdbDatabase QdbDatabase1{this};

  // 1 while the main window previews an invoice list that prints each invoice's items.
  std::uint8_t v_qr179 = 0;

  // The 21 table components in the order the main window opens them.
  const std::array<TQdbTable*, 21>& Tables() const { return tables_; }

  // ---- event handlers
  void DataModuleCreate(TObject* sender);
  // The delete confirmation of the master tables and the address book.
  void tbl_T_torzsBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  void tbl_K_torzsBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  void tbl_SZ_torzsBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  void tbl_KA_torzsBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  void tbl_SZALL_torzsBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  void tbl_CimtarBeforeDelete(TDataSet* dataSet) { ConfirmDelete(); }
  // Confirmation, then the book's linked files go in the same transaction as the book.
  void tbl_K_dataBeforeDelete(TDataSet* dataSet);
  void tbl_K_dataAfterDelete(TDataSet* dataSet);
  void tbl_K_dataDeleteError(TDataSet* dataSet, EDatabaseError& e, TDataAction& action);
  // Record counts into the maintenance windows' labels.
  void tbl_T_torzsAfterPost(TDataSet* dataSet) { ShowCount(tbl_T_torzs, u"TForm4", u"Label2"); }
  void tbl_T_torzsAfterDelete(TDataSet* dataSet) { ShowCount(tbl_T_torzs, u"TForm4", u"Label2"); }
  void tbl_K_torzsAfterPost(TDataSet* dataSet) { ShowCount(tbl_K_torzs, u"TForm5", u"Label2"); }
  void tbl_K_torzsAfterDelete(TDataSet* dataSet) { ShowCount(tbl_K_torzs, u"TForm5", u"Label2"); }
  void tbl_SZ_torzsAfterDelete(TDataSet* dataSet) { ShowCount(tbl_SZ_torzs, u"TForm148", u"Label2"); }
  void tbl_KA_torzsAfterDelete(TDataSet* dataSet) { ShowCount(tbl_KA_torzs, u"TForm136", u"Label2"); }
  void tbl_Szall_torzsAfterDelete(TDataSet* dataSet) { ShowCount(tbl_Szall_torzs, u"TForm157", u"Label2"); }
  void tbl_CimtarAfterDelete(TDataSet* dataSet) { ShowCount(tbl_Cimtar, u"TForm131", u"Label2"); }
  // The linked-file count of the current book into the book modification or overview window.
  void tbl_K_dataAfterScroll(TDataSet* dataSet);
  // The items of the current invoice while the invoice table view is active or an invoice
  // list is previewed.
  void tbl_SZLAAfterScroll(TDataSet* dataSet);
  // Stops the post after a failed check of the book modification window.
  void tbl_K_dataBeforePost(TDataSet* dataSet);

  std::u16string ClassName() const override { return u"TDataModule1"; }

private:
  static void ConfirmDelete();
  static void ShowCount(TQdbTable& table, std::u16string_view formClass, std::u16string_view label);
  void FilterInvoiceItems(const std::u16string& filter);
  void EndBookDeletion(bool commit);

  std::array<TQdbTable*, 21> tables_{};
  // True while a book deletion runs in the transaction this module started.
  bool bookDeletionTransaction_ = false;
};

extern TDataModule1* DataModule1;

// Runs `bind` on the data module once it exists (at once when it already does): windows are
// made before the data module and bind their data-aware controls to its sources this way.
void WhenDataModuleReady(std::function<void(TDataModule1&)> bind);
