#include "engine/storage/relations/QdbRelationLock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A relation that writes each level call into a journal and refuses every level while told.
class TLevelJournal final : public TQdbRelation {
public:
  TLevelJournal() : TQdbRelation(nullptr) {}

  std::vector<std::string> Calls;
  bool Refuse = false;

  // The wait flag goes into the entry's text, so a read tried without waiting would journal
  // "BeginRead" and not match the expected "BeginRead(wait)".
  TQdbEngineResult BeginRead(bool Wait) override { return Begin(Wait ? "BeginRead(wait)" : "BeginRead"); }
  TQdbEngineResult BeginUpgrade(bool Wait) override { return Begin(Wait ? "BeginUpgrade(wait)" : "BeginUpgrade"); }
  TQdbEngineResult BeginWrite(bool Wait) override { return Begin(Wait ? "BeginWrite(wait)" : "BeginWrite"); }
  TQdbEngineResult BeginExclusive() override { return Begin("BeginExclusive"); }
  TQdbEngineResult EndRead() override { return End("EndRead"); }
  TQdbEngineResult EndUpgrade() override { return End("EndUpgrade"); }
  TQdbEngineResult EndWrite() override { return End("EndWrite"); }
  TQdbEngineResult EndExclusive() override { return End("EndExclusive"); }

private:
  // Journals before it answers, so a refused attempt still leaves its entry.
  TQdbEngineResult Begin(const char* Call) {
    Calls.emplace_back(Call);
    return Refuse ? TQdbEngineResult(TQdbEngineCode::TableLocked) : TQdbEngineResult::Success();
  }
  // Pays no heed to Refuse: a leave after a refusal shows up as an extra entry.
  TQdbEngineResult End(const char* Call) {
    Calls.emplace_back(Call);
    return TQdbEngineResult::Success();
  }
};

TEST(RelationLockTest, ALevelTakenIsLeftAtTheScopesEndAndARefusedOneIsNot) {
  struct Case {
    TQdbRelationLock::TLevel Level;
    const char* Begin;
    const char* End;
  };
  // Read, upgrade and write wait for their level; exclusive is tried once, as BeginExclusive is.
  for (const Case& c : {Case{TQdbRelationLock::lvRead, "BeginRead(wait)", "EndRead"},
                        Case{TQdbRelationLock::lvUpgrade, "BeginUpgrade(wait)", "EndUpgrade"},
                        Case{TQdbRelationLock::lvWrite, "BeginWrite(wait)", "EndWrite"},
                        Case{TQdbRelationLock::lvExclusive, "BeginExclusive", "EndExclusive"}}) {
    for (const bool refuse : {false, true}) {
      TLevelJournal relation;
      // Must be set before the lock is built, since its constructor takes the level at once.
      relation.Refuse = refuse;
      {
        const TQdbRelationLock lock(relation, c.Level);
        EXPECT_EQ(lock.Result(), refuse ? TQdbEngineResult(TQdbEngineCode::TableLocked) : TQdbEngineResult::Success())
            << c.Begin;
        EXPECT_EQ(lock.Failed(), refuse) << c.Begin;
        EXPECT_EQ(relation.Calls, std::vector<std::string>{c.Begin});
      }
      // The lock's destructor has run by now: a granted lvRead gives "BeginRead(wait)", "EndRead";
      // a refused one stays at the first entry.
      const std::vector<std::string> expected =
          refuse ? std::vector<std::string>{c.Begin} : std::vector<std::string>{c.Begin, c.End};
      EXPECT_EQ(relation.Calls, expected) << c.Begin << (refuse ? " refused" : "");
    }
  }
}

}  // namespace
