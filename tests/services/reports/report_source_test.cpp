/*
 * Runs ReportSource::load against documents seeded in a SQLite server and checks the rows,
 * progress, warnings, request counts or the failure that comes out. Requests pass from Firestore
 * through CountingServer, a hooked server and a server that can hold answers back, and last reach
 * sqlite, so a case can count, alter or stall them. One parameterised test takes a row of kCases
 * through arrange, load, during, wait and verify, with the fixture as the state its hooks share.
 * Time stands still unless a case moves the ManualClock. Smaller tests call the scope and version
 * checks directly.
 */
#include "services/reports/report_source.h"

#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/silent_document_server.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payment_ledger_documents.h"
#include "support/fixtures/queue_store_fixture.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::report_source_test {
namespace {

using test::fields;
using test::with;

// The same id is the caller's identity, the name of the profile document under users/ and the
// prefix of the queue ids, so the fixture depends on these three agreeing.
const QString kOwner = u"owner-1"_s;
const QDate kFirstDay(2026, 1, 1);

/// Counts the requests that reach the server and how many are in flight at once. Each answer
/// waits one turn of the event loop, so requests made together are seen together.
class CountingServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Goes up when a request starts and down when its answer or error has come back, so a held
    // request keeps it raised. TearDown waits for it to return to 0.
    int inFlight = 0;
    // The highest value inFlight has reached; it is never lowered, so a case can read it after the
    // load has ended.
    int mostInFlight = 0;
    // Counts batchGet calls, not documents: a call with several paths adds one.
    int reads = 0;
    int queries = 0;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        ++reads;
        // The inner request is made first, while the arguments are evaluated; counted() holds back
        // its answer, not the request itself.
        return counted(this, inner()->batchGet(std::move(caller), std::move(paths)));
    }
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        ++queries;
        return counted(this, inner()->runQuery(std::move(caller), std::move(query)));
    }

private:
    // Counts a request from its call to its answer. The count goes up before the first suspension,
    // so calls made in one turn add up before any of them comes back: three together take inFlight
    // through 1, 2 and 3, and mostInFlight stays at 3.
    template<typename T>
    static QCoro::Task<T> counted(CountingServer *self, QCoro::Task<T> call)
    {
        ++self->inFlight;
        self->mostInFlight = std::max(self->mostInFlight, self->inFlight);
        // The lambda below completes its own copy of turn, so this relies on copies of a
        // Completion sharing one state.
        Completion<> turn;
        // The queued connection makes the lambda run in a later pass of the event loop. A direct
        // call would complete turn at once, and requests could finish before their neighbours had
        // started.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [turn]() mutable { turn.complete(); },
            Qt::QueuedConnection);
        co_await turn;
        std::exception_ptr error;
        std::optional<T> answer;
        // The error is kept rather than let through, so that inFlight also goes down when the
        // request fails. Otherwise one failed request would make TearDown wait in vain.
        try {
            answer.emplace(co_await call);
        } catch (...) {
            error = std::current_exception();
        }
        --self->inFlight;
        if (error)
            std::rethrow_exception(error);
        // An answer is present here, because the one way past the try block without it sets error,
        // which has just been rethrown.
        co_return std::move(*answer);
    }
};

// Declared ahead because the hooks of SourceCase take the fixture, while the fixture is itself
// parameterised by SourceCase.
class ReportSourceTest;

// One row of the table. The test calls arrange and verify without a check, so a row must set both;
// during is the one hook that may stay empty.
struct SourceCase
{
    const char *name;
    /// Days of the period from kFirstDay.
    int days;
    /// Seeds documents and sets hooks before the load starts.
    std::function<void(ReportSourceTest &)> arrange;
    /// Runs while the load is under way (cancels, moves the clock); none: waits for the end.
    std::function<void(ReportSourceTest &)> during;
    // Runs once the load has ended, well or badly. It is not reached when during failed fatally or
    // the load outlasted the final wait.
    std::function<void(ReportSourceTest &)> verify;
};

