#pragma once
// The objects of the language class File: a stream and a text kind that decides how
// characters become bytes (0 OEM through the engine's code page 850 table, 1 ANSI code page
// 1252, 2 UTF-16LE, 3 binary as UTF-16 units), plus the directory and file helpers behind
// the IO built-ins and the process-wide registry of named memory files ("RamText").
//
// Every member on a file that is not open (never opened, or closed) raises an engine error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/query/language/QplBase.h"

class TStream;

enum TQplFileKind : uint8_t { tfkOem = 0, tfkAnsi = 1, tfkUnicode = 2, tfkBinary = 3 };

class TQplFileObject : public TQplObject {
public:
  // Owns the stream.
  TQplFileObject(const TQplLanguageClass* MyClass, TQplFileKind Kind,
                 std::unique_ptr<TStream> Stream);
  // A registered memory stream (not owned); nullptr gives a file that is not open.
  TQplFileObject(const TQplLanguageClass* MyClass, TQplFileKind Kind, TStream* Stream);
  ~TQplFileObject() override;

  TQplFileKind Kind() const { return FKind; }
  bool IsOpen() const { return FStream != nullptr; }
  void Close();
  bool IsEndOfFile();
  // One character; EQdbEngine 2 when the stream ends before it.
  char16_t ReadChar();
  // The characters up to CR, LF or the end; CR LF counts as one break.
  std::u16string ReadLine();
  void WriteString(std::u16string_view Text);
  void WriteLine(std::u16string_view Text);

  // ----- class operations -----
  // A new file (an existing one is emptied); the platform's stream error when it cannot be
  // created.
  static std::unique_ptr<TQplFileObject> CreateFile(const TQplLanguageClass* MyClass,
                                                    const std::u16string& Path,
                                                    TQplFileKind Kind);
  // Mode: 0 read, 1 write, 2 read and write.
  static std::unique_ptr<TQplFileObject> OpenFile(const TQplLanguageClass* MyClass,
                                                  const std::u16string& Path, uint32_t Mode,
                                                  TQplFileKind Kind);
  static std::unique_ptr<TQplFileObject> OpenMemoryFile(const TQplLanguageClass* MyClass,
                                                        std::u16string_view Name,
                                                        TQplFileKind Kind);
  // With missing parents; answers success.
  static bool CreateDirectory(std::u16string_view Path);
  static bool DirectoryExists(std::u16string_view Path);
  static bool FileExists(std::u16string_view Path);
  static bool EraseFile(std::u16string_view Path);
  // Recursively: every file and subdirectory first. Answers whether the directory is gone.
  static bool EraseDirectory(std::u16string_view Path, bool Recursively);
  static TStream* FindMemoryFile(std::u16string_view Name);

private:
  TStream& Stream();
  bool ReadUnit(char16_t& Ch);
  void StepBack();

  TQplFileKind FKind;
  std::unique_ptr<TStream> FOwnedStream;
  TStream* FStream;
};
