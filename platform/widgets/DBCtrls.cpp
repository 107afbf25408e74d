/*
 * Binds edits, a memo, an image, a navigator and a lookup combo box to an open data set. A
 * TFieldDataLink looks up one field by name and turns data set notifications into callbacks:
 * OnDataChange shows the field's value, OnUpdateData writes the control's value back. A user's
 * change goes the other way: it asks for edit state first, marks the link modified, and reaches
 * the field when the record is posted or the focus leaves. The flags showing_, loading_ and
 * reading_ mark changes the controls make themselves, so these are not taken for the user's.
 */
#include "platform/widgets/DBCtrls.h"

#include <QComboBox>
#include <QFrame>
#include <QTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Format.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

// ---- TFieldDataLink --------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::u16string& value) {
  fieldName_ = value;
  UpdateField();
}

// Looks the field up again by name; a closed data set or an empty name gives null. The modified
// mark is dropped because a pending change belonged to the field held before, and OnDataChange
// runs even for null so that the control goes blank.
void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !fieldName_.empty()) field = DataSet()->FieldByName(fieldName_);
  field_ = field;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

// Only asks, without starting edit state; TDBEdit::DataChange uses it to choose between the
// field's edit text and its display text.
bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ != nullptr && field_->CanModify(); }

// The refusals come before Edit, so a read-only link, a missing field or a read-only field leaves
// the data set's state alone.
bool TFieldDataLink::EditField() {
  if (ReadOnly() || field_ == nullptr || field_->ReadOnly()) return false;
  return Edit();
}

// A null field stands for the whole record, so it passes the filter in RecordChanged whichever
// field is bound.
void TFieldDataLink::Reset() { RecordChanged(nullptr); }

// With edit state already on, or with no active data set, the change simply stands. An active data
// set without the field refuses: EditField answers false and Reset blanks the control.
bool TFieldDataLink::ControlChanged() {
  if (!Editing() && Active() && !EditField()) {
    Reset();
    return false;
  }
  Modified();
  return true;
}

void TFieldDataLink::UpdateOnExit() {
  try {
    UpdateRecord();
  } catch (...) {
    // The focus is still on its way to another control here, so it is taken back only once the
    // event loop runs again. The widget is the timer's context object: if it is destroyed first,
    // Qt drops the call and the captured pointer is not used.
    if (TWinControl* control = Control)
      QTimer::singleShot(0, control->Widget(), [control] {
        if (control->CanFocus()) control->SetFocus();
      });
    // Rethrown so that the caller's DoExit stops and the error gets reported.
    throw;
  }
}

// The field is looked up first, so an OnActiveChange handler already finds the new Field().
void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

// Null means the whole record; a change of some other field is ignored. The mark is cleared after
// the callback, so one set while the value was being shown is dropped too.
void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange();
    modified_ = false;
  }
}

// Does nothing unless the control was changed, so an untouched control does not write its shown
// text back over the field. A change without a field is forgotten.
void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  // Not reached when OnUpdateData throws: a refused value stays pending and is tried again at the
  // next update.
  modified_ = false;
}

void TFieldDataLink::FocusControl(TField* field) {
  if (field == field_ && Control != nullptr && Control->CanFocus()) Control->SetFocus();
}

namespace {
// Backspace changes text although it lies below the space. Enter, Tab and Escape do not count, so
// they start no edit state; the memo adds Enter for itself.
bool Typing(char16_t key) { return key >= u' ' || key == u'\b'; }
}  // namespace

// ---- TDBEdit ---------------------------------------------------------------------------

TDBEdit::TDBEdit(TWinControl& parent, std::u16string_view name)
    : TMaskEdit(parent, name), link_(std::make_unique<TFieldDataLink>()) {
  link_->Control = this;
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] { UpdateData(); };
}

// Detached in the destructor's body, while the edit is still whole: a notification raised by the
// detaching would call DataChange on it.
TDBEdit::~TDBEdit() { link_->SetDataSource(nullptr); }

// Both copies are needed: the link's makes EditField refuse edit state, the base class's governs
// the edit itself.
void TDBEdit::SetReadOnly(bool value) {
  link_->SetReadOnly(value);
  TCustomEdit::SetReadOnly(value);
}

