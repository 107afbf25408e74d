/*
 * Writes a table as an XML data packet, one line per element, and refuses to read one. Open checks
 * the column names, creates the file and writes the field descriptions; each Post adds one row
 * element, and Close writes the end tags, so a document is complete only after Close. A field's
 * text is first rearranged for its column type by XmlValueText and then escaped by
 * XmlAttributeValue. Columns of type ctGuid are left out at each stage.
 */
#include "components/exchange/QdbXmlTable.h"

#include <set>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Unicode.h"

namespace {

// Copy(text, index, count) with a 1-based index: what of the range the text has.
std::u16string Copy(const std::u16string& text, size_t index, size_t count) {
  // Guards substr, which throws for a start past the end. A count that reaches too far gives what
  // is left, so a short date text yields fewer digits and no error.
  if (index < 1 || index > text.size()) return {};
  return text.substr(index - 1, count);
}

// The code point at `i` (advancing `i` past it), or -1 for an unpaired surrogate.
int32_t NextCodePoint(std::u16string_view text, size_t& i) {
  char16_t ch = text[i++];
  if (ch < 0xD800 || ch > 0xDFFF) return ch;
  // Only a high surrogate followed by a low one forms a pair. On failure i has moved past one
  // unit, not two.
  if (ch > 0xDBFF || i >= text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF) return -1;
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((ch - 0xD800) << 10) + (text[i++] - 0xDC00);
}

// XML 1.0 does not admit other characters, such as U+0001 or U+FFFF, even as numeric references,
// so escaping cannot help and the caller has to refuse them.
bool IsXmlChar(int32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool IsNameStartChar(int32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' ||
         (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) ||
         (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool IsNameChar(int32_t cp) {
  return IsNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') ||
         cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

// A name without colons (a colon would make it a namespace prefix) that is not the
// namespace declaration "xmlns".
bool IsAttributeName(std::u16string_view name) {
  if (name.empty() || name == u"xmlns") return false;
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    int32_t cp = NextCodePoint(name, i);
    // Digits, the hyphen and the point are allowed from the second character on: A1 passes, 1A
    // does not.
    if (cp < 0 || !(first ? IsNameStartChar(cp) : IsNameChar(cp))) return false;
    first = false;
  }
  return true;
}

// The fieldtype attribute of a FIELD line and, for some types, one more attribute.
std::string XmlFieldTypeAttributes(int columnType, int width) {
  // The types declared here describe the text that XmlValueText produces for the same column type,
  // so a change to one switch needs a look at the other.
  switch (columnType) {
    case ctString: case ctWideString:
      return R"( fieldtype="string" WIDTH=")" + std::to_string(width) + "\"";
    case ctEnum: return R"( fieldtype="string" WIDTH="40")";
    case ctInt16: case ctByte: return R"( fieldtype="i2")";
    case ctRecordId: case ctLink: case ctLongInt: return R"( fieldtype="i4")";
    case ctInt64: return R"( fieldtype="i8")";
    case ctFloat: return R"( fieldtype="r8")";
    case ctBoolean: return R"( fieldtype="boolean")";
    case ctDate: return R"( fieldtype="date")";
    case ctTime: return R"( fieldtype="time")";
    case ctDateTime: return R"( fieldtype="dateTime")";
    case ctMemo: case ctWideMemo: return R"( fieldtype="bin.hex" SUBTYPE="Text")";
    case ctBlob: return R"( fieldtype="bin.hex" SUBTYPE="Binary")";
    default: return R"( fieldtype="")";
  }
}

std::u16string XmlValueText(int columnType, const std::u16string& text) {
  switch (columnType) {
    case ctString: case ctMemo: case ctEnum: case ctWideString: case ctWideMemo:
    case ctInt16: case ctByte: case ctRecordId: case ctLongInt: case ctInt64:
      return text;
    case ctFloat: {
      std::u16string value = text;
      for (char16_t& ch : value)
        if (ch == u',') ch = u'.';
      return value;
    }
    case ctBoolean:
      return !text.empty() && (text[0] == u'T' || text[0] == u't') ? u"TRUE" : u"FALSE";
    case ctDate:
      // Picks the parts by position: 24.12.2023 gives 20231224.
      return Copy(text, 7, 4) + Copy(text, 4, 2) + Copy(text, 1, 2);
    case ctTime:
      return text + u":00000";
    case ctDateTime:
      // 24.12.2023 10:20:30.456 gives 20231224T10:20:30456; the characters at 11 and 20 are
      // dropped. A text that ends with the seconds makes the last Copy empty.
      return Copy(text, 7, 4) + Copy(text, 4, 2) + Copy(text, 1, 2) + u"T" + Copy(text, 12, 8) +
             Copy(text, 21, 3);
    default:
      return {};
  }
}

}  // namespace

std::string XmlAttributeValue(std::u16string_view text, const std::u16string& column) {
  std::u16string escaped;
  escaped.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    int32_t cp = NextCodePoint(text, i);
    if (cp < 0 || !IsXmlChar(cp))
      throw ETable::CreateFmt(u"A value of column \"%s\" holds a character XML cannot hold",
                              {column}, 0);
    switch (cp) {
      case '&': escaped += u"&amp;"; break;
      case '<': escaped += u"&lt;"; break;
      case '>': escaped += u"&gt;"; break;
      case '"': escaped += u"&quot;"; break;
      // An XML parser turns a literal tab or line break in an attribute into a blank; written as a
      // reference it survives.
      case 0x9: escaped += u"&#9;"; break;
      case 0xA: escaped += u"&#10;"; break;
      case 0xD: escaped += u"&#13;"; break;
      // Copies one unit or a whole surrogate pair, whichever NextCodePoint has just passed.
      default: escaped.append(text.substr(start, i - start));
    }
  }
  return Utf16ToUtf8(escaped);
}

TXmlTable::TXmlTable() = default;
TXmlTable::~TXmlTable() = default;

void TXmlTable::CheckColumnNames() const {
  std::set<std::u16string> seen;
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    // These columns are not written, so their names need not be valid. Open and Post make the same
    // test, and the three must stay in step.
    if (FColumnTypes[i] == ctGuid) continue;
    const std::u16string& name = FColumnNames[i];
    // Post puts its own RowState on each row, and an XML element may not carry one attribute
    // twice, hence both this name and duplicates are refused. The comparison respects case, as XML
    // does: Name and NAME can stand together.
    if (!IsAttributeName(name) || name == u"RowState" || !seen.insert(name).second)
      throw ETable::CreateFmt(u"The column name \"%s\" cannot be an XML attribute name",
                              {name}, 0);
  }
}

