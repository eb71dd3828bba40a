/*
 * Runs a counter screen's automatic printing over a SQLite document store: a start takes a lease,
 * renewals keep it, and offered referrals are claimed, printed and finished as print jobs. Each
 * Counter has its own clocks, sign-in and Firestore client and meets the others through the shared
 * timed store, so one can die or run hours off the store's time. The manual clocks move only when
 * a test moves them. Renewals, drains and releases go on in the background, so a test waits with
 * settleCounters() or awaitLease() before reading their results. A print held open by a Completion
 * must be completed, or run past its limit, before a drain can settle.
 */
#include "services/diagnostics/diagnostic_counter_print_controller.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"
#include "services/diagnostics/diagnostic_service_world.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::diagnostic_counter_print_test {
namespace {

using test::argumentError;
using test::diagnosticReferralDocument;
using test::DiagnosticServiceTest;
using test::FakeAuthClient;
using test::outcomeOf;
using test::runTask;
using test::stateError;
using test::withDiagnosticField;

const QString kStarted = u"ऑटो प्रिंट चालू है। यह स्क्रीन खुली रखें। पुराने पर्चे मैन्युअल प्रिंट करें।"_s;
const QString kOtherCounter = u"ऑटो प्रिंट दूसरे काउंटर पर चालू है। यहाँ मैन्युअल प्रिंट करें।"_s;
// Used when a print outlasts its limit: the slip may already be on paper, so the text sends the
// user to the printer before any manual print.
const QString kUncertain
    = u"प्रिंट की पुष्टि नहीं हुई। पर्चा छप चुका हो सकता है; पहले प्रिंटर जाँचें, फिर मैन्युअल प्रिंट करें।"_s;
// Stands for a renewal that found the lease in other hands. kRenewFailed below is for a renewal
// that could not be carried out at all.
const QString kRenewRefused = u"ऑटो प्रिंट रुक गया। काउंटर सत्र या अनुमति बदल गई है।"_s;
const QString kLeaseEnded = u"काउंटर सत्र समाप्त हुआ; पर्चा जाँचकर मैन्युअल प्रिंट करें।"_s;
const QString kClaimRefused = u"काउंटर सत्र समाप्त हुआ।"_s;
const QString kFinishRefused = u"काउंटर सत्र समाप्त हुआ। प्रिंटर पर पर्चा जाँचें।"_s;
const QString kSignIn = u"फिर से लॉगिन करें।"_s;
const QString kStartFailed = u"ऑटो प्रिंट चालू नहीं हुआ। कनेक्शन और काउंटर अनुमति जाँचें।"_s;
const QString kDrainFinishing = u"पिछले प्रिंट प्रयास की पुष्टि तक प्रतीक्षा करें।"_s;
const QString kRenewFailed = u"कनेक्शन की पुष्टि नहीं हुई; ऑटो प्रिंट रुक गया। पर्चे मैन्युअल जाँचें।"_s;

// The cases further down are lambdas outside the fixture, so they need these names at namespace
// scope.
const QString kClinic = DiagnosticServiceTest::kClinic;
const QString kStaff = DiagnosticServiceTest::kStaff;

// 12 March 2026, 10:03 India time, on the store's clock.
const Timestamp kStoreStart = Timestamp::fromMicros(1'773'290'000'000'000);

QString sent(qint64 token)
{
    return u"टोकन "_s + QString::number(token) + u" का पर्चा प्रिंट सेवा को भेजा गया। प्रिंटर पर जाँचें।"_s;
}

// Gives the id under which both the order and its print job are stored, for example
// b1_2026-03-12_4_1 for token 4.
QString orderIdOf(qint64 token)
{
    return u"b1_2026-03-12_"_s + QString::number(token) + u"_1"_s;
}

QCoro::Task<PrintJobResult> resultNow(PrintJobResult result)
{
    co_return result;
}

// Keeps a print under way until the test completes the gate. The gate is passed by value, and the
// test completes its own copy, so this relies on copies sharing one state. A gate that ends
// without a result counts as a failed print.
QCoro::Task<PrintJobResult> resultWhen(Completion<PrintJobResult> gate)
{
    const std::optional<PrintJobResult> result = co_await gate;
    co_return result.value_or(PrintJobResult::failed());
}

/// One open counter screen on a computer of its own, whose clock may run off the store's.
struct Counter
{
    // The clocks, the sign-in and the client are declared before the store and controller built on
    // them, so they are destroyed after them.
    ManualClock clock;
    FakeAuthClient auth;
    /// Runs on while the counter's wall clock is set, as a monotonic clock does.
    ManualStopwatch stopwatch;
    std::unique_ptr<Firestore> firestore;
    std::shared_ptr<FirestoreDiagnosticCounterPrintStore> store;
    std::unique_ptr<DiagnosticCounterPrintController> controller;
    QString sessionId;
    /// Order ids in the order the print function got them.
    QStringList printed;
    // Looked up at each print, so a test may replace it after open() has built the controller.
    std::function<QCoro::Task<PrintJobResult>()> printer
        = [] { return resultNow(PrintJobResult::submitted()); };
    bool mayPrint = true;
    /// A dead counter's time stands still: it neither renews nor releases.
    bool alive = true;

    bool start() { return runTask(controller->start()); }
    // Asks the store, which judges the lease by the stopwatch and not by the wall clock.
    bool leaseValid() const { return store->leaseValid(); }
    QString message() const { return controller->message().value_or(QString()); }
};

class CounterPrintTest : public DiagnosticServiceTest
{
public:
    void SetUp() override
    {
        DiagnosticServiceTest::SetUp();
        // A fatal assertion in the base SetUp() only leaves that function, so without this check
        // the seeding below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Commit times come from the store's own clock, which the counters' clocks may miss.
        SqliteDocumentServer::Options options;
        options.pollInterval = 10ms;
        // The store keeps a pointer to this clock, so `storeClock` is declared before `timedStore`
        // and outlives it.
        options.clock = &storeClock;
        timedStore
            = std::make_shared<SqliteDocumentServer>(_folder.path() + u"/timed.sqlite"_s, options);
        std::vector<DocumentWrite> seed;
        // Copies the accounts and the staff grant from the base fixture's store, since the timed
        // store starts out empty and a start depends on the grant found there.
        for (const QString &path :
             {UserSchema::path(kClinic), UserSchema::path(kStaff),
              StaffGrantSchema::assignmentPath(kPhone), DiagnosticPaths::staff(kClinic, kPhone)}) {
            DocumentWrite write;
            write.path = path;
            write.data = read(path);
            seed.push_back(write);
        }
        timedStore->commitWrites(seed);
    }

    void TearDown() override
    {
        for (auto &counter : counters) {
            // The controller goes first, so none of its work is left to use the client that is
            // terminated next.
            counter->controller.reset();
            runTask(counter->firestore->terminate());
        }
        DiagnosticServiceTest::TearDown();
    }

    /// A counter screen of `uid`; its clock is the store's plus `skew`.
    Counter &open(const QString &sessionId, std::chrono::microseconds skew = 0us,
                  const QString &uid = kClinic)
    {
        auto counter = std::make_unique<Counter>();
        // The callbacks hold this raw pointer, and callers keep the returned reference. Both
        // survive later open() calls because the vector moves only its unique_ptrs, never the
        // Counter objects.
        Counter *c = counter.get();
        c->clock.setNow(storeClock.now() + skew);
        AuthUser user;
        user.uid = uid;
        // Only the staff user signs in with a phone number; the staff grant is stored under that
        // number.
        if (uid == kStaff)
            user.phoneNumber = kPhone;
        c->auth.setUser(user);
        c->sessionId = sessionId;
        c->firestore = std::make_unique<Firestore>(timedStore, CallerIdentity {kClinic, {}});
        c->store = std::make_shared<FirestoreDiagnosticCounterPrintStore>(
            *c->firestore, c->auth, kClinic, c->clock, c->stopwatch);
        c->controller = std::make_unique<DiagnosticCounterPrintController>(
            c->store, sessionId,
            [c](DiagnosticReferral referral, DiagnosticCounterPrintController::IsCurrent) {
                // Recorded before the printer runs, so a filled `printed` tells a test that a
                // print has begun even while its result is still held back.
                c->printed.append(referral.orderId());
                return c->printer();
            },
            [c] { return c->mayPrint; }, c->clock, c->clock);
        counters.push_back(std::move(counter));
        return *c;
    }

    /// Time passes for the store and every living counter; their timers fire and the
    /// renewals they start are let finish (a print may still be under way).
    void pass(std::chrono::microseconds duration)
    {
        // The store's clock moves before the counters', so a renewal started by a counter's timer
        // is committed at the new time.
        storeClock.advance(duration);
        for (auto &counter : counters) {
            if (!counter->alive)
                continue;
            // Moved before the wall clock, because advancing that one fires timers, and what they
            // start should already see the elapsed time.
            counter->stopwatch.advance(duration);
            counter->clock.advance(duration);
        }
        // Drains are left out of the wait: a print held by a gate would keep its drain busy until
        // the wait gave up.
        awaitCounters(false);
    }
    /// Until one minute after the lease's last commit, on the store's clock.
    void passUntilLeaseLapses()
    {
        // Needs a lease in the store, as its time is read without a check. If that commit is 59 s
        // old, one more second passes.
        const Timestamp committed = *lease()[u"updatedAt"].toTimestamp();
        pass(committed + 60s - storeClock.now());
    }

    /// Lets every renewal and drain that runs finish.
    void settleCounters() { awaitCounters(true); }

    void awaitCounters(bool drains)
    {
        // A renewal is waited for in either mode, a drain only on request. A failed wait ends just
        // this helper, and the calling test runs on with the failure recorded.
        ASSERT_TRUE(waitUntil([this, drains] {
            for (auto &counter : counters) {
                if (counter->controller
                    && ((drains && counter->controller->draining())
                        || counter->controller->renewing()))
                    return false;
            }
            return true;
        }));
        settle();
    }

    /// A referral of token `token` created `after` the store's present time, stored unless
    /// told otherwise; none for `createdAt` leaves the field out.
    DiagnosticReferral referral(qint64 token, std::optional<Timestamp> createdAt,
                                bool stored = true)
    {
        Value document = diagnosticReferralDocument();
        document = withDiagnosticField(document, {u"orderId"_s}, Value(orderIdOf(token)));
        document = withDiagnosticField(document, {u"tokenNumber"_s}, Value(token));
        document = withDiagnosticField(document, {u"createdAt"_s},
                                       createdAt ? std::optional<Value>(Value(*createdAt))
                                                 : std::nullopt);
        // A referral that isn't stored can still be offered, which is how a test plays an order
        // deleted after it was listed.
        if (stored)
            putTimed(DiagnosticPaths::order(kClinic, orderIdOf(token)), document);
        return DiagnosticReferral::fromMap(document);
    }
    // One second ahead of the store's clock puts the creation time after the lease of a counter
    // that has just started, so the referral counts as new.
    DiagnosticReferral fresh(qint64 token) { return referral(token, storeClock.now() + 1s); }

    void putTimed(const QString &path, const Value &data)
    {
        DocumentWrite write;
        write.path = path;
        write.data = data;
        timedStore->commitWrites({write});
    }
    Value readTimed(const QString &path)
    {
        // A missing document reads as a null Value, which is how the tests check that no job or
        // lease was written.
        const auto documents = timedStore->getDocuments({path});
        return documents.front() ? documents.front()->data : Value();
    }
    Value lease() { return readTimed(DiagnosticPaths::counterRuntime(kClinic)); }
    QString jobStatus(qint64 token)
    {
        return readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(token)))[u"status"].text();
    }
    void awaitLease(bool present)
    {
        // A release goes on after stop() has returned, hence the wait. With `present` false the
        // condition holds once the lease reads as null, with true once it doesn't.
        EXPECT_TRUE(waitUntil([&] { return lease().isNull() != present; }));
    }

