/*
 * Runs loops and selects of the engine language over row images in memory, and only notes updates
 * down. A test fills Rows with images laid out as the catalogue's columns say; OpenRecordLoop and
 * ExecuteSelect both drive a Loop, which steps through the row combinations and gives the
 * interpreter a context whose record access is the loop itself. Column reads and writes of the
 * p-code thus land on the rows the loop stands on, not on the catalogue's own records. The
 * catalogue, the interpreter and this object must outlive an open loop, which reaches them by
 * reference.
 */
#pragma once
// A test double of the record-loop and embedded-SQL instructions: rows of the relations of a
// TestRecordCatalog held in memory. Loops visit the cross product of their relations in row
// order; conditions and the selected expression (sub-programs of p-code) are evaluated by an
// interpreter over the loop's current rows. UPDATE texts are recorded with the names of the
// statement parameters they would get.
// Header-only: a test binary that uses it links engine_query_language.
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplBase.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplRecordAccess.h"
#include "testing/QplRecordDoubles.h"

namespace testing_support {

class TestEmbeddedSql : public TQplEmbeddedSql {
public:
  TestEmbeddedSql(TestRecordCatalog& catalog, TQplCodeInterpreter& interpreter)
      : catalog_(catalog), interpreter_(interpreter) {}

  // Keyed by the index that AddRelation answers. Column values refer straight into these bytes, so
  // rows must not be added or removed while a loop's values are in use.
  std::map<TQdbRltnIdx, std::vector<std::vector<uint8_t>>> Rows;
  struct Update {
    std::u16string Text;
    std::vector<std::u16string> Parameters;
  };
  std::vector<Update> Updates;

  std::unique_ptr<TQplRecordLoop> OpenRecordLoop(TQplEvalContext& context,
                                                 std::span<const TQdbRltnIdx> relations,
                                                 std::span<const uint8_t> condition) override {
    return std::make_unique<Loop>(*this, context, relations, condition);
  }
  void ExecuteUpdate(TQplEvalContext&, std::u16string_view statement,
                     const TQplProcedure* procedure) override {
    Update update{std::u16string(statement), {}};
    if (procedure != nullptr) {
      // Locals come before parameters, each group in index order: locals A and B with parameter P
      // give A, B, P. A null procedure leaves the list empty.
      for (int i = 0; i < procedure->LocalVariableCount(); ++i)
        update.Parameters.push_back(procedure->GetLocalVariable(i)->Name());
      for (int i = 0; i < procedure->ParameterCount(); ++i)
        update.Parameters.push_back(procedure->GetParameter(i)->Name());
    }
    Updates.push_back(std::move(update));
  }
  bool ExecuteSelect(TQplEvalContext& context, std::span<const uint8_t> expression,
                     TQdbRltnIdx rltnIdx, std::span<const uint8_t> condition,
                     TQdbDataValue& target, const TQdbDataType* targetType) override {
    const TQdbRltnIdx relations[] = {rltnIdx};
    Loop loop(*this, context, relations, condition);
    bool found = false;
    // The loop does not stop at the first match, so the last row that passes decides: matches with
    // 5, 7 and 9 leave 9 in target. Without a match, target is not written and the answer is
    // false.
    while (loop.FindNext()) {
      loop.Evaluate(expression, target, targetType);
      found = true;
    }
    return found;
  }

private:
  class Loop : public TQplRecordLoop, public TQplRecordAccess {
  public:
    Loop(TestEmbeddedSql& owner, TQplEvalContext& context, std::span<const TQdbRltnIdx> relations,
         std::span<const uint8_t> condition)
        : owner_(owner),
          context_(context.Clone()),
          relations_(relations.begin(), relations.end()),
          condition_(condition.begin(), condition.end()),
          positions_(relations.size(), 0) {
      // Set on the clone, so the loop does not replace the record access of the caller's context.
      context_->SetRecordAccess(this);
      // One step before the first row, because Advance increments before it tests.
      if (!positions_.empty()) positions_.back() = -1;
    }
    bool FindNext() override {
      while (Advance())
        if (condition_.empty() ||
            owner_.interpreter_.EvaluateBooleanExpression(0, condition_, *context_))
          return true;
      return false;
    }
    TQplRecordAccess& Records() override { return *this; }
    void Evaluate(std::span<const uint8_t> expression, TQdbDataValue& target,
                  const TQdbDataType* type) {
      owner_.interpreter_.EvaluateScalarExpression(0, expression, type, target, *context_);
    }

    const TQdbDataType* GetColumnValue(TQdbRltnIdx rltnIdx, int columnNo,
                                       TQdbDataValue& value) override {
      // Column numbers count from 1, so column 1 is Columns[0]; at() throws for a number outside
      // the list.
      const auto& column = owner_.catalog_.Get(rltnIdx).Columns.at(static_cast<size_t>(columnNo) - 1);
      column.Type->SetReference(value, Row(rltnIdx).data() + column.Position);
      return column.Type;
    }
    void SetColumnValue(TQdbRltnIdx rltnIdx, int columnNo, const TQdbDataValue& value,
                        const TQdbDataType* type) override {
      const auto& column = owner_.catalog_.Get(rltnIdx).Columns.at(static_cast<size_t>(columnNo) - 1);
      TQdbDataValue field;
      column.Type->SetReference(field, Row(rltnIdx).data() + column.Position);
      column.Type->Assign(field, value, type);
    }
    TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx, TQdbConstRecordBytes) override {
      throw EQdbEngine(187, u"switching the records of a loop");
    }

  private:
    // The next combination, the last relation fastest.
    bool Advance() {
      // Counts like an odometer: with 2 and 3 rows the positions go from (0,-1) to (0,0), (0,1),
      // (0,2), then (1,0) to (1,2). The next step resets the last position, takes the first to 2
      // and ends the loop. Without relations the body is never entered and no combination is
      // found.
      for (size_t i = positions_.size(); i-- > 0;) {
        if (++positions_[i] < static_cast<int>(owner_.Rows[relations_[i]].size())) return true;
        if (i == 0) return false;
        positions_[i] = 0;
      }
      return false;
    }
    std::vector<uint8_t>& Row(TQdbRltnIdx rltnIdx) {
      for (size_t i = 0; i < relations_.size(); ++i)
        if (relations_[i] == rltnIdx)
          return owner_.Rows[rltnIdx].at(static_cast<size_t>(positions_[i]));
      // Reached when the p-code names a relation that this loop was not opened over.
      throw EQdbEngine(9999);
    }

    TestEmbeddedSql& owner_;
    std::unique_ptr<TQplEvalContext> context_;
    std::vector<TQdbRltnIdx> relations_;
    TQplTokens condition_;
    std::vector<int> positions_;
  };

  TestRecordCatalog& catalog_;
  TQplCodeInterpreter& interpreter_;
};

}  // namespace testing_support
