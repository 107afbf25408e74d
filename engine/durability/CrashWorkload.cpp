/*
 * Makes a repeatable stream of table changes from a seed, writes it to a database through the
 * engine's handle functions and keeps a model of the result in memory. Workload applies each
 * transaction to its own contents as it hands it out, so a second one with the same seed and
 * shape, stepped as often, holds the same rows. Database needs Create or Open before it reads or
 * writes, and reports trouble as text, an empty string meaning success. The two check functions at
 * the end open a database, match its rows against the model and then carry the workload one step
 * further.
 */
#include "engine/durability/CrashWorkload.h"

#include <algorithm>
#include <exception>
#include <set>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/relations/QdbRelation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

namespace durability {

namespace {

// Each word has room for seven letters and the terminator. The draws below take a remainder by 6,
// so a word added here needs that number changed in Text, the constructor and RandomRow.
constexpr char16_t kWords[][8] = {u"alma", u"barack", u"citrom", u"dinnye", u"eper", u"füge"};
// SetRow puts these two bytes before a cover's own bytes.
constexpr uint8_t kCoverType[2] = {0x42, 0x4D};
// Columns.
constexpr int16_t kKey = 1, kTitle = 2, kNumber = 3, kNote = 4, kCover = 5;
// Walks stop after this many steps: an index that loops is a finding, not a hang.
constexpr int kStepCap = 100000;
// A transaction writes the changed pages of both tables after every this many changes, as a
// cache full of changed pages makes it do mid-way (which a table does only now and then, at
// random): crashes then also land in and after such a write-back of a running transaction.
constexpr size_t kSpillEvery = 20;

// Whole words and blanks are added until the text is long enough. A length of 0 draws nothing from
// the generator and gives an empty text.
std::u16string Text(std::mt19937& random, size_t length) {
  std::u16string text;
  while (text.size() < length) text += kWords[random() % 6], text += u' ';
  // The last word is cut to fit: for length 7, "alma barack " becomes "alma ba". The length is
  // exact, so callers choose how large a note is to the character.
  text.resize(length);
  return text;
}

}  // namespace

// The shelf's numbers: four rows share each.
constexpr int32_t kShelfNumbers = 900000;

// Books starts with the counter row alone, key 0 and number 0. Loans starts with the shelf, where
// the remainders of the key decide which rows have long values: key 15 has both a note and a
// cover, key 7 neither.
Workload::Workload(uint32_t seed, Shape shape) : random_(seed), shape_(shape) {
  contents_.books[0] = Row{u"számláló", 0, u"", {}};
  // The same shelf for every seed: the database is made before its seed is known.
  std::mt19937 shelf(7);
  for (int32_t key = 1; key <= kShelfRows; ++key) {
    Row& row = contents_.loans[key];
    row.title = std::u16string(kWords[shelf() % 6]) + u" " + Utf8ToUtf16(std::to_string(shelf() % 3));
    // Integer division groups the keys: 4 to 7 all get 900001. Only keys 1 to 3 share 900000, as
    // key 0 is not on the shelf.
    row.number = kShelfNumbers + key / 4;
    if (key % 5 == 0) row.note = Text(shelf, 1 + shelf() % 100);
    if (key % 3 == 0) row.cover.assign(1 + shelf() % 40, uint8_t(key));
  }
}

// Gives one change on Loans that removes a wide stretch, either by key or by number. In the number
// form `key` and `last` hold numbers, not keys.
Change Workload::RangeDelete(Change::Kind kind) {
  // The first key is 10 to 29 and the last 240 to 259 above it, so the stretch spans 241 to 260
  // keys with both ends counted.
  const int32_t first = 10 + int32_t(random_() % 20), last = first + 240 + int32_t(random_() % 20);
  if (kind == Change::kDeleteKeys) return {kind, true, first, {}, last};
  // The number range covers whole groups of four and so may reach a few keys further than the key
  // range. With first 10 and last 250 it is 900002 to 900062, which the shelf gives to keys 8 to
  // 251.
  return {kind, true, kShelfNumbers + first / 4, {}, kShelfNumbers + last / 4};
}

// The model's side of what Database::Apply does to the tables. Changes take effect in the order of
// the list, so an update followed by a delete of the same key leaves no row.
void Workload::Apply(const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    Table& table = c.loans ? contents_.loans : contents_.books;
    if (c.RangeDelete())
      std::erase_if(table, [&c](const auto& row) {
        const int32_t value = c.kind == Change::kDeleteKeys ? row.first : row.second.number;
        // Both ends are included, as in the BETWEEN of the statement that StatementOf writes for
        // the same change. The two must agree or the model drifts from the database.
        return value >= c.key && value <= c.last;
      });
    else if (c.kind == Change::kDelete)
      table.erase(c.key);
    else
      table[c.key] = c.row;
  }
}

// Titles come from six words and seven digits, 42 in all, so ByTitle gets many equal entries. The
// order and number of draws here shape everything the generator gives afterwards: one draw more
// changes all later transactions of a seed.
Row Workload::RandomRow(int transaction, bool large) {
  Row row;
  row.title = std::u16string(kWords[random_() % 6]) + u" " + Utf8ToUtf16(std::to_string(random_() % 7));
  // The number tells which transaction wrote the row: transaction 12 gives 12000 to 12999. Up to
  // transaction 899 these stay below kShelfNumbers, so a delete by shelf numbers leaves such rows
  // alone.
  row.number = int32_t(transaction * 1000 + random_() % 1000);
  // A quarter of the rows get no note, half a short one of 1 to 200 characters, and a quarter a
  // long one of 1500 to 4499. A large row has a note of 2000 to 3999 characters whatever was drawn
  // here.
  const unsigned noteKind = random_() % 4;
  if (large)
    row.note = Text(random_, 2000 + random_() % 2000);
  else if (noteKind > 0)
    row.note = Text(random_, noteKind == 3 ? 1500 + random_() % 3000 : 1 + random_() % 200);
  // Two rows in three have a cover, and a third of those covers are 9000 to 17999 bytes long, the
  // others 1 to 300.
  if (random_() % 3 != 0) {
    row.cover.resize(random_() % 3 == 0 ? 9000 + random_() % 9000 : 1 + random_() % 300);
    for (uint8_t& b : row.cover) b = uint8_t(random_());
  }
  return row;
}

