#pragma once
// Blob and memo files: a table's long values (memo texts, blobs, wide memos) kept as chains of
// fixed-size blocks beside the data file. The record field holds the number of a chain's first
// block, 0 for no value. Both files are read and written through a client storage of the page
// cache whose page size is the block size.
//
// File layout (little-endian, block n starts at byte n * block size):
//
//   block 0, the header (never encrypted)
//     0  i32  head of the free list: the next block to use; 1 in a new file
//     4  i32  last block in use; 0 in a new file
//     8  i32  block size; 0 is read as 4096 (memo files always use 256)
//   blocks 1 and up (each encrypted as a whole block with the table's encryption)
//     0  i32  chain pointer: the value's next block, -1 in its last block; in a free block the
//             next free block
//     blob, first block of a value:  4 i32 the value's size in bytes, 8.. its first bytes (the
//                                    first two bytes of a value are its blob type)
//     blob, later blocks:            4.. further bytes
//     memo, every block:             4.. 8-bit characters; the text ends at the first 0 (or 26)
//
// A memo keeps each line end (CR LF, a lone LF, a lone CR) as one CR and ends with a 0 byte; a
// memo that fills its last block exactly is followed by a block that holds only the 0. The
// free list is the chain of free blocks from the header's head; its last entry points one past
// the last block in use, where the file grows. A block's chain pointer is set, when it is
// placed, to the block the next placement will take, so consecutive placements form a chain
// without rewriting earlier blocks. Block numbers are limited to 268,435,455 (0x0FFFFFFF); the
// top four bits of a memo's chain pointers are ignored (older files kept flags there).
//
// Files of table level 5 and up release a chain by following its pointers to -1; older files
// by the value's content (a memo ends in its first block that is not full, a blob after its
// size). Files are named by the table: ".qdbm" / ".qdbb" from level 6, ".mmo" / ".blb" before.
//
// Results are 0 (or a block number) for success, else the failure of an engine code:
// ErrorReadingFile, ErrorWritingFile, MemoStorageDamaged, BlobStorageDamaged or
// BlobStorageExceedsMaximum.
// Every block number and length read from the file is checked before it is used, a value's size
// against the blocks the file really has. A header whose block size or counts cannot be right
// marks the file damaged and no block is read or written. A chain that leaves the blocks in
// use, meets a block twice, ends before its value does, or a free list that does so, marks the
// file damaged; a damaged file refuses every write until it is rebuilt.
// LastError tells what the last failure was.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbEngineCodes.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

class TQdbClientStorage;
class TQdbStoragePageSite;
class TQdbEncryption;

// The extension of a table's memo and blob files by table level.
inline const char16_t* QdbMemoFileExtension(int16_t tableLevel) {
  return LevelFeatures(tableLevel).MemoExtension.data();
}
inline const char16_t* QdbBlobFileExtension(int16_t tableLevel) {
  return LevelFeatures(tableLevel).BlobExtension.data();
}

// One entry of the block list (CreateBlockList) for the table analysis.
struct TQdbBlockInfo {
  int32_t Size = 0;        // memo: -1; blob: the block's size field
  int32_t Next = 0;        // the chain pointer
  int32_t Mark = 0;        // free for the analysis' own marks
  int32_t Reserved = 0;
  bool EndFlag = false;    // memo: the block holds a 0 or 26 byte; blob: false
};

// The common base of memo and blob files.
class TQdbBlockedBinaryFile {
public:
  static constexpr int32_t kMaxBlockNo = 0x0FFFFFFF;
  static constexpr int32_t kDefaultBlockSize = 4096;  // for a header block size of 0
  // Smaller blocks cannot hold a blob's first-block fields and its type; larger ones are not
  // written by any version.
  static constexpr int32_t kMinBlockSize = 16;
  static constexpr int32_t kMaxBlockSize = 65768;

  // Takes the storage, which names the file and carries no encryption of its own.
  explicit TQdbBlockedBinaryFile(std::unique_ptr<TQdbClientStorage> storage);
  // Closes the file and frees the storage.
  virtual ~TQdbBlockedBinaryFile();
  TQdbBlockedBinaryFile(const TQdbBlockedBinaryFile&) = delete;
  TQdbBlockedBinaryFile& operator=(const TQdbBlockedBinaryFile&) = delete;

