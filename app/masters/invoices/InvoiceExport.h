#pragma once
// TForm170, the invoice member of the export window family. CSV: three files, the headers
// (the name chosen), then on request the items ("_Tet") and the item-to-book links
// ("_Ktars"); the items and links are written whole, whatever filter another window left on
// them, and the remembered detail filters come back when the window closes. TXT: one block
// of fixed-width columns per invoice, with its items and links.
#include <string>

#include "app/core/common/ExportWindow.h"

// The text followed by blanks up to width characters; a longer text unchanged.
std::u16string PadToWidth(std::u16string_view text, size_t width);

// The name with suffix put before its extension: "/d/szamla.csv", "_Tet" -> "/d/szamla_Tet.csv".
std::u16string SuffixedFileName(std::u16string_view name, std::u16string_view suffix);

class TForm170 : public TExportWindow {
public:
  TForm170();

private:
  void RunCsv() override;
  bool Ask(const std::u16string& question);

  struct RememberedFilter {
    std::u16string text;
    bool on = false;
  };
  RememberedFilter items_, links_;
};

extern TForm170* Form170;