// Runs for a new record, a changed field and a reset. While showing_ is set, Change does not take
// the new text for typing. A focused edit that may be changed shows the field's edit text,
// otherwise its display text.
void TDBEdit::DataChange() {
  showing_ = true;
  TField* field = link_->Field();
  // A text field takes no more characters than it holds.
  const bool text = field != nullptr && (field->DataType() == ftString || field->DataType() == ftWideString ||
                                         field->DataType() == ftFixedChar || field->DataType() == ftFixedWideChar);
  // A text field of size 30 limits the edit to 30 characters; a number field gives 0, under which
  // longer input can still be typed and is judged by the field when written.
  const int maxLength = text ? field->Size() : 0;
  if (maxLength != MaxLength()) SetMaxLength(maxLength);
  // The value the edit already shows is not set again: setting a text drops the selection,
  // and the first keystroke into the edit shows the record again as it starts edit state,
  // before the key replaces the selection it was typed over.
  const std::u16string value =
      field == nullptr ? std::u16string() : (Focused() && link_->CanModify() ? field->Text() : field->DisplayText());
  if (value != Text()) SetText(value);
  showing_ = false;
}

// Text set by DataChange goes straight to the base class. A refused change stops here:
// ControlChanged has already shown the field again, and that nested call came through with
// showing_ set.
void TDBEdit::Change() {
  if (!showing_ && !link_->ControlChanged()) return;
  TMaskEdit::Change();
}

// Setting the key to 0 swallows it. The order matters: Escape first, then edit state, then the
// check of the character itself.
void TDBEdit::KeyPress(char16_t& key) {
  if (key == u'\x1b') {
    // Escape drops the typed text only; the data set stays in edit state.
    link_->Reset();
    SelectAll();
    key = 0;
    return;
  }
  // Edit state must begin before the key reaches the text, since showing the record again
  // afterwards would overwrite what was typed.
  if (link_->Active() && Typing(key) && !link_->EditField()) {
    key = 0;
    return;
  }
  const TField* field = link_->Field();
  // Edit state has already been asked for here, so a refused letter can leave the data set
  // editing. Masked edits are left out, and backspace lies below the space and is not checked.
  if (field != nullptr && key >= u' ' && !IsMasked() && !ReadOnly() && !field->IsValidChar(key)) {
    key = 0;
    const bool integer = field->DataType() == ftInteger || field->DataType() == ftSmallint ||
                         field->DataType() == ftWord || field->DataType() == ftLargeint ||
                         field->DataType() == ftAutoInc;
    Announce(integer ? u"csak egész szám írható be" : u"ez a karakter nem írható be");
  }
}

std::u16string TDBEdit::MessageLabel() const {
  if (!DisplayLabel().empty() || link_->Field() == nullptr) return DisplayLabel();
  return link_->Field()->DisplayName();
}

// The link calls this only when it has a field, hence no null check. ValidateEdit comes first, so
// if it throws the field is untouched.
void TDBEdit::UpdateData() {
  ValidateEdit();
  const std::u16string text = Text();
  try {
    link_->Field()->SetText(text);
  } catch (const EAbort&) {
    // An abort passes unchanged: it is a silent stop, and wrapping it would turn it into an error
    // message.
    throw;
  } catch (const Exception& e) {
    throw EDBEditError(Format(u"%s: a beírt érték („%s”) nem tárolható !\n", {MessageLabel(), text}) + e.Message());
  }
}

void TDBEdit::DoExit() {
  try {
    link_->UpdateOnExit();
  } catch (...) {
    // Selects the refused text so that it can be typed over when the focus returns. The rethrow
    // skips the base class's exit handling, as the edit is not really left.
    SelectAll();
    throw;
  }
  TMaskEdit::DoExit();
}

// ---- TDBMemo ---------------------------------------------------------------------------

TDBMemo::TDBMemo(TWinControl& parent, std::u16string_view name)
    : TCustomMemo(&parent, name), link_(std::make_unique<TFieldDataLink>()) {
  link_->Control = this;
  link_->OnDataChange = [this] { DataChange(); };
  // Unlike the edit, the memo adds no message of its own: an error from the field goes on as it
  // is.
  link_->OnUpdateData = [this] { link_->Field()->SetAsString(Text()); };
}