  // Copies encryption, fixed-block-size flag, block size and damaged flag.
  void Assign(const TQdbBlockedBinaryFile& other);

  // Creates the file (emptying an existing one) with the current block size: head 1, last
  // block 0. ErrorWritingFile when the file cannot be created or the block size is not usable.
  TQdbEngineResult NewFile();
  // Opens the file and reads its header; ErrorReadingFile when it cannot be opened or read. A header whose
  // block size is not usable, or whose counts do not fit the file, opens the file damaged:
  // then no block is read or written.
  TQdbEngineResult Open(bool readOnly, bool exclusive);
  // Drops every block: the file shrinks to its header, head 1, last block 0, not damaged.
  TQdbEngineResult Empty();
  // Closes the storage (what was not flushed is lost, as the page cache does).
  void Close();
  // Writes the modified pages; the page cache's exception passes on.
  void Flush();
  // Drops what was not flushed and reads the header again.
  TQdbEngineResult Undo();
  // Reads every page again (another process may have changed the file) and the header too.
  TQdbEngineResult Update();
  void UpdateDir();
  bool IsOpen() const;
  int64_t GetFileSize() const;
  int64_t FileSize() const { return GetFileSize(); }

  // The value at `blockIdx` of `other` (read with its ReadString) written here as a new value:
  // its first block, 0 for an empty value, or the error of the read or the write.
  TQdbEngineResult CopyFrom(TQdbBlockedBinaryFile& other, int32_t blockIdx);

  // One entry per block 1..countBlocks: countBlocks is the whole blocks of the file less the
  // header, cut to the last block in use when it exceeds it by more than one; firstFreeBlock
  // is the head. Succeeds with 1 when fewer blocks are listed than the header's last block,
  // else 0; a read failure empties the list and is returned.
  TQdbEngineResult CreateBlockList(std::vector<TQdbBlockInfo>& blockList, int32_t& countBlocks,
                                   int32_t& firstFreeBlock);

  // Puts the chain of the value at `blockIdx` on the free list and writes the header. Nothing
  // is released when the chain is damaged (the file is then marked so).
  TQdbEngineResult ReleaseChain(int32_t blockIdx);
  // What a release changed, for taking it back: the chain's blocks, the free list's head
  // before it and the chain pointer of the last block that the release overwrote.
  struct TReleasedChain {
    std::vector<int32_t> Blocks;
    int32_t Head = 0;
    int32_t TailPointer = 0;
  };
  // ReleaseChain that keeps in `Released` what it changed (no blocks when nothing was).
  TQdbEngineResult ReleaseChain(int32_t blockIdx, TReleasedChain& Released);
  // Takes back the latest release, whose chain still heads the free list (no block was taken
  // from it since): the blocks hold the value again and the header is as it was before.
  void TakeBackChain(const TReleasedChain& Released);

  // The value at `blockIdx` (0 gives an empty value).
  virtual TQdbEngineResult ReadString(int32_t blockIdx, std::string& s) = 0;
  // Writes `s` as a new value and then releases the value at `blockIdx` (when above 0): the
  // new value's first block, 0 for an empty value, or the error. A failed write leaves the old
  // value in place.
  virtual TQdbEngineResult WriteString(int32_t blockIdx, std::string_view s) = 0;
  // No engine operation calls it; the table analysis examines the block list itself: succeeds.
  virtual TQdbEngineResult Check() = 0;

  TQdbClientStorage& Storage() const { return *FStorage; }
  // The table's encryption object (not owned); nullptr for none.
  TQdbEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TQdbEncryption* value) { FEncryption = value; }
  // When set the block size is not read from the file.
  bool FixedBlockSize() const { return FFixedBlockSize; }
  void SetFixedBlockSize(bool value) { FFixedBlockSize = value; }
  // The block size of the file, or of a new file before NewFile.
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t value) { FBlockSize = value; }
  // The table level: from 5 on, chains are released by their pointers.
  int16_t Version() const { return FVersion; }
  void SetVersion(int16_t value) { FVersion = value; }
  bool Damaged() const { return FDamaged; }
  void SetDamaged(bool value) { FDamaged = value; }
  // Head of the free list and last block in use, as the header holds them.
  int32_t NextBlock() const { return FNextBlock; }
  int32_t LastBlock() const { return FLastBlock; }
  // What the last failure was, for the log and the user.
  const std::u16string& LastError() const { return FLastError; }

