/*
 * Defines the two book search windows purely as configurations of TSearchWindow: BookSearch fills
 * in what they share, and each constructor adds its own index, input length, columns and view
 * caption.
 */
#include "app/core/books/BookSearches.h"

TForm33* Form33 = nullptr;
TForm34* Form34 = nullptr;

namespace {

// Both windows work on the shared tbl_K_data rather than on a table of their own, so a search
// moves the current book of everything bound to dsr_K_data.
TSearchWindowConfig BookSearch(std::u16string className, std::u16string caption, std::u16string index,
                               int maxLength, std::vector<TSearchColumn> columns, std::u16string viewCaption) {
  return {.className = std::move(className),
          .caption = std::move(caption),
          .table = &TDataModule1::tbl_K_data,
          .source = &TDataModule1::dsr_K_data,
          .indexName = std::move(index),
          .maxLength = maxLength,
          .columns = std::move(columns),
          .viewCaption = std::move(viewCaption),
          .display = u"TForm14",
          .errorCaption = u"Könyv keresés:"};
}

}  // namespace

// The 60 characters equal the limit the entry window TForm10 sets for a title.
TForm33::TForm33()
    : TSearchWindow(BookSearch(u"TForm33", u" Könyv keresése /cím alapján/:", u"CIM", 60,
                               {{u"CIM", u"Cím"}, {u"SZERZ", u"Szerző"}, {u"KIADAS", u"Kiadás"}, {u"ISBN", u""}},
                               u"Megtekint")) {}

// The 25 characters equal the limit TForm10 sets for a keyword.
TForm34::TForm34()
    : TSearchWindow(BookSearch(u"TForm34", u" Könyv keresése /keresőszó alapján/:", u"KSZO", 25,
                               {{u"KSZO", u"Keresőszó"},
                                {u"CIM", u"Cím"},
                                {u"SZERZ", u"Szerző"},
                                {u"KIADAS", u"Kiadás"},
                                {u"ISBN", u""}},
                               u"Megtekintés")) {}
