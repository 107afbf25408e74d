#include "app/reports/BookReports.h"

#include "app/core/data/DataModule1.h"
#include "app/reports/ReportTemplates.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

TQuickReport15* QuickReport15 = nullptr;
TQuickReport16* QuickReport16 = nullptr;
TQuickReport17* QuickReport17 = nullptr;
TQuickReport18* QuickReport18 = nullptr;

namespace {

constexpr double kLine = 5.0;       // mm per line
constexpr double kValueLeft = 36.0;  // where values start
constexpr double kValueWidth = 110.0;

struct TBookLine {
  const char16_t* label;
  const char16_t* field;
};

// The lines of the simple list, in their order.
const std::vector<TBookLine> kSimpleLines{
    {u"Cím:", u"CIM"},           {u"Kategória:", u"KAT"},      {u"Keresőszó:", u"KSZO"},   {u"Típus:", u"TIP"},
    {u"Szerző:", u"SZERZ"},      {u"Kiadás:", u"KIADAS"},      {u"Kiadás éve:", u"KEV"},   {u"Kötetek száma:", u"KOTSZ"},
    {u"ISBN:", u"ISBN"},         {u"Nyelv:", u"NYELV"},        {u"Old. száma:", u"OLDSZ"}, {u"Megjegyz.:", u"MEGJ"},
    {u"Besz.-i Ár:", u"BAR"},    {u"Ár:", u"AR"},              {u"Érték:", u"ERT"},        {u"Állapot:", u"ALLAPOT"},
    {u"Média:", u"MEDIA"},       {u"Kiadó:", u"KIADO"},        {u"Megtalálható:", u"MEGT"}, {u"Tár. dátuma:", u"TARDAT"},
    {u"Felvevő:", u"FELVEV"}};
// The lines of the medium block up to the description, and after it.
const std::vector<TBookLine> kMediumLines{
    {u"Típus:", u"TIP"},         {u"Kategória:", u"KAT"},      {u"Keresőszó:", u"KSZO"},   {u"Cím:", u"CIM"},
    {u"Szerző:", u"SZERZ"},      {u"Kiadás:", u"KIADAS"},      {u"Kiadás éve:", u"KEV"},   {u"Kötetek száma:", u"KOTSZ"},
    {u"ISBN:", u"ISBN"},         {u"Nyelv:", u"NYELV"},        {u"Old. száma:", u"OLDSZ"}, {u"Megjegyzés:", u"MEGJ"},
    {u"Besz.-i Ár:", u"BAR"},    {u"Ár:", u"AR"},              {u"Érték:", u"ERT"},        {u"Állapot:", u"ALLAPOT"},
    {u"Média:", u"MEDIA"}};
const std::vector<TBookLine> kMediumTail{
    {u"Kiadó:", u"KIADO"}, {u"Megtalálható:", u"MEGT"}, {u"Tár. dátuma:", u"TARDAT"}, {u"Felvevő:", u"FELVEV"}};

}  // namespace

template <class T, class... Args>
T& TBookReport::Add(Args&&... args) {
  auto item = std::make_unique<T>(std::forward<Args>(args)...);
  T& result = *item;
  items_.push_back(std::move(item));
  return result;
}

TBookReport::TBookReport(TKind kind) : kind_(kind) {
  if (kind_ == TKind::RecordSheet)
    AddTitle();
  else
    AddPageHeader(kind_ == TKind::Simple ? u"/Egyszerűsített lista/"
                  : kind_ == TKind::Medium ? u"/Középszerű lista/"
                                           : u"/Teljes lista/");
  AddBookBlock();
  if (kind_ == TKind::Full || kind_ == TKind::RecordSheet) AddFiles();
  AddPageFooter();
  Application->AddFixup([this] { return BindData(); });
}

TBookReport::~TBookReport() {
  SetDataSet(nullptr);
  if (files_ != nullptr) files_->SetDataSet(nullptr);
  for (TQRDBText* text : bookTexts_) text->SetDataSet(nullptr);
  for (TQRDBText* text : fileTexts_) text->SetDataSet(nullptr);
  if (photo_ != nullptr) photo_->SetDataSet(nullptr);
}

