/*
 * Implements forms, the application object and the screen object on top of Qt. A form wraps a
 * dialog window whose layout holds an optional menu bar and a scroll area, and child controls live
 * on the client widget inside that area. Window events come back into the form, which runs its own
 * event handlers and decides whether to hide, minimise or end the program. A modal form pushes
 * itself on the application's modal stack and loops until its result is set and its close handlers
 * agree. The application owns the created forms, finds them by class name, retries pending fixups
 * as forms arrive and shows message boxes and errors.
 */
#include "platform/widgets/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ErrorTexts.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/QtSeam.h"
#include "platform/widgets/WidgetsPrivate.h"

// The window of a form: a dialog whose close box asks the form, whose Escape does nothing
// but press a Cancel button, and whose Enter never presses a default button.
class FormWidget : public QDialog {
public:
  explicit FormWidget(TForm* form) : form_(form) {}

protected:
  // Qt must not hide the window itself, so the event is refused first; Close then hides the form
  // only if its handlers allow it.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    form_->CloseFromFrame();
  }
  // Handles Escape and Enter here and passes other keys to QWidget, bypassing QDialog, whose own
  // handler would reject the dialog or press a default button. With several Cancel buttons, the
  // first visible and enabled one found is clicked.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
        for (QPushButton* button : findChildren<QPushButton*>())
          if (button->property("volumicaCancel").toBool() && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
          }
        event->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter: event->accept(); return;
      default: QWidget::keyPressEvent(event);
    }
  }
  // QDialog would hide the window here without asking the form, so a rejection takes the same path
  // as the close box.
  void reject() override { form_->CloseFromFrame(); }
  // Tab and Shift+Tab follow the window's tab order.
  bool focusNextPrevChild(bool next) override {
    // Returning true below tells Qt that the focus move is done, even when the form has no tab
    // stop, so Qt's own focus chain is not used.
    CallGuarded([&] { form_->SelectNext(form_->ActiveControl(), next); });
    return true;
  }

private:
  TForm* form_;
};

// The client area: scrolls when the form scrolls automatically.
class FormScrollArea : public QScrollArea {
public:
  explicit FormScrollArea(TForm* form) : form_(form) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    form_->UpdateScrollExtent();
  }

private:
  TForm* form_;
};

// The layout, scroll area and client belong to the window through Qt's parent links. The loop is
// set only while RunModalLoop runs; the QPointer clears itself if the loop object goes away.
struct TForm::FormImpl {
  FormWidget* window = nullptr;
  QVBoxLayout* layout = nullptr;
  FormScrollArea* scroll = nullptr;
  QWidget* client = nullptr;
  QPointer<QEventLoop> loop;
};

namespace {
FormWidget* MakeWindow(TForm* form) {
  auto* window = new FormWidget(form);
  // Closing must leave the window alive, since a form can be hidden and shown again.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  return window;
}
}  // namespace

// The window is made before the TForm members exist, so MakeWindow may only store the form
// pointer, not call through it. The scroll area and client must be in place before SetAutoScroll,
// which uses both.
TForm::TForm() : TWinControl(nullptr, u"", MakeWindow(this), false), form_(std::make_unique<FormImpl>()) {
  visible_ = false;
  form_->window = static_cast<FormWidget*>(Widget());
  form_->layout = new QVBoxLayout(form_->window);
  form_->layout->setContentsMargins(0, 0, 0, 0);
  form_->layout->setSpacing(0);
  form_->scroll = new FormScrollArea(this);
  form_->scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area leaves the client's size alone; UpdateScrollExtent sets it.
  form_->scroll->setWidgetResizable(false);
  form_->client = new QWidget;
  form_->scroll->setWidget(form_->client);
  form_->layout->addWidget(form_->scroll);
  // Children go on the client widget rather than the window, so that they scroll with it and stay
  // below the menu bar.
  SetContainer(form_->client);
  RouteEvents(form_->client);
  SetAutoScroll(false);
  ApplyWindowFlags();
  SetColor(clBtnFace);
}

TForm::~TForm() {
  if (form_->loop) form_->loop->quit();
}

