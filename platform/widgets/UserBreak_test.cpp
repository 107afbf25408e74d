/*
 * Queues keys or a timer tick on a form with one edit, runs the check as engine work would, then
 * pumps messages to see what arrives. The fixture focuses the edit first, because the keys are
 * judged by the text they leave in it.
 */
#include "platform/widgets/UserBreak.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

class TBusyForm : public TForm {
public:
  TEdit Edit1{*this, u"Edit1"};
};

class UserBreakTest : public ::testing::Test {
protected:
  void SetUp() override { FormHarness::Focus(form, u"Edit1"); }
  TBusyForm form;
};

TEST_F(UserBreakTest, CtrlUBreaksOnceAndOtherKeysArriveAfterwardsInOrder) {
  FormHarness::TypeAhead(form, u'a');
  FormHarness::TypeAhead(form, u'u', true);
  FormHarness::TypeAhead(form, u'b');
  EXPECT_TRUE(UserBreakKeyPressed());
  // The other keys were held back, not typed in the middle of the engine work.
  EXPECT_EQ(form.Edit1.Text(), u"");
  // This check takes the reposted a and b out of the queue and posts them again, still in order.
  EXPECT_FALSE(UserBreakKeyPressed());
  Application->ProcessMessages();
  EXPECT_EQ(form.Edit1.Text(), u"ab");
}

TEST_F(UserBreakTest, EachPressAnswersOnceAndPlainKeysNever) {
  FormHarness::TypeAhead(form, u'u');
  EXPECT_FALSE(UserBreakKeyPressed());
  FormHarness::TypeAhead(form, u'u', true);
  FormHarness::TypeAhead(form, u'u', true);
  EXPECT_TRUE(UserBreakKeyPressed());
  EXPECT_TRUE(UserBreakKeyPressed());
  EXPECT_FALSE(UserBreakKeyPressed());
  Application->ProcessMessages();
  EXPECT_EQ(form.Edit1.Text(), u"u");
}

TEST_F(UserBreakTest, TimersWaitUntilTheEngineWorkIsOver) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.setSingleShot(true);
  timer.start(0);
  // A held tick does not reach the timer, so the single shot stays active and can tick again in
  // later checks; duplicates are dropped and one tick remains.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(UserBreakKeyPressed());
  EXPECT_EQ(ticks, 0);
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
