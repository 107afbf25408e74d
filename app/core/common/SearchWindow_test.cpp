/*
 * Runs the search window against a small book table and checks its geometry, its tabbing and its
 * handling of the table's index. The fixture opens the data module on three seeded rows, and
 * Config builds a window configuration that differs only in layout and index use. Both tests walk
 * a table of cases and build a fresh window for each, while the book table is shared between the
 * cases.
 */
#include "app/core/common/SearchWindow.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;

using Names = std::vector<std::u16string>;

class SearchWindowTest : public ::testing::Test {
protected:
  SearchWindowTest() {
    // The KSZO values run against the titles, so the two indexes give opposite orders: Alma, Kert,
    // Zab by CIM and Zab, Kert, Alma by KSZO. The rows are seeded before the module is opened on
    // them.
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"KSZO", u"c"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Kert"}, {u"KSZO", u"b"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Zab"}, {u"KSZO", u"a"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.OpenModule();
    // The table starts on an index other than the window's CIM, otherwise putting it back could
    // not be told from leaving it alone.
    Books().SetIndexName(u"KSZO");
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  // The layout test repeats the client size 700 by 420 in its bounds checks, so both places must
  // change together.
  static TSearchWindowConfig Config(TSearchLayout layout, TSearchIndexUse indexUse) {
    return {.className = u"TSearchTest",
            .caption = u" Keresés:",
            .table = &TDataModule1::tbl_K_data,
            .source = &TDataModule1::dsr_K_data,
            .indexName = u"CIM",
            .maxLength = 20,
            .columns = {{u"CIM", u"Cím"}},
            .viewCaption = u"Megtekint",
            .display = {},
            .errorCaption = u"Keresés:",
            .indexUse = indexUse,
            .layout = layout,
            .clientWidth = 700,
            .clientHeight = 420};
  }

  BookWindowFixture fixture;
};

// Each layout places the four controls side by side inside the window, tabs through them in
// its own order, and Enter in the edit moves on to the next of them.
TEST_F(SearchWindowTest, EachLayoutPlacesAndOrdersTheControls) {
  const struct {
    TSearchLayout layout;
    Names tabbing;
  } cases[] = {{TSearchLayout::EditAboveGrid, {u"Edit1", u"DBGrid1", u"BitBtn2", u"BitBtn1"}},
               {TSearchLayout::ButtonsAboveGrid, {u"BitBtn1", u"Edit1", u"BitBtn2", u"DBGrid1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    TSearchWindow window(Config(c.layout, TSearchIndexUse::Kept));
    EXPECT_EQ(window.Name(), u"SearchTest");
    EXPECT_EQ(window.ClassName(), u"TSearchTest");
    const std::vector<TWinControl*> controls{&window.Edit1, &window.DBGrid1, &window.BitBtn2, &window.BitBtn1};
    // Names are filed under their tab order; if two controls shared a number, one place would stay
    // empty and the comparison below would fail.
    Names tabbing(controls.size());
    for (TWinControl* control : controls) {
      // The cast turns a negative tab order into a huge number, so this one check guards both ends
      // of the index used next.
      ASSERT_LT(static_cast<std::size_t>(control->TabOrder()), tabbing.size());
      tabbing[static_cast<std::size_t>(control->TabOrder())] = control->Name();
      EXPECT_GE(control->Left(), 0);
      EXPECT_GE(control->Top(), 0);
      EXPECT_LE(control->Left() + control->Width(), 700) << Utf16ToUtf8(control->Name());
      EXPECT_LE(control->Top() + control->Height(), 420) << Utf16ToUtf8(control->Name());
      for (TWinControl* other : controls) {
        if (other == control) continue;
        // Two rectangles are apart when one ends at or before the start of the other on either
        // axis. In EditAboveGrid the edit ends at y 34 and the grid starts at 44, which is enough
        // although they share x positions.
        const bool apart = control->Left() + control->Width() <= other->Left() ||
                           other->Left() + other->Width() <= control->Left() ||
                           control->Top() + control->Height() <= other->Top() ||
                           other->Top() + other->Height() <= control->Top();
        EXPECT_TRUE(apart) << Utf16ToUtf8(control->Name() + u" on " + other->Name());
      }
    }
    EXPECT_EQ(tabbing, c.tabbing);
    FormHarness::Focus(window, u"Edit1");
    FormHarness::PressEnter(window);
    // Edit1 must not be last in the list, or the iterator would stand at the end. The expected
    // controls are DBGrid1 for the first layout and BitBtn2 for the second.
    const auto next = std::find(c.tabbing.begin(), c.tabbing.end(), u"Edit1") + 1;
    EXPECT_EQ(FormHarness::FocusedName(window), *next);
    window.Close();
  }
}

// A kept index is selected on showing and the table's own put back on closing; an index
// used while typing is selected by the first keystroke and stays.
TEST_F(SearchWindowTest, TheIndexIsKeptOrSelectedWhileTyping) {
  const struct {
    TSearchIndexUse use;
    std::u16string shown, closed;
  } cases[] = {{TSearchIndexUse::Kept, u"CIM", u"KSZO"}, {TSearchIndexUse::WhileTyping, u"KSZO", u"CIM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.use));
    // The WhileTyping case leaves CIM selected, so each case sets the starting index again.
    Books().SetIndexName(u"KSZO");
    TSearchWindow window(Config(TSearchLayout::ButtonsAboveGrid, c.use));
    FormHarness::Activate(window);
    EXPECT_EQ(Books().IndexName(), c.shown);
    // No title equals "K"; the nearest key after it in CIM order is Kert, since Alma sorts before
    // it.
    FormHarness::Type(window, u"Edit1", u"K");
    EXPECT_EQ(Books().IndexName(), u"CIM");
    EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Kert");
    window.Close();
    EXPECT_EQ(Books().IndexName(), c.closed);
  }
}

}  // namespace
