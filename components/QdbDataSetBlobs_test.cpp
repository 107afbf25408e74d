/*
 * Runs memo, wide-memo, blob and linked-blob values through TQdbDataSet and checks what comes
 * back. The fixture opens the books table before each test, and the memo test creates a table of
 * its own. Tests of stored values post, close, reopen and go to the first record, so the values
 * come from the engine and not from a buffer's cache. Streams for writing live in a block of their
 * own and are gone before Post runs. Refusals are checked by the exact message of the exception.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "components/QdbBlobStream.h"
#include "components/QdbDataSet.h"
#include "components/QdbFieldClasses.h"
#include "components/QdbTable.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {

// A cover-size bitmap: BMP header bytes and a pattern that every byte value occurs in.
std::vector<std::uint8_t> CoverBitmap() {
  std::vector<std::uint8_t> bytes(160 * 1024);
  bytes[0] = 'B';
  bytes[1] = 'M';
  // Each block of 256 bytes is the previous one shifted by 1: byte 256 is (1792 + 1) & 0xFF = 1,
  // where the formula gives 0 at the start of the first block. Neighbouring blocks that change
  // places therefore show in the comparison.
  for (size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// Reads Size() bytes from the current position, so it expects a stream that still stands at its
// start.
std::vector<std::uint8_t> ReadAll(TStream& stream) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(stream.Size()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}


class QdbDataSetBlobsTest : public QdbComponentTest {
protected:
  void SetUp() override {
    // The base class's set-up goes first, as OpenBooks relies on the test environment.
    QdbComponentTest::SetUp();
    books = &OpenBooks();
  }
  TQdbTable* books = nullptr;
};

TEST_F(QdbDataSetBlobsTest, ACoverTravelsByteExactThroughBlobStreams) {
  const std::vector<std::uint8_t> cover = CoverBitmap();
  books->Append();
  books->FieldByName(u"CIM")->SetAsString(u"Dune");
  {
    std::unique_ptr<TStream> stream = books->CreateBlobStream(books->FieldByName(u"FOTO"), bmWrite);
    stream->WriteBuffer(cover.data(), static_cast<std::int32_t>(cover.size()));
  }
  books->Post();
  books->Close();
  books->Open();
  books->First();
  std::unique_ptr<TStream> stream = books->CreateBlobStream(books->FieldByName(u"FOTO"), bmRead);
  auto* blob = dynamic_cast<TQdbBlobStream*>(stream.get());
  ASSERT_NE(blob, nullptr);
  EXPECT_TRUE(blob->Embedded);
  // The data starts with BM, yet no format is reported: writing raw bytes does not set one.
  EXPECT_EQ(blob->Format, tbfUnknown);
  EXPECT_EQ(stream->Size(), static_cast<std::int64_t>(cover.size()));
  EXPECT_EQ(ReadAll(*stream), cover);
  EXPECT_EQ(stream->Seek(std::int64_t{0}, TSeekOrigin::soEnd), static_cast<std::int64_t>(cover.size()));
  // A seek to before the start stops at 0.
  EXPECT_EQ(stream->Seek(std::int64_t{-5}, TSeekOrigin::soBeginning), 0);
  std::uint8_t past[4];
  // Seeking beyond the end is allowed, and a read there gives 0 bytes instead of raising.
  stream->Seek(std::int64_t{10}, TSeekOrigin::soEnd);
  EXPECT_EQ(stream->Read(past, 4), 0);
}

TEST_F(QdbDataSetBlobsTest, MemosAndWideMemos) {
  CreateMixed();
  TQdbTable& mixed = Table(u"Mixed");
  mixed.Open();
  mixed.Append();
  mixed.FieldByName(u"M")->SetAsString(u"line one\r\nline two");
  // U+0150 and U+20AC do not fit in one byte, so a wide memo stored in single bytes would fail the
  // comparison.
  mixed.FieldByName(u"WM")->SetAsString(u"\u0150r\u00FCl \u20AC");
  mixed.Post();
  mixed.Close();
  mixed.Open();
  mixed.First();
  EXPECT_EQ(mixed.FieldByName(u"M")->AsString(), u"line one\r\nline two");
  EXPECT_EQ(mixed.FieldByName(u"WM")->AsString(), u"\u0150r\u00FCl \u20AC");
  EXPECT_EQ(mixed.FieldByName(u"WM")->AsVariant().AsString(), u"\u0150r\u00FCl \u20AC");
  // A wide memo of an odd number of bytes is refused at post.
  mixed.Edit();
  {
    std::unique_ptr<TStream> stream = mixed.CreateBlobStream(mixed.FieldByName(u"WM"), bmWrite);
    stream->WriteBuffer("abc", 3);
  }
  EXPECT_EQ(MessageOf([&] { mixed.Post(); }), u"Wide memo \"WM\" is invalid, must have even number of bytes.");
  // Ends the edit that the refused post left open.
  mixed.Cancel();
}

TEST_F(QdbDataSetBlobsTest, AReadWriteStreamStartsEmpty) {
  books->Append();
  books->FieldByName(u"CIM")->SetAsString(u"Dune");
  books->FieldByName(u"LEIR")->SetAsString(u"desert planet");
  books->Post();
  books->Edit();
  {
    std::unique_ptr<TStream> stream = books->CreateBlobStream(books->FieldByName(u"LEIR"), bmReadWrite);
    // The stored memo has 13 characters, but a bmReadWrite stream does not load them.
    EXPECT_EQ(stream->Size(), 0);
  }
  books->Post();
  // Nothing was written to the stream, and still the old text is gone after the post.
  EXPECT_EQ(books->FieldByName(u"LEIR")->AsString(), u"");
  // The post ended the edit, so a stream for writing is refused.
  EXPECT_EQ(MessageOf([&] { books->CreateBlobStream(books->FieldByName(u"LEIR"), bmWrite); }),
            u"Dataset not in edit or insert mode");
}

TEST_F(QdbDataSetBlobsTest, LinkedBlobsReadTheirFileAndReportItsLoss) {
  const std::string file = dir.file("db/cover.bmp");
  const std::vector<std::uint8_t> cover = CoverBitmap();
  {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(cover.data(), 1, cover.size(), out);
    std::fclose(out);
  }
  books->Append();
  books->FieldByName(u"CIM")->SetAsString(u"Dune");
  // The full path goes in, and the name comes back below as cover.bmp, relative to the database's
  // folder.
  books->LinkBlob(books->FieldByName(u"FOTO"), Utf8ToUtf16(file));
  books->Post();
  books->Close();
  books->Open();
  books->First();
  EXPECT_EQ(books->GetLinkedBlobFileName(books->FieldByName(u"FOTO")), u"cover.bmp");
  {
    std::unique_ptr<TStream> stream = books->CreateBlobStream(books->FieldByName(u"FOTO"), bmRead);
    EXPECT_FALSE(dynamic_cast<TQdbBlobStream*>(stream.get())->Embedded);
    EXPECT_EQ(ReadAll(*stream), cover);
  }
  std::remove(file.c_str());
  // The refresh makes the next stream read the file again instead of showing content cached before
  // the removal.
  books->Refresh();
  // The name comes from the stored link, so it survives the loss of the file.
  EXPECT_EQ(books->GetLinkedBlobFileName(books->FieldByName(u"FOTO")), u"cover.bmp");
  EXPECT_EQ(MessageOf([&] { books->CreateBlobStream(books->FieldByName(u"FOTO"), bmRead); }),
            u"Linked blob file \"" + Utf8ToUtf16(file) + u"\" does not exist.");
  // The data set is only browsing here, but the empty name is checked before the state and decides
  // the message.
  EXPECT_EQ(MessageOf([&] { books->LinkBlob(books->FieldByName(u"FOTO"), u""); }),
            u"Blob file name to link must not be empty");
}

}  // namespace