// Makes the next transaction and moves the model past it before returning, so Current() already
// shows the rows as they are to be once the caller has written the changes.
std::vector<Change> Workload::Next() {
  const int t = ++made_;
  if (shape_ != Shape::kMixed) return SingleRow(t);
  std::vector<Change> changes;
  auto pick = [&](const Table& table) -> std::optional<int32_t> {
    // With fewer than two rows there is nothing to pick beside the first one, and the remainder
    // below would be taken by zero for a single row.
    if (table.size() < 2) return std::nullopt;
    auto it = table.begin();
    // The offset is 1 to size - 1, which skips the first row. In Books that is the counter row
    // with key 0, which must not be updated or deleted at random; in Loans the lowest key is
    // passed over in the same way.
    std::advance(it, 1 + random_() % (table.size() - 1));
    return it->first;
  };
  const bool large = t == kLargeTransaction;
  const int appends = large ? 60 : 1 + int(random_() % 3);
  for (int i = 0; i < appends; ++i) {
    // The large transaction alternates between the tables, 30 rows each, while the others put
    // about one append in three into Loans.
    const bool loans = large ? i % 2 == 1 : random_() % 3 == 0;
    changes.push_back({Change::kAppend, loans, nextKey_++, RandomRow(t, large)});
  }
  for (bool loans : {false, true}) {
    // The model is untouched until the end of this method, so the picks below see the rows from
    // before the transaction and not those just appended.
    const Table& table = loans ? contents_.loans : contents_.books;
    if (random_() % 2 == 0)
      if (auto key = pick(table)) {
        Row row = RandomRow(t, false);
        // SetRow leaves a long value alone when the new one is empty. An update to an empty note
        // would keep the old note in the database while the model had none, so an updated row is
        // given some note and some cover.
        if (row.note.empty()) row.note = u"javítva";
        if (row.cover.empty()) row.cover = {1, 2, 3};
        changes.push_back({Change::kUpdate, loans, *key, row});
      }
    if (random_() % 3 == 0)
      if (auto key = pick(table)) changes.push_back({Change::kDelete, loans, *key, {}});
  }
  // After the updates and deletes, which name rows that are there before the transaction.
  if (t == kRangeDeleteTransaction) changes.push_back(RangeDelete(Change::kDeleteKeys));
  // The counter row: last, so a transaction cut anywhere is missing it.
  Row counter = contents_.books.at(0);
  // CheckAfterCrash reads this number to learn which transaction the database stands at, so it has
  // to equal Made() for this transaction.
  counter.number = t;
  changes.push_back({Change::kUpdate, false, 0, counter});
  // The same key may be picked for an update and a delete: the changes apply in order.
  Apply(changes);
  return changes;
}

// Makes one change for the shapes without whole transactions. It leaves the counter row as it is,
// so the state after such a change is recognised by the rows themselves.
std::vector<Change> Workload::SingleRow(int t) {
  if (t == kRangeDeleteChange) {
    std::vector<Change> changes{RangeDelete(Change::kDeleteNumbers)};
    Apply(changes);
    return changes;
  }
  const bool loans = random_() % 2 == 1;
  Table& table = loans ? contents_.loans : contents_.books;
  // Half appends, a quarter updates and a quarter deletes of a row other than the counter
  // row (appends only while the table has fewer than two such rows).
  const size_t others = table.size() - table.count(0);
  // Kinds 0 and 1 append, 2 updates and 3 deletes. With fewer than two other rows nothing is
  // drawn, which is still repeatable because the table's size follows from the seed.
  const unsigned kind = others < 2 ? 0 : random_() % 4;
  Change change{Change::kAppend, loans, 0, {}};
  // A row an SQL statement writes has texts and numbers only.
  const bool plain = shape_ == Shape::kAutocommit && ThroughSql(t);
  // Keeps the model equal to what the statements do: the INSERT names neither Note nor Cover, and
  // the UPDATE sets both to NULL.
  const auto withoutChains = [plain](Row row) {
    if (plain) {
      row.note.clear();
      row.cover.clear();
    }
    return row;
  };
  if (kind < 2) {
    change.key = nextKey_++;
    change.row = withoutChains(RandomRow(t, false));
  } else {
    // Starts at the lowest key above 0, past the counter row. The offset is below `others`, so the
    // iterator stays on a row.
    auto it = table.upper_bound(0);
    std::advance(it, random_() % others);
    change.key = it->first;
    change.kind = kind == 2 ? Change::kUpdate : Change::kDelete;
    if (change.kind == Change::kUpdate) {
      // An update writes every column: the note and the cover too (see Next).
      change.row = RandomRow(t, false);
      if (change.row.note.empty()) change.row.note = u"javítva";
      if (change.row.cover.empty()) change.row.cover = {1, 2, 3};
      // Comes after the two fillers, so a row written by SQL ends with no note and no cover even
      // though they have just been filled.
      change.row = withoutChains(change.row);
    }
  }
  Apply({change});
  return {change};
}

// Entry n holds the contents after n transactions and entry 0 the starting rows, so 3 transactions
// give 4 entries. Callers index it directly by transaction number.
std::vector<Contents> ContentsAfterEach(uint32_t seed, int transactions, Shape shape) {
  Workload workload(seed, shape);
  std::vector<Contents> all{workload.Current()};
  while (workload.Made() < transactions) {
    workload.Next();
    all.push_back(workload.Current());
  }
  return all;
}