// Builds a new chain of servers and a new store for each case and gathers what the load reports.
// The members are public because the hooks in kCases are plain lambdas, not members of the class.
class ReportSourceTest : public test::SqliteServerTest,
                         public testing::WithParamInterface<SourceCase>
{
public:
    using SqliteServerTest::put;

    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // looked for here before sqlite is used.
        if (HasFatalFailure())
            return;
        // The chain is built from the inside out. CountingServer ends up outermost, so it also
        // counts requests that are held or hooked further in.
        silent = std::make_shared<test::SilentServer>(sqlite);
        // Requests pass straight through unless a case calls hold().
        silent->release();
        hooked = std::make_shared<test::HookedDocumentServer>(silent);
        counting = std::make_shared<CountingServer>(hooked);
        store = std::make_unique<Firestore>(counting, CallerIdentity {kOwner, {}});
        // The fee is in rupees and the report counts in paise, so an unbilled completed token is
        // valued at 300 × 100 = 30000.
        put(u"users/"_s + kOwner, fields({{u"role"_s, "owner"}, {u"consultationFee"_s, 300}}));
    }
    // The order matters: cancelling ends the load, releasing lets held requests answer, and the
    // store is terminated only after both have come to rest.
    void TearDown() override
    {
        // A load that a failed check left running must end before the clock and store go.
        cancellation.cancel();
        silent->release();
        // A finished probe is not enough. A cancelled load ends while its request is still held,
        // so the requests in flight are awaited as well.
        EXPECT_TRUE(
            test::waitUntil([&] { return (!probe || probe->done()) && counting->inFlight == 0; }));
        settle();
        // A hook set by a case refers to this fixture, so it is dropped before the members go.
        hooked->afterQuery = {};
        test::runTask(store->terminate());
    }

    static QString dayKey(int day) { return queueDateKey(kFirstDay.addDays(day)); }
    // Joins owner and day with an underscore, the form that the scope test below spells out as
    // owner-1_2026-01-01.
    static QString queueId(int day) { return kOwner + u'_' + dayKey(day); }

    // A queue that passes the scope check and has the fields the version check compares; changes
    // replaces or adds fields. totalIssued stays 2 however many tokens a case seeds, and days with
    // 200 tokens load all the same.
    static Value queue(int day, std::initializer_list<ValueMap::Entry> changes = {})
    {
        return with(fields({{u"businessId"_s, kOwner},
                            {u"queueId"_s, queueId(day)},
                            {u"date"_s, dayKey(day)},
                            {u"status"_s, "active"},
                            {u"transitionRevision"_s, 4},
                            {u"totalIssued"_s, 2},
                            {u"completedTokens"_s, 1}}),
                    changes);
    }
    // A completed, paid token without a saved bill, so its amount has to come from the profile's
    // fee. A case that needs a known amount adds billing through changes.
    static Value token(int day, qint64 number, std::initializer_list<ValueMap::Entry> changes = {})
    {
        return with(fields({{u"businessId"_s, kOwner},
                            {u"queueId"_s, queueId(day)},
                            {u"queueDate"_s, dayKey(day)},
                            {u"tokenNumber"_s, number},
                            {u"status"_s, "completed"},
                            {u"paymentStatus"_s, "paid"}}),
                    changes);
    }

    /// The day's queue and tokens 1..count, written in a few large commits.
    void seedDay(int day, int count, std::initializer_list<ValueMap::Entry> tokenChanges = {})
    {
        // Written even for a count of 0, which gives a day that has a queue but no tokens.
        put(QueueSchema::path(queueId(day)), queue(day));
        std::vector<DocumentWrite> writes;
        for (int n = 1; n <= count; ++n) {
            DocumentWrite write;
            write.path = TokenSchema::path(queueId(day), n);
            write.data = token(day, n, tokenChanges);
            writes.push_back(std::move(write));
            // std::exchange commits the full batch and leaves writes empty for the next one. The
            // largest day seeded here has 201 tokens, so it goes out in the single commit after
            // the loop.
            if (writes.size() == 500) {
                sqlite->commitWrites(std::exchange(writes, {}));
            }
        }
        // Nothing is left after a count of 0 or an exact multiple of 500, and then no empty commit
        // is made.
        if (!writes.empty())
            sqlite->commitWrites(writes);
    }

    /// After the first page of tokens is answered, the queue document becomes `after`.
    void changeQueueDuringRead(int day, Value after)
    {
        // The load reads the queue, then its tokens, then the queue again. This hook writes
        // between the two readings of the queue, so only the second one sees the change. The
        // values are captured by copy because the hook runs after this method has returned.
        hooked->afterQuery = [this, day, after](const QuerySpec &) -> QCoro::Task<void> {
            // A null Value stands for the queue being deleted.
            if (after.isNull()) {
                DocumentWrite removal;
                removal.kind = DocumentWrite::Kind::Delete;
                removal.path = QueueSchema::path(queueId(day));
                sqlite->commitWrites(std::vector<DocumentWrite>(1, removal));
            } else {
                put(QueueSchema::path(queueId(day)), after);
            }
            co_return;
        };
    }

    // Turns the load's exception into a short text for its type, so that a mismatch shows what
    // came instead. For a timeout the text includes the limit, which tells the 20 s of one request
    // from the 120 s of the whole load. An empty message skips the comparison of the wording.
    void expectFailure(const QString &type, const QString &message)
    {
        ASSERT_TRUE(probe && probe->done());
        ASSERT_TRUE(probe->error()) << "the load succeeded";
        QString seenType = u"other"_s;
        QString seenMessage;
        try {
            // The first matching handler wins, so a type that derives from another one listed here
            // has to stay above it.
            std::rethrow_exception(probe->error());
        } catch (const ReportCancelled &e) {
            seenType = u"cancelled"_s;
            seenMessage = e.message();
        } catch (const ReportTimeout &e) {
            seenType = u"timeout %1 s"_s.arg(e.limit().count());
            seenMessage = e.message();
        } catch (const StoreException &e) {
            seenType = u"store "_s + e.code();
            seenMessage = e.message();
        } catch (const StateError &e) {
            seenType = u"state"_s;
            seenMessage = e.message();
        } catch (const ArgumentError &e) {
            seenType = u"argument"_s;
            seenMessage = e.message();
        }
        EXPECT_EQ(seenType, type);
        if (!message.isEmpty()) {
            EXPECT_EQ(seenMessage, message);
        }
    }
    // Takes the result from the probe on the first call and keeps it, so the references handed out
    // stay valid for the rest of the case. It uses EXPECT because a gtest ASSERT needs a function
    // that returns void; after a failed load, result() then throws the load's own error.
    const ReportSnapshot &snapshot()
    {
        EXPECT_TRUE(probe && probe->done() && !probe->error());
        if (!result)
            result.emplace(probe->result());
        return *result;
    }
    // Keeps the order of the rows, so comparing with 1, 2, 3 also checks how they are sorted. A
    // missing number becomes 0, which no seeded token has, as seedDay starts at 1.
    std::vector<qint64> numbersOfDay(int day)
    {
        std::vector<qint64> numbers;
        for (const ReportRow &row : snapshot().rows()) {
            if (row.day() == kFirstDay.addDays(day))
                numbers.push_back(row.tokenNumber().value_or(0));
        }
        return numbers;
    }

    // 1 January 2026, 10:00 India time.
    ManualClock clock {Timestamp::fromMicros(1'767'241'800'000'000)};
    std::shared_ptr<test::SilentServer> silent;
    std::shared_ptr<test::HookedDocumentServer> hooked;
    std::shared_ptr<CountingServer> counting;
    std::unique_ptr<Firestore> store;
    // Passed to the load of each case. A case may cancel it before the start or during the load,
    // and TearDown cancels it in any event.
    ReportCancellation cancellation;
    // One pair of days checked and days in total for each progress call, in the order of the
    // calls.
    std::vector<std::pair<int, int>> progress;
    std::shared_ptr<TaskProbe<ReportSnapshot>> probe;
    // Empty until snapshot() is first called.
    std::optional<ReportSnapshot> result;
    // The id given to load(). A case may change it beforehand; the store goes on calling as
    // kOwner.
    QString owner = kOwner;
};

// Expected when the two readings of a queue differ in a compared field, or when the second finds
// it gone.
const QString kChanged = u"A queue changed while loading. Retry the report."_s;
// Expected when a queue or token names another owner, queue or day than the one it was read for.
const QString kScope = u"A report record has inconsistent clinic or date metadata."_s;
// A warning and not a failure: the load succeeds, with the amounts it cannot value left unknown.
const QString kNoFee = u"The current default fee is unavailable. Older entries without a saved "
                       u"amount remain unknown; saved bills are still included."_s;

// The progress a full load must report: countUp(3) gives (1, 3), (2, 3), (3, 3). The count rises
// by one for each day, whichever reader finishes first.
std::vector<std::pair<int, int>> countUp(int days)
{
    std::vector<std::pair<int, int>> steps;
    for (int i = 1; i <= days; ++i)
        steps.emplace_back(i, days);
    return steps;
}

const SourceCase kCases[] = {
    {"Accepts186Days",
     186,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         // Days count from 0, so 185 is the last day of a period of 186 and shows that the end is
         // read too.
         t.seedDay(185, 2);
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 3u);
         // Only two days have a queue, yet the 184 others are reported as checked.
         EXPECT_EQ(t.progress, countUp(186));
         EXPECT_EQ(t.snapshot().period().dayCount(), 186);
         EXPECT_TRUE(t.snapshot().warnings().isEmpty());
     }},
    {"Refuses187DaysBeforeAnyRead",
     187,
     [](ReportSourceTest &t) { t.seedDay(0, 1); },
     {},
     [](ReportSourceTest &t) {
         // The length of the period is checked before anything is requested; even the profile has
         // not been read.
         t.expectFailure(u"state"_s, u"Choose a report range of at most 186 days."_s);
         EXPECT_EQ(t.counting->reads + t.counting->queries, 0);
     }},
    {"RefusesAnOwnerIdThatIsNotOne",
     1,
     [](ReportSourceTest &t) { t.owner = u" owner-1"_s; },
     {},
     [](ReportSourceTest &t) {
         t.expectFailure(u"argument"_s, u"A valid clinic ID is required."_s);
         EXPECT_EQ(t.counting->reads + t.counting->queries, 0);
     }},
    {"AnAlreadyCancelledLoadReadsNothing",
     1,
     [](ReportSourceTest &t) {
         // There are documents to find, so the zero counts in verify come from the cancellation
         // and not from an empty store.
         t.seedDay(0, 1);
         t.cancellation.cancel();
     },
     {},
     [](ReportSourceTest &t) {
         t.expectFailure(u"cancelled"_s, u"Report loading was cancelled."_s);
         EXPECT_EQ(t.counting->reads + t.counting->queries, 0);
     }},
    {"OneDayRunsOneReader",
     1,
     [](ReportSourceTest &t) { t.seedDay(0, 3); },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 3u);
         // The profile, the two readings of the queue and the page of tokens follow one another. A
         // profile read running beside the day's reader would show as 2.
         EXPECT_EQ(t.counting->mostInFlight, 1);
     }},
    {"TwoDaysRunTwoReaders",
     2,
     [](ReportSourceTest &t) {
         t.seedDay(0, 3);
         t.seedDay(1, 3);
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 6u);
         EXPECT_EQ(t.counting->mostInFlight, 2);
     }},
    {"TenDaysRunThreeReadersNeverMore",
     10,
     [](ReportSourceTest &t) {
         for (int day = 0; day < 10; ++day)
             t.seedDay(day, 2);
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 20u);
         // The number of readers is the smaller of the number of days and 3: one day gave 1, two
         // days gave 2, and ten days stop at 3.
         EXPECT_EQ(t.counting->mostInFlight, 3);
         EXPECT_EQ(t.progress, countUp(10));
         // Each day: the queue twice and one page; and the profile once.
         EXPECT_EQ(t.counting->reads, 1 + 10 * 2);
         // Two tokens do not fill a page, so one query ends each day.
         EXPECT_EQ(t.counting->queries, 10);
     }},
    {"ADayWithoutAQueueStillCountsAsChecked",
     3,
     [](ReportSourceTest &t) { t.seedDay(1, 2); },
     {},
     [](ReportSourceTest &t) {
         // Days 0 and 2 have no queue document. They add no rows and no failure, but still one
         // step of progress each.
         EXPECT_EQ(t.numbersOfDay(1), (std::vector<qint64> {1, 2}));
         EXPECT_EQ(t.snapshot().rows().size(), 2u);
         EXPECT_EQ(t.progress, countUp(3));
     }},
    {"Loads10000Tokens",
     50,
     [](ReportSourceTest &t) {
         // 50 days × 200 tokens make 10000, exactly the most that a report accepts.
         for (int day = 0; day < 50; ++day)
             t.seedDay(day, 200);
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 10000u);
         EXPECT_EQ(t.snapshot().summary().completed, 10000);
         // The product is 300,000,000, which still fits in an int.
         EXPECT_EQ(t.snapshot().summary().estimatedPaise, 10000 * 30000);
     }},
    {"FailsOnThe10001stToken",
     50,
     [](ReportSourceTest &t) {
         // 49 × 200 + 201 = 10001, one token over the limit.
         for (int day = 0; day < 50; ++day)
             t.seedDay(day, day == 49 ? 201 : 200);
     },
     {},
     [](ReportSourceTest &t) {
         t.expectFailure(u"state"_s,
                         u"This report exceeds 10000 tokens. Choose a smaller date range."_s);
     }},
    {"ADayOfExactly200TokensReadsASecondEmptyPage",
     1,
     [](ReportSourceTest &t) { t.seedDay(0, 200); },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows().size(), 200u);
         // A page holds 200 tokens, and a full page cannot tell that it is the last. The second
         // query comes back empty and ends the day.
         EXPECT_EQ(t.counting->queries, 2);
     }},
    {"PagesFollowTextOrderOfIds",
     1,
     [](ReportSourceTest &t) { t.seedDay(0, 201); },
     {},
     [](ReportSourceTest &t) {
         // Text order puts "10" before "2"; the pages must still meet every token once.
         std::vector<qint64> expected(201);
         // Expects 1 to 201 in order: the pages arrive in text order, but the finished rows are
         // sorted by number.
         std::iota(expected.begin(), expected.end(), 1);
         EXPECT_EQ(t.numbersOfDay(0), expected);
         // One page of 200 and one of 1; the short page ends the day without a third query.
         EXPECT_EQ(t.counting->queries, 2);
     }},
    {"FailsWhenTheRevisionChangesDuringTheRead",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         // The revision goes from 4 to 5 and the other fields stay as seeded, so this one field
         // must be enough to fail the load.
         t.changeQueueDuringRead(0, ReportSourceTest::queue(0, {{u"transitionRevision"_s, 5}}));
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kChanged); }},
    {"FailsWhenTheStatusChangesDuringTheRead",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         t.changeQueueDuringRead(0, ReportSourceTest::queue(0, {{u"status"_s, "paused"}}));
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kChanged); }},
    {"FailsWhenTheQueueGainsACurrentToken",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         // The seeded queue has no currentToken, so this checks a field that appears rather than
         // one whose value changes.
         t.changeQueueDuringRead(0, ReportSourceTest::queue(0, {{u"currentToken"_s, 1}}));
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kChanged); }},
    {"FailsWhenTheQueueGoesDuringTheRead",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         t.changeQueueDuringRead(0, Value());
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kChanged); }},
    {"AcceptsAnUnrelatedChangeDuringTheRead",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         // businessName is not among the compared fields, so both readings count as the same
         // version of the queue.
         t.changeQueueDuringRead(0, ReportSourceTest::queue(0, {{u"businessName"_s, "Rao"}}));
     },
     {},
     [](ReportSourceTest &t) { EXPECT_EQ(t.snapshot().rows().size(), 2u); }},
    {"ATokenWithoutABusinessIdPasses",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         // A field that is absent is not a contradiction; only one that is present with a wrong
         // value fails the scope check.
         t.put(TokenSchema::path(ReportSourceTest::queueId(0), 2),
               test::without(ReportSourceTest::token(0, 2), u"businessId"));
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.numbersOfDay(0), (std::vector<qint64> {1, 2}));
     }},
    {"ATokenOfAnotherBusinessFails",
     2,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2);
         // The queue of day 1 is still right and only its tokens name another owner. One such day
         // fails the whole load, although day 0 is in order.
         t.seedDay(1, 2, {{u"businessId"_s, "owner-2"}});
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kScope); }},
    {"ATokenOfAnotherDayFails",
     1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 2, {{u"queueDate"_s, ReportSourceTest::dayKey(1)}});
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kScope); }},
    {"AQueueOfAnotherDateFails",
     1,
     [](ReportSourceTest &t) {
         // Without tokens the failure can come only from the queue document, which the next call
         // replaces.
         t.seedDay(0, 0);
         t.put(QueueSchema::path(ReportSourceTest::queueId(0)),
               ReportSourceTest::queue(0, {{u"date"_s, ReportSourceTest::dayKey(1)}}));
     },
     {},
     [](ReportSourceTest &t) { t.expectFailure(u"state"_s, kScope); }},
    {"AProfileWithoutAFeeWarnsAndLeavesAmountsUnknown",
     1,
     [](ReportSourceTest &t) {
         // Replaces the profile written by SetUp with one that has no fee.
         t.put(u"users/"_s + kOwner, fields({{u"role"_s, "owner"}}));
         t.seedDay(0, 1);
         t.put(TokenSchema::path(ReportSourceTest::queueId(0), 2),
               ReportSourceTest::token(0, 2, {{u"billing"_s, test::consultationBilling(25000)}}));
     },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().warnings(), QStringList {kNoFee});
         // Token 1 has neither a bill nor a fee to fall back on, so it is the one unknown amount.
         // Token 2 has a saved bill, so its 25000 paise still count as known.
         EXPECT_EQ(t.snapshot().rows()[0].amount().quality(), ReportAmountQuality::unknown);
         EXPECT_EQ(t.snapshot().summary().knownBilledPaise, 25000);
         EXPECT_EQ(t.snapshot().summary().unknownAmountCount, 1);
     }},
    {"AProfileFeeValuesTheUnbilledTokens",
     1,
     [](ReportSourceTest &t) { t.seedDay(0, 1); },
     {},
     [](ReportSourceTest &t) {
         EXPECT_EQ(t.snapshot().rows()[0].amount(),
                   ReportAmount(ReportAmountQuality::estimated, 30000));
     }},
    {"CancellingWhileARequestHangsEndsAtOnce", 3,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         t.silent->hold();
     },
     [](ReportSourceTest &t) {
         // One request hangs although the period has three days: the profile read comes first, and
         // the readers of the days have not started.
         ASSERT_TRUE(test::waitUntil([&] { return t.counting->inFlight == 1; }));
         settle();
         ASSERT_FALSE(t.probe->done());
         // The clock has not been moved, so it is the cancellation that ends the load and not a
         // time limit.
         t.cancellation.cancel();
         ASSERT_TRUE(test::waitUntil([&] { return t.probe->done(); }));
     },
     [](ReportSourceTest &t) {
         t.expectFailure(u"cancelled"_s, u"Report loading was cancelled."_s);
         EXPECT_EQ(t.counting->inFlight, 1); // the request is still held
     }},
    {"ARequestPast20SecondsTimesOut", 1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         t.silent->hold();
     },
     [](ReportSourceTest &t) {
         // The profile read times out first: that only costs the default fee.
         ASSERT_TRUE(test::waitUntil([&] { return t.counting->inFlight == 1; }));
         // Lets the load reach its wait before the clock moves. A timer set after the advance
         // would count its 20 s from the later time.
         settle();
         t.clock.advance(std::chrono::seconds(20));
         // The second read is the first reading of the day's queue, which is held as well.
         ASSERT_TRUE(test::waitUntil([&] { return t.counting->reads == 2; }));
         settle();
         // The limit starts afresh for each request. This one is still waiting after 19.999 s and
         // ends at 20 s, when 40 s have passed since the load began.
         t.clock.advance(std::chrono::milliseconds(19'999));
         settle();
         ASSERT_FALSE(t.probe->done());
         t.clock.advance(std::chrono::milliseconds(1));
         ASSERT_TRUE(test::waitUntil([&] { return t.probe->done(); }));
     },
     [](ReportSourceTest &t) {
         t.expectFailure(u"timeout 20 s"_s, u"A report server request timed out. Retry."_s);
     }},
    {"A120SecondLoadFailsAfterItsRequest",
     2,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         t.seedDay(1, 1);
         // The first page takes two minutes by the clock, without any timer falling due.
         t.hooked->afterQuery = [&t](const QuerySpec &) -> QCoro::Task<void> {
             t.clock.setNow(t.clock.now() + std::chrono::seconds(120));
             co_return;
         };
     },
     {},
     [](ReportSourceTest &t) {
         // The page took longer than 20 s by the clock, but no timer fired. The load finds its 120
         // s used up when it goes on after the answer, so it reports the limit of the whole load.
         t.expectFailure(u"timeout 120 s"_s,
                         u"The report took too long. Choose a smaller date range or retry."_s);
     }},
    {"ARequestCutShortByThe120SecondBudget", 1,
     [](ReportSourceTest &t) {
         t.seedDay(0, 1);
         // 105 s pass before the first page; the second reading of the queue then hangs and
         // is given only the 15 s left.
         t.hooked->afterQuery = [&t](const QuerySpec &) -> QCoro::Task<void> {
             t.clock.setNow(t.clock.now() + std::chrono::seconds(105));
             t.silent->hold();
             co_return;
         };
     },
     [](ReportSourceTest &t) {
         ASSERT_TRUE(test::waitUntil([&] {
             // The three reads are the profile and the two readings of the queue, with one page of
             // tokens between them. The request in flight is therefore the second reading.
             return t.counting->inFlight == 1 && t.counting->queries == 1 && t.counting->reads == 3;
         }));
         settle();
         // 120 − 105 = 15 s are left, less than the 20 s a request may take. So the wait ends at
         // 15 s, and the failure names the limit of the whole load.
         t.clock.advance(std::chrono::seconds(15));
         ASSERT_TRUE(test::waitUntil([&] { return t.probe->done(); }));
     },
     [](ReportSourceTest &t) {
         t.expectFailure(u"timeout 120 s"_s,
                         u"The report took too long. Choose a smaller date range or retry."_s);
     }},
};

