#pragma once
// The hand-off to the outside updater: the update-information file "update.nfo" in the
// program's start folder, then the updater "Update.exe" of that folder started with it.
//
// "update.nfo" (created or overwritten): exactly 12 lines, each the UU encoding
// (platform/rtl/UUEncoder.h: the grave accent for zero, characters one to one as bytes,
// "?" above 255) of one key line, each followed by CR LF. A key line is the key padded with
// blanks to 16 characters, ": " and the value, in this order:
//   PROGRAM NAME     Volumica
//   PROGRAM VERSION  2.0.0.0
//   PROGRAM TYPE     the edition name (kEditionName)
//   SERVER DIR       anon_ftp/updatesb
//   SERVER INF FILE  419avt-volumicad.cfg
//   AFTER RUN        Volumica.exe
//   PROXY USING      0
//   PROXY HOST, PROXY USER, PROXY PASSWORD, PROXY PORT, PROXY TYPE   Nil
// "0" and "Nil" say that no proxy is used; nothing in the program changes them. Every key
// line is shorter than 63 bytes, so each encodes as one chunk.
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view kEditionName = u"Linux";

// The 12 key lines before encoding.
std::vector<std::u16string> UpdateInfoKeyLines();

// Writes "update.nfo" into `folder`. Raises EInOutError when the file cannot be created or
// written.
void WriteUpdateInfo(std::u16string_view folder);

// Writes "update.nfo" into `folder` and starts the folder's "Update.exe" with the parameter
// "update.nfo" in that folder, in a normal window, through the process's shell launcher.
// True when the updater started; a failed write raises EInOutError before anything is
// started.
bool HandOffUpdate(std::u16string_view folder);
