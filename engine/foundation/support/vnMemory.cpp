/*
 * Reads and writes numbers and text at byte offsets in the caller's buffers, and adds helpers for
 * allocated blocks, file names and identifiers. Counted text has a one-byte or signed 16-bit count
 * ahead of its characters; terminated text ends in a zero byte or a zero 16-bit unit. The text
 * writers cut the value with CutLength, check the whole range before storing anything, and return
 * the number of bytes used, terminator or count included. The readers bound the stored count, or
 * the search for the terminator, by the buffer's size.
 */
#include "engine/foundation/support/vnMemory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// The word count is stored signed and the readers take 0 or less as empty text, so a larger count
// could not be read back.
constexpr std::size_t kMaxWPCount = 32767;

// The format must take exactly two %zu, filled with a and then b.
[[noreturn]] void RaiseRange(const char* what, std::size_t a, std::size_t b) {
  char text[160];
  std::snprintf(text, sizeof text, what, a, b);
  throw ERangeError(Utf8ToUtf16(text));
}

// The number of characters a counted writer stores: the text cut to MaxLen, where a
// negative MaxLen means DefaultMax.
std::size_t CutLength(std::size_t length, int maxLen, std::size_t defaultMax) {
  // A maxLen of 0 is a real limit and stores empty text.
  const std::size_t limit = maxLen < 0 ? defaultMax : static_cast<std::size_t>(maxLen);
  return length < limit ? length : limit;
}

void CheckWPCount(std::size_t count) {
  if (count > kMaxWPCount)
    RaiseRange("Text of %zu characters is longer than the %zu a stored word count can hold",
               count, kMaxWPCount);
}

// The stored count of a counted form, bounded by the bytes that follow it.
std::size_t BoundedCount(TvnConstBytes buf, std::size_t dataOffset, std::size_t count,
                         std::size_t unit) {
  const std::size_t available = buf.size() - dataOffset;  // dataOffset <= size, checked
  // Dividing avoids an overflow in count * unit. With 5 bytes left and 2-byte units, 5 / 2 = 2
  // units fit and a count of 3 is refused.
  if (count > available / unit)
    RaiseRange("Stored length %zu runs past the end of its buffer (%zu bytes left)", count,
               available);
  return count;
}

}  // namespace

// ----- blocks -----

void TvnMemory::FreeDeleter::operator()(std::uint8_t* p) const noexcept { std::free(p); }

TvnMemory::Block TvnMemory::AllocMemory(std::size_t size, bool init) {
  // Size 0 asks for one byte, because malloc and calloc may answer null for 0, which would be
  // taken for lack of memory. The block must come from this family, as FreeDeleter calls free.
  void* p = init ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
  if (!p) throw EOutOfMemory(u"Out of memory");
  return Block(static_cast<std::uint8_t*>(p));
}

void TvnMemory::ReallocMemory(Block& block, std::size_t size) {
  // On failure realloc leaves the old block alone and block still owns it. Bytes added by growth
  // are uninitialised.
  void* p = std::realloc(block.get(), size ? size : 1);
  if (!p) throw EOutOfMemory(u"Out of memory");
  (void)block.release();
  // realloc has already disposed of the old pointer, hence the release() first: reset alone would
  // free it a second time.
  block.reset(static_cast<std::uint8_t*>(p));
}

// ----- bytes -----

void TvnMemory::RaiseOutOfRange(std::size_t size, std::size_t offset, std::size_t count) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Access of %zu bytes at offset %zu lies outside a buffer of %zu bytes", count,
                offset, size);
  throw ERangeError(Utf8ToUtf16(text));
}

void TvnMemory::Copy(TvnConstBytes src, std::size_t srcOffset, std::size_t size, TvnBytes dst,
                     std::size_t dstOffset) {
  CheckRange(src.size(), srcOffset, size);
  CheckRange(dst.size(), dstOffset, size);
  // memmove, because source and destination may be overlapping parts of one buffer.
  if (size) std::memmove(dst.data() + dstOffset, src.data() + srcOffset, size);
}

void TvnMemory::Fill(TvnBytes buf, std::size_t offset, std::size_t count, std::uint8_t value) {
  CheckRange(buf.size(), offset, count);
  if (count) std::memset(buf.data() + offset, value, count);
}

// ----- numbers -----

static_assert(sizeof(TGUID) == 16, "TGUID must have the 16-byte stored layout");

