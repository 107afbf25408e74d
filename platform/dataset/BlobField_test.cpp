/*
 * Runs blob fields against an in-memory data set and checks that values survive posting and
 * reopening, that writing needs an editing state, and where an error raised while a stream closes
 * ends up. Each test builds its own one-record table, and writes through the fields come after
 * Edit.
 */
#include "platform/dataset/BlobField.h"

#include <gtest/gtest.h>

#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/MemoryStream.h"
#include "testing/MemDataSet.h"

namespace {
// The table is created with owner as its owner. Its single record fills only ID, so all three blob
// fields start out null.
struct Notes {
  TComponent owner{nullptr};
  TMemDataSet* table =
      new TMemDataSet(&owner, {{u"ID", ftInteger}, {u"NOTE", ftMemo}, {u"WIDE", ftWideMemo}, {u"PHOTO", ftGraphic}});
  Notes() {
    table->SetName(u"Notes");
    table->Open();
    table->AppendRecord({Variant(1)});
  }
  // Gives nullptr when the named field is not a blob field.
  TBlobField* F(const char16_t* name) { return dynamic_cast<TBlobField*>(table->FieldByName(name)); }
};
}  // namespace

TEST(TBlobField, ValuesTravelThroughTheDataSetsStreams) {
  Notes n;
  ASSERT_NE(dynamic_cast<TMemoField*>(n.F(u"NOTE")), nullptr);
  ASSERT_NE(dynamic_cast<TWideMemoField*>(n.F(u"WIDE")), nullptr);
  ASSERT_NE(dynamic_cast<TGraphicField*>(n.F(u"PHOTO")), nullptr);
  EXPECT_TRUE(n.F(u"NOTE")->IsNull());
  EXPECT_EQ(n.F(u"NOTE")->DisplayText(), u"(memo)");
  n.table->Edit();
  n.F(u"NOTE")->SetAsString(u"Szép sor");
  n.F(u"WIDE")->SetAsString(u"Hosszú ő és ű");
  // The zero byte shows that binary values are not cut short as a C string would be.
  n.F(u"PHOTO")->SetAsBytes({0x42, 0x4D, 0, 1});
  EXPECT_TRUE(n.F(u"PHOTO")->Modified());
  n.table->Post();
  n.table->Close();
  n.table->Open();
  EXPECT_EQ(n.F(u"NOTE")->AsString(), u"Szép sor");
  EXPECT_EQ(n.F(u"NOTE")->DisplayText(), u"(MEMO)");
  EXPECT_EQ(n.F(u"WIDE")->AsString(), u"Hosszú ő és ű");
  EXPECT_EQ(n.F(u"WIDE")->AsVariant().VarType(), varUString);
  EXPECT_EQ(n.F(u"PHOTO")->AsVariant().Bytes(), (std::vector<std::uint8_t>{0x42, 0x4D, 0, 1}));
  TMemoryStream out;
  n.F(u"PHOTO")->SaveToStream(out);
  EXPECT_EQ(out.GetSize(), 4);
  n.table->Edit();
  n.F(u"NOTE")->Clear();
  EXPECT_TRUE(n.F(u"NOTE")->IsNull());
  // Cancel drops the cleared value, so the posted text counts again.
  n.table->Cancel();
  EXPECT_FALSE(n.F(u"NOTE")->IsNull());
}

TEST(TBlobField, WriteStreamsNeedAnEditingState) {
  Notes n;
  EXPECT_NO_THROW(n.table->CreateBlobStream(n.F(u"NOTE"), bmRead));
  try {
    n.table->CreateBlobStream(n.F(u"NOTE"), bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Notes: Dataset not in edit or insert mode");
  }
}

TEST(TBlobField, AFailureWhileAStreamClosesGoesToTheApplicationsErrorHandler) {
  Notes n;
  std::vector<std::string> shown;
  const auto previous = SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // The change event fires while the write stream is being closed, so its exception must reach the
  // handler and not the caller of SetAsString.
  n.F(u"NOTE")->OnChange = [](TField*) { throw EDatabaseError(u"refused"); };
  n.table->Edit();
  EXPECT_NO_THROW(n.F(u"NOTE")->SetAsString(u"x"));
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(shown, (std::vector<std::string>{"refused"}));
}
