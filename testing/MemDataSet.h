/*
 * Serves rows from a vector to the data-set framework, which drives it through overridden
 * operations. Reading moves a cursor index, unpacks the row under it into a record buffer,
 * computes calculated fields and then applies the filter. Field reads and writes touch the buffer
 * of the current state, and a post packs that buffer back into a row. Rows are found again by
 * their id rather than by index, so bookmarks survive insertions and deletions before them. Blob
 * bytes sit in a side map keyed by buffer address, which has to be kept in step with the buffers'
 * lives.
 */
#pragma once
// A small in-memory data set for tests of the data-access framework and of code that
// works on any data set: rows of native field values in a vector, a cursor index, and
// every virtual operation the framework asks for. Not part of the product.
//
// Record buffer: per field definition one null byte (1 = null) and the field's native
// value, then the calculated part, then the record id (32-bit) and the bookmark flag.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/BlobField.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/FieldClasses.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/MemoryStream.h"

struct MemColumn {
  // Type and Size together fix the width of the column's slot through NativeSize; blob types take
  // no value bytes in the record at all.
  std::u16string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
  // A byte column: stored in one byte and handed out as one byte into the small-integer
  // buffer, as the engine's byte columns are.
  bool ByteColumn = false;
};

class TMemDataSet : public TDataSet {
public:
  TMemDataSet(TComponent* owner, std::vector<MemColumn> columns) : TDataSet(owner), columns_(std::move(columns)) {}
  ~TMemDataSet() override {
    // Closing here, while the object is still a TMemDataSet, lets Close reach the overrides below;
    // in the base destructor they would no longer be called.
    Destroying();
    Close();
  }

  // One stored record. A value without content is null, and a row with fewer Values than columns
  // reads as null in the remaining ones. Ids must be distinct, because IndexOfId takes the first
  // match.
  struct Row {
    int Id = 0;
    std::vector<std::optional<std::vector<std::uint8_t>>> Values;
  };
  std::vector<Row> Rows;
  bool ReadOnlyTable = false;
  // Fails the next post / delete / edit with this message (once).
  std::u16string FailPost, FailDelete, FailEdit;
  // Counts failed posts too, since it is raised before the injected failure is looked at.
  int PostAttempts = 0;
  // Records the operations the framework asked for.
  std::vector<std::string> Calls;
  // How often the record count was asked (a walk of the rows when filtered).
  int RecordCountCalls = 0;

  std::u16string ClassName() const override { return u"TMemDataSet"; }

protected:
  std::unique_ptr<TRecordBuffer> AllocRecordBuffer() override {
    // The 5 extra bytes are the 4-byte id and the flag byte. An integer and a string of 10 take 5
    // + 12 = 17 bytes; with 8 calculated bytes the buffer has 30, the id at 25 to 28 and the flag
    // at 29.
    return std::make_unique<TRecordBuffer>(static_cast<size_t>(RecordBytes() + CalcFieldsSize() + 5), 0);
  }

  void FreeRecordBuffer(std::unique_ptr<TRecordBuffer>& buffer) override {
    // The blob entry goes first, while the address is still known; a later buffer at the same
    // address would otherwise find the old bytes.
    blobs_.erase(buffer.get());
    buffer.reset();
  }

  void InternalInitRecord(TRecordBuffer& buffer) override {
    blobs_.erase(&buffer);
    std::fill(buffer.begin(), buffer.end(), 0);
    // Zeroed bytes would mean "not null" for a column, so each null byte is set to 1 after the
    // fill.
    for (size_t i = 0; i < columns_.size(); ++i) buffer[static_cast<size_t>(SlotOffset(i))] = 1;
    SetId(buffer, 0);
  }

  void ClearCalcFields(TRecordBuffer& buffer) override {
    // Calculated fields use the opposite mark from columns: 0 means null and 1 means a value is
    // present, so zeroing the part makes them all null.
    std::fill(buffer.begin() + RecordBytes(), buffer.begin() + RecordBytes() + CalcFieldsSize(), 0);
  }

