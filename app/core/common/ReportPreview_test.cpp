/*
 * Prints one seeded book through the staging table three times, the last time with a failing
 * preview; a double in place of the report notes what the staging table holds while it is shown.
 */
#include "app/core/common/ReportPreview.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "testing/BookWindowFixture.h"
#include "testing/CatalogueWindowDoubles.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::CatalogueWindowDoubles;

class ReportPreviewTest : public ::testing::Test {
protected:
  ReportPreviewTest() {
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Kert"}, {u"SZERZ", u"Kiss"}, {u"KEV", 1990}, {u"LEIR", u"Első\r\nmásodik"},
                                     {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}}});
    fixture.OpenModule();
    doubles.Create({u"TQuickReport17"});
    // The staging table is empty again once PreviewStaged returns, so its content is captured
    // here, during the preview. The throw comes after the capture, so a failing run records it
    // too.
    doubles.onShow[u"TQuickReport17"] = [this] {
      seen = BookWindowFixture::Column(Staging(), u"CIM");
      if (fail) throw EAbort(u"the preview failed");
    };
  }
  ~ReportPreviewTest() override { fixture.CloseModule(); }
  TQdbTable& Staging() { return fixture.Module().tbl_K_data_tmp; }

  BookWindowFixture fixture;
  CatalogueWindowDoubles doubles{{u"TQuickReport17"}};
  std::vector<std::u16string> seen;
  bool fail = false;
};

// The report sees the one staged record; the staging table is empty afterwards on both
// paths, and twice in a row prints the same.
TEST_F(ReportPreviewTest, TheStagedRecordIsPrintedAndTheStagingTableEmptiedOnEveryPath) {
  TQdbTable& books = fixture.Module().tbl_K_data;
  // The second run would see Kert twice if the first had left its record behind; the failing run
  // must let the EAbort through and still empty the table.
  for (const bool failing : {false, false, true}) {
    fail = failing;
    books.First();
    StageCurrentRecord(books, Staging());
    EXPECT_EQ(Staging().FieldByName(u"LEIR")->AsString(), u"Első\r\nmásodik");
    EXPECT_EQ(Staging().FieldByName(u"ERT")->AsInteger(), 3);
    if (failing)
      EXPECT_THROW(PreviewStaged(u"TQuickReport17", Staging()), EAbort);
    else
      PreviewStaged(u"TQuickReport17", Staging());
    EXPECT_EQ(seen, std::vector<std::u16string>{u"Kert"});
    EXPECT_TRUE(Staging().Active());
    EXPECT_EQ(Staging().RecordCount(), 0);
  }
  // seen is not cleared between runs, so this count is what proves that the report was shown in
  // each of them.
  EXPECT_EQ(doubles.shown.size(), 3u);
}

}  // namespace
