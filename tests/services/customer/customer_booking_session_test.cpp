// The customer's booking history over a scripted page reader and a recording receipts file:
// the first page's merge with the bookings handed over meanwhile, older pages, loads that
// overtake each other, the file's newest receipts, and a session that was let go.

#include "services/customer/customer_booking_session.h"

#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "services/customer/customer_receipt_storage.h"
#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/thrown_message.h"

#include <QDate>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::customer_booking_session_test {
namespace {

using test::startTask;
using test::thrownMessage;
using Receipts = QList<CustomerBookingReceipt>;

const QString kUid = u"customer-1"_s;
const QString kOtherUid = u"customer-2"_s;
// The session refuses a whole first page with this message when one of its receipts is invalid or
// another account's. The same receipts in an older page give kBadPage instead, so the two must not
// be merged.
const QString kIdentity = u"Invalid booking history identity."_s;
const QString kBadPage = u"Invalid booking history page."_s;
const QString kForeign = u"This receipt belongs to a different sign-in session."_s;

// Every receipt lies in May 2026, so the day alone decides which is newer. Two calls with the same
// day, token number and business give one key even when the names differ, and the tests use the
// name to tell which copy won.
CustomerBookingReceipt receipt(int day, qint64 tokenNumber, const QString &business = u"b1"_s,
                               const QString &name = u"Clinic"_s, const QString &uid = kUid)
{
    return CustomerBookingReceipt(uid, business, name, QDate(2026, 5, day), tokenNumber);
}

// The order is kept, so comparing two key lists checks the sorting as well as the content.
QStringList keysOf(const Receipts &receipts)
{
    QStringList keys;
    for (const CustomerBookingReceipt &r : receipts)
        keys.append(r.key());
    return keys;
}

// Goes through receipt() so that no test spells out the format of a key.
QString key(int day, qint64 tokenNumber, const QString &business = u"b1"_s)
{
    return receipt(day, tokenNumber, business).key();
}

// Gives a text for a missing error and for one of another type too, so a wrong outcome shows up as
// a readable mismatch in EXPECT_EQ.
QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return u"<none>"_s;
    return readFailure<UserFacingError>(error, [](const UserFacingError &e) { return e.message(); })
        .value_or(u"<not a user-facing error>"_s);
}

/// The cloud history as a test answers it: every read waits until the test answers or fails
/// that call.
class ScriptedHistory
{
public:
    // The lambda holds the state by shared pointer, so a session may call it after this object is
    // gone. It is not a coroutine itself: it passes the state on as a parameter of read(), whose
    // frame then keeps it alive while the read waits.
    CustomerBookingSession::PageReader reader() const
    {
        return [state = _state](std::optional<QString> cursor) {
            return read(state, std::move(cursor));
        };
    }

    int calls() const { return int(_state->cursors.size()); }
    std::optional<QString> cursor(int call) const { return _state->cursors.at(call); }

    void answer(int call, Receipts receipts, std::optional<QString> nextCursor = std::nullopt)
    {
        // Completes the vector's copy of the completion while read() awaits its own; the copies
        // share one outcome. A call that was not made yet has no entry, and at() throws for it.
        _state->answers.at(size_t(call))
            .complete(CloudBookingPage {std::move(receipts), std::move(nextCursor)});
    }
    /// Fails every call not answered yet.
    void failAll()
    {
        for (Completion<CloudBookingPage> &answer : _state->answers)
            answer.fail(std::make_exception_ptr(StateError(u"The test has ended."_s)));
    }
    void fail(int call, const QString &message)
    {
        // The message comes back through the session's error(), which is how the failure cases
        // recognise it.
        _state->answers.at(size_t(call))
            .fail(std::make_exception_ptr(SecureApiException(message, u"unavailable"_s)));
    }

private:
    // The two lists grow together: entry n of each belongs to the n-th read, counted from 0. That
    // index is the call number used throughout the tests.
    struct State
    {
        QList<std::optional<QString>> cursors;
        std::vector<Completion<CloudBookingPage>> answers;
    };

