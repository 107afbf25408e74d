/*
 * Turns accepted messages into single-byte text lines and appends them to the current numbered
 * file. Log filters by severity, swaps the file when none is open or the size limit is reached,
 * and passes the line to Write. OpenNewFile prunes old files, picks the next number and leaves the
 * handle and byte offset that Write depends on. Path, format and header should be set before the
 * threshold switches the log on, because that call already creates the file and, for CSV, writes
 * its header line.
 */
#include "engine/foundation/files/vnLog.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/support/vnUtils.h"
#include "platform/os/File.h"
#include "platform/os/FileSearch.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int kMaxFileNumber = 9999;

std::u16string SeverityText(int16_t severity) {
  switch (severity) {
    case 1: return u"ERR";
    case 2: return u"War";
    default: return u"   ";
  }
}

// The parts of the path pattern: folder (with its "/"), base name and extension.
struct LogName {
  std::u16string dir, base, ext;

  explicit LogName(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    dir = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
    const std::u16string name = path.substr(dir.size());
    const size_t dot = name.rfind(u'.');
    base = dot == std::u16string::npos ? name : name.substr(0, dot);
    ext = dot == std::u16string::npos ? u"" : name.substr(dot);
  }
  std::u16string Numbered(int number) const {
    return Format(u"%s%s%.4d%s", {dir, base, number, ext});
  }
  // The number of an entry named base + four digits + ext, else 0.
  int NumberOf(const std::u16string& entry) const {
    // Name and extension are left to the caller's search pattern; this checks length and digits.
    // "Log00x1.txt" and "Log0000.txt" both give 0, so rotation neither counts nor deletes them.
    if (entry.size() != base.size() + 4 + ext.size()) return 0;
    int number = 0;
    for (size_t i = base.size(); i < base.size() + 4; ++i) {
      if (entry[i] < u'0' || entry[i] > u'9') return 0;
      number = number * 10 + (entry[i] - u'0');
    }
    return number;
  }
};

}  // namespace

TvnLog::~TvnLog() { SetSeverityThreshold(-1); }

void TvnLog::SetLogFormat(TvnLogFormat value) {
  FFormat = value;
  FSeparator = value == lfCSV ? u";" : u" ";
}

void TvnLog::SetSeverityThreshold(int16_t value) {
  if (value < 0)
    CloseFile();
  else if (FFileHdl < 0)
    OpenNewFile();
  // Assigned last, so when OpenNewFile throws, the previous threshold stays in force.
  FSeverityThreshold = value;
}

void TvnLog::SetLogHeader(std::u16string_view header, std::initializer_list<FormatArg> args) {
  FHeader = Format(header, args);
}

void TvnLog::Log(int16_t severity, std::u16string_view subSystem, std::u16string_view msg,
                 std::span<const FormatArg> args) {
  if (FSeverityThreshold < 0 || severity > FSeverityThreshold) return;
  std::u16string line = SeverityText(severity) + FSeparator +
                        FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Now()) + FSeparator;
  if (FFormat == lfCSV) (line += subSystem) += FSeparator;
  line += Format(msg, args);
  line += u"\r\n";
  // The size is tested before the line is added, so a line is never split and a file can end up
  // larger than the limit. A handle still negative after a failed rotation makes the next accepted
  // message try again.
  if (FFileHdl < 0 || FCurrentLogFileSize >= FLogFileSize) {
    CloseFile();
    OpenNewFile();
  }
  Write(line);
}

void TvnLog::Write(const std::u16string& line) {
  const std::string bytes = WideToAnsi(line);
  // The running size doubles as the write offset, so a write that fails leaves the next line to go
  // to the same position.
  const int64_t written = os::WriteFileAt(
      FFileHdl, FCurrentLogFileSize, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (written > 0) FCurrentLogFileSize += static_cast<int32_t>(written);
}

void TvnLog::CloseFile() {
  if (FFileHdl >= 0) os::CloseHandle(FFileHdl);
  FFileHdl = -1;
}

void TvnLog::OpenNewFile() {
  const LogName name(FFilePath);
  ForceDirectoryPath(name.dir);

  struct Numbered {
    std::u16string name;
    int number;
  };
  std::vector<Numbered> files;
  os::FileSearch search;
  const std::u16string pattern = name.dir + name.base + u"????" + name.ext;
  for (bool found = search.First(Utf16ToUtf8(pattern), 0); found; found = search.Next()) {
    const std::u16string entry = Utf8ToUtf16(search.Entry().name);
    if (const int number = name.NumberOf(entry); number > 0) files.push_back({entry, number});
  }
  // Names share one base and a fixed four-digit width, so text order is number order, with the
  // oldest first.
  std::sort(files.begin(), files.end(), [](const Numbered& a, const Numbered& b) { return a.name < b.name; });

  // One place is reserved for the file about to be created: with a count of 5 and five files
  // found, four stay and one goes. A count of 1 or less keeps none.
  const size_t keep = static_cast<size_t>(std::max<int>(FLogFileCount - 1, 0));
  const size_t drop = files.size() > keep ? files.size() - keep : 0;
  for (size_t i = 0; i < drop; ++i) os::DeleteFile(Utf16ToUtf8(name.dir + files[i].name));
  files.erase(files.begin(), files.begin() + drop);

  int number = files.empty() ? 1 : files.back().number + 1;
  if (number > kMaxFileNumber) {
    // Going upwards, each target number is at most the file's own, so a move does not land on a
    // file still waiting its turn. For example, 9998 and 9999 become 1 and 2, and the new file
    // gets 3.
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string target = name.Numbered(static_cast<int>(i) + 1);
      if (files[i].number != static_cast<int>(i) + 1)
        os::MoveFile(Utf16ToUtf8(name.dir + files[i].name), Utf16ToUtf8(target));
    }
    number = static_cast<int>(files.size()) + 1;
  }

  const std::u16string fileName = name.Numbered(number);
  const int created = FileCreate(fileName);
  // The creating handle is closed so that the file can be reopened with a share mode that lets
  // others read but not write.
  if (created >= 0) os::CloseHandle(created);
  FFileHdl = created >= 0 ? FileOpen(fileName, fmOpenReadWrite | fmShareDenyWrite) : -1;
  if (FFileHdl < 0) throw Exception(Format(u"Cannot create log file \"%s\"", {fileName}));
  // Must precede the header, which Write places at this offset; the header's bytes then count
  // towards the size limit.
  FCurrentLogFileSize = 0;
  if (FFormat == lfCSV) Write(u"\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";" + FHeader + u"\r\n");
}
