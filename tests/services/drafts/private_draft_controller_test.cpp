/*
 * Runs the draft controller on a real draft store, with in-memory secure storage and a hand-moved
 * clock beneath it, and checks what gets stored, what the controller reports and when it notifies.
 * The controllers of a test share the fixture's store, clock, access flag and notification
 * counter. The usual path is to load, record form data, advance the clock and wait for the store
 * to go idle. Both last steps are needed: the clock only starts the delayed write, which then ends
 * asynchronously.
 */
#include "services/drafts/private_draft_controller.h"

#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/fakes/gated_secure_storage.h"
#include "support/fakes/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::private_draft_controller_test {
namespace {

using namespace test;

const Timestamp kNow = *Timestamp::fromIso8601(u"2026-01-05T04:30:00Z"_s);
const PrivateDraftScope kScope(u"u1"_s, u"b1"_s, u"prescription"_s, u"b1_2026-01-05/3/p1"_s, 2);
// The form's untouched state. Recording data equal to it means there is no draft, so the stored
// one is removed instead of being overwritten.
const ValueMap kBaseline {{u"medicines"_s, ValueList {}}, {u"search"_s, u""_s}};

ValueMap typed(const QString &search)
{
    return {{u"medicines"_s, ValueList {}}, {u"search"_s, search}};
}

class PrivateDraftControllerTest : public testing::Test
{
protected:
    // The access callback reads mayContinue through this at the time of the call, so a test can
    // withdraw access from a controller that already exists. The controller must not outlive the
    // fixture, whose members it uses.
    std::unique_ptr<PrivateDraftController> make(const PrivateDraftScope &scope = kScope)
    {
        auto controller = std::make_unique<PrivateDraftController>(
            kBaseline, [this] { return mayContinue; }, scope, store, clock);
        QObject::connect(controller.get(), &PrivateDraftController::changed,
                         [this] { ++notifications; });
        return controller;
    }
    /// A controller that has looked its draft up.
    std::unique_ptr<PrivateDraftController> loaded(const PrivateDraftScope &scope = kScope)
    {
        auto controller = make(scope);
        runTask(controller->load());
        return controller;
    }

    // Seeds a draft through memory(), beneath the counting layer, so writeCount() stays 0 and
    // later counts show only the controller's own writes.
    void put(const PrivateDraftScope &scope, const ValueMap &data)
    {
        const PrivateDraftRecord record(data, scope, kNow - 1h);
        runTask(storage.memory().write(scope.key(), QString::fromUtf8(record.toJson())));
    }
    // Gives nullopt when the key has no entry, which lets a test tell a deleted draft from one
    // holding empty data.
    std::optional<Value> storedData(const PrivateDraftScope &scope = kScope) const
    {
        const auto found = storage.memoryEntries().find(scope.key());
        if (found == storage.memoryEntries().end())
            return std::nullopt;
        return Value(PrivateDraftRecord::decode(found->second).data());
    }
    /// Lets the debounce run out and the write it starts end.
    void debounce()
    {
        clock.advance(PrivateDraftController::debounce);
        idle();
    }
    void idle() { runTask(store.whenIdle()); }
    void failStore(bool fail = true)
    {
        // The failure stays set until failStore(false), so it hits each storage access in between
        // and not just the next one.
        storage.memory().setFailure(fail ? std::optional(SecureStorageError::Kind::Unavailable)
                                         : std::nullopt);
    }

