// The doctor's test order as the live queue sends it, over the local cloud's thread with durable
// commits, with 100 other patients waiting at every order; then the counter's bill and the
// return to the queue of each referred patient.
#include "bench/diagnostics_bench.h"

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_bill_service.h"
#include "services/diagnostics/diagnostic_referral_service.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace parvelo::bench {

namespace {

using namespace Qt::StringLiterals;

// Seeds a clinic, its catalogue and today's queue in a local cloud, then times three passes
// through the client services. The first creates 201 orders one after another and keeps their ids;
// the second bills every id, and the third returns every id to the queue. Between orders the queue
// is topped up directly in the store, outside the timing, so the load stays the same. Wrong
// results and the goal checks add to one failure count, which is returned.
constexpr int kWaiting = 100;
constexpr int kOrders = 200;

// Builds a write of the whole value at the path. The fields are matched by position, so their
// order must follow DocumentWrite.
DocumentWrite setWrite(const QString &path, const Value &data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, data, {}, false};
}

Value waitingToken(qint64 number)
{
    return Value(ValueMap {{u"tokenNumber"_s, number},
                           {u"status"_s, "waiting"},
                           {u"customerName"_s, u"Patient %1"_s.arg(number)},
                           {u"customerPhone"_s, "9876543210"},
                           {u"age"_s, "34"},
                           {u"gender"_s, "Female"}});
}

Value catalogItem(const QString &name, qint64 paise)
{
    return Value(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}});
}

} // namespace

