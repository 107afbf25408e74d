/*
 * Stores memo and blob values of varying length as chains of fixed-size blocks; block 0 holds the
 * head of the free list, the last block in use and the block size. The base class does the block,
 * header and free-list work, while the memo and blob classes decide where a value ends and how its
 * bytes lie in a block. Reading a value goes through FollowChain; writing goes through
 * ReplaceValue and AppendBlock, and the header is written last. Work runs inside Guarded, which
 * turns thrown faults into result codes. WorkBlock and TempBlock are shared scratch buffers, so a
 * call can overwrite what an earlier one left there.
 */
#include "engine/storage/datafiles/QdbBlobFile.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

namespace {

// Header fields of block 0.
constexpr size_t kHeadOffset = 0;
constexpr size_t kLastBlockOffset = 4;
constexpr size_t kBlockSizeOffset = 8;
// Fields of a data block.
constexpr size_t kChainOffset = 0;
// In a blob's first block alone, the value's size sits between the chain pointer and the data.
// Later blocks use these four bytes for data.
constexpr size_t kBlobSizeOffset = 4;
constexpr size_t kBlobFirstData = 8;  // data of a blob's first block
constexpr size_t kBlockData = 4;      // data of a memo block and of a blob's later blocks

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kEndOfText = 26;

bool EndsMemo(uint8_t c) { return c == 0 || c == kEndOfText; }

// The characters of a memo block's data area: up to its first 0 or 26 byte.
std::span<const uint8_t> MemoText(std::span<const uint8_t> data) {
  // When neither byte occurs, find_if returns the end and the whole data area is text. WalkChain
  // takes that as the sign that the memo goes on in another block.
  return data.first(size_t(std::find_if(data.begin(), data.end(), EndsMemo) - data.begin()));
}

// Decrypts a block again when the scope ends, whatever happened while it was encrypted.
class TPlainAgain {
public:
  // Build this after the block has been encrypted: the destructor decrypts without checking the
  // state of the bytes. It owns neither the encryption object nor the block, so both must outlive
  // it.
  TPlainAgain(TQdbEncryption* encryption, std::span<uint8_t> block)
      : FEncryption(encryption), FBlock(block) {}
  ~TPlainAgain() {
    if (FEncryption) FEncryption->DecryptBlock(FBlock);
  }
  TPlainAgain(const TPlainAgain&) = delete;
  TPlainAgain& operator=(const TPlainAgain&) = delete;

private:
  TQdbEncryption* FEncryption;
  std::span<uint8_t> FBlock;
};

}  // namespace

// ----- TQdbBlockedBinaryFile -----

TQdbBlockedBinaryFile::TQdbBlockedBinaryFile(std::unique_ptr<TQdbClientStorage> storage)
    : FStorage(std::move(storage)) {}

TQdbBlockedBinaryFile::~TQdbBlockedBinaryFile() {
  // Close can throw, and an exception leaving a destructor would end the program.
  try {
    Close();
  } catch (...) {
    // The storage's handle is gone already: nothing is left to close.
  }
}

// Takes over settings and the damage mark, not the storage, the open state or the block counts.
// The encryption object is shared by pointer, not duplicated.
void TQdbBlockedBinaryFile::Assign(const TQdbBlockedBinaryFile& other) {
  FEncryption = other.FEncryption;
  FFixedBlockSize = other.FFixedBlockSize;
  FBlockSize = other.FBlockSize;
  FDamaged = other.FDamaged;
}

// Runs op and wraps the number it returns. A TFault brings its own code, and Fail has already set
// the text; other exceptions handled here get their text now and yield the caller's code. The
// bad_alloc handler must stand before the one for std::exception, its base class, or it would
// never be reached.
TQdbEngineResult TQdbBlockedBinaryFile::Guarded(TQdbEngineCode code, const std::function<int32_t()>& op) {
  try {
    return TQdbEngineResult::FromNumber(op());
  } catch (const TFault& fault) {
    return fault.Code;
  } catch (const Exception& e) {
    FLastError = Format(u"\"%s\": %s", {FStorage->Name(), e.Message()});
  } catch (const std::bad_alloc&) {
    FLastError = Format(u"\"%s\": out of memory", {FStorage->Name()});
  } catch (const std::exception& e) {
    FLastError = Format(u"\"%s\": %s", {FStorage->Name(), Utf8ToUtf16(e.what())});
  }
  return code;
}

// Does not return, so callers need no return after it. The exception carries just the code; the
// text travels in FLastError.
void TQdbBlockedBinaryFile::Fail(TQdbEngineCode code, const std::u16string& reason) {
  FLastError = Format(u"\"%s\": %s", {FStorage->Name(), reason});
  throw TFault{code};
}

// Marks the file as damaged before failing, so that CheckWritable refuses later changes while
// reads may still be tried. Close and ReadHeader leave the mark standing; NewFile and Empty clear
// it.
void TQdbBlockedBinaryFile::Damage(const std::u16string& reason) {
  FDamaged = true;
  Fail(DamagedCode(), reason);
}