std::u16string TForm::Caption() const { return FromQString(form_->window->windowTitle()); }
void TForm::SetCaption(std::u16string_view value) { form_->window->setWindowTitle(ToQString(value)); }

void TForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons value) {
  borderIcons_ = value;
  ApplyWindowFlags();
}

// Builds the complete flag set from border style and icons, so either setter can call it in any
// order. CustomizeWindowHint turns off Qt's default title bar buttons, leaving those asked for
// here. A maximise button also needs a sizeable border.
void TForm::ApplyWindowFlags() {
  Qt::WindowFlags flags = Qt::Window;
  if (borderStyle_ == TFormBorderStyle::bsNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (borderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (borderIcons_ & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biMaximize) && borderStyle_ == TFormBorderStyle::bsSizeable)
      flags |= Qt::WindowMaximizeButtonHint;
    if (borderStyle_ != TFormBorderStyle::bsSizeable) flags |= Qt::MSWindowsFixedSizeDialogHint;
  }
  // Qt hides a window when its flags change, so a visible one has to be shown again.
  const bool shown = form_->window->isVisible();
  form_->window->setWindowFlags(flags);
  if (shown) form_->window->show();
}

int TForm::ClientWidth() const { return form_->window->width(); }

// The menu bar lies inside the window's height and is taken off by its size hint: a window 400
// high with a bar of 22 has a client height of 378. SetClientHeight adds the same amount back.
int TForm::ClientHeight() const {
  const QWidget* bar = form_->layout->menuBar();
  return form_->window->height() - (bar != nullptr ? bar->sizeHint().height() : 0);
}

void TForm::SetClientWidth(int value) {
  form_->window->resize(value, form_->window->height());
  // Applies the layout at once instead of at the next event, so the scroll area already has its
  // new size when the extent is computed.
  form_->layout->activate();
  UpdateScrollExtent();
}

void TForm::SetClientHeight(int value) {
  const QWidget* bar = form_->layout->menuBar();
  form_->window->resize(form_->window->width(), value + (bar != nullptr ? bar->sizeHint().height() : 0));
  form_->layout->activate();
  UpdateScrollExtent();
}

void TForm::SetAutoScroll(bool value) {
  autoScroll_ = value;
  const auto policy = value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  form_->scroll->setHorizontalScrollBarPolicy(policy);
  form_->scroll->setVerticalScrollBarPolicy(policy);
  UpdateScrollExtent();
}

// Sizes the client to the visible form area, enlarged under AutoScroll to the far edges of
// visible, unaligned children. With a client width of 300, a child at left 280 and 100 wide gives
// 380. Children beyond the left or top edge add nothing. Realign then lays out the children for
// the new size.
void TForm::UpdateScrollExtent() {
  // The client area's own size (the viewport has its size only once the window is shown).
  int width = ClientWidth(), height = ClientHeight();
  if (autoScroll_) {
    for (int i = 0; i < ControlCount(); ++i) {
      const TControl* c = Controls(i);
      if (c->Align() != alNone || !c->Visible()) continue;
      width = std::max(width, c->Left() + c->Width());
      height = std::max(height, c->Top() + c->Height());
    }
  }
  form_->client->resize(width, height);
  Realign();
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  form_->layout->setMenuBar(menu != nullptr ? menu->MenuBar() : nullptr);
}

// Shared by Show and ShowModal. The form counts as visible before OnShow runs, so a handler that
// hides it can be noticed and the window is never put on screen. Focus goes to the control chosen
// beforehand if it can take it, else to the first tab stop.
void TForm::DoShow() {
  if (borderStyle_ != TFormBorderStyle::bsSizeable) form_->window->setFixedSize(form_->window->size());
  visible_ = true;
  if (OnShow) CallGuarded([this] { OnShow(this); });
  if (!visible_) return;  // OnShow closed the window again
  if (position_ == poScreenCenter && QGuiApplication::primaryScreen() != nullptr) {
    // The available geometry leaves out task bars. For an area of 1920 by 1040 at the origin the
    // centre is (959, 519), so a window of 400 by 300 moves to (759, 369).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form_->window->move(screen.center() - QPoint(form_->window->width() / 2, form_->window->height() / 2));
  }
  form_->window->show();
  form_->window->activateWindow();
  UpdateScrollExtent();
  TWinControl* target = activeControl_;
  if (target == nullptr || !target->CanFocus()) {
    std::vector<TWinControl*> stops;
    CollectTabStops(stops);
    target = stops.empty() ? nullptr : stops.front();
  }
  // Cleared first because FocusChanged ignores a control that is already the active one; its enter
  // event would otherwise be skipped.
  activeControl_ = nullptr;
  if (target != nullptr) target->SetFocus();
}

