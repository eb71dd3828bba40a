// The test counter's print lease and print jobs over the local cloud's thread with durable
// commits: taking or renewing the lease (with its access check and server read-back), and one
// slip's claim followed by its finish. Then the counter's list on the UI thread: a confirmed
// snapshot of a whole day read, sorted, filtered and drawn, and one search keystroke.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "platform/store/snapshots.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"
#include "ui/diagnostics/diagnostic_referral_rows.h"
#include "ui/diagnostics/diagnostic_referral_summary.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <cstdio>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

// Timed rounds of the lease and claim test. The loop counts from 0 to kRuns inclusive, so 201
// rounds run and 200 give samples; the seeding uses the same bounds, so each round has its own
// referral.
constexpr int kRuns = 200;
constexpr double kGoalMs = 5;
constexpr int kListRuns = 300;

DocumentWrite setWrite(const QString &path, const Value &data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, data, {}, false};
}

// The seeding and the claims both build the id here, so they cannot drift apart. Round 7 gives
// "queue_2026-03-12_7_1".
QString orderIdOf(int n)
{
    return u"queue_2026-03-12_%1_1"_s.arg(n);
}

// Returns 1 when a round fails, otherwise the sum of the two goal results; main takes 0 as
// success.
int runCounterFigures()
{
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    // Sign-up comes first because the uid it returns is part of each seeded path and is the
    // identity the client acts under.
    const QString owner = run(signUp(&auth, u"doctor@example.in"_s));

    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {
            setWrite(UserSchema::path(owner),
                     Value(ValueMap {{u"role"_s, "owner"},
                                     {u"status"_s, "active"},
                                     {u"name"_s, "Dr. Meera Rao"},
                                     {u"businessName"_s, "City Clinic"}}))};
        // The referrals the claims name; a claim needs its referral to exist.
        for (int n = 0; n <= kRuns; ++n)
            writes.push_back(setWrite(
                DiagnosticPaths::order(owner, orderIdOf(n)),
                Value(ValueMap {{u"orderId"_s, orderIdOf(n)}, {u"tokenNumber"_s, n + 1}})));
        // One commit holds the profile and the 201 referrals, and it runs before any timer starts.
        cloud.store()->commitWrites(writes);
    });

    Firestore firestore(cloud.clientServer(), CallerIdentity {owner, {}});
    const SystemClock clock;
    FirestoreDiagnosticCounterPrintStore store(firestore, auth, owner, clock, systemStopwatch());
    // One session serves all rounds and is released only after the loop. The untimed round 0
    // therefore makes the first request for the lease, and the timed rounds ask again under the
    // session that already asked.
    const QString session = u"BenchSessionAAAAAAAA"_s;

    int failures = 0;
    std::vector<double> acquires;
    std::vector<double> claims;
    // The first round is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kRuns; ++n) {
        QElapsedTimer timer;
        timer.start();
        const bool held = run(store.acquire(session));
        if (n > 0)
            acquires.push_back(elapsedMicros(timer));
        // Restarting drops the acquire from the second sample, which then spans the claim and its
        // finish together.
        timer.restart();
        const bool claimed = run(store.claim(session, orderIdOf(n)));
        run(store.finish(session, orderIdOf(n), u"submitted"_s));
        if (n > 0)
            claims.push_back(elapsedMicros(timer));
        // Both results are checked after the samples are stored. That does no harm to the figures,
        // since a failed round leads to a return before anything is printed.
        if (!held || !claimed) {
            std::fprintf(stderr, "round %d: lease %d, claim %d\n", n, held, claimed);
            ++failures;
            break;
        }
    }
    // The break leaves only the loop, so the lease is given back and the client shut down after a
    // failed round too.
    run(store.release(session));
    run(firestore.terminate());
    if (failures > 0)
        return failures;

    const Figures acquire = printFigures("acquire (lease taken or renewed)", acquires);
    const Figures claim = printFigures("claim + finish (one slip)", claims);
    return printGoal("acquire p50", acquire.p50, kGoalMs)
        + printGoal("claim + finish p50", claim.p50, kGoalMs);
}