TDBMemo::~TDBMemo() { link_->SetDataSource(nullptr); }

void TDBMemo::SetReadOnly(bool value) {
  link_->SetReadOnly(value);
  TCustomMemo::SetReadOnly(value);
}

// Uses the plain string value whether or not the memo has the focus, and sets no length limit.
void TDBMemo::DataChange() {
  showing_ = true;
  TField* field = link_->Field();
  // As in the edit: an unchanged value keeps the caret and the selection.
  const std::u16string value = field == nullptr ? std::u16string() : field->AsString();
  if (value != Text()) SetText(value);
  showing_ = false;
}

void TDBMemo::Change() {
  if (!showing_ && !link_->ControlChanged()) return;
  TCustomMemo::Change();
}

void TDBMemo::KeyPress(char16_t& key) {
  // The base class sees the key first and may swallow it; a key of 0 must not start edit state.
  TCustomMemo::KeyPress(key);
  if (key == 0) return;
  if (key == u'\x1b') {
    link_->Reset();
    key = 0;
    return;
  }
  // Enter counts as typing here because it adds a line to the text.
  if (link_->Active() && (Typing(key) || key == u'\r') && !link_->EditField()) key = 0;
}

void TDBMemo::DoExit() {
  link_->UpdateOnExit();
  TCustomMemo::DoExit();
}

// ---- TDBImage --------------------------------------------------------------------------

std::string ReadPictureBytes(const TField& field) {
  // A byte array is taken byte for byte and a string value by its ANSI bytes. Null and other kinds
  // of value give an empty string, which callers treat as no picture.
  const Variant value = field.AsVariant();
  if (value.IsByteArray()) {
    const auto& bytes = value.Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
  if (value.IsStr()) return value.AsAnsiString();
  return {};
}

void WritePictureBytes(TField& field, std::string_view bytes) {
  // No bytes are stored as null, so that reading the field back gives the empty string again.
  if (bytes.empty()) {
    field.Clear();
    return;
  }
  field.SetAsVariant(Variant::ByteArray(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

namespace {
class DBImageWidget : public QFrame {
public:
  // Runs before the members of TDBImage are constructed, so it may only store the pointer and must
  // not call the image.
  explicit DBImageWidget(TDBImage* image) : image_(image) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter p(this);
    // Keeps a picture larger than the control from painting over the frame.
    p.setClipRect(contentsRect());
    DrawPicture(p, image_->Picture(), contentsRect(), image_->Center(), image_->Stretch(), false);
  }

private:
  TDBImage* image_;
};
}  // namespace

TDBImage::TDBImage(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new DBImageWidget(this), false), link_(std::make_unique<TFieldDataLink>()) {
  Widget()->resize(105, 105);
  SetColor(clWindow);
  link_->Control = this;
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] { UpdateData(); };
  picture_.OnChange = [this] { PictureChanged(); };
}

TDBImage::~TDBImage() {
  // Unhooked first: detaching the link can empty the picture through DataChange, which must not
  // call back into an image being destroyed.
  picture_.OnChange = nullptr;
  link_->SetDataSource(nullptr);
}

void TDBImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}

void TDBImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}

// Called for each change of the picture, whoever makes it. A change made while loading_ is set, or
// with no field bound, only repaints.
void TDBImage::PictureChanged() {
  Invalidate();
  if (loading_ || link_->Field() == nullptr) return;
  if (!link_->Editing()) {
    // Starting edit state shows the record again: the new picture is kept across it.
    TPicture changed;
    changed.Assign(picture_);
    if (!link_->EditField()) {
      // Refused: the field's own picture replaces the one just set.
      DataChange();
      return;
    }
    // Putting the kept picture back fires OnChange again; without the flag this method would call
    // itself.
    loading_ = true;
    picture_.Assign(changed);
    loading_ = false;
  }
  // Marked last, because showing the record at the start of edit state clears the mark; set
  // earlier, the new picture would not be stored.
  link_->Modified();
}