protected:
  // Raised inside the file's operations; the public ones answer its code.
  struct TFault {
    TQdbEngineCode Code;
  };
  // Answers whether the value goes on in the block after `blockNo`.
  using TBlockVisitor = std::function<bool(int32_t blockNo, std::span<const uint8_t> block)>;

  // The code of this file's damage: MemoStorageDamaged or BlobStorageDamaged.
  virtual TQdbEngineCode DamagedCode() const = 0;
  // The next block named by a block's chain pointer (-1 for none).
  virtual int32_t ChainPointer(std::span<const uint8_t> block) const;
  // The blocks of the value at `blockIdx` in chain order, found by its content (a memo ends in
  // its first block that is not full, a blob after its size) and checked with CheckChainEnd.
  virtual std::vector<int32_t> CollectChain(int32_t blockIdx) = 0;
  virtual TQdbBlockInfo GetBlockInfo(std::span<const uint8_t> block) const = 0;

  // Marks the file damaged, keeps `reason` as the last error and raises its damage code.
  [[noreturn]] void Damage(const std::u16string& reason);
  // Keeps `reason` and raises `code` without marking the file.
  [[noreturn]] void Fail(TQdbEngineCode code, const std::u16string& reason);
  // Raises the write code of a damaged file.
  void CheckWritable();
  // Raises the damage code (without marking the file) for a value reference outside 0..last
  // block: a record's field, not the file, is then wrong.
  void CheckValueRef(int32_t blockIdx);
  // The data bytes a chain within the blocks in use can hold when its first block keeps
  // `firstOffset` bytes for itself.
  int64_t ChainCapacity(int32_t firstOffset) const;

  // Block `n` into `buffer` (one block), decrypted; a failure raises -2.
  void ReadBlock(int32_t n, std::span<uint8_t> buffer);
  // `buffer` into block `n`, encrypted on the way and left plain; a failure raises -3.
  void WriteBlock(int32_t n, std::span<uint8_t> buffer);
  // Places `block` (its chain pointer set here) on the free list's head block or at the end of
  // the file and answers its number.
  int32_t AppendBlock(std::span<uint8_t> block, bool last);
  // Follows the chain from `blockIdx` (already checked) block by block through `buffer` and
  // answers the chain pointer of the block where `visit` stopped. Every pointer followed must
  // name a block in use not met before; a visitor asking for more after a block whose pointer
  // is -1 meets a value longer than its chain. Each marks damage.
  int32_t FollowChain(int32_t blockIdx, std::span<uint8_t> buffer, const TBlockVisitor& visit);
  // From level 5 on a value's last block points to -1; another pointer there would lead a
  // release into blocks of other values.
  void CheckChainEnd(int32_t blockIdx, int32_t lastBlockNo, int32_t pointer);
  // Writes a new value with `writeChain`, then releases the old chain at `blockIdx`; see
  // WriteString.
  int32_t ReplaceValue(int32_t blockIdx, const std::function<int32_t()>& writeChain);
  void WriteHeader();

  // Runs `op` and answers its result (its number as a result), or the code of a fault (any
  // other exception: `code`).
  TQdbEngineResult Guarded(TQdbEngineCode code, const std::function<int32_t()>& op);

  std::span<uint8_t> WorkBlock() { return FWorkBlock; }
  std::span<uint8_t> TempBlock() { return FTempBlock; }