    ManualClock storeClock {kStoreStart};
    std::shared_ptr<SqliteDocumentServer> timedStore;
    std::vector<std::unique_ptr<Counter>> counters;
};

struct Case
{
    const char *name;
    // Runs outside the fixture class, so the helpers and members it uses have to stay public.
    std::function<void(CounterPrintTest &)> run;
};

// GoogleTest calls this when it prints a parameter, so a failure shows the case name and not the
// object's bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// WithParamInterface adds the parameter to a fixture that is already a Test. CounterPrintTest
// itself stays free of it for the plain TEST_F at the end.
class CounterPrintCases : public CounterPrintTest, public testing::WithParamInterface<Case>
{ };

TEST_P(CounterPrintCases, Behaves)
{
    GetParam().run(*this);
}

const Case kCases[] = {
    {"SecondWindowWaitsUntilTheLiveLeaseLapses",
     [](CounterPrintTest &t) {
         // The same user in two windows: two holders.
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         Counter &b = t.open(u"SessionBBBBBBBBBBBBB"_s);
         ASSERT_TRUE(a.start());
         // The holder is told by its session, not by its user, so the same account in a second
         // window is refused. A refusal isn't final, as b may simply start again later.
         EXPECT_FALSE(b.start());
         EXPECT_EQ(b.message(), kOtherCounter);
         a.alive = false;
         t.pass(59s);
         EXPECT_FALSE(b.start());
         t.passUntilLeaseLapses();
         EXPECT_TRUE(b.start());
         EXPECT_EQ(b.message(), kStarted);
         EXPECT_EQ(t.lease()[u"sessionId"].text(), b.sessionId);
     }},
    {"OnlyReferralsCreatedAfterTheStartPrint",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         ASSERT_TRUE(a.start());
         // The lease's commit time is the cut-off, and a referral must be strictly later. Token 1
         // at the very same time, token 2 a second earlier and token 3 without a time are skipped;
         // token 4, one microsecond later, prints.
         const Timestamp cutOff = *a.store->lastLeaseTime();
         a.controller->offer({t.referral(1, cutOff), t.referral(2, cutOff - 1s),
                              t.referral(3, std::nullopt), t.referral(4, cutOff + 1us)});
         t.settleCounters();
         EXPECT_EQ(a.printed, QStringList {orderIdOf(4)});
         EXPECT_EQ(t.jobStatus(4), u"submitted"_s);
         // A skipped referral leaves no job behind, so it is turned away before any claim.
         EXPECT_TRUE(t.readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(1))).isNull());
         EXPECT_EQ(a.message(), sent(7 - 3));
     }},
    {"OfferedAgainOrTakenElsewhereOrDeletedPrintsNothingMore",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         ASSERT_TRUE(a.start());
         // Token 5 gets a job from an earlier session, token 6 is offered but not stored, and
         // token 7 is the one left to print.
         const std::vector<DiagnosticReferral> day
             = {t.fresh(5), t.referral(6, t.storeClock.now() + 2s, false),
                t.referral(7, t.storeClock.now() + 3s)};
         t.putTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(5)),
                    Value(ValueMap {{u"orderId"_s, orderIdOf(5)},
                                    {u"sessionId"_s, u"EarlierRunXXXXXXXXXX"_s},
                                    {u"uid"_s, kClinic},
                                    {u"status"_s, u"submitted"_s}}));
         a.controller->offer(day);
         t.settleCounters();
         a.controller->offer(day);
         t.settleCounters();
         EXPECT_EQ(a.printed, QStringList {orderIdOf(7)});
         EXPECT_EQ(a.message(), sent(7));
         // Skipping a taken or deleted order is ordinary work and doesn't stop the run, unlike a
         // cancelled print.
         EXPECT_TRUE(a.controller->running());
         EXPECT_TRUE(t.readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(6))).isNull());
         EXPECT_EQ(t.readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(5)))[u"sessionId"],
                   Value(u"EarlierRunXXXXXXXXXX"_s));
     }},
    {"CancelledPrintNeedsReviewAndStops",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         a.printer = [] { return resultNow(PrintJobResult::cancelled()); };
         ASSERT_TRUE(a.start());
         a.controller->offer({t.fresh(8), t.referral(9, t.storeClock.now() + 2s)});
         t.settleCounters();
         // Token 9 was in the same offer but isn't tried: the first print without a clear success
         // ends the drain.
         EXPECT_EQ(a.printed, QStringList {orderIdOf(8)});
         EXPECT_EQ(t.jobStatus(8), u"needs_review"_s);
         EXPECT_EQ(a.message(),
                   u"टोकन 8: "_s + PrintJobResult::cancelled().message
                       + u" ऑटो प्रिंट रुका है; पर्चा जाँचकर मैन्युअल प्रिंट करें।"_s);
         EXPECT_FALSE(a.controller->running());
         t.awaitLease(false);
     }},
    {"PrintPastItsLimitStaysClaimedAndNeverPrintsAgain",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         Completion<PrintJobResult> gate;
         a.printer = [gate] { return resultWhen(gate); };
         ASSERT_TRUE(a.start());
         const DiagnosticReferral slip = t.fresh(10);
         a.controller->offer({slip});
         // The claim and the call to the printer happen in the background. Moving time before they
         // are done would not test a print that is under way.
         ASSERT_TRUE(waitUntil([&] { return !a.printed.isEmpty(); }));
         t.pass(30s);
         EXPECT_TRUE(a.controller->running());
         // This brings the print to 45 s. It was still allowed at 30 s, so its limit lies between
         // the two.
         t.pass(15s);
         t.settleCounters();
         EXPECT_EQ(a.message(), kUncertain);
         EXPECT_FALSE(a.controller->running());
         EXPECT_EQ(t.jobStatus(10), u"claimed"_s);
         // The late success must not be written: the run has already reported the print as
         // uncertain, and the job stays claimed.
         gate.complete(PrintJobResult::submitted());
         t.settleCounters();
         EXPECT_EQ(t.jobStatus(10), u"claimed"_s);
         ASSERT_TRUE(a.start());
         // The job left behind keeps the order from being claimed again, so `printed` still holds
         // its single entry after a new start.
         a.controller->offer({slip});
         t.settleCounters();
         EXPECT_EQ(a.printed, QStringList {orderIdOf(10)});
     }},
    {"StopDuringAPrintLeavesTheJobClaimed",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         Completion<PrintJobResult> gate;
         a.printer = [gate] { return resultWhen(gate); };
         ASSERT_TRUE(a.start());
         a.controller->offer({t.fresh(11)});
         ASSERT_TRUE(waitUntil([&] { return !a.printed.isEmpty(); }));
         // Stopped before the result arrives. The result then belongs to an ended run, so it
         // changes neither the job nor the message, while the lease is still given back.
         a.controller->stop();
         gate.complete(PrintJobResult::submitted());
         t.settleCounters();
         EXPECT_EQ(t.jobStatus(11), u"claimed"_s);
         EXPECT_EQ(a.message(), kStarted);
         t.awaitLease(false);
     }},
    {"StartRightAfterStopTakesTheLeaseAfterTheOldOneIsGone",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         ASSERT_TRUE(a.start());
         a.controller->stop();
         // The old run's release may still be pending here, so the start has to let it finish
         // before taking a lease for the same session.
         ASSERT_TRUE(a.start());
         t.settleCounters();
         // Had the old release run last, the running counter would hold no lease.
         EXPECT_EQ(t.lease()[u"sessionId"].text(), a.sessionId);
         a.controller->offer({t.fresh(12)});
         t.settleCounters();
         EXPECT_EQ(t.jobStatus(12), u"submitted"_s);
     }},
    {"RenewalFindingAnotherHolderStops",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         ASSERT_TRUE(a.start());
         t.pass(20s);
         t.putTimed(DiagnosticPaths::counterRuntime(kClinic),
                    Value(ValueMap {{u"sessionId"_s, u"SessionCCCCCCCCCCCCC"_s},
                                    {u"uid"_s, kClinic},
                                    {u"updatedAt"_s, t.storeClock.now()},
                                    {u"expiresAt"_s, t.storeClock.now() + 60s}}));
         // The 20 s before and these 10 s add up to the 30 s at which a renewal falls due, and it
         // now finds the foreign session in the lease.
         t.pass(10s);
         EXPECT_EQ(a.message(), kRenewRefused);
         EXPECT_FALSE(a.controller->running());
         t.settleCounters();
         // Stopping releases only a lease of one's own, so the other holder's document has to
         // survive.
         EXPECT_EQ(t.lease()[u"sessionId"].text(), u"SessionCCCCCCCCCCCCC"_s);
     }},
    {"LeaseOutOfItsWindowEndsTheDrainBeforeTheNextClaim",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         Completion<PrintJobResult> gate;
         a.printer = [gate] { return resultWhen(gate); };
         ASSERT_TRUE(a.start());
         a.controller->offer({t.fresh(13), t.referral(14, t.storeClock.now() + 2s)});
         ASSERT_TRUE(waitUntil([&] { return !a.printed.isEmpty(); }));
         // The print takes long and no renewal has come in: only the stopwatch moves.
         a.stopwatch.advance(57'999ms);
         EXPECT_TRUE(a.leaseValid());
         a.stopwatch.advance(1ms);
         EXPECT_FALSE(a.leaseValid());
         gate.complete(PrintJobResult::submitted());
         t.settleCounters();
         // The print succeeded, but the holder may no longer write the result once its lease is
         // out of the window, so the job stays claimed and token 14 isn't claimed at all.
         EXPECT_EQ(t.jobStatus(13), u"claimed"_s);
         EXPECT_TRUE(t.readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(14))).isNull());
         EXPECT_EQ(a.message(), kLeaseEnded);
         EXPECT_FALSE(a.controller->running());
     }},
    {"StartRefusedAccessFailsWithoutALease",
     [](CounterPrintTest &t) {
         // Replaces the seeded grant before the counter opens, so the start is refused by the
         // store's data and not by the sign-in.
         t.putTimed(DiagnosticPaths::staff(kClinic, DiagnosticServiceTest::kPhone),
                    DiagnosticServiceTest::counterGrant(false));
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s, 0us, kStaff);
         EXPECT_FALSE(a.start());
         EXPECT_EQ(a.message(), kStartFailed);
         EXPECT_TRUE(t.lease().isNull());
     }},
    {"StartWhileTheStoppedRunStillPrintsWaits",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         Completion<PrintJobResult> gate;
         a.printer = [gate] { return resultWhen(gate); };
         ASSERT_TRUE(a.start());
         a.controller->offer({t.fresh(18)});
         ASSERT_TRUE(waitUntil([&] { return !a.printed.isEmpty(); }));
         a.controller->stop();
         // The start returns false at once instead of waiting for the old print. The user has to
         // start again after the earlier drain has ended, as the last line does.
         EXPECT_FALSE(a.start());
         EXPECT_EQ(a.message(), kDrainFinishing);
         gate.complete(PrintJobResult::submitted());
         t.settleCounters();
         EXPECT_TRUE(a.start());
     }},
    {"RenewalThatFailsStops",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s);
         ASSERT_TRUE(a.start());
         // Signing out leaves the lease untouched but makes the renewal due at 30 s fail, which
         // must stop the run just as a lost lease does.
         a.auth.setUser(std::nullopt);
         t.pass(30s);
         EXPECT_EQ(a.message(), kRenewFailed);
         EXPECT_FALSE(a.controller->running());
     }},
    // The lease lives on the store's time: a counter's clock hours off neither keeps a dead
    // holder's lease alive nor keeps a live holder from printing.
    {"HolderHoursAheadDiesAndAnotherTakesTheLeaseAMinuteLater",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s, 3h);
         Counter &b = t.open(u"SessionBBBBBBBBBBBBB"_s, 0us, kStaff);
         ASSERT_TRUE(a.start());
         // The expiry is written from the holder's own clock, three hours ahead. The later start
         // by b shows that it doesn't decide: a minute after the commit on the store's clock is
         // enough.
         EXPECT_EQ(t.lease()[u"expiresAt"], Value(kStoreStart + 3h + 60s));
         a.controller->offer({t.fresh(15)});
         t.settleCounters();
         EXPECT_EQ(t.jobStatus(15), u"submitted"_s);
         a.alive = false;
         t.pass(59s);
         EXPECT_FALSE(b.start());
         EXPECT_EQ(b.message(), kOtherCounter);
         t.passUntilLeaseLapses();
         EXPECT_TRUE(b.start());
         b.controller->offer({t.fresh(16)});
         t.settleCounters();
         EXPECT_EQ(b.printed, QStringList {orderIdOf(16)});
     }},
    {"HolderMinutesBehindStartsRenewsAndPrints",
     [](CounterPrintTest &t) {
         Counter &a = t.open(u"SessionAAAAAAAAAAAAA"_s, -2min);
         Counter &b = t.open(u"SessionBBBBBBBBBBBBB"_s, 0us, kStaff);
         ASSERT_TRUE(a.start());
         // Three steps make 90 s, more than the 60 s of one lease, so the run can only still hold
         // it if the renewals went through.
         for (int renewal = 0; renewal < 3; ++renewal)
             t.pass(30s);
         EXPECT_TRUE(a.controller->running());
         EXPECT_EQ(a.message(), kStarted);
         EXPECT_TRUE(a.leaseValid());
         // By a's clock the first expiry was one minute before the store's time, yet b is refused,
         // since the lease is measured from its last commit.
         EXPECT_FALSE(b.start());
         a.controller->offer({t.fresh(17)});
         t.settleCounters();
         EXPECT_EQ(a.printed, QStringList {orderIdOf(17)});
         EXPECT_EQ(a.message(), sent(17));
     }},
};