// Filling the picture fires its OnChange; loading_ keeps PictureChanged from taking that for a
// user's change and starting edit state.
void TDBImage::DataChange() {
  loading_ = true;
  try {
    TField* field = link_->Field();
    const std::string bytes = field != nullptr ? ReadPictureBytes(*field) : std::string();
    if (bytes.empty()) {
      picture_.Clear();
    } else {
      TBitmap bitmap;
      bitmap.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      picture_.SetGraphic(&bitmap);
    }
  } catch (...) {
    // A picture that cannot be read shows as empty; the error box says why, and moving
    // through the records goes on.
    picture_.Clear();
    Application->HandleException();
  }
  // Reached after a failure as well, since the handler above does not rethrow; left set, the flag
  // would make later picture changes go unstored.
  loading_ = false;
}

void TDBImage::UpdateData() {
  TField& field = *link_->Field();
  // The cast gives null both for no graphic and for another kind such as a JPEG, so both clear the
  // field.
  const auto* bitmap = dynamic_cast<const TBitmap*>(picture_.Graphic());
  if (bitmap != nullptr && !bitmap->Empty()) {
    const std::vector<std::uint8_t> bytes = bitmap->SaveToBytes();
    WritePictureBytes(field, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else
    field.Clear();
}

// ---- TDBNavigator ----------------------------------------------------------------------

class TDBNavigator::TNavDataLink : public TDataLink {
public:
  explicit TNavDataLink(TDBNavigator* navigator) : navigator_(navigator) {}

protected:
  void ActiveChanged() override { navigator_->EnableButtons(); }
  void EditingChanged() override { navigator_->EnableButtons(); }
  void DataSetChanged() override { navigator_->EnableButtons(); }

private:
  TDBNavigator* navigator_;
};

namespace {
// Counts on nbRefresh being the last button: its value 9 gives 10. The faces below and the table
// in EnableButtons must keep the order of TNavigateBtn.
constexpr int kButtonCount = nbRefresh + 1;
const char16_t* const kFaces[kButtonCount] = {u"|◀", u"◀", u"▶", u"▶|", u"+", u"−", u"▲", u"✔", u"✖", u"↻"};

// A navigator button: its hint shows as tool tip and in the status line.
class NavButton : public QToolButton {
public:
  NavButton(TDBNavigator* navigator, TNavigateBtn which) : navigator_(navigator), which_(which) {
    // A click leaves the focus in the data control, so its pending text is written by the post and
    // not by an exit.
    setFocusPolicy(Qt::NoFocus);
  }

protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      // The tip is set just before the base class shows it, so it follows later changes of the
      // hints and of ShowHint. An empty tip shows nothing.
      const std::u16string hint = GetShortHint(navigator_->ButtonHint(which_));
      if (navigator_->ShowHint() && Application->ShowHint() && !hint.empty())
        setToolTip(ToQString(hint));
      else
        setToolTip(QString());
    } else if (e->type() == QEvent::Enter) {
      Application->SetHint(GetLongHint(navigator_->ButtonHint(which_)));
    }
    return QToolButton::event(e);
  }

private:
  TDBNavigator* navigator_;
  TNavigateBtn which_;
};
}  // namespace

TDBNavigator::TDBNavigator(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QWidget, false), link_(std::make_unique<TNavDataLink>(this)),
      hints_(kButtonCount) {
  auto* layout = new QHBoxLayout(Widget());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new NavButton(this, static_cast<TNavigateBtn>(i));
    button->setText(ToQString(kFaces[i]));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QObject::connect(button, &QToolButton::clicked, [this, i] {
      // Guarded because an exception from the data set must not travel out through Qt's signal
      // delivery.
      CallGuarded([this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    });
    // The layout makes the button a child of the navigator's widget, which deletes it; buttons_
    // only refers to it.
    layout->addWidget(button);
    buttons_.push_back(button);
  }
  Widget()->resize(240, 25);
  Arrange();
  EnableButtons();
}

TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* value) {
  link_->SetDataSource(value);
  EnableButtons();
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet value) {
  visible_ = value;
  Arrange();
}

