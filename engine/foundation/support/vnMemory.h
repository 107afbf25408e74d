#pragma once
// TvnMemory: the one place where typed values are read from and written to the engine's
// byte buffers (record images, index items, page contents). Fields sit at any byte offset;
// every number is little-endian and unaligned.
//
// Every operation takes the buffer as a span and a byte offset into it, and checks that the
// bytes it touches lie inside the span: an access outside raises ERangeError and touches
// nothing. Callers that hold a fixed slot (a field of a record) pass the slot's span, so a
// stored count larger than its slot is reported as an error and never read past.
//
// Stored string forms:
//   BP Ansi string   u8 length, then that many 8-bit characters
//   WP Ansi string   i16 length, then that many 8-bit characters
//   WP wide string   i16 character count, then that many UTF-16 characters
//   ZT Ansi string   8-bit characters ended by a zero byte
//   ZT wide string   UTF-16 characters ended by a zero character
// The WP counts are read as signed numbers: a stored count with bit 15 set reads as the
// empty text. The writers therefore never store a WP count above 32767.
//
// Beside the memory access stand the file-name helpers and the identifier rules of the
// oldest table levels.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/Guid.h"

static_assert(std::endian::native == std::endian::little,
              "TvnMemory copies numbers as they are: the host must be little-endian");

using TvnBytes = std::span<std::uint8_t>;
using TvnConstBytes = std::span<const std::uint8_t>;

// The 6-byte real of the oldest table level: byte 0 the exponent (biased by 129, 0 for the
// value 0), bytes 1 to 5 the 39-bit fraction (least significant first) with the sign in the
// top bit of byte 5.
using TReal48 = std::array<std::uint8_t, 6>;

class TvnMemory {
public:
  TvnMemory() = delete;

