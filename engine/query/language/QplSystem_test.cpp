/*
 * Checks the built-ins in two ways: by looking up names and ids straight in the library, and by
 * compiling an expression to tokens that the interpreter then evaluates. The fixture gets the
 * library, compiler, interpreter, environment and context from the session it inherits, and
 * Evaluate joins them into one call from expression to text. The printing failure is reached by
 * calling a dot procedure directly on a stack filled by hand.
 */
#include "engine/query/language/QplSystem.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplValueStack.h"
#include "testing/QplSession.h"

namespace {

class QplSystem : public ::testing::Test, protected testing_support::TestQplSession {
protected:

  // The value becomes text before DoneValue releases it. Exceptions from compiling or evaluating
  // pass through to the caller, which the Sqrt case relies on.
  std::u16string Evaluate(std::u16string_view expression) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    compiler.CompileScalarExpression(0, expression, used, tokens, nullptr, &environment);
    TQdbDataValue result;
    const TQdbDataType* type = interpreter.EvaluateScalarExpression(0, tokens, nullptr, result, context);
    std::u16string text = type->IsNull(result) ? u"NULL" : type->ConvertToString(result);
    type->DoneValue(result);
    return text;
  }
};

TEST_F(QplSystem, ClassesInRegistrationOrder) {
  const char16_t* names[] = {u"Object", u"Cursor", u"Database", u"File", u"System", u"String",
                             u"IO", u"__IntegerArray", u"__StringArray", u"__RealArray",
                             u"__TimeArray", u"__DateArray", u"__DateTimeArray"};
  // Ids start at 1 and the array at 0: id 4 is compared with names[3], File.
  for (int id = 1; id <= 13; ++id) EXPECT_EQ(library.GetClass(id)->EnglishName(), names[id - 1]);
  EXPECT_EQ(library.FindClass(u"Datei", kQplGerman), 4);
  EXPECT_EQ(library.FindDotProcedure(u"MT"), 3);
}

TEST_F(QplSystem, GermanNamesResolveInTheLibraryAndEnglishInTheSessionCompiler) {
  int englishClass = 0, englishMember = 0, germanClass = 0, germanMember = 0;
  // A lookup answers a class id and a member number. The tests compare Id() instead of member
  // numbers, because each language's name is a registration of its own.
  ASSERT_TRUE(library.FindStaticDefaultProcedure(u"Length", englishClass, kQplEnglish, englishMember));
  ASSERT_TRUE(library.FindStaticDefaultProcedure(u"Länge", germanClass, kQplGerman, germanMember));
  EXPECT_EQ(englishClass, germanClass);
  EXPECT_EQ(library.GetStaticProcedure(englishClass, englishMember)->Id(), 201);
  EXPECT_EQ(library.GetStaticProcedure(germanClass, germanMember)->Id(), 201);
  int classId = 0, member = 0;
  EXPECT_FALSE(environment.FindStaticDefaultProcedure(u"Länge", classId, member));
  const TQplLanguageClass* file = library.GetClass(4);
  EXPECT_EQ(file->GetMember(file->FindMember(u"ZeileLesen"))->Id(),
            file->GetMember(file->FindMember(u"ReadLine"))->Id());
  EXPECT_EQ(file->GetMember(file->FindMember(u"Schließen"))->Id(), 6);
}

TEST_F(QplSystem, ProceduresComputeThroughTheDataFunctions) {
  // Str and Int cut the fraction off (2.9 gives 2), Round with -2 works on hundreds, and LTrim
  // keeps the trailing blank.
  const struct {
    const char16_t* Expression;
    const char16_t* Result;
  } cases[] = {
      {u"Length('abc')", u"3"},        {u"Upper('abc')", u"ABC"},
      {u"HexStr(255, 4)", u"00FF"},    {u"Str(2.7)", u"2"},
      {u"Round(1234, -2)", u"1200"},   {u"Month(01.04.2014)", u"4"},
      {u"Exchange('a-b-c', '-', '+')", u"a+b+c"}, {u"LTrim('  x ')", u"x "},
      {u"RightStr('abcdef', 2)", u"ef"}, {u"Abs(-2)", u"2"},
      {u"FillStr('ab', '.', 5)", u"ab..."}, {u"Int(2.9)", u"2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Evaluate(c.Expression), c.Result);
}

TEST_F(QplSystem, FailuresAndPrintoutProceduresOutsidePrinting) {
  try {
    Evaluate(u"Sqrt(-1)");
    // Reached only when nothing was thrown; without it a successful Sqrt(-1) would pass unnoticed.
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 43);
  }
  // The margins and the page and line texts belong to a report job being printed.
  TQplValueStack stack;
  stack.PushInteger(10);
  try {
    library.GetDotProcedure(library.FindDotProcedure(u"ML"))->ExecuteStatic(context, nullptr, stack);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 135);
  }
}

}  // namespace