/// One valid referral of the day's queue: two tests at the clinic and one outside.
Value referralDocument(int n)
{
    // The id repeats fields set below: queueId, tokenNumber and diagnosticRevision. For n = 7 it
    // is "b1_2026-03-12_7_1". Change them together.
    const QString orderId = u"b1_2026-03-12_%1_1"_s.arg(n);
    // A test the clinic doesn't offer gets a null price, so the 0 passed for the Lipid Profile
    // never reaches the document.
    const auto test = [](const QString &name, bool available, qint64 paise) {
        return Value(ValueMap {{u"testName"_s, name},
                               {u"clinicAvailable"_s, available},
                               {u"pricePaise"_s, available ? Value(paise) : Value()}});
    };
    const auto item = [](const QString &name, qint64 paise) {
        return Value(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}});
    };
    // The bill lists only the two clinic tests, and its total is their sum: 15000 + 45000 = 60000
    // paise. Names and statuses vary with n: among 100 referrals, 33 have a Latin name and 25 are
    // "returned". Creation times are one minute apart.
    return Value(ValueMap {
        {u"schemaVersion"_s, 1},
        {u"businessId"_s, "b1"},
        {u"orderId"_s, orderId},
        {u"queueId"_s, "b1_2026-03-12"},
        {u"date"_s, "2026-03-12"},
        {u"tokenNumber"_s, n},
        {u"diagnosticRevision"_s, 1},
        {u"patient"_s,
         ValueMap {{u"patientId"_s, u"p%1"_s.arg(n)},
                   {u"name"_s, (n % 3 == 0 ? u"Asha Devi %1"_s : u"रवि कुमार %1"_s).arg(n)},
                   {u"phone"_s, "9876543210"},
                   {u"age"_s, "34"},
                   {u"gender"_s, "Female"},
                   {u"weight"_s, "60"},
                   {u"bp"_s, "120/80"}}},
        {u"clinic"_s,
         ValueMap {{u"name"_s, "City Clinic"},
                   {u"doctorName"_s, "Dr. Meera Rao"},
                   {u"doctorDegree"_s, "MBBS"},
                   {u"doctorRegistrationNumber"_s, "UP-12345"},
                   {u"address"_s, "12 Civil Lines, Kanpur"},
                   {u"phone"_s, "0512-2345678"}}},
        {u"tests"_s,
         ValueList {test(u"CBC"_s, true, 15000), test(u"Lipid Profile"_s, false, 0),
                    test(u"Thyroid Profile"_s, true, 45000)}},
        {u"clinicBill"_s,
         ValueMap {
             {u"items"_s, ValueList {item(u"CBC"_s, 15000), item(u"Thyroid Profile"_s, 45000)}},
             {u"totalPaise"_s, 60000}}},
        {u"instructions"_s, ""},
        {u"pathologyShared"_s, true},
        {u"createdAt"_s, Timestamp::fromMSecs(1773290000000 + qint64(n) * 60000)},
        {u"createdBy"_s, "u1"},
        {u"status"_s, n % 4 == 0 ? "returned" : "awaiting_tests"},
        {u"returnedAt"_s, Value()},
        {u"returnedBy"_s, ""},
    });
}

/// A day's confirmed snapshot as the store hands it over, newest referrals first so that the
/// sort has work to do.
QuerySnapshot daySnapshot(int referrals)
{
    std::vector<DocumentSnapshot> documents;
    // Counting down to 1 gives tokens 1 to `referrals`, so the row count can be compared directly
    // with the size asked for.
    for (int n = referrals; n >= 1; --n) {
        const Value data = referralDocument(n);
        documents.emplace_back(nullptr, DiagnosticPaths::order(u"b1"_s, data[u"orderId"].text()),
                               data, SnapshotMetadata {});
    }
    return QuerySnapshot(std::move(documents), SnapshotMetadata {});
}

/// The counter's list path, as the screen wires it: the live list's confirmed snapshot, the
/// filtered rows and the view that draws them.
struct CounterList
{
    // Declared before `orders`, whose callback writes to it, so it is built first and destroyed
    // last.
    SnapshotCallbacks<QuerySnapshot> listener;
    // In place of a live query, this keeps the callbacks and returns an empty subscription; the
    // bench then delivers snapshots by calling onNext itself. The lambda holds `this`, so the
    // struct must stay where it was built.
    DiagnosticCounterOrders orders {
        [this](const QString &, SnapshotCallbacks<QuerySnapshot> callbacks) {
            listener = std::move(callbacks);
            return Subscription();
        },
        [] { return true; }};
    DiagnosticReferralRows rows;
    QListView view;
    QString search;

