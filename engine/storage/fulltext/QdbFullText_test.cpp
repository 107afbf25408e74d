#include "engine/storage/fulltext/QdbFullText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/support/QdbBitArray.h"
#include "engine/storage/fulltext/QdbFastRelIndex.h"
#include "engine/storage/fulltext/QdbRelationFullTextSearch.h"
#include "testing/QdbFullTextTables.h"

namespace {


class RelationFullTextTest : public ::testing::Test, public testing_support::FullTextTables {
protected:
  // Books, dictionary and relation table of level; the record ids of the books start at 500,
  // the dictionary's next record id is 100.
  void MakeTables(int16_t level, bool countColumn = true, bool maskColumn = false) {
    books = &MakeBooks(level, 500);
    dictionary = &MakeDictionary(level, level >= 6, countColumn, 100);
    relation = &MakeRelationTable(level, maskColumn);
  }
  void AddLibrary() {
    AddBook(*books, u"Dune Messiah", u"sand worm", 1);
    AddBook(*books, u"Children of Dune", u"", 2);
    AddBook(*books, u"Sand Kings", u"short stories", 3);
  }
  int32_t Build(TRelationFullTextOptions options = {}) {
    if (options.Fields.empty()) options.Fields = u"Title, Note";
    return BuildRelationFullTextIndex(*books, u"Words", options, counts);
  }
  // The records found (ascending), or the negated code alone.
  std::vector<int32_t> Search(std::u16string_view expression, TRelationFullTextQuery query = {}) {
    TQdbBitArray hits(uint32_t(books->GetRecordCount()), false);
    TQdbRelation* tables[] = {relation};
    const int32_t found = SearchRelationFullText(*dictionary, tables, expression, query, hits);
    if (found < 0) return {found};
    std::vector<int32_t> records;
    for (uint32_t bit = 0; bit < hits.Length(); ++bit)
      if (hits.TestBit(bit)) records.push_back(int32_t(bit) + 1);
    EXPECT_EQ(found, int32_t(records.size()));
    return records;
  }
  std::vector<std::u16string> WordTexts() {
    std::vector<std::u16string> texts;
    for (const Word& word : Words(*dictionary)) texts.push_back(word.text);
    return texts;
  }