TGUID TvnMemory::ReadGuid(TvnConstBytes buf, std::size_t offset) {
  CheckRange(buf.size(), offset, 16);
  TGUID g;
  g.D1 = Read<std::uint32_t>(buf, offset);
  g.D2 = Read<std::uint16_t>(buf, offset + 4);
  g.D3 = Read<std::uint16_t>(buf, offset + 6);
  std::memcpy(g.D4.data(), buf.data() + offset + 8, 8);
  return g;
}

void TvnMemory::WriteGuid(TvnBytes buf, std::size_t offset, const TGUID& value) {
  // Checking all 16 bytes up front keeps a short buffer from being left with half a GUID.
  CheckRange(buf.size(), offset, 16);
  Write(buf, offset, value.D1);
  Write(buf, offset + 4, value.D2);
  Write(buf, offset + 6, value.D3);
  std::memcpy(buf.data() + offset + 8, value.D4.data(), 8);
}

double TvnMemory::ReadReal48(TvnConstBytes buf, std::size_t offset) {
  CheckRange(buf.size(), offset, 6);
  TReal48 r;
  std::memcpy(r.data(), buf.data() + offset, 6);
  return Real48ToDouble(r);
}

void TvnMemory::WriteReal48(TvnBytes buf, std::size_t offset, const TReal48& value) {
  CheckRange(buf.size(), offset, 6);
  std::memcpy(buf.data() + offset, value.data(), 6);
}

// Byte 0 is the exponent plus 129, the top bit of byte 5 the sign, and the other 39 bits the
// fraction, lowest byte in r[1]. An exponent byte of 0 means zero whatever the rest holds. The
// mantissa's leading 1 is not stored, so it is put back as bit 39, and the extra -39 in the scale
// undoes that shift. With r[0] = 130 and the rest 0 the result is 2^39 * 2^(130 - 168) = 2.
double TvnMemory::Real48ToDouble(const TReal48& r) {
  if (r[0] == 0) return 0.0;
  std::uint64_t fraction = static_cast<std::uint64_t>(r[5] & 0x7F) << 32;
  for (int i = 4; i >= 1; --i) fraction |= static_cast<std::uint64_t>(r[i]) << (8 * (i - 1));
  const double magnitude =
      std::ldexp(static_cast<double>((std::uint64_t{1} << 39) | fraction), r[0] - 129 - 39);
  return (r[5] & 0x80) ? -magnitude : magnitude;
}

// Reverses Real48ToDouble, rounding to 40 significant bits. For 1.0, frexp gives m = 0.5 and
// exponent 1, so the mantissa is 2^39, the biased exponent 129 and the fraction 0.
TReal48 TvnMemory::DoubleToReal48(double value) {
  if (std::isnan(value) || std::isinf(value)) throw EInvalidOp(u"Invalid floating point operation");
  TReal48 r{};
  // Negative zero also ends here and loses its sign.
  if (value == 0.0) return r;
  int exponent;
  const double m = std::frexp(std::fabs(value), &exponent);  // |value| = m * 2^exponent
  // 1.f * 2^(e - 129) with 1.f = 2m: 40 significant bits, rounded to even.
  auto mantissa = static_cast<std::uint64_t>(std::nearbyint(std::ldexp(m, 40)));
  int biased = exponent + 128;
  // Rounding an m just below 1 can carry to 2^40, one bit too wide. Halving it and raising the
  // exponent keeps the value.
  if (mantissa == (std::uint64_t{1} << 40)) {
    mantissa >>= 1;
    ++biased;
  }
  // Tested after the carry, which can itself lift the exponent from 255 to 256.
  if (biased > 255) throw EOverflow(u"Floating point overflow");
  // A magnitude too small for the format becomes zero, not an error; r is still all zero bytes
  // here.
  if (biased < 1) return r;
  // Takes off the leading 1, which the format implies.
  const std::uint64_t fraction = mantissa - (std::uint64_t{1} << 39);
  r[0] = static_cast<std::uint8_t>(biased);
  for (int i = 1; i <= 4; ++i) r[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  r[5] = static_cast<std::uint8_t>((fraction >> 32) & 0x7F) | (value < 0 ? 0x80 : 0);
  return r;
}

// ----- strings -----

std::string TvnMemory::ReadBPAnsiString(TvnConstBytes buf, std::size_t offset) {
  // The count byte is read before the body of BoundedCount runs, which establishes the offset + 1
  // <= size that its subtraction needs.
  const std::size_t count = BoundedCount(buf, offset + 1, ReadUInt8(buf, offset), 1);
  return std::string(reinterpret_cast<const char*>(buf.data() + offset + 1), count);
}

std::size_t TvnMemory::WriteBPAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                         std::string_view value) {
  // The one-byte count caps the text at 255: 300 characters with maxLen 400 are cut to 255. A
  // negative maxLen passes through and selects the same limit.
  const std::size_t count = CutLength(value.size(), maxLen > 255 ? 255 : maxLen, 255);
  CheckRange(buf.size(), offset, 1 + count);
  WriteUInt8(buf, offset, static_cast<std::uint8_t>(count));
  if (count) std::memcpy(buf.data() + offset + 1, value.data(), count);
  return 1 + count;
}

