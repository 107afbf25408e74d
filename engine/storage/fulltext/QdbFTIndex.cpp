/*
 * Cuts record texts into words and keeps, in a B-tree inside one storage file, an item per word
 * and record with a frequency and column bits. Texts pass from InsertStrings, RemoveStrings or
 * UpdateStrings through ScanText into the keyword buffer; nothing reaches the tree until ApplyScan
 * turns words into dictionary ids and hands the changes to ApplyReference. Table level and column
 * count decide the item's size, so both must be settled before NewFile, while Open takes them from
 * page 0. Searches run in SearchFullTextIndex, given the index itself. A non-empty ApplyScan needs
 * an open file and a dictionary.
 */
#include "engine/storage/fulltext/QdbFTIndex.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

// The tree's header follows the 4-byte magic and the 2-byte table level on page 0.
constexpr int16_t kTreeOffset = 6;

// U+0001 to U+001F and U+00A0: the part every level 6 separator set begins with.
std::u16string ControlSeparators() {
  std::u16string control;
  for (char16_t c = 1; c <= 0x1F; ++c) control += c;
  control += u'\u00A0';
  return control;
}

constexpr std::u16string_view kLegacySeparators =
    u" \t\n\r\u00B0^!\"\u00A7$%&/\\()[]{}=\u00B4`+-~'#,.;:@|";
// Unlike the legacy set it has no tab or line breaks, because the control part put in front of it
// already holds them.
constexpr std::u16string_view kDefaultSeparators =
    u" \u00B0^!?'\"\u00AB\u00BB\u201E\u201C\u201A\u2018\u00A7$%&/\\()[]{}<>=\u00B4`+-*~#,.;:@|";

bool Contains(std::u16string_view set, char16_t c) { return set.find(c) != std::u16string_view::npos; }

// Items order by word id, then record number, both signed.
bool ItemLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
  // The word id is compared first although it lies second in the item, so the records of one word
  // are neighbours: (word 5, record 9) sorts before (word 6, record 1). Frequency and column bytes
  // take no part, which lets a probe with zeros there find the stored item.
  const int32_t wx = TvnMemory::ReadInt32(x, 4), wy = TvnMemory::ReadInt32(y, 4);
  if (wx != wy) return wx < wy;
  const int32_t rx = TvnMemory::ReadInt32(x, 0), ry = TvnMemory::ReadInt32(y, 0);
  if (rx != ry) return rx < ry;
  unique = false;
  return false;
}

}  // namespace

TQdbFulltextIndex::TQdbFulltextIndex(std::u16string name, std::unique_ptr<TQdbClientStorage> storage,
                                     int16_t tableLevel)
    : name_(std::move(name)), tableLevel_(tableLevel), storage_(std::move(storage)) {
  SetSeparatorSet(DefaultSeparators(tableLevel));
}

TQdbFulltextIndex::~TQdbFulltextIndex() {
  try {
    Release();
  } catch (...) {
    // Closing the storage may write (a compound file commits); Close reports that.
  }
}

std::u16string TQdbFulltextIndex::DefaultSeparators(int16_t tableLevel) {
  if (!LevelFeatures(tableLevel).FullTextSeparators) return std::u16string(kLegacySeparators);
  return ControlSeparators() + std::u16string(kDefaultSeparators);
}

void TQdbFulltextIndex::SetSeparatorSet(std::u16string separators) {
  separators_ = std::move(separators);
  isSeparator_.reset();
  // The bitset has a bit for each of the 65536 char16_t values, so neither this loop nor the
  // lookups in ScanText need a range check.
  for (char16_t c : separators_) isSeparator_.set(c);
  isAnsiSeparator_.reset();
  // The set makes the same round trip through the code page that ScanText gives the text of an
  // 8-bit dictionary. A character the conversion alters is thereby altered alike on both sides and
  // still cuts.
  for (char16_t c : AnsiToWide(WideToAnsi(separators_))) isAnsiSeparator_.set(c);
}

std::u16string TQdbFulltextIndex::Separators() const {
  const std::u16string control = ControlSeparators();
  std::u16string out;
  // Below level 6 there is no control part to strip: tab, line feed and carriage return are
  // ordinary members of the fixed set there and must stay in the answer.
  for (char16_t c : separators_)
    if (!LevelFeatures(tableLevel_).FullTextSeparators || !Contains(control, c)) out += c;
  return out;
}