// ----- the database through the interface -----

namespace {

TQdbFieldSpec Field(std::u16string_view name, int16_t type, int32_t param = 0) {
  TQdbFieldSpec description;
  SetSlotText(description.Name, name);
  description.FldType = type;
  description.Options = 0x20;  // nullable
  description.Param = param;
  return description;
}

// The order is that of kKey to kCover, which count from 1: Title is second here and kTitle is 2. A
// column moved here needs its constant moved too.
const TQdbFieldSpec kFields[] = {Field(u"Key", ctLongInt), Field(u"Title", ctWideString, 40),
                                 Field(u"Number", ctLongInt), Field(u"Note", ctWideMemo), Field(u"Cover", ctBlob)};

struct IndexSpec {
  const char16_t* name;
  const char16_t* columns;
  int16_t unique;
};
// The key alone is unique. Titles and numbers repeat by design, so their indexes have to accept
// equal entries.
const IndexSpec kIndexes[] = {{u"ByKey", u"Key", 1}, {u"ByTitle", u"Title", 0}, {u"ByNumber", u"Number", 0}};

std::string Failed(const char* what, int64_t result) { return std::string(what) + " answered " + std::to_string(result); }

// Runs `body`, turning an exception that leaves the interface into a finding.
template <class Body>
std::string Guarded(const char* what, Body&& body) {
  // The answer of `body` passes through unchanged, so an empty string still means success. Private
  // steps such as Locate, SetRow and OpenTables rely on a caller that wraps them in this.
  try {
    return body();
  } catch (const std::exception& e) {
    return std::string(what) + ": an exception left the interface: " + e.what();
  } catch (...) {
    return std::string(what) + ": an exception left the interface";
  }
}

}  // namespace

Database::Database() = default;

// Ends the session for callers that return early on a failure. The text Close gives is dropped
// here, so a caller who wants it calls Close first, after which this finds no session and does
// nothing.
Database::~Database() {
  Close();
}

// Asks the session for its last error, so it belongs right after the failing call: a later call on
// the session may replace what is recorded.
std::string Database::LastError() const {
  int16_t code = 0;
  std::u16string text;
  QdbSessGetLastError(session_, code, text, 300);
  return " (" + std::to_string(code) + " " + Utf16ToUtf8(text) + ")";
}

// Builds the database in steps that need each other: session, database file, open database, the
// tables with their indexes, and then the starting rows. The indexes are made while the tables are
// empty and are filled as the rows are written.
std::string Database::Create(DatabaseKind kind, const std::string& path) {
  return Guarded("create", [&]() -> std::string {
    const std::u16string location = Utf8ToUtf16(path);
    session_ = QdbCreateSession(location);
    if (session_ <= 0) return Failed("QdbCreateSession", session_);
    const int16_t type = kind == DatabaseKind::kFolder ? dbtDirectory : dbtSingleFile;
    if (int16_t r = QdbSessCreateDatabase(session_, type, location, tmlUnmanaged, temNone, u""); r != 0)
      return Failed("QdbSessCreateDatabase", r) + LastError();
    if (int16_t r = QdbSessOpenDb(session_, location, u"", u"", kCacheKB, 0); r != 0)
      return Failed("QdbSessOpenDb", r) + LastError();
    for (const char16_t* name : {u"Books", u"Loans"}) {
      TQdbTableInfo info;
      SetSlotText(info.FileName, name);
      info.Level = 6;
      info.Capacity = 1000;
      if (int16_t r = QdbSessCreateTable(session_, info, u"", kFields, {}, {}, {}); r != 0)
        return Failed("QdbSessCreateTable", r) + LastError();
      const int16_t relation = QdbSessOpenTable(session_, name, u"", 15, 1, 0);
      if (relation <= 0) return Failed("QdbSessOpenTable", relation) + LastError();
      for (const IndexSpec& index : kIndexes)
        if (int16_t r = QdbRltnCreateIndex(relation, index.name, index.columns, index.unique, 0, nullptr); r != 0)
          return Failed("QdbRltnCreateIndex", r) + LastError();
    }
    if (std::string failure = OpenTables(); !failure.empty()) return failure;
    // Any seed serves, since the starting rows do not depend on it. That lets one created database
    // be used with workloads of different seeds.
    const Workload initial(0);
    // The counter row is written by itself, outside a transaction begun here. The whole shelf then
    // goes in as one transaction.
    if (std::string failure = Apply({Change::kAppend, false, 0, initial.Current().books.at(0)}); !failure.empty())
      return failure;
    std::vector<Change> shelf;
    for (const auto& [key, row] : initial.Current().loans) shelf.push_back({Change::kAppend, true, key, row});
    return Run(shelf);
  });
}

std::string Database::Open(const std::string& path, int32_t cacheKB) {
  return Guarded("open", [&]() -> std::string {
    const std::u16string location = Utf8ToUtf16(path);
    session_ = QdbCreateSession(location);
    if (session_ <= 0) return Failed("QdbCreateSession", session_);
    if (int16_t r = QdbSessOpenDb(session_, location, u"", u"", cacheKB, 0); r != 0)
      return Failed("QdbSessOpenDb", r) + LastError();
    return OpenTables();
  });
}

// Gives both cursors their relation and table handles. After Create the tables are already open,
// so an existing handle is looked for first and a new one is opened only if none is found.
std::string Database::OpenTables() {
  for (auto [name, cursor] : {std::pair{u"Books", &books_}, std::pair{u"Loans", &loans_}}) {
    cursor->relation = QdbSessFindRltnHdl(session_, name);
    if (cursor->relation <= 0) cursor->relation = QdbSessOpenTable(session_, name, u"", 15, 1, 0);
    if (cursor->relation <= 0) return Failed("opening a table", cursor->relation) + LastError();
    cursor->table = QdbTableCreate(cursor->relation, u"grid");
    if (cursor->table <= 0) return Failed("QdbTableCreate", cursor->table);
  }
  return {};
}

