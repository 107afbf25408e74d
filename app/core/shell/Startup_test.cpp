#include "app/core/shell/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Form246.h"
#include "testing/CatalogueFolder.h"
#include "platform/os/File.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueWindowDoubles.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::CatalogueFolder;
using testing_support::CatalogueWindowDoubles;
using testing_support::CurrentFolder;
using testing_support::FormHarness;

std::vector<std::u16string> OtherLayersClasses() {
  std::vector<std::u16string> names = CreationOrder();
  std::erase_if(names, [](const std::u16string& name) { return name == u"TForm1" || name == u"TDataModule1"; });
  return names;
}

class StartupTest : public ::testing::Test {
protected:
  void TearDown() override {
    doubles.reset();
    Form1 = nullptr;
    DataModule1 = nullptr;
  }
  CatalogueFolder folder;
  CurrentFolder here{folder.path()};
  std::unique_ptr<CatalogueWindowDoubles> doubles;
};

// A folder without a catalogue is named in a Hungarian message and left as it was; the
// catalogue's folder passes without a word.
TEST(StartupFolderTest, AFolderWithoutACatalogueIsReportedAndLeftEmpty) {
  testing_support::TempDir empty;
  {
    CurrentFolder here(empty.path());
    FormHarness harness;
    harness.AnswerMessage(IDOK);
    EXPECT_FALSE(CheckCatalogueFolder());
    ASSERT_EQ(harness.Messages().size(), 1u);
    EXPECT_EQ(harness.Messages()[0].text.substr(0, harness.Messages()[0].text.find(u'\n')),
              u"Ebben a mappában nincs katalógus:");
    EXPECT_NE(harness.Messages()[0].text.find(Utf8ToUtf16(empty.path())), std::u16string::npos);
    EXPECT_EQ(harness.Messages()[0].caption, u"Program indítása:");
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
  CatalogueFolder folder;
  CurrentFolder here(folder.path());
  FormHarness harness;
  EXPECT_TRUE(CheckCatalogueFolder());
}

// A catalogue the program may not write: every change to a file is refused as the system
// refuses it to a user without the right (the tests run as the superuser, who could write
// regardless of modes). The start stops with a Hungarian message naming the folder, and
// nothing in the folder is created or changed.
TEST(StartupFolderTest, ACatalogueFolderThatCannotBeWrittenIsReportedAndLeftAsItWas) {
  class TRefuseChanges : public os::FileOperationObserver {
  public:
    unsigned Admit(const os::FileOperation&) override { return 5; }
  } refuse;
  CatalogueFolder folder;
  CurrentFolder here(folder.path());
  const auto listing = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      files.push_back({entry.path().filename().string(), entry.file_size()});
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  {
    FormHarness harness;
    harness.AnswerMessage(IDOK);
    const os::ScopedFileObserver observing(refuse);
    EXPECT_FALSE(CheckCatalogueFolder());
    ASSERT_EQ(harness.Messages().size(), 1u);
    const std::u16string& text = harness.Messages()[0].text;
    EXPECT_EQ(text.substr(0, text.find(u'\n')), u"A katalógus mappájába nem lehet írni:");
    EXPECT_NE(text.find(Utf8ToUtf16(std::filesystem::current_path().string())), std::u16string::npos);
    EXPECT_NE(text.find(u"a katalógus változatlan maradt"), std::u16string::npos);
    EXPECT_EQ(harness.Messages()[0].caption, u"Program indítása:");
  }
  EXPECT_EQ(listing(), before);
  FormHarness harness;
  EXPECT_TRUE(CheckCatalogueFolder());  // writable again: the start goes on without a word
  EXPECT_EQ(listing(), before);
}

TEST_F(StartupTest, TheSplashStaysUntilItsTimerAndNoFormIsMadeMeanwhile) {
  doubles = std::make_unique<CatalogueWindowDoubles>(OtherLayersClasses());
  RegisterCoreForms();
  FormHarness h;
  int formsWhileModal = -1;
  h.OnModal([&](TForm& splash) {
    formsWhileModal = Application->FormCount();
    auto& timer = FormHarness::Find<TTimer>(splash, u"Timer1");
    EXPECT_EQ(timer.Interval(), 5000);
    EXPECT_TRUE(splash.Visible());
    FormHarness::FireTimer(splash, u"Timer1");
  });
  std::unique_ptr<TForm246> splash = ShowSplash();
  EXPECT_EQ(formsWhileModal, 0);
  EXPECT_EQ(Application->Title(), u"Elektronikus könyv nyilvántartó program V1.0.0.0");
  EXPECT_TRUE(splash->Visible());  // shown again, without modality
  EXPECT_FALSE(splash->Modal());
  EXPECT_EQ(splash->ClientWidth(), 346);
  EXPECT_EQ(splash->ClientHeight(), 129);
  EXPECT_EQ(splash->Label1.Caption(), u"Volumica");
  EXPECT_EQ(splash->Label2.Caption(), u"Elektronikus könyv nyilvántartó program");
  EXPECT_EQ(splash->Label3.Caption(), u"V2.0.0.0");
}

TEST_F(StartupTest, FormsAreMadeInOrderWithOneStepEachAndTheMainWindowFirst) {
  doubles = std::make_unique<CatalogueWindowDoubles>(OtherLayersClasses());
  RegisterCoreForms();
  TForm246 splash;
  EXPECT_EQ(splash.ProgressBar1.Max(), 142);
  EXPECT_EQ(splash.ProgressBar1.Step(), 1);
  // Each double notes the steps made before it, and whether the data module exists; the
  // book deletion window links to the data module's data source before the module is there.
  std::vector<int> stepsBefore;
  std::vector<bool> moduleThere;
  TDataSource* linked = nullptr;
  Application->RegisterFormClass(u"TForm12", [&] {
    testing_support::RecordingWindow* window = nullptr;
    Application->CreateForm(window);
    Application->AddFixup([&] {
      if (DataModule1 == nullptr) return false;
      linked = &DataModule1->dsr_K_data;
      return true;
    });
  });
  for (const std::u16string& name : OtherLayersClasses())
    if (name != u"TForm12")
      Application->RegisterFormClass(name, [&, name] {
        testing_support::RecordingWindow* window = nullptr;
        Application->CreateForm(window);
        doubles->created.push_back(name);
        stepsBefore.push_back(splash.ProgressBar1.Position());
        moduleThere.push_back(DataModule1 != nullptr);
      });
  CreateProgramForms(splash);

  EXPECT_EQ(Application->FormCount(), 143);
  std::vector<std::u16string> expected = OtherLayersClasses();
  std::erase(expected, u"TForm12");
  EXPECT_EQ(doubles->created, expected);
  // Steps: one after every creation, so the n-th form of the order sees n - 1 of them.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto position = std::find(CreationOrder().begin(), CreationOrder().end(), expected[i]) - CreationOrder().begin();
    EXPECT_EQ(stepsBefore[i], position) << Utf16ToUtf8(expected[i]);
    EXPECT_EQ(moduleThere[i], position > 12) << Utf16ToUtf8(expected[i]);
  }
  // 143 steps on a bar of 142: the last one starts the bar again.
  EXPECT_EQ(splash.ProgressBar1.Position(), 0);
  EXPECT_EQ(Application->MainForm(), Form1);
  ASSERT_NE(DataModule1, nullptr);
  EXPECT_EQ(linked, &DataModule1->dsr_K_data);
  EXPECT_EQ(Application->PendingFixups(), 0);
  // The data module opened nothing.
  EXPECT_FALSE(DataModule1->QdbDatabase1.Connected());
}

TEST_F(StartupTest, WithTheCoreAloneTheMainWindowAndTheDataModuleAreMadeAndTheSplashFreed) {
  doubles = std::make_unique<CatalogueWindowDoubles>(std::vector<std::u16string>{});
  RegisterCoreForms();
  FormHarness h;
  h.OnModal([](TForm& splash) { FormHarness::FireTimer(splash, u"Timer1"); });
  StartProgram();
  EXPECT_EQ(Application->FormCount(), 2);
  EXPECT_EQ(Application->MainForm(), Form1);
  ASSERT_NE(DataModule1, nullptr);
  EXPECT_EQ(DataModule1->QdbDatabase1.Location(), folder.path16());
}

}  // namespace
