/*
 * Checks item IDs across moves and removals, and the rounding and range limits of Currency.
 */
#include "platform/rtl/Collection.h"

#include <gtest/gtest.h>

#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"

TEST(TCollection, IdsStayWhenItemsMoveAndAreNeverReused) {
  TCollection c;
  TCollectionItem* a = c.Add();
  TCollectionItem* b = c.Add();
  TCollectionItem* d = c.Add();
  EXPECT_EQ(a->ID(), 0);
  EXPECT_EQ(d->ID(), 2);
  d->SetIndex(0);
  EXPECT_EQ(d->Index(), 0);
  EXPECT_EQ(d->ID(), 2);
  c.Remove(b);
  EXPECT_EQ(c.FindItemID(1), nullptr);
  EXPECT_EQ(c.FindItemID(0), a);
  // Removing b freed ID 1, yet the next item gets 3.
  EXPECT_EQ(c.Add()->ID(), 3);
  EXPECT_THROW(c.Items(5), EListError);
}

TEST(Currency, TenThousandthsRoundedHalfToEven) {
  EXPECT_EQ(Currency::FromDouble(1.5).Value, 15000);
  EXPECT_EQ(Currency::FromDouble(0.00005).Value, 0);   // half a unit: to even
  EXPECT_EQ(Currency::FromDouble(-2.25).ToDouble(), -2.25);
  EXPECT_THROW(Currency::FromDouble(1e300), EOverflow);
  // 10^15 whole units would be 10^19 ten-thousandths, above the signed 64-bit maximum of about
  // 9.22 * 10^18.
  EXPECT_THROW(Currency::FromInt64(1'000'000'000'000'000), EOverflow);
}
