/*
 * Checks the built-in library on small local instances, so the process-wide one stays untouched
 * except in the last test, which compares its address. The cases cover lookup by language and
 * regardless of case, ids that survive a removal, the precedence among default classes, and the
 * lists of enumerations and dot procedures.
 */
#include "engine/query/language/QplLibrary.h"

#include <gtest/gtest.h>

namespace {

// Pad takes index 0, so the member under test sits at index 1 and a lookup that always answered
// the first member would fail.
std::unique_ptr<TQplLanguageClass> DefaultClass(std::u16string name, std::u16string member,
                                                TQplLanguages languages = kQplAllLanguages) {
  auto cls = std::make_unique<TQplLanguageClass>(name, name + u"_de", nullptr, true);
  cls->AddMember(std::make_unique<TQplProcedure>(1, u"Pad", nullptr, 0, kQplAllLanguages));
  cls->AddMember(std::make_unique<TQplProcedure>(2, member, nullptr, 0, languages));
  return cls;
}

TEST(QplLibrary, ClassesByLanguageAndStableIds) {
  TQplBuiltInLibrary library;
  EXPECT_EQ(library.AddClass(std::make_unique<TQplLanguageClass>(u"File", u"Datei")), 1);
  EXPECT_EQ(library.AddClass(std::make_unique<TQplLanguageClass>(u"Printer", u"Drucker")), 2);
  EXPECT_EQ(library.AddClass(std::make_unique<TQplLanguageClass>(u"Date", u"Datum")), 3);
  EXPECT_EQ(library.FindClass(u"datei", kQplGerman), 1);
  EXPECT_EQ(library.FindClass(u"datei", kQplEnglish), 0);
  EXPECT_EQ(library.FindClass(u"PRINTER", kQplAllLanguages), 2);
  // Printer is in the middle, so its slot is emptied and Date keeps id 3; removing Date, the last,
  // shortens the list to 2.
  library.RemoveClass(u"Printer");
  EXPECT_EQ(library.FindClass(u"Printer", kQplAllLanguages), 0);
  EXPECT_EQ(library.GetClass(2), nullptr);
  EXPECT_EQ(library.FindClass(u"Date", kQplEnglish), 3);
  EXPECT_EQ(library.GetClass(3)->Id(), 3);
  EXPECT_EQ(library.GetMaxClassId(), 3);
  library.RemoveClass(u"Date");
  EXPECT_EQ(library.GetMaxClassId(), 2);
  EXPECT_EQ(library.GetClass(0), nullptr);
  EXPECT_EQ(library.GetClass(9), nullptr);
  // Slot 2 is still there but empty, so the answer is nullptr before any member is looked up.
  EXPECT_EQ(library.GetStaticProcedure(2, 0), nullptr);
}

TEST(QplLibrary, TheLastDefaultClassWithTheMemberWins) {
  TQplBuiltInLibrary library;
  library.AddClass(DefaultClass(u"System", u"Beep"));
  // This class is not a default one; it takes id 2 and must be passed over.
  library.AddClass(std::make_unique<TQplLanguageClass>(u"Plain", u"Schlicht"));
  library.AddClass(DefaultClass(u"Sound", u"Beep"));
  library.AddClass(DefaultClass(u"German", u"Piep", kQplGerman));
  int classId = 0, member = -1;
  ASSERT_TRUE(library.FindStaticDefaultProcedure(u"beep", classId, kQplEnglish, member));
  // System (1) and Sound (3) both have Beep, and the higher id wins.
  EXPECT_EQ(classId, 3);
  EXPECT_EQ(member, 1);
  EXPECT_EQ(library.GetStaticProcedure(classId, member)->Name(), u"Beep");
  EXPECT_FALSE(library.FindStaticDefaultProcedure(u"Piep", classId, kQplEnglish, member));
  EXPECT_TRUE(library.FindStaticDefaultProcedure(u"Piep", classId, kQplGerman, member));
  EXPECT_EQ(classId, 4);
}

TEST(QplLibrary, ArrayClassesEnumerationsAndDotProcedures) {
  TQplBuiltInLibrary library;
  const TQdbDataType* text = TQdbDataType::GetQarnuPLDataType(ctWideString);
  const TQdbDataType* number = TQdbDataType::GetQarnuPLDataType(ctInt64);
  library.AddClass(std::make_unique<TQplArrayClass>(u"__StringArray", text));
  EXPECT_EQ(library.GetArrayClass(text)->Id(), 1);
  EXPECT_EQ(library.GetArrayClass(number), nullptr);

  auto colours = std::make_unique<TQdbEnumType>(
      false, false, std::vector<TQdbEnumItem>{{u"Red", 1}, {u"Green", 2}}, 6);
  // Keeps the address for the comparisons below, since colours is empty after the move.
  const TQdbEnumType* coloursType = colours.get();
  EXPECT_EQ(library.AddEnumeration(u"Colour", std::move(colours)), 1);
  EXPECT_EQ(library.FindEnumeration(u"COLOUR"), 1);
  EXPECT_EQ(library.GetEnumeration(1), coloursType);
  EXPECT_EQ(library.EnumerationName(coloursType), u"Colour");
  // The type is deleted here and coloursType dangles, so the name lookup below uses another type.
  library.RemoveEnumeration(u"Colour");
  EXPECT_EQ(library.FindEnumeration(u"Colour"), 0);
  EXPECT_EQ(library.EnumerationName(text), u"");

  // The procedure's own id, 7, is independent of its index in the list, 1.
  EXPECT_EQ(library.AddDotProcedure(std::make_unique<TQplBuiltInProcedure>(7, u"Page", nullptr)),
            1);
  EXPECT_EQ(library.FindDotProcedure(u"page"), 1);
  EXPECT_EQ(library.GetDotProcedure(1)->Id(), 7);
  EXPECT_EQ(library.GetDotProcedure(2), nullptr);
  library.Clear();
  EXPECT_EQ(library.FindDotProcedure(u"page"), 0);
  EXPECT_EQ(library.GetMaxClassId(), 0);
}

TEST(QplLibrary, OneProcessWideInstance) { EXPECT_EQ(&GetQplLibrary(), &GetQplLibrary()); }

}  // namespace