  TQdbBaseTable* books = nullptr;
  TQdbBaseTable* dictionary = nullptr;
  TQdbBaseTable* relation = nullptr;
  TRelationFullTextCounts counts;
};

TEST_F(RelationFullTextTest, BuildWritesDictionaryAndRowsAndTheExpressionsFindRecords) {
  MakeTables(6);
  AddLibrary();
  ASSERT_EQ(Build(), 11) << Utf16ToUtf8(services.LastErrorMsg());
  EXPECT_EQ(counts.RecordsRead, 3);
  EXPECT_EQ(counts.RelationSize, 11);
  EXPECT_EQ(relation->GetRecordCount(), 11);
  // Words in the scanner's order (names' comparison), ids in order of discovery from 1 (the
  // dictionary is written anew), each with the number of records holding it.
  EXPECT_EQ(Words(*dictionary), (std::vector<Word>{{u"Children", 5, 1}, {u"Dune", 1, 2}, {u"Kings", 7, 1},
                                                   {u"Messiah", 2, 1}, {u"of", 6, 1}, {u"sand", 3, 2},
                                                   {u"short", 8, 1}, {u"stories", 9, 1}, {u"worm", 4, 1}}));
  EXPECT_EQ(counts.DictionarySize, 9);

  const std::pair<std::u16string, std::vector<int32_t>> cases[] = {
      {u"dune", {1, 2}},
      {u"dune,-messiah", {2}},
      {u"dune -messiah", {2}},
      {u"dune+kings", {1, 2, 3}},
      {u"(dune + kings) , sand", {1, 3}},
      {u"s*", {1, 3}},
      {u"?and", {1, 3}},
      {u"kiwi", {}},
      {u"", {}},
      {u"(dune", {-203}},
      {u"dune kings", {-204}},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Search(expression), expected) << Utf16ToUtf8(expression);
  // Other operators: and, or, not.
  EXPECT_EQ(Search(u"dune&kings|sand!worm", {u"&|!", u"", 0}), (std::vector<int32_t>{3}));
}

// A word of letters for a number (the cutter takes letters only).
std::u16string LetterWord(int number) {
  std::u16string word;
  do {
    word += char16_t(u'a' + number % 26);
    number /= 26;
  } while (number > 0);
  return word + u"x";
}

TEST_F(RelationFullTextTest, TheDictionarysIndexesAreTheOnesItsRecordsMakeOneByOne) {
  // Level 6: the record numbers and ids in B-trees, the wide words in a B+-tree.
  MakeTables(6);
  // Enough words for trees of several pages, found in an order unlike the words' order.
  for (int book = 0; book < 400; ++book) {
    std::u16string title;
    for (int word = 0; word < 8; ++word) title += LetterWord((book * 37 + word * 1009) % 3001) + u" ";
    AddBook(*books, title);
  }
  ASSERT_GT(Build(), 0) << Utf16ToUtf8(services.LastErrorMsg());
  ASSERT_GT(counts.DictionarySize, 1000);
  int indexes = 0;
  for (TQdbIndexNo slot = 0; slot <= dictionary->GetLastIndexNo(); ++slot) {
    if (!dictionary->CheckIndexOpen(slot, true)) continue;
    TQdbIndexFile& index = *dictionary->GetIndexFile(slot);
    SCOPED_TRACE(Utf16ToUtf8(index.Name()));
    const auto walk = [&] {
      std::vector<std::vector<uint8_t>> items;
      std::vector<uint8_t> item(size_t(index.IndSize()), 0);
      for (TQdbIndexSearch found = index.Erster_Index(item); found.Found(); found = index.Naechster_Index(item))
        items.push_back(item);
      return items;
    };
    EXPECT_FALSE(index.NeedsRebuild());
    const std::vector<std::vector<uint8_t>> built = walk();
    EXPECT_EQ(int32_t(built.size()), counts.DictionarySize);
    // The one-by-one path: the index made again from the records, item by item.
    ASSERT_EQ(dictionary->ErzeugeIndexFile(slot, 0, true, nullptr), TQdbEngineResult::Success()) << Utf16ToUtf8(services.LastErrorMsg());
    ASSERT_TRUE(dictionary->CheckIndexOpen(slot, true));
    EXPECT_EQ(walk(), built);
    ++indexes;
  }
  EXPECT_EQ(indexes, 3);  // record numbers, record ids, words
  // The words are found through the word index as before.
  const std::vector<int32_t> found = Search(LetterWord(37 * 5 % 3001));
  EXPECT_NE(std::find(found.begin(), found.end(), 6), found.end());
}

TEST_F(RelationFullTextTest, CutStopWordsAndHtml) {
  MakeTables(6);
  AddBook(*books, u"the <b>red</b> fox", u"Br&uuml;der");
  AddBook(*books, u"the red hen");
  AddBook(*books, u"the blue jay");
  TRelationFullTextOptions options;
  options.Cut = 2;
  options.StopWords = {u"HEN"};
  options.Mode = rfmHtml;
  ASSERT_GE(Build(options), 0) << Utf16ToUtf8(services.LastErrorMsg());
  // "the" is in three records: above the cut it keeps no rows and no dictionary record;
  // "red" in two stays; the tag ends no word of its own, the entity continues one.
  EXPECT_EQ(WordTexts(), (std::vector<std::u16string>{u"blue", u"Br\u00FCder", u"fox", u"jay", u"red"}));
  EXPECT_EQ(Search(u"red"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Search(u"the+hen+b"), (std::vector<int32_t>{}));
  EXPECT_EQ(relation->GetRecordCount(), 6);
}

TEST_F(RelationFullTextTest, MemoryLimitWritesReferencesInParts) {
  MakeTables(6);
  for (int i = 0; i < 40; ++i) AddBook(*books, u"alpha beta", i % 2 ? u"odd" : u"even");
  TRelationFullTextOptions options;
  options.MemoryLimit = 40;
  static int progressCalls = 0;
  progressCalls = 0;
  options.Progress = [](int32_t done, int32_t total) -> int16_t {
    ++progressCalls;
    EXPECT_EQ(total, 40);
    return done > total ? 1 : 0;
  };
  ASSERT_EQ(Build(options), 120);
  EXPECT_EQ(progressCalls, 40);
  EXPECT_EQ(Search(u"odd").size(), 20u);
  EXPECT_EQ(Search(u"alpha,even").size(), 20u);
}

TEST_F(RelationFullTextTest, EmptyTableEmptiesDictionaryAndRows) {
  MakeTables(6);
  AddLibrary();
  ASSERT_EQ(Build(), 11);
  ASSERT_EQ(books->ClearDat(), TQdbEngineResult::Success(3));  // the records it removed
  EXPECT_EQ(Build(), 0) << "an empty table is indexed, not refused";
  EXPECT_EQ(relation->GetRecordCount(), 0);
  EXPECT_TRUE(Words(*dictionary).empty());
  EXPECT_EQ(Search(u"dune"), (std::vector<int32_t>{}));
}

TEST_F(RelationFullTextTest, ModesKeepTheDictionaryAndWriteTheIndexOnly) {
  MakeTables(6);
  AddLibrary();
  ASSERT_EQ(Build(), 11);
  AddBook(*books, u"Dune Encyclopedia");

  TRelationFullTextOptions keep;
  keep.Mode = rfmKeepDictionary;
  ASSERT_EQ(Build(keep), 13);
  const std::vector<Word> kept = Words(*dictionary);
  EXPECT_EQ(kept.size(), 10u);
  // Known words keep their ids; the new one takes the dictionary's next record id (the
  // dictionary written anew was emptied, which starts its record ids at 1 again: 10 after
  // the nine words).
  EXPECT_NE(std::find(kept.begin(), kept.end(), Word{u"Dune", 1, 3}), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), Word{u"Encyclopedia", 10, 1}), kept.end());

