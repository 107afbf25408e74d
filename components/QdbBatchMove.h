#pragma once
// TQdbBatchMove: moves records between an engine data set (QdbDataSet) and either a file
// (dBase, delimited text, XML data packet, native table) or another data set of the
// framework (DataSet).
//
// File transfers go through the import and export calls of the flat interface
// (components/exchange/QdbEngExchange.h): Direction bmdExport writes every field of
// QdbDataSet's cursor (column k from field k) to FileName; bmdImport reads the file into
// QdbDataSet's table by Mode, fields taking the file's columns by Mappings ("target=$n",
// the target a field name or "$" and a field number) or, without Mappings, field k column
// k (record-id fields only when RecalcAutoInc is False, so their ids arrive). The XML data
// packet is written only. A failed import raises with the import's error line appended on a
// line of its own ("Erfolgreich importiert: n, Feld: text, Zeile: line"); the rows before
// the failing one stay in the table.
//
// Data-set transfers move records through the framework: export from QdbDataSet to DataSet,
// import from DataSet to QdbDataSet. Modes other than tbmAppend need an engine table as the
// target; tbmCopy creates the target table anew from the source's definitions. Mappings
// lines are "target=source", each a field name or "$" and a field number. The source's
// filter becomes Filter for the run and is restored afterwards, also after a failure; the
// whole source is walked even when it cannot tell its record count. Link columns between
// two engine data sets travel as record ids with AdlBatchMode tamRecordId.
//
// OnProgress gets percentages from 0 to 100 and may stop the run: a stopped export or
// transfer keeps the records moved so far (MovedCount tells how many) and raises nothing; a
// file import runs to its end. One batch move at a time is the current one (the interface's
// progress callback reaches it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/QdbDataSet.h"
#include "components/exchange/QdbExchange.h"
#include "components/exchange/QdbExtTable.h"
#include "platform/rtl/Component.h"

class TDataSet;
class TField;
class TStringList;

enum TBatchMoveDirection : std::uint8_t { bmdImport, bmdExport };
// How link and relation columns are copied between two engine data sets.
enum TQdbAdlBatchMode : std::uint8_t { tamIndication, tamRecordId };

class TQdbBatchMove : public TComponent {
public:
  explicit TQdbBatchMove(TComponent* owner);
  ~TQdbBatchMove() override;

  TQdbDataSet* QdbDataSet() const { return FQdbDataSet; }
  void SetQdbDataSet(TQdbDataSet* value);
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* value);
  std::u16string FileName;
  TQdbTableFormat FileType = tffDBase;
  TQdbCharSet CharSet = tcsAnsi;
  std::uint8_t Quote = 0;
  std::uint8_t Separator = 0;
  TBatchMoveDirection Direction = bmdImport;
  bool RecalcAutoInc = true;
  // The text file has a column-name row.
  bool ColumnNames = false;
  // The condition applied to the source records.
  std::u16string Filter;
  const std::u16string& FilterW() const { return Filter; }
  void SetFilterW(const std::u16string& value) { Filter = value; }
  TStringList& Mappings() { return *FMappings; }
  void SetMappings(const TStringList& value);
  TQdbBatchMode Mode = tbmAppend;
  TQdbAdlBatchMode AdlBatchMode = tamRecordId;
  TQdbProgressEvent OnProgress;

  // Records moved by the last run; a failed file transfer leaves it as it was.
  std::int32_t MovedCount() const { return FMovedCount; }
  // Rows that failed in the last file import.
  std::int32_t ProblemCount() const { return FProblemCount; }

  // Runs the transfer. EDatabaseError for a missing QdbDataSet ("No QarnuDB data set defined
  // for batch move %s."), a QdbDataSet neither open nor with a database, neither FileName nor
  // DataSet, and the other configuration errors; engine failures raise the data set's
  // database exception.
  void Execute();

  // The batch move running now, nullptr when none.
  static TQdbBatchMove* Current();
  // The percentage the progress callback reports for (Achieved, Total): a Total of 0 counts
  // as Achieved, and nothing lies outside 0 to 100.
  static int Percentage(std::int64_t Achieved, std::int64_t Total);

  std::u16string ClassName() const override { return u"TQdbBatchMove"; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  void FileTransfer();
  void ExportToFile(std::int16_t table, int fieldCount);
  void ImportFromFile(std::int16_t table, int fieldCount);
  std::vector<std::int16_t> FileImportColumns(std::int16_t table, int fieldCount);
  void DataSetTransfer();
  // The progress event with a percentage: true when it asks to stop.
  bool Progress(int percent);

  TQdbDataSet* FQdbDataSet = nullptr;
  TDataSet* FDataSet = nullptr;
  std::unique_ptr<TStringList> FMappings;
  std::int32_t FMovedCount = 0;
  std::int32_t FProblemCount = 0;

  friend class TDataSetTransfer;
};
