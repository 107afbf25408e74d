/*
 * Builds the key lines, encodes them into one byte string, writes that as the information file and
 * then starts the updater in the same folder. The write comes first and raises on failure, so the
 * launcher is reached only after the file has been written.
 */
#include "app/core/shell/UpdateHandOff.h"

#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/UUEncoder.h"
#include "platform/rtl/Unicode.h"

namespace {

std::u16string KeyLine(std::u16string_view key, std::u16string_view value) {
  std::u16string line(key);
  // Pads a short key but would cut one longer than 16 characters; the longest here, such as
  // "SERVER INF FILE", have 15.
  line.resize(16, u' ');
  return line + u": " + std::u16string(value);
}

std::u16string InFolder(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  // An empty folder gives the bare name; "/a" and "/a/" both give "/a/update.nfo".
  if (!path.empty() && path.back() != u'/') path += u'/';
  return path + std::u16string(name);
}

}  // namespace

std::vector<std::u16string> UpdateInfoKeyLines() {
  return {KeyLine(u"PROGRAM NAME", u"Volumica"),
          KeyLine(u"PROGRAM VERSION", u"2.0.0.0"),
          KeyLine(u"PROGRAM TYPE", kEditionName),
          KeyLine(u"SERVER DIR", u"anon_ftp/updatesb"),
          KeyLine(u"SERVER INF FILE", u"419avt-volumicad.cfg"),
          KeyLine(u"AFTER RUN", u"Volumica.exe"),
          KeyLine(u"PROXY USING", u"0"),
          KeyLine(u"PROXY HOST", u"Nil"),
          KeyLine(u"PROXY USER", u"Nil"),
          KeyLine(u"PROXY PASSWORD", u"Nil"),
          KeyLine(u"PROXY PORT", u"Nil"),
          KeyLine(u"PROXY TYPE", u"Nil")};
}

void WriteUpdateInfo(std::u16string_view folder) {
  std::string bytes;
  for (const std::u16string& line : UpdateInfoKeyLines()) bytes += EncodeUU(line) + "\r\n";
  try {
    TFileStream file(InFolder(folder, u"update.nfo"), fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  } catch (const EStreamError& error) {
    // Stream errors are converted so that callers have one error type to handle.
    throw EInOutError(error.Message());
  }
}

bool HandOffUpdate(std::u16string_view folder) {
  WriteUpdateInfo(folder);
  return os::CurrentShellLauncher().StartProgram("Update.exe", {"update.nfo"}, Utf16ToUtf8(folder), os::SW_SHOWNORMAL);
}