INSTANTIATE_TEST_SUITE_P(Edges, CounterPrintCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &row) {
                             return std::string(row.param.name);
                         });

/// A crashed counter's lease, committed `age` ago on the store's clock, met by a counter whose
/// clock runs `skew` off the store's.
struct SkewCase
{
    const char *name;
    std::chrono::minutes skew;
    std::chrono::seconds age;
    bool lapsed;
};

void PrintTo(const SkewCase &c, std::ostream *out)
{
    *out << c.name;
}

class CounterClockSkew : public CounterPrintTest, public testing::WithParamInterface<SkewCase>
{ };

TEST_P(CounterClockSkew, TheLeaseLivesOnTheStoresTime)
{
    const SkewCase &c = GetParam();
    const QString dead = u"SessionDEADXXXXXXXXX"_s;
    // Written straight into the store with a time in the past, so no clock has to move and no
    // living holder can renew it.
    const Timestamp committed = storeClock.now() - c.age;
    putTimed(DiagnosticPaths::counterRuntime(kClinic),
             Value(ValueMap {{u"sessionId"_s, dead},
                             {u"uid"_s, kClinic},
                             {u"updatedAt"_s, committed},
                             {u"expiresAt"_s, committed + 60s}}));
    Counter &b = open(u"SessionBBBBBBBBBBBBB"_s, c.skew, kStaff);

    // The skewed clock would give the opposite answer. Ten minutes behind, a 61 s old lease seems
    // to have 9 min 59 s left; ten minutes ahead, a 59 s old one seems 9 min 59 s past its end.
    EXPECT_EQ(b.start(), c.lapsed);
    if (c.lapsed) {
        EXPECT_EQ(b.message(), kStarted);
        EXPECT_EQ(lease()[u"sessionId"].text(), b.sessionId);
        EXPECT_GT(lease()[u"updatedAt"].toTimestamp(), committed + 60s);
        b.controller->offer({fresh(30)});
        settleCounters();
        EXPECT_EQ(b.printed, QStringList {orderIdOf(30)});
    } else {
        EXPECT_EQ(b.message(), kOtherCounter);
        EXPECT_EQ(lease()[u"sessionId"].text(), dead);
        // A refused start must not touch the lease, or repeated attempts would keep a dead
        // holder's lease alive.
        EXPECT_EQ(lease()[u"updatedAt"], Value(committed));
        EXPECT_FALSE(b.leaseValid());
    }
}