// The weakest of the checks: blocks can be located, though the header's counts may still be wrong.
// Empty and CreateBlockList rely on it to work on files that CheckHeaderSound would refuse.
void TQdbBlockedBinaryFile::CheckBlockSize() {
  if (!IsOpen()) Fail(TQdbEngineCode::ErrorReadingFile, u"the file is not open");
  if (!FBlockSizeUsable) Fail(DamagedCode(), FHeaderFault);
}

void TQdbBlockedBinaryFile::CheckHeaderSound() {
  CheckBlockSize();
  if (!FHeaderSound) Fail(DamagedCode(), FHeaderFault);
}

void TQdbBlockedBinaryFile::CheckWritable() {
  if (!IsOpen()) Fail(TQdbEngineCode::ErrorWritingFile, u"the file is not open");
  if (FDamaged || !FHeaderSound)
    Fail(DamagedCode(), u"the file is damaged and takes no changes until the table is repaired");
  if (FStorage->ReadOnly())
    Fail(TQdbEngineCode::ErrorWritingFile, u"the file is open for reading only");
}

// Reference 0 passes this check, because it stands for an empty value; callers deal with it before
// they read a block.
void TQdbBlockedBinaryFile::CheckValueRef(int32_t blockIdx) {
  CheckHeaderSound();
  if (blockIdx < 0 || blockIdx > FLastBlock)
    Fail(DamagedCode(), Format(u"the value reference %d lies outside the blocks in use (1 to %d)",
                               {blockIdx, FLastBlock}));
}

// Upper bound for the bytes one value can hold, given where data starts in its first block. With
// 512-byte blocks, last block 10 and a file of 5632 bytes, blocks is 10 and a blob can hold 504 +
// 9 * 508 = 5076 bytes.
int64_t TQdbBlockedBinaryFile::ChainCapacity(int32_t firstOffset) const {
  // The blocks in use that the file really has: a header never makes a value larger.
  const int64_t blocks = std::min<int64_t>(FLastBlock, FStorage->Size() / FBlockSize - 1);
  if (blocks < 1) return 0;
  return int64_t(FBlockSize - firstOffset) + (blocks - 1) * (FBlockSize - int32_t(kBlockData));
}

bool TQdbBlockedBinaryFile::IsUsableBlockSize(int32_t blockSize) const {
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) return false;
  try {
    // The storage rejects a page size by throwing; that is turned into an answer here, so that
    // ReadHeader can mark the file instead of failing to open it.
    FStorage->Storage().CheckPageSize(blockSize);
    return true;
  } catch (const EQdbPageManager&) {
    return false;
  }
}

// Two buffers are needed because AppendBlock reads free-list links into TempBlock while the
// caller's data waits in WorkBlock. Both must match the block size, so this runs again whenever
// the header is read.
void TQdbBlockedBinaryFile::AllocateBlocks() {
  FWorkBlock.assign(size_t(FBlockSize), 0);
  FTempBlock.assign(size_t(FBlockSize), 0);
}

// ----- file operations -----

TQdbEngineResult TQdbBlockedBinaryFile::NewFile() {
  Close();
  const TQdbEngineResult result = Guarded(TQdbEngineCode::ErrorWritingFile, [&] {
    // A block size of 0 means that none was chosen. The size must be settled before the storage is
    // created, since it becomes the page size.
    if (FBlockSize == 0) FBlockSize = kDefaultBlockSize;
    if (FBlockSize < kMinBlockSize || FBlockSize > kMaxBlockSize)
      Fail(TQdbEngineCode::ErrorWritingFile,
           Format(u"a block size of %d cannot be used", {FBlockSize}));
    FStorage->SetPageSize(FBlockSize);
    FStorage->NewStorage();
    FPage = FStorage->CreatePageSite();
    FBlockSizeUsable = true;
    FHeaderSound = true;
    FDamaged = false;
    FNextBlock = 1;
    FLastBlock = 0;
    AllocateBlocks();
    // An empty file has no free blocks, so the map is complete without reading anything. Two
    // entries match the FLastBlock + 2 that LoadFreeList would allocate.
    FFreeBlocks.assign(2, false);
    FFreeListLoaded = true;
    WriteHeader();
    return 0;
  });
  if (result.Failed()) Close();
  return result;
}

TQdbEngineResult TQdbBlockedBinaryFile::Open(bool readOnly, bool exclusive) {
  if (IsOpen()) {
    FLastError = Format(u"\"%s\": the file is open already", {FStorage->Name()});
    return TQdbEngineCode::ErrorReadingFile;
  }
  const TQdbEngineResult result = Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    FStorage->Open(readOnly, exclusive);
    FPage = FStorage->CreatePageSite();
    // A damaged header does not throw, so Open still succeeds and Empty can rebuild the file.
    // FLastError then holds the reason, and the checks refuse access to values.
    ReadHeader();
    return 0;
  });
  if (result.Failed()) Close();
  return result;
}