// Without a session there is nothing to do, so a second call answers with an empty string.
// Failures of the two steps are joined, as the second runs whatever the first gave.
std::string Database::Close() {
  if (session_ <= 0) return {};
  // The session goes even when closing its database fails, so none outlives the process's
  // static objects.
  std::string failure = Guarded("QdbSessCloseDb", [&] {
    const int16_t closed = QdbSessCloseDb(session_);
    return closed == 0 ? std::string() : Failed("QdbSessCloseDb", closed) + LastError();
  });
  failure += Guarded("QdbSessDelete", [&] {
    const int16_t deleted = QdbSessDelete(session_);
    return deleted == 0 ? std::string() : Failed("QdbSessDelete", deleted);
  });
  session_ = 0;
  return failure;
}

// Moves the cursor to the row with this key through ByKey and leaves it there, which is what the
// edit, delete and read calls after it work on. It also leaves ByKey as the cursor's order.
std::string Database::Locate(const Cursor& cursor, int32_t key) {
  TQdbRelation& relation = *LocalRelation(cursor.relation);
  std::vector<uint8_t> image(size_t(QdbTableGetRecordSize(cursor.table)), 0);
  relation.InitRecord(image, false);
  relation.SetInt32(image, kKey, key, false);
  if (int16_t r = QdbTableSetIndex(cursor.table, u"ByKey", 0); r != 0) return Failed("QdbTableSetIndex", r);
  bool exact = false;
  const int32_t found = QdbTableLocateRec2(cursor.table, u"ByKey", image, 1, exact);
  // An inexact answer counts as a failure too. Otherwise a missing key could lead to a
  // neighbouring row being edited or deleted.
  if (found <= 0 || !exact) return "key " + std::to_string(key) + " not found (" + std::to_string(found) + ")";
  return {};
}

// Fills the row that the cursor has in hand, so an append or edit must have been started. Empty
// long values are skipped and not cleared.
std::string Database::SetRow(const Cursor& cursor, int32_t key, const Row& row) {
  TQdbRelation& relation = *LocalRelation(cursor.relation);
  const int16_t size = QdbTableGetRecordSize(cursor.table);
  std::vector<uint8_t> image(size_t(size), 0);
  // Starts from the current record and not from a blank one, so the bytes of fields not set below
  // go back as they came. The image is taken before the long values are set and is therefore also
  // written back before them.
  if (int16_t r = QdbTableGetRecord(cursor.table, image, size); r != 0) return Failed("QdbTableGetRecord", r);
  relation.SetInt32(image, kKey, key, false);
  relation.SetWideString(image, kTitle, row.title, false);
  relation.SetInt32(image, kNumber, row.number, false);
  if (int16_t r = QdbTableSetRecord(cursor.table, image, size); r != 0) return Failed("QdbTableSetRecord", r);
  if (!row.note.empty()) {
    // The length is in bytes, two for each UTF-16 unit: a note of 150 characters is 300 bytes.
    const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(row.note.data()), row.note.size() * 2};
    if (int16_t r = QdbTableSetBlob(cursor.table, kNote, bytes, int32_t(bytes.size())); r != 0)
      return Failed("QdbTableSetBlob", r) + LastError();
  }
  if (!row.cover.empty()) {
    std::vector<uint8_t> bytes(kCoverType, kCoverType + 2);
    bytes.insert(bytes.end(), row.cover.begin(), row.cover.end());
    if (int16_t r = QdbTableSetBlob(cursor.table, kCover, bytes, int32_t(bytes.size())); r != 0)
      return Failed("QdbTableSetBlob", r) + LastError();
  }
  return {};
}

// Carries out one change on the database. It neither begins a transaction nor catches exceptions;
// Begin and Write do the latter around it.
std::string Database::Apply(const Change& change) {
  if (change.RangeDelete()) return Execute(StatementOf(change));
  const Cursor& cursor = change.loans ? loans_ : books_;
  // An append or an edit: started, the row set, confirmed (or cancelled on a failure).
  struct Road {
    int16_t (*start)(int16_t);
    int16_t (*confirm)(int16_t);
    int16_t (*cancel)(int16_t);
    const char* name;
  };
  static constexpr Road kAppend{QdbTableAppend, QdbTableAppendConfirm, QdbTableAppendCancel, "append"};
  static constexpr Road kEdit{QdbTableEdit, QdbTableEditConfirm, QdbTableEditCancel, "edit"};
  // An append has no row to find. For an edit or a delete the cursor must stand on the row first,
  // as those calls take no key.
  if (change.kind != Change::kAppend)
    if (std::string failure = Locate(cursor, change.key); !failure.empty()) return failure;
  if (change.kind == Change::kDelete) {
    if (int16_t r = QdbTableDeleteRecord(cursor.table); r != 0) return Failed("QdbTableDeleteRecord", r) + LastError();
    return {};
  }
  const Road& road = change.kind == Change::kAppend ? kAppend : kEdit;
  if (int16_t r = road.start(cursor.table); r != 0) return Failed(road.name, r) + LastError();
  std::string failure = SetRow(cursor, change.key, change.row);
  if (failure.empty())
    if (int16_t r = road.confirm(cursor.table); r != 0) failure = Failed(road.name, r) + LastError();
  // The failure text is complete by now, error included, so the cancel cannot disturb it. Without
  // the cancel the cursor would stay in the append or edit it had started.
  if (!failure.empty()) road.cancel(cursor.table);
  return failure;
}

std::string Database::Run(const std::vector<Change>& changes, const std::function<void()>& beforeCancel) {
  // Begin has already cancelled when a change failed, so End must not be called after it gives a
  // failure.
  if (std::string failure = Begin(changes, beforeCancel); !failure.empty()) return failure;
  return End();
}

