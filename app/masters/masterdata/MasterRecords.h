#pragma once
// The record tables of the master data and the address book as the windows of this folder
// see them: the data module's table component and data source, the name index and its
// field, and the fields in the windows' tab order with the caption shown beside each and
// the entry limit. Every window family of the folder is configured from these descriptions.
#include <string_view>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "platform/widgets/Forms.h"

namespace masters {

struct MasterField {
  std::u16string_view name;
  std::u16string_view caption;
  int maxLength;  // 0: a multi-line memo without a limit
};

struct MasterRecord {
  TQdbTable TDataModule1::*table;
  TDataSource TDataModule1::*source;
  std::u16string_view indexName;  // also the name field
  std::vector<MasterField> fields;

  TQdbTable& Table() const { return DataModule1->*table; }
  TDataSource& Source() const { return DataModule1->*source; }
};

const MasterRecord& Authors();
const MasterRecord& Publishers();
const MasterRecord& Suppliers();
const MasterRecord& AddressBook();

// The record count of a table as the windows' Label2 shows it.
std::u16string CountText(TQdbTable& table);

// The frame every window of the folder has: named after its class (without the "T"), its
// caption, a fixed single border with the system menu and minimise box, centred, hints on.
void SetUpWindow(TForm& form, std::u16string_view className, std::u16string_view caption);

}  // namespace masters