    static QCoro::Task<CloudBookingPage> read(std::shared_ptr<State> state,
                                              std::optional<QString> cursor)
    {
        // Nothing suspends between this append and the push_back below. Once a test sees calls()
        // go up, the completion it wants to answer is there as well.
        state->cursors.append(std::move(cursor));
        // A local handle, because a later read can make the vector reallocate and would leave a
        // reference into it dangling while this one waits.
        const Completion<CloudBookingPage> answer;
        state->answers.push_back(answer);
        const std::optional<CloudBookingPage> page = co_await answer;
        // value() throws if the wait ended without a page, so an empty result cannot pass for an
        // answer.
        co_return page.value();
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

/// A receipts file that records every save and can hold or fail it.
class RecordingReceiptStorage final : public CustomerReceiptStorage
{
public:
    struct Save
    {
        QString uid;
        Receipts receipts;
    };

    QList<Save> saves;
    // Counted once the gate has opened and before a failure is thrown, so a failed save counts as
    // ended too.
    int savesEnded = 0;
    std::exception_ptr failure;

    // Puts a fresh, open-ended gate in place for the saves to come. A save that has already taken
    // the earlier gate is not touched.
    void hold() { _gate = Completion<> {}; }
    void release() { _gate.complete(); }

    QCoro::Task<QList<CustomerBookingReceipt>> load(QString) override { co_return Receipts {}; }
    QCoro::Task<void> save(QString uid, QList<CustomerBookingReceipt> receipts) override
    {
        // Recorded before the wait, so a test can see that a save has begun while it is still
        // held.
        saves.append({std::move(uid), std::move(receipts)});
        // The save waits on the gate that was current when it began. Awaiting the member directly
        // would tie it to an object that hold() may assign anew in the meantime.
        const Completion<> gate = _gate;
        co_await gate;
        ++savesEnded;
        if (failure)
            std::rethrow_exception(failure);
    }

    // The gate starts out open, so saves run straight through unless a test calls hold().
    RecordingReceiptStorage() { _gate.complete(); }

private:
    Completion<> _gate;
};

class BookingSessionTest : public testing::Test
{
protected:
    // A test that needs another reader replaces this session through makeSession().
    void SetUp() override { session = makeSession(history.reader()); }
    // A read or save left waiting would keep its coroutines for ever.
    void TearDown() override
    {
        // The held saves are let go first and the reads failed next, since a load can be waiting
        // for either; only then can waitForLoads() succeed. Some tests leave their last read
        // unanswered and count on this.
        storage->release();
        history.failAll();
        waitForLoads();
    }

    std::unique_ptr<CustomerBookingSession> makeSession(CustomerBookingSession::PageReader reader)
    {
        auto made = std::make_unique<CustomerBookingSession>(kUid, std::move(reader), storage);
        // The session is also the context object, so the connection ends with it. The lambda
        // counts into the fixture, whichever session is in use.
        QObject::connect(made.get(), &CustomerBookingSession::changed, made.get(),
                         [this] { ++notified; });
        return made;
    }

    /// Starts a first-page load and waits until its page is asked for; gives the call's index.
    int startLoad()
    {
        // Read before the start, because the page may be asked for before startTask() returns. The
        // wait then expects exactly one more read, so call this only when no first page is
        // running: retry() would wait for that one and ask for nothing.
        const int call = history.calls();
        loads.push_back(startTask(session->retry()));
        EXPECT_TRUE(test::waitUntil([&] { return history.calls() == call + 1; }));
        return call;
    }
    /// Starts an older page's load and waits until it is asked for.
    int startLoadMore()
    {
        const int call = history.calls();
        // Suits only a session that can read on: a loadMore() that declines asks for no page, and
        // the wait below would fail. Tests of that case run loadMore() directly.
        loads.push_back(startTask(session->loadMore()));
        EXPECT_TRUE(test::waitUntil([&] { return history.calls() == call + 1; }));
        return call;
    }
    void waitForLoads()
    {
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto &load : loads) {
                if (!load->done())
                    return false;
            }
            return true;
        }));
        // Emptying the list restarts its numbering: loads[0] is the first load started after the
        // latest wait.
        loads.clear();
    }
    /// A whole first-page load answered with `receipts`.
    void loadFirstPage(Receipts receipts, std::optional<QString> nextCursor = std::nullopt)
    {
        history.answer(startLoad(), std::move(receipts), std::move(nextCursor));
        waitForLoads();
    }

    ScriptedHistory history;
    std::shared_ptr<RecordingReceiptStorage> storage = std::make_shared<RecordingReceiptStorage>();
    // Declared before the session and so destroyed after it, which keeps the counter valid for as
    // long as the session can signal.
    int notified = 0;
    std::unique_ptr<CustomerBookingSession> session;
    std::vector<std::shared_ptr<TaskProbe<void>>> loads;
};

