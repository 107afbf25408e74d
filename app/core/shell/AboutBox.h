#pragma once
// The about box: the program's name and version and a short description of the computer
// (operating system and version, physical memory, memory in use, processor type and
// revision, and the processor clock measured each time the window is shown). "MS Info"
// starts the desktop's system-information program ("hardinfo") when it is installed.
//
// Everything read from the system comes through platform/os/SystemInfo.h (its source is
// replaceable); the program is looked up in PATH, and started through the shell launcher.
#include <string>

#include "platform/os/SystemInfo.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// The texts of the value labels, formatted with the process's format settings.
struct TSystemSummary {
  std::u16string platform;   // "Linux  (6.1.0)"
  std::u16string memory;     // total physical memory in KB, thousands grouped: "16 384 000 KB"
  std::u16string load;       // "45 %"
  std::u16string processor;  // "8664  Rev. 513"
  std::u16string clock;      // "2800,00 MHz"
};
TSystemSummary FormatSystemSummary(const os::OsVersionInfo& version, const os::MemoryStatus& memory,
                                   const os::ProcessorInfo& processor, double clockMHz);

// The system-information program's path: "hardinfo" found in PATH, "" when it is not.
std::string SystemInformationProgram();

class TAboutBox : public TForm {
public:
  TAboutBox();

  TImage ProgramIcon{*this, u"ProgramIcon"};
  TLabel ProductName{*this, u"ProductName", u"Volumica"};
  TLabel Version{*this, u"Version", u"V2.0.0.0"};
  TLabel Label3{*this, u"Label3", u"Elektronikus könyv nyilvántartó program"};
  TLabel Label4{*this, u"Label4", u"Operációs rendszer:"};
  TLabel Label5{*this, u"Label5", u"Fizikai memória:"};
  TLabel Label6{*this, u"Label6", u"Memória használatban:"};
  TLabel Label7{*this, u"Label7", u"Processzor típusa:"};
  TLabel Label8{*this, u"Label8", u"Processzor sebessége:"};
  TLabel Label9{*this, u"Label9"};
  TLabel Label10{*this, u"Label10"};
  TLabel Label11{*this, u"Label11"};
  TLabel Label12{*this, u"Label12"};
  TLabel Label13{*this, u"Label13"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"MS Info"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Rendben"};

  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
};

extern TAboutBox* AboutBox;
