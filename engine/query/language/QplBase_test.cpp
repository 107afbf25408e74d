/*
 * Exercises the language's run-time model without compiling a program: procedures, classes, arrays
 * and units are built by hand, and arguments are pushed straight onto a value stack. Classes are
 * declared before the variables and objects that use them, because these keep bare pointers to
 * their class. Refused operations are compared by engine error code, and a recording object shows
 * how member calls and property assignments reach their target.
 */
#include "engine/query/language/QplBase.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplValueStack.h"

namespace {

const TQdbDataType* IntegerType() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }
const TQdbDataType* StringType() { return TQdbDataType::GetQarnuPLDataType(ctWideString); }

// Offsets count down from the top, so -1 is the entry pushed last. The value is read through the
// type stored with its entry.
int64_t IntAt(TQplValueStack& stack, int offset) {
  return stack.GetStackDataType(offset)->GetInteger(stack.GetStackDataValue(offset));
}

// Answers 0 when the action completes, so a missing error shows up as a wrong code. Exceptions of
// other types pass through and fail the test.
int ErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQdbEngine& e) {
    return e.Code();
  }
  return 0;
}

TEST(QplProcedure, SignatureParametersAndLocals) {
  TQplProcedure procedure(1, u"Work", nullptr);
  procedure.AddParameter(std::make_unique<TQplParameter>(u"a", IntegerType(), tppIn));
  procedure.AddParameter(std::make_unique<TQplParameter>(u"b", StringType(), tppOut));
  // Only the out parameter gets the "var " prefix.
  EXPECT_EQ(procedure.GetSignature(), u"a:Integer; var b:String");
  EXPECT_EQ(procedure.FindParameter(u"B"), 1);
  EXPECT_EQ(procedure.FindParameter(u"c"), -1);
  EXPECT_EQ(procedure.GetParameter(2), nullptr);
  // A count of 1 keeps index 0 mandatory and makes the parameters from index 1 on optional.
  procedure.SetMandatoryParamCount(1);
  EXPECT_FALSE(procedure.GetParameter(0)->Optional());
  EXPECT_TRUE(procedure.GetParameter(1)->Optional());
}

TEST(QplProcedure, InitLocalVariablesGivesDefaultsAndKeepsArrays) {
  // Declared before the procedure so that it is destroyed after it: the local variable owns an
  // array object that points back to this class.
  TQplArrayClass arrayClass(u"__IntegerArray", IntegerType());
  TQplProcedure procedure(1, u"Work", nullptr);
  procedure.AddLocalVariable(std::make_unique<TQplVariable>(u"n", IntegerType()));
  procedure.AddLocalVariable(std::make_unique<TQplVariable>(u"list", &arrayClass));
  TQplVariable* n = procedure.GetLocalVariable(0);
  // A value other than the default, so that the reset to 0 can be seen.
  IntegerType()->SetInteger(*n->DataValuePtr(), 9);
  procedure.InitLocalVariables();
  EXPECT_EQ(IntegerType()->GetInteger(*n->DataValuePtr()), 0);
  TQplObject* array = arrayClass.GetObject(*procedure.GetLocalVariable(1)->DataValuePtr());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->MyClass(), &arrayClass);
  // The second run finds the array variable no longer empty and must keep the same object; a new
  // one would leave earlier references dangling.
  procedure.InitLocalVariables();
  EXPECT_EQ(arrayClass.GetObject(*procedure.GetLocalVariable(1)->DataValuePtr()), array);
}

TEST(QplLanguageClass, NumbersTheBaseClassMembersFirst) {
  TQplLanguageClass base(u"Base", u"Basis");
  base.AddMember(std::make_unique<TQplProcedure>(1, u"Open", nullptr));
  base.AddMember(std::make_unique<TQplProcedure>(2, u"Close", nullptr));
  TQplLanguageClass derived(u"Derived", u"Abgeleitet", &base);
  // The base class takes indexes 0 and 1, so the first own member gets 2, whatever its dispatch
  // number (3 here).
  EXPECT_EQ(derived.AddMember(std::make_unique<TQplProcedure>(3, u"Print", nullptr)), 2);
  EXPECT_EQ(derived.GetMemberCount(), 3);
  // Inherited members are the base's own objects, not copies.
  EXPECT_EQ(derived.GetMember(0), base.GetMember(0));
  EXPECT_EQ(derived.FindMember(u"close"), 1);
  EXPECT_EQ(derived.FindMember(u"PRINT"), 2);
  EXPECT_EQ(derived.GetMember(2)->Name(), u"Print");
  EXPECT_EQ(derived.FindMember(u"Missing"), -1);
  EXPECT_EQ(derived.GetMember(3), nullptr);
  EXPECT_EQ(derived.GetMember(-1), nullptr);
}

