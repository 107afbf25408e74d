/*
 * Exercises ownership, removal notices, naming and loading of TComponent. Probe writes its
 * destruction, loss of partner and Loaded calls to a shared log, and the tests compare that log to
 * prove the order of events. A test that logs points gLog at its own vector and resets it once its
 * probes are gone.
 */
#include "platform/rtl/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {
// Null turns logging off. It must be reset before the vector it points to leaves scope, or a later
// Probe would write to a dead object.
std::vector<std::string>* gLog = nullptr;

class Probe : public TComponent {
public:
  Probe(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
  ~Probe() override {
    if (gLog) gLog->push_back("free " + tag_);
  }
  TComponent* Partner = nullptr;

protected:
  void Notification(TComponent* c, TOperation op) override {
    // The base call passes the news on to owned components; without it they would not hear of the
    // removal.
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove && c == Partner) {
      Partner = nullptr;
      if (gLog) gLog->push_back(tag_ + " lost partner");
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    if (gLog) gLog->push_back("loaded " + tag_);
  }

private:
  std::string tag_;
};
}  // namespace

TEST(TComponent, OwnerFreesChildrenAndSiblingsHearOfRemovals) {
  std::vector<std::string> log;
  gLog = &log;
  {
    Probe owner(nullptr, "owner");
    auto* a = new Probe(&owner, "a");
    auto* b = new Probe(&owner, "b");
    b->Partner = a;  // a sibling reference: the owner passes the removal on
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    delete a;
    EXPECT_EQ(b->Partner, nullptr);
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
  gLog = nullptr;
  // "free" is logged in the derived destructor, before the base destructor sends notices or
  // deletes children. Hence "free a" precedes "b lost partner", and "free owner" precedes "free
  // b".
  EXPECT_EQ(log, (std::vector<std::string>{"free a", "b lost partner", "free owner", "free b"}));
}

TEST(TComponent, FreeNotificationAcrossOwners) {
  Probe x(nullptr, "x");
  {
    Probe y(nullptr, "y");
    x.Partner = &y;
    // Neither probe has an owner, so this link is the only way x can learn that y has gone.
    y.FreeNotification(&x);
  }
  EXPECT_EQ(x.Partner, nullptr);
}

TEST(TComponent, NamesAreIdentifiersAndUniqueWithinTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName(u"Table1");
  EXPECT_THROW(b->SetName(u"table1"), EComponentError);
  EXPECT_THROW(b->SetName(u"1Table"), EComponentError);
  // The refused renames above left b unnamed, so this is its first name.
  b->SetName(u"Table2");
  EXPECT_EQ(owner.FindComponent(u"TABLE2"), b);
  a->SetName(u"TABLE1");  // a case change of its own name is no clash
  EXPECT_EQ(a->Name(), u"TABLE1");
}

TEST(TComponent, LoadingEndsWithLoadedOnChildrenFirst) {
  std::vector<std::string> log;
  gLog = &log;
  {
    Probe owner(nullptr, "owner");
    auto* child = new Probe(&owner, "child");
    owner.BeginLoading();
    EXPECT_TRUE(child->Has(csLoading));
    EXPECT_TRUE(child->Has(csReading));
    owner.EndLoading();
    EXPECT_FALSE(child->Has(csLoading));
    EXPECT_FALSE(owner.Has(csLoading));
    owner.SetDesigning(true);
    EXPECT_TRUE(child->Has(csDesigning));
  }
  gLog = nullptr;
  // The log also holds the "free" entries from the end of the scope, so only its start is checked;
  // the assertion guards the indexing below.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "loaded child");
  EXPECT_EQ(log[1], "loaded owner");
}