// A form already visible is only raised, without a second OnShow, and a modal one is left as it
// is.
void TForm::Show() {
  if (modal_) return;
  if (visible_) {
    form_->window->raise();
    return;
  }
  DoShow();
}

void TForm::Hide() {
  visible_ = false;
  form_->window->hide();
  if (OnHide) CallGuarded([this] { OnHide(this); });
}

// Repaints now and lets pending events run, but holds back user input so that no click or key
// starts another action in the middle of the caller's work.
void TForm::Update() {
  form_->window->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A result set before the loop exists, as in OnShow, is just stored; RunModalLoop sees it and does
// not start waiting. Setting mrNone never ends the loop.
void TForm::SetModalResult(int value) {
  modalResult_ = value;
  if (modal_ && value != mrNone && form_->loop) form_->loop->quit();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) CallGuarded([&] { OnCloseQuery(this, canClose); });
  return canClose;
}

// Asks the close handlers once a modal result is set. If OnCloseQuery refuses or OnClose chooses
// caNone, the result goes back to mrNone, which makes ShowModal wait again.
void TForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    if (OnClose) CallGuarded([&] { OnClose(this, action); });
  }
  if (action == caNone) modalResult_ = mrNone;
}

// For a modal form this only sets mrCancel; ShowModal runs the close handlers later through
// CloseModal, so they are not asked twice. Otherwise OnCloseQuery comes first, then OnClose may
// change the action. Closing the main form ends the application, even when the action is
// caMinimize.
void TForm::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) CallGuarded([&] { OnClose(this, action); });
  if (action == caNone) return;
  if (Application->MainForm() == this) {
    Hide();
    Application->Terminate();
  } else if (action == caMinimize) {
    form_->window->showMinimized();
  } else {
    Hide();
  }
}

void TForm::CloseFromFrame() { CallGuarded([this] { Close(); }); }

// Returns the result that ended the form, which is never mrNone. Each pass waits, then lets
// CloseModal accept or reset the result. Termination gives mrCancel without asking the close
// handlers.
int TForm::ShowModal() {
  if (visible_ || modal_) throw EInvalidOperation(u"Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  form_->window->setWindowModality(Qt::ApplicationModal);
  Application->modalStack_.push_back(this);
  // Undoes the modal state on every way out, including an exception. The form leaves the stack and
  // stops being modal before Hide, so an OnHide handler already sees it as an ordinary form. It is
  // removed by value, as it need not be the last entry.
  struct Restore {
    TForm* form;
    ~Restore() {
      auto& stack = Application->modalStack_;
      stack.erase(std::remove(stack.begin(), stack.end(), form), stack.end());
      form->modal_ = false;
      form->Hide();
      form->form_->window->setWindowModality(Qt::NonModal);
    }
  } restore{this};
  DoShow();
  do {
    // The service, when set, takes the place of the event loop and may be called again if the
    // close is refused.
    if (Application->modalService_)
      Application->modalService_(*this);
    else
      RunModalLoop(*this);
    if (Application->Terminated())
      modalResult_ = mrCancel;
    else if (modalResult_ != mrNone)
      CloseModal();
  } while (modalResult_ == mrNone);
  return modalResult_;
}

void RunModalLoop(TForm& form) {
  // Quitting a loop that has not started has no effect, so a result or termination that came
  // earlier must be checked before waiting.
  if (form.modalResult_ != mrNone || Application->Terminated()) return;
  QEventLoop loop;
  form.form_->loop = &loop;
  loop.exec(QEventLoop::DialogExec);
  form.form_->loop = nullptr;
}

// While the form is hidden the choice is only remembered, and DoShow applies it. On a visible form
// the control takes the focus now.
void TForm::SetActiveControl(TWinControl* control) {
  if (control == nullptr || !visible_) {
    activeControl_ = control;
    return;
  }
  control->SetFocus();
}

// The old control's exit runs before the new one's enter. An exit handler may move the focus
// again; activeControl_ then differs from control, and the enter event for the overtaken control
// is left out.
void TForm::FocusChanged(TWinControl* control) {
  TWinControl* previous = activeControl_;
  if (previous == control) return;
  activeControl_ = control;
  if (previous != nullptr) CallGuarded([previous] { previous->DoExit(); });
  if (control != nullptr && activeControl_ == control) CallGuarded([control] { control->DoEnter(); });
}

// Moves through the tab stops in a circle. With three stops, forward from index 2 gives (2 + 1) %
// 3 = 0 and backward from 0 gives (0 + 3 - 1) % 3 = 2; adding the size first keeps the unsigned
// index from dropping below zero. A current control that is null or not a stop starts at the first
// or last one.
void TForm::SelectNext(TWinControl* current, bool forward) {
  std::vector<TWinControl*> stops;
  CollectTabStops(stops);
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), current);
  size_t index;
  if (it == stops.end())
    index = forward ? 0 : stops.size() - 1;
  else if (forward)
    index = (static_cast<size_t>(it - stops.begin()) + 1) % stops.size();
  else
    index = (static_cast<size_t>(it - stops.begin()) + stops.size() - 1) % stops.size();
  // A move by the keyboard: the style then draws the focus frame (of a push button too),
  // which it leaves out after clicks.
  Widget()->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
  stops[index]->SetFocus();
}