std::string Database::RunAndCancel(const std::vector<Change>& changes, const std::function<void()>& held) {
  if (std::string failure = Begin(changes); !failure.empty()) return failure;
  return Guarded("transaction", [&]() -> std::string {
    // The transaction is still open here with all its changes made, so `held` can look at or copy
    // the state before the cancel.
    held();
    if (int16_t r = QdbSessCancelTransaction(session_); r != 0) return Failed("QdbSessCancelTransaction", r) + LastError();
    return {};
  });
}

// Begins a transaction and makes the changes, leaving it open on success for End or for a cancel.
// The first change that fails stops the list and cancels the transaction.
std::string Database::Begin(const std::vector<Change>& changes, const std::function<void()>& beforeCancel) {
  return Guarded("transaction", [&]() -> std::string {
    if (int16_t r = QdbSessBeginTransaction(session_); r != 0) return Failed("QdbSessBeginTransaction", r) + LastError();
    // The transaction's end gives the levels back with its own.
    if (tablesLocked_)
      for (const Cursor* cursor : {&books_, &loans_})
        if (int16_t r = QdbTableLock(cursor->table, 2, 1); r != 0) {
          std::string failure = Failed("QdbTableLock", r) + LastError();
          if (int16_t c = QdbSessCancelTransaction(session_); c != 0) failure += "; " + Failed("QdbSessCancelTransaction", c) + LastError();
          return failure;
        }
    for (size_t n = 0; n < changes.size(); ++n) {
      std::string failure = Apply(changes[n]);
      // The count runs over the whole list. The large transaction has 60 appends and a few changes
      // more, so it writes back after changes 20, 40 and 60, before the counter row. Other mixed
      // transactions have at most nine changes and do not get here.
      if (failure.empty() && (n + 1) % kSpillEvery == 0)
        for (const Cursor* cursor : {&books_, &loans_})
          if (const TQdbEngineResult r = LocalRelation(cursor->relation)->Flush(false); r.Failed() && failure.empty())
            failure = Failed("a write-back in the transaction", r.Number()) + LastError();
      if (!failure.empty()) {
        // Called while the failed transaction is still open, so the caller can see the state that
        // the cancel is about to undo.
        if (beforeCancel) beforeCancel();
        if (int16_t r = QdbSessCancelTransaction(session_); r != 0)
          failure += "; " + Failed("QdbSessCancelTransaction", r) + LastError();
        return failure;
      }
    }
    return {};
  });
}

std::string Database::End() {
  return Guarded("transaction", [&]() -> std::string {
    if (int16_t r = QdbSessEndTransaction(session_); r != 0) return Failed("QdbSessEndTransaction", r) + LastError();
    return {};
  });
}

// Writes a single change without beginning a transaction here. A range delete goes by statement
// whatever `sql` says, as there is no row-wise road for it.
std::string Database::Write(const Change& change, bool sql) {
  if (!sql && !change.RangeDelete()) return Guarded("a write", [&] { return Apply(change); });
  return Guarded("a statement", [&] { return Execute(StatementOf(change)); });
}

// Puts the title between quotes as it is, so it must hold no apostrophe. The titles made here are
// the counter's, or a word, a blank and a digit. Note and cover of the change are not carried
// over, which is why rows meant for SQL have none.
std::u16string Database::StatementOf(const Change& change) {
  const std::u16string table = change.loans ? u"Loans" : u"Books";
  const auto text = [](int32_t value) { return Utf8ToUtf16(std::to_string(value)); };
  const std::u16string key = text(change.key);
  switch (change.kind) {
    case Change::kAppend:
      return u"INSERT INTO " + table + u" (\"Key\", Title, Number) VALUES (" + key + u", '" + change.row.title + u"', " +
             text(change.row.number) + u")";
    case Change::kUpdate:
      return u"UPDATE " + table + u" SET Title = '" + change.row.title + u"', Number = " + text(change.row.number) +
             u", Note = NULL, Cover = NULL WHERE \"Key\" = " + key;
    case Change::kDelete: return u"DELETE FROM " + table + u" WHERE \"Key\" = " + key;
    case Change::kDeleteKeys:
      return u"DELETE FROM " + table + u" WHERE \"Key\" BETWEEN " + key + u" AND " + text(change.last);
    case Change::kDeleteNumbers:
      return u"DELETE FROM " + table + u" WHERE Number BETWEEN " + key + u" AND " + text(change.last);
  }
  return {};
}