void TQdbFulltextIndex::SetSeparators(std::u16string_view value) {
  if (!LevelFeatures(tableLevel_).FullTextSeparators)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel,
                     {name_, u"Configurable separators"});
  std::u16string set = ControlSeparators();
  // The test runs against the growing set, so a character repeated in value is dropped as well as
  // one from the control part. For " ,x" the result is 32 + 3 = 35 characters.
  for (char16_t c : value)
    if (!Contains(set, c)) set += c;
  SetSeparatorSet(std::move(set));
}

void TQdbFulltextIndex::SetColumns(TQdbColumnNoList columns) {
  // The limit is the width of the uint64_t column mask. The check precedes the assignment, so a
  // refused list leaves the old columns in place.
  if (columns.size() > size_t(kMaxColumns))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel,
                     {name_, u"Full-text > 64 columns"});
  columns_ = std::move(columns);
}

uint64_t TQdbFulltextIndex::ColumnBit(int16_t columnNo) const {
  // The bit comes from the position in the list, not from the column number: with columns {3, 7},
  // column 7 has position 1 and yields 2. At most 64 columns keep the shift below 64. Zero means
  // "not indexed", which IncludesColumn relies on.
  const auto at = std::find(columns_.begin(), columns_.end(), columnNo);
  return at == columns_.end() ? 0 : uint64_t{1} << (at - columns_.begin());
}

uint64_t TQdbFulltextIndex::CalcColumnMask(const TQdbColumnNoList& columnNos) const {
  // Only an empty list means every column. A list naming nothing but unindexed columns ends up as
  // 0.
  if (columnNos.empty()) return kAllFullTextColumns;
  uint64_t mask = 0;
  for (int16_t columnNo : columnNos) mask |= ColumnBit(columnNo);
  return mask;
}

void TQdbFulltextIndex::SetDictionary(std::unique_ptr<IQdbFullTextDictionary> dictionary) {
  dictionary_ = std::move(dictionary);
  // The buffer must fold words the way the dictionary does. Setting a null dictionary leaves the
  // buffer's collation as it was.
  if (dictionary_) buffer_.SetCollation(dictionary_->Locale(), dictionary_->Options());
}

IQdbFullTextDictionary& TQdbFulltextIndex::CheckedDictionary() const {
  if (!dictionary_) throw EInvalidOperation(u"Full-text index \"" + name_ + u"\" has no dictionary");
  return *dictionary_;
}

// ----- item layout -----

int32_t TQdbFulltextIndex::FrequencySize() const {
  // Together with ColumnMaskSize this fixes the item size: level 6 takes 8 + 1 + 1 = 10 bytes for
  // up to 8 columns and 8 + 2 + 2 = 12 for 9 to 16; lower levels take 8 + 2 + 0 = 10. Changing the
  // column count of an existing file across such a step would make its items unreadable.
  return !LevelFeatures(tableLevel_).FullTextColumnMasks || columns_.size() > 8 ? 2 : 1;
}

int32_t TQdbFulltextIndex::ColumnMaskSize() const {
  if (!LevelFeatures(tableLevel_).FullTextColumnMasks) return 0;
  const size_t n = columns_.size();
  return n <= 8 ? 1 : n <= 16 ? 2 : n <= 32 ? 4 : 8;
}

std::vector<uint8_t> TQdbFulltextIndex::EncodeItem(int32_t recordNo, int32_t wordId, const TStoredItem& stored) const {
  std::vector<uint8_t> item(size_t(ItemSize()), 0);
  TvnMemory::WriteInt32(item, 0, recordNo);
  TvnMemory::WriteInt32(item, 4, wordId);
  // Frequencies are clamped before they are narrowed; a plain cast of 256 to one byte would store
  // 0.
  const int32_t frequency = std::max(stored.Frequency, 0);
  if (FrequencySize() == 1)
    TvnMemory::WriteUInt8(item, 8, uint8_t(std::min(frequency, 255)));
  else
    TvnMemory::WriteUInt16(item, 8, uint16_t(std::min(frequency, 32767)));
  const size_t at = 8 + size_t(FrequencySize());
  // Column bits go out low byte first, whatever the machine's byte order: bit 8 in a two-byte mask
  // is stored as 00 01.
  for (int32_t i = 0; i < ColumnMaskSize(); ++i) item[at + size_t(i)] = uint8_t(stored.Columns >> (8 * i));
  return item;
}

