/*
 * Queries an object through its base reference: dynamic_cast reaches IListener, another base of
 * Accessor, and gives null for IOther, from which Accessor does not derive.
 */
#include "engine/foundation/support/TvnObjectWithInterfaces.h"

#include <gtest/gtest.h>

namespace {
struct IListener {
  virtual ~IListener() = default;
  virtual int Notify() = 0;
};
struct IOther {
  virtual ~IOther() = default;
};
struct Accessor : TvnObjectWithInterfaces, IListener {
  int Notify() override { return 42; }
};
}  // namespace

TEST(TvnObjectWithInterfaces, QueryInterfaceFindsOnlyWhatTheObjectImplements) {
  Accessor accessor;
  TvnObjectWithInterfaces& object = accessor;
  ASSERT_NE(object.QueryInterface<IListener>(), nullptr);
  EXPECT_EQ(object.QueryInterface<IListener>()->Notify(), 42);
  EXPECT_EQ(object.QueryInterface<IOther>(), nullptr);
}