// Bit i belongs to button i: a set of 33 (1 + 32) shows nbFirst and nbDelete.
void TDBNavigator::Arrange() {
  for (int i = 0; i < kButtonCount; ++i) buttons_[static_cast<size_t>(i)]->setVisible((visible_ >> i) & 1u);
}

// Deals the hints out to the buttons visible now, so SetVisibleButtons has to come first. With
// nbInsert hidden, the fifth hint goes to nbDelete. Surplus hints are ignored, and buttons left
// without one keep their old hint.
void TDBNavigator::SetHints(const std::vector<std::u16string>& hints) {
  size_t next = 0;
  for (int i = 0; i < kButtonCount && next < hints.size(); ++i)
    if ((visible_ >> i) & 1u) hints_[static_cast<size_t>(i)] = hints[next++];
}

const std::u16string& TDBNavigator::ButtonHint(TNavigateBtn button) const { return hints_.at(button); }

bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  return ((visible_ >> button) & 1u) && buttons_.at(button)->isEnabled();
}

// Each test starts from active, which keeps the null data set of a closed link from being touched.
// On an empty table Bof and Eof both hold, so delete is off while insert stays on. During editing,
// post and cancel are on and edit is off.
void TDBNavigator::EnableButtons() {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  const bool active = ds != nullptr;
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  const bool canModify = active && ds->CanModify();
  const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
  const bool enabled[kButtonCount] = {up, up, down, down, canModify, canModify && !(ds->Bof() && ds->Eof()),
                                      canModify && !editing, canModify && editing, canModify && editing, active};
  for (int i = 0; i < kButtonCount; ++i) buttons_[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

// An exception from the data set's action skips OnNavClick, while a declined delete still reaches
// it.
void TDBNavigator::BtnClick(TNavigateBtn button) {
  if (!ButtonEnabled(button)) return;
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds != nullptr) {
    if (BeforeAction) BeforeAction(this, button);
    switch (button) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
      case nbDelete:
        if (!confirmDelete_ ||
            Application->MessageBox(u"Delete record?", u"Confirm", MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL)
          ds->Delete();
        break;
    }
  }
  if (OnNavClick) OnNavClick(this, button);
}

// ---- TDBLookupComboBox -----------------------------------------------------------------

namespace {
// Tells the lookup box that its list may have changed: the data set was opened or closed, or its
// contents changed.
class ListSourceLink : public TDataLink {
public:
  explicit ListSourceLink(std::function<void()> changed) : changed_(std::move(changed)) {}

protected:
  void ActiveChanged() override { changed_(); }
  void DataSetChanged() override { changed_(); }
  // A move of the list's data set changes no row of the list; reading the list then would
  // move the data set under whoever is stepping through it (and lose its end-of-data).
  void DataSetScrolled(int distance) override {}

private:
  std::function<void()> changed_;
};
}  // namespace

// The list reads its rows afresh whenever it opens.
class LookupCombo : public QComboBox {
public:
  explicit LookupCombo(TDBLookupComboBox* lookup) : lookup_(lookup) {}
  void showPopup() override {
    // The rows must be in place before the base class opens the popup over them.
    CallGuarded([this] { lookup_->FillList(); });
    QComboBox::showPopup();
  }

private:
  TDBLookupComboBox* lookup_;
};

TDBLookupComboBox::TDBLookupComboBox(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new LookupCombo(this), true), link_(std::make_unique<TFieldDataLink>()) {
  Widget()->resize(145, 21);
  listLink_ = std::make_unique<ListSourceLink>([this] {
    // ReadList moves the data set itself; without this test its own notifications would start
    // another reading.
    if (!reading_) ShowValue();
  });
  link_->Control = this;
  // OnUpdateData is left unset: Choose writes the field at once, so nothing is pending at a post.
  // Qt emits activated only for a user's choice, so selecting a row from code does not come back
  // to Choose.
  link_->OnDataChange = [this] { DataChange(); };
  QObject::connect(static_cast<QComboBox*>(Widget()), &QComboBox::activated,
                   [this](int index) { CallGuarded([this, index] { Choose(index); }); });
}

TDBLookupComboBox::~TDBLookupComboBox() {
  listLink_->SetDataSource(nullptr);
  link_->SetDataSource(nullptr);
}

TDataSource* TDBLookupComboBox::ListSource() const { return listLink_->DataSource(); }

void TDBLookupComboBox::SetListSource(TDataSource* value) {
  listLink_->SetDataSource(value);
  ShowValue();
}

// The list settings may come in any order, since the list stays empty until both a source with an
// open data set and a list field are there.
void TDBLookupComboBox::SetListField(const std::u16string& value) {
  listField_ = value;
  ShowValue();
}

void TDBLookupComboBox::SetKeyField(const std::u16string& value) {
  keyField_ = value;
  ShowValue();
}

std::vector<TDBLookupComboBox::Row> TDBLookupComboBox::ReadList() {
  TDataSource* source = ListSource();
  TDataSet* ds = source != nullptr ? source->DataSet() : nullptr;
  if (ds == nullptr || !ds->Active() || listField_.empty()) return {};
  // A data set being edited is not moved (moving would post it): the list stays as read.
  if (ds->State() != dsBrowse) return rows_;
  TField* listField = ds->FieldByName(listField_);
  // Without a key field the list column serves as its own key.
  TField* keyField = keyField_.empty() ? listField : ds->FieldByName(keyField_);
  std::vector<Row> rows;
  if (ds->IsEmpty()) return rows;
  reading_ = true;
  // Keeps other controls on this data set from following the walk through its rows; the bookmark
  // then leads back to the record it stood on.
  ds->DisableControls();
  const TBookmark place = ds->GetBookmark();
  try {
    for (ds->First(); !ds->Eof(); ds->Next()) rows.push_back({listField->DisplayText(), keyField->AsVariant()});
    ds->GotoBookmark(place);
  } catch (...) {
    ds->EnableControls();
    reading_ = false;
    throw;
  }
  // Controls come back while reading_ is still set, so the notification this may send does not
  // start a new reading.
  ds->EnableControls();
  reading_ = false;
  return rows;
}

// Combo index i always matches rows_[i], which Choose relies on. Signals are blocked during the
// refill, and an empty key or one not in the list leaves no row selected.
void TDBLookupComboBox::FillList() {
  rows_ = ReadList();
  auto* combo = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(combo);
  combo->clear();
  int current = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    combo->addItem(ToQString(rows_[i].text));
    if (!keyValue_.IsEmptyOrNull() && rows_[i].key == keyValue_) current = static_cast<int>(i);
  }
  combo->setCurrentIndex(current);
}

