#include "platform/widgets/Forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTimer>

#include "platform/rtl/ApplicationException.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/qt/FormHarness.h"
#include "testing/qt/WindowLayout.h"
#include "testing/qt/WindowPictures.h"

using testing_support::FormHarness;

namespace {

void InitializeApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  Application->Initialize(argc, argv);
}

// A dialog with an OK button, a closing button and a log of its events.
class TDialogForm : public TForm {
public:
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Tárol"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Befejezés"};
  std::vector<std::u16string> log;
  bool refuseClose = false;

  explicit TDialogForm(std::u16string_view caption) {
    SetCaption(caption);
    BitBtn1.SetTop(40);
    BitBtn1.SetModalResult(mrOk);
    BitBtn2.SetTop(70);
    BitBtn2.OnClick = [this](TObject*) { Close(); };
    OnShow = [this](TObject*) { log.push_back(u"FormShow"); };
    OnClose = [this](TObject*, TCloseAction& action) {
      log.push_back(u"FormClose");
      if (refuseClose) action = caNone;
    };
  }
};

class FormsTest : public ::testing::Test {
protected:
  void SetUp() override { InitializeApplication(); }
  void TearDown() override { Application->DestroyForms(); }
};

TEST_F(FormsTest, ModalWindowsNestAndCloseThroughTheirHandlers) {
  FormHarness harness;
  TDialogForm outer(u"Külső"), inner(u"Belső");
  outer.Edit1.OnExit = [&](TObject*) { inner.ShowModal(); };
  harness.OnModal([&](TForm& f) {
    EXPECT_EQ(&f, &outer);
    EXPECT_EQ(Screen->ActiveForm(), &outer);
    FormHarness::Type(f, u"Edit1", u"x");
    FormHarness::Click(f, u"BitBtn1");  // leaving Edit1 shows the inner window first
  });
  harness.OnModal([&](TForm& f) {
    EXPECT_EQ(&f, &inner);
    EXPECT_EQ(Screen->ActiveForm(), &inner);
    inner.refuseClose = true;
    FormHarness::Click(f, u"BitBtn2");  // refused by OnClose: the window stays
  });
  harness.OnModal([&](TForm& f) {
    inner.refuseClose = false;
    FormHarness::Click(f, u"BitBtn2");
  });
  EXPECT_EQ(outer.ShowModal(), mrOk);
  EXPECT_EQ(harness.ModalCaptions(), (std::vector<std::u16string>{u"Külső", u"Belső", u"Belső"}));
  EXPECT_EQ(outer.log, (std::vector<std::u16string>{u"FormShow", u"FormClose"}));
  EXPECT_EQ(inner.log, (std::vector<std::u16string>{u"FormShow", u"FormClose", u"FormClose"}));
  EXPECT_FALSE(outer.Visible());
  EXPECT_FALSE(inner.Visible());
  EXPECT_THROW(
      {
        outer.Show();
        outer.ShowModal();
      },
      EInvalidOperation);
}

TEST_F(FormsTest, TheRealModalLoopEndsWhenTheResultIsSet) {
  TDialogForm dialog(u"Valódi");
  QTimer::singleShot(0, [&] { FormHarness::Click(dialog, u"BitBtn1"); });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(dialog.log, (std::vector<std::u16string>{u"FormShow", u"FormClose"}));
}

// The real box of a short text is as wide as its caption: the title bar shows it whole.
TEST_F(FormsTest, TheRealMessageBoxIsWideEnoughForItsCaption) {
  const std::u16string caption = u"Tárolt adatok kimentése CSV állományba:";
  int width = 0, captionWidth = 0;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    width = box->width();
    captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    for (auto* button : box->findChildren<QPushButton*>()) button->click();
  });
  EXPECT_EQ(Application->MessageBox(u"Kész !", caption, MB_OK), IDOK);
  EXPECT_GT(captionWidth, 0);
  EXPECT_GE(width, captionWidth + 100);
}