  // Moves the cursor as asked and loads the row there, going on in the same direction past rows
  // the filter rejects. The cursor runs from -1 (before the first row) to Rows.size() (after the
  // last). With three rows and the cursor on 2, gmNext leaves it on 3 and returns grEOF; a
  // following gmPrior loads row 2 again.
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override {
    for (;;) {
      int next = pos_;
      if (mode == gmNext) next = pos_ < static_cast<int>(Rows.size()) ? pos_ + 1 : pos_;
      if (mode == gmPrior) next = pos_ >= 0 ? pos_ - 1 : pos_;
      if (next < 0) {
        pos_ = -1;
        return grBOF;
      }
      if (next >= static_cast<int>(Rows.size())) {
        pos_ = static_cast<int>(Rows.size());
        return grEOF;
      }
      pos_ = next;
      // The row is loaded before the filter runs, calculated fields included, so the handler can
      // judge by them.
      ReadRow(buffer, Rows[static_cast<size_t>(pos_)]);
      if (!Filtered() || !OnFilterRecord()) return grOK;
      bool accept = true;
      FilterBuffer = &buffer;
      const TDataSetState saved = SetTempState(dsFilter);
      try {
        OnFilterRecord()(this, accept);
      } catch (...) {
        // The state is put back on a throwing handler as well, or the data set would stay in
        // dsFilter.
        RestoreState(saved);
        throw;
      }
      RestoreState(saved);
      if (accept) return grOK;
      // With gmCurrent the cursor does not move, so trying again would test the same rejected row
      // for ever.
      if (mode == gmCurrent) return grError;
    }
  }

  int GetRecordCount() override {
    ++RecordCountCalls;
    if (!Filtered() || !OnFilterRecord()) return static_cast<int>(Rows.size());
    TRecordBuffer buffer(static_cast<size_t>(RecordBytes() + CalcFieldsSize() + 5), 0);
    const int saved = pos_;
    // A filtered count walks from before the first row with a buffer of its own and then puts the
    // cursor back, so counting does not move the data set.
    pos_ = -1;
    int count = 0;
    while (GetRecord(buffer, gmNext, true) == grOK) ++count;
    pos_ = saved;
    return count;
  }

  int GetRecNo() override {
    TRecordBuffer* buffer = CurrentStateBuffer();
    if (buffer == nullptr) return -1;
    const int index = IndexOfId(GetId(*buffer));
    // The number is the position among all rows, filtered or not: if the filter hides the first
    // two rows, the first visible one still has number 3. A buffer whose id matches no row gives
    // -1.
    return index < 0 ? -1 : index + 1;
  }

  void GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) const override {
    data.resize(4);
    const int id = GetId(buffer);
    std::memcpy(data.data(), &id, 4);
  }
  void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) override {
    if (data.size() < 4) return;
    int id = 0;
    std::memcpy(&id, data.data(), 4);
    SetId(buffer, id);
  }
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const override {
    return static_cast<TBookmarkFlag>(buffer[buffer.size() - 1]);
  }
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag value) override { buffer[buffer.size() - 1] = value; }