// Adds the table's rows to `rows` and cross-checks the orders on the way. ByKey gives the
// reference list, the long values are read along it, and the other orders must then find the same
// keys. `rows` is not cleared, so it should come in empty.
std::string Database::ReadTable(const Cursor& cursor, Table& rows) {
  TQdbRelation& relation = *LocalRelation(cursor.relation);
  const int16_t size = QdbTableGetRecordSize(cursor.table);
  std::vector<uint8_t> image(size_t(size), 0);
  // The rows in the order of `index` ("" the physical one): key and the index's own value.
  auto walk = [&](const char16_t* index, std::vector<std::pair<int32_t, Row>>& found) -> std::string {
    if (int16_t r = QdbTableSetIndex(cursor.table, index, 0); r != 0) return Failed("QdbTableSetIndex", r);
    int32_t at = QdbTableFirst(cursor.table);
    // Zero and above is a place with a row. A negative value ends the loop, and whether it means
    // the end or an error is decided after it.
    for (int steps = 0; at >= 0; ++steps, at = QdbTableMoveBy(cursor.table, 1)) {
      if (steps == kStepCap) return "a walk does not end";
      if (int16_t r = QdbTableGetRecord(cursor.table, image, size); r != 0) return Failed("QdbTableGetRecord", r) + LastError();
      Row row;
      int32_t key = -1;
      relation.GetInt32(image, kKey, key);
      relation.GetWideString(image, kTitle, row.title);
      relation.GetInt32(image, kNumber, row.number);
      found.emplace_back(key, row);
    }
    // A negative value other than "no record" is an error in the middle of the walk. Without this
    // test a broken index would pass for a shorter table.
    if (at != kQdbErrNoRecord) return Failed("a walk", at) + LastError();
    return {};
  };
  std::vector<std::pair<int32_t, Row>> byKey;
  if (std::string failure = walk(u"ByKey", byKey); !failure.empty()) return std::string("ByKey: ") + failure;
  // Long values of each row, read at its place in the key order.
  if (int16_t r = QdbTableSetIndex(cursor.table, u"ByKey", 0); r != 0) return Failed("QdbTableSetIndex", r);
  // The walk ran the cursor off the end, so it goes back to the first row. It then moves in step
  // with `byKey`, one row for each entry, so that each long value lands in its own row.
  int32_t at = QdbTableFirst(cursor.table);
  for (auto& [key, row] : byKey) {
    if (at < 0) return "the key order ended early";
    for (auto [field, target] : {std::pair{kNote, 0}, std::pair{kCover, 1}}) {
      uint16_t type = 0;
      const int32_t length = QdbTableInitGetBlob(cursor.table, field, 0, type);
      if (length < 0) return Failed("QdbTableInitGetBlob", length) + LastError();
      std::vector<uint8_t> bytes(size_t(length), 0);
      // A length of 0 is an absent or empty value and leaves the target empty, with no read
      // performed.
      if (length > 0)
        if (int16_t r = QdbTablePerformGetBlob(cursor.table, bytes, length); r != 0)
          return Failed("QdbTablePerformGetBlob", r) + LastError();
      if (target == 0)
        row.note.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
      else
        row.cover = bytes;
    }
    at = QdbTableMoveBy(cursor.table, 1);
  }
  for (size_t i = 0; i < byKey.size(); ++i) {
    // Equal neighbours count as out of order, because ByKey is unique. Keys 3, 5, 5 are reported
    // at place 2, counted from 0.
    if (i > 0 && byKey[i - 1].first >= byKey[i].first)
      return "ByKey is out of order at key " + std::to_string(byKey[i].first) + " (after key " +
             std::to_string(byKey[i - 1].first) + ", place " + std::to_string(i) + " of " +
             std::to_string(byKey.size()) + ")";
    rows[byKey[i].first] = byKey[i].second;
  }
  // Every other order finds the same rows, in its order.
  for (const char16_t* index : {u"ByTitle", u"ByNumber", u""}) {
    std::vector<std::pair<int32_t, Row>> found;
    const std::string name = index[0] ? Utf16ToUtf8(index) : "the physical order";
    if (std::string failure = walk(index, found); !failure.empty()) return name + ": " + failure;
    // A multiset keeps repeats, so an index that finds keys 1, 2, 2 differs from one that finds 1,
    // 2, 3 although both have three rows.
    std::multiset<int32_t> keys;
    for (size_t i = 0; i < found.size(); ++i) {
      keys.insert(found[i].first);
      if (i == 0 || !index[0]) continue;
      const Row &a = found[i - 1].second, &b = found[i].second;
      // Equal numbers are in order, as rows share them. For ByTitle only the set of keys is
      // compared, not the order of the titles.
      if (std::u16string_view(index) == u"ByNumber" && a.number > b.number)
        return name + " is out of order at key " + std::to_string(found[i].first);
    }
    std::multiset<int32_t> expected;
    for (const auto& [key, row] : byKey) expected.insert(key);
    if (keys != expected)
      return name + " finds " + std::to_string(keys.size()) + " rows, ByKey " + std::to_string(expected.size());
  }
  return Analyse(cursor);
}

// Has the engine check the table and turns the rows of its report into text. The report is itself
// a table with a handle, read like the others and deleted at the end. Reading stops at 100 rows.
std::string Database::Analyse(const Cursor& cursor) {
  const int16_t report = QdbSessCheckTable(session_, cursor.relation, nullptr);
  if (report <= 0) return Failed("QdbSessCheckTable", report) + LastError();
  std::string findings;
  TQdbRelation& relation = *LocalRelation(QdbTableGetRltnHdl(report));
  const int16_t size = QdbTableGetRecordSize(report);
  std::vector<uint8_t> image(size_t(size), 0);
  int steps = 0;
  for (int32_t at = QdbTableFirst(report); at >= 0 && steps < 100; at = QdbTableMoveBy(report, 1), ++steps) {
    if (QdbTableGetRecord(report, image, size) != 0) break;
    std::u16string object, description;
    relation.GetWideString(image, 3, object);
    relation.GetWideString(image, 5, description);
    findings += "analysis: " + Utf16ToUtf8(object) + ": " + Utf16ToUtf8(description) + "; ";
  }
  QdbTableDelete(report);
  return findings;
}

std::string Database::Read(Contents& contents) {
  return Guarded("reading", [&]() -> std::string {
    if (std::string failure = ReadTable(books_, contents.books); !failure.empty()) return "Books: " + failure;
    if (std::string failure = ReadTable(loans_, contents.loans); !failure.empty()) return "Loans: " + failure;
    return {};
  });
}

// Finds each expected row singly through ByKey, which tests the search down the index and not just
// the walk along it. Key, title and number are compared; long values are left to ReadTable.
std::string Database::LookUpByKey(const Cursor& cursor, const Table& rows) {
  TQdbRelation& relation = *LocalRelation(cursor.relation);
  const int16_t size = QdbTableGetRecordSize(cursor.table);
  std::vector<uint8_t> image(size_t(size), 0);
  for (const auto& [key, row] : rows) {
    if (std::string failure = Locate(cursor, key); !failure.empty()) return "a look-up of " + failure;
    if (int16_t r = QdbTableGetRecord(cursor.table, image, size); r != 0) return Failed("QdbTableGetRecord", r) + LastError();
    int32_t found = -1, number = 0;
    std::u16string title;
    relation.GetInt32(image, kKey, found);
    relation.GetWideString(image, kTitle, title);
    relation.GetInt32(image, kNumber, number);
    if (found != key || title != row.title || number != row.number)
      return "the look-up of key " + std::to_string(key) + " finds key " + std::to_string(found) + ", number " +
             std::to_string(number) + " (" + std::to_string(row.number) + " expected)";
  }
  return {};
}