TEST_F(FormsTest, MessageBoxesAreAnsweredFromTheScriptAndRecorded) {
  FormHarness harness;
  harness.AnswerMessage(IDNO);
  EXPECT_EQ(Application->MessageBox(u"Biztosan törölhető ?", u"Törlés jóváhagyás:", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"Biztosan törölhető ?");
  EXPECT_EQ(harness.Messages()[0].caption, u"Törlés jóváhagyás:");
  EXPECT_EQ(harness.Messages()[0].flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(FormsTest, AnExceptionEscapingAHandlerShowsTheStandardErrorBox) {
  FormHarness harness;
  Application->SetTitle(u"Elektronikus könyv nyilvántartó program V1.0.0.0");
  TDialogForm form(u"Hibák");
  int after = 0;
  form.BitBtn1.SetModalResult(mrNone);
  form.BitBtn1.OnClick = [](TObject*) { throw EConvertError(u"'x' is not a valid integer value"); };
  form.BitBtn2.OnClick = [](TObject*) { throw EAbort(u"silent"); };
  form.Edit1.OnChange = [&](TObject*) { ++after; };
  harness.AnswerMessage(IDOK);
  FormHarness::Click(form, u"BitBtn1");
  FormHarness::Click(form, u"BitBtn2");  // the silent abort shows nothing
  FormHarness::Type(form, u"Edit1", u"a");  // and the window goes on working
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"A megadott érték nem értelmezhető.\n'x' is not a valid integer value.");
  EXPECT_EQ(harness.Messages()[0].caption, u"Elektronikus könyv nyilvántartó program V1.0.0.0");
  EXPECT_EQ(harness.Messages()[0].flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(after, 1);
}

// A push button reached by the keyboard shows that it has the focus (the style's focus
// frame), so Enter or Space is seen to press it.
TEST_F(FormsTest, APushButtonReachedByTabShowsTheFocus) {
  FormHarness harness;
  TDialogForm form(u"Fókusz");
  FormHarness::Focus(form, u"BitBtn1");
  const testing_support::WindowImage clicked = testing_support::GrabImage(form.BitBtn1);
  FormHarness::Focus(form, u"Edit1");
  FormHarness::PressKey(form, FormHarness::Key::Tab);
  ASSERT_EQ(FormHarness::FocusedName(form), u"BitBtn1");
  const testing_support::WindowImage tabbed = testing_support::GrabImage(form.BitBtn1);
  EXPECT_NE(clicked.pixels, tabbed.pixels);
}

// The layout check of the window tests finds what a user would see wrong: a control under
// another, one cut off by the window, a button with neither caption nor picture.
TEST_F(FormsTest, TheLayoutCheckFindsCoveredCutAndBlankControls) {
  TDialogForm form(u"Elrendezés");
  form.SetClientWidth(300);
  form.SetClientHeight(200);
  form.Edit1.SetBounds(10, 10, 100, 22);
  form.BitBtn1.SetBounds(10, 40, 90, 28);
  form.BitBtn2.SetBounds(110, 40, 90, 28);
  EXPECT_EQ(testing_support::LayoutFaults(form), std::vector<std::string>{});
  TBitBtn blank(form, u"Blank");
  blank.SetBounds(250, 150, 100, 28);
  form.BitBtn2.SetBounds(60, 20, 90, 28);
  const std::vector<std::string> faults = testing_support::LayoutFaults(form);
  const auto mentions = [&](const std::string& a, const std::string& b) {
    return std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
      return f.find(a) != std::string::npos && f.find(b) != std::string::npos;
    });
  };
  EXPECT_TRUE(mentions("Edit1", "BitBtn2 (60,20 90x28) overlap"));
  EXPECT_TRUE(mentions("BitBtn1", "BitBtn2"));
  EXPECT_TRUE(mentions("Blank", "reaches out of"));
  EXPECT_TRUE(mentions("Blank", "neither a caption nor a picture"));
  EXPECT_EQ(faults.size(), 4u);
}

TEST_F(FormsTest, TheFrameworksErrorsShowTheSameErrorBox) {
  FormHarness harness;
  Application->SetTitle(u"Volumica");
  harness.AnswerMessage(IDOK);
  HandleApplicationException(Exception(u"Table is busy"));
  HandleApplicationException(EAbort(u""));
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"Váratlan hiba történt a program működésében.\nTable is busy.");
  EXPECT_EQ(harness.Messages()[0].caption, u"Volumica");
}

// Stand-ins for the program's forms: windows, a data module with a data source, a report.
struct TSource : TComponent {
  TSource() : TComponent(nullptr) {}
};
struct TModule : TComponent {
  TModule() : TComponent(nullptr) {}
  TSource dsr_K_data;
};
TModule* Module1 = nullptr;
std::vector<std::u16string> created;

struct TMainWindow : TForm {
  TMainWindow() { created.push_back(u"TMainWindow"); }
};
struct TBoundWindow : TForm {
  TSource* bound = nullptr;
  TBoundWindow() {
    created.push_back(u"TBoundWindow");
    Application->AddFixup([this] {
      if (Module1 == nullptr) return false;
      bound = &Module1->dsr_K_data;
      return true;
    });
  }
};
TMainWindow* MainWindow1 = nullptr;
TBoundWindow* BoundWindow1 = nullptr;