void TXmlTable::WriteLine(const std::string& line) {
  std::string text = line + "\r\n";
  FFile->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TXmlTable::RaiseWrittenOnly() const {
  throw ETable::CreateFmt(u"XML data packets are written only: \"%s\" cannot be read.", {FTableName}, 0);
}

void TXmlTable::First() { RaiseWrittenOnly(); }
void TXmlTable::Next() { RaiseWrittenOnly(); }

void TXmlTable::Open() {
  Close();
  FTableName = AddDefaultExtension(FTableName, u".xml");
  if (!FWriting) RaiseWrittenOnly();
  FRowsPosted = 0;
  // Done before the file is created, so a refused name leaves an existing file as it was.
  CheckColumnNames();
  FFile = std::make_unique<TFileStream>(FTableName, fmCreate);
  PadFieldStrings(FColumnNames.size());
  WriteLine(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  WriteLine(R"(<DATAPACKET Version="2.0">)");
  WriteLine("  <METADATA>");
  WriteLine("    <FIELDS>");
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    int type = FColumnTypes[i];
    if (type == ctGuid) continue;
    WriteLine("      <FIELD attrname=\"" + XmlAttributeValue(FColumnNames[i], FColumnNames[i]) +
              "\"" + XmlFieldTypeAttributes(type, FColumnWidths[i]) + " />");
  }
  WriteLine("    </FIELDS>");
  WriteLine("  </METADATA>");
  WriteLine("  <ROWDATA>");
}

void TXmlTable::Close() {
  // Without a stream there is no packet to end, so a repeated Close, or the one at the start of a
  // first Open, writes nothing.
  if (FFile && FWriting) {
    WriteLine("  </ROWDATA>");
    WriteLine("</DATAPACKET>");
  }
  FFile.reset();
}

void TXmlTable::Post() {
  if (!FWriting) throw ETable(u"Cannot post in non-writing mode", 0);
  // The loop below indexes FFieldStrings by column, so it must reach the last one.
  PadFieldStrings(FColumnNames.size());
  std::string line = "    <ROW RowState=\"4\"";
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    int type = FColumnTypes[i];
    // An empty value is expressed by leaving its attribute out of the row.
    if (type == ctGuid || FFieldStrings[i].empty()) continue;
    // The name goes out unescaped, which relies on CheckColumnNames having passed only names with
    // nothing to escape.
    line += " " + Utf16ToUtf8(FColumnNames[i]) + "=\"" +
            XmlAttributeValue(XmlValueText(type, FFieldStrings[i]), FColumnNames[i]) + "\"";
  }
  WriteLine(line + " />");
  ++FRowsPosted;
}

int64_t TXmlTable::Size() { return FFile ? FFile->Size() : 0; }

int64_t TXmlTable::Position() { return FFile ? FFile->Position() : 0; }
