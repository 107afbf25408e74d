/*
 * Checks that p-code reads back as it was written and that damaged code raises the right message.
 * Most tests append instructions, then walk a 1-based position through the same bytes with the
 * Extract methods, so each read depends on the one before having advanced correctly. The refusal
 * tests patch or shorten valid code and compare the exact error text. Others cover cutting and
 * rejoining code, the unit list, and the opcodes a sub-program may hold.
 */
#include "engine/query/language/QplProgram.h"

#include <gtest/gtest.h>

#include "testing/QplSession.h"

#include <functional>
#include <limits>

#include "engine/foundation/values/QdbDateTimeType.h"
#include "platform/rtl/Exceptions.h"

namespace {

const TQdbDataType* StringType() { return TQdbDataType::GetQarnuPLDataType(ctWideString); }

using testing_support::FailureText;

TEST(QPlProgram, EmptyProgramAndIntegerLiteralLayout) {
  TQplPCodeProgram program;
  EXPECT_EQ(program.Size(), 0);
  EXPECT_TRUE(program.TokenStream().empty());
  program.AppendInt64Value(true, 5);
  const TQplTokens tokens = program.TokenStream();
  // Opcode 1 and type code 20 take two bytes each, low byte first, then come the indicator 1 and
  // eight value bytes: 13 in all, so reading ends at position 14.
  EXPECT_EQ(tokens, (TQplTokens{1, 0, 20, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0}));

  TQplPCodeProgram reader(tokens);
  int32_t position = 1;
  EXPECT_EQ(reader.ExtractPCode(position), pcPushLiteral);
  const TQdbDataType* type = TQplPCodeProgram::LiteralType(reader.ExtractLiteralType(position));
  TQdbDataValue value;
  reader.ExtractLiteral(position, type, value);
  EXPECT_EQ(type->GetInteger(value), 5);
  EXPECT_EQ(position, 14);
}

TEST(QPlProgram, OperandsAndLiteralsReadBackAsWritten) {
  TQplPCodeProgram program;
  program.AppendPCode(pcLineInfo);
  program.AppendWord(1);
  program.AppendLongInt(-70000);
  program.AppendPCode(pcUpdate);
  program.AppendString(u"UPDATE Könyv SET Ár = 1");
  program.AppendString(u"");
  program.AppendStringLiteral(StringType(), u"árvíz", true);
  // Not assigned, so this stores NULL and the text argument does not count.
  program.AppendStringLiteral(StringType(), u"", false);
  program.AppendInt64Value(false, 0);
  const TQdbDataType* date = TQdbDataType::GetQarnuPLDataType(ctDate);
  TQdbDataValue day;
  date->SetDate(day, (2014 << 9) | (5 << 5) | 12);
  program.AppendLiteralValue(date, day);
  // The address just behind the code; arriving there at the end shows that the reads consumed each
  // byte and no more.
  const int32_t end = program.Size() + 1;

  int32_t at = 1;
  EXPECT_EQ(program.ExtractPCode(at), pcLineInfo);
  EXPECT_EQ(program.ExtractWord(at), 1);
  EXPECT_EQ(program.ExtractLongInt(at), -70000);
  EXPECT_EQ(program.ExtractPCode(at), pcUpdate);
  EXPECT_EQ(program.ExtractString(at), u"UPDATE Könyv SET Ár = 1");
  EXPECT_EQ(program.ExtractString(at), u"");
  TQdbDataValue value;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(program.ExtractPCode(at), pcPushLiteral);
    const TQdbDataType* type = TQplPCodeProgram::LiteralType(program.ExtractLiteralType(at));
    // Compares pointers: the type looked up by code has to be the same object, not merely an equal
    // one.
    EXPECT_EQ(type, StringType());
    program.ExtractLiteral(at, type, value);
    if (i == 0)
      EXPECT_EQ(type->GetWideString(value), u"árvíz");
    else
      EXPECT_TRUE(type->IsNull(value));
  }
  EXPECT_EQ(program.ExtractPCode(at), pcPushLiteral);
  const TQdbDataType* integer = TQplPCodeProgram::LiteralType(program.ExtractLiteralType(at));
  program.ExtractLiteral(at, integer, value);
  EXPECT_TRUE(integer->IsNull(value));
  EXPECT_EQ(program.ExtractPCode(at), pcPushLiteral);
  EXPECT_EQ(program.ExtractLiteralType(at), ctDate);
  program.ExtractLiteral(at, date, value);
  EXPECT_EQ(date->GetDate(value), (2014 << 9) | (5 << 5) | 12);
  EXPECT_EQ(at, end);
}