TQdbFulltextIndex::TStoredItem TQdbFulltextIndex::DecodeItem(std::span<const uint8_t> item) const {
  TStoredItem stored;
  // These items carry no column bits, so the word counts as present in every column and a column
  // mask cannot exclude it.
  if (!LevelFeatures(tableLevel_).FullTextColumnMasks) {
    stored.Frequency = std::min<int32_t>(TvnMemory::ReadUInt16(item, 8), 255);
    stored.Columns = kAllFullTextColumns;
    return stored;
  }
  stored.Frequency = FrequencySize() == 1 ? TvnMemory::ReadUInt8(item, 8)
                                          : std::min<int32_t>(TvnMemory::ReadUInt16(item, 8), 32767);
  const size_t at = 8 + size_t(FrequencySize());
  // The loop below indexes the span directly, without the checked TvnMemory readers, so the whole
  // mask range is checked up front.
  TvnMemory::CheckRange(item.size(), at, size_t(ColumnMaskSize()));
  for (int32_t i = 0; i < ColumnMaskSize(); ++i) stored.Columns |= uint64_t(item[at + size_t(i)]) << (8 * i);
  return stored;
}

// ----- file -----

TQdbBTree& TQdbFulltextIndex::Tree() const {
  // isOpen_ is set last in NewFile and Open, so a tree that exists but is still being set up is
  // refused here too.
  if (!isOpen_ || !tree_) throw EInvalidOperation(u"Full-text index \"" + name_ + u"\" is not open");
  return *tree_;
}

void TQdbFulltextIndex::MakeTree() {
  // The level is passed on as the tree's version, so tableLevel_ has to be final by now; Open
  // assigns it from the file first.
  tree_ = std::make_unique<TQdbBTree>(*storage_, uint16_t(tableLevel_), kTreeOffset, ItemLess);
}

void TQdbFulltextIndex::Release() {
  isOpen_ = false;
  // The tree works on the storage and the page site came from it, so both go before the storage is
  // closed.
  tree_.reset();
  pageSite_.reset();
  if (storage_ && storage_->IsOpen()) storage_->Close();
}

void TQdbFulltextIndex::NewFile() {
  Release();
  // This check stays outside the try block: its handler deletes fileName_, which must not happen
  // for a name that was refused before anything was created.
  if (!storage_->FileSystem().CanStoreName(fileName_))
    throw EQdbEngine(TQdbEngineCode::InvalidTableOrIndexName, {fileName_});
  try {
    storage_->SetName(fileName_);
    storage_->SetPageSize(kPageSize);
    storage_->NewStorage();
    pageSite_ = storage_->CreatePageSite();
    pageSite_->InitPage(0);
    MakeTree();
    // The item size has to be known before New lays out the empty tree.
    tree_->SetItemSize(ItemSize());
    tree_->New(kPageSize, nullptr);
    // Page 0 is shared with the tree's header, so it is loaded again after New before the fields
    // around that header are written. WriteDefinition comes later still, as it starts where the
    // header ends.
    pageSite_->LoadPage(0);
    pageSite_->WriteInt32(0, int32_t(kMagic));
    pageSite_->WriteInt16(4, tableLevel_);
    WriteDefinition();
    tree_->Flush();
    isOpen_ = true;
  } catch (...) {
    // No half-made file stays behind.
    if (storage_->IsOpen()) storage_->Undo();
    // The storage is closed before the file is deleted, since some platforms refuse to delete an
    // open file.
    Release();
    storage_->FileSystem().DeleteFile(fileName_);
    throw;
  }
}

void TQdbFulltextIndex::Open() {
  Release();
  try {
    storage_->SetName(fileName_);
    storage_->Open(readOnly_, exclusive_);
    storage_->SetPageSize(kPageSize);
    pageSite_ = storage_->ReadPage(0);
    const int16_t level = pageSite_->ReadInt16(4);
    if (!IsKnownTableLevel(level))
      throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {fileName_});
    // The level in the file replaces the one given to the constructor. It selects the tree
    // version, the definition's layout and the item layout, so it must be set before the steps
    // below.
    tableLevel_ = level;
    MakeTree();
    tree_->Open(nullptr);
    pageSite_->LoadPage(0);
    ReadDefinition();
    // The size computed from level and column count must match the one the tree recorded;
    // otherwise EncodeItem and DecodeItem would use wrong offsets.
    if (tree_->KeySize() != ItemSize())
      throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {fileName_});
    isOpen_ = true;
  } catch (const Exception&) {
    // Whatever engine exception came up, the caller sees one error with the file name, and the
    // index is closed again.
    Release();
    throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {fileName_});
  }
}