// ---- The first page

TEST_F(BookingSessionTest, AFirstPageIsSortedSavedAndToldOnceTheSaveHasEnded)
{
    EXPECT_FALSE(session->loaded());
    // Holding the save separates the moment the page has been merged from the moment listeners
    // hear of it.
    storage->hold();
    const int call = startLoad();
    EXPECT_EQ(history.cursor(call), std::nullopt);
    // Five receipts give four rows: day 5 with token 2 comes twice and is shown once. Within day
    // 3, token 9 goes before token 1, although they belong to different businesses.
    history.answer(call,
                   {receipt(3, 1), receipt(5, 2), receipt(3, 9, u"b2"_s),
                    receipt(5, 2, u"b1"_s, u"Renamed"_s), receipt(4, 7)},
                   u"c1"_s);
    ASSERT_TRUE(test::waitUntil([&] { return storage->saves.size() == 1; }));
    // Lets pending work run, so that a notification sent too early would be counted before the
    // check for 0.
    parvelo::settle();
    EXPECT_EQ(notified, 0);

    storage->release();
    waitForLoads();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(keysOf(session->receipts()),
              (QStringList {key(5, 2), key(4, 7), key(3, 9, u"b2"_s), key(3, 1)}));
    // A later receipt of one key replaces the earlier one.
    EXPECT_EQ(session->receipts().first().businessName(), u"Renamed"_s);
    EXPECT_TRUE(session->loaded());
    EXPECT_TRUE(session->hasMore());
    EXPECT_EQ(session->error(), nullptr);
    EXPECT_EQ(session->loadMoreError(), nullptr);
    EXPECT_EQ(storage->saves[0].uid, kUid);
    EXPECT_EQ(storage->saves[0].receipts, session->receipts());
}

TEST_F(BookingSessionTest, ASaveThatFailsLeavesTheHistoryAsLoaded)
{
    // The failure is thrown at the end of the save, after the page has been accepted. It must not
    // surface as a load error, because the history itself was read correctly.
    storage->failure = std::make_exception_ptr(StateError(u"Disk full."_s));
    loadFirstPage({receipt(3, 1)});
    EXPECT_EQ(storage->savesEnded, 1);
    EXPECT_TRUE(session->loaded());
    EXPECT_EQ(session->error(), nullptr);
    EXPECT_EQ(keysOf(session->receipts()), QStringList {key(3, 1)});
    EXPECT_EQ(notified, 1);
}

TEST_F(BookingSessionTest, TheFileGetsTheNewestTwoHundredAndTheScreenKeepsAll)
{
    Receipts page;
    // The days run from 1 to 25 with ten receipts each. Day 25 has tokens 25, 50 and so on up to
    // 250, so 250 comes first. The newest 200 are days 25 down to 6, and day 6 has tokens 6 to 231
    // in steps of 25, so the last one saved is day 6 with token 6.
    for (int i = 0; i < 250; ++i)
        page.append(receipt(1 + i % 25, 1 + i));
    loadFirstPage(page);

    ASSERT_EQ(session->receipts().size(), 250);
    ASSERT_EQ(storage->saves.size(), 1);
    EXPECT_EQ(storage->saves[0].receipts, session->receipts().first(200));
    // Newest day first, then the highest token number.
    EXPECT_EQ(session->receipts().first().key(), key(25, 250));
    EXPECT_EQ(storage->saves[0].receipts.last().key(), key(6, 6));
}