TEST(QplArrayObject, NewArrayHasNoElements) {
  TQplArrayClass arrayClass(u"__IntegerArray", IntegerType());
  TQplArrayObject array(&arrayClass);
  // The one dimension has upper bound -1, and -1 + 1 gives zero elements, so even index 0 is
  // refused.
  EXPECT_EQ(array.Dimension(), 1);
  EXPECT_EQ(array.ElementCount(), 0);
  TQdbDataValue value;
  EXPECT_EQ(ErrorCode([&] { array.GetElement(0, value); }), 81);
}

TEST(QplArrayObject, RedimIndexesAndKeepsContent) {
  TQplArrayClass arrayClass(u"__IntegerArray", IntegerType());
  TQplArrayObject array(&arrayClass);
  TQplValueStack stack;
  stack.PushInteger(2);
  stack.PushInteger(3);
  array.Redim(stack, 2);
  // Upper bounds are inclusive: (2 + 1) * (3 + 1) = 12.
  EXPECT_EQ(array.ElementCount(), 12);
  stack.Pop(2);
  // The first dimension is pushed first and lies deepest. Indexes (1, 0) select 1 * (3 + 1) + 0 =
  // 4, so the last dimension varies fastest.
  stack.PushInteger(1);
  stack.PushInteger(0);
  const int64_t index = array.ElementIndex(stack, 2);
  EXPECT_EQ(index, 4);
  TQdbDataValue value;
  // A string written to an integer array is converted to the element type on the way in.
  StringType()->SetWideString(value, u"42");
  array.SetElement(index, value, StringType());
  TQdbDataValue element;
  array.GetElement(4, element);
  EXPECT_EQ(IntegerType()->GetInteger(element), 42);
  // The neighbour still holds the zero that Redim gave it, so the write stayed within its own
  // element.
  array.GetElement(5, element);
  EXPECT_EQ(IntegerType()->GetInteger(element), 0);
  // An index beyond its own dimension never reaches another element.
  stack.Pop(1);
  // Indexes (1, 5) would give the linear index 1 * 4 + 5 = 9, which is below 12; the check against
  // the dimension's bound of 3 is what refuses them.
  stack.PushInteger(5);
  EXPECT_EQ(ErrorCode([&] { array.ElementIndex(stack, 2); }), 81);
  // One index value for two dimensions is refused with the same code.
  EXPECT_EQ(ErrorCode([&] { array.ElementIndex(stack, 1); }), 81);
  stack.Reset();
  // Twelve elements again, now in one dimension: content is kept bytewise by linear position, so
  // 42 stays at index 4.
  stack.PushInteger(11);
  array.Redim(stack, 1);
  array.GetElement(4, element);
  EXPECT_EQ(IntegerType()->GetInteger(element), 42);
  array.Clear();
  EXPECT_EQ(array.ElementCount(), 0);
}

TEST(QplArrayObject, StringElementsAndRefusedBounds) {
  TQplArrayClass arrayClass(u"__StringArray", StringType());
  TQplArrayObject array(&arrayClass);
  TQplValueStack stack;
  stack.PushInteger(1);
  array.Redim(stack, 1);
  TQdbDataValue value;
  StringType()->SetWideString(value, u"árvíztűrő");
  array.SetElement(1, value, StringType());
  TQdbDataValue element;
  array.GetElement(1, element);
  EXPECT_EQ(StringType()->GetWideString(element), u"árvíztűrő");
  // -2 lies below the smallest bound of -1, and 1 << 40 exceeds 32 bits. 100000 is acceptable as a
  // count, so there it is the memory for the string elements that goes over the limit.
  for (int64_t bound : {int64_t{-2}, int64_t{100000}, int64_t{1} << 40}) {
    stack.Reset();
    stack.PushInteger(bound);
    EXPECT_EQ(ErrorCode([&] { array.Redim(stack, 1); }), 81) << bound;
  }
  // A refused Redim leaves the previous bounds in place: upper bound 1, two elements.
  EXPECT_EQ(array.ElementCount(), 2);
}