std::string TvnMemory::ReadWPAnsiString(TvnConstBytes buf, std::size_t offset) {
  const std::int16_t stored = ReadInt16(buf, offset);
  // A negative count must not reach the cast to size_t, where it would turn into a huge number.
  if (stored <= 0) return {};
  const std::size_t count = BoundedCount(buf, offset + 2, static_cast<std::size_t>(stored), 1);
  return std::string(reinterpret_cast<const char*>(buf.data() + offset + 2), count);
}

std::size_t TvnMemory::WriteWPAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                         std::string_view value) {
  // With the value's own length as the default, a negative maxLen cuts nothing. Text still above
  // 32767 characters is then refused, not shortened.
  const std::size_t count = CutLength(value.size(), maxLen, value.size());
  CheckWPCount(count);
  CheckRange(buf.size(), offset, 2 + count);
  WriteInt16(buf, offset, static_cast<std::int16_t>(count));
  if (count) std::memcpy(buf.data() + offset + 2, value.data(), count);
  return 2 + count;
}

std::u16string TvnMemory::ReadWPWideString(TvnConstBytes buf, std::size_t offset) {
  const std::int16_t stored = ReadInt16(buf, offset);
  if (stored <= 0) return {};
  const std::size_t count = BoundedCount(buf, offset + 2, static_cast<std::size_t>(stored), 2);
  std::u16string text(count, u'\0');
  // Copied as bytes because the text may start at an odd offset, unaligned for char16_t. The count
  // is in characters, so the length doubles.
  std::memcpy(text.data(), buf.data() + offset + 2, 2 * count);
  return text;
}

std::size_t TvnMemory::WriteWPWideString(TvnBytes buf, std::size_t offset, int maxLen,
                                         std::u16string_view value) {
  const std::size_t count = CutLength(value.size(), maxLen, value.size());
  CheckWPCount(count);
  CheckRange(buf.size(), offset, 2 + 2 * count);
  WriteInt16(buf, offset, static_cast<std::int16_t>(count));
  if (count) std::memcpy(buf.data() + offset + 2, value.data(), 2 * count);
  return 2 + 2 * count;
}

std::string TvnMemory::ReadZTAnsiString(TvnConstBytes buf, std::size_t offset) {
  // Keeps size - offset below from wrapping. An offset equal to the size passes here, finds
  // nothing to search and ends in the error below.
  CheckRange(buf.size(), offset, 0);
  const auto* begin = buf.data() + offset;
  const auto* zero = offset < buf.size()
                         ? static_cast<const std::uint8_t*>(std::memchr(begin, 0, buf.size() - offset))
                         : nullptr;
  if (!zero) RaiseRange("Text at offset %zu has no terminating zero within its %zu bytes", offset, buf.size());
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(zero - begin));
}

std::size_t TvnMemory::WriteZTAnsiString(TvnBytes buf, std::size_t offset, int maxLen,
                                         std::string_view value) {
  // maxLen does not include the terminator: with maxLen 4 up to 5 bytes are written.
  const std::size_t count = CutLength(value.size(), maxLen, value.size());
  CheckRange(buf.size(), offset, count + 1);
  if (count) std::memcpy(buf.data() + offset, value.data(), count);
  buf[offset + count] = 0;
  return count + 1;
}