void TQdbBlockedBinaryFile::ReadHeader() {
  FFreeListLoaded = false;
  FHeaderSound = false;
  // Block 0 is read at the storage's current page size first, because the real block size is
  // stored inside it. Once that is known and set, the page is loaded again at the right size.
  FPage->LoadPage(0);
  FNextBlock = FPage->ReadInt32(kHeadOffset);
  FLastBlock = FPage->ReadInt32(kLastBlockOffset);
  // With a fixed block size the stored field is ignored and the size set beforehand stays in
  // force.
  if (!FFixedBlockSize) {
    FBlockSize = FPage->ReadInt32(kBlockSizeOffset);
    if (FBlockSize == 0) FBlockSize = kDefaultBlockSize;
  }
  FBlockSizeUsable = IsUsableBlockSize(FBlockSize);
  if (!FBlockSizeUsable) {
    // The storage keeps its page size; no block is read or written from here on.
    MarkHeaderDamaged(Format(u"the block size %d of the file cannot be used", {FBlockSize}));
    return;
  }
  FStorage->SetPageSize(FBlockSize);
  FPage->LoadPage(0);
  AllocateBlocks();
  const int64_t wholeBlocks = FStorage->Size() / FBlockSize;
  // Block 0 counts as a whole block, so the last block must be smaller than wholeBlocks, while the
  // free head may equal it when nothing is free. A file of 5120 bytes with 512-byte blocks holds
  // blocks 0 to 9: last block 9 and free head 10 are accepted, 10 and 11 are not.
  if (FLastBlock < 0 || FLastBlock >= wholeBlocks || FNextBlock < 1 || wholeBlocks < FNextBlock) {
    // Counts the file cannot hold: chains and sizes cannot be checked against them, so no
    // block is read or written either.
    MarkHeaderDamaged(Format(u"the header names last block %d and free block %d, the file holds %d blocks",
                             {FLastBlock, FNextBlock, wholeBlocks}));
    return;
  }
  FHeaderSound = true;
}

void TQdbBlockedBinaryFile::MarkHeaderDamaged(const std::u16string& reason) {
  FDamaged = true;
  FHeaderFault = reason;
  FLastError = Format(u"\"%s\": %s", {FStorage->Name(), reason});
}

// Writes the counts from memory straight to page 0, without encryption; ReadHeader likewise reads
// them without decrypting.
void TQdbBlockedBinaryFile::WriteHeader() {
  try {
    FPage->InitPage(0);
    FPage->WriteInt32(kHeadOffset, FNextBlock);
    FPage->WriteInt32(kLastBlockOffset, FLastBlock);
    FPage->WriteInt32(kBlockSizeOffset, FBlockSize);
  } catch (const Exception& e) {
    Fail(TQdbEngineCode::ErrorWritingFile, Format(u"writing the header: %s", {e.Message()}));
  }
}

TQdbEngineResult TQdbBlockedBinaryFile::Empty() {
  return Guarded(TQdbEngineCode::ErrorWritingFile, [&] {
    // Emptying rebuilds a file whose header counts are damaged; only the block size must do.
    CheckBlockSize();
    if (FStorage->ReadOnly())
      Fail(TQdbEngineCode::ErrorWritingFile, u"the file is open for reading only");
    // Cuts the file down to block 0 and then clears that page, so no bytes from the old header
    // remain around the three fields.
    FStorage->SetPageCount(1);
    FPage->InitPage(0);
    const std::vector<uint8_t> clear(size_t(FBlockSize), 0);
    FPage->CopyFrom(clear, 0, 0, clear.size());
    FNextBlock = 1;
    FLastBlock = 0;
    FDamaged = false;
    FHeaderSound = true;
    FFreeBlocks.assign(2, false);
    FFreeListLoaded = true;
    WriteHeader();
    return 0;
  });
}

// Lets go of the page site before closing the storage it came from. It may be called on a file
// that is already closed.
void TQdbBlockedBinaryFile::Close() {
  FPage.reset();
  FWorkBlock.clear();
  FTempBlock.clear();
  FFreeBlocks.clear();
  FFreeListLoaded = false;
  FBlockSizeUsable = false;
  FHeaderSound = false;
  if (FStorage->IsOpen()) FStorage->Close();
}

void TQdbBlockedBinaryFile::Flush() { FStorage->Flush(); }

TQdbEngineResult TQdbBlockedBinaryFile::Undo() {
  return Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    FStorage->Undo();
    // The block counts and the free map in memory may describe changes that were just undone, so
    // they are taken from the file again.
    ReadHeader();
    return 0;
  });
}

TQdbEngineResult TQdbBlockedBinaryFile::Update() {
  return Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    FStorage->Invalidate();
    ReadHeader();
    return 0;
  });
}

void TQdbBlockedBinaryFile::UpdateDir() { FStorage->UpdateDir(); }

bool TQdbBlockedBinaryFile::IsOpen() const { return FStorage->IsOpen(); }

int64_t TQdbBlockedBinaryFile::GetFileSize() const { return IsOpen() ? FStorage->Size() : 0; }

