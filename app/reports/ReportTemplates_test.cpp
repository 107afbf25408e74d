/*
 * Takes a one-label report through the life of a registered template: register, create, preview,
 * fail a preview, then clean up the shared Application.
 */
#include "app/reports/ReportTemplates.h"

#include <gtest/gtest.h>

#include "testing/qt/PdfPreview.h"

namespace {

using testing_support::PdfPreview;

class TSampleReport : public TCustomQuickRep {
public:
  TQRBand PageHeaderBand1{*this, u"PageHeaderBand1", rbPageHeader, 12};
  TQRLabel QRLabel1{PageHeaderBand1, u"QRLabel1", u"Árvíztűrő tükörfúrógép"};
};
// Has static storage because the registered callbacks keep a reference to this pointer: creation
// fills it, and the entry point reads it later.
TSampleReport* SampleReport = nullptr;

// The entry point previews the template through the service; a failing preview reaches
// the caller.
TEST(ReportTemplates, ARegisteredTemplateIsPreviewedByItsEntryPoint) {
  PdfPreview preview;
  RegisterReportTemplate(u"TSampleReport", SampleReport);
  Application->CreateForms({u"TSampleReport"});
  ASSERT_NE(SampleReport, nullptr);
  Application->ExecuteForm(u"TSampleReport");
  ASSERT_EQ(preview.Previews().size(), 1u);
  ASSERT_EQ(preview.Last().size(), 1u);
  EXPECT_EQ(preview.Last()[0], std::vector<std::string>{"Árvíztűrő tükörfúrógép"});
  preview.FailNext();
  EXPECT_THROW(Application->ExecuteForm(u"TSampleReport"), EAbort);
  // Application outlives the test, so the form and its registration are both removed here.
  Application->DestroyForms();
  Application->ClearFormClasses();
}

}  // namespace
