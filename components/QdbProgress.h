#pragma once
// Progress of long engine operations started by a data set: the engine calls a plain
// progress function with records done and the total; the function finds the data set that
// started the operation in the calling thread's progress table and asks its OnProgress,
// whose Stop answer asks the engine to stop.
#include <cstdint>

class TQdbDataSet;

// done x 100 div total in 64 bits; 100 when the total is 0 or less.
int ProgressPercentage(std::int64_t done, std::int64_t total);

// The engine's progress function over the calling thread's progress table.
std::int16_t QdbProgressCallback(std::int32_t done, std::int32_t total);
// The form that receives the data set itself as its parameter.
std::int16_t QdbProgressCallbackWithParam(std::int32_t done, std::int32_t total, std::intptr_t dataSet);

// Makes a data set the calling thread's progress table for a scope; the previous one comes
// back at its end, also on failure.
class TQdbProgressScope {
public:
  explicit TQdbProgressScope(TQdbDataSet* dataSet);
  ~TQdbProgressScope();
  TQdbProgressScope(const TQdbProgressScope&) = delete;
  TQdbProgressScope& operator=(const TQdbProgressScope&) = delete;

private:
  TQdbDataSet* previous_;
};