// The number of the result is the value's first block in this file, or 0 for an empty value. The
// copy is always a new chain; no old value is released. It passes through memory as a whole, so
// the two files may differ in block size and encryption.
TQdbEngineResult TQdbBlockedBinaryFile::CopyFrom(TQdbBlockedBinaryFile& other, int32_t blockIdx) {
  std::string value;
  const TQdbEngineResult result = other.ReadString(blockIdx, value);
  if (result.Failed()) {
    FLastError = other.LastError();
    return result;
  }
  return WriteString(0, value);
}

// Lists the data blocks in file order, whether in use or free. The result's number is 1 when the
// file has fewer blocks than the header names, otherwise 0.
TQdbEngineResult TQdbBlockedBinaryFile::CreateBlockList(std::vector<TQdbBlockInfo>& blockList,
                                                        int32_t& countBlocks, int32_t& firstFreeBlock) {
  blockList.clear();
  countBlocks = 0;
  firstFreeBlock = FNextBlock;
  const TQdbEngineResult result = Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    CheckBlockSize();
    int64_t count = FStorage->Size() / FBlockSize - 1;
    // One block more than the header names is still listed; beyond that the header's count
    // applies. With last block 10, 11 data blocks give 11 entries and 12 give 10. A negative
    // header count is raised to 0 on the next line.
    if (count > int64_t(FLastBlock) + 1) count = FLastBlock;
    count = std::max<int64_t>(count, 0);
    blockList.reserve(size_t(count));
    for (int32_t n = 1; n <= count; ++n) {
      ReadBlock(n, TempBlock());
      TQdbBlockInfo entry = GetBlockInfo(TempBlock());
      entry.Next = ChainPointer(TempBlock());
      blockList.push_back(entry);
    }
    countBlocks = int32_t(count);
    return count < FLastBlock ? 1 : 0;
  });
  if (result.Failed()) {
    blockList.clear();
    countBlocks = 0;
  }
  return result;
}

// ----- blocks -----

void TQdbBlockedBinaryFile::ReadBlock(int32_t n, std::span<uint8_t> buffer) {
  // Leaves the block decrypted in the buffer, which must hold at least FBlockSize bytes. Block 0
  // is refused because it is the header and is not encrypted.
  CheckBlockSize();
  if (n < 1) Fail(TQdbEngineCode::ErrorReadingFile, Format(u"block %d is not a data block", {n}));
  try {
    FPage->LoadPage(n);
    FPage->CopyTo(0, buffer, 0, size_t(FBlockSize));
  } catch (const Exception& e) {
    Fail(TQdbEngineCode::ErrorReadingFile, Format(u"reading block %d: %s", {n, e.Message()}));
  }
  if (FEncryption) FEncryption->DecryptBlock(buffer);
}

void TQdbBlockedBinaryFile::WriteBlock(int32_t n, std::span<uint8_t> buffer) {
  CheckBlockSize();
  if (n < 1) Fail(TQdbEngineCode::ErrorWritingFile, Format(u"block %d is not a data block", {n}));
  // Encrypts the caller's buffer in place; the guard on the next line restores it, because callers
  // go on using its contents after the write.
  if (FEncryption) FEncryption->EncryptBlock(buffer);
  const TPlainAgain plainAgain(FEncryption, buffer);
  try {
    // A number past the last block in use means a new page, which is initialised instead of
    // loaded. AppendBlock therefore raises FLastBlock only after this call.
    if (n > FLastBlock)
      FPage->InitPage(n);
    else
      FPage->LoadPage(n);
    FPage->CopyFrom(buffer, 0, 0, size_t(FBlockSize));
  } catch (const Exception& e) {
    Fail(TQdbEngineCode::ErrorWritingFile, Format(u"writing block %d: %s", {n, e.Message()}));
  }
}

int32_t TQdbBlockedBinaryFile::ChainPointer(std::span<const uint8_t> block) const {
  return TvnMemory::ReadInt32(block, kChainOffset);
}

// Does nothing until the map is loaded, because LoadFreeList builds it from the file anyway. Once
// loaded, it grows along with appended blocks.
void TQdbBlockedBinaryFile::SetFree(int32_t blockNo, bool free) {
  if (!FFreeListLoaded) return;
  if (size_t(blockNo) >= FFreeBlocks.size()) FFreeBlocks.resize(size_t(blockNo) + 1, false);
  FFreeBlocks[size_t(blockNo)] = free;
}

// Builds a map with one flag per block by following the free list from its head. The list ends
// properly at FLastBlock + 1, the next block to append. The flags also reveal a loop, which would
// otherwise never end. Overwrites TempBlock.
void TQdbBlockedBinaryFile::LoadFreeList() {
  if (FFreeListLoaded) return;
  std::vector<bool> free(size_t(FLastBlock) + 2, false);
  for (int32_t n = FNextBlock; n >= 1 && n <= FLastBlock;) {
    if (free[size_t(n)]) Damage(Format(u"the free list meets block %d twice", {n}));
    free[size_t(n)] = true;
    ReadBlock(n, TempBlock());
    const int32_t next = TvnMemory::ReadInt32(TempBlock(), kChainOffset);
    if (next < 1 || next > FLastBlock + 1)
      Damage(Format(u"free block %d points to block %d outside the blocks 1 to %d",
                    {n, next, FLastBlock + 1}));
    n = next;
  }
  FFreeBlocks = std::move(free);
  FFreeListLoaded = true;
}