  AddBook(*books, u"Dune Genesis");
  keep.Mode = rfmKeepDictionary | rfmOnlyKnownWords;
  ASSERT_EQ(Build(keep), 14);
  EXPECT_EQ(Words(*dictionary).size(), 10u);
  EXPECT_EQ(Search(u"dune"), (std::vector<int32_t>{1, 2, 4, 5}));

  // Only the fast index is written: no rows, the same answers.
  TRelationFullTextOptions indexOnly;
  indexOnly.Mode = rfmIndexOnly;
  ASSERT_EQ(Build(indexOnly), 15);
  EXPECT_EQ(relation->GetRecordCount(), 0);
  EXPECT_EQ(Search(u"dune,-messiah"), (std::vector<int32_t>{2, 4, 5}));
  EXPECT_EQ(Search(u"genesis"), (std::vector<int32_t>{5}));

  // The dictionary rewritten from itself, counts kept, the rest untouched.
  TRelationFullTextOptions rewrite;
  rewrite.Mode = rfmDictionaryOnly;
  rewrite.Cut = 3;
  const std::vector<Word> before = Words(*dictionary);
  ASSERT_EQ(Build(rewrite), 0);
  std::vector<Word> expected;
  for (const Word& word : before)
    if (word.count <= 3) expected.push_back(word);
  std::vector<Word> after = Words(*dictionary);
  std::sort(after.begin(), after.end(), [](auto& a, auto& b) { return a.id < b.id; });
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.id < b.id; });
  EXPECT_EQ(after, expected);
  EXPECT_EQ(Search(u"genesis"), (std::vector<int32_t>{5}));
}