// Closes the tree and storage without writing the definition; settings changed since NewFile or
// the last Flush need a Flush first. The storage is released even when the tree's Close throws.
void TQdbFulltextIndex::Close() {
  try {
    if (tree_) tree_->Close();
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void TQdbFulltextIndex::WriteDefinition() {
  const std::span<uint8_t> page = pageSite_->ChangeFrom(0);
  // The definition starts behind the tree's header, whose size depends on the level. With a
  // 24-byte header the column count lies at 30 and the first column number at 32.
  size_t at = size_t(kTreeOffset + tree_->GetHeaderSize());
  TvnMemory::WriteInt16(page, at, int16_t(columns_.size()));
  at += 2;
  for (int16_t columnNo : columns_) {
    TvnMemory::WriteInt16(page, at, columnNo);
    at += 2;
  }
  // The fields have no fixed offsets: each string moves the position by the number of bytes
  // written, and ReadDefinition must take the same steps in the same order.
  if (LevelFeatures(tableLevel_).FullTextSeparators) at += TvnMemory::WriteWPWideString(page, at, -1, separators_);
  at += TvnMemory::WriteWPAnsiString(page, at, -1, WideToAnsi(dictionaryName_));
  TvnMemory::WriteInt16(page, at, autoInsert_ ? 1 : 0);
}

void TQdbFulltextIndex::ReadDefinition() {
  const std::span<const uint8_t> page = pageSite_->Memory();
  size_t at = size_t(kTreeOffset + tree_->GetHeaderSize());
  const int16_t count = TvnMemory::ReadInt16(page, at);
  // The count is checked before it drives the loop, and the numbers go into a local list, so a bad
  // definition leaves columns_ untouched.
  if (count < 0 || count > kMaxColumns)
    throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {fileName_});
  at += 2;
  TQdbColumnNoList columns;
  for (int16_t i = 0; i < count; ++i, at += 2) {
    const int16_t columnNo = TvnMemory::ReadInt16(page, at);
    if (columnNo < 1) throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {fileName_});
    columns.push_back(columnNo);
  }
  columns_ = std::move(columns);
  if (LevelFeatures(tableLevel_).FullTextSeparators) {
    std::u16string separators = TvnMemory::ReadWPWideString(page, at);
    // A 2-byte count precedes 2 bytes per character: 35 separators move the position by 72.
    at += 2 + 2 * separators.size();
    SetSeparatorSet(std::move(separators));
  } else {
    // The file stores no set at these levels. The constructor may have been given another level,
    // so the default is taken again for the level just read.
    SetSeparatorSet(DefaultSeparators(tableLevel_));
  }
  const std::string dictionary = TvnMemory::ReadWPAnsiString(page, at);
  // The step counts the bytes of the 8-bit string as stored, so it is taken before the name is
  // widened.
  at += 2 + dictionary.size();
  dictionaryName_ = AnsiToWide(dictionary);
  autoInsert_ = TvnMemory::ReadInt16(page, at) != 0;
}

void TQdbFulltextIndex::Flush() {
  // On a closed or read-only index this does nothing and reports nothing.
  if (readOnly_ || !isOpen_) return;
  WriteDefinition();
  tree_->Flush();
}

// Empties the tree alone; the dictionary keeps its words and their ids until ClearDictionary.
void TQdbFulltextIndex::Clear() { Tree().Clear(); }

void TQdbFulltextIndex::CheckTree(int64_t& itemCount, int64_t& wrongSortCount) {
  Tree().Check(itemCount, wrongSortCount);
}

void TQdbFulltextIndex::Preload() { Tree().Preload(); }

void TQdbFulltextIndex::Undo() {
  // Undo, Update and UpdateDir test tree_ directly rather than calling Tree(), so on a closed
  // index they do nothing instead of throwing.
  if (tree_) tree_->Undo();
}

void TQdbFulltextIndex::Update() {
  if (tree_) tree_->Update();
}