bool TBookReport::BindData() {
  if (DataModule1 == nullptr) return false;
  TDataSet* books = kind_ == TKind::RecordSheet ? static_cast<TDataSet*>(&DataModule1->tbl_K_data_tmp)
                                                : static_cast<TDataSet*>(&DataModule1->tbl_K_data);
  SetDataSet(books);
  for (TQRDBText* text : bookTexts_) text->SetDataSet(books);
  if (photo_ != nullptr) photo_->SetDataSet(books);
  if (files_ != nullptr) files_->SetDataSet(&DataModule1->tbl_K_All);
  for (TQRDBText* text : fileTexts_) text->SetDataSet(&DataModule1->tbl_K_All);
  return true;
}

void TBookReport::AddPageHeader(const std::u16string& subtitle) {
  TQRBand& band = *bands_.emplace_back(std::make_unique<TQRBand>(*this, u"PageHeaderBand1", rbPageHeader, 18));
  TQRLabel& title = Add<TQRLabel>(band, u"QRLabelTitle", u"E-könyv adatok listája");
  title.SetBounds(0, 0, 190, 8);
  title.SetAlignment(TAlignment::taCenter);
  title.Font().SetSize(14);
  title.Font().SetStyle(fsBold);
  TQRLabel& kind = Add<TQRLabel>(band, u"QRLabelKind", subtitle);
  kind.SetBounds(0, 9, 190, 6);
  kind.SetAlignment(TAlignment::taCenter);
}

void TBookReport::AddTitle() {
  TQRBand& band = *bands_.emplace_back(std::make_unique<TQRBand>(*this, u"TitleBand1", rbTitle, 14));
  TQRLabel& title = Add<TQRLabel>(band, u"QRLabelTitle", u"Tárolt e-könyv adatai");
  title.SetBounds(0, 0, 190, 8);
  title.SetAlignment(TAlignment::taCenter);
  title.Font().SetSize(14);
  title.Font().SetStyle(fsBold);
}

void TBookReport::AddBookBlock() {
  const auto addLines = [this](TQRBand& band, const std::vector<TBookLine>& lines, double top) {
    for (const TBookLine& line : lines) {
      const std::u16string n = Utf8ToUtf16(std::to_string(++names_));
      Add<TQRLabel>(band, u"QRLabel" + n, line.label).SetBounds(0, top, kValueLeft - 2, kLine);
      TQRDBText& value = Add<TQRDBText>(band, u"QRDBText" + n);
      value.SetBounds(kValueLeft, top, kValueWidth, kLine);
      value.SetDataField(line.field);
      if (std::u16string_view(line.field) == u"CIM" && kind_ == TKind::Simple) {
        value.Font().SetStyle(fsBold | fsUnderline);
      }
      bookTexts_.push_back(&value);
      top += kLine;
    }
    return top;
  };
  if (kind_ == TKind::Simple) {
    TQRBand& band = *bands_.emplace_back(
        std::make_unique<TQRBand>(*this, u"DetailBand1", rbDetail, kLine * kSimpleLines.size() + 4));
    addLines(band, kSimpleLines, 0);
    return;
  }
  // The medium block: its lines, the description growing its band, then the rest.
  std::vector<TBookLine> lines = kMediumLines;
  if (kind_ == TKind::RecordSheet) lines[11].label = u"Megjegyz.:";
  TQRBand& first = *bands_.emplace_back(
      std::make_unique<TQRBand>(*this, u"DetailBand1", rbDetail, kLine * (lines.size() + 1)));
  const double top = addLines(first, lines, 0);
  const std::u16string n = Utf8ToUtf16(std::to_string(++names_));
  Add<TQRLabel>(first, u"QRLabel" + n, u"Leírás:").SetBounds(0, top, kValueLeft - 2, kLine);
  TQRDBRichText& description = Add<TQRDBRichText>(first, u"QRDBRichText" + n);
  description.SetBounds(kValueLeft, top, 150, kLine);
  description.SetDataField(u"LEIR");
  description.SetWordWrap(true);
  description.SetAutoStretch(true);
  bookTexts_.push_back(&description);
  photo_ = &Add<TQRDBImage>(first, u"QRDBImage1");
  photo_->SetBounds(150, 0, 37, 37);
  photo_->SetDataField(u"FOTO");
  TQRBand& second = *bands_.emplace_back(
      std::make_unique<TQRBand>(*this, u"DetailBand2", rbDetail, kLine * kMediumTail.size() + 4));
  addLines(second, kMediumTail, 0);
}