// Stores the block and returns its number. Unless it is the last, its chain pointer already names
// the block the next call will take. With last block 5, free head 3 and block 3 pointing to 6, a
// value of three blocks gets 3 (pointing to 6), 6 (pointing to 7) and 7 (pointing to -1). The
// block must not be TempBlock, which is overwritten here.
int32_t TQdbBlockedBinaryFile::AppendBlock(std::span<uint8_t> block, bool last) {
  if (FNextBlock > kMaxBlockNo)
    Fail(TQdbEngineCode::BlobStorageExceedsMaximum,
         Format(u"the next block %d lies beyond the largest block number", {FNextBlock}));
  if (FNextBlock < 0 || FNextBlock > FLastBlock) {
    // No free block: the file grows.
    const int32_t blockNo = FLastBlock + 1;
    if (blockNo > kMaxBlockNo)
      Fail(TQdbEngineCode::BlobStorageExceedsMaximum,
           Format(u"block %d lies beyond the largest block number", {blockNo}));
    TvnMemory::WriteInt32(block, kChainOffset, last ? -1 : blockNo + 1);
    WriteBlock(blockNo, block);
    FLastBlock = blockNo;
    FNextBlock = blockNo + 1;
    SetFree(blockNo, false);
    return blockNo;
  }
  LoadFreeList();
  const int32_t blockNo = FNextBlock;
  ReadBlock(blockNo, TempBlock());
  const int32_t next = TvnMemory::ReadInt32(TempBlock(), kChainOffset);
  if (next < 1 || next > FLastBlock + 1) {
    FNextBlock = FLastBlock + 1;
    Damage(Format(u"free block %d points to block %d outside the blocks 1 to %d",
                  {blockNo, next, FLastBlock + 1}));
  }
  // The chain takes over the free-list link unchanged, since the head moves to that same block
  // below.
  TvnMemory::WriteInt32(block, kChainOffset, last ? -1 : next);
  WriteBlock(blockNo, block);
  SetFree(blockNo, false);
  FNextBlock = next;
  return blockNo;
}

// Reads block after block into buffer until visit returns false, then returns the pointer of the
// last block visited. A chain that ends, leaves the blocks in use or loops while visit still wants
// more counts as damage. The caller checks blockIdx itself, and visit must not use the same buffer
// for other reads.
int32_t TQdbBlockedBinaryFile::FollowChain(int32_t blockIdx, std::span<uint8_t> buffer,
                                           const TBlockVisitor& visit) {
  std::unordered_set<int32_t> met;
  for (int32_t n = blockIdx;;) {
    met.insert(n);
    ReadBlock(n, buffer);
    if (!visit(n, buffer)) return ChainPointer(buffer);
    const int32_t next = ChainPointer(buffer);
    if (next == -1)
      Damage(Format(u"the value at block %d goes on past the end of its chain in block %d",
                    {blockIdx, n}));
    if (next < 1 || next > FLastBlock)
      Damage(Format(u"block %d points to block %d outside the blocks in use (1 to %d)",
                    {n, next, FLastBlock}));
    if (!met.insert(next).second)
      Damage(Format(u"the chain from block %d meets block %d twice", {blockIdx, next}));
    n = next;
  }
}

// From FVersion 5 on, the last block of a value must point to -1; for lower versions the pointer
// is not examined.
void TQdbBlockedBinaryFile::CheckChainEnd(int32_t blockIdx, int32_t lastBlockNo, int32_t pointer) {
  if (FVersion >= 5 && pointer != -1)
    Damage(Format(u"the value at block %d ends in block %d, whose chain goes on to block %d",
                  {blockIdx, lastBlockNo, pointer}));
}

// Puts a whole chain at the front of the free list by rewriting only its last block, because chain
// and free list use the same pointer field. With free head 9, releasing 4, 5, 2 makes block 2
// point to 9 and the head 4. The caller must pass a chain that is not empty and write the header
// afterwards.
TQdbBlockedBinaryFile::TReleasedChain TQdbBlockedBinaryFile::ReleaseBlocks(std::vector<int32_t> chain) {
  LoadFreeList();
  for (const int32_t n : chain)
    if (FFreeBlocks[size_t(n)])
      Damage(Format(u"block %d of the value at block %d is on the free list", {n, chain.front()}));
  // The free list ends one past the last block in use; a head outside it lists nothing more.
  const int32_t oldHead =
      FNextBlock >= 1 && FNextBlock <= FLastBlock + 1 ? FNextBlock : FLastBlock + 1;
  const int32_t tail = chain.back();
  ReadBlock(tail, TempBlock());
  const int32_t tailPointer = TvnMemory::ReadInt32(TempBlock(), kChainOffset);
  TvnMemory::WriteInt32(TempBlock(), kChainOffset, oldHead);
  WriteBlock(tail, TempBlock());
  for (const int32_t n : chain) SetFree(n, true);
  TReleasedChain released{std::move(chain), FNextBlock, tailPointer};
  FNextBlock = released.Blocks.front();
  return released;
}

