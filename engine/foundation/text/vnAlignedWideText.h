#pragma once
// UTF-16 characters read from bytes at any offset (record images, index keys), copied to
// aligned storage for the collation: a short text stays on the stack, so that comparing
// texts allocates nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

class TvnAlignedWideText {
public:
  // The characters of `bytes` (two bytes each, little-endian; an odd last byte is left out).
  explicit TvnAlignedWideText(std::span<const uint8_t> bytes) : FLength(bytes.size() / 2) {
    char16_t* to = FLength <= kInline ? FInline : (FHeap.resize(FLength), FHeap.data());
    if (FLength > 0) std::memcpy(to, bytes.data(), FLength * 2);
  }
  TvnAlignedWideText(const TvnAlignedWideText&) = delete;
  TvnAlignedWideText& operator=(const TvnAlignedWideText&) = delete;

  std::u16string_view View() const { return {FLength <= kInline ? FInline : FHeap.data(), FLength}; }

private:
  static constexpr size_t kInline = 256;
  size_t FLength;
  char16_t FInline[kInline];
  std::u16string FHeap;
};