struct FirstPageFailure
{
    const char *name;
    /// Answers the page read of `call` so that the load fails.
    std::function<void(ScriptedHistory &, int call)> answer;
    QString message;
};

class FirstPageFailureTest : public BookingSessionTest,
                             public testing::WithParamInterface<FirstPageFailure>
{ };

// A failed refresh must cost the customer nothing: list, loaded flag and cursor stay as they were,
// and nothing is written to the file. The second round proves this with a list and cursor to lose,
// the first with none.
TEST_P(FirstPageFailureTest, AFailedFirstPageKeepsTheListAndSetsBothErrors)
{
    // On a fresh session and after a loaded one alike.
    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "after a loaded page" : "first load");
        if (loadedBefore)
            loadFirstPage({receipt(3, 1)}, u"c1"_s);
        const Receipts before = session->receipts();
        const int savesBefore = int(storage->saves.size());
        const int notifiedBefore = notified;

        GetParam().answer(history, startLoad());
        waitForLoads();

        EXPECT_EQ(messageOf(session->error()), GetParam().message);
        EXPECT_EQ(messageOf(session->loadMoreError()), GetParam().message);
        EXPECT_EQ(session->receipts(), before);
        EXPECT_EQ(session->loaded(), loadedBefore);
        // True in the second round because the cursor c1 of the page loaded before survives the
        // failure.
        EXPECT_EQ(session->hasMore(), loadedBefore);
        EXPECT_EQ(storage->saves.size(), savesBefore);
        // A failure is announced as well, exactly once, or the screen would go on showing the load
        // as running.
        EXPECT_EQ(notified, notifiedBefore + 1);
    }
    // A later success clears both.
    loadFirstPage({});
    EXPECT_EQ(session->error(), nullptr);
    EXPECT_EQ(session->loadMoreError(), nullptr);
    EXPECT_FALSE(session->hasMore());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FirstPageFailureTest,
    testing::Values(
        FirstPageFailure {
            "ReadFails",
            [](ScriptedHistory &history, int call) { history.fail(call, u"No connection."_s); },
            u"No connection."_s},
        FirstPageFailure {
            "ReceiptOfAnotherAccount",
            [](ScriptedHistory &history, int call) {
                // The first receipt is a good one. It must not be shown either, as the page is
                // taken whole or not at all.
                history.answer(call, {receipt(4, 1), receipt(4, 2, u"b1"_s, {}, kOtherUid)});
            },
            kIdentity},
        FirstPageFailure {
            "InvalidReceipt",
            [](ScriptedHistory &history, int call) { history.answer(call, {receipt(4, 0)}); },
            kIdentity}),
    test::CaseName());

TEST_F(BookingSessionTest, ARememberedBookingMissingFromARefreshGoesUnlessRememberedDuringIt)
{
    loadFirstPage({receipt(3, 1)});
    // Both of these come before the refresh starts, so the server's answer overrules them: day 4
    // is missing there and disappears, and day 3 with token 1 takes the server's name again.
    session->remember(receipt(4, 1));
    session->remember(receipt(3, 1, u"b1"_s, u"Remembered before"_s));

    const int call = startLoad();
    // These two arrive while the page is being read, so the answer may be older than they are. Day
    // 5 is kept though the server does not list it, and token 2 of day 3 keeps its remembered name
    // over the server's.
    session->remember(receipt(5, 8));
    session->remember(receipt(3, 2, u"b1"_s, u"Remembered during"_s));
    history.answer(call,
                   {receipt(3, 1, u"b1"_s, u"From the server"_s),
                    receipt(3, 2, u"b1"_s, u"From the server"_s)});
    waitForLoads();

    EXPECT_EQ(keysOf(session->receipts()), (QStringList {key(5, 8), key(3, 2), key(3, 1)}));
    EXPECT_EQ(session->receipts()[1].businessName(), u"Remembered during"_s);
    EXPECT_EQ(session->receipts()[2].businessName(), u"From the server"_s);
    // What is saved is what is shown.
    EXPECT_EQ(storage->saves.last().receipts, session->receipts());
}

