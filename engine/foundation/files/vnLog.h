#pragma once
// A log written to numbered files that rotate by size and are kept up to a count. The page
// cache writes its messages to one when a log is attached to it.
//
// Files: the folder and base name of FilePath, four digits from 0001 to 9999, and the
// extension of FilePath ("Log.txt" gives Log0001.txt, Log0002.txt, ...). Lines are 8-bit text
// in code page 1252, each ended by CR LF:
//   lfFormatted: severity text, " ", time stamp, " ", message
//   lfCSV:       severity text, ";", time stamp, ";", subsystem, ";", message
// The time stamp is the local time "yyyy-mm-dd hh:nn:ss.zzz"; the severity texts for 0 to 4
// are "   ", "ERR", "War", "   ", "   ". A new CSV file starts with the header line
// "SEVERITY";"TIMESTAMP";"SUBSYSTEM"; followed by the extra header text.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Format.h"

enum TvnLogFormat : uint8_t { lfFormatted = 0, lfCSV = 1 };

class TvnLog {
public:
  TvnLog() = default;
  // Switches the log off, closing its file.
  ~TvnLog();
  TvnLog(const TvnLog&) = delete;
  TvnLog& operator=(const TvnLog&) = delete;

  // Writes one line when the log is on and severity <= SeverityThreshold; a file that has reached
  // LogFileSize bytes is replaced by a new one first. Raises Exception "Cannot create log
  // file "%s"" when a new file cannot be created.
  void Log(int16_t severity, std::u16string_view subSystem, std::u16string_view msg,
           std::span<const FormatArg> args);
  void Log(int16_t severity, std::u16string_view subSystem, std::u16string_view msg,
           std::initializer_list<FormatArg> args = {}) {
    Log(severity, subSystem, msg, std::span<const FormatArg>(args.begin(), args.size()));
  }
  // The extra text of the header line of CSV files.
  void SetLogHeader(std::u16string_view header, std::initializer_list<FormatArg> args = {});

  // The path pattern of the files; the text is used as it is (no variables are expanded).
  const std::u16string& FilePath() const { return FFilePath; }
  void SetFilePath(const std::u16string& value) { FFilePath = value; }
  TvnLogFormat LogFormat() const { return FFormat; }
  // Also sets the separator: " " for lfFormatted, ";" for lfCSV.
  void SetLogFormat(TvnLogFormat value);
  int16_t SeverityThreshold() const { return FSeverityThreshold; }
  // A negative value switches the log off and closes the file; a value of 0 or more opens
  // a new file when none is open.
  void SetSeverityThreshold(int16_t value);
  int32_t LogFileSize() const { return FLogFileSize; }
  void SetLogFileSize(int32_t value) { FLogFileSize = value; }
  int16_t LogFileCount() const { return FLogFileCount; }
  void SetLogFileCount(int16_t value) { FLogFileCount = value; }

private:
  // Starts a new numbered file, deleting the oldest ones beyond LogFileCount - 1.
  void OpenNewFile();
  void CloseFile();
  void Write(const std::u16string& line);

  std::u16string FFilePath = u"%TEMP%/Log.txt";
  int FFileHdl = -1;
  TvnLogFormat FFormat = lfFormatted;
  int16_t FSeverityThreshold = -1;
  int32_t FLogFileSize = 20480000;
  int32_t FCurrentLogFileSize = 0;  // bytes written to the current file
  int16_t FLogFileCount = 5;
  std::u16string FHeader;
  std::u16string FSeparator = u" ";
};