void TQdbFulltextIndex::UpdateDir() {
  if (tree_) tree_->UpdateDir();
}

void TQdbFulltextIndex::ClearDictionary() { CheckedDictionary().Clear(); }

// ----- scans -----

void TQdbFulltextIndex::ScanText(std::u16string_view text, int32_t recordNo, int16_t columnNo, int16_t delta) {
  const uint64_t bit = ColumnBit(columnNo);
  // An 8-bit dictionary sees the text in code page 1252, and its separators too.
  std::u16string ansiText;
  const std::bitset<65536>* separators = &isSeparator_;
  if (dictionary_ && !dictionary_->Wide()) {
    ansiText = AnsiToWide(WideToAnsi(text));
    // The view now points into ansiText, which is why that string is declared outside this block
    // and lives until the scan ends.
    text = ansiText;
    separators = &isAnsiSeparator_;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separators->test(text[i])) ++i;
    // A word is the run from start up to the next separator: "Foo, bar;foo" gives [0,3), [5,8) and
    // [9,12). The run is empty only when the text ends in separators, and the test below keeps
    // that empty word out of the buffer. Ligatures are expanded after cutting, so the expansion
    // never splits a word.
    const size_t start = i;
    while (i < text.size() && !separators->test(text[i])) ++i;
    if (i > start)
      buffer_.ChangeWordFrequency(ExpandLigaturesW(text.substr(start, i - start), buffer_.LocaleId()), recordNo,
                                  columnNo, bit, delta);
  }
}

void TQdbFulltextIndex::ScanStrings(const TQdbBlobData& entry, int32_t recordNo, int16_t delta) {
  const auto columnNo = int16_t(entry.FieldNo);
  // The comparison catches column numbers that do not fit 16 bits; 65537 would otherwise pass as
  // column 1.
  if (entry.FieldNo != columnNo || !IncludesColumn(columnNo)) return;
  if (!entry.AnsiData.empty()) ScanText(AnsiToWide(entry.AnsiData), recordNo, columnNo, delta);
  if (!entry.WideData.empty()) ScanText(entry.WideData, recordNo, columnNo, delta);
}

void TQdbFulltextIndex::InsertStrings(const TQdbBlobDataList& strings, int32_t recordNo) {
  for (const TQdbBlobData& entry : strings) ScanStrings(entry, recordNo, 1);
}

void TQdbFulltextIndex::RemoveStrings(const TQdbBlobDataList& strings, int32_t recordNo) {
  for (const TQdbBlobData& entry : strings) ScanStrings(entry, recordNo, -1);
}

void TQdbFulltextIndex::UpdateStrings(const TQdbBlobDataList& origStrings, const TQdbBlobDataList& newStrings,
                                      int32_t recordNo) {
  int32_t highest = 0;
  for (const auto* list : {&origStrings, &newStrings})
    for (const TQdbBlobData& entry : *list) highest = std::max(highest, entry.FieldNo);
  const auto firstOf = [](const TQdbBlobDataList& list, int32_t columnNo) {
    return std::find_if(list.begin(), list.end(), [&](const TQdbBlobData& e) { return e.FieldNo == columnNo; });
  };
  // The bound at INT16_MAX keeps the casts below exact. Old text counts -1 and new text +1 in the
  // same buffer, so words found in both cancel out and need no work in the tree.
  for (int32_t columnNo = 1; columnNo <= highest && columnNo <= INT16_MAX; ++columnNo) {
    if (!IncludesColumn(int16_t(columnNo))) continue;
    if (auto orig = firstOf(origStrings, columnNo); orig != origStrings.end()) ScanStrings(*orig, recordNo, -1);
    if (auto now = firstOf(newStrings, columnNo); now != newStrings.end()) ScanStrings(*now, recordNo, 1);
  }
}

