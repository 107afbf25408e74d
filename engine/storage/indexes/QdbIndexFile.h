#pragma once
// TQdbIndexFile: one index of a relation. A file in the relation's storage holding a B-tree
// (QdbBTree.h) or a B+-tree (QdbBPlusTree.h) of index items (QdbSortDef.h: the record number
// followed by the key) together with the index's sort definition. The owning relation creates
// it, names it, sets its kind and its item comparison, opens it lazily and routes its errors.
// Navigation keeps the system's names: Erster_Index first, Letzter_Index last,
// Naechster_Index next, Vorheriger_Index previous, Suche_Index search, Add_Index insert,
// Loesche_Index delete.
//
// Page 0 (little-endian, unaligned):
//   0  u32  magic: 0xA66678C9 B+-tree file, 0x00E537AF B-tree file; absent in files created
//           for table level 3 and below
//   4  u16  the table level the file was created for (absent without magic)
//   T  H    tree header (T = 6 with a magic, 0 without; H the tree's header size)
//   O = T + H: definition block.
// A new file gets a B+-tree when it is created for level 6 or above with a variable-size
// definition, else a B-tree (with the B-tree magic from level 4). Reading knows the kind by
// the magic alone; a file with neither magic is a B-tree at offset 0 of the table's level
// when that is 3 or below, else of version 1.
//
// Definition block, level 4 and above (offsets from O):
//   0  i32  item count            4  u8  rebuild flag     5  u8  calculated flag
//   6  u8   unique flag           7  i16 level count (1 for a calculated key, at most 256)
//   9  column levels, 5 bytes each: i16 column number (bit 15 set: descending), i16 level
//      size, u8 column type;
//      or for a calculated key: u8 result column type, i16 result size at 10, i16 source
//      length N (characters, at most 255) at 12, N UTF-16 characters from 14 (from level 5
//      an engine-language source has a leading "@")
//   then i16 item size.
// Definition block, below level 4: bytes 0 to 49 the 50-byte sort vector (QdbSortDef.h),
// byte 50 the rebuild flag, i32 item count at 51, the item size at 55 (written as 32 bits,
// read as 16 bits).
// The rebuild flag (0 in every file written before it existed) is 1 while the items may no
// longer match the records: a deletion found no item for its key, or a bulk build failed
// after the index was emptied. A bulk build that completes and emptying clear it.
//
// Page size: a B-tree's comes from the expected item count (QdbBTree.h); a B+-tree takes the
// smallest of 4096, 8192, 16384 and 32768 whose pages hold its largest item (8184 bytes at
// most); both trees store it in their header. A definition whose items no page can hold is
// refused before any file is made (error 11).
//
// Errors: the file records nothing itself except in BulkInsert; it calls OnError (by default
// the session's last error) with 4 cannot create, 10 cannot close, 11 item too large,
// 28 inconsistent file, 37 file not found, 58 a file name the file system cannot store
// (named), 90 cannot write, 91 cannot read, and answers the code's failure (the searches as
// a TQdbIndexSearch, beside their tree's answers). A file that cannot be opened is marked
// lost: the owner reports 95 for it until it is dropped. Damage in the bytes of a file
// surfaces as one of these codes, never as a read outside a page.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/indexes/QdbIndexSearch.h"
#include "engine/storage/indexes/QdbTreeBase.h"

class TQdbClientStorage;
class TQdbEncryption;
class TQdbServices;
class TQdbStoragePageSite;

// Kinds of index by their names. Adl (record-id and link indexes) and Constraint (primary,
// unique and foreign-key indexes) are the automatic indexes the engine keeps by itself.
enum TQdbIndexKind : uint8_t { tikUnknown, tikUser, tikTemporary, tikAdl, tikConstraint };

// The progress callback of long operations: Done of Total; an answer of 1 asks the
// operation to stop.
using TQdbProgressFunc = int16_t (*)(int32_t Done, int32_t Total);

// Records an engine error with one argument (a name) for the owner.
using TQdbErrorFunction = std::function<void(TQdbEngineCode Code, const std::u16string& Arg)>;

// Delivers the next item of a bulk build into Item (the item size) and its used size; false
// when there is none left.
using TQdbGetIndexItemFunc = std::function<bool(TQdbLongIndexInfo Item, int32_t& ItemSize)>;

// An owner's order of the items compiled from the index's definition: what its comparison
// reads once rather than at every comparison (a relation's key levels: types, null
// indicators, sizes, collations). The index file compiles it again whenever its definition
// changes (a new file, an opened one, a definition given) and hands it to its tree as the
// comparison's parameter; the definition outlives the compiled order's use.
class TQdbCompiledOrder {
public:
  virtual ~TQdbCompiledOrder() = default;
  virtual void Compile(const TQdbSortDef& Def) = 0;
  // The order as ranks of one number where it is such an order (Active), as the last Compile
  // found it: the file's B-tree searches its pages so.
  const TQdbNumberOrder& NumberOrder() const { return FNumberOrder; }

protected:
  TQdbNumberOrder FNumberOrder;
};

