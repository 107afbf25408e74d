/*
 * Brings the program up: checks that the current folder holds a writable catalogue, registers the
 * core's forms, shows the splash window and creates the forms while the splash counts them.
 * ShowSplash hands the splash to StartProgram, which lends it to CreateProgramForms and frees it
 * at the end. RegisterCoreForms has to run before StartProgram, because only registered classes
 * are created. CheckCatalogueFolder stands apart and only gives an answer; stopping the program is
 * up to its caller.
 */
#include "app/core/shell/Startup.h"

#include <filesystem>
#include <memory>

#include "app/core/data/Catalogue.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Form246.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

// The list is built at the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::vector<std::u16string>& CreationOrder() {
  static const std::vector<std::u16string> order{
      u"TForm1",          u"TForm900",        u"TForm23",         u"TForm24",         u"TForm12",
      u"TForm8",          u"TForm10",         u"TForm109",        u"TForm14",         u"TQuickReport18",
      u"TForm177",        u"TForm131",        u"TDataModule1",    u"TAboutBox",       u"TForm4",
      u"TForm5",          u"TForm6",          u"TForm9",          u"TForm45",         u"TForm146",
      u"TForm147",        u"TForm148",        u"TForm7",          u"TForm48",         u"TForm134",
      u"TForm135",        u"TForm136",        u"TForm152",        u"TForm153",        u"TForm64",
      u"TForm63",         u"TQuickReport65",  u"TForm155",        u"TForm156",        u"TForm157",
      u"TForm163",        u"TForm11",         u"TForm164",        u"TForm165",        u"TForm166",
      u"TForm167",        u"TForm168",        u"TForm169",        u"TForm103",        u"TForm104",
      u"TForm154",        u"TForm170",        u"TForm25",         u"TForm46",         u"TQuickReport149",
      u"TForm29",         u"TForm49",         u"TQuickReport27",  u"TForm158",        u"TForm159",
      u"TQuickReport160", u"TForm171",        u"TForm175",        u"TForm183",        u"TQuickReport176",
      u"TForm174",        u"TForm172",        u"TForm173",        u"TForm181",        u"TForm33",
      u"TForm34",         u"TForm13",         u"TQuickReport17",  u"TQuickReport15",  u"TQuickReport16",
      u"TForm54",         u"TForm182",        u"TForm61",         u"TForm120",        u"TForm114",
      u"TQuickReport178", u"TQuickReport179", u"TQuickReport180", u"TForm41",         u"TQuickReport42",
      u"TForm43",         u"TQuickReport44",  u"TForm150",        u"TQuickReport47",  u"TQuickReport151",
      u"TForm137",        u"TQuickReport50",  u"TForm161",        u"TQuickReport162", u"TForm62",
      u"TForm128",        u"TForm129",        u"TForm130",        u"TForm132",        u"TForm66",
      u"TQuickReport67",  u"TForm133",        u"TForm81",         u"TForm79",         u"TForm80",
      u"TForm84",         u"TForm93",         u"TForm184",        u"TForm185",        u"TForm186",
      u"TForm187",        u"TForm188",        u"TForm189",        u"TForm190",        u"TForm191",
      u"TForm192",        u"TForm193",        u"TForm194",        u"TForm195",        u"TForm196",
      u"TForm197",        u"TForm198",        u"TForm77",         u"TForm78",         u"TForm83",
      u"TForm85",         u"TForm86",         u"TForm87",         u"TForm119",        u"TForm88",
      u"TForm90",         u"TForm94",         u"TForm95",         u"TForm110",        u"TForm111",
      u"TForm91",         u"TForm92",         u"TForm112",        u"TForm113",        u"TForm89",
      u"TForm116",        u"TForm117",        u"TForm118",        u"TForm19",         u"TForm20",
      u"TForm21",         u"TForm22",         u"TForm26"};
  return order;
}

// Only registers: Form1 and DataModule1 get their instances later, in CreateProgramForms.
void RegisterCoreForms() {
  Application->RegisterForm(u"TForm1", Form1);
  Application->RegisterForm(u"TDataModule1", DataModule1);
}

std::unique_ptr<TForm246> ShowSplash() {
  Application->SetTitle(u"Elektronikus könyv nyilvántartó program V1.0.0.0");
  auto splash = std::make_unique<TForm246>();
  // Modal until its timer closes it; no form is created meanwhile.
  splash->ShowModal();
  // The modal showing ended with the timer's Close, so the window has to be shown again for the
  // progress steps.
  splash->Show();
  // Paints the window at once, since the creation of the forms follows directly, before the
  // message loop runs.
  splash->Update();
  return splash;
}

