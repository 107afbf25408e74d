#pragma once
// TForm246: the splash window shown while the program starts. Its timer closes it; during
// the creation of the program's forms its progress bar advances one step per form.
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm246 : public TForm {
public:
  TForm246();

  TPanel Panel1{*this, u"Panel1"};
  TImage Image1{Panel1, u"Image1"};
  TLabel Label1{Panel1, u"Label1", u"Volumica"};
  TLabel Label2{Panel1, u"Label2", u"Elektronikus könyv nyilvántartó program"};
  TLabel Label3{Panel1, u"Label3", u"V2.0.0.0"};
  TPanel Panel2{*this, u"Panel2"};
  TProgressBar ProgressBar1{Panel2, u"ProgressBar1"};
  TTimer Timer1{*this, u"Timer1"};

  // Closes the splash window.
  void Timer1Timer(TObject* sender);

  std::u16string ClassName() const override { return u"TForm246"; }
};
