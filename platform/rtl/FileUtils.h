#pragma once
// The run-time library's file routines over platform/os: opening in the library's file
// modes, creating, and expanding a name against the current directory.
#include <cstdint>
#include <string>
#include <string_view>

// File modes: access in the low nibble, sharing in the next one; fmCreate asks a file
// stream to create the file.
inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
inline constexpr uint32_t fmShareCompat = 0x0000;
inline constexpr uint32_t fmShareExclusive = 0x0010;
inline constexpr uint32_t fmShareDenyWrite = 0x0020;
inline constexpr uint32_t fmShareDenyRead = 0x0030;
inline constexpr uint32_t fmShareDenyNone = 0x0040;
inline constexpr uint32_t fmCreate = 0xFF00;

// Opens an existing file: access 0 read, 1 write, 2 read and write; sharing 0x00 and 0x10
// with nobody, 0x20 others may read, 0x30 others may write, 0x40 others may read and write.
// Bits above the sharing nibble are ignored. The handle, or -1 with the last error set
// (87 for an access above 2 or a sharing above 0x40).
int FileOpen(std::u16string_view fileName, uint32_t mode);

// Opens a file as FileOpen does, creating it empty when it is missing: one step, so that a
// new file is shared as the mode says from its first moment. The handle, or -1 with the last
// error set.
int FileOpenOrCreate(std::u16string_view fileName, uint32_t mode);
// The same for the name exactly as written: a file whose name differs only in letter case is
// another file, and no folder is listed to look for one.
int FileOpenOrCreateAsWritten(std::u16string_view fileName, uint32_t mode);

// Opens an existing file only to make it durable: a handle with no read or write access that
// shares everything (reading, writing, removal and renaming), so that it refuses no other
// open and no other open refuses it. The handle, or -1 with the last error set.
int FileOpenForSync(std::u16string_view fileName);

// Creates a file, or empties an existing one, open for reading and writing and shared with
// nobody. The handle, or -1.
int FileCreate(std::u16string_view fileName);

// The absolute form of a name: a relative name is taken from the current directory, and
// "." and ".." components are resolved.
std::u16string ExpandFileName(std::u16string_view fileName);
