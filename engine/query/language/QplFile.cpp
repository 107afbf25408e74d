/*
 * Implements the language's file objects on top of a stream, translating between UTF-16 text and
 * the bytes of the file's kind. Reading goes through ReadUnit, one character at a time, and
 * writing goes through WriteString. Both reach the stream through Stream(), which raises an error
 * when the file is not open. The static functions create such objects or work on paths, which are
 * converted to UTF-8 for the platform calls. Named memory streams live in one process-wide list
 * and are lent to the objects, not owned by them.
 */
#include "engine/query/language/QplFile.h"

#include <memory>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "platform/os/File.h"
#include "platform/os/FileSearch.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/Unicode.h"

#include <thread>

namespace {

struct TMemoryFile {
  std::u16string Name;
  std::unique_ptr<TMemoryStream> Stream;
};

// The list is built on first use and lives until the process ends. The streams are held by
// pointer, so a stream's address stays the same even if the list grows and moves its entries.
std::vector<TMemoryFile>& MemoryFiles() {
  static std::vector<TMemoryFile> files = [] {
    std::vector<TMemoryFile> list;
    list.push_back(TMemoryFile{u"RamText", std::make_unique<TMemoryStream>()});
    return list;
  }();
  return files;
}

std::string Native(std::u16string_view Path) { return Utf16ToUtf8(Path); }

// Bytes per character: 1 for OEM and ANSI, 2 for Unicode and binary.
int UnitSize(TQplFileKind Kind) { return Kind == tfkOem || Kind == tfkAnsi ? 1 : 2; }

}  // namespace

// FStream is taken from FOwnedStream, not from the parameter, which is already moved from. This
// relies on FOwnedStream being declared before FStream in the class.
TQplFileObject::TQplFileObject(const TQplLanguageClass* MyClass, TQplFileKind Kind,
                               std::unique_ptr<TStream> Stream)
    : TQplObject(MyClass), FKind(Kind), FOwnedStream(std::move(Stream)),
      FStream(FOwnedStream.get()) {}

TQplFileObject::TQplFileObject(const TQplLanguageClass* MyClass, TQplFileKind Kind,
                               TStream* Stream)
    : TQplObject(MyClass), FKind(Kind), FStream(Stream) {}

TQplFileObject::~TQplFileObject() = default;

TStream& TQplFileObject::Stream() {
  if (FStream == nullptr) throw EQdbEngine(TQdbEngineCode::Message, u"The file is not open");
  return *FStream;
}

void TQplFileObject::Close() {
  // Called for its check: closing a file that is not open is an error. A memory file loses just
  // its pointer here, so the registered stream keeps its contents.
  Stream();
  FOwnedStream.reset();
  FStream = nullptr;
}

bool TQplFileObject::IsEndOfFile() {
  TStream& stream = Stream();
  return stream.Position() >= stream.Size();
}

bool TQplFileObject::ReadUnit(char16_t& Ch) {
  uint8_t bytes[2] = {0, 0};
  const int size = UnitSize(FKind);
  // A single byte left at the end of a two-byte kind counts as the end, so no half character is
  // returned.
  if (Stream().Read(bytes, size) != size) return false;
  // The low byte comes first: E9 00 gives 0x00E9.
  if (size == 2)
    Ch = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
  else
    Ch = AnsiToWideChar(FKind == tfkOem ? OemToAnsiChar(bytes[0]) : bytes[0]);
  return true;
}

// Undoes one successful ReadUnit by moving back the size of one character.
void TQplFileObject::StepBack() { Stream().Seek(-int64_t{UnitSize(FKind)}, TSeekOrigin::soCurrent); }

char16_t TQplFileObject::ReadChar() {
  char16_t ch = 0;
  if (!ReadUnit(ch)) {
    // Only a file stream has a name to report.
    auto* file = dynamic_cast<TFileStream*>(&Stream());
    throw EQdbEngine(TQdbEngineCode::ErrorReadingFile,
                     file != nullptr ? file->FileName() : std::u16string(u"memory file"));
  }
  return ch;
}

// At the end of the file the result is an empty string, the same as for an empty line, so callers
// need IsEndOfFile to tell them apart.
std::u16string TQplFileObject::ReadLine() {
  std::u16string line;
  char16_t ch = 0;
  while (ReadUnit(ch)) {
    if (ch == u'\n') break;
    if (ch == u'\r') {
      // Only the LF of CR LF belongs to the break.
      if (ReadUnit(ch) && ch != u'\n') StepBack();
      break;
    }
    line += ch;
  }
  return line;
}