TQdbEngineResult TQdbBlockedBinaryFile::ReleaseChain(int32_t blockIdx) {
  TReleasedChain released;
  return ReleaseChain(blockIdx, released);
}

TQdbEngineResult TQdbBlockedBinaryFile::ReleaseChain(int32_t blockIdx, TReleasedChain& Released) {
  Released = {};
  return Guarded(TQdbEngineCode::ErrorWritingFile, [&] {
    CheckWritable();
    if (blockIdx <= 0) return 0;
    CheckValueRef(blockIdx);
    TReleasedChain released = ReleaseBlocks(CollectChain(blockIdx));
    WriteHeader();
    // Filled in only once the header is written. After a failure it stays empty, and TakeBackChain
    // then does nothing.
    Released = std::move(released);
    return 0;
  });
}

// Reverses ReleaseChain by restoring the tail's pointer and the old free head. It must come before
// any other change to the file, since a later write could have reused these blocks or moved the
// head. Faults are thrown to the caller, as there is no Guarded here.
void TQdbBlockedBinaryFile::TakeBackChain(const TReleasedChain& Released) {
  if (Released.Blocks.empty()) return;
  const int32_t tail = Released.Blocks.back();
  ReadBlock(tail, TempBlock());
  TvnMemory::WriteInt32(TempBlock(), kChainOffset, Released.TailPointer);
  WriteBlock(tail, TempBlock());
  for (const int32_t n : Released.Blocks) SetFree(n, false);
  FNextBlock = Released.Head;
  WriteHeader();
}

// Writes a new value through writeChain, releases the old one and returns the new first block,
// which the record must then store. The old blocks are not reused for the new value, so the file
// needs room for both for a moment. Must run inside Guarded.
int32_t TQdbBlockedBinaryFile::ReplaceValue(int32_t blockIdx,
                                            const std::function<int32_t()>& writeChain) {
  CheckWritable();
  // The old chain is checked before anything is written and released only after the new
  // value stands: a failure on the way leaves the record's old value whole.
  std::vector<int32_t> oldChain;
  if (blockIdx > 0) {
    CheckValueRef(blockIdx);
    oldChain = CollectChain(blockIdx);
    LoadFreeList();
    for (const int32_t n : oldChain)
      if (FFreeBlocks[size_t(n)])
        Damage(Format(u"block %d of the value at block %d is on the free list", {n, blockIdx}));
  }
  const int32_t savedHead = FNextBlock;
  const int32_t savedLast = FLastBlock;
  int32_t first = 0;
  try {
    first = writeChain();
  } catch (...) {
    // Blocks taken from the free list kept their free-list pointers, appended ones lie past
    // the last block again: the old header describes the file as it was.
    FNextBlock = savedHead;
    FLastBlock = savedLast;
    // The map may already show some blocks as taken, so it is rebuilt from the file at next use.
    FFreeListLoaded = false;
    throw;
  }
  if (!oldChain.empty()) ReleaseBlocks(oldChain);
  WriteHeader();
  return first;
}

// ----- TQdbMemoFile -----

TQdbMemoFile::TQdbMemoFile(std::unique_ptr<TQdbClientStorage> storage)
    : TQdbBlockedBinaryFile(std::move(storage)) {
  SetFixedBlockSize(true);
  SetBlockSize(kMemoBlockSize);
}

// Bits outside kMaxBlockNo are dropped from the pointer, except that -1 must survive as the end
// mark.
int32_t TQdbMemoFile::ChainPointer(std::span<const uint8_t> block) const {
  const int32_t pointer = TQdbBlockedBinaryFile::ChainPointer(block);
  return pointer == -1 ? -1 : pointer & kMaxBlockNo;
}

// A memo stores no length, so its end is found from the text: a block filled to its last byte
// means another follows, and a shorter one is the last. Uses WorkBlock.
int32_t TQdbMemoFile::WalkChain(
    int32_t blockIdx, const std::function<void(int32_t, std::span<const uint8_t>)>& visit) {
  return FollowChain(blockIdx, WorkBlock(), [&](int32_t n, std::span<const uint8_t> block) {
    const std::span<const uint8_t> data = block.subspan(kBlockData);
    const std::span<const uint8_t> text = MemoText(data);
    visit(n, text);
    return text.size() == data.size();
  });
}

std::vector<int32_t> TQdbMemoFile::CollectChain(int32_t blockIdx) {
  std::vector<int32_t> chain;
  const int32_t end =
      WalkChain(blockIdx, [&](int32_t n, std::span<const uint8_t>) { chain.push_back(n); });
  CheckChainEnd(blockIdx, chain.back(), end);
  return chain;
}

