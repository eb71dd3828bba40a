// The doctor sends the served patient for tests while a second desk presses next on the same
// queue. Both act on what they saw; the queue's one rule lets exactly one of them move it, and
// the other's move is not half written.

#include "services/diagnostics/diagnostic_order_world.h"
#include "services/queue/queue_transition_service.h"
#include "support/async/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_referral_race_test {
namespace {

using test::stateError;
using test::with;

// The id is the queue's id, then token 5, then 1; the test reads this path to see whether an order
// was written.
const QString kFirstOrder = u"b1_2026-03-12_5_1"_s;
const QString kQueueChanged = u"The queue changed. Reopen this patient before prescribing tests."_s;

// The pointer must not be null, since rethrowing a null one is undefined; the test calls this only
// after seeing that the referral failed.
QString refusalOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &e) {
        return stateError(e.message());
    } catch (...) {
        return u"other"_s;
    }
}

class ReferralRaceTest : public test::DiagnosticOrderTest
{ };

// Both starting orders are tried, but the winner is not assumed from them: the test sees who won
// and then checks every document for that outcome.
TEST_F(ReferralRaceTest, TheReferralAndAnotherDesksNextEndWithOneMoveWhole)
{
    for (const bool referralFirst : {true, false}) {
        SCOPED_TRACE(referralFirst ? "the referral asked first" : "next asked first");
        // An order written in the first round would still be there in the second, and would break
        // the check that a refused referral leaves none.
        remove(orderPath(kFirstOrder));
        seedQueue();
        QueueTransitionService desk(*otherDevice, clock);
        std::shared_ptr<TaskProbe<DiagnosticReferral>> referral;
        std::shared_ptr<TaskProbe<QueueActionResult>> next;
        if (referralFirst)
            referral = test::startTask(order(call()));
        // The 5 and 3 are the current token and revision that call() also expects, so both desks
        // act on the same state and the first commit makes the other's view stale.
        next = test::startTask(desk.apply(QueueAction::next, u"Staff"_s, 5, 3, kQueue));
        if (!referralFirst)
            referral = test::startTask(order(call()));
        ASSERT_TRUE(
            waitUntil([&] { return referral->done() && next->done(); }, std::chrono::seconds(30)));

        const bool referred = !referral->error();
        const bool called = next->result().ok;
        EXPECT_NE(referred, called);
        if (referred) {
            // The referral moves the queue without finishing token 5, so completedTokens stays at
            // 4; a plain next raises it to 5.
            EXPECT_EQ(read(queuePath()),
                      with(queue(), {{u"currentToken"_s, 6}, {u"transitionRevision"_s, 4}}));
            EXPECT_EQ(read(tokenPath(5)),
                      with(servedToken(),
                           {{u"status"_s, "skipped"},
                            {u"actionBy"_s, "Owner"},
                            {u"diagnosticOrderId"_s, kFirstOrder},
                            {u"diagnosticRevision"_s, 1},
                            {u"diagnosticStatus"_s, "awaiting_tests"}}));
            EXPECT_EQ(read(orderPath(kFirstOrder))[u"tokenNumber"], Value(5));
        } else {
            EXPECT_EQ(refusalOf(referral->error()), stateError(kQueueChanged));
            EXPECT_EQ(read(queuePath()),
                      with(queue(),
                           {{u"currentToken"_s, 6},
                            {u"completedTokens"_s, 5},
                            {u"transitionRevision"_s, 4}}));
            EXPECT_EQ(read(tokenPath(5)),
                      with(servedToken(), {{u"status"_s, "completed"}, {u"actionBy"_s, "Staff"}}));
            // A refused referral must leave no order behind, not even a partial one.
            EXPECT_EQ(read(orderPath(kFirstOrder)), Value());
        }
        // Whoever won called token 6, once.
        EXPECT_EQ(read(tokenPath(6)), waitingToken(6));
        EXPECT_EQ(read(tokenPath(7)), waitingToken(7));
    }
}

} // namespace
} // namespace parvelo::diagnostic_referral_race_test