void TQdbFulltextIndex::ApplyReference(int32_t wordId, const TKeywordReference& reference) {
  TQdbBTree& tree = Tree();
  const std::vector<uint8_t> probe = EncodeItem(reference.RecordNo, wordId, {});
  std::vector<uint8_t> found(probe.size(), 0);
  TStoredItem old;
  // An existing item is taken out and put back with new values, not changed in place. When there
  // is none, old stays at frequency 0 without columns.
  if (tree.Find(probe, found) == TQdbTreeFind::Found && TvnMemory::ReadInt32(found, 0) == reference.RecordNo &&
      TvnMemory::ReadInt32(found, 4) == wordId) {
    old = DecodeItem(found);
    tree.Delete(found);
  }
  const int32_t frequency = old.Frequency + reference.FrequencyChange;
  // Returning after the delete is how an item disappears; a removal for an item that never existed
  // ends here too.
  if (frequency <= 0) return;
  // Bits outside ChangedColumns keep their old value, the others come from PresentColumns. Old
  // columns 3 with changed 2 and present 0 give (3 & ~2) | 0 = 1.
  const uint64_t columns =
      (old.Columns & ~reference.ChangedColumns) | (reference.PresentColumns & reference.ChangedColumns);
  tree.Insert(EncodeItem(reference.RecordNo, wordId, TStoredItem{frequency, columns}));
}

void TQdbFulltextIndex::ApplyScan(const std::function<int16_t(int32_t, int32_t)>& progress, int32_t progressFrom,
                                  int32_t progressTo, int32_t progressTotal) {
  // With no changes, neither a dictionary nor an open file is needed.
  if (buffer_.Empty()) return;
  // The buffer is emptied whatever happens: its changes are applied once at most.
  struct TEmptied {
    TKeywordBuffer& buffer;
    ~TEmptied() { buffer.Clear(); }
  } emptied{buffer_};
  IQdbFullTextDictionary& dictionary = CheckedDictionary();
  // Called for its check alone: a closed index must fail before the dictionary is locked and words
  // are added to it.
  Tree();
  // The lock is taken before the guard exists, so a BeginWrite that throws is not followed by an
  // EndWrite.
  dictionary.BeginWrite();
  struct TUnlocked {
    IQdbFullTextDictionary& dictionary;
    ~TUnlocked() { dictionary.EndWrite(); }
  } unlocked{dictionary};
  const int64_t words = buffer_.WordCount();
  int64_t done = 0;
  buffer_.ForEachWord([&](const std::u16string& word, const std::vector<const TKeywordReference*>& references) {
    int32_t wordId = dictionary.FindWordId(word);
    // Id 0 means the word is unknown. With auto-insert off it stays 0 and the word's changes are
    // skipped.
    if (wordId == 0 && autoInsert_) wordId = dictionary.AppendWord(word);
    if (wordId != 0)
      for (const TKeywordReference* reference : references)
        if (reference->ChangedColumns != 0) ApplyReference(wordId, *reference);
    // The product is formed in 64 bits, so a wide progress range times many words does not
    // overflow. A last group of fewer than 100 words is not reported.
    if (++done % 100 == 0 && progress)
      progress(int32_t(progressFrom + int64_t(progressTo - progressFrom) * done / words), progressTotal);
  });
}

// ----- search -----

void TQdbFulltextIndex::Search(std::u16string_view expression, uint64_t columnMask, TQdbFulltextResult& result) {
  SearchFullTextIndex(*this, expression, columnMask, result);
}

void TQdbFulltextIndex::Search(std::u16string_view expression, uint64_t columnMask, TQdbBookmarkList& bookmarks,
                               std::vector<int32_t>* relevance) {
  SearchFullTextIndex(*this, expression, columnMask, bookmarks, relevance);
}

int32_t TQdbFulltextIndex::ItemCount() {
  const int64_t bound = Tree().GetItemCount();
  // The tree counts in 64 bits but the search interface takes 32, so a larger bound is capped
  // instead of wrapping to a negative number.
  return int32_t(std::clamp<int64_t>(bound, 0, std::numeric_limits<int32_t>::max()));
}

int32_t TQdbFulltextIndex::FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) {
  return CheckedDictionary().FindWord(pattern, word, recNo);
}

bool TQdbFulltextIndex::FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) {
  const std::vector<uint8_t> probe = EncodeItem(recordNo, wordId, {});
  std::vector<uint8_t> found(probe.size(), 0);
  if (Tree().Find(probe, found) != TQdbTreeFind::Found) return false;
  // Both ids are read from the item found, not copied from the arguments, so a caller can compare
  // them with what it asked for.
  item.RecordNo = TvnMemory::ReadInt32(found, 0);
  item.WordId = TvnMemory::ReadInt32(found, 4);
  const TStoredItem stored = DecodeItem(found);
  item.Columns = stored.Columns;
  item.Frequency = stored.Frequency;
  return true;
}