public:
  bool BookmarkValid(const TBookmark& bookmark) override {
    if (bookmark.size() < 4) return false;
    int id = 0;
    std::memcpy(&id, bookmark.data(), 4);
    // A bookmark holds an id, so it stays valid when other rows come or go and turns invalid once
    // its own row is deleted.
    return IndexOfId(id) >= 0;
  }

  // Returns false for a null value or when there is no current buffer, and leaves the caller's
  // bytes untouched then.
  bool GetFieldData(TField* field, std::span<std::uint8_t> buffer) override {
    TRecordBuffer* record = CurrentStateBuffer();
    if (record == nullptr) return false;
    // Fields without a positive number are not columns; they live in the calculated part at their
    // own offset, behind their presence byte.
    if (field->FieldNo() <= 0) {
      const size_t at = static_cast<size_t>(RecordBytes() + field->Offset());
      if ((*record)[at] == 0) return false;
      std::memcpy(buffer.data(), record->data() + at + 1, std::min(buffer.size(), static_cast<size_t>(field->DataSize())));
      return true;
    }
    const size_t i = static_cast<size_t>(field->FieldNo() - 1);
    const size_t at = static_cast<size_t>(SlotOffset(i));
    if ((*record)[at] != 0) return false;
    if (buffer.empty()) return true;  // a null test (blob fields have no native value)
    if (columns_[i].ByteColumn) {
      // Just the first byte of the caller's buffer is written; the others keep what the caller had
      // there.
      buffer[0] = (*record)[at + 1];  // one byte, as the engine hands out byte columns
      return true;
    }
    std::memcpy(buffer.data(), record->data() + at + 1, std::min(buffer.size(), static_cast<size_t>(field->DataSize())));
    return true;
  }
  using TDataSet::GetFieldData;

  void SetFieldData(TField* field, std::span<const std::uint8_t> buffer) override {
    TRecordBuffer* record = CurrentStateBuffer();
    if (field->FieldNo() <= 0) {
      // While fields are being calculated the handler may store into them freely; in other states
      // the usual write check applies.
      if (State() != dsCalcFields && State() != dsInternalCalc) CheckFieldWrite(field, !buffer.empty());
      const size_t at = static_cast<size_t>(RecordBytes() + field->Offset());
      (*record)[at] = buffer.empty() ? 0 : 1;
      if (!buffer.empty()) std::memcpy(record->data() + at + 1, buffer.data(), static_cast<size_t>(field->DataSize()));
    } else {
      CheckFieldWrite(field, !buffer.empty());
      // A calculation may fill calculated fields but must not change the record's own columns.
      if (State() == dsCalcFields) DatabaseError(DBConsts::SNotEditing, this);
      // Validation comes before the slot is touched, so a rejected value leaves the old one in
      // place.
      field->Validate(buffer);
      const size_t i = static_cast<size_t>(field->FieldNo() - 1);
      const size_t at = static_cast<size_t>(SlotOffset(i));
      (*record)[at] = buffer.empty() ? 1 : 0;
      // Clearing the whole slot first keeps no tail of a longer old value: 5 bytes written into an
      // 11-byte string slot leave the last 6 zero.
      std::fill(record->begin() + static_cast<std::ptrdiff_t>(at + 1),
                record->begin() + static_cast<std::ptrdiff_t>(at + 1 + static_cast<size_t>(NativeSize(i))), 0);
      if (!buffer.empty()) {
        const size_t n = columns_[i].ByteColumn ? 1 : static_cast<size_t>(NativeSize(i));
        std::memcpy(record->data() + at + 1, buffer.data(), std::min(n, buffer.size()));
      }
    }
    // Writes made during calculation, filtering or for a new value are not edits by the user, so
    // no field change is announced.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
      DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
  }
  using TDataSet::SetFieldData;

  // Blob values live beside the buffers, keyed by the buffer and the column.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    // Calculated and non-blob fields get no stream, so callers must expect null.
    if (!field->IsBlob() || field->FieldNo() <= 0) return nullptr;
    if (mode != bmRead) CheckFieldWrite(field, true);
    TRecordBuffer* record = CurrentStateBuffer();
    auto stream = std::make_unique<BlobStream>(this, field, record);
    if (record != nullptr && mode != bmWrite) {
      const std::vector<std::uint8_t>& bytes = blobs_[record][static_cast<size_t>(field->FieldNo() - 1)];
      if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      stream->SetPosition(0);
    }
    stream->Writing = mode != bmRead;
    // A stream opened for writing counts as changed from the start, so closing it without writing
    // a byte empties the blob.
    if (mode == bmWrite) stream->Dirty = true;
    return stream;
  }