void TForm::ChildBoundsChanged(TControl* child) {
  if (autoScroll_)
    UpdateScrollExtent();
  else
    TWinControl::ChildBoundsChanged(child);
}

TComponent* TForm::FindControl(std::u16string_view name) const { return FindComponent(name); }

// ---- TApplication ----------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}
TApplication::~TApplication() {
  // Forms still kept when the process ends after the Qt application is gone cannot free
  // their windows any more; the program frees them with DestroyForms after Run.
  if (qApp == nullptr)
    for (auto& form : forms_) (void)form.release();
}

// Can be called again: an existing Qt application is kept and the activation handler is connected
// once. QApplication keeps a reference to argc, so argc and argv must live as long as it does.
void TApplication::Initialize(int& argc, char** argv) {
  if (qApp == nullptr) {
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  // Qt's own buttons and dialogs speak Hungarian.
  static QTranslator translator;
  // Qt keeps only a pointer to the translator, hence the static object. If the file cannot be
  // loaded, Qt's texts stay untranslated.
  if (translator.load(QStringLiteral("qtbase_hu"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&translator);
  ConnectFocusTracking();
  // Errors the data-access framework cannot pass on show the same error box.
  SetApplicationExceptionHandler([this](const std::exception& e) { ShowException(e); });
  static bool activationConnected = false;
  if (!activationConnected) {
    activationConnected = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) Activate();
    });
  }
}

void TApplication::SetIcon(const TPicture& picture) {
  icon_.Assign(picture);
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ToQImage(icon_))));
}

void TApplication::Activate() {
  if (OnActivate) CallGuarded([this] { OnActivate(this); });
}

// Takes ownership of the form. The first one that is a TForm becomes the main form; other objects,
// such as non-visual containers, are kept but passed over. Fixups run last, when the new form can
// be found.
void TApplication::AddForm(std::unique_ptr<TObject> form, TObject* created) {
  forms_.push_back(std::move(form));
  if (mainForm_ == nullptr)
    if (auto* window = dynamic_cast<TForm*>(created)) mainForm_ = window;
  RunFixups();
}

// A name registered again replaces its entry in place, and the instance recorded for the old entry
// is not carried over.
void TApplication::RegisterFormClass(std::u16string className, std::function<void()> create,
                                     std::function<void()> execute) {
  for (auto& entry : classes_)
    if (entry.name == className) {
      entry = FormClass{std::move(className), std::move(create), std::move(execute)};
      return;
    }
  classes_.push_back(FormClass{std::move(className), std::move(create), std::move(execute)});
}

