#pragma once
// The catalogue's book table "K_data" as a base table, shared by the tests, the benchmark and
// later layers: its 23 columns (texts as wide strings under the "Hungarian" collation, the
// description a wide memo, the cover photo a blob), its 15 indexes (each over the column of
// its name; CIM, the title, unique), and books made up deterministically with Hungarian
// texts. No test framework here: the benchmark includes it too.
//
//   CreateBookTable   makes the table's files with its indexes (the table object is new);
//   MakeBook          the n-th of Count books: distinct titles for n below Count, in an order
//                     that is not the title order;
//   BookRecord        a book as a record image of the open table and its pending memo value;
//   ReadBook          a book read back from a record of the open table.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/tables/QdbBaseTable.h"

namespace testing_support {

struct BookColumn {
  const char16_t* Name;
  int8_t Type;
  int32_t Size;  // characters of a text
  bool Mandatory;
};

// Column numbers (from 1) in the table's order.
enum BookField : int16_t {
  bfTIP = 1, bfKAT, bfKSZO, bfCIM, bfSZERZ, bfKIADAS, bfKEV, bfKOTSZ, bfISBN, bfNYELV, bfOLDSZ, bfMEGJ,
  bfBAR, bfAR, bfERT, bfALLAPOT, bfLEIR, bfKIADO, bfMEGT, bfTARDAT, bfFELVEV, bfFOTO, bfMEDIA
};

inline constexpr BookColumn kBookColumns[] = {
    {u"TIP", ctWideString, 30, false},   {u"KAT", ctWideString, 30, false},   {u"KSZO", ctWideString, 25, false},
    {u"CIM", ctWideString, 60, true},    {u"SZERZ", ctWideString, 40, false}, {u"KIADAS", ctInt16, 0, false},
    {u"KEV", ctInt16, 0, false},         {u"KOTSZ", ctInt16, 0, false},       {u"ISBN", ctWideString, 13, false},
    {u"NYELV", ctWideString, 20, false}, {u"OLDSZ", ctInt16, 0, false},       {u"MEGJ", ctWideString, 20, false},
    {u"BAR", ctLongInt, 0, true},        {u"AR", ctLongInt, 0, true},         {u"ERT", ctLongInt, 0, true},
    {u"ALLAPOT", ctByte, 0, false},      {u"LEIR", ctWideMemo, 0, false},     {u"KIADO", ctWideString, 40, false},
    {u"MEGT", ctWideString, 40, false},  {u"TARDAT", ctWideString, 10, false}, {u"FELVEV", ctWideString, 30, false},
    {u"FOTO", ctBlob, 0, false},         {u"MEDIA", ctWideString, 15, false},
};

// The indexes, each over the column of the same name; the first, the title's, is unique.
inline constexpr const char16_t* kBookIndexes[] = {u"CIM",     u"KSZO",  u"TIP",   u"KAT",  u"SZERZ",
                                                   u"KEV",     u"BAR",   u"AR",    u"ERT",  u"ALLAPOT",
                                                   u"KIADO",   u"MEDIA", u"MEGT",  u"TARDAT", u"FELVEV"};

inline constexpr const char16_t* kBookCollation = u"Hungarian";

// Sets up a new table object (level 6, no files yet) as the book table, creates its files on
// FileSystem with the 15 indexes and closes it; the first failure (recorded in the session).
inline TQdbEngineResult CreateBookTable(TQdbBaseTable& Table, TvnFileSystem& FileSystem) {
  Table.SetCollationName(kBookCollation);
  for (const BookColumn& column : kBookColumns)
    if (const TQdbEngineResult r = Table.AddColumn(column.Name, column.Type, column.Size,
                                                   column.Mandatory ? 0 : uint16_t(kColumnNullable), u"", u"");
        r.Failed())
      return r;
  TQdbNamedDefs checks, keys, foreignKeys;
  if (const TQdbEngineResult r = Table.NewFile(FileSystem, checks, keys, foreignKeys); r.Failed()) return r;
  TQdbEngineResult result = Table.Setup(true);
  for (const char16_t* name : kBookIndexes) {
    if (result.Failed()) break;
    const std::u16string index(name);
    result = Table.CreateIndex(index, index, index == u"CIM", 0, nullptr);
  }
  const TQdbEngineResult closed = Table.Close();
  return result.Failed() ? result : closed;
}

struct CatalogueBook {
  std::u16string Type, Category, Keyword, Title, Author, Isbn, Language, Note, Description, Publisher, Place,
      Stored, RecordedBy, Media;
  int16_t Edition = 0, Year = 0, Volumes = 0, Pages = 0;
  int32_t PurchasePrice = 0, Price = 0, Value = 0;
  uint8_t Condition = 0;
  friend bool operator==(const CatalogueBook&, const CatalogueBook&) = default;
};

namespace book_words {
// Words whose Hungarian order differs from the order of their code points: "cs", "gy",
// "ny", "sz" and "zs" are letters of their own after "c", "g", "n", "s" and "z"; "ö" and "ő"
// come after "o", "ü" and "ű" after "u"; accented vowels "á", "é", "í", "ó", "ú" sort with
// their base letters.
inline constexpr const char16_t* kAdjectives[] = {
    u"Csendes", u"Cukros",  u"Ódon",  u"Öreg",    u"Őszi",    u"Olcsó",   u"Ábrándos", u"Arany",  u"Égő",  u"Elveszett",
    u"Gyöngyös", u"Gazdag", u"Zöld",  u"Zsúfolt", u"Szép",    u"Sötét",   u"Új",       u"Ünnepi", u"Nyári", u"Nagy"};
inline constexpr const char16_t* kNouns[] = {
    u"csillagok", u"cukrászda", u"ház",    u"hajnal",   u"kert", u"kő",    u"öböl",  u"ösvény",  u"őrség", u"orgona",
    u"út",        u"ünnep",     u"utca",   u"ügyvéd",   u"szél", u"sziget", u"zsákutca", u"zongora", u"gyertya", u"gólya"};
inline constexpr const char16_t* kPlaces[] = {u"Kőszeg", u"Pécs",  u"Szeged",  u"Eger",    u"Győr",
                                              u"Cegléd", u"Sopron", u"Zsámbék", u"Csongrád", u"Újpest"};
inline constexpr const char16_t* kTypes[] = {u"Regény", u"Vers", u"Mese", u"Dráma", u"Életrajz", u"Útleírás"};
inline constexpr const char16_t* kCategories[] = {u"Szépirodalom", u"Ifjúsági", u"Történelem", u"Ismeretterjesztő",
                                                  u"Gyermek", u"Klasszikus", u"Kortárs"};
inline constexpr const char16_t* kAuthors[] = {u"Szabó Magda",      u"Gárdonyi Géza",    u"Jókai Mór",
                                               u"Móricz Zsigmond",  u"Örkény István",    u"Weöres Sándor",
                                               u"Csáth Géza",       u"Ady Endre",        u"Kosztolányi Dezső",
                                               u"Németh László",    u"Mikszáth Kálmán",  u"Fekete István"};
inline constexpr const char16_t* kPublishers[] = {u"Móra", u"Európa", u"Magvető", u"Szépirodalmi", u"Corvina",
                                                  u"Gondolat", u"Athenaeum"};
inline constexpr const char16_t* kLanguages[] = {u"magyar", u"angol", u"német", u"francia"};
inline constexpr const char16_t* kMedia[] = {u"merevlemez", u"CD", u"DVD", u"pendrive"};
inline constexpr const char16_t* kRecorders[] = {u"Kovács Éva", u"Nagy Ödön", u"Tóth Júlia"};

template <size_t N>
const char16_t* Pick(const char16_t* const (&words)[N], uint32_t n) {
  return words[n % N];
}

inline std::u16string Number(uint32_t value, size_t width) {
  std::u16string text(width, u'0');
  for (size_t i = width; i-- > 0; value /= 10) text[i] = char16_t(u'0' + value % 10);
  return text;
}
}  // namespace book_words

// How many distinct titles MakeBook can make: 4000 of adjective, noun and place, and as
// many of each volume number up to 999 after them.
inline constexpr int32_t kBookTitleCount = 4000 * 1000;

// The n-th book (0 <= n < kBookTitleCount). Books come in blocks of 4000 titles, block v
// with the volume number v (none in block 0); inside a block the title is adjective, noun and
// place of the mixed-radix digits of a scrambled position, so the titles of a block are
// distinct and come in no sorted order, and every block spreads over the whole title order.
inline CatalogueBook MakeBook(int32_t n) {
  using namespace book_words;
  const uint32_t volume = uint32_t(n) / 4000;
  const uint32_t k = (uint32_t(n) % 4000 * 2713 + volume * 1291) % 4000;  // 2713 is prime to 4000
  CatalogueBook book;
  book.Title = std::u16string(Pick(kAdjectives, k % 20)) + u" " + Pick(kNouns, k / 20 % 20) + u", " +
               Pick(kPlaces, k / 400);
  if (volume > 0) book.Title += u" " + Number(volume, volume < 10 ? 1 : volume < 100 ? 2 : 3) + u". kötet";
  book.Keyword = Pick(kNouns, k / 20 % 20);
  book.Type = Pick(kTypes, uint32_t(n));
  book.Category = Pick(kCategories, uint32_t(n) / 3);
  book.Author = Pick(kAuthors, uint32_t(n) * 7);
  book.Edition = int16_t(1 + n % 9);
  book.Year = int16_t(1900 + n * 37 % 124);
  book.Volumes = int16_t(1 + n % 3);
  book.Isbn = u"963" + Number(uint32_t(n) * 7919u, 10);
  book.Language = Pick(kLanguages, uint32_t(n) / 5);
  book.Pages = int16_t(100 + n * 13 % 900);
  book.Note = n % 4 == 0 ? u"dedikált" : u"";
  book.PurchasePrice = 500 + n * 97 % 9500;
  book.Price = book.PurchasePrice + 250;
  book.Value = book.PurchasePrice * 2 % 20000;
  book.Condition = uint8_t(n % 10);
  book.Description = u"A(z) " + book.Title + u" című könyv leírása: " + Pick(kAdjectives, uint32_t(n) / 7) +
                     u" történet " + Pick(kPlaces, uint32_t(n)) + u" környékéről.";
  book.Publisher = Pick(kPublishers, uint32_t(n) / 2);
  book.Place = u"Nappali, " + Number(uint32_t(1 + n % 12), 2) + u". polc";
  book.Stored = Number(uint32_t(2000 + n % 24), 4) + u"." + Number(uint32_t(1 + n % 12), 2) + u"." +
                Number(uint32_t(1 + n % 28), 2);
  book.RecordedBy = Pick(kRecorders, uint32_t(n));
  book.Media = Pick(kMedia, uint32_t(n) / 11);
  return book;
}

// The record image of a book for the open book table (no record id: the table has none),
// with its description as a pending memo value.
struct BookImage {
  std::vector<uint8_t> Record;
  TQdbBlobDataList Blobs;
};

inline BookImage BookRecord(TQdbBaseTable& Table, const CatalogueBook& Book) {
  BookImage image{std::vector<uint8_t>(size_t(Table.GetRecordSize()), 0), {}};
  std::vector<uint8_t>& r = image.Record;
  Table.InitRecord(r, false);
  const auto text = [&](BookField field, const std::u16string& value) {
    Table.SetWideString(r, field, value, value.empty());
  };
  text(bfTIP, Book.Type);
  text(bfKAT, Book.Category);
  text(bfKSZO, Book.Keyword);
  text(bfCIM, Book.Title);
  text(bfSZERZ, Book.Author);
  Table.SetInt16(r, bfKIADAS, Book.Edition, false);
  Table.SetInt16(r, bfKEV, Book.Year, false);
  Table.SetInt16(r, bfKOTSZ, Book.Volumes, false);
  text(bfISBN, Book.Isbn);
  text(bfNYELV, Book.Language);
  Table.SetInt16(r, bfOLDSZ, Book.Pages, false);
  text(bfMEGJ, Book.Note);
  Table.SetInt32(r, bfBAR, Book.PurchasePrice, false);
  Table.SetInt32(r, bfAR, Book.Price, false);
  Table.SetInt32(r, bfERT, Book.Value, false);
  Table.SetUInt8(r, bfALLAPOT, Book.Condition, false);
  text(bfKIADO, Book.Publisher);
  text(bfMEGT, Book.Place);
  text(bfTARDAT, Book.Stored);
  text(bfFELVEV, Book.RecordedBy);
  text(bfMEDIA, Book.Media);
  image.Blobs.push_back(TQdbBlobData{bfLEIR, "", Book.Description});
  return image;
}

// The book a record holds (null texts read as empty ones).
inline CatalogueBook ReadBook(TQdbBaseTable& Table, TQdbConstRecordBytes Record) {
  CatalogueBook book;
  const auto text = [&](BookField field, std::u16string& value) { Table.GetWideString(Record, field, value); };
  text(bfTIP, book.Type);
  text(bfKAT, book.Category);
  text(bfKSZO, book.Keyword);
  text(bfCIM, book.Title);
  text(bfSZERZ, book.Author);
  Table.GetInt16(Record, bfKIADAS, book.Edition);
  Table.GetInt16(Record, bfKEV, book.Year);
  Table.GetInt16(Record, bfKOTSZ, book.Volumes);
  text(bfISBN, book.Isbn);
  text(bfNYELV, book.Language);
  Table.GetInt16(Record, bfOLDSZ, book.Pages);
  text(bfMEGJ, book.Note);
  Table.GetInt32(Record, bfBAR, book.PurchasePrice);
  Table.GetInt32(Record, bfAR, book.Price);
  Table.GetInt32(Record, bfERT, book.Value);
  Table.GetUInt8(Record, bfALLAPOT, book.Condition);
  TQdbRelation& relation = Table;  // the read through a record's field
  relation.ReadBlobDataWide(Record, bfLEIR, book.Description);
  text(bfKIADO, book.Publisher);
  text(bfMEGT, book.Place);
  text(bfTARDAT, book.Stored);
  text(bfFELVEV, book.RecordedBy);
  text(bfMEDIA, book.Media);
  return book;
}

}  // namespace testing_support