// FileName without an extension ".ind" or ".qdbi" (any letter case); other extensions stay.
std::u16string StripIndexExtension(std::u16string_view FileName);

class TQdbIndexFile {
public:
  static constexpr uint32_t kBPlusMagic = 0xA66678C9;
  static constexpr uint32_t kBTreeMagic = 0x00E537AF;
  static constexpr int kWorkInfoCount = 5;

  // No definition and no tree yet; Version is the table level. The storage (closed, in the
  // file system of the index's kind) is owned.
  TQdbIndexFile(TQdbServices* Services, int16_t Version,
                std::unique_ptr<TQdbClientStorage> Storage);
  ~TQdbIndexFile();
  TQdbIndexFile(const TQdbIndexFile&) = delete;
  TQdbIndexFile& operator=(const TQdbIndexFile&) = delete;

  // TooManyIndexLevels for more than 10 levels below version 4 or more than 256 levels; else
  // takes the definition over.
  TQdbEngineResult SetIndexDefinition(std::unique_ptr<TQdbSortDef> IndexDef);
  // Creates the file with the tree of the definition's kind and writes page 0. PageSize is
  // the B-tree's; a B+-tree chooses its own. InvalidTableOrIndexName when the file system
  // cannot store the file's name and IndexDataTooLarge when no page holds the items (no file
  // is made in either case), CannotInsertIntoIndex when creating fails.
  TQdbEngineResult NewStorage(int16_t Version, int32_t PageSize);
  // Opens the file and reads its definition: FileNotFoundOrAccessDenied when it does not
  // exist, InconsistentIndexDefinition when it cannot be read or is inconsistent (both mark
  // the index lost), NoWriteAccess when the file refuses the access asked for (read-only, or
  // held exclusively elsewhere: AccessRefused, not lost).
  TQdbEngineResult Open();
  // Frees the work buffers and the tree and closes the storage; ErrorClosingFile when that
  // fails. Never open afterwards. The definition stays, so that a missing file can be built
  // again.
  TQdbEngineResult Close();
  // Empties the tree; the item count becomes 0 and the rebuild flag falls.
  void Clear_Index();
  // Inserts an item (its used bytes: 4 plus the key length): 1 when the tree stored it and
  // the stored count grew, 0 when it did not (a B-tree ignores an equal one; an item kept
  // for a deferred insert is not stored yet). ErrorWritingIndex on failure.
  TQdbEngineResult Add_Index(PQdbLongIndexInfo Item);
  // Add_Index for an index whose keys must be unique (TQdbTreeBase::InsertUnlessKeyMet):
  // 1 when the item was stored; 0, nothing changed, when the tree met a key equal to the
  // item's on the way to its place, and always while items are put off
  // (BeginDeferredInsert): the caller then looks the key up itself. ErrorWritingIndex on
  // failure.
  TQdbEngineResult AddUnlessKeyMet(PQdbLongIndexInfo Item);
  // Deletes the item equal to Key: 1 when one was deleted and the count fell. A key the tree
  // does not hold raises the rebuild flag (the index missed an item) and answers 0: the
  // record change goes on. ErrorWritingIndex on failure.
  TQdbEngineResult Loesche_Index(PQdbLongIndexInfo Key);
  // Loesche_Index of Key, putting Item in with the same descent where it sorts between two
  // items left on Key's leaf or the separators above it (TQdbTreeBase::Replace), and always
  // in Key's place, compared with no neighbour, when Item holds Key's key under another
  // record number in a unique index of the relation's order (ReplaceInPlace): 2 when Item
  // took Key's place, 1 when only Key went (Add_Index Item), 0 when Key was not there (the
  // rebuild flag raised, as Loesche_Index does; Add_Index Item). ErrorWritingIndex on failure.
  TQdbEngineResult Replace_Index(PQdbLongIndexInfo Key, PQdbLongIndexInfo Item);
  // The tree's Find, FindNext, FindPrev, FindLast on Key (the found item copied into it):
  // found, none, (next, previous) Key not in the tree, or failed with ErrorReadingIndex.
  TQdbIndexSearch Suche_Index(TQdbLongIndexInfo Key);
  // After a Suche_Index that found an item, and before any other call on the file: what the
  // search's own comparisons tell of the item found against Key (TQdbTreeBase::FoundKey).
  TQdbFoundKey FoundKey() const { return FTree ? FTree->FoundKey() : TQdbFoundKey::Unknown; }
  TQdbIndexSearch Naechster_Index(TQdbLongIndexInfo Key);
  // Naechster_Index, and when found the items after the one found that the tree hands over
  // at little cost (FindNextRun) in Following, Count of them.
  TQdbIndexSearch NextIndexRun(TQdbLongIndexInfo Key, TQdbLongIndexInfo Following, int32_t& Count);
  // A stamp that the items of this file object got with their last change (an item added or
  // deleted, the tree made, opened, cleared, filled, closed or its unwritten changes
  // dropped), unique among all index files: a reader that remembers items knows them for the
  // file's as long as the file and its stamp are the same.
  uint64_t ChangeStamp() const { return FChangeStamp; }
  TQdbIndexSearch Vorheriger_Index(TQdbLongIndexInfo Key);
  TQdbIndexSearch Letzter_Index(TQdbLongIndexInfo Key);
  // The first item: found, none, or failed with ErrorReadingIndex.
  TQdbIndexSearch Erster_Index(TQdbLongIndexInfo Key);
  // Inserts the items GetIndexItem delivers until it answers false; the progress function
  // hears (0, Count), every 1000 items, and (Count, Count). An engine error is recorded as
  // the session's last error and answered; any other exception records error 52. A build
  // that completes clears the rebuild flag, a failed one raises it.
  TQdbEngineResult BulkInsert(int32_t Count, const TQdbGetIndexItemFunc& GetIndexItem,
                     TQdbProgressFunc ProgressFunc);
  // Deferred insertion, for a bulk build of items that arrive out of key order: after
  // BeginDeferredInsert, Add_Index keeps each item instead of inserting it. Nothing else may
  // change the tree meanwhile, searches do not see the kept items, and the caller answers for
  // unique keys; the rebuild flag stands until the kept items are written.
  // EndDeferredInsert ends the deferral and answers the kept items sorted by the index's
  // comparison.
  void BeginDeferredInsert();
  std::vector<std::vector<uint8_t>> EndDeferredInsert();
  bool Deferring() const { return FDeferring; }
  // Walks every item: the count and how many are out of order. Damage raises EQdbEngine.
  void Check(int64_t& ItemCount, int64_t& WrongSortCount);
  // Writes the modified pages (nothing when read-only); ErrorWritingIndex on failure.
  TQdbEngineResult Flush();
  void Undo();
  void Update();
  void UpdateDir();

