/*
 * Checks file objects against real files in a temporary directory: the exact bytes written for a
 * text kind, the line breaks accepted when reading, the errors of files that are not open, and the
 * directory helpers. Files are written or read back through plain standard streams, so an error
 * made the same way in both directions would still show.
 */
#include "engine/query/language/QplFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/FileUtils.h"
#include "testing/TempDir.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(QplFileObject, KindsDecideTheBytesOfTheText) {
  testing_support::TempDir dir;
  const struct {
    TQplFileKind Kind;
    // Built with an explicit length, because the UTF-16 bytes contain zeros that would end a C
    // string.
    std::string Bytes;
  } cases[] = {
      {tfkOem, std::string("\x82t\x82\r\n", 5)},        // é is 0x82 in code page 850
      {tfkAnsi, std::string("\xe9t\xe9\r\n", 5)},
      {tfkUnicode, std::string("\xe9\x00t\x00\xe9\x00\r\x00\n\x00", 10)},
  };
  for (const auto& c : cases) {
    const std::u16string path = dir.file16("f.txt");
    {
      // The inner block destroys the writing object, and with it the stream, before the bytes are
      // compared.
      auto file = TQplFileObject::CreateFile(nullptr, path, c.Kind);
      // Must add no bytes; the comparison below would show them.
      file->WriteString(u"");
      file->WriteLine(u"été");
    }
    EXPECT_EQ(Bytes(dir.file("f.txt")), c.Bytes);
    auto file = TQplFileObject::OpenFile(nullptr, path, fmOpenRead, c.Kind);
    EXPECT_EQ(file->ReadLine(), u"été");
    EXPECT_TRUE(file->IsEndOfFile());
    try {
      file->ReadChar();
      FAIL();
    } catch (const EQdbEngine& e) {
      // Reading a character past the end raises code 2, while ReadLine just ends its line.
      EXPECT_EQ(e.Code(), 2);
    }
  }
}

TEST(QplFileObject, LineBreaksAndClosedFiles) {
  testing_support::TempDir dir;
  // Holds a CR, a CR LF, an LF and a last line without a break. Were CR LF counted as two breaks,
  // an empty line would follow "cd".
  WriteBytes(dir.file("lines.txt"), "ab\rcd\r\nef\ngh");
  auto file = TQplFileObject::OpenFile(nullptr, dir.file16("lines.txt"), fmOpenRead, tfkAnsi);
  for (const char16_t* line : {u"ab", u"cd", u"ef", u"gh"}) EXPECT_EQ(file->ReadLine(), line);
  EXPECT_TRUE(file->IsEndOfFile());
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  // The plus sign turns each lambda into a plain function pointer, which gives the list one
  // element type.
  for (auto action : {+[](TQplFileObject& f) { f.ReadLine(); },
                      +[](TQplFileObject& f) { f.WriteString(u"x"); },
                      +[](TQplFileObject& f) { f.IsEndOfFile(); },
                      +[](TQplFileObject& f) { f.Close(); }}) {
    EXPECT_THROW(action(*file), EQdbEngine);
  }
  // Opening an unknown memory file does not throw; using it does.
  auto missing = TQplFileObject::OpenMemoryFile(nullptr, u"NoSuchMemoryFile", tfkAnsi);
  EXPECT_THROW(missing->ReadChar(), EQdbEngine);
  // Registered as "RamText": the lookup ignores case.
  auto ram = TQplFileObject::OpenMemoryFile(nullptr, u"ramtext", tfkUnicode);
  EXPECT_TRUE(ram->IsOpen());
}

TEST(QplFileObject, DirectoriesAreCreatedAndErased) {
  testing_support::TempDir dir;
  const std::u16string root = dir.file16("a");
  EXPECT_TRUE(TQplFileObject::CreateDirectory(root + u"/b/c"));
  EXPECT_TRUE(TQplFileObject::DirectoryExists(root + u"/b/c"));
  // A name without a dot must be found by the recursive erase as well.
  WriteBytes(dir.file("a/b/NoDot"), "x");
  WriteBytes(dir.file("a/with.dot"), "x");
  EXPECT_TRUE(TQplFileObject::FileExists(root + u"/b/NoDot"));
  EXPECT_FALSE(TQplFileObject::FileExists(root + u"/b"));
  // Without recursion a directory that still has contents stays.
  EXPECT_FALSE(TQplFileObject::EraseDirectory(root, false));
  EXPECT_TRUE(TQplFileObject::EraseDirectory(root, true));
  EXPECT_FALSE(TQplFileObject::DirectoryExists(root));
  EXPECT_FALSE(TQplFileObject::EraseFile(root + u"/with.dot"));
}

}  // namespace
