#pragma once
// A growable bit set for record sets (filters, full-text hits). Bit i lives in byte i div 8
// at value 1 shl (i mod 8). Every bit at and above Length is kept clear, whatever operation
// ran (Fill, the set operations, a shrinking SetLength), so nBits counts exactly the set bits
// below Length.
#include <cstdint>
#include <memory>
#include <vector>

class TQdbBitArray {
public:
  // (length + 7) div 8 bytes, all bits clear.
  TQdbBitArray(uint32_t length, bool autoGrow);
  // CreateCopy: same length, growth and bits.
  TQdbBitArray(const TQdbBitArray& source) = default;
  TQdbBitArray& operator=(const TQdbBitArray&) = delete;
  std::unique_ptr<TQdbBitArray> Clone() const { return std::make_unique<TQdbBitArray>(*this); }

  // Index at or above Length: an auto-growing array grows to twice its length or index + 1,
  // whichever is larger; any other raises ERangeError and changes nothing.
  void SetBit(uint32_t index) { AssignBit(index, true); }
  void ResetBit(uint32_t index) { AssignBit(index, false); }
  void AssignBit(uint32_t index, bool value);
  // False for an index beyond the allocated bytes.
  bool TestBit(uint32_t index) const {
    return index / 8 < data_.size() && (data_[index / 8] >> (index % 8) & 1);
  }
  bool GetBit(uint32_t index) const { return TestBit(index); }

  void Clear();
  // Sets every bit below Length.
  void Fill();
  uint32_t nBits() const;
  // Grows the buffer when needed (new bits clear); the buffer never shrinks, but the bits
  // from the new length on are cleared.
  void SetLength(uint32_t value);
  uint32_t Length() const { return length_; }
  uint32_t MaxBytes() const { return static_cast<uint32_t>(data_.size()); }
  bool AutoGrow() const { return autoGrow_; }

  // Set operations over the bytes both arrays have; bytes of b1 beyond b2 stay unchanged.
  static void AssignBitArray(TQdbBitArray& dest, const TQdbBitArray& src);
  static void AndBitArray(TQdbBitArray& b1, const TQdbBitArray& b2);
  static void OrBitArray(TQdbBitArray& b1, const TQdbBitArray& b2);
  static void AndNotBitArray(TQdbBitArray& b1, const TQdbBitArray& b2);
  static void OrNotBitArray(TQdbBitArray& b1, const TQdbBitArray& b2);

private:
  template <class Op>
  static void Combine(TQdbBitArray& b1, const TQdbBitArray& b2, Op op);
  void ClearSpareBits();

  bool autoGrow_;
  uint32_t length_;
  std::vector<uint8_t> data_;
};