TQdbBlockInfo TQdbMemoFile::GetBlockInfo(std::span<const uint8_t> block) const {
  TQdbBlockInfo entry;
  // The size is unknown from a single block; EndFlag tells instead whether the memo ends in it.
  entry.Size = -1;
  const std::span<const uint8_t> data = block.subspan(kBlockData);
  entry.EndFlag = std::any_of(data.begin(), data.end(), EndsMemo);
  return entry;
}

TQdbEngineResult TQdbMemoFile::ReadString(int32_t blockIdx, std::string& s) {
  return ReadMemo(blockIdx, s, -1, false);
}

// Turns each stored CR into CR LF, or into a space with supressCrLf; a stored LF becomes a space.
// A negative maxLen means no limit.
TQdbEngineResult TQdbMemoFile::ReadMemo(int32_t blockIdx, std::string& memo, int32_t maxLen,
                                        bool supressCrLf) {
  memo.clear();
  const size_t limit = maxLen < 0 ? SIZE_MAX : size_t(maxLen);
  const TQdbEngineResult result = Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    if (blockIdx == 0 || limit == 0) return 0;
    CheckValueRef(blockIdx);
    FollowChain(blockIdx, WorkBlock(), [&](int32_t, std::span<const uint8_t> block) {
      for (const uint8_t c : block.subspan(kBlockData)) {
        if (EndsMemo(c) || memo.size() >= limit) return false;
        if (c == kCR && !supressCrLf) {
          // The limit never splits a line end: a stored "a", CR, "b" read with maxLen 2 gives just
          // "a", as the pair would make 3 characters.
          if (memo.size() + 2 > limit) return false;
          memo += "\r\n";
        } else {
          memo += c == kCR || c == kLF ? ' ' : char(c);
        }
      }
      // Stops at a full limit even at the end of a block, so that no further block is read for
      // nothing.
      return memo.size() < limit;
    });
    return 0;
  });
  if (result.Failed()) memo.clear();
  return result;
}

TQdbEngineResult TQdbMemoFile::CalcMemoLength(int32_t blockIdx) {
  return Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    if (blockIdx == 0) return 0;
    CheckValueRef(blockIdx);
    int64_t length = 0;
    WalkChain(blockIdx, [&](int32_t, std::span<const uint8_t> text) {
      // Each CR counts twice, matching what ReadMemo returns without a limit and without
      // supressCrLf: a stored "a", CR, "b" has length 4.
      length += int64_t(text.size()) + std::count(text.begin(), text.end(), kCR);
    });
    if (length > INT32_MAX)
      Fail(TQdbEngineCode::ErrorReadingFile,
           Format(u"the memo at block %d is too long", {blockIdx}));
    return int32_t(length);
  });
}

TQdbEngineResult TQdbMemoFile::WriteString(int32_t blockIdx, std::string_view s) {
  return Guarded(TQdbEngineCode::ErrorWritingFile, [&] {
    // The text as it is stored: each line end one CR, a 0 byte after it. It stops at a 0 or 26
    // character, where reading would stop too, so no block of the chain is out of reach.
    std::string stored;
    stored.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size() && !EndsMemo(uint8_t(s[i])); ++i) {
      // Skips the CR of a CR LF pair; the LF then becomes the single CR. "a\r\nb\nc" is stored as
      // "a\rb\rc", and a lone CR stays as it is.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      stored += s[i] == '\n' ? '\r' : s[i];
    }
    return ReplaceValue(blockIdx, [&]() -> int32_t {
      if (stored.empty()) return 0;
      // The end mark can need a block of its own: with 512-byte blocks, 508 characters fill the
      // first data area and the 0 byte goes into a second block. Without it, reading would try to
      // go on past the chain.
      stored += '\0';
      const std::span<uint8_t> block = WorkBlock();
      const size_t area = block.size() - kBlockData;
      int32_t first = 0;
      for (size_t pos = 0; pos < stored.size(); pos += area) {
        const size_t count = std::min(area, stored.size() - pos);
        std::fill(block.begin(), block.end(), uint8_t(0));
        std::copy_n(stored.begin() + std::ptrdiff_t(pos), count, block.begin() + kBlockData);
        const int32_t n = AppendBlock(block, pos + count == stored.size());
        if (first == 0) first = n;
      }
      return first;
    });
  });
}

// ----- TQdbBlobFile -----

TQdbBlobFile::TQdbBlobFile(std::unique_ptr<TQdbClientStorage> storage)
    : TQdbBlockedBinaryFile(std::move(storage)) {}

TQdbBlockInfo TQdbBlobFile::GetBlockInfo(std::span<const uint8_t> block) const {
  TQdbBlockInfo entry;
  entry.Size = TvnMemory::ReadInt32(block, kBlobSizeOffset);
  return entry;
}

// Checks the stored size before anyone allocates or counts with it, so a damaged field cannot ask
// for more memory than the blocks in use could fill.
int32_t TQdbBlobFile::CheckedSize(int32_t blockIdx, std::span<const uint8_t> firstBlock) {
  const int32_t size = TvnMemory::ReadInt32(firstBlock, kBlobSizeOffset);
  if (size < 0) Damage(Format(u"the value at block %d has the size %d", {blockIdx, size}));
  const int64_t capacity = ChainCapacity(int32_t(kBlobFirstData));
  if (size > capacity)
    Damage(Format(u"the value at block %d claims %d bytes, the blocks in use hold %d",
                  {blockIdx, size, capacity}));
  return size;
}