TEST_F(BookingSessionTest, LoadHandsOutTheRunningLoadAndRetryWaitsForIt)
{
    const int call = startLoad();
    // load() during a running load gives a completion for that same load, so both handles end with
    // the one read.
    const Completion<> first = session->load();
    const Completion<> second = session->load();
    // Not added to the fixture's loads, so waitForLoads() does not cover it and it needs its own
    // wait below.
    const auto retried = startTask(session->retry());
    parvelo::settle();
    EXPECT_EQ(history.calls(), 1);
    EXPECT_FALSE(retried->done());

    history.answer(call, {receipt(3, 1)});
    waitForLoads();
    ASSERT_TRUE(test::waitUntil([&] { return retried->done(); }));
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    // One load with several waiters still notifies once.
    EXPECT_EQ(notified, 1);

    // Once it has ended, the next load reads again.
    startLoad();
    EXPECT_EQ(history.calls(), 2);
}

TEST_F(BookingSessionTest, AReaderThatAnswersAtOnceLeavesNoLoadBehind)
{
    int reads = 0;
    bool throwAtOnce = true;
    // This lambda is a plain function that returns a task. Its throw therefore leaves the call
    // itself, before any task exists, which is a different path from a read that fails while it is
    // awaited.
    session = makeSession([&](std::optional<QString>) -> QCoro::Task<CloudBookingPage> {
        ++reads;
        if (throwAtOnce)
            throw StateError(u"Not now."_s);
        // This coroutine ends without suspending, so the whole load can finish inside the call
        // that starts it. The uid is a parameter because parameters live in the coroutine's frame,
        // while the lambda object is gone after the call.
        return [](QString uid) -> QCoro::Task<CloudBookingPage> {
            co_return CloudBookingPage {{receipt(3, 1, u"b1"_s, u"Clinic"_s, uid)}, std::nullopt};
        }(kUid);
    });

    test::runTask(session->retry());
    EXPECT_EQ(messageOf(session->error()), u"Not now."_s);
    throwAtOnce = false;
    test::runTask(session->retry());
    EXPECT_EQ(session->error(), nullptr);
    test::runTask(session->retry());
    // Three retries, three reads. If a load that ended at once were still remembered as running, a
    // later retry would wait for it and not read.
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(keysOf(session->receipts()), QStringList {key(3, 1)});
}

// ---- Older pages

TEST_F(BookingSessionTest, AnOlderPageIsMergedAndTheSameBookingShowsOnceWithItsData)
{
    loadFirstPage({receipt(5, 1), receipt(4, 3)}, u"c1"_s);
    const int call = startLoadMore();
    EXPECT_EQ(history.cursor(call), u"c1"_s);
    EXPECT_TRUE(session->loadingMore());
    // One notification came from the first page and one from the start of this load, which lets
    // the screen show that it is loading. The end adds the third.
    EXPECT_EQ(notified, 2);

    // Day 4 with token 3 was on the first page already. The merge goes by key, so the row keeps
    // its place and takes the data of the page read last.
    history.answer(call, {receipt(4, 3, u"b1"_s, u"Second page"_s), receipt(2, 6)}, u"c2"_s);
    waitForLoads();
    EXPECT_EQ(keysOf(session->receipts()), (QStringList {key(5, 1), key(4, 3), key(2, 6)}));
    EXPECT_EQ(session->receipts()[1].businessName(), u"Second page"_s);
    EXPECT_FALSE(session->loadingMore());
    EXPECT_TRUE(session->hasMore());
    EXPECT_EQ(notified, 3);

    // An answer without a next cursor marks the end of the history.
    history.answer(startLoadMore(), {receipt(1, 2)});
    waitForLoads();
    EXPECT_FALSE(session->hasMore());
    // Older pages never reach the file.
    EXPECT_EQ(storage->saves.size(), 1);

    // Nothing more to read.
    test::runTask(session->loadMore());
    // One first page and two older ones; the last loadMore() returned without a read.
    EXPECT_EQ(history.calls(), 3);
}

