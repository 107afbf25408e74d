#pragma once
// Windows (TForm), the application object and the screen.
//
// A window is created hidden; ShowModal shows it and returns when its ModalResult is set
// (by a button, by Close, or by the handler that sets it), after OnCloseQuery and OnClose
// agreed. Show shows it without modality. Modal showing and message boxes go through
// replaceable services, so that tests can answer them from a script.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Controls.h"
#include "platform/widgets/Graphics.h"

class TMainMenu;

enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};
// The program's windows live from start-up to the end of the program (the application owns
// them), so caFree closes a window as caHide does.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;
enum TPosition { poDesigned, poScreenCenter };
enum TCursor : int { crDefault = 0, crArrow = -2, crIBeam = -4, crHourGlass = -11, crHandPoint = -21 };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TForm : public TWinControl {
public:
  TForm();
  ~TForm() override;

  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  // The size of the area inside the frame and below the menu.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  // Scroll bars appear when the controls reach beyond the client area.
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool value);
  // The window's OnKeyPress sees every typed character before the focused control.
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);

  int ShowModal();
  void Show();
  void Hide();
  // Closes the window: a modal window ends with mrCancel; otherwise OnCloseQuery and
  // OnClose decide; closing the main window ends the program.
  void Close();
  // Paints the window at once (without waiting for the event loop).
  void Update();
  bool Modal() const { return modal_; }
  // The result of modal showing; setting a value other than mrNone ends it.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value);

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus to the next (or previous) tab stop after `current`.
  void SelectNext(TWinControl* current, bool forward = true);
  // A control, menu item, timer or dialog of this window by name; nullptr when none.
  TComponent* FindControl(std::u16string_view name) const;
  void ChildBoundsChanged(TControl* child) override;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

private:
  friend class TControl;
  friend class TWinControl;
  friend class TApplication;
  friend class FormWidget;
  friend class FormScrollArea;
  friend class ControlEventFilter;
  friend void RunModalLoop(TForm& form);
  void DoShow();
  bool CloseQuery();
  void CloseModal();
  void CloseFromFrame();
  void FocusChanged(TWinControl* control);
  void UpdateScrollExtent();
  void ApplyWindowFlags();
  struct FormImpl;
  std::unique_ptr<FormImpl> form_;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = poDesigned;
  bool autoScroll_ = false;
  bool keyPreview_ = false;
  bool modal_ = false;
  bool shownOnce_ = false;
  int modalResult_ = mrNone;
  TMainMenu* menu_ = nullptr;
  TWinControl* activeControl_ = nullptr;
};

// Message box buttons, icons and answers, with the values the program's code uses.
inline constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                     MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10,
                     MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30,
                     MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