// The forward displacement sits at 5 and the exit at 17, so it holds 17 - 5 - 4 = 8. The backward
// one sits at 13 and holds 1 - 13 - 4 = -16.
TEST(QPlProgram, JumpsLandOnTheirTargetsBothWays) {
  TQplPCodeProgram program;
  const int32_t loop = program.Size() + 1;
  program.AppendPCode(pcPushEmpty);
  const int32_t forward = program.AppendJump(pcJumpIfFalse, 0);
  program.AppendPCode(pcPushSelf);
  program.AppendJump(pcJump, loop);
  const int32_t exit = program.Size() + 1;
  program.UpdateJump(forward, exit);
  program.AppendPCode(pcReturn);

  int32_t at = forward;
  EXPECT_EQ(program.ExtractJumpTarget(at), exit);
  at = forward + 4;
  EXPECT_EQ(program.ExtractPCode(at), pcPushSelf);
  EXPECT_EQ(program.ExtractPCode(at), pcJump);
  EXPECT_EQ(program.ExtractJumpTarget(at), loop);
  EXPECT_EQ(program.PeekPCode(exit), pcReturn);
}

TEST(QPlProgram, DamagedCodeIsRefused) {
  TQplPCodeProgram program;
  program.AppendJump(pcJump, 0);
  // The code has 6 bytes, so targets may reach 7, while this one is 7 + 1000 = 1007.
  program.SetLongInt(3, 1000);  // a jump far beyond the code
  int32_t at = 3;
  EXPECT_EQ(FailureText([&] { program.ExtractJumpTarget(at); }), u"Program is defect");
  // The smallest displacement leads far below address 1, the other end of the valid range.
  program.SetLongInt(3, std::numeric_limits<int32_t>::min());
  // Set again because the refused read had already moved it behind the displacement.
  at = 3;
  EXPECT_EQ(FailureText([&] { program.ExtractJumpTarget(at); }), u"Program is defect");

  // One byte is too short for an opcode and for a word alike, but the two reads differ in their
  // message.
  TQplPCodeProgram oneByte(TQplTokens{1});
  at = 1;
  EXPECT_EQ(FailureText([&] { oneByte.ExtractPCode(at); }), u"Unexpected end of program reached..");
  at = 1;
  EXPECT_EQ(FailureText([&] { oneByte.ExtractWord(at); }), u"Unexpected end of program.");
  // Address 0 lies before the first byte, although one byte is available.
  at = 0;
  EXPECT_EQ(FailureText([&] { oneByte.ExtractCodePtr(at, 1); }), u"Unexpected end of program.");

  // A string whose count runs past the code, and a negative count.
  for (int32_t count : {100, -1}) {
    TQplPCodeProgram text;
    text.AppendLongInt(count);
    text.AppendWord(u'a');
    at = 1;
    // Only 2 bytes follow the count: 100 units would need 200, and -1 gives a negative length.
    EXPECT_EQ(FailureText([&] { text.ExtractString(at); }), u"Unexpected end of program.");
  }

  // A text literal whose stored length reaches past the code.
  TQplPCodeProgram literal;
  literal.AppendStringLiteral(StringType(), u"abc", true);
  TQplTokens tokens = literal.TokenStream();
  // Takes away the last two bytes but leaves the length prefix, so only the check of the whole
  // value can notice.
  tokens.resize(tokens.size() - 2);
  TQplPCodeProgram cut(tokens);
  // Position 5 is where the value starts, behind the opcode and the type code.
  at = 5;
  TQdbDataValue value;
  EXPECT_EQ(FailureText([&] { cut.ExtractLiteral(at, StringType(), value); }),
            u"Unexpected end of program.");
  at = 5;
  // Just one byte of the value is left, so the read has to stop before the length is even looked
  // at.
  TQplPCodeProgram header(TQplTokens{1, 0, 18, 0, 1});
  EXPECT_EQ(FailureText([&] { header.ExtractLiteral(at, StringType(), value); }),
            u"Unexpected end of program.");
  // This type code is within the table but has no language type.
  EXPECT_EQ(FailureText([] { TQplPCodeProgram::LiteralType(ctGuid); }), u"Program is defect");
}