std::vector<std::u16string> TDBLookupComboBox::ListItems() {
  FillList();
  std::vector<std::u16string> items;
  for (const Row& row : rows_) items.push_back(row.text);
  return items;
}

// Finds the text for the current key in a freshly read list; a key that is not among the rows
// gives an empty text but is itself kept.
void TDBLookupComboBox::ShowValue() {
  if (reading_) return;
  FillList();
  text_.clear();
  if (!keyValue_.IsEmptyOrNull())
    for (const Row& row : rows_)
      if (row.key == keyValue_) {
        text_ = row.text;
        break;
      }
}

// Changes only what is shown: neither the bound field nor the events are touched.
void TDBLookupComboBox::SetKeyValue(const Variant& value) {
  keyValue_ = value;
  ShowValue();
}

void TDBLookupComboBox::DataChange() {
  TField* field = link_->Field();
  keyValue_ = field != nullptr ? field->AsVariant() : Variant();
  ShowValue();
}

void TDBLookupComboBox::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) throw EListError(u"List index out of bounds");
  // Copied, not referenced: starting edit state shows the field again, which refills rows_ and
  // would leave a reference dangling.
  const Variant key = rows_[static_cast<size_t>(index)].key;
  if (link_->DataSource() != nullptr) {
    // Bound: the choice goes into the field (through edit state); refused, nothing changes.
    if (!link_->EditField()) {
      // The combo already stands on the refused row; this returns it to the field's value.
      ShowValue();
      return;
    }
    // The new value comes back through DataChange, which sets the key and the text.
    link_->Field()->SetAsVariant(key);
  } else {
    SetKeyValue(key);
  }
  // Reached only once the value is in place, so handlers read the new one.
  Fire(OnClick);
  Fire(OnChange);
}