TEST_P(ReportSourceTest, LoadsTheWholePeriodOrFails)
{
    const SourceCase &c = GetParam();
    c.arrange(*this);
    // Both clock arguments are the one ManualClock that the cases move.
    ReportSource source(*store, clock, clock);
    auto onProgress = [this](int checked, int total) { progress.emplace_back(checked, total); };
    // The end of the range is not part of the period: for one day it runs from 1 to 2 January and
    // covers the 1st alone.
    probe = test::startTask(source.load(cancellation, onProgress, owner,
                                        ReportPeriod::range(kFirstDay, kFirstDay.addDays(c.days))));
    if (c.during)
        c.during(*this);
    // An ASSERT inside during returns from that lambda only. Without this check the test would go
    // on to wait for a load that may still be held.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }, std::chrono::seconds(60)));
    c.verify(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportSourceTest, testing::ValuesIn(kCases), test::CaseName());

// Errors of the store itself reach the caller unchanged; only the profile read is forgiven.
TEST(ReportSourceStoreErrorTest, PassesDatabaseErrorsOnUnchanged)
{
    ManualClock clock;
    // The profile read fails here too but is forgiven, so the error that comes out belongs to the
    // reading of the day.
    Firestore store(std::make_shared<test::FailingDocumentServer>(u"permission-denied"_s),
                    CallerIdentity {kOwner, {}});
    ReportSource source(store, clock, clock);
    const auto probe = test::startTask(
        source.load(ReportCancellation(), {}, kOwner, ReportPeriod::day(kFirstDay)));
    ASSERT_TRUE(test::waitUntil([&] { return probe->done(); }));
    EXPECT_EQ(test::storeCodeOf([&] { probe->result(); }), u"permission-denied"_s);
    test::runTask(store.terminate());
}

// A key that is absent passes, and one that is present must hold exactly the expected text. A null
// or a number therefore fails, and so does 2026-1-1, which is the right day written differently.
TEST(ReportSourceScopeTest, ChecksOnlyTheKeysARecordHas)
{
    const QString day = u"2026-01-01"_s;
    const QString queue = u"owner-1_2026-01-01"_s;
    const struct
    {
        const char *name;
        Value record;
        // Tells the check that the record is a queue. Only then does its date field count, so the
        // same wrong date passes on a token and fails on a queue.
        bool queueDocument;
        bool passes;
    } cases[] = {
        {"no copies at all", fields({}), false, true},
        {"all copies right",
         fields({{u"businessId"_s, kOwner},
                 {u"queueId"_s, queue},
                 {u"queueDate"_s, day},
                 {u"date"_s, "2026-01-02"}}),
         false, true},
        {"a token's date is not checked", fields({{u"date"_s, "2026-01-02"}}), false, true},
        {"a queue's date is", fields({{u"date"_s, "2026-01-02"}}), true, false},
        {"another business", fields({{u"businessId"_s, "owner-2"}}), false, false},
        {"a business id that is not a text", fields({{u"businessId"_s, 1}}), false, false},
        {"a null business id", fields({{u"businessId"_s, Value()}}), false, false},
        {"another queue", fields({{u"queueId"_s, "owner-1_2026-01-02"}}), false, false},
        {"another day", fields({{u"queueDate"_s, "2026-1-1"}}), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only whether a StateError was thrown matters here; the wording is checked by the cases
        // that run a whole load.
        const auto message = test::thrownMessage<StateError>(
            [&] { ReportSource::_validateScope(c.record, kOwner, day, queue, c.queueDocument); });
        EXPECT_EQ(message == test::kNothingThrown, c.passes);
    }
}

// Each comparison changes one field of the same base, so a wrong answer points to that field.
TEST(ReportSourceScopeTest, SameQueueVersionComparesPresenceAndValue)
{
    const Value base = fields({{u"transitionRevision"_s, 4},
                               {u"totalIssued"_s, 2},
                               {u"completedTokens"_s, 1},
                               {u"status"_s, "active"},
                               {u"businessName"_s, "Rao"}});
    EXPECT_TRUE(
        ReportSource::_sameQueueVersion(base, with(base, {{u"businessName"_s, "Rao Clinic"}})));
    EXPECT_FALSE(ReportSource::_sameQueueVersion(base, with(base, {{u"totalIssued"_s, 3}})));
    // The whole number 1 and the floating-point 1.0 are different values here, although they are
    // numerically equal.
    EXPECT_FALSE(ReportSource::_sameQueueVersion(base, with(base, {{u"completedTokens"_s, 1.0}})));
    // A null currentToken is not the same as none, since presence is compared as well as value.
    EXPECT_FALSE(ReportSource::_sameQueueVersion(base, with(base, {{u"currentToken"_s, Value()}})));
    EXPECT_FALSE(ReportSource::_sameQueueVersion(base, test::without(base, u"status")));
}

} // namespace
} // namespace parvelo::report_source_test
