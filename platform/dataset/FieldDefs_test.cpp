/*
 * Checks which text a check constraint shows as its name, and that copying the collection keeps
 * it.
 */
#include "platform/dataset/FieldDefs.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckConstraints, AConstraintShowsItsNameWhenItHasOne) {
  TCheckConstraints constraints;
  TCheckConstraint* check = constraints.AddConstraint();
  // With neither a name nor a custom constraint, the imported text is shown.
  check->ImportedConstraint = u"$Price > 0";
  EXPECT_EQ(check->DisplayName(), u"$Price > 0");
  check->SetDisplayName(u"PositivePrice");
  EXPECT_EQ(check->DisplayName(), u"PositivePrice");
  TCheckConstraints copy;
  copy.Assign(&constraints);
  EXPECT_EQ(copy.Items(0)->DisplayName(), u"PositivePrice");
  EXPECT_EQ(copy.Items(0)->ImportedConstraint, u"$Price > 0");
}

}  // namespace