std::u16string TvnMemory::ReadZTWideString(TvnConstBytes buf, std::size_t offset) {
  CheckRange(buf.size(), offset, 0);
  // An odd last byte cannot hold a unit and is left out: 7 bytes give 3 units.
  const std::size_t units = (buf.size() - offset) / 2;
  for (std::size_t i = 0; i < units; ++i) {
    // Steps by whole units, so two zero bytes that belong to neighbouring characters are not taken
    // for the terminator.
    if (Read<std::uint16_t>(buf, offset + 2 * i) == 0) {
      std::u16string text(i, u'\0');
      if (i) std::memcpy(text.data(), buf.data() + offset, 2 * i);
      return text;
    }
  }
  RaiseRange("Text at offset %zu has no terminating zero within its %zu bytes", offset, buf.size());
}

std::size_t TvnMemory::WriteZTWideString(TvnBytes buf, std::size_t offset, int maxLen,
                                         std::u16string_view value) {
  const std::size_t count = CutLength(value.size(), maxLen, value.size());
  CheckRange(buf.size(), offset, 2 * count + 2);
  if (count) std::memcpy(buf.data() + offset, value.data(), 2 * count);
  Write<std::uint16_t>(buf, offset + 2 * count, 0);
  return 2 * count + 2;
}

// ----- file names -----

bool IsExistingFile(std::u16string_view path) {
  const std::uint32_t attributes = os::GetFileAttributes(Utf16ToUtf8(path));
  // A path whose attributes cannot be obtained counts as not existing, and so does a directory.
  return attributes != os::INVALID_FILE_ATTRIBUTES && !(attributes & os::FILE_ATTRIBUTE_DIRECTORY);
}

// dir keeps its slash and ext its point, so joining the three gives path again: "a/b.tar.gz"
// splits into "a/", "b.tar" and ".gz", while ".cfg" has an empty base. path must not view any of
// the output strings, as it is still read after dir is assigned.
void SplitFileName(std::u16string_view path, std::u16string& dir, std::u16string& base,
                   std::u16string& ext) {
  const std::size_t slash = path.rfind(u'/');
  const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  const std::u16string_view name = path.substr(nameStart);
  // Searched in the name alone, so that the point in "a.d/file" does not start an extension.
  const std::size_t point = name.rfind(u'.');
  dir.assign(path.substr(0, nameStart));
  if (point == std::u16string_view::npos) {
    base.assign(name);
    ext.clear();
  } else {
    base.assign(name.substr(0, point));
    ext.assign(name.substr(point));
  }
}

std::u16string ExtractFileBaseName(std::u16string_view path) {
  std::u16string dir, base, ext;
  SplitFileName(path, dir, base, ext);
  return base;
}

// Drops the directory and extension of fileName: "out", "in/a.txt" and ".bak" give "out/a.bak".
// ext must bring its own point.
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view fileName,
                               std::u16string_view ext) {
  std::u16string result(dir);
  // An empty dir gets no slash, which would turn a relative name into one at the root.
  if (!result.empty() && result.back() != u'/') result += u'/';
  result += ExtractFileBaseName(fileName);
  result += ext;
  return result;
}

// ----- identifiers -----

bool IsIdentifierLetter(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'\u00C4' ||
         ch == u'\u00D6' || ch == u'\u00DC' || ch == u'\u00E4' || ch == u'\u00F6' ||
         ch == u'\u00FC';
}

// Digits, hyphen, underscore and sharp s are allowed here but not as the first character, which
// must pass IsIdentifierLetter.
bool IsIdentifierChar(char16_t ch) {
  return IsIdentifierLetter(ch) || (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'_' ||
         ch == u'\u00DF';
}

// Answers 0 for a valid name, 1 for a length outside 1 .. 39, and 2 for a character that is not
// allowed. Testing the length first also keeps front() off an empty view.
int CheckIdentifier(std::u16string_view name) {
  if (name.empty() || name.size() >= 40) return 1;
  if (!IsIdentifierLetter(name.front())) return 2;
  for (char16_t ch : name)
    if (!IsIdentifierChar(ch)) return 2;
  return 0;
}

// Meets the character rules but not the length limit, so a long text can still get 1 from
// CheckIdentifier. A first character that is no letter is replaced by A; later, spaces become
// underscores and other characters that are not allowed vanish: "1 b.c" gives "A_bc". Empty text
// stays empty.
std::u16string MakeIdentifier(std::u16string_view text) {
  std::u16string result;
  if (text.empty()) return result;
  result += IsIdentifierLetter(text.front()) ? text.front() : u'A';
  for (char16_t ch : text.substr(1)) {
    if (IsIdentifierChar(ch))
      result += ch;
    else if (ch == u' ')
      result += u'_';
  }
  return result;
}