    CounterList()
    {
        view.setModel(&rows);
        // A view doesn't own its delegate, so the view is made its parent and deletes it.
        view.setItemDelegate(new DiagnosticReferralSummary(&view));
        // Lets the view take one row's size for all rows instead of asking the delegate about
        // each.
        view.setUniformItemSizes(true);
        view.resize(720, 700);
        // A hidden widget ignores repaint(), and the drawing would then be missing from the
        // figures.
        view.show();
        // Connected before the watch starts, so no change is missed. The list can still be empty
        // when the signal comes, hence the check before it is dereferenced.
        QObject::connect(&orders, &DiagnosticCounterOrders::changed, &view, [this] {
            if (orders.orders())
                rows.showFiltered(*orders.orders(), search);
        });
        // Must run before the bench calls onNext, as watching is what fills `listener`.
        orders.watch(u"2026-03-12"_s);
    }
};

int runListFigures()
{
    // Reads one sample referral up front, so that a document the reader refuses ends the run with
    // the reason instead of a wrong row count.
    try {
        DiagnosticReferral::fromMap(referralDocument(1));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the bench's referral is refused: %s\n", error.what());
        return 1;
    }
    int missed = 0;
    for (const int size : {100, 500}) {
        CounterList list;
        // Built once outside the timer and delivered again in each run, so the figures leave out
        // making the documents.
        const QuerySnapshot snapshot = daySnapshot(size);
        std::vector<double> shown;
        for (int run = 0; run <= kListRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            list.listener.onNext(snapshot);
            // repaint() draws at once, inside the timed span. update() would only queue the
            // drawing, and no event loop runs here to carry it out.
            list.view.repaint();
            if (run > 0)
                shown.push_back(elapsedMicros(timer));
        }
        // The search is still empty, so each referral must have its row; fewer would mean the
        // figures timed a shorter list.
        if (list.rows.rowCount() != size) {
            std::fprintf(stderr, "%d referrals listed of %d: %s\n", list.rows.rowCount(), size,
                         qPrintable(list.orders.listError().value_or(QString())));
            return 1;
        }
        if (size == 100) {
            const Figures figures = printFigures("confirmed snapshot of 100 to the list", shown);
            missed += printGoal("snapshot of 100 p50", figures.p50, 8);
        } else {
            const Figures figures = printFigures("confirmed snapshot of 500 to the list", shown);
            missed += printGoal("snapshot of 500 p99", figures.p99, 40);

            // Typing and clearing a search, one keystroke at a time.
            const QStringList keystrokes = {u"7"_s,   u"71"_s, u"7"_s, u""_s, u"a"_s, u"as"_s,
                                            u"ash"_s, u"as"_s, u"a"_s, u""_s, u"र"_s, u""_s};
            // Twelve keystrokes in each of 300 timed rounds give 3,600 samples.
            std::vector<double> keys;
            for (int run = 0; run <= kListRuns; ++run) {
                // The sequence ends with an empty search, so each round starts from the full list.
                for (const QString &text : keystrokes) {
                    QElapsedTimer timer;
                    timer.start();
                    // Kept in step with the rows, because the `changed` handler filters by this
                    // member.
                    list.search = text;
                    list.rows.showFiltered(*list.orders.orders(), text);
                    list.view.repaint();
                    if (run > 0)
                        keys.push_back(elapsedMicros(timer));
                }
            }
            const Figures key = printFigures("search keystroke over 500", keys);
            missed += printGoal("search keystroke p50", key.p50, 2);
        }
    }
    return missed;
}

} // namespace
} // namespace parvelo::bench

// Both parts run before the results are combined, so a miss in the first doesn't hide the second's
// figures. The application object must exist before the list's widgets are built.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int lease = parvelo::bench::runCounterFigures();
    const int list = parvelo::bench::runListFigures();
    return lease == 0 && list == 0 ? 0 : 1;
}
