/*
 * Gathers small helpers for the catalogue: name lookup, foreign-key definitions, relation-index
 * sets and vectors, pending blobs and database@server names. Foreign keys hold column names with a
 * leading $ and give them back without it. A relation-index set is a bit map in which member i is
 * bit i mod 8 of byte i div 8; stepping through it reads 64 members at a time. A relation-index
 * vector is a fixed array whose used part ends at the first negative entry.
 */
#include "engine/foundation/support/QdbCommon.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/text/vnCollation.h"

// --- Named definitions ---

int TQdbNamedDefs::FindByName(std::u16string_view name) const {
  // Returns the first match in list order; slots without a definition are passed over.
  for (int i = 0; i < Count(); ++i) {
    const TQdbNamedDef* def = GetNamedDef(i);
    if (def && CompareNamesBuiltIn(def->Name(), name) == 0) return i;
  }
  return -1;
}

void TQdbNamedDefs::DeleteByName(std::u16string_view name) {
  // An unknown name is ignored without an error.
  const int index = FindByName(name);
  if (index >= 0) Delete(index);
}

// --- Foreign keys ---

namespace {
constexpr char16_t kColumnPrefix = u'$';

// Splits the list and joins it again, so each name gets its own prefix: "Id,Name" becomes
// "$Id,$Name".
std::u16string PrefixedCommaText(std::u16string_view storedNames) {
  TStringList names;
  names.SetCommaText(storedNames);
  TStringList prefixed;
  for (int i = 0; i < names.Count(); ++i) prefixed.Add(kColumnPrefix + names.Get(i));
  return prefixed.CommaText();
}
}  // namespace

TQdbForeignKeyDef::TQdbForeignKeyDef(std::u16string name, std::u16string_view columnNames,
                                     std::u16string parentTableName,
                                     std::u16string_view parentColumnNames,
                                     TQdbReferentialAction updateAction,
                                     TQdbReferentialAction deleteAction)
    : TQdbNamedDef(std::move(name)),
      parentTableName_(std::move(parentTableName)),
      updateAction_(updateAction),
      deleteAction_(deleteAction) {
  // The names are taken as they come, so callers must already have added the $ prefix; CreateStr
  // does that for stored names.
  columnNames_.SetCommaText(columnNames);
  parentColumnNames_.SetCommaText(parentColumnNames);
}

std::unique_ptr<TQdbForeignKeyDef> TQdbForeignKeyDef::CreateStr(
    std::u16string name, std::u16string_view columnNames, std::u16string parentTableName,
    std::u16string_view parentColumnNames, TQdbReferentialAction updateAction,
    TQdbReferentialAction deleteAction) {
  return std::make_unique<TQdbForeignKeyDef>(std::move(name), PrefixedCommaText(columnNames),
                                             std::move(parentTableName),
                                             PrefixedCommaText(parentColumnNames), updateAction,
                                             deleteAction);
}

std::unique_ptr<TQdbNamedDef> TQdbForeignKeyDef::Clone() const {
  // Uses the constructor rather than CreateStr, which would put one more $ before each name.
  return std::make_unique<TQdbForeignKeyDef>(Name(), ColumnNamesQdb(), parentTableName_,
                                             ParentColumnNamesQdb(), updateAction_,
                                             deleteAction_);
}

// The reverse of PrefixedCommaText. Just one leading $ is removed, so "$Id" gives "Id" and "$$x"
// gives "$x"; a name without the prefix is kept whole.
std::u16string TQdbForeignKeyDef::StoredForm(const TStringList& names) {
  TStringList stored;
  for (int i = 0; i < names.Count(); ++i) {
    std::u16string name = names.Get(i);
    if (!name.empty() && name[0] == kColumnPrefix) name.erase(0, 1);
    stored.Add(name);
  }
  return stored.CommaText();
}

// --- Relation-index sets ---

namespace {
// Guards the byte index: a number outside 0 to 255 would address a byte outside the set.
bool InSetRange(int idx) { return idx >= 0 && idx <= 255; }
}  // namespace

void RltnIdxSetExclude(TQdbRltnIdxSet& set, int idx) {
  // For idx 10 the mask clears bit 2 of byte 1. An index out of range changes nothing.
  if (InSetRange(idx)) set.Bits[idx / 8] &= static_cast<uint8_t>(~(1u << (idx % 8)));
}

void RltnIdxSetUnion(TQdbRltnIdxSet& set, const TQdbRltnIdxSet& source) {
  for (size_t i = 0; i < set.Bits.size(); ++i) set.Bits[i] |= source.Bits[i];
}

bool RltnIdxSetIsEmpty(const TQdbRltnIdxSet& set) {
  for (uint8_t byte : set.Bits)
    if (byte != 0) return false;
  return true;
}

// Any bit left in a & ~b is a member of a that b lacks. An empty a is therefore a subset of every
// b.
bool RltnIdxSetIsSubset(const TQdbRltnIdxSet& a, const TQdbRltnIdxSet& b) {
  for (size_t i = 0; i < a.Bits.size(); ++i)
    if ((a.Bits[i] & ~b.Bits[i]) != 0) return false;
  return true;
}

void RltnIdxSetClear(TQdbRltnIdxSet& set) { set.Bits.fill(0); }

void RltnIdxSetFill(TQdbRltnIdxSet& set) {
  RltnIdxSetClear(set);
  // Starts at 1, so member 0 is not part of a full set.
  for (int idx = 1; idx <= kMaxRltnIdx; ++idx) RltnIdxSetInclude(set, idx);
}

TQdbRltnIdxSet RltnIdxSetOf(int idx) {
  TQdbRltnIdxSet set;
  RltnIdxSetInclude(set, idx);
  return set;
}

