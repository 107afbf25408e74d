#pragma once
// In-memory sorter of variable-length byte records with a caller-supplied comparison.
//
// Elements are appended with ToSort, sorted with SortStart (a merge sort that relinks the
// elements without copying their bytes) and read back with FromSort. InitSort saves the
// current sort on the work stack (when the sorter has one) and starts an empty one;
// ExitSort frees the current elements and restores the saved sort, so a sort can run inside
// the comparison or the read loop of another. Without a stack, InitSort frees the current
// elements instead of saving them.
#include <cstdint>
#include <functional>
#include <string>

class TQdbStack;

struct TQdbSortElement;

// Asked whether X (an element of the second half) sorts before Y (one of the first half);
// Z is the sorter's SortVar. Unique is an out-argument the sorter ignores.
using TQdbSortLess =
    std::function<bool(const uint8_t* x, const uint8_t* y, void* z, uint16_t options, bool& unique)>;

class TQdbSorter {
public:
  explicit TQdbSorter(TQdbStack* stack = nullptr);
  ~TQdbSorter();
  TQdbSorter(const TQdbSorter&) = delete;
  TQdbSorter& operator=(const TQdbSorter&) = delete;

  void InitSort();
  // SortVar := the address of v.
  void InitSortVar(void* v) { SortVar = v; }
  void ToSort(const void* v, uint16_t size);
  // Appends a 16-bit character count and the UTF-16 code units; a text longer than 32766
  // characters does not fit an element and raises EInvalidOperation.
  void WStrToSort(const std::u16string& wstr);
  void SortStart(const TQdbSortLess& less, uint16_t options);
  // Copies the current element into v (capacity bytes available), answers its size and
  // moves on; at the end sets SortError and answers -1. An element larger than capacity
  // raises EInvalidOperation without moving on.
  int FromSort(void* v, uint32_t capacity);
  // Reads a WStrToSort element; at the end sets SortError and leaves wstr as it was.
  void WStrFromSort(std::u16string& wstr);
  bool SortEmpty() const { return SortList.Aktuell == nullptr; }
  void ToStart() { SortList.Aktuell = SortList.Anfang; }
  void ClearSort();
  void ExitSort();

  // The sort list: first element in insertion order, first in sorted order, next to read,
  // last of the sorted chain; Last is the last element in insertion order.
  struct SList {
    TQdbSortElement* Start = nullptr;
    TQdbSortElement* Anfang = nullptr;
    TQdbSortElement* Aktuell = nullptr;
    TQdbSortElement* Ende = nullptr;
    TQdbSortElement* Last = nullptr;
  };

  SList SortList;
  void* SortVar = nullptr;
  bool SortError = false;
  int32_t SortReserve = 20000;

private:
  void Append(TQdbSortElement* element);

  TQdbStack* FStack;
};
