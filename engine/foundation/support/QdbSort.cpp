/*
 * Keeps byte records in linked elements that sit in two chains at once: Next holds insertion order
 * and Rest holds reading order. Appending extends both chains, SortStart relinks Rest alone, and
 * the read functions advance Aktuell along Rest. Freeing follows Next, which sorting leaves
 * untouched. With a stack, each InitSort needs its own ExitSort, since the saved state is popped
 * in reverse order.
 */
#include "engine/foundation/support/QdbSort.h"

#include <cstring>
#include <memory>

#include "engine/foundation/support/QdbStack.h"
#include "platform/rtl/Exceptions.h"

struct TQdbSortElement {
  std::unique_ptr<uint8_t[]> Inhalt;
  uint16_t Size = 0;
  TQdbSortElement* Rest = nullptr;  // next in sorted order
  TQdbSortElement* Next = nullptr;  // next in insertion order
};

namespace {

// Merge sort of a Rest chain: alternate split, sort both halves, merge asking whether the
// second half's head sorts before the first half's.
TQdbSortElement* MergeSort(TQdbSortElement* head, const TQdbSortLess& less, void* z,
                           uint16_t options) {
  if (!head || !head->Rest) return head;
  TQdbSortElement* halves[2] = {nullptr, nullptr};
  TQdbSortElement* tails[2] = {nullptr, nullptr};
  int side = 0;
  // Dealing elements out alternately halves the chain without knowing its length: a, b, c, d
  // becomes a, c and b, d. Each Rest is cleared so both halves end properly.
  for (TQdbSortElement* e = head; e;) {
    TQdbSortElement* next = e->Rest;
    e->Rest = nullptr;
    (tails[side] ? tails[side]->Rest : halves[side]) = e;
    tails[side] = e;
    side ^= 1;
    e = next;
  }
  TQdbSortElement* y = MergeSort(halves[0], less, z, options);
  TQdbSortElement* x = MergeSort(halves[1], less, z, options);
  TQdbSortElement* result = nullptr;
  TQdbSortElement** link = &result;
  while (x && y) {
    bool unique = false;
    // taken is a reference to x or y itself, so advancing it moves the head of the half that
    // supplied the element. A tie takes from y, yet equal elements a, b, c come out as a, c, b
    // because of the alternate split.
    TQdbSortElement*& taken = less(x->Inhalt.get(), y->Inhalt.get(), z, options, unique) ? x : y;
    *link = taken;
    link = &taken->Rest;
    taken = taken->Rest;
  }
  *link = x ? x : y;
  return result;
}

}  // namespace

TQdbSorter::TQdbSorter(TQdbStack* stack) : FStack(stack) { SortVar = &SortList; }

TQdbSorter::~TQdbSorter() { ClearSort(); }

void TQdbSorter::InitSort() {
  if (FStack) {
    // The list is saved by its pointers, so the elements stay where they are and SortList can be
    // reset without freeing them.
    FStack->PushValue(SortList);
    FStack->PushValue(SortVar);
    FStack->PushValue(SortError);
    SortList = SList{};
  } else {
    ClearSort();
  }
  SortVar = &SortList;
  SortError = false;
}

// After a sort the new element goes behind the sorted ones, unsorted until the next SortStart. If
// reading had reached the end, it becomes the next element to read.
void TQdbSorter::Append(TQdbSortElement* element) {
  if (SortList.Last)
    SortList.Last->Next = element;
  else
    SortList.Start = element;
  SortList.Last = element;
  if (SortList.Ende)
    SortList.Ende->Rest = element;
  else
    SortList.Anfang = element;
  SortList.Ende = element;
  if (!SortList.Aktuell) SortList.Aktuell = element;
}

void TQdbSorter::ToSort(const void* v, uint16_t size) {
  auto element = std::make_unique<TQdbSortElement>();
  element->Inhalt = std::make_unique<uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(element->Inhalt.get(), v, size);
  element->Size = size;
  // From here the chains own the element, and ClearSort deletes it.
  Append(element.release());
}

void TQdbSorter::WStrToSort(const std::u16string& wstr) {
  // 32766 characters take 2 + 65532 = 65534 bytes; one more would need 65536, which overflows the
  // 16-bit size.
  if (wstr.size() > 32766) throw EInvalidOperation(u"Sort: text too long for an element");
  const size_t size = 2 + 2 * wstr.size();
  std::unique_ptr<uint8_t[]> bytes = std::make_unique<uint8_t[]>(size);
  bytes[0] = static_cast<uint8_t>(wstr.size());
  bytes[1] = static_cast<uint8_t>(wstr.size() >> 8);
  for (size_t i = 0; i < wstr.size(); ++i) {
    bytes[2 + 2 * i] = static_cast<uint8_t>(wstr[i]);
    bytes[3 + 2 * i] = static_cast<uint8_t>(wstr[i] >> 8);
  }
  ToSort(bytes.get(), static_cast<uint16_t>(size));
}

void TQdbSorter::SortStart(const TQdbSortLess& less, uint16_t options) {
  SortList.Anfang = MergeSort(SortList.Anfang, less, SortVar, options);
  // The merge returns just the head, so the tail is searched again; Append relies on it.
  SortList.Ende = SortList.Anfang;
  while (SortList.Ende && SortList.Ende->Rest) SortList.Ende = SortList.Ende->Rest;
  SortList.Aktuell = SortList.Anfang;
}

int TQdbSorter::FromSort(void* v, uint32_t capacity) {
  TQdbSortElement* e = SortList.Aktuell;
  if (!e) {
    SortError = true;
    return -1;
  }
  if (e->Size > capacity) throw EInvalidOperation(u"Sort: element larger than the buffer");
  if (e->Size) std::memcpy(v, e->Inhalt.get(), e->Size);
  SortList.Aktuell = e->Rest;
  return e->Size;
}

void TQdbSorter::WStrFromSort(std::u16string& wstr) {
  TQdbSortElement* e = SortList.Aktuell;
  if (!e) {
    SortError = true;
    return;
  }
  const uint8_t* bytes = e->Inhalt.get();
  const size_t count = e->Size >= 2 ? size_t{bytes[0]} | size_t{bytes[1]} << 8 : 0;
  // Checked before wstr is resized, so a mismatch leaves both the text and the read position
  // unchanged.
  if (e->Size < 2 || 2 + 2 * count != e->Size)
    throw EInvalidOperation(u"Sort: element is not a counted wide string");
  wstr.resize(count);
  for (size_t i = 0; i < count; ++i)
    wstr[i] = static_cast<char16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
  SortList.Aktuell = e->Rest;
}

void TQdbSorter::ClearSort() {
  for (TQdbSortElement* e = SortList.Start; e;) {
    // Next must be read before the element is deleted.
    TQdbSortElement* next = e->Next;
    delete e;
    e = next;
  }
  SortList = SList{};
  SortError = false;
}

void TQdbSorter::ExitSort() {
  ClearSort();
  if (!FStack) return;
  // Pops mirror the pushes in InitSort, last pushed first.
  FStack->PopValue(SortError);
  FStack->PopValue(SortVar);
  FStack->PopValue(SortList);
}