TEST_F(FormsTest, RegisteredFormsAreCreatedOnceInTheGivenOrder) {
  created.clear();
  Module1 = nullptr;
  Application->ClearFormClasses();
  int shown = 0;
  Application->RegisterForm(u"TMainWindow", MainWindow1);
  Application->RegisterForm(u"TBoundWindow", BoundWindow1, [&] { ++shown; });
  Application->RegisterFormClass(u"TModule", [] {
    Application->CreateForm(Module1);
    created.push_back(u"TModule");
  });
  // Before its creation no entry point runs.
  EXPECT_FALSE(Application->CanExecuteForm(u"TBoundWindow"));
  EXPECT_THROW(Application->ExecuteForm(u"TBoundWindow"), EInvalidOperation);

  int steps = 0;
  // A name no layer registered is left out, with no step.
  Application->CreateForms({u"TBoundWindow", u"TNincs", u"TMainWindow", u"TModule"}, [&] {
    ++steps;
    if (steps == 1) { EXPECT_EQ(BoundWindow1->bound, nullptr); }
  });
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(created, (std::vector<std::u16string>{u"TBoundWindow", u"TMainWindow", u"TModule"}));
  // The first window created is the main window; the link to the module resolved when
  // the module came.
  EXPECT_EQ(Application->MainForm(), BoundWindow1);
  EXPECT_EQ(BoundWindow1->bound, &Module1->dsr_K_data);
  EXPECT_EQ(Application->PendingFixups(), 0);
  EXPECT_EQ(Application->FormCount(), 3);
  // Each class knows its form; only a class with an entry point can be executed.
  EXPECT_EQ(Application->FormInstance(u"TModule"), Module1);
  EXPECT_EQ(Application->FormInstance(u"TNincs"), nullptr);
  EXPECT_FALSE(Application->IsFormClassRegistered(u"TNincs"));
  EXPECT_FALSE(Application->CanExecuteForm(u"TMainWindow"));
  EXPECT_THROW(Application->ExecuteForm(u"TNincs"), EInvalidOperation);
  Application->ExecuteForm(u"TBoundWindow");
  EXPECT_EQ(shown, 1);
  Application->DestroyForms();
  Module1 = nullptr;
  EXPECT_EQ(Application->FormCount(), 0);
  EXPECT_EQ(Application->FormInstance(u"TModule"), nullptr);
  Application->ClearFormClasses();
}

TEST_F(FormsTest, ClosingTheMainWindowEndsTheMessageLoop) {
  TMainWindow* main = nullptr;
  Application->CreateForm(main);
  int asked = 0;
  main->OnClose = [&](TObject*, TCloseAction& action) {
    // The first close is refused, as a "No" to the exit question would.
    if (++asked == 1) action = caNone;
  };
  main->OnShow = [&](TObject*) {
    QTimer::singleShot(0, [&] {
      main->Close();
      EXPECT_TRUE(main->Visible());
      main->Close();
    });
  };
  Application->Run();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(main->Visible());
}

// The splash window of the start-up: shown modally until its timer closes it, shown again
// without modality and painted while the forms are made, then freed.
class TSplash : public TForm {
public:
  TPanel Panel2{*this, u"Panel2"};
  TProgressBar ProgressBar1{Panel2, u"ProgressBar1"};
  TTimer Timer1{*this, u"Timer1"};
  TSplash() {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetPosition(poScreenCenter);
    SetClientWidth(346);
    SetClientHeight(129);
    SetColor(clMoneyGreen);
    ProgressBar1.SetMax(142);
    ProgressBar1.SetStep(1);
    Timer1.SetInterval(1);
    Timer1.OnTimer = [this](TObject*) { Close(); };
  }
};

TEST_F(FormsTest, TheSplashFlowOfTheStartUp) {
  auto splash = std::make_unique<TSplash>();
  EXPECT_EQ(splash->ShowModal(), mrCancel);  // the timer closed it
  splash->Timer1.SetEnabled(false);
  splash->Show();
  splash->Update();
  EXPECT_TRUE(splash->Visible());
  for (int i = 0; i < 3; ++i) splash->ProgressBar1.StepIt();
  EXPECT_EQ(splash->ProgressBar1.Position(), 3);
  splash.reset();
  EXPECT_EQ(Application->MainForm(), nullptr);  // never registered as a form
}

TEST_F(FormsTest, TheHourglassCursorCoversTheApplication) {
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