// The pointer leads into the classes_ vector, so a new registration can invalidate it. Callers
// that run foreign code copy what they need first.
const TApplication::FormClass* TApplication::FindClass(std::u16string_view className) const {
  auto it = std::find_if(classes_.begin(), classes_.end(), [&](const FormClass& e) { return e.name == className; });
  return it == classes_.end() ? nullptr : &*it;
}

// A form can be executed only if its class has an entry point and CreateForms has recorded an
// instance.
bool TApplication::CanExecuteForm(std::u16string_view className) const {
  const FormClass* entry = FindClass(className);
  return entry != nullptr && entry->execute && entry->instance != nullptr;
}

void TApplication::ExecuteForm(std::u16string_view className) {
  if (!CanExecuteForm(className))
    throw EInvalidOperation(u"Form " + std::u16string(className) + u" cannot be shown");
  // A copy: the entry point may register classes anew.
  const std::function<void()> execute = FindClass(className)->execute;
  execute();
}

TObject* TApplication::FormInstance(std::u16string_view className) const {
  const FormClass* entry = FindClass(className);
  return entry == nullptr ? nullptr : entry->instance;
}

// Creates the forms in the given order and skips unknown names. If two forms exist and a creation
// adds two more, at indexes 2 and 3, the one at 2 is recorded as the instance. The entry is looked
// up by name again afterwards, because the earlier pointer may no longer be valid.
void TApplication::CreateForms(const std::vector<std::u16string>& order, const std::function<void()>& afterEach) {
  for (const auto& name : order) {
    const FormClass* entry = FindClass(name);
    if (entry == nullptr) continue;
    const std::size_t before = forms_.size();
    // A copy: creation may register classes anew.
    const std::function<void()> create = entry->create;
    create();
    // The class's form is the first one its creation added.
    if (forms_.size() > before)
      for (auto& entry : classes_)
        if (entry.name == name) entry.instance = forms_[before].get();
    if (afterEach) afterEach();
  }
}

// A fixup returns true once it has done its work. It is tried at once and kept only on failure;
// AddForm retries the kept ones after each new form.
void TApplication::AddFixup(std::function<bool()> fixup) {
  if (!fixup()) fixups_.push_back(std::move(fixup));
}

void TApplication::RunFixups() {
  std::erase_if(fixups_, [](const std::function<bool()>& fixup) { return fixup(); });
}

// Pending fixups and plain pointers to forms go first, so none outlives its form. The forms are
// then freed from the last added to the first. Clearing the terminated flag lets Run work again.
void TApplication::DestroyForms() {
  fixups_.clear();
  for (auto& entry : classes_) entry.instance = nullptr;
  mainForm_ = nullptr;
  while (!forms_.empty()) forms_.pop_back();
  terminated_ = false;
}

void TApplication::Run() {
  if (mainForm_ != nullptr && !terminated_) mainForm_->Show();
  // Showing the main form can already call Terminate. An exit request made before exec would be
  // lost, so the flag is tested a second time.
  if (!terminated_) QApplication::exec();
}

// The flag is set before the event loop is told to leave, so that a waiting ShowModal finds it and
// returns mrCancel.
void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QApplication::processEvents(); }

namespace {
// The low four bits of the flags select the buttons and the next four the icon. An unknown button
// set falls back to a single OK, an unknown icon to none.
int RealMessageBox(std::u16string_view text, std::u16string_view caption, int flags) {
  QMessageBox box;
  box.setWindowTitle(ToQString(caption));
  box.setText(ToQString(text));
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (flags & 0xF) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const Choice& c : choices) {
    QPushButton* button = box.addButton(c.button);
    // A button with auto-default would answer Enter whenever it has the focus; without it, Enter
    // goes to the default button set below.
    button->setAutoDefault(false);
  }
  // The second button becomes the default only if there is one; a plain OK box keeps its first.
  const size_t defaultIndex = (flags & MB_DEFBUTTON2) && choices.size() > 1 ? 1 : 0;
  box.setDefaultButton(choices[defaultIndex].button);
  // The box is as wide as its caption needs (with room for the frame's buttons): a short text
  // would leave the caption cut in the title bar.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // The added row has no height of its own but spans all columns, so it sets a minimum width: a
    // caption of 120 pixels asks for 260.
    const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 140;
    grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
  box.exec();
  const auto clicked = box.standardButton(box.clickedButton());
  for (const Choice& c : choices)
    if (c.button == clicked) return c.id;
  // Closed by the frame: what Escape gives.
  return (flags & 0xF) == MB_YESNO ? IDNO : (choices.size() > 1 ? IDCANCEL : IDOK);
}
}  // namespace