protected:
  // The cursor stands before the first row, so that the next gmNext loads row 0; InternalLast
  // mirrors this for gmPrior.
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(Rows.size()); }
  void InternalSetToRecord(TRecordBuffer& buffer) override {
    const int index = IndexOfId(GetId(buffer));
    // A buffer whose id is not among the rows, such as a freshly initialised one, leaves the
    // cursor where it is.
    if (index >= 0) pos_ = index;
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int id = 0;
    if (bookmark.size() >= 4) std::memcpy(&id, bookmark.data(), 4);
    const int index = IndexOfId(id);
    if (index < 0) DatabaseError(DBConsts::SRecordNotFound, this);
    pos_ = index;
  }

  void InternalOpen() override {
    Calls.push_back("open");
    // The order matters: default fields are created from the definitions, then bound, and only
    // after that can FieldByNumber find them for the byte limits.
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].ByteColumn)
        if (auto* f = dynamic_cast<TIntegerField*>(FieldByNumber(static_cast<int>(i) + 1))) {
          f->SetMinValue(0);
          f->SetMaxValue(255);
        }
    SetBookmarkSize(4);
    open_ = true;
    pos_ = -1;
  }
  void InternalClose() override {
    Calls.push_back("close");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const MemColumn& c : columns_) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
  }
  bool GetCanModify() const override { return !ReadOnlyTable; }

  // No row is made yet. The new record exists in the buffer alone until InternalPost adds it, so a
  // cancel has nothing to take out of Rows.
  void InternalInsert() override { Calls.push_back("insert"); }
  void InternalEdit() override {
    Calls.push_back("edit");
    if (!FailEdit.empty()) {
      // The message is copied and cleared before the error is raised, which is what makes the
      // failure happen once; the same holds for post and delete.
      const std::u16string m = FailEdit;
      FailEdit.clear();
      DatabaseError(m, this);
    }
  }
  void InternalPost() override {
    ++PostAttempts;
    Calls.push_back("post");
    if (!FailPost.empty()) {
      const std::u16string m = FailPost;
      FailPost.clear();
      DatabaseError(m, this);
    }
    // The base class's part runs before Rows is touched, so an exception from it leaves the stored
    // data as it was.
    TDataSet::InternalPost();
    TRecordBuffer& buffer = *ActiveBuffer();
    // An edit overwrites the row that carries the buffer's id, whatever the cursor says; otherwise
    // the buffer becomes a new row, at the end when flagged bfEOF.
    if (State() == dsEdit) {
      const int index = IndexOfId(GetId(buffer));
      WriteRow(buffer, Rows[static_cast<size_t>(index)]);
      return;
    }
    AddRow(buffer, GetBookmarkFlag(buffer) == bfEOF);
  }
  // Adds directly without passing through InternalPost, so FailPost and PostAttempts do not apply
  // here.
  void InternalAddRecord(TRecordBuffer& buffer, bool append) override {
    Calls.push_back("add");
    AddRow(buffer, append);
  }
  void InternalCancel() override { Calls.push_back("cancel"); }
  void InternalDelete() override {
    Calls.push_back("delete");
    if (!FailDelete.empty()) {
      const std::u16string m = FailDelete;
      FailDelete.clear();
      DatabaseError(m, this);
    }
    // The cursor must stand on a row. Its index is kept, so it then denotes the row that followed
    // the deleted one, or the end.
    Rows.erase(Rows.begin() + pos_);
  }
  void InternalRefresh() override { Calls.push_back("refresh"); }