  void SetUnique(bool Value);
  void SetPrimary(bool Value);
  // Work item buffer Index (0 to 4) of the item size, kept until Close.
  TQdbLongIndexInfo GetWorkInfo(int Index);
  // A new item buffer of the item size.
  std::vector<uint8_t> CreateLongIndexInfo() const;
  // The B-tree's page size for the item size and about Capacity items.
  int32_t CalcPageSizeForCapacity(int32_t Capacity) const;
  // StripIndexExtension(Name) equals the index name (built-in comparison).
  bool IsSameName(std::u16string_view Name) const;
  // The same for a name whose extension is taken off already (a search over many indexes).
  bool HasBareName(std::u16string_view BareName) const;

  TQdbIndexKind Kind() const { return FKind; }
  void SetKind(TQdbIndexKind Kind) { FKind = Kind; }
  int16_t Version() const { return FVersion; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Name) { FName = std::move(Name); }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(std::u16string FileName) { FFileName = std::move(FileName); }
  TQdbSortDef* IndexDef() const { return FIndexDef.get(); }
  // Whether the file's comparison is its relation's index order (see SetCompareFunction).
  bool IsIndexOrder() const { return FIsIndexOrder; }
  // X before Y as the file's tree compares items (its comparison, given its compiled order):
  // equal keys clear Unique. Needs a comparison set.
  bool ItemLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique) const {
    return FCompareFunction(X, Y, Unique, 0, CompareParam(FIndexDef.get()));
  }
  // The file's order as the ranks of one number level where its comparison is its relation's
  // index order of such a level (the order its B-tree searches by, TQdbNumberOrder): two items
  // then compare by their ranks alone. nullptr for any other order.
  const TQdbNumberOrder* RankedOrder() const {
    return FIsIndexOrder && FCompiledOrder && FCompiledOrder->NumberOrder().Active ? &FCompiledOrder->NumberOrder()
                                                                                   : nullptr;
  }
  TQdbClientStorage& Storage() const { return *FStorage; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  void SetOnError(TQdbErrorFunction OnError) { FOnError = std::move(OnError); }
  // IsIndexOrder: the comparison is a relation's index order (TQdbRelation::IndexLess: the
  // keys by the bytes their levels use, equal keys by record number), which lets a B+-tree
  // step from a found item with fewer comparisons (TQdbBPlusTree::SetStoredBytesDecide).
  // The comparison is given Order where there is one, else the definition; trees made
  // afterwards use it.
  void SetCompareFunction(TVglFun CompareFunction, bool IsIndexOrder = false,
                          std::unique_ptr<TQdbCompiledOrder> Order = nullptr);
  TQdbEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TQdbEncryption* Encryption) { FEncryption = Encryption; }
  bool IsPrimaryKey() const { return FIsPrimary; }
  bool MustBeUnique() const { return Unique() || FIsPrimary; }
  bool Unique() const { return FIndexDef && FIndexDef->IsUnique; }
  int32_t ItemCount();
  // The rebuild flag of an open file (false while closed); setting it writes page 0 unless
  // the file is read-only.
  bool NeedsRebuild();
  void SetNeedsRebuild(bool Value);
  bool Calculated() const { return IsOpen && FIndexDef && FIndexDef->IsCalculated; }
  bool IsAutomatic() const { return FKind == tikAdl || FKind == tikConstraint; }
  int32_t IndSize() const { return FIndexDef ? FIndexDef->FSize : 0; }
  // The tree while open (nullptr otherwise).
  TQdbTreeBase* Tree() const { return FTree.get(); }

  // Written on the session's thread, read by the unlock thread's flush as well.
  std::atomic<bool> IsOpen = false;
  bool IsLost = false;
  // The last Open failed because the file refused the access: the index is sound.
  bool AccessRefused() const { return FAccessRefused; }