// Runs one statement from creation to deletion. `results`, when given, is called after execution
// while the statement still exists, as the result table is made from it.
std::string Database::Execute(const std::u16string& text, const std::function<std::string(int16_t)>& results) {
  const std::string what = "\"" + Utf16ToUtf8(text) + "\": ";
  const int16_t statement = QdbSessCreateStatement(session_);
  if (statement <= 0) return what + Failed("QdbSessCreateStatement", statement) + LastError();
  struct TStatement {
    int16_t handle;
    // Deletes the statement on each return below, failures included.
    ~TStatement() { QdbStmtDelete(handle); }
  } made{statement};
  if (int16_t r = QdbStmtSetSqlText(statement, text); r != 0) return what + Failed("QdbStmtSetSqlText", r) + LastError();
  if (int16_t r = QdbStmtPrepare(statement, 0); r != 0) return what + Failed("QdbStmtPrepare", r) + LastError();
  // Only a negative answer is a failure here, unlike the calls above, where anything but 0 is.
  if (int32_t r = QdbStmtExecute(statement); r < 0) return what + Failed("QdbStmtExecute", r) + LastError();
  if (!results) return {};
  if (std::string failure = results(statement); !failure.empty()) return what + failure;
  return {};
}

std::string Database::Query(const std::u16string& text, std::vector<std::pair<int32_t, Row>>& rows) {
  return Execute(text, [&](int16_t statement) { return ReadResult(statement, rows); });
}

std::string Database::ReadResult(int16_t statement, std::vector<std::pair<int32_t, Row>>& rows) {
  const int16_t result = QdbStmtCreateResultTableHdl(statement);
  if (result <= 0) return Failed("QdbStmtCreateResultTableHdl", result) + LastError();
  struct TResult {
    int16_t handle;
    // This runs when ReadResult returns, which is before Execute deletes the statement the result
    // came from.
    ~TResult() { QdbTableDelete(handle); }
  } cursor{result};
  TQdbRelation& relation = *LocalRelation(QdbTableGetRltnHdl(result));
  // The result has its own layout, so the columns are found by name and the constants for the
  // stored tables do not apply. A query read this way must select all three columns.
  const int16_t keyNo = QdbTableGetFieldNo(result, u"Key"), titleNo = QdbTableGetFieldNo(result, u"Title"),
                numberNo = QdbTableGetFieldNo(result, u"Number");
  if (keyNo <= 0 || titleNo <= 0 || numberNo <= 0) return "the result lacks a column";
  const int16_t size = QdbTableGetRecordSize(result);
  std::vector<uint8_t> image(size_t(size), 0);
  int32_t at = QdbTableFirst(result);
  for (int steps = 0; at >= 0; ++steps, at = QdbTableMoveBy(result, 1)) {
    if (steps == kStepCap) return "the result does not end";
    if (int16_t r = QdbTableGetRecord(result, image, size); r != 0) return Failed("QdbTableGetRecord", r) + LastError();
    int32_t key = -1;
    Row row;
    relation.GetInt32(image, keyNo, key);
    relation.GetWideString(image, titleNo, row.title);
    relation.GetInt32(image, numberNo, row.number);
    rows.emplace_back(key, row);
  }
  if (at != kQdbErrNoRecord) return Failed("a walk of the result", at) + LastError();
  return {};
}

// Compares the table with SQL answers twice: once whole, in key order, and once row by row through
// conditions. That makes 1 + 3n statements for n rows.
std::string Database::LookUpBySql(const char16_t* name, const Table& rows) {
  // KEY is a word of SQL: the column is named in quotes.
  const std::u16string select = u"SELECT \"Key\", Title, Number FROM " + std::u16string(name);
  const auto sameRow = [](const std::pair<int32_t, Row>& found, int32_t key, const Row& row) {
    return found.first == key && found.second.title == row.title && found.second.number == row.number;
  };
  std::vector<std::pair<int32_t, Row>> all;
  if (std::string failure = Query(select + u" ORDER BY \"Key\"", all); !failure.empty()) return failure;
  // The sizes must agree before the loop below, which moves through `rows` beside the answers and
  // would otherwise run past its end.
  if (all.size() != rows.size())
    return "SQL answers " + std::to_string(all.size()) + " rows for " + std::to_string(rows.size());
  auto expected = rows.begin();
  for (const auto& found : all) {
    if (!sameRow(found, expected->first, expected->second))
      return "SQL answers key " + std::to_string(found.first) + " where key " + std::to_string(expected->first) + " is";
    ++expected;
  }
  // Each row again by a condition on each of its indexed columns: the row is among the answers.
  for (const auto& [key, row] : rows) {
    for (const std::u16string& condition :
         {u"\"Key\" = " + Utf8ToUtf16(std::to_string(key)), u"Title = '" + row.title + u"'",
          u"Number = " + Utf8ToUtf16(std::to_string(row.number))}) {
      std::vector<std::pair<int32_t, Row>> found;
      if (std::string failure = Query(select + u" WHERE " + condition, found); !failure.empty()) return failure;
      // Other rows may be in the answer as well, since titles and numbers are shared: 900001
      // belongs to four shelf rows at the start. One matching row is enough.
      if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return sameRow(f, key, row); }))
        return "SQL does not find key " + std::to_string(key) + " by " + Utf16ToUtf8(condition);
    }
  }
  return {};
}