TEST(QPlProgram, CutCodeStatesAndAppendedTokenStreams) {
  TQplPCodeProgram program;
  program.AppendPCode(pcPushSelf);
  program.SaveState();
  program.AppendPCode(pcNot);
  // Drops the Not and uses up the only saved state, which is why the RestoreState further down is
  // refused.
  program.RestoreState();
  EXPECT_EQ(program.Size(), 2);
  program.AppendPCode(pcPushEmpty);
  program.CutCode(2);
  program.AppendPCode(pcReturn);
  EXPECT_EQ(program.TokenStream(), (TQplTokens{36, 0, 16, 0}));
  // The size is 4 here, so 9 would lengthen the code instead of cutting it.
  EXPECT_EQ(FailureText([&] { program.CutCode(9); }), u"Program is defect");
  EXPECT_EQ(FailureText([&] { program.RestoreState(); }), u"Program is defect");

  // A program rebuilt around a token stream may still be appended to.
  TQplPCodeProgram rebuilt(program.TokenStream());
  // The answer 4 is the size before appending. Two copies of 4 bytes, an opcode and a word then
  // make 12, with the Pop at address 9.
  EXPECT_EQ(rebuilt.AppendCode(program.TokenStream()), 4);
  rebuilt.AppendPCode(pcPop);
  rebuilt.AppendWord(1);
  EXPECT_EQ(rebuilt.Size(), 12);
  int32_t at = 9;
  EXPECT_EQ(rebuilt.ExtractPCode(at), pcPop);
  at = 3;
  // Overwrites the first Return in place; the size stays the same.
  rebuilt.ReplacePCode(at, pcNot);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(rebuilt.PeekPCode(3), pcNot);

  // Growth across many steps keeps the code.
  TQplPCodeProgram big;
  // These 20000 bytes pass several steps of 4096. Number i starts at 4 * i + 1, so 4321 is read at
  // 17285.
  for (int i = 0; i < 5000; ++i) big.AppendLongInt(i);
  at = 4 * 4321 + 1;
  EXPECT_EQ(big.ExtractLongInt(at), 4321);
  big.Clear();
  EXPECT_EQ(big.Size(), 0);
}

// The active parts follow the last unit added. A job counts as a module too, so adding one hides
// the procedures of "Tools", and a plain unit leaves no active module at all.
TEST(QPlProgram, UnitsAndActiveParts) {
  TQplPCodeProgram program;
  EXPECT_EQ(program.ActiveModule(), nullptr);
  EXPECT_EQ(program.ActiveProcedure(), nullptr);
  auto module = std::make_unique<TQplModule>(u"Tools");
  module->AddProcedure(std::make_unique<TQplProcedure>(0, u"One", nullptr));
  module->AddProcedure(std::make_unique<TQplProcedure>(0, u"Two", nullptr));
  program.AddUnit(std::move(module));
  EXPECT_EQ(program.ActiveProcedure()->Name(), u"Two");
  EXPECT_EQ(program.ActiveJob(), nullptr);
  auto job = std::make_unique<TQplJob>(u"List.job");
  job->AddBand(takPrologue, 1);
  job->AddBand(takData, 9);
  program.AddUnit(std::move(job));
  EXPECT_EQ(program.ActiveArea()->Address(), 9);
  EXPECT_EQ(program.ActiveModule(), program.GetModule(1));
  EXPECT_EQ(program.ActiveProcedure(), nullptr);
  EXPECT_EQ(program.FindUnit(u"tools"), 0);
  EXPECT_EQ(program.FindUnit(u"Other"), -1);
  EXPECT_EQ(program.GetUnit(2), nullptr);
  program.AddUnit(std::make_unique<TQplUnit>(u"Plain"));
  EXPECT_EQ(program.GetModule(2), nullptr);
  EXPECT_EQ(program.ActiveModule(), nullptr);
  program.Clear();
  EXPECT_EQ(program.UnitCount(), 0);
}

TEST(QPlProgram, SubProgramInstructions) {
  // Takes the single opcodes and both ends of each range.
  for (uint16_t op : {1, 14, 37, 40, 44, 49}) EXPECT_TRUE(IsSubProgramPCode(op)) << op;
  // Tries the neighbours just outside the ranges, where a wrong bound would show.
  for (uint16_t op : {0, 2, 36, 41, 43, 50, 0xEFEF}) EXPECT_FALSE(IsSubProgramPCode(op)) << op;
}

}  // namespace