int runDiagnosticReferralFigures()
{
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    const QString owner = run(signUp(&auth, u"doctor@example.in"_s));

    const SystemClock clock;
    // Read once, so that the queue's id and its date field name the same day.
    const QDate today = businessDate(clock.now());
    const QString dateKey = queueDateKey(today);
    const QString queueId = QueueSchema::queueId(owner, today);
    const ValueList catalog {catalogItem(u"CBC (Complete Blood Count)"_s, 15000),
                             catalogItem(u"Thyroid Profile"_s, 45000), catalogItem(u"ESR"_s, 8000)};
    // Token 1 is served and 2 to 101 wait; each order adds the next token, so that 100 others
    // wait at every order, as at a busy clinic.
    qint64 issued = kWaiting + 1;
    // Captures issued by reference, so totalIssued is the count at the moment of the call; raise
    // issued before building the document.
    const auto queueData = [&](qint64 current, qint64 revision) {
        return Value(ValueMap {{u"businessId"_s, owner},
                               {u"date"_s, dateKey},
                               {u"status"_s, "active"},
                               {u"currentToken"_s, current},
                               {u"transitionRevision"_s, revision},
                               {u"totalIssued"_s, issued},
                               {u"completedTokens"_s, 0}});
    };
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {
            setWrite(UserSchema::path(owner),
                     Value(ValueMap {{u"role"_s, "owner"},
                                     {u"status"_s, "active"},
                                     {u"name"_s, "Dr. Meera Rao"},
                                     {u"businessName"_s, "City Clinic"},
                                     {u"doctorDegree"_s, "MBBS"},
                                     {u"address"_s, "12 Civil Lines, Kanpur"},
                                     {u"phone"_s, "0512-2345678"}})),
            setWrite(DiagnosticPaths::catalog(owner),
                     Value(ValueMap {{u"schemaVersion"_s, 1}, {u"items"_s, catalog}})),
            setWrite(QueueSchema::path(queueId), queueData(1, 0))};
        // Token 1 is written as waiting like the others; it is the queue's currentToken of 1 that
        // sets it apart.
        for (qint64 n = 1; n <= issued; ++n)
            writes.push_back(setWrite(TokenSchema::path(queueId, n), waitingToken(n)));
        cloud.store()->commitWrites(writes);
    });

    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    DiagnosticReferralService service(store, auth, clock);
    DiagnosticBillService billing(store, auth);
    // The first name differs from the catalogue in letter case and Lipid Profile is not in the
    // catalogue at all, so the orders cover both cases. The bill total checked below depends on
    // this choice.
    const QStringList tests {u"cbc (complete blood count)"_s, u"Lipid Profile"_s, u"ESR"_s};

    int failures = 0;
    std::vector<double> orders;
    std::vector<QString> orderIds;
    qint64 current = 1;
    const QueueDay day = *QueueDay::ofBusiness(queueId, owner);
    // The first order is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kOrders; ++n) {
        QElapsedTimer timer;
        timer.start();
        // Here n equals the transitionRevision on file: the queue is seeded with 0, and after
        // order n it is written with n + 1. The current token must keep in step in the same way.
        const DiagnosticReferral referral = run(
            service.createOrder(day, catalog, current, n, u"Fasting 10 hours."_s, tests, current));
        if (n > 0)
            orders.push_back(elapsedMicros(timer));
        orderIds.push_back(referral.orderId());
        const std::optional<qint64> next = referral.nextPatient()[u"tokenNumber"].toInt();
        // Tokens are called in sequence, so order 0 at token 1 must call token 2. Any other answer
        // ends the loop, since later orders would start from a wrong current token; the ids
        // gathered so far are still billed and returned.
        if (!next || *next != current + 1) {
            std::fprintf(stderr, "order %d called %s next\n", n,
                         qPrintable(referral.nextPatient().debugString()));
            ++failures;
            break;
        }
        current = *next;
        // One patient leaves the waiting line and one joins: after order 0 the current token is 2
        // and 102 are issued, so 3 to 102 wait, again 100. The new token and the queue that counts
        // it go in one commit.
        ++issued;
        cloud.runOnCloudThread([&] {
            cloud.store()->commitWrites(
                {setWrite(TokenSchema::path(queueId, issued), waitingToken(issued)),
                 setWrite(QueueSchema::path(queueId), queueData(current, n + 1))});
        });
    }

    std::vector<double> bills;
    std::vector<double> returns;
    for (std::size_t i = 0; i < orderIds.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        const DiagnosticBill bill = run(billing.issueBill(owner, orderIds[i]));
        // The first bill is run and checked but not timed, like the first order; the returns below
        // do the same.
        if (i > 0)
            bills.push_back(elapsedMicros(timer));
        // 15000 for the CBC and 8000 for the ESR make 23000 paise. Lipid Profile has no catalogue
        // price and adds nothing.
        if (bill.totalPaise() != 23000) {
            std::fprintf(stderr, "bill %s totals %lld\n", qPrintable(orderIds[i]),
                         static_cast<long long>(bill.totalPaise()));
            ++failures;
        }
    }
    // A separate pass, so each referral has been through billing before it is returned and the two
    // steps are timed apart.
    for (std::size_t i = 0; i < orderIds.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        const DiagnosticReferral returned = run(service.returnToQueue(owner, orderIds[i]));
        if (i > 0)
            returns.push_back(elapsedMicros(timer));
        if (returned.status() != u"returned"_s) {
            std::fprintf(stderr, "referral %s reads %s\n", qPrintable(orderIds[i]),
                         qPrintable(returned.status()));
            ++failures;
        }
    }

    // A list can be empty: if order 0 calls the wrong token, no order is timed, and the single id
    // left is the untimed first one in both later passes. Such a step prints no figures and checks
    // no goal, but the failure is already counted.
    if (!orders.empty()) {
        const Figures order = printFigures("createOrder, 100 waiting", std::move(orders));
        failures += printGoal("createOrder p50", order.p50, 8);
        failures += printGoal("createOrder p99", order.p99, 25);
    }
    if (!bills.empty())
        failures += printGoal("issueBill p50", printFigures("issueBill", std::move(bills)).p50, 4);
    if (!returns.empty())
        failures += printGoal("returnToQueue p50",
                              printFigures("returnToQueue", std::move(returns)).p50, 4);

    // The client store is closed first, while the cloud it talks to is still running.
    run(store.terminate());
    cloud.stop();
    return failures;
}

} // namespace parvelo::bench