class TCommonDialog;

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication();

  // Sets up the windowing system for the program (creates the Qt application when there is
  // none yet: the program's main calls it first; test mains create their own).
  void Initialize(int& argc, char** argv);

  const std::u16string& Title() const { return title_; }
  void SetTitle(std::u16string value) { title_ = std::move(value); }

  // ---- forms ----
  // Creates a form (a window, the data module, a report template), keeps it until the end
  // of the program and stores it in `reference`. The first window created is the main
  // window. Pending fixups are retried afterwards.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    AddForm(std::move(form), reference);
  }
  // Registers how a form class is created and its entry point, what its callers run (show
  // the window modally, preview the report); each layer registers its own classes. A class
  // registered again replaces its entry.
  void RegisterFormClass(std::u16string className, std::function<void()> create,
                         std::function<void()> execute = {});
  template <class T>
  void RegisterForm(std::u16string className, T*& reference, std::function<void()> execute = {}) {
    RegisterFormClass(std::move(className), [this, &reference] { CreateForm(reference); }, std::move(execute));
  }
  // Forgets every registered class (tests start from none).
  void ClearFormClasses() { classes_.clear(); }
  bool IsFormClassRegistered(std::u16string_view className) const { return FindClass(className) != nullptr; }
  // True when the class is registered with an entry point and its form has been created.
  bool CanExecuteForm(std::u16string_view className) const;
  // Runs the entry point of a registered class; EInvalidOperation when CanExecuteForm is false.
  void ExecuteForm(std::u16string_view className);
  // The form a registered class created (nullptr before its creation or when unregistered).
  TObject* FormInstance(std::u16string_view className) const;
  // Creates the registered classes among the given names in that order, each once, calling
  // afterEach after every creation; names no layer registered are left out.
  void CreateForms(const std::vector<std::u16string>& order, const std::function<void()>& afterEach = {});
  // A link from a form to a component of another form that may not exist yet (a window's
  // data-aware control and the data module's data source): the fixup runs now and after
  // every creation until it returns true.
  void AddFixup(std::function<bool()> fixup);
  int PendingFixups() const { return static_cast<int>(fixups_.size()); }
  TForm* MainForm() const { return mainForm_; }
  int FormCount() const { return static_cast<int>(forms_.size()); }
  // Frees every form, last created first: the program calls it after Run, while the
  // windowing system is still there; tests call it between tests.
  void DestroyForms();

  // ---- running ----
  // Shows the main window and runs the message loop until it closes or Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();

  // ---- icon ----
  // The program's icon on its windows (the desktop shows it in its task bar).
  const TPicture& Icon() const { return icon_; }
  void SetIcon(const TPicture& picture);

  // ---- activation ----
  // Runs when the program becomes the active one, the user coming back to it from another
  // program (a failure goes to the standard error box).
  TNotifyEvent OnActivate;
  // What the window system calls then.
  void Activate();

  // ---- messages and errors ----
  int MessageBox(std::u16string_view text, std::u16string_view caption, int flags = MB_OK);
  // The standard error box for an exception: its text for the user (`FailureText`: a
  // Hungarian sentence, then its own message, with a full stop added) under the
  // application's title. EAbort shows nothing.
  void ShowException(const std::exception& e);
  // The catch-all: call inside a catch block.
  void HandleException();

  // ---- hints ----
  const std::u16string& Hint() const { return hint_; }
  void SetHint(std::u16string value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  TNotifyEvent OnHint;
  // Listeners told of every hint change (status bars with AutoHint); returns a key.
  int AddHintListener(std::function<void(const std::u16string&)> listener);
  void RemoveHintListener(int key);

  // ---- replaceable services (tests answer from a script) ----
  using TMessageBoxService = std::function<int(std::u16string_view text, std::u16string_view caption, int flags)>;
  // Runs a modal window until its ModalResult is set; the layer then runs the closing.
  using TModalService = std::function<void(TForm& form)>;
  // Runs a common dialog (open, save, colour, printer setup); true when confirmed.
  using TDialogService = std::function<bool(TCommonDialog& dialog)>;
  void SetMessageBoxService(TMessageBoxService service) { messageBoxService_ = std::move(service); }
  void SetModalService(TModalService service) { modalService_ = std::move(service); }
  void SetDialogService(TDialogService service) { dialogService_ = std::move(service); }
  bool ExecuteDialog(TCommonDialog& dialog);

private:
  friend class TForm;
  friend class TScreen;
  void AddForm(std::unique_ptr<TObject> form, TObject* created);
  void RunFixups();
  std::u16string title_;
  TPicture icon_;
  std::vector<std::unique_ptr<TObject>> forms_;
  struct FormClass {
    std::u16string name;
    std::function<void()> create;
    std::function<void()> execute;
    TObject* instance = nullptr;
  };
  const FormClass* FindClass(std::u16string_view className) const;
  std::vector<FormClass> classes_;
  std::vector<std::function<bool()>> fixups_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::u16string hint_;
  bool showHint_ = true;
  int nextListener_ = 1;
  std::vector<std::pair<int, std::function<void(const std::u16string&)>>> hintListeners_;
  TMessageBoxService messageBoxService_;
  TModalService modalService_;
  TDialogService dialogService_;
  std::vector<TForm*> modalStack_;
};

class TScreen {
public:
  TCursor Cursor() const { return cursor_; }
  // crHourGlass shows the busy cursor over every window until crDefault.
  void SetCursor(TCursor value);
  // The window the user works in: the innermost modal window, else the active one.
  TForm* ActiveForm() const;
  int Width() const;
  int Height() const;

private:
  TCursor cursor_ = crDefault;
};

extern TApplication* const Application;
extern TScreen* const Screen;

// The real modal loop (what the default modal service runs).
void RunModalLoop(TForm& form);