TEST_F(RelationFullTextTest, MasksFilterTheEntries) {
  MakeTables(6, false, true);
  AddLibrary();
  TRelationFullTextOptions options;
  options.MaskColumnNo = books->FindColumn(u"Mask", false);
  ASSERT_EQ(Build(options), 11) << Utf16ToUtf8(services.LastErrorMsg());
  EXPECT_EQ(Search(u"dune+sand", {u",+-", u"", 2}), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Search(u"dune+sand", {u",+-", u"", 1}), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Search(u"dune+sand"), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(RelationFullTextTest, RefusalsChangeNothing) {
  MakeTables(6);
  AddLibrary();
  ASSERT_EQ(Build(), 11);
  const std::vector<Word> words = Words(*dictionary);
  TRelationFullTextOptions unknown;
  unknown.Fields = u"Title, Blurb";
  EXPECT_EQ(Build(unknown), -50);
  EXPECT_EQ(services.LastErrorCode(), 50);
  TRelationFullTextOptions mask;
  mask.MaskColumnNo = books->FindColumn(u"Mask", false);
  EXPECT_LT(Build(mask), 0) << "the relation table has no mask column";
  EXPECT_EQ(BuildRelationFullTextIndex(*books, u"Title", {}, counts), -50);
  EXPECT_EQ(Words(*dictionary), words);
  EXPECT_EQ(relation->GetRecordCount(), 11);

  // Searches over tables that cannot serve them.
  TQdbBitArray hits(3, false);
  TQdbRelation* notRelation[] = {books};
  EXPECT_EQ(SearchRelationFullText(*dictionary, notRelation, u"dune", {}, hits), -190);
  TQdbRelation* tables[] = {relation};
  EXPECT_EQ(SearchRelationFullText(*relation, tables, u"dune", {}, hits), -201);
  EXPECT_EQ(Search(u"dune", {u",+-", u"", 1}), (std::vector<int32_t>{-98})) << "no masks kept";
}

TEST_F(RelationFullTextTest, RelationTableWithoutFastIndexCannotBeSearched) {
  MakeTables(6);
  AddLibrary();
  EXPECT_EQ(Search(u"dune"), (std::vector<int32_t>{-98}));
  // Giving it the fast form fills it from the rows there are.
  EXPECT_EQ(CreateFastRelIndex(*relation, relation->GetSysIndexNo(2), false), TQdbEngineResult::Success());
  EXPECT_TRUE(IsFastRelIndexDef(*relation->GetIndexFile(relation->GetSysIndexNo(2))->IndexDef(), 2, false));
  EXPECT_EQ(CreateFastRelIndex(*relation, 7, false), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastErrorCode(), 13);
}

// The word characters of the search below table level 4 (the base table chooses them by level).
TEST_F(RelationFullTextTest, LegacyWordCharactersTakeDigitsAndUnderscores) {
  MakeTables(5, false);
  AddBook(*books, u"ISBN_963 Tales", u"vol 12");
  AddBook(*books, u"Tales 2");
  TRelationFullTextOptions options;
  options.ExtendedChars = std::u16string(kLegacyExtendedChars);
  ASSERT_GE(Build(options), 0) << Utf16ToUtf8(services.LastErrorMsg());
  const TRelationFullTextQuery legacy{u",+-", std::u16string(kLegacyExtendedChars), 0};
  EXPECT_EQ(Search(u"isbn_9*", legacy), (std::vector<int32_t>{1}));
  EXPECT_EQ(Search(u"tales,-12", legacy), (std::vector<int32_t>{2}));
}

TEST(WordListFromFile, SortedWithoutDuplicates) {
  testing_support::TempDir dir;
  TvnOSFileSystem fileSystem;
  fileSystem.SetBaseDirectory(dir.path16());
  std::ofstream(dir.file("stop.txt"), std::ios::binary) << "the\r\nand\nThe\n\nb\xE9la\n";
  EXPECT_EQ(WordListFromFile(fileSystem, dir.path16() + u"/stop.txt"),
            (std::vector<std::u16string>{u"and", u"b\u00E9la", u"the"}));
  EXPECT_TRUE(WordListFromFile(fileSystem, dir.path16() + u"/missing.txt").empty());
  EXPECT_TRUE(WordListFromFile(fileSystem, u"").empty());
}

}  // namespace
