#pragma once
// The engine's support helpers: preconditions, paths and directories, operating-system
// wrappers, counted strings on streams, and small numeric and GUID helpers.
//
// Paths use "/" as the only delimiter; a path is absolute when it starts with "/".
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Guid.h"

class TStream;

VOLUMICA_EXCEPTION(EvnPreconditionFailed, Exception);

// Raises EvnPreconditionFailed with msg when condition is false.
inline void Precondition(bool condition, const char16_t* msg) {
  if (!condition) throw EvnPreconditionFailed(msg);
}

// Releases an object held in a member and leaves the member empty.
template <class T>
void FreeAndNilObject(std::unique_ptr<T>& object) {
  object.reset();
}

// --- Paths and directories ---

// The text up to the last "/"; the "/" itself is dropped unless it is the first character
// or follows another "/" ("/dir/file" gives "/dir", "/file" gives "/"). Empty without "/".
std::u16string ExtractDirectory(const std::u16string& path);
// True when the name starts with "/"; false for an empty name.
bool IsAbsolutePath(const std::u16string& fileName);
// Resolves fileName against baseDir: an empty name gives baseDir with a trailing "/"; an
// absolute name is returned unchanged; otherwise a leading "./" is dropped and each leading
// "../" takes the last directory off the base (never above "/").
std::u16string ExpandPathRelativeTo(const std::u16string& baseDir, const std::u16string& fileName);

// True when the attributes of path can be read and have the directory bit.
bool IsDirectory(const std::u16string& path);
// Creates dir and every missing folder above it; true when it exists afterwards. A trailing
// "/" is ignored; an empty name and "/" answer true at once.
bool ForceDirectoryPath(const std::u16string& dir);
// Deletes the files in dir and, with recurse, empties and removes its sub-folders (except
// those whose name starts with "."); dir itself stays. Refuses (false, nothing deleted) a
// name that is not absolute, the root, or a folder that does not exist. A symbolic link is
// removed as a link, never followed. The first file or folder that cannot be removed raises
// EOSError "Cannot delete file "%s"." / "Cannot remove directory "%s"." with the full name;
// what was deleted before stays deleted. True when the listing finished.
bool DeleteDirectoryTree(const std::u16string& dir, bool recurse);

// --- Operating-system wrappers ---

// The size of an open file; raises EOSError "Windows cannot determine file size (%d)."
// with the error code when the system cannot tell it.
int64_t GetFileSize64(int handle);
// Lock and unlock the bytes from start (inclusive) to end (exclusive) for this handle; the
// write flag is ignored, the locks being exclusive. True on success.
bool LockFileRange(int handle, uint32_t start, uint32_t end, bool forWrite);
bool UnlockFileRange(int handle, uint32_t start, uint32_t end, bool forWrite);
// Cuts or extends the file to position bytes; true on success.
bool SetFileEnd(int handle, int64_t position);

unsigned GetLastOSError();
void SetLastOSError(unsigned code);
// Milliseconds from the process-wide time source (os::CurrentTimeSource).
uint32_t TickCount();
// Sleeps through the process-wide time source. WaitMilliseconds serves the table-lock
// release and the edit retry loops.
void SleepMilliseconds(uint32_t milliseconds);
void WaitMilliseconds(uint32_t milliseconds);

// --- Counted strings on streams (little-endian, UTF-16 characters) ---
// Every reader bounds the count it reads by the bytes left in the stream and raises
// EReadError for a count that cannot be there, before allocating anything.

uint8_t StreamReadUInt8(TStream& stream);
uint16_t StreamReadUInt16(TStream& stream);
uint32_t StreamReadUInt32(TStream& stream);
void StreamWriteUInt8(TStream& stream, uint8_t value);
void StreamWriteUInt16(TStream& stream, uint16_t value);
void StreamWriteUInt32(TStream& stream, uint32_t value);
// Signed 32-bit character count, then the characters (none when the count is 0 or less).
std::u16string StreamReadString(TStream& stream);
void StreamWriteString(TStream& stream, const std::u16string& text);
// Unsigned 16-bit character count, then the characters. A text of more than 65535
// characters raises EWriteError.
std::u16string StreamReadString16(TStream& stream);
void StreamWriteString16(TStream& stream, const std::u16string& text);
// A slot of 2 + 2 * slot bytes: 16-bit count, the characters, zero characters up to slot.
// The reader moves past the whole slot; a count above slot raises EReadError, and the
// writer refuses (EWriteError) a text longer than the slot, which would break the layout.
std::u16string StreamReadFixedString16(TStream& stream, int slot);
void StreamWriteFixedString16(TStream& stream, const std::u16string& text, int slot);

// --- Small helpers ---

inline int NegativeOrZero(int value) { return value < 0 ? value : 0; }
// With t = 10^-digits as a single-precision float: true when |a| + |b| <= t or
// |a - b| / (|a| + |b|) <= t.
bool SameFloatDigits(int digits, double a, double b);
void ClearGuid(TGUID& g);
void SetMaxGuid(TGUID& g);
// The order of GUID keys in indexes: D1, D2, D3 as unsigned numbers, then bytes 8 and 9
// as one little-endian 16-bit number, then bytes 15 down to 10.
int CompareGuids(const TGUID& a, const TGUID& b);

// --- The process's format settings ---
char16_t GetDecimalSeparator();
std::u16string CurrentShortDateFormat();
std::u16string CurrentShortTimeFormat();
std::u16string CurrentLongTimeFormat();
// n = 1 is Sunday.
std::u16string LongDayNameOf(int n);
