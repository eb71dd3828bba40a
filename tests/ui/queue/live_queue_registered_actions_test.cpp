// The console's side of a token action that another feature registers on the opener: one
// press of an action at a time, nothing for staff where the action is the owner's, the queue
// held while an action that moves it runs, and the token that action called announced.

#include "platform/async/completion.h"
#include "support/fixtures/live_queue_world.h"
#include "ui/queue/live_queue_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace parvelo::live_queue_registered_actions_test {
namespace {

using namespace test;

/// The presses that reached a registered action, each waiting until the test ends it.
struct Runs
{
    QList<TokenActionRequest> requests;
    std::optional<Completion<TokenActionOutcome>> pending;
};

QCoro::Task<TokenActionOutcome> heldRun(std::shared_ptr<Runs> runs, TokenActionRequest request)
{
    runs->requests.append(request);
    const Completion<TokenActionOutcome> pending;
    runs->pending = pending;
    const std::optional<TokenActionOutcome> outcome = co_await pending;
    co_return outcome.value_or(TokenActionOutcome {});
}

class LiveQueueRegisteredActionsTest : public LiveQueueWorld
{
public:
    /// Stands in for the consultation's actions before the console opens: the prescription
    /// as a plain action, the test order as the owner's that moves the queue.
    void SetUp() override
    {
        LiveQueueWorld::SetUp();
        const auto held = [](std::shared_ptr<Runs> runs) {
            return [runs](TokenActionRequest request) { return heldRun(runs, std::move(request)); };
        };
        consoleScreens.add(TokenAction::prescription, {.run = held(plain)});
        consoleScreens.add(TokenAction::testOrder,
                           {.run = held(moving), .ownerOnly = true, .movesQueue = true});
        putQueue({{u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}, {u"totalIssued"_s, 2}});
        putToken(1, u"रमेश"_s);
        putToken(2, u"सीता"_s);
    }

    void press(TokenAction action) { Q_EMIT card()->actionPressed(action); }

    std::shared_ptr<Runs> plain = std::make_shared<Runs>();
    std::shared_ptr<Runs> moving = std::make_shared<Runs>();
};

TEST_F(LiveQueueRegisteredActionsTest, APressRunsOnceWhileItsActionRunsAndIsToldTheQueueAsShown)
{
    openAsOwner(u"Clinic"_s);
    ASSERT_TRUE(waitUntil([&] { return card()->isVisibleTo(console); }));
    press(TokenAction::prescription);
    press(TokenAction::prescription);
    settle();
    ASSERT_EQ(plain->requests.size(), 1);
    const TokenActionRequest &request = plain->requests.first();
    EXPECT_EQ(request.address, TokenAddress::of(ownerUid, queueId, 1));
    EXPECT_EQ(request.token.customerName(), Value(u"रमेश"_s));
    EXPECT_EQ(request.intent.day.id(), queueId);
    EXPECT_EQ(request.intent.expected.expectedCurrentToken, 1);
    EXPECT_EQ(request.intent.expected.expectedRevision, 1);
    EXPECT_EQ(request.intent.expected.actorTag, u"Owner"_s);
    EXPECT_EQ(request.role, u"owner"_s);
    EXPECT_TRUE(request.access.allowed());
    EXPECT_EQ(request.parent, console);
    EXPECT_TRUE(request.isCurrent());
    // A plain action leaves the queue to the console.
    EXPECT_FALSE(console->queueBusy());

    plain->pending->complete(TokenActionOutcome {});
    settle();
    press(TokenAction::prescription);
    settle();
    EXPECT_EQ(plain->requests.size(), 2);
    plain->pending->complete(TokenActionOutcome {});
    settle();

    // Once the console is gone, a run still under way is told so.
    const std::function<bool()> isCurrent = plain->requests.last().isCurrent;
    press(TokenAction::prescription);
    settle();
    ASSERT_EQ(plain->requests.size(), 3);
    gate->navigator()->pop();
    ASSERT_TRUE(waitUntil([&] { return console.isNull(); }));
    EXPECT_FALSE(plain->requests.last().isCurrent());
    plain->pending->complete(TokenActionOutcome {});
    settle();
}

TEST_F(LiveQueueRegisteredActionsTest, AnActionThatMovesTheQueueHoldsItAndItsCallIsAnnounced)
{
    openAsOwner(u"Clinic"_s);
    ASSERT_TRUE(waitUntil([&] { return card()->isVisibleTo(console) && !console->queueBusy(); }));
    press(TokenAction::testOrder);
    EXPECT_TRUE(console->queueBusy());
    EXPECT_TRUE(console->orderingTests());
    press(TokenAction::testOrder);
    settle();
    EXPECT_EQ(moving->requests.size(), 1);
    EXPECT_TRUE(console->queueBusy());

    const int plays = spoken->plays;
    moving->pending->complete(
        TokenActionOutcome {.called = TokenDocument::fromMap(token(2, u"सीता"_s))});
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    EXPECT_FALSE(console->orderingTests());
    if (announcementSessionSpeaks(clock)) {
        EXPECT_EQ(spoken->plays, plays + 1);
    }
}

TEST_F(LiveQueueRegisteredActionsTest, StaffPressesReachOnlyTheActionsThatAreNotTheOwners)
{
    openAsStaff(u"Clinic"_s, true);
    ASSERT_TRUE(waitUntil([&] { return card()->isVisibleTo(console) && !console->queueBusy(); }));
    press(TokenAction::testOrder);
    settle();
    EXPECT_TRUE(moving->requests.isEmpty());
    EXPECT_FALSE(console->queueBusy());

    press(TokenAction::prescription);
    settle();
    ASSERT_EQ(plain->requests.size(), 1);
    EXPECT_EQ(plain->requests.first().intent.expected.actorTag, u"Staff"_s);
    EXPECT_EQ(plain->requests.first().role, u"staff"_s);
    plain->pending->complete(TokenActionOutcome {});
    settle();
}

} // namespace
} // namespace parvelo::live_queue_registered_actions_test
