/*
 * Defines two book search windows purely as settings for TSearchWindow: one searches by title, the
 * other by keyword. Both work on the data module's book table and differ in index, input length
 * and columns.
 */
#include "app/core/BookSearches.h"

#include "app/core/DataModule1.h"

TForm33* Form33 = nullptr;
TForm34* Form34 = nullptr;

namespace {

// The table and source are looked up at each call rather than stored, so a window can be
// constructed before the data module. Until then the source is null, and TSearchWindow::BindData
// reports that it could not bind.
TSearchWindowConfig BookSearch(std::u16string caption, std::u16string index, int maxLength,
                               std::vector<std::pair<std::u16string, std::u16string>> columns,
                               std::u16string viewCaption) {
  return {std::move(caption),
          std::move(index),
          maxLength,
          [] { return DataModule1 != nullptr ? &DataModule1->tbl_K_data : nullptr; },
          [] { return DataModule1 != nullptr ? &DataModule1->dsr_K_data : nullptr; },
          std::move(columns),
          std::move(viewCaption),
          u"Könyv keresés:"};
}

}  // namespace

TForm33::TForm33()
    : TSearchWindow(BookSearch(u" Könyv keresése /cím alapján/:", u"CIM", 60,
                               {{u"CIM", u"Cím"}, {u"SZERZ", u"Szerző"}, {u"KIADAS", u"Kiadás"}, {u"ISBN", u""}},
                               u"Megtekint")) {
  SetName(u"Form33");
}

// The first column shows the field of the search index, as in TForm33.
TForm34::TForm34()
    : TSearchWindow(BookSearch(u" Könyv keresése /keresőszó alapján/:", u"KSZO", 25,
                               {{u"KSZO", u"Keresőszó"},
                                {u"CIM", u"Cím"},
                                {u"SZERZ", u"Szerző"},
                                {u"KIADAS", u"Kiadás"},
                                {u"ISBN", u""}},
                               u"Megtekintés")) {
  SetName(u"Form34");
}