std::string Database::Analyse() {
  return Guarded("analysing", [&]() -> std::string {
    if (std::string findings = Analyse(books_); !findings.empty()) return "Books: " + findings;
    if (std::string findings = Analyse(loans_); !findings.empty()) return "Loans: " + findings;
    return {};
  });
}

std::string Database::LookUp(const Contents& contents) {
  return Guarded("looking up", [&]() -> std::string {
    for (auto [name, cursor, rows] : {std::tuple{u"Books", &books_, &contents.books},
                                      std::tuple{u"Loans", &loans_, &contents.loans}}) {
      const std::string prefix = Utf16ToUtf8(name) + ": ";
      if (std::string failure = LookUpByKey(*cursor, *rows); !failure.empty()) return prefix + failure;
      if (std::string failure = LookUpBySql(name, *rows); !failure.empty()) return prefix + failure;
    }
    return {};
  });
}

// Lists lacking, differing and extra rows for a person to read. Values are given as found against
// expected, so "note 0/88" is a note of 88 characters that was not found. Equal figures on a
// differing row mean that the title or the content differs.
std::string Describe(const Contents& expected, const Contents& found) {
  std::string text;
  for (auto [name, e, f] : {std::tuple{"Books", &expected.books, &found.books},
                            std::tuple{"Loans", &expected.loans, &found.loans}}) {
    for (const auto& [key, row] : *e) {
      auto it = f->find(key);
      if (it == f->end())
        text += std::string(name) + " lacks key " + std::to_string(key) + "; ";
      else if (!(it->second == row))
        text += std::string(name) + " key " + std::to_string(key) + " differs (number " +
                std::to_string(it->second.number) + " for " + std::to_string(row.number) + ", note " +
                std::to_string(it->second.note.size()) + "/" + std::to_string(row.note.size()) + ", cover " +
                std::to_string(it->second.cover.size()) + "/" + std::to_string(row.cover.size()) + "); ";
    }
    for (const auto& [key, row] : *f)
      if (!e->contains(key)) text += std::string(name) + " has extra key " + std::to_string(key) + "; ";
  }
  // A badly damaged table would give an entry for nearly each row, so the text stops at 600 bytes.
  return text.substr(0, 600);
}

// Checks a database whose counter row names its last transaction. `allowed` lists the transactions
// it may stand at and must not be empty. With {4, 5} and a counter of 5, the rows must equal the
// model after 5, and transaction 6 must then run and read back correctly.
std::string CheckAfterCrash(const std::string& path, uint32_t seed, const std::vector<int>& allowed) {
  const int last = *std::max_element(allowed.begin(), allowed.end());
  const std::vector<Contents> after = ContentsAfterEach(seed, last + 1);
  Database database;
  if (std::string failure = database.Open(path); !failure.empty()) return failure;
  Contents found;
  if (std::string failure = database.Read(found); !failure.empty()) return failure;
  const auto counter = found.books.find(0);
  if (counter == found.books.end()) return "the counter row is missing";
  const int t = counter->second.number;
  // This comes before the contents are indexed by `t`: the counter is read from the database and
  // may be any number, while an allowed one is within the list.
  if (std::find(allowed.begin(), allowed.end(), t) == allowed.end()) {
    std::string list;
    for (int a : allowed) list += " " + std::to_string(a);
    return "the counter says transaction " + std::to_string(t) + ", allowed:" + list;
  }
  if (!(found == after[size_t(t)]))
    return "transaction " + std::to_string(t) + " is not whole: " + Describe(after[size_t(t)], found);
  // The next transaction commits.
  Workload workload(seed);
  while (workload.Made() < t) workload.Next();
  const std::vector<Change> next = workload.Next();
  if (std::string failure = database.Run(next); !failure.empty())
    return "the next transaction fails: " + failure;
  Contents again;
  if (std::string failure = database.Read(again); !failure.empty()) return "after the next transaction: " + failure;
  if (!(again == workload.Current())) return "the next transaction: " + Describe(workload.Current(), again);
  return database.Close();
}

// The counterpart for single changes, where no counter tells the state. The rows are compared
// whole with the model after each allowed change, and the first match is taken as the state
// reached.
std::string CheckRowsAfterCrash(const std::string& path, uint32_t seed, const std::vector<int>& allowed) {
  const int first = *std::min_element(allowed.begin(), allowed.end());
  const int last = *std::max_element(allowed.begin(), allowed.end());
  const std::vector<Contents> after = ContentsAfterEach(seed, last + 1, Shape::kAutocommit);
  Database database;
  if (std::string failure = database.Open(path); !failure.empty()) return failure;
  Contents found;
  if (std::string failure = database.Read(found); !failure.empty()) return failure;
  const auto made = std::find_if(allowed.begin(), allowed.end(), [&](int t) { return found == after[size_t(t)]; });
  // With no match the differences are given against the lowest allowed change, so they may look
  // larger than those against a later one.
  if (made == allowed.end())
    return "the rows are not those after change " + std::to_string(first) + (last > first ? " or " + std::to_string(last) : "") +
           ": " + Describe(after[size_t(first)], found);
  // The rows found are already known to be right, so a failure here points to an index or to SQL
  // and not to lost data.
  if (std::string failure = database.LookUp(found); !failure.empty()) return failure;
  // The next change is written.
  Workload workload(seed, Shape::kAutocommit);
  while (workload.Made() < *made) workload.Next();
  // In this shape Next gives exactly one change, so front() is the whole step.
  const Change next = workload.Next().front();
  // Made() is asked after Next and so is the number of this very change. SingleRow used the same
  // number to decide whether the row may have long values, so road and row fit together.
  if (std::string failure = database.Write(next, ThroughSql(workload.Made())); !failure.empty())
    return "the next change fails: " + failure;
  Contents again;
  if (std::string failure = database.Read(again); !failure.empty()) return "after the next change: " + failure;
  if (!(again == workload.Current())) return "the next change: " + Describe(workload.Current(), again);
  return database.Close();
}

}  // namespace durability
