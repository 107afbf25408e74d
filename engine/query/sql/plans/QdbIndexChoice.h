#pragma once
// TQdbIndexChoice: an index of a relation as a plan or a result chose it by its number, kept
// with a copy of the definition the index had then. A number names a slot, not an index:
// after the index was dropped, or made anew over other columns or levels (another one may
// take the slot), the number's order and ranges are no longer those chosen, and whoever
// chose it must choose again (Holds).
#include <cstdint>
#include <memory>

class TQdbIndexFile;
class TQdbRelation;
class TQdbSortDef;

class TQdbIndexChoice {
public:
  TQdbIndexChoice();
  ~TQdbIndexChoice();
  TQdbIndexChoice(const TQdbIndexChoice&) = delete;
  TQdbIndexChoice& operator=(const TQdbIndexChoice&) = delete;

  // The choice of Relation's index IndexNo as its definition is now. A negative number, or
  // an index that does not open (its definition comes from its file), is no choice: it
  // holds always. The relation must outlive the choice's use (Forget before it goes).
  void Note(TQdbRelation& Relation, int16_t IndexNo);
  // No choice.
  void Forget();
  // Whether the index at the chosen number has the definition it had when chosen; true
  // without a choice.
  bool Holds();
  // Raises IndexNotFoundOrInvalid (EQdbEngine), naming the chosen index, where it does not
  // hold.
  void RequireHolds();

private:
  TQdbRelation* FRelation = nullptr;
  int16_t FIndexNo = -1;
  std::unique_ptr<TQdbSortDef> FDef;
  // The index file and its change stamp when the definitions were last found equal: while
  // both stay, the file holds the definition it had then (a stamp is new with every
  // definition a file takes), and the check costs no comparison of definitions.
  const TQdbIndexFile* FHeldIndex = nullptr;
  uint64_t FHeldStamp = 0;
};