TQdbRltnIdxSet RltnIdxSetComplement(const TQdbRltnIdxSet& set) {
  // Starting from the full set keeps member 0 and members above kMaxRltnIdx out of every
  // complement, whether or not the given set holds them.
  TQdbRltnIdxSet result = AllRltnIdxSet();
  for (size_t i = 0; i < result.Bits.size(); ++i) result.Bits[i] &= ~set.Bits[i];
  return result;
}

const TQdbRltnIdxSet& AllRltnIdxSet() {
  // Built once, on the first call; C++ makes that initialization thread-safe, and later callers
  // share the same constant.
  static const TQdbRltnIdxSet all = [] {
    TQdbRltnIdxSet set;
    RltnIdxSetFill(set);
    return set;
  }();
  return all;
}

namespace {
// Word W (0 to 3) of the set: members 64 W to 64 W + 63 as bits 0 to 63. On a little-endian
// processor the eight bytes are the word as they lie (one load: every loop over a catalogue's
// relations steps through its set here).
uint64_t SetWord(const TQdbRltnIdxSet& set, size_t W) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, set.Bits.data() + W * 8, sizeof(word));
  } else {
    // Byte b moves up by 8 b bits, giving the same member order as the direct load.
    for (size_t b = 0; b < 8; ++b) word |= uint64_t(set.Bits[W * 8 + b]) << (8 * b);
  }
  return word;
}
constexpr size_t kSetWords = sizeof(TQdbRltnIdxSet::Bits) / 8;
}  // namespace

// Gives the smallest member above After, or -1. Start with -1 and pass each answer back in to
// visit the members in ascending order. With {3, 70} and After 3, from is 4, word 0 is masked to
// nothing, and bit 6 of word 1 gives 64 + 6 = 70.
int RltnIdxSetNext(const TQdbRltnIdxSet& set, int After) {
  // Every record a write changes walks the catalogue's relations this way (its foreign-key
  // rules), a step per member.
  const int from = std::max(After + 1, 0);
  // After 255 there is no further word to load.
  if (from >= int(kSetWords * 64)) return -1;
  size_t w = size_t(from / 64);
  // The first word keeps only the bits from `from` on.
  uint64_t bits = SetWord(set, w) & (~uint64_t(0) << (from % 64));
  while (bits == 0) {
    if (++w == kSetWords) return -1;
    bits = SetWord(set, w);
  }
  return int(w * 64) + std::countr_zero(bits);
}

int RltnIdxSetLast(const TQdbRltnIdxSet& set) {
  // Words are taken from the highest down; testing before the decrement stops the unsigned counter
  // at 0. Top bit 6 of word 1 has bit_width 7, so the answer is 64 + 7 - 1 = 70.
  for (size_t w = kSetWords; w-- > 0;)
    if (const uint64_t bits = SetWord(set, w); bits != 0) return int(w * 64) + std::bit_width(bits) - 1;
  return -1;
}

int RltnIdxSetCount(const TQdbRltnIdxSet& set) {
  int count = 0;
  for (uint8_t byte : set.Bits) count += std::popcount(unsigned(byte));
  return count;
}

// --- Relation-index vectors ---

namespace {
// Entries before the first negative one.
int UsedLength(const TQdbRltnIdxVector& vector) {
  int n = 0;
  while (n < kMaxRltnIdx && vector[n] >= 0) ++n;
  return n;
}
}  // namespace

int RltnIdxVectorIndexOf(const TQdbRltnIdxVector& vector, TQdbRltnIdx idx) {
  // Entries behind the first negative one are not searched, even if they hold idx.
  const int used = UsedLength(vector);
  for (int i = 0; i < used; ++i)
    if (vector[i] == idx) return i;
  return -1;
}

void RltnIdxVectorAdd(TQdbRltnIdxVector& vector, int& count, TQdbRltnIdx idx) {
  // Tested before the capacity, so adding an index already present to a full vector does not
  // raise.
  if (RltnIdxVectorIndexOf(vector, idx) >= 0) return;
  if (count < 0 || count >= kMaxRltnIdx) throw ERangeError(u"Range check error");
  // No end mark is written. The search goes by the first negative entry and not by count, so the
  // slots from count on must hold negative values for the two to agree.
  vector[count++] = idx;
}

int RltnIdxVectorLastIn(const TQdbRltnIdxVector& vector, const TQdbRltnIdxSet& set) {
  // Searches backwards and gives a position in the vector, not a relation index. The answer 0
  // stands both for a match at position 0 and for no match.
  for (int i = UsedLength(vector) - 1; i >= 0; --i)
    if (RltnIdxSetContains(set, vector[i])) return i;
  return 0;
}

// --- Pending blobs ---

void ClearBlobDataList(TQdbBlobDataList& list) {
  // Entries are emptied in place, so the list keeps its length.
  for (TQdbBlobData& blob : list) {
    blob.FieldNo = 0;
    blob.AnsiData.clear();
    blob.WideData.clear();
  }
}

// --- database@server names ---

bool IsRemoteDatabaseName(std::u16string_view name) {
  return name.find(u'@') != std::u16string_view::npos;
}

std::u16string ExtractServerName(std::u16string_view name) {
  const size_t at = name.find(u'@');
  // The first @ separates the parts: "a@b@c" has server "b@c" and database "a". A name without @
  // has an empty server name.
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(at + 1));
}

std::u16string ExtractDatabaseName(std::u16string_view name) {
  // Without an @, find gives npos and substr returns the whole name.
  return std::u16string(name.substr(0, name.find(u'@')));
}