struct OlderPageFailure
{
    const char *name;
    std::function<void(ScriptedHistory &, int call)> answer;
    QString message;
};

class OlderPageFailureTest : public BookingSessionTest,
                             public testing::WithParamInterface<OlderPageFailure>
{ };

// Unlike a failed first page, this sets only the error for older pages. The cursor is not moved
// on, so another try asks for the same page and no bookings are skipped.
TEST_P(OlderPageFailureTest, AFailedOlderPageKeepsTheListAndCursorForAnotherTry)
{
    loadFirstPage({receipt(5, 1)}, u"c1"_s);
    GetParam().answer(history, startLoadMore());
    waitForLoads();

    EXPECT_EQ(messageOf(session->loadMoreError()), GetParam().message);
    EXPECT_EQ(session->error(), nullptr);
    EXPECT_EQ(keysOf(session->receipts()), QStringList {key(5, 1)});
    EXPECT_TRUE(session->hasMore());
    EXPECT_FALSE(session->loadingMore());

    // The same page again; its start clears the failure.
    const int again = startLoadMore();
    EXPECT_EQ(history.cursor(again), u"c1"_s);
    EXPECT_EQ(session->loadMoreError(), nullptr);
    history.answer(again, {receipt(4, 1)});
    waitForLoads();
    EXPECT_EQ(keysOf(session->receipts()), (QStringList {key(5, 1), key(4, 1)}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OlderPageFailureTest,
    testing::Values(OlderPageFailure {"ReadFails",
                                      [](ScriptedHistory &history, int call) {
                                          history.fail(call, u"No connection."_s);
                                      },
                                      u"No connection."_s},
                    OlderPageFailure {"NextCursorRepeatsTheSentOne",
                                      [](ScriptedHistory &history, int call) {
                                          // Accepting a next cursor equal to the one just sent
                                          // would ask for the same page without end. The page is
                                          // refused as a whole, so its receipt is not shown.
                                          history.answer(call, {receipt(4, 1)}, u"c1"_s);
                                      },
                                      kBadPage},
                    OlderPageFailure {"ReceiptOfAnotherAccount",
                                      [](ScriptedHistory &history, int call) {
                                          history.answer(call,
                                                         {receipt(4, 1, u"b1"_s, {}, kOtherUid)},
                                                         u"c2"_s);
                                      },
                                      kBadPage},
                    OlderPageFailure {"InvalidReceipt",
                                      [](ScriptedHistory &history, int call) {
                                          // The slash in the business id is what makes this
                                          // receipt invalid; its other values are accepted
                                          // elsewhere in these tests.
                                          history.answer(call, {receipt(4, 1, u"b/1"_s)}, u"c2"_s);
                                      },
                                      kBadPage}),
    test::CaseName());

TEST_F(BookingSessionTest, AnOlderPageCannotStartWhileAFirstPageOrAnotherOlderPageLoads)
{
    const int first = startLoad();
    // The call has to return while the first page is still unanswered, so it declines and does not
    // queue up behind it.
    test::runTask(session->loadMore());
    history.answer(first, {receipt(5, 1)}, u"c1"_s);
    waitForLoads();
    EXPECT_EQ(history.calls(), 1);

    // A first page that is running, though loaded before.
    const int refresh = startLoad();
    // This time the cursor c1 is there to read on from, so the running refresh is the one thing
    // that stops the older page.
    test::runTask(session->loadMore());
    EXPECT_EQ(history.calls(), 2);
    history.answer(refresh, {receipt(5, 1)}, u"c1"_s);
    waitForLoads();

    const int older = startLoadMore();
    test::runTask(session->loadMore());
    EXPECT_EQ(history.calls(), 3);
    history.answer(older, {});
    waitForLoads();
}

enum class OlderEnds { beforeTheFirstPage, afterTheFirstPage };

struct OvertakenCase
{
    const char *name;
    OlderEnds ends;
    bool olderFails;
};

class OvertakenOlderPageTest : public BookingSessionTest,
                               public testing::WithParamInterface<OvertakenCase>
{ };

// A new first page starts the list over, so an older page asked for before it no longer fits. Its
// answer or failure has to be dropped in either order of arrival.
TEST_P(OvertakenOlderPageTest, AFirstPageStartedDuringAnOlderPageDropsItsAnswer)
{
    loadFirstPage({receipt(5, 1)}, u"c1"_s);
    // The wait in loadFirstPage() cleared the list, so this load is loads[0] and the refresh after
    // it is loads[1].
    const int older = startLoadMore();
    const int first = startLoad();
    const auto answerOlder = [&] {
        if (GetParam().olderFails)
            history.fail(older, u"No connection."_s);
        else
            history.answer(older, {receipt(2, 4)}, u"c2"_s);
    };

    if (GetParam().ends == OlderEnds::beforeTheFirstPage) {
        answerOlder();
        ASSERT_TRUE(test::waitUntil([&] { return loads[0]->done(); }));
        // The first page still runs, and ends the older page's state.
        EXPECT_TRUE(session->loadingMore());
        history.answer(first, {receipt(5, 1), receipt(4, 2)}, u"c9"_s);
    } else {
        history.answer(first, {receipt(5, 1), receipt(4, 2)}, u"c9"_s);
        ASSERT_TRUE(test::waitUntil([&] { return loads[1]->done(); }));
        EXPECT_FALSE(session->loadingMore());
        // Arrives when the refresh has already reset the state. Day 2 must not slip into the new
        // list, nor c2 replace c9, nor the failure appear as an error.
        answerOlder();
    }
    waitForLoads();

    EXPECT_EQ(keysOf(session->receipts()), (QStringList {key(5, 1), key(4, 2)}));
    EXPECT_EQ(session->loadMoreError(), nullptr);
    EXPECT_FALSE(session->loadingMore());
    // The first page's cursor holds; the older page's is gone with its answer.
    EXPECT_EQ(history.cursor(startLoadMore()), u"c9"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OvertakenOlderPageTest,
    testing::Values(
        OvertakenCase {"AnswerBeforeTheFirstPage", OlderEnds::beforeTheFirstPage, false},
        OvertakenCase {"FailureBeforeTheFirstPage", OlderEnds::beforeTheFirstPage, true},
        OvertakenCase {"AnswerAfterTheFirstPage", OlderEnds::afterTheFirstPage, false},
        OvertakenCase {"FailureAfterTheFirstPage", OlderEnds::afterTheFirstPage, true}),
    test::CaseName());

// ---- remember

TEST_F(BookingSessionTest, ARememberedReceiptReplacesItsKeyInPlaceAndIsNotSaved)
{
    loadFirstPage({receipt(5, 1), receipt(3, 1)});
    const int notifiedBefore = notified;
    // Day 4 is sorted in between days 5 and 3 rather than put at the front, and the next call
    // replaces a row instead of adding one.
    session->remember(receipt(4, 2));
    session->remember(receipt(5, 1, u"b1"_s, u"New name"_s));

    EXPECT_EQ(keysOf(session->receipts()), (QStringList {key(5, 1), key(4, 2), key(3, 1)}));
    EXPECT_EQ(session->receipts().first().businessName(), u"New name"_s);
    EXPECT_EQ(notified, notifiedBefore + 2);
    // The one save is the first page's; remember() changes what is shown and leaves the file
    // alone.
    EXPECT_EQ(storage->saves.size(), 1);
}

TEST_F(BookingSessionTest, ARememberedReceiptMustBeValidAndThisAccounts)
{
    loadFirstPage({receipt(5, 1)});
    const int notifiedBefore = notified;
    // Another account, no account, token number 0 and a date in 2019. All four are refused with
    // one message, thrown by the call itself, and leave list and listeners untouched.
    for (const CustomerBookingReceipt &foreign :
         {receipt(4, 1, u"b1"_s, {}, kOtherUid), receipt(4, 1, u"b1"_s, {}, QString()),
          receipt(4, 0), CustomerBookingReceipt(kUid, u"b1"_s, {}, QDate(2019, 12, 31), 1)}) {
        SCOPED_TRACE(foreign.key().toStdString());
        EXPECT_EQ(thrownMessage<StateError>([&] { session->remember(foreign); }), kForeign);
    }
    EXPECT_EQ(keysOf(session->receipts()), QStringList {key(5, 1)});
    EXPECT_EQ(notified, notifiedBefore);
}

// ---- The end of a session

enum class Running { firstPage, olderPage };

struct DisposedCase
{
    const char *name;
    Running running;
    bool fails;
};

class DisposedSessionTest : public BookingSessionTest,
                            public testing::WithParamInterface<DisposedCase>
{ };

TEST_P(DisposedSessionTest, ADisposedSessionTellsNobodyWhateverItsLoadsReturn)
{
    loadFirstPage({receipt(5, 1)}, u"c1"_s);
    const Receipts before = session->receipts();
    const int call = GetParam().running == Running::firstPage ? startLoad() : startLoadMore();
    // Taken after the start, because starting an older page notifies by itself and that must not
    // count against the disposed session.
    const int notifiedAtStart = notified;

    // Disposed while the read is waiting, so the load still has to run to its end and its waiters
    // have to be freed, without a trace in the session's state.
    session->dispose();
    if (GetParam().fails)
        history.fail(call, u"No connection."_s);
    else
        history.answer(call, {receipt(6, 1)}, u"c2"_s);
    waitForLoads();

    EXPECT_EQ(notified, notifiedAtStart);
    EXPECT_EQ(session->receipts(), before);
    EXPECT_EQ(session->error(), nullptr);
    EXPECT_EQ(session->loadMoreError(), nullptr);
    EXPECT_EQ(storage->saves.size(), 1);
    // Nor does anything later.
    test::runTask(session->loadMore());
    EXPECT_EQ(notified, notifiedAtStart);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, DisposedSessionTest,
    testing::Values(DisposedCase {"FirstPageAnswers", Running::firstPage, false},
                    DisposedCase {"FirstPageFails", Running::firstPage, true},
                    DisposedCase {"OlderPageAnswers", Running::olderPage, false},
                    DisposedCase {"OlderPageFails", Running::olderPage, true}),
    test::CaseName());

TEST_F(BookingSessionTest, ASessionDeletedDuringALoadStillEndsItsWaiters)
{
    // Keeps the load waiting inside its save, so the session can be deleted at a point where its
    // coroutine still has work to resume.
    storage->hold();
    const int first = startLoad();
    const Completion<> running = session->load();
    history.answer(first, {receipt(5, 1)}, u"c1"_s);
    ASSERT_TRUE(test::waitUntil([&] { return storage->saves.size() == 1; }));
    // The rest of the load now runs without its session. The storage is shared with the fixture
    // and outlives it, and the completion handed out earlier must still be completed or its
    // waiters would hang.
    session.reset();
    storage->release();
    waitForLoads();
    EXPECT_TRUE(running.isDone());
    EXPECT_EQ(storage->savesEnded, 1);
}

} // namespace
} // namespace parvelo::customer_booking_session_test