  // ----- blocks -----
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const noexcept;
  };
  using Block = std::unique_ptr<std::uint8_t[], FreeDeleter>;

  // Allocates Size bytes, zero-filled when Init is set. Raises EOutOfMemory on failure.
  static Block AllocMemory(std::size_t size, bool init);
  // Resizes the block keeping its content up to the smaller size; added bytes are undefined.
  static void ReallocMemory(Block& block, std::size_t size);
  static void FreeMemory(Block& block) { block.reset(); }

  // ----- bytes -----
  // Moves Size bytes from Src+SrcOffset to Dst+DstOffset; the ranges may overlap.
  static void Copy(TvnConstBytes src, std::size_t srcOffset, std::size_t size, TvnBytes dst,
                   std::size_t dstOffset);
  // Copies the whole of Src to Dst+DstOffset.
  static void Copy(TvnConstBytes src, TvnBytes dst, std::size_t dstOffset) {
    Copy(src, 0, src.size(), dst, dstOffset);
  }
  // Sets Count bytes at Ptr+Offset to Value.
  static void Fill(TvnBytes buf, std::size_t offset, std::size_t count, std::uint8_t value);
  // Whether A and B hold the same bytes. Index items and keys of a few bytes are compared on
  // every step of a walk: eight bytes at a time here, without a call into the C library.
  static bool SameBytes(TvnConstBytes a, TvnConstBytes b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    // Whole words, then the last word again where the length is not a multiple of it (the
    // overlap compares some bytes twice): no loop over single bytes for the short keys of
    // index items.
    auto same = [&]<class T>(std::size_t at, T) {
      T x, y;
      std::memcpy(&x, a.data() + at, sizeof(T));
      std::memcpy(&y, b.data() + at, sizeof(T));
      return x == y;
    };
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 <= n; i += 8)
        if (!same(i, std::uint64_t{})) return false;
      return n % 8 == 0 || same(n - 8, std::uint64_t{});
    }
    if (n >= 4) return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // ----- numbers -----
  template <class T>
    requires std::is_arithmetic_v<T>
  static T Read(TvnConstBytes buf, std::size_t offset) {
    CheckRange(buf.size(), offset, sizeof(T));
    T value;
    std::memcpy(&value, buf.data() + offset, sizeof(T));
    return value;
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  static void Write(TvnBytes buf, std::size_t offset, T value) {
    CheckRange(buf.size(), offset, sizeof(T));
    std::memcpy(buf.data() + offset, &value, sizeof(T));
  }

  static std::int8_t ReadInt8(TvnConstBytes b, std::size_t o) { return Read<std::int8_t>(b, o); }
  static std::uint8_t ReadUInt8(TvnConstBytes b, std::size_t o) { return Read<std::uint8_t>(b, o); }
  static std::int16_t ReadInt16(TvnConstBytes b, std::size_t o) { return Read<std::int16_t>(b, o); }
  static std::uint16_t ReadUInt16(TvnConstBytes b, std::size_t o) { return Read<std::uint16_t>(b, o); }
  static std::int32_t ReadInt32(TvnConstBytes b, std::size_t o) { return Read<std::int32_t>(b, o); }
  static std::uint32_t ReadUInt32(TvnConstBytes b, std::size_t o) { return Read<std::uint32_t>(b, o); }
  static std::int64_t ReadInt64(TvnConstBytes b, std::size_t o) { return Read<std::int64_t>(b, o); }
  static double ReadDouble(TvnConstBytes b, std::size_t o) { return Read<double>(b, o); }
  static TGUID ReadGuid(TvnConstBytes buf, std::size_t offset);

  static void WriteInt8(TvnBytes b, std::size_t o, std::int8_t v) { Write(b, o, v); }
  static void WriteUInt8(TvnBytes b, std::size_t o, std::uint8_t v) { Write(b, o, v); }
  static void WriteInt16(TvnBytes b, std::size_t o, std::int16_t v) { Write(b, o, v); }
  static void WriteUInt16(TvnBytes b, std::size_t o, std::uint16_t v) { Write(b, o, v); }
  static void WriteInt32(TvnBytes b, std::size_t o, std::int32_t v) { Write(b, o, v); }
  static void WriteUInt32(TvnBytes b, std::size_t o, std::uint32_t v) { Write(b, o, v); }
  static void WriteInt64(TvnBytes b, std::size_t o, std::int64_t v) { Write(b, o, v); }
  static void WriteDouble(TvnBytes b, std::size_t o, double v) { Write(b, o, v); }
  static void WriteGuid(TvnBytes buf, std::size_t offset, const TGUID& value);

  // The 6-byte real at Ptr+Offset as a double (exact: 39 fraction bits fit in 52).
  static double ReadReal48(TvnConstBytes buf, std::size_t offset);
  // Stores a value already in the 6-byte form.
  static void WriteReal48(TvnBytes buf, std::size_t offset, const TReal48& value);
  static double Real48ToDouble(const TReal48& value);
  // Rounds a double to the nearest 6-byte real (halves to even). Values too small for the
  // form become 0; values too large raise EOverflow, NaN and infinities EInvalidOp.
  static TReal48 DoubleToReal48(double value);

  // ----- strings -----
  // The readers raise ERangeError when the stored count (or, for the zero-terminated forms,
  // the missing terminator) would take them past the end of Buf. The writers store the
  // count first and the characters only when the count is above 0; they raise ERangeError,
  // writing nothing, when the cut text does not fit in Buf. Each writer returns the number
  // of bytes it wrote.

  static std::string ReadBPAnsiString(TvnConstBytes buf, std::size_t offset);
  // Cuts the text to MaxLen characters; a negative MaxLen (or one above 255) means 255.
  static std::size_t WriteBPAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                       std::string_view value);

  static std::string ReadWPAnsiString(TvnConstBytes buf, std::size_t offset);
  // Cuts the text to MaxLen characters; a negative MaxLen means no cut. A text longer
  // than 32767 characters after the cut cannot be read back and raises ERangeError.
  static std::size_t WriteWPAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                       std::string_view value);

  static std::u16string ReadWPWideString(TvnConstBytes buf, std::size_t offset);
  // Stores the whole text when MaxLen is negative or not below its length, else MaxLen
  // characters; above 32767 characters raises ERangeError.
  static std::size_t WriteWPWideString(TvnBytes buf, std::size_t offset, int maxLen,
                                       std::u16string_view value);

  static std::string ReadZTAnsiString(TvnConstBytes buf, std::size_t offset);
  // Stores at most MaxLen characters (all when MaxLen is negative) and a zero byte.
  static std::size_t WriteZTAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                       std::string_view value);

  // Offset counts bytes, as for every other form.
  static std::u16string ReadZTWideString(TvnConstBytes buf, std::size_t offset);
  // Stores at most MaxLen characters (all when MaxLen is negative) and a zero character.
  static std::size_t WriteZTWideString(TvnBytes buf, std::size_t offset, int maxLen,
                                       std::u16string_view value);

  // Raises ERangeError unless Count bytes at Offset lie inside a buffer of Size bytes.
  static void CheckRange(std::size_t size, std::size_t offset, std::size_t count) {
    if (offset > size || count > size - offset) RaiseOutOfRange(size, offset, count);
  }

private:
  [[noreturn]] static void RaiseOutOfRange(std::size_t size, std::size_t offset,
                                           std::size_t count);
};

// ----- file names ("/" separated) -----

// True when a file of that name exists and is not a directory; the name is found as the
// file layer finds it (its exact name, else the one entry that matches it ignoring case).
bool IsExistingFile(std::u16string_view path);
// Dir: the path up to and including its last "/" (empty when there is none). The file name
// after it is cut at its last ".": Ext from the point on (point included), Base before it;
// without a point Ext is empty and Base is the whole name.
void SplitFileName(std::u16string_view path, std::u16string& dir, std::u16string& base,
                   std::u16string& ext);
// The Base of SplitFileName.
std::u16string ExtractFileBaseName(std::u16string_view path);
// Dir with a trailing "/" (nothing when Dir is empty), the base name of FileName, then Ext
// as given (with its point).
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view fileName,
                               std::u16string_view ext);

// ----- identifiers (field names of tables of level 3 and below) -----

// Letters: A-Z, a-z, Ä Ö Ü ä ö ü. Valid characters: letters, digits, "-", "_" and ß.
bool IsIdentifierLetter(char16_t ch);
bool IsIdentifierChar(char16_t ch);
// 0 for a valid name; 1 when it is empty or 40 characters or longer; 2 when its first
// character is not a letter or any character is invalid.
int CheckIdentifier(std::u16string_view name);
// A name made valid: the first character kept when it is a letter and replaced by "A"
// otherwise; further characters kept when valid, blanks turned into "_", others dropped.
// The result is not cut to a length.
std::u16string MakeIdentifier(std::u16string_view text);
