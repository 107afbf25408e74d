/*
 * Both engine callbacks end in one helper, which turns the record counts into a percentage, hands
 * it to the data set's handler and returns 1 when the handler sets its stop flag, otherwise 0. The
 * scope object decides which data set the callback without a parameter reaches on its thread.
 */
#include "components/QdbProgress.h"

#include "components/QdbDataSet.h"

namespace {
thread_local TQdbDataSet* progressTable = nullptr;

std::int16_t Report(TQdbDataSet* dataSet, std::int32_t done, std::int32_t total) {
  if (dataSet == nullptr || !dataSet->OnProgress) return 0;
  bool stop = false;
  dataSet->OnProgress(dataSet, ProgressPercentage(done, total), stop);
  return stop ? 1 : 0;
}
}  // namespace

int ProgressPercentage(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  // Integer division drops the fraction: 2 of 3 gives 200 / 3 = 66.
  return static_cast<int>(done * 100 / total);
}

std::int16_t QdbProgressCallback(std::int32_t done, std::int32_t total) { return Report(progressTable, done, total); }

std::int16_t QdbProgressCallbackWithParam(std::int32_t done, std::int32_t total, std::intptr_t dataSet) {
  return Report(reinterpret_cast<TQdbDataSet*>(dataSet), done, total);
}

TQdbProgressScope::TQdbProgressScope(TQdbDataSet* dataSet) : previous_(progressTable) { progressTable = dataSet; }

TQdbProgressScope::~TQdbProgressScope() { progressTable = previous_; }