// Leaves the value's first block in WorkBlock, which ReadBlobType relies on.
int32_t TQdbBlobFile::ReadValueSize(int32_t blockIdx) {
  ReadBlock(blockIdx, WorkBlock());
  return CheckedSize(blockIdx, WorkBlock());
}

std::vector<int32_t> TQdbBlobFile::CollectChain(int32_t blockIdx) {
  std::vector<int32_t> chain;
  int64_t remaining = 0;
  // The stored size decides how many blocks belong to the value. For 1200 bytes in 512-byte
  // blocks, remaining goes from 696 to 188 to -320, so the chain has three blocks. A size of 0
  // still counts the first block.
  const int32_t end = FollowChain(blockIdx, TempBlock(), [&](int32_t n, std::span<const uint8_t> block) {
    if (chain.empty())
      remaining = int64_t(CheckedSize(blockIdx, block)) - (BlockSize() - int64_t(kBlobFirstData));
    else
      remaining -= BlockSize() - int64_t(kBlockData);
    chain.push_back(n);
    return remaining > 0;
  });
  CheckChainEnd(blockIdx, chain.back(), end);
  return chain;
}

TQdbEngineResult TQdbBlobFile::ReadString(int32_t blockIdx, std::string& s) {
  s.clear();
  const TQdbEngineResult result = Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    if (blockIdx == 0) return 0;
    CheckValueRef(blockIdx);
    size_t done = 0;
    bool first = true;
    FollowChain(blockIdx, WorkBlock(), [&](int32_t, std::span<const uint8_t> block) {
      size_t offset = kBlockData;
      if (first) {
        // The string gets its full size from the first block, and the copies then fill it in
        // place. In the last block count is cut to what is missing, so padding is not read.
        s.resize(size_t(CheckedSize(blockIdx, block)));
        offset = kBlobFirstData;
        first = false;
      }
      const size_t count = std::min(block.size() - offset, s.size() - done);
      std::copy_n(block.begin() + std::ptrdiff_t(offset), count, s.begin() + std::ptrdiff_t(done));
      done += count;
      return done < s.size();
    });
    return 0;
  });
  if (result.Failed()) s.clear();
  return result;
}

TQdbEngineResult TQdbBlobFile::CalcBlobLength(int32_t blockIdx) {
  return Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    if (blockIdx == 0) return 0;
    CheckValueRef(blockIdx);
    return ReadValueSize(blockIdx);
  });
}

// The type is the first two data bytes of the value; an empty value or one shorter than two bytes
// gives 0.
int16_t TQdbBlobFile::ReadBlobType(int32_t blockIdx) {
  return int16_t(Guarded(TQdbEngineCode::ErrorReadingFile, [&] {
    if (blockIdx == 0) return 0;
    CheckValueRef(blockIdx);
    if (ReadValueSize(blockIdx) < 2) return 0;
    return int32_t(TvnMemory::ReadInt16(WorkBlock(), kBlobFirstData));
  }).Number());
}

// The data must not lie in WorkBlock or TempBlock, since both are overwritten while it is read. An
// empty value takes no block: the result is 0 and the old chain is still released.
TQdbEngineResult TQdbBlobFile::WriteData(int32_t blockIdx, std::span<const uint8_t> data) {
  return Guarded(TQdbEngineCode::ErrorWritingFile, [&] {
    if (data.size() > size_t(INT32_MAX))
      Fail(TQdbEngineCode::BlobStorageExceedsMaximum,
           Format(u"a value of %d bytes is larger than a blob can be", {(long long)data.size()}));
    return ReplaceValue(blockIdx, [&]() -> int32_t {
      if (data.empty()) return 0;
      const std::span<uint8_t> block = WorkBlock();
      std::fill(block.begin(), block.end(), uint8_t(0));
      TvnMemory::WriteInt32(block, kBlobSizeOffset, int32_t(data.size()));
      size_t offset = kBlobFirstData;
      size_t done = 0;
      int32_t first = 0;
      // With 512-byte blocks, 1200 bytes are split into 504, 508 and 188. AppendBlock fills in the
      // chain pointer, so the data never touches the first four bytes.
      while (done < data.size()) {
        const size_t count = std::min(block.size() - offset, data.size() - done);
        std::copy_n(data.begin() + std::ptrdiff_t(done), count, block.begin() + std::ptrdiff_t(offset));
        done += count;
        const int32_t n = AppendBlock(block, done == data.size());
        if (first == 0) first = n;
        // Clears the size field and old data, so that the unused rest of the last block is stored
        // as zeros.
        std::fill(block.begin(), block.end(), uint8_t(0));
        offset = kBlockData;
      }
      return first;
    });
  });
}

TQdbEngineResult TQdbBlobFile::WriteString(int32_t blockIdx, std::string_view s) {
  return WriteData(blockIdx, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
