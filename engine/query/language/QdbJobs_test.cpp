#include "engine/query/language/QdbJobs.h"

#include <gtest/gtest.h>

#include "engine/storage/sessions/QdbServices.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "testing/QplSession.h"

namespace {

const TQdbDataType* Int() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }

class Tables : public TQplTableRecords {
public:
  explicit Tables(TQplRecordAccess& records) : records_(records) {}
  TQplRecordAccess* RecordsOf(std::span<const uint16_t> handles) override {
    return handles.size() == 1 && handles[0] == 7 ? &records_ : nullptr;
  }

private:
  TQplRecordAccess& records_;
};

class QdbJobs : public ::testing::Test, protected testing_support::TestQplSession {
protected:
  QdbJobs() {
    books = catalog.AddRelation(u"Books", {{u"Pages", Int(), 0}}, 9);
    TQdbDataValue pages;
    Int()->SetInteger(pages, 120);
    catalog.Set(books, u"Pages", pages, Int());
    RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  }

  // The count and the p-code of an expression or condition.
  std::vector<uint8_t> Buffer(std::u16string_view source, bool condition = false) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    if (condition)
      compiler.CompileBooleanExpression(0, source, tokens, used, {}, &environment);
    else
      compiler.CompileScalarExpression(0, source, used, tokens, nullptr, &environment);
    return Framed(tokens);
  }
  static std::vector<uint8_t> Framed(const TQplTokens& tokens) {
    std::vector<uint8_t> buffer(4 + tokens.size());
    const auto n = static_cast<uint32_t>(tokens.size());
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(tokens.begin(), tokens.end(), buffer.begin() + 4);
    return buffer;
  }

  TQdbServices services{1};
  Tables tables{catalog};
  TQplSessionLanguage session{&services, &program, &interpreter, &context, &tables};
  TQdbRltnIdx books = 0;
  const uint16_t handles[1] = {7};
};

TEST_F(QdbJobs, ExecuteProcedureAnswersTheRunState) {
  compiler.Compile({TQplUnitSource{u"StoredProcs", u"vardef n: integer;\nprocedure P;\n  n := 1;\n  n := 2;\nendproc;"}},
                   u"", program, &environment);
  EXPECT_EQ(QdbSessExecuteProcedure(nullptr, 0, handles, u"StoredProcs", u"P", 0), -105);
  EXPECT_EQ(QdbSessExecuteProcedure(&session, 0, {}, u"StoredProcs", u"P", 0), -101);
  EXPECT_EQ(QdbSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"P", 1), 0);
  EXPECT_EQ(QdbSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"P", 2), 1);
  interpreter.Run(tdmRun);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  EXPECT_EQ(QdbSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"Q", 0), -135);
  EXPECT_EQ(services.LastErrorMsg(), u"Procedure \"Q\" not found.");
  EXPECT_EQ(QdbSessExecuteProcedure(&session, 0, handles, u"Other", u"P", 0), -135);
  EXPECT_EQ(services.LastErrorMsg(), u"Unit \"Other\" not found.");
}

TEST_F(QdbJobs, EvaluateExpressionWritesTheValueOrAnswersItsError) {
  std::vector<uint8_t> result(16, 0xAA);
  EXPECT_EQ(QdbSessEvaluateExpression(nullptr, 0, {}, 20, Buffer(u"5"), result), -105);
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 20, Buffer(u"5"), result), 20);
  EXPECT_EQ(std::vector<uint8_t>(result.begin(), result.begin() + 10),
            (std::vector<uint8_t>{1, 5, 0, 0, 0, 0, 0, 0, 0, 0xAA}));
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, handles, 20, Buffer(u"Pages + 1"), result), 20);
  EXPECT_EQ(result[1], 121);

  // A text needs its own bytes, not its type's whole field; too few bytes answer -103.
  std::vector<uint8_t> small(8), large(64);
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 18, Buffer(u"'abcdef'"), small), -103);
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 18, Buffer(u"'abcdef'"), large), 18);

  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 3, Buffer(u"Sqrt(-1)"), result), -7);
  EXPECT_EQ(services.LastErrorCode(), 43);
  const TQplTokens defect = {37, 0};  // Add on an empty stack
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 20, Framed(defect), result), -7);
  EXPECT_EQ(services.LastErrorMsg(), u"Program is defect");
  const std::vector<uint8_t> cut = {200, 0, 0, 0, 1};
  EXPECT_EQ(QdbSessEvaluateExpression(&session, 0, {}, 20, cut, result), -7);
}

TEST_F(QdbJobs, EvaluateSelectionAnswersWhetherTheConditionHolds) {
  EXPECT_EQ(QdbSessEvaluateSelection(nullptr, 0, handles, Buffer(u"Pages > 100", true)), -105);
  EXPECT_EQ(QdbSessEvaluateSelection(&session, 0, handles, Buffer(u"Pages > 100", true)), 0);
  EXPECT_EQ(QdbSessEvaluateSelection(&session, 0, handles, Buffer(u"Pages > 200", true)), 1);
  const uint16_t unknown[1] = {8};
  EXPECT_LT(QdbSessEvaluateSelection(&session, 0, unknown, Buffer(u"Pages > 100", true)), 0);
  EXPECT_LT(QdbSessEvaluateSelection(&session, 0, handles, Framed({27, 0, 4, 0})), 0);
  EXPECT_EQ(context.RecordAccess(), nullptr);
}

TEST_F(QdbJobs, SetObjectIdChoosesSelf) {
  const int id = context.AddObject(std::make_unique<TQplObject>(library.GetClass(1)));
  EXPECT_EQ(QdbSessSetObjectId(&session, id), 0);
  EXPECT_EQ(context.ActiveObject(), context.GetObject(id));
  EXPECT_EQ(QdbSessSetObjectId(&session, id + 1), 0);
  EXPECT_EQ(context.ActiveObject(), nullptr);
  EXPECT_EQ(QdbSessSetObjectId(nullptr, id), -105);
}

}  // namespace
