#pragma once
// TQdbFieldSpec: the description of one field as the handle interface hands it out. Its
// stored form (4612 bytes, little-endian):
//   0     i16  No              field number
//   2     41 UTF-16 units      Name: column name, at most 40 characters, zero-terminated
//   84    u8   Options         low byte of the column's option word
//   86    256 UTF-16 units     RangeOrFormula: calculation source, at most 255, zero-terminated
//   598   2001 UTF-16 units    SelectOrLink: collation, enumeration list, record-id index
//                              definition or linked table, at most 2000, zero-terminated
//   4600  i16  FldType         column type code
//   4604  i32  Param           length, scale or precision by type
//   4608  i16  InternalPosition  position in the record buffer
//   4610  i16  InternalSize      size in the record buffer
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct TQdbFieldSpec {
  static constexpr size_t kStoredSize = 4612;

  int16_t No = 0;
  std::array<char16_t, 41> Name{};
  uint8_t Options = 0;
  std::array<char16_t, 256> RangeOrFormula{};
  std::array<char16_t, 2001> SelectOrLink{};
  int16_t FldType = 0;
  int32_t Param = 0;
  int16_t InternalPosition = 0;
  int16_t InternalSize = 0;

  // Copies at most Slot.size() - 1 characters and ends them with a zero.
  static void SetText(std::span<char16_t> Slot, std::u16string_view Text);
  // The stored form; Bytes holds kStoredSize bytes at least.
  void Store(std::span<uint8_t> Bytes) const;
};