void TBookReport::AddFiles() {
  TQRBand& heading = *bands_.emplace_back(std::make_unique<TQRBand>(*this, u"GroupHeaderBand1", rbGroupHeader, 22));
  TQRLabel& title = Add<TQRLabel>(heading, u"QRLabelFiles", u"Állományok");
  title.SetBounds(0, 1, 60, kLine);
  title.Font().SetStyle(fsBold);
  Add<TQRLabel>(heading, u"QRLabelRule", std::u16string(200, u'=')).SetBounds(0, 6, 190, kLine);
  const std::pair<const char16_t*, double> firstCaptions[] = {{u"File neve", 0}, {u"File helye", 70}, {u"Diszk neve", 150}};
  const std::pair<const char16_t*, double> secondCaptions[] = {
      {u"File típus", 0}, {u"File dátuma", 50}, {u"File idő", 80}, {u"File méret", 110}, {u"Ind.", 150}};
  int n = 0;
  for (const auto& [caption, left] : firstCaptions)
    Add<TQRLabel>(heading, u"QRLabelCaption" + Utf8ToUtf16(std::to_string(++n)), caption).SetBounds(left, 11, 0, kLine);
  for (const auto& [caption, left] : secondCaptions)
    Add<TQRLabel>(heading, u"QRLabelCaption" + Utf8ToUtf16(std::to_string(++n)), caption).SetBounds(left, 16, 0, kLine);

  const bool rule = kind_ == TKind::RecordSheet;
  auto& files = *bands_.emplace_back(std::make_unique<TQRSubDetail>(*this, u"SubDetail1", kLine * (rule ? 3 : 2) + 1));
  files_ = static_cast<TQRSubDetail*>(&files);
  files_->SetHeaderBand(&heading);
  const std::pair<const char16_t*, double> firstFields[] = {{u"FNEV", 0}, {u"FHELY", 70}, {u"DNAME", 150}};
  const std::pair<const char16_t*, double> secondFields[] = {
      {u"FTIP", 0}, {u"FDAT", 50}, {u"FTIME", 80}, {u"FSIZE", 110}, {u"IND", 150}};
  n = 0;
  const auto addField = [&](const char16_t* field, double left, double top, double width) {
    TQRDBText& text = Add<TQRDBText>(files, u"QRDBTextFile" + Utf8ToUtf16(std::to_string(++n)));
    text.SetBounds(left, top, width, kLine);
    text.SetDataField(field);
    fileTexts_.push_back(&text);
  };
  addField(firstFields[0].first, 0, 0, 68);
  addField(firstFields[1].first, 70, 0, 78);
  addField(firstFields[2].first, 150, 0, 40);
  for (const auto& [field, left] : secondFields) addField(field, left, kLine, 28);
  if (rule) Add<TQRLabel>(files, u"QRLabelFileRule", std::u16string(200, u'-')).SetBounds(0, 2 * kLine, 190, kLine);
}

void TBookReport::AddPageFooter() {
  TQRBand& band = *bands_.emplace_back(std::make_unique<TQRBand>(*this, u"PageFooterBand1", rbPageFooter, 8));
  Add<TQRSysData>(band, u"QRSysData1", qrsDateTime).SetBounds(0, 2, 0, kLine);
  TQRSysData& page = Add<TQRSysData>(band, u"QRSysData2", qrsPageNumber);
  page.SetBounds(140, 2, 50, kLine);
  page.SetAlignment(TAlignment::taRightJustify);
  page.SetSuffix(u". oldal");
}

void RegisterBookReports() {
  RegisterReportTemplate(u"TQuickReport15", QuickReport15);
  RegisterReportTemplate(u"TQuickReport16", QuickReport16);
  RegisterReportTemplate(u"TQuickReport17", QuickReport17);
  RegisterReportTemplate(u"TQuickReport18", QuickReport18);
}