void CreateProgramForms(TForm246& splash) {
  // The callback holds the splash by reference, so the splash has to live until CreateForms
  // returns.
  Application->CreateForms(CreationOrder(), [&] { splash.ProgressBar1.StepIt(); });
}

void StartProgram() {
  std::unique_ptr<TForm246> splash = ShowSplash();
  CreateProgramForms(*splash);
  // Takes the window off the screen; the object itself goes when `splash` leaves the scope.
  splash->Close();
}

namespace {

// What of the catalogue's folder cannot be written ("" when all can): the folder itself (the
// tables' lock files are made there, a probe file stands for them) or a table's data file.
// The probe is removed at once; nothing else is created or changed.
std::u16string NotWritable(const std::filesystem::path& folder) {
  // The name is fixed, and CREATE_ALWAYS below replaces a file of that name left by an interrupted
  // start instead of failing because it exists.
  const std::string probe = (folder / ".volumica-write-probe").string();
  // Shared every way: a second copy of the program starting at the same moment probes too.
  const os::FileHandle handle = os::CreateFile(
      probe, os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE, os::CREATE_ALWAYS);
  if (handle == os::INVALID_HANDLE_VALUE)
    return u"A katalógus mappájába nem lehet írni:\n" + Utf8ToUtf16(folder.string()) + u"\n(" +
           os::SysErrorMessage(os::GetLastOsError()) + u")";
  os::CloseHandle(handle);
  os::DeleteFile(probe);
  // Being able to write in the folder says nothing about the files already in it: a table file can
  // be read-only in a writable folder, so each is opened on its own.
  for (const catalogue::Table& table : catalogue::Tables()) {
    const std::string file = (folder / (Utf16ToUtf8(table.TableName) + ".qdbt")).string();
    // OPEN_EXISTING keeps a missing table from being created here, and the share flags admit
    // others that read or write the file at the same time.
    const os::FileHandle data =
        os::CreateFile(file, os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE,
                       os::OPEN_EXISTING);
    // Only error 5, access denied, stops the start. A table whose file is missing fails with
    // another code and is passed over, so a catalogue with some tables absent can still pass.
    if (data != os::INVALID_HANDLE_VALUE) {
      os::CloseHandle(data);
    } else if (const unsigned error = os::GetLastOsError(); error == 5) {
      return u"A katalógus egy állománya nem írható:\n" + Utf8ToUtf16(file) + u"\n(" + os::SysErrorMessage(error) +
             u")";
    }
  }
  return {};
}

}  // namespace

// The first table found with a data file settles the answer, as the loop returns there either way.
// If only the third table has a file, two are skipped, then NotWritable checks the folder and the
// whole table list once.
bool CheckCatalogueFolder() {
  const std::filesystem::path folder = std::filesystem::current_path();
  for (const catalogue::Table& table : catalogue::Tables()) {
    // With an error code argument exists() reports a failed lookup there instead of throwing; such
    // a path counts as absent.
    std::error_code ignored;
    if (!std::filesystem::exists(folder / (Utf16ToUtf8(table.TableName) + ".qdbt"), ignored)) continue;
    // Every opening of a table writes its lock file beside it, and every change goes into
    // the files: without writing the program could only fail half-way, so it stops here.
    const std::u16string reason = NotWritable(folder);
    if (reason.empty()) return true;
    Application->MessageBox(reason + u"\n\nA program a táblák megnyitásakor is ír a katalógus mappájába, ezért "
                                     u"nem indul el; a katalógus változatlan maradt. Olyan felhasználóként "
                                     u"indítsa, akinek írási joga van a mappához és állományaihoz.",
                            u"Program indítása:", MB_OK | MB_ICONERROR);
    return false;
  }
  // Reached only when no table's data file was found, which would include an empty table list.
  Application->MessageBox(u"Ebben a mappában nincs katalógus:\n" + Utf8ToUtf16(folder.string()) +
                              u"\n\nA programot a katalógus mappájában kell indítani. Új, üres katalógust a "
                              u"„volumica_catalogue <mappa>” parancs készít.",
                          u"Program indítása:", MB_OK | MB_ICONERROR);
  return false;
}