// A message box service, when set, answers in place of the real box and its return value is passed
// on as the user's choice.
int TApplication::MessageBox(std::u16string_view text, std::u16string_view caption, int flags) {
  if (messageBoxService_) return messageBoxService_(text, caption, flags);
  return RealMessageBox(text, caption, flags);
}

void TApplication::ShowException(const std::exception& e) {
  std::u16string message = FailureText(e);
  // Compares character codes: a text ending in a letter or digit gets a full stop, while one
  // ending in '.' or '!' stays as it is.
  if (!message.empty() && message.back() > u'.') message += u'.';
  MessageBox(message, title_, MB_OK | MB_ICONSTOP);
}

// Must be called from within a catch block, since it rethrows the current exception to sort it by
// type; with none active the program would terminate. EAbort ends silently. A failure while
// showing the error is swallowed, so nothing derived from it reaches the caller.
void TApplication::HandleException() {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    try {
      ShowException(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      ShowException(Exception(u"Unknown exception"));
    } catch (...) {
    }
  }
}

// An unchanged text notifies nobody. Listeners get the new hint before OnHint runs.
void TApplication::SetHint(std::u16string value) {
  if (value == hint_) return;
  hint_ = std::move(value);
  for (auto& [key, listener] : hintListeners_) listener(hint_);
  if (OnHint) CallGuarded([this] { OnHint(this); });
}

// The returned key is what RemoveHintListener needs. Keys count upwards and are not reused after a
// removal.
int TApplication::AddHintListener(std::function<void(const std::u16string&)> listener) {
  hintListeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void TApplication::RemoveHintListener(int key) {
  std::erase_if(hintListeners_, [key](const auto& entry) { return entry.first == key; });
}

bool TApplication::ExecuteDialog(TCommonDialog& dialog) {
  if (dialogService_) return dialogService_(dialog);
  return dialog.ExecuteReal();
}

// ---- TScreen ---------------------------------------------------------------------------

void TScreen::SetCursor(TCursor value) {
  if (value == cursor_) return;
  // Qt stacks override cursors, so at most one is kept: from crDefault to crHourGlass sets it, on
  // to crIBeam changes it, and back to crDefault restores it. Setting a second one instead would
  // leave the first in place after the restore.
  const bool overriding = cursor_ != crDefault;
  cursor_ = value;
  if (value == crDefault) {
    if (overriding) QApplication::restoreOverrideCursor();
    return;
  }
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (value) {
    case crHourGlass: shape = Qt::WaitCursor; break;
    case crIBeam: shape = Qt::IBeamCursor; break;
    case crHandPoint: shape = Qt::PointingHandCursor; break;
    default: break;
  }
  if (overriding)
    QApplication::changeOverrideCursor(QCursor(shape));
  else
    QApplication::setOverrideCursor(QCursor(shape));
}

// The innermost modal form wins, even if another window is active. Without one, the form of Qt's
// active window is taken, then the main form, which may be null.
TForm* TScreen::ActiveForm() const {
  if (!Application->modalStack_.empty()) return Application->modalStack_.back();
  if (auto* control = dynamic_cast<TForm*>(ControlOf(QApplication::activeWindow()))) return control;
  return Application->MainForm();
}

int TScreen::Width() const {
  return QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->geometry().width() : 0;
}
int TScreen::Height() const {
  return QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->geometry().height() : 0;
}

namespace {
TApplication theApplication;
TScreen theScreen;
}  // namespace

// Both pointers hold addresses of static objects, so they are set before any dynamic
// initialisation; the objects themselves are constructed later, the application before the screen.
TApplication* const Application = &theApplication;
TScreen* const Screen = &theScreen;