// The ages lie one second to either side of the 60 s lease, and each skew gets both, so the result
// can be seen to depend on age alone.
const SkewCase kSkewCases[] = {
    {"BehindTenMinutesLapsed", -10min, 61s, true},
    {"BehindTenMinutesLive", -10min, 59s, false},
    {"AheadTenMinutesLapsed", 10min, 61s, true},
    {"AheadTenMinutesLive", 10min, 59s, false},
    {"InStepLapsed", 0min, 61s, true},
    {"InStepLive", 0min, 59s, false},
};

INSTANTIATE_TEST_SUITE_P(CrashedHolder, CounterClockSkew, testing::ValuesIn(kSkewCases),
                         [](const testing::TestParamInfo<SkewCase> &row) {
                             return std::string(row.param.name);
                         });

// The store's own refusals, each from a lease and jobs as another counter left them.
TEST_F(CounterPrintTest, StoreRefusesWhatTheHolderDoesNotOwn)
{
    Counter &a = open(u"SessionAAAAAAAAAAAAA"_s);
    Counter &b = open(u"SessionBBBBBBBBBBBBB"_s);
    // Called only to store the two orders; the returned referrals aren't needed.
    fresh(20);
    fresh(21);
    // A claim needs a lease of the same session, and at this point nobody has one.
    EXPECT_EQ(outcomeOf(a.store->claim(a.sessionId, orderIdOf(20))), stateError(kClaimRefused));
    ASSERT_TRUE(runTask(a.store->acquire(a.sessionId)));
    EXPECT_EQ(outcomeOf(b.store->claim(b.sessionId, orderIdOf(20))), stateError(kClaimRefused));
    EXPECT_TRUE(runTask(a.store->claim(a.sessionId, orderIdOf(20))));
    // A second claim of the same order gives false and not an error, so a drain can pass over the
    // order and go on.
    EXPECT_FALSE(runTask(a.store->claim(a.sessionId, orderIdOf(20))));
    // "claimed" is the state a claim sets, so finish() takes it as a wrong argument and doesn't
    // even treat it as a refused write.
    EXPECT_EQ(outcomeOf(a.store->finish(a.sessionId, orderIdOf(20), u"claimed"_s)),
              argumentError(u"Invalid print status."_s));
    // Order 21 was never claimed, so even the lease holder has no job to finish.
    EXPECT_EQ(outcomeOf(a.store->finish(a.sessionId, orderIdOf(21), u"submitted"_s)),
              stateError(kFinishRefused));
    EXPECT_EQ(outcomeOf(a.store->finish(a.sessionId, orderIdOf(20), u"submitted"_s)), u"ok"_s);
    // A job is finished once. The status checked below must still be the first one, not this later
    // attempt.
    EXPECT_EQ(outcomeOf(a.store->finish(a.sessionId, orderIdOf(20), u"needs_review"_s)),
              stateError(kFinishRefused));
    const Value job = readTimed(DiagnosticPaths::printJob(kClinic, orderIdOf(20)));
    EXPECT_EQ(job[u"status"].text(), u"submitted"_s);
    EXPECT_EQ(job[u"orderId"].text(), orderIdOf(20));
    EXPECT_TRUE(job[u"createdAt"].isTimestamp());
    EXPECT_TRUE(job[u"updatedAt"].isTimestamp());

    // Another holder's release leaves the lease; the holder's own removes it.
    runTask(b.store->release(b.sessionId));
    EXPECT_EQ(lease()[u"sessionId"].text(), a.sessionId);
    runTask(a.store->release(a.sessionId));
    EXPECT_FALSE(a.leaseValid());
    EXPECT_TRUE(lease().isNull());

    a.auth.setUser(std::nullopt);
    EXPECT_EQ(outcomeOf(a.store->acquire(a.sessionId)), stateError(kSignIn));
}

} // namespace
} // namespace parvelo::diagnostic_counter_print_test