    // The store is built from the clock and the storage, so both must be declared above it.
    // Members are destroyed in reverse order, which ends the store first.
    ManualClock clock {kNow};
    GatedSecureStorage storage;
    PrivateDraftStore store {storage, clock};
    bool mayContinue = true;
    int notifications = 0;
};

TEST_F(PrivateDraftControllerTest, OnlyTheLastChangeIsWrittenAfterTheDebounce)
{
    const auto controller = loaded();
    EXPECT_FALSE(controller->loading());
    EXPECT_FALSE(controller->pending());
    // Taken after loading, so that only notifications caused by the later steps are compared.
    const int afterLoad = notifications;

    controller->record(typed(u"P"_s));
    clock.advance(300ms);
    controller->record(typed(u"Pa"_s));
    controller->record(typed(u"Pa"_s)); // unchanged: no work
    // The change at 300 ms restarts the wait. At 300 + 599 = 899 ms after the first record nothing
    // is written yet, though the first change alone would have been due at 600 ms. One more
    // millisecond completes the second wait.
    clock.advance(599ms);
    idle();
    EXPECT_EQ(storage.writeCount(), 0);
    EXPECT_EQ(notifications, afterLoad) << "record itself tells nobody";

    clock.advance(1ms);
    idle();
    EXPECT_EQ(storage.writeCount(), 1);
    EXPECT_EQ(storedData(), Value(typed(u"Pa"_s)));
    EXPECT_TRUE(controller->stored());
    EXPECT_EQ(notifications, afterLoad + 1);
}

TEST_F(PrivateDraftControllerTest, TypingAndDeletingWithinTheDebounceRemovesTheStoredDraft)
{
    const auto controller = loaded();
    controller->record(typed(u"P"_s));
    debounce();
    ASSERT_TRUE(storedData());

    controller->record(typed(u"Pa"_s));
    controller->record(kBaseline);
    // The clock has not moved since the last record, so the removal happens at once and does not
    // wait for the debounce.
    idle();
    EXPECT_FALSE(storedData());
    EXPECT_FALSE(controller->stored());
    // A timer left over from "Pa" would fire within this second and bring the draft back. The
    // count staying at 1 shows that returning to the baseline cancelled it.
    clock.advance(1s);
    idle();
    EXPECT_EQ(storage.writeCount(), 1) << "only the first draft was ever written";
}

TEST_F(PrivateDraftControllerTest, ADraftAtTheCurrentRevisionIsOfferedAndRestored)
{
    put(kScope, typed(u"Amox"_s));
    const auto controller = make();
    EXPECT_TRUE(controller->loading());
    runTask(controller->load());
    ASSERT_TRUE(controller->hasRestoreOffer());
    EXPECT_FALSE(controller->hasConflict());

    // While the decision is open nothing is recorded or written.
    controller->record(typed(u"other"_s));
    // flush() writes waiting data without the debounce, so the zero count below cannot be put down
    // to the clock standing still.
    runTask(controller->flush());
    EXPECT_EQ(storage.writeCount(), 0);

    EXPECT_EQ(controller->restore(), std::optional(typed(u"Amox"_s)));
    EXPECT_FALSE(controller->pending());
    // Restoring hands the data to the form but leaves the entry in storage, so a form closed right
    // afterwards still has its draft.
    EXPECT_TRUE(controller->stored());
    // The form putting the restored data back into its fields is no change.
    controller->record(typed(u"Amox"_s));
    debounce();
    EXPECT_EQ(storage.writeCount(), 0);
    EXPECT_FALSE(controller->restore()) << "offered once";
}

TEST_F(PrivateDraftControllerTest, AConflictIsNeverRestoredAndCanBeSetAsideOrDeleted)
{
    // Same record, but revision 1 against the controller's 2. That difference alone turns an offer
    // into a conflict.
    const PrivateDraftScope older = kScope.withRevision(1);
    put(older, typed(u"old"_s));
    {
        const auto controller = loaded();
        ASSERT_TRUE(controller->hasConflict());
        EXPECT_FALSE(controller->restore());
        // Closes the decision for this controller only. The old entry keeps its own key, so new
        // data goes under revision 2 beside it.
        controller->keepConflictAndContinue();
        EXPECT_FALSE(controller->pending());

        controller->record(typed(u"new"_s));
        debounce();
        EXPECT_EQ(storedData(kScope), Value(typed(u"new"_s)));
        EXPECT_EQ(storedData(older), Value(typed(u"old"_s))) << "set aside, not deleted";
        // With the conflict set aside, discard() deletes the draft of the controller's own scope
        // and leaves revision 1 stored, which is why the next controller meets the conflict again.
        runTask(controller->discard());
        EXPECT_FALSE(storedData(kScope));
    }
    const auto reopened = loaded();
    ASSERT_TRUE(reopened->hasConflict()) << "offered again at the next opening";
    // While a conflict is open, discard() aims at the conflicting entry instead, whose key carries
    // revision 1.
    runTask(reopened->discard());
    EXPECT_FALSE(storedData(older)) << "deleted under its own revision";
    EXPECT_FALSE(reopened->pending());
}

TEST_F(PrivateDraftControllerTest, StoreFailuresGiveTheirMessagesAndTheFormGoesOn)
{
    // An unreadable store: no drafting while the form stays open.
    failStore();
    const auto unavailable = loaded();
    EXPECT_TRUE(unavailable->storeUnavailable());
    EXPECT_EQ(unavailable->message(), PrivateDraftController::loadFailedMessage.toString());
    failStore(false);
    // The store works again by now, but the failed load decided the matter for this controller:
    // what it is given is dropped.
    unavailable->record(typed(u"x"_s));
    debounce();
    EXPECT_EQ(storage.writeCount(), 0);

    // An empty document id makes the scope invalid. load() turns that error into the same message
    // instead of letting it reach the form.
    const PrivateDraftScope invalid(u"u1"_s, u"b1"_s, u"prescription"_s, QString(), 2);
    EXPECT_EQ(loaded(invalid)->message(), PrivateDraftController::loadFailedMessage.toString());

    // A failed write is not retried; the next change writes again and clears the message.
    const auto controller = loaded();
    failStore();
    controller->record(typed(u"a"_s));
    debounce();
    EXPECT_EQ(controller->message(), PrivateDraftController::flushFailedMessage.toString());
    failStore(false);
    // The failed write used up the waiting "a", so flush() finds nothing to write even though
    // storage has recovered.
    runTask(controller->flush());
    EXPECT_FALSE(storedData());
    controller->record(typed(u"ab"_s));
    debounce();
    EXPECT_EQ(storedData(), Value(typed(u"ab"_s)));
    EXPECT_FALSE(controller->message());

    // Too large is the same failure for the user.
    controller->record(typed(QString(70000, u'x')));
    // 70000 characters exceed the store's limit of 65536 bytes. The size is checked before
    // writing, so the earlier draft survives.
    debounce();
    EXPECT_EQ(controller->message(), PrivateDraftController::flushFailedMessage.toString());
    EXPECT_EQ(storedData(), Value(typed(u"ab"_s)));

    // A delete that fails keeps the decision open.
    put(kScope.withRevision(1), typed(u"old"_s));
    const auto conflicted = loaded();
    // Set only after loading, so that the load succeeds and the delete is the step that fails.
    failStore();
    runTask(conflicted->discard());
    EXPECT_EQ(conflicted->message(), PrivateDraftController::discardFailedMessage.toString());
    EXPECT_TRUE(conflicted->pending());
}

TEST_F(PrivateDraftControllerTest, CompletingWithARevisionDraftsAgainstIt)
{
    const auto controller = loaded();
    controller->record(typed(u"Amox"_s));
    debounce();
    const ValueMap saved = typed(u"Amox"_s);
    // Removes the revision 2 draft, moves the scope to revision 3 and makes the saved data the new
    // baseline, all in the same controller.
    runTask(controller->complete({.nextRevision = 3, .baseline = saved}));

    EXPECT_FALSE(storedData(kScope)) << "the old revision's draft is gone";
    EXPECT_EQ(controller->scope(), kScope.withRevision(3));
    EXPECT_FALSE(controller->stored());
    EXPECT_TRUE(controller->active());
    // Against the old baseline this would count as a change and be written. The single write
    // counted below is the one made before completing.
    controller->record(saved);
    debounce();
    EXPECT_EQ(storage.writeCount(), 1) << "the saved data is the new baseline";
    controller->record(typed(u"Amox, Para"_s));
    debounce();
    EXPECT_EQ(storedData(kScope.withRevision(3)), Value(typed(u"Amox, Para"_s)));
}

TEST_F(PrivateDraftControllerTest, CompletingWithoutARevisionEndsDrafting)
{
    const auto controller = loaded();
    controller->record(typed(u"a"_s));
    // "a" is still inside its debounce here, so completing has to drop waiting data as well as
    // delete. The delete fails, yet drafting ends all the same.
    failStore();
    runTask(controller->complete());
    EXPECT_EQ(controller->message(), PrivateDraftController::cleanupFailedMessage.toString());
    failStore(false);
    EXPECT_FALSE(controller->active());
    controller->record(typed(u"ab"_s));
    debounce();
    runTask(controller->flush());
    EXPECT_EQ(storage.writeCount(), 0) << "the waiting data went with the main save";
}

TEST_F(PrivateDraftControllerTest, DisposeWritesWaitingDataUnlessTheMainSaveCompleted)
{
    {
        auto controller = loaded();
        controller->record(typed(u"last edit"_s));
        const int before = notifications;
        // The clock is not advanced, so dispose() itself must start the write of the waiting data.
        controller->dispose();
        idle();
        EXPECT_EQ(storedData(), Value(typed(u"last edit"_s)));
        EXPECT_EQ(notifications, before) << "nobody is told after dispose";
    }
    {
        // Destroying a controller disposes it.
        const PrivateDraftScope other(u"u1"_s, u"b1"_s, u"staff_booking"_s, u"Clinic_vip"_s, 0);
        auto controller = loaded(other);
        controller->record(typed(u"closing"_s));
        // The controller is gone before the write ends. The store carries the write on, and idle()
        // waits on the store alone.
        controller.reset();
        idle();
        EXPECT_EQ(storedData(other), Value(typed(u"closing"_s)));
    }
    const PrivateDraftScope saved(u"u1"_s, u"b1"_s, u"staff_booking"_s, u"Clinic_walkIn"_s, 0);
    auto completed = loaded(saved);
    completed->record(typed(u"saved by the form"_s));
    runTask(completed->complete());
    // Completing already dropped the waiting data. Were it written here, a draft of something
    // already saved would be offered at the next opening.
    completed->dispose();
    idle();
    EXPECT_FALSE(storedData(saved));
}

TEST_F(PrivateDraftControllerTest, AFormThatLostAccessIsLeftAlone)
{
    put(kScope, typed(u"Amox"_s));
    mayContinue = false;
    const auto controller = loaded();
    EXPECT_FALSE(controller->loading());
    EXPECT_FALSE(controller->pending()) << "the found draft is not applied";
    controller->record(typed(u"x"_s));
    runTask(controller->discard());
    runTask(controller->flush());
    EXPECT_EQ(storage.writeCount(), 0);
    EXPECT_TRUE(storedData()) << "nothing deleted either";

    // Access lost while a write is under way: its result is not applied.
    mayContinue = true;
    // Clears the seeded draft, since an open restore offer would keep the record below from being
    // taken.
    runTask(storage.memory().remove(kScope.key()));
    const auto writing = loaded();
    storage.close();
    writing->record(typed(u"y"_s));
    const auto flushing = startTask(writing->flush());
    // Lets the flush reach the closed gate before access is withdrawn. In the other order the
    // write might never start, and the case of a late result would go untested.
    settle();
    mayContinue = false;
    const int before = notifications;
    storage.open();
    ASSERT_TRUE(waitUntil([&] { return flushing->done(); }));
    EXPECT_FALSE(writing->stored());
    EXPECT_EQ(notifications, before);
}

TEST_F(PrivateDraftControllerTest, AControllerDestroyedWhileLoadingIsNotTouchedAfterwards)
{
    storage.close();
    auto controller = make();
    const auto loading = startTask(controller->load());
    settle();
    // Destroys the controller while its load is suspended at the gate. Opening the gate resumes
    // the load, which must notice this and end without an error.
    controller.reset();
    storage.open();
    ASSERT_TRUE(waitUntil([&] { return loading->done(); }));
    EXPECT_FALSE(loading->error());
}

} // namespace
} // namespace parvelo::private_draft_controller_test