void TQplFileObject::WriteString(std::u16string_view Text) {
  // Fetched before the test for empty text, so that writing nothing to a closed file still raises
  // the error.
  TStream& stream = Stream();
  if (Text.empty()) return;
  if (UnitSize(FKind) == 2) {
    std::vector<uint8_t> bytes;
    bytes.reserve(Text.size() * 2);
    // Splitting by hand gives low byte first whatever the byte order of the machine.
    for (char16_t c : Text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return;
  }
  // OEM text takes two steps: UTF-16 to ANSI, then ANSI to OEM in place.
  std::string bytes = WideToAnsi(Text);
  if (FKind == tfkOem) AnsiToOemStrA(bytes);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TQplFileObject::WriteLine(std::u16string_view Text) {
  WriteString(Text);
  WriteString(u"\r\n");
}

std::unique_ptr<TQplFileObject> TQplFileObject::CreateFile(const TQplLanguageClass* MyClass,
                                                           const std::u16string& Path,
                                                           TQplFileKind Kind) {
  return std::make_unique<TQplFileObject>(MyClass, Kind,
                                          std::make_unique<TFileStream>(Path, fmCreate));
}

std::unique_ptr<TQplFileObject> TQplFileObject::OpenFile(const TQplLanguageClass* MyClass,
                                                         const std::u16string& Path,
                                                         uint32_t Mode, TQplFileKind Kind) {
  // Refuses everything above read-write, so no other mode bits reach the stream.
  if (Mode > fmOpenReadWrite) throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, u"FileAccess");
  return std::make_unique<TQplFileObject>(MyClass, Kind,
                                          std::make_unique<TFileStream>(Path, Mode));
}

std::unique_ptr<TQplFileObject> TQplFileObject::OpenMemoryFile(const TQplLanguageClass* MyClass,
                                                               std::u16string_view Name,
                                                               TQplFileKind Kind) {
  // An unknown name gives a null stream: opening succeeds, and the first use of the object raises
  // the error.
  return std::make_unique<TQplFileObject>(MyClass, Kind, FindMemoryFile(Name));
}

// The name is compared without regard to case. Objects opened on the same name share one stream,
// its position included, and opening does not rewind it.
TStream* TQplFileObject::FindMemoryFile(std::u16string_view Name) {
  for (TMemoryFile& file : MemoryFiles())
    if (CompareTextBuiltIn(file.Name, Name) == 0) return file.Stream.get();
  return nullptr;
}

bool TQplFileObject::CreateDirectory(std::u16string_view Path) {
  if (Path.empty()) return false;
  if (DirectoryExists(Path)) return true;
  // Parents come first: for "a/b/c" the call works back to the nearest existing directory and
  // creates downwards from there. A slash at index 0 is the root and is not created.
  const size_t slash = Path.find_last_of(u'/');
  if (slash != std::u16string_view::npos && slash > 0 && !CreateDirectory(Path.substr(0, slash)))
    return false;
  return os::CreateDirectory(Native(Path));
}

bool TQplFileObject::DirectoryExists(std::u16string_view Path) {
  const uint32_t attributes = os::GetFileAttributes(Native(Path));
  return attributes != os::INVALID_FILE_ATTRIBUTES &&
         (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TQplFileObject::FileExists(std::u16string_view Path) {
  const uint32_t attributes = os::GetFileAttributes(Native(Path));
  // A directory at this path does not count as a file.
  return attributes != os::INVALID_FILE_ATTRIBUTES &&
         (attributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool TQplFileObject::EraseFile(std::u16string_view Path) { return os::DeleteFile(Native(Path)); }

bool TQplFileObject::EraseDirectory(std::u16string_view Path, bool Recursively) {
  const std::string folder = Native(Path);
  if (Recursively) {
    // "*.*" matches every name, names without a dot included.
    std::vector<os::FindEntry> entries;
    os::FileSearch search;
    for (bool found = search.First(folder + "/*.*", os::kFindAnyFile); found; found = search.Next())
      entries.push_back(search.Entry());
    // The entries are collected and the search closed before anything is deleted, so the deletions
    // cannot disturb a running search.
    search.Close();
    // Results of the single deletions are not checked. Whatever is left makes the final
    // RemoveDirectory fail, and that is the answer the caller gets.
    for (const os::FindEntry& entry : entries) {
      const std::string path = folder + "/" + entry.name;
      if ((entry.attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0)
        EraseDirectory(Utf8ToUtf16(path), true);
      else
        os::DeleteFile(path);
    }
    std::this_thread::yield();
  }
  return os::RemoveDirectory(folder);
}