private:
  bool IsBPlus() const;
  // The tree object for a kind, version and header offset.
  std::unique_ptr<TQdbTreeBase> MakeTree(bool BPlus, uint16_t Version, int16_t Offset);
  // Page size of a new file; 0 when no page takes the items.
  int32_t ChoosePageSize(bool BPlus, int32_t PageSize) const;
  void ComputeOffsets();
  void WriteDefinition();
  void ReadDefinition(TQdbSortDef& Def);
  void SetItemCount(int32_t Count);
  size_t RebuildFlagOffset() const;
  // Raises the rebuild flag after a failed build; a failure to write it changes nothing more.
  void MarkIncomplete() noexcept;
  // Op's result; any exception it raises becomes Fail (Code), answered as Op answers (an
  // engine result or a search).
  template <class Operation>
  auto Guarded(TQdbEngineCode Code, Operation Op) -> decltype(Op());
  // Calls OnError (or records the error in the services) and answers Code's failure.
  TQdbEngineResult Fail(TQdbEngineCode Code, const std::u16string& Arg);
  // A copy of the caller's item in a buffer of the file's own: the trees read their argument
  // while they write the result into the caller's buffer.
  PQdbLongIndexInfo Copy(PQdbLongIndexInfo Key);
  // What the comparison is given besides the items: the compiled order, else the definition.
  const void* CompareParam(const TQdbSortDef* Def) const {
    return FCompiledOrder ? static_cast<const void*>(FCompiledOrder.get()) : Def;
  }
  // Drops the tree, the page view and the storage after a failure.
  void Release();

  TQdbServices* FServices;
  TQdbIndexKind FKind = tikUnknown;
  int16_t FVersion;
  std::unique_ptr<TQdbSortDef> FIndexDef;
  std::array<std::vector<uint8_t>, kWorkInfoCount> FWorkInfos;
  int32_t FDefinitionOffset = 0;
  int32_t FItemCountOffset = 0;
  std::u16string FName;
  std::u16string FFileName;
  bool FAccessRefused = false;
  std::unique_ptr<TQdbClientStorage> FStorage;
  std::unique_ptr<TQdbStoragePageSite> FPageSite;
  bool FReadOnly = false;
  bool FExclusive = false;
  TQdbErrorFunction FOnError;
  TVglFun FCompareFunction = nullptr;
  bool FIsIndexOrder = false;
  std::unique_ptr<TQdbCompiledOrder> FCompiledOrder;
  TQdbEncryption* FEncryption = nullptr;
  bool FIsPrimary = false;
  std::unique_ptr<TQdbTreeBase> FTree;
  std::vector<uint8_t> FSearchCopy;
  uint64_t FChangeStamp = 0;
  bool FDeferring = false;
  std::vector<std::vector<uint8_t>> FDeferred;
  void NoteChange();
  // Whether Item sorts exactly where Key does in this index: Key's key bytes under another
  // record number, in a unique index of the relation's order.
  bool KeepsPlace(PQdbLongIndexInfo Key, PQdbLongIndexInfo Item) const;
};