// Notes which of the two entry points was called, the property path marked by "set ", and reads
// the top argument while it is still on the stack. It pops nothing itself.
class Recorder : public TQplObject {
public:
  using TQplObject::TQplObject;
  void ExecuteProcedure(TQplProcedure& procedure, TQplValueStack& arguments) override {
    calls.push_back(procedure.Name());
    argument = IntAt(arguments, -1);
  }
  void SetObjectProperty(TQplProcedure& member, TQplValueStack& arguments) override {
    calls.push_back(u"set " + member.Name());
    argument = IntAt(arguments, -1);
  }
  std::vector<std::u16string> calls;
  int64_t argument = 0;
};

TEST(QplBuiltInProcedure, RunsOnTheObjectBelowItsArguments) {
  TQplLanguageClass cls(u"Thing", u"Ding");
  Recorder object(&cls);
  TQplBuiltInProcedure procedure(1, u"Run", nullptr);
  procedure.AddParameter(std::make_unique<TQplParameter>(u"x", IntegerType(), tppIn));
  TQplEvalContext context(GetQplLibrary(), nullptr);
  TQplValueStack stack;
  // The object goes below its arguments: with one parameter it lies at offset -(1 + 1) = -2.
  stack.PushObject(&object);
  stack.PushInteger(5);
  procedure.ExecuteNonStatic(context, stack);
  EXPECT_EQ(object.calls, std::vector<std::u16string>{u"Run"});
  EXPECT_EQ(object.argument, 5);
  // The recorder pops nothing, so the drop from two entries to one is the work of the default
  // implementation.
  EXPECT_EQ(stack.Height(), 1);
  stack.Reset();
  stack.PushObject(&object);
  stack.PushInteger(6);
  // Here too the object is at -2, with the new value on top.
  procedure.ExecuteSetProperty(context, stack);
  EXPECT_EQ(object.calls.back(), u"set Run");
  EXPECT_EQ(object.argument, 6);
  stack.Reset();
  // An empty entry in the object's place acts as a nil object.
  stack.PushEmpty();
  stack.PushInteger(5);
  EXPECT_EQ(ErrorCode([&] { procedure.ExecuteNonStatic(context, stack); }), 133);
  EXPECT_EQ(ErrorCode([&] { procedure.ExecuteStatic(context, nullptr, stack); }), 187);
}

TEST(QplUnits, ModulesAndJobs) {
  TQplModule module(u"Tools");
  module.AddGlobalVariable(std::make_unique<TQplVariable>(u"Total", IntegerType()));
  // Both ids start as 0; adding the procedures renumbers them by position, so index 1 gets id 2.
  module.AddProcedure(std::make_unique<TQplProcedure>(0, u"First", nullptr));
  module.AddProcedure(std::make_unique<TQplProcedure>(0, u"Second", nullptr));
  EXPECT_EQ(module.FindProcedure(u"second"), 1);
  EXPECT_EQ(module.GetProcedure(1)->Id(), 2);
  EXPECT_EQ(module.FindGlobalVariable(u"TOTAL"), 0);
  EXPECT_EQ(module.FindGlobalVariable(u"x"), -1);
  EXPECT_EQ(module.GetGlobalVariable(1), nullptr);
  TQplJob job(u"List.job");
  job.AddBand(takPageHeader, 10);
  job.AddBand(takData, 20);
  job.AddBand(takData, 30);
  // Two data bands exist, and the one added first wins.
  EXPECT_EQ(job.GetFirstBand(takData)->Address(), 20);
  EXPECT_EQ(job.GetFirstBand(takEpilogue), nullptr);
}

}  // namespace