private:
  void ReadHeader();
  // The header cannot be right: the file is damaged and no value is read or written; `reason`
  // is what every later access answers.
  void MarkHeaderDamaged(const std::u16string& reason);
  // The header's block size is one the storage can page and a block can be laid out in.
  bool IsUsableBlockSize(int32_t blockSize) const;
  void AllocateBlocks();
  // Raises the damage code unless the block size can be paged (blocks can be read and
  // written), or unless also the header's counts fit the file (values can be read and written).
  void CheckBlockSize();
  void CheckHeaderSound();
  // Walks the free list once after the header was read, checking each pointer, and keeps the
  // free blocks; a cycle or a pointer outside the blocks marks damage.
  void LoadFreeList();
  TReleasedChain ReleaseBlocks(std::vector<int32_t> chain);
  void SetFree(int32_t blockNo, bool free);

  std::unique_ptr<TQdbClientStorage> FStorage;
  std::unique_ptr<TQdbStoragePageSite> FPage;
  TQdbEncryption* FEncryption = nullptr;
  bool FFixedBlockSize = false;
  int32_t FBlockSize = 0;
  int16_t FVersion = 6;
  int32_t FNextBlock = 1;
  int32_t FLastBlock = 0;
  bool FDamaged = false;
  bool FBlockSizeUsable = false;  // the storage pages the block size (Empty can rebuild)
  bool FHeaderSound = false;      // the counts fit the file too: values can be read and written
  std::u16string FHeaderFault;    // what is wrong when either is not
  std::vector<uint8_t> FWorkBlock;
  std::vector<uint8_t> FTempBlock;
  std::vector<bool> FFreeBlocks;  // by block number, valid when FFreeListLoaded
  bool FFreeListLoaded = false;
  std::u16string FLastError;
};

// The memo file: 8-bit texts in 256-byte blocks.
class TQdbMemoFile final : public TQdbBlockedBinaryFile {
public:
  static constexpr int32_t kMemoBlockSize = 256;

  explicit TQdbMemoFile(std::unique_ptr<TQdbClientStorage> storage);

  // ReadMemo with no length limit and line ends read as CR LF.
  TQdbEngineResult ReadString(int32_t blockIdx, std::string& s) override;
  // At most `maxLen` characters (all for a negative one). A stored CR is read as CR LF, or as a
  // blank when `supressCrLf`; a stored LF as a blank. A line end that would pass `maxLen` ends
  // the text.
  TQdbEngineResult ReadMemo(int32_t blockIdx, std::string& memo, int32_t maxLen, bool supressCrLf);
  // The length ReadString gives (0 for block 0), or the error.
  TQdbEngineResult CalcMemoLength(int32_t blockIdx);
  // Line ends become one CR each; the text ends at its first 0 or 26 character, as reading does.
  TQdbEngineResult WriteString(int32_t blockIdx, std::string_view s) override;
  TQdbEngineResult Check() override { return TQdbEngineResult::Success(); }

protected:
  TQdbEngineCode DamagedCode() const override { return TQdbEngineCode::MemoStorageDamaged; }
  int32_t ChainPointer(std::span<const uint8_t> block) const override;
  std::vector<int32_t> CollectChain(int32_t blockIdx) override;
  TQdbBlockInfo GetBlockInfo(std::span<const uint8_t> block) const override;

private:
  // Calls `visit` with each block of the memo and the characters it holds, following the chain
  // while a block is full.
  // Answers the chain pointer of the memo's last block.
  int32_t WalkChain(int32_t blockIdx, const std::function<void(int32_t blockNo, std::span<const uint8_t> text)>& visit);
};

// The blob file: byte values with their size, in blocks of the size the file was created with.
class TQdbBlobFile final : public TQdbBlockedBinaryFile {
public:
  explicit TQdbBlobFile(std::unique_ptr<TQdbClientStorage> storage);

  TQdbEngineResult ReadString(int32_t blockIdx, std::string& s) override;
  // The value's size, or the error.
  TQdbEngineResult CalcBlobLength(int32_t blockIdx);
  // The value's first two bytes as a 16-bit number; 0 for a value shorter than 2 bytes.
  int16_t ReadBlobType(int32_t blockIdx);
  TQdbEngineResult WriteData(int32_t blockIdx, std::span<const uint8_t> data);
  TQdbEngineResult WriteString(int32_t blockIdx, std::string_view s) override;
  TQdbEngineResult Check() override { return TQdbEngineResult::Success(); }

protected:
  TQdbEngineCode DamagedCode() const override { return TQdbEngineCode::BlobStorageDamaged; }
  std::vector<int32_t> CollectChain(int32_t blockIdx) override;
  TQdbBlockInfo GetBlockInfo(std::span<const uint8_t> block) const override;

private:
  // The size field of a value's first block, checked against what the blocks in use can hold.
  int32_t CheckedSize(int32_t blockIdx, std::span<const uint8_t> firstBlock);
  // The same with the first block read into the work block.
  int32_t ReadValueSize(int32_t blockIdx);
};
