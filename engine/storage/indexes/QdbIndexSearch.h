#pragma once
// TQdbIndexSearch: what a search or a step of an index file found. Its tree's answer
// (TQdbTreeFind: found, none, the item not in the tree), or the failure of the file with its
// engine code. The three answers and a failure are kept apart, so that "the item is not in
// the tree" cannot be taken for engine code 1 and no engine failure for one of the answers.
// Four bytes, made and read inline: the searches serve every look-up and join.
#include <cstdint>

#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbEngineCodes.h"
#include "engine/storage/indexes/QdbTreeBase.h"

class TQdbIndexSearch {
public:
  constexpr TQdbIndexSearch(TQdbTreeFind Find) : FFind(Find) {}
  constexpr TQdbIndexSearch(TQdbEngineCode Failure) : FFailed(true), FCode(Failure) {}

  constexpr bool Found() const { return !FFailed && FFind == TQdbTreeFind::Found; }
  constexpr bool None() const { return !FFailed && FFind == TQdbTreeFind::None; }
  constexpr bool NotInTree() const { return !FFailed && FFind == TQdbTreeFind::NotInTree; }
  constexpr bool Failed() const { return FFailed; }
  // The engine code of a failure.
  constexpr TQdbEngineCode Failure() const {
    QDB_ASSERT(FFailed);
    return FCode;
  }

  constexpr bool operator==(const TQdbIndexSearch&) const = default;

private:
  TQdbTreeFind FFind = TQdbTreeFind::None;
  bool FFailed = false;
  TQdbEngineCode FCode{};
};