private:
  // Keeps the bytes while open; a writing stream stores them into its buffer when it
  // goes and reports the field change (a failure there goes to the application's error
  // handler, since a destructor must not throw).
  class BlobStream : public TMemoryStream {
  public:
    // The stream remembers the buffer that was current when it was made. It must be destroyed
    // before the record is posted, or the post stores the old bytes, and before that buffer is
    // freed.
    BlobStream(TMemDataSet* owner, TField* field, TRecordBuffer* record) : owner_(owner), field_(field), record_(record) {}
    int32_t Write(const void* buffer, int32_t count) override {
      Dirty = true;
      return TMemoryStream::Write(buffer, count);
    }
    ~BlobStream() override {
      if (!Writing || !Dirty || record_ == nullptr) return;
      try {
        const size_t i = static_cast<size_t>(field_->FieldNo() - 1);
        const auto* data = Memory();
        owner_->blobs_[record_][i].assign(data, data + GetSize());
        (*record_)[static_cast<size_t>(owner_->SlotOffset(i))] = GetSize() == 0 ? 1 : 0;
        if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
        owner_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
      } catch (...) {
        HandleCurrentException();
      }
    }
    bool Writing = false;
    bool Dirty = false;

  private:
    TMemDataSet* owner_;
    TField* field_;
    TRecordBuffer* record_;
  };

  static bool IsBlobType(TFieldType t) {
    return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftWideMemo || t == ftTypedBinary;
  }

  // Bytes a column's value takes in the record, without the null byte: a wide string of 40 needs
  // (40 + 1) * 2 = 82. Types not listed get 8, so a type of another width needs its own case.
  int NativeSize(size_t i) const {
    if (IsBlobType(columns_[i].Type)) return 0;
    switch (columns_[i].Type) {
      case ftString: case ftFixedChar: return columns_[i].Size + 1;
      case ftWideString: return (columns_[i].Size + 1) * 2;
      case ftSmallint: case ftWord: case ftBoolean: return 2;
      case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
      case ftGuid: return 39;
      case ftBytes: return columns_[i].Size;
      case ftVarBytes: return columns_[i].Size + 2;
      default: return 8;
    }
  }
  // Sums the slots before column i; given the column count, it yields the length of the whole
  // column part.
  int SlotOffset(size_t i) const {
    int at = 0;
    for (size_t k = 0; k < i; ++k) at += 1 + NativeSize(k);
    return at;
  }
  int RecordBytes() const { return SlotOffset(columns_.size()); }
  int GetId(const TRecordBuffer& b) const {
    int id = 0;
    std::memcpy(&id, b.data() + b.size() - 5, 4);
    return id;
  }
  void SetId(TRecordBuffer& b, int id) { std::memcpy(b.data() + b.size() - 5, &id, 4); }
  int IndexOfId(int id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == id) return static_cast<int>(i);
    return -1;
  }
  void ReadRow(TRecordBuffer& buffer, const Row& row) {
    // Starting from an all-null record drops the buffer's former blobs and covers columns for
    // which the row has no value.
    InternalInitRecord(buffer);
    for (size_t i = 0; i < columns_.size() && i < row.Values.size(); ++i) {
      if (!row.Values[i]) continue;
      const size_t at = static_cast<size_t>(SlotOffset(i));
      if (IsBlobType(columns_[i].Type)) {
        blobs_[&buffer][i] = *row.Values[i];
        // An empty blob reads as null, matching what BlobStream records when it stores no bytes.
        buffer[at] = row.Values[i]->empty() ? 1 : 0;
        continue;
      }
      buffer[at] = 0;
      std::memcpy(buffer.data() + at + 1, row.Values[i]->data(), std::min(row.Values[i]->size(), static_cast<size_t>(NativeSize(i))));
    }
    SetId(buffer, row.Id);
    SetBookmarkFlag(buffer, bfCurrent);
    // Comes last because calculations read the columns just loaded.
    GetCalcFields(buffer);
  }
  void WriteRow(const TRecordBuffer& buffer, Row& row) {
    // Everything starts as null, so columns whose null byte is set can simply be skipped.
    row.Values.assign(columns_.size(), std::nullopt);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const size_t at = static_cast<size_t>(SlotOffset(i));
      if (buffer[at] != 0) continue;
      if (IsBlobType(columns_[i].Type)) {
        row.Values[i] = blobs_[&buffer][i];
        continue;
      }
      row.Values[i] = std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                                buffer.begin() + static_cast<std::ptrdiff_t>(at + 1 + static_cast<size_t>(NativeSize(i))));
    }
  }
  void AddRow(TRecordBuffer& buffer, bool append) {
    Row row;
    row.Id = ++lastId_;
    WriteRow(buffer, row);
    int at = static_cast<int>(Rows.size());
    if (!append) {
      // The buffer still carries the id of the record the insert began on. With ids 1, 2, 3 and a
      // buffer holding 2, the new row 4 lands at index 1, giving 1, 4, 2, 3.
      const int index = IndexOfId(GetId(buffer));
      if (index >= 0) at = index;  // inserted before the record it was started on
    }
    Rows.insert(Rows.begin() + at, std::move(row));
    // Only now does the buffer take the new id; done earlier, the search for the insert position
    // would miss its row.
    SetId(buffer, lastId_);
    pos_ = at;
  }

  std::map<const TRecordBuffer*, std::map<size_t, std::vector<std::uint8_t>>> blobs_;
  std::vector<MemColumn> columns_;
  bool open_ = false;
  int pos_ = -1;
  // Grows with each added row and is not lowered by deletions, so an old bookmark cannot come to
  // mean a row added later.
  int lastId_ = 0;
};
