#pragma once
// The number of rows a data set shows. A filtered or ranged table of 10,000 rows or more
// does not know its count (RecordCount -1): its visible rows are then counted by walking
// them, with the controls disabled and the current row kept.
class TDataSet;

int VisibleRecordCount(TDataSet& dataSet);
