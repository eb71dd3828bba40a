// The customer's two back-end actions as the program sends them: over loopback to the local
// cloud on its own thread, with durable commits and the queue mirrors running. "myBookings"
// page 1 of 30 among 2,000 copies (caller check, the page's query, every copy read back), then
// "book" into today's open queue (caller and business checks, the counter, the token and the
// customer's copy in one commit), each a new request under a key of its own. p50, p99 and max.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/customer/booking_copy.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "services/api/secure_api.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kCopies = 2000;
constexpr int kCalls = 300;
const QString kOwner = u"BenchOwner00000000000001"_s;

DocumentWrite setWrite(const QString &path, const ValueMap &data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, Value(data), {}, false};
}

// The business, today's open queue, the customer's profile and 2,000 earlier bookings, 20 a
// day over the 100 days before today, written as the back end keeps them.
void seed(LocalCloud &cloud, const QString &customer, QDate today)
{
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {
            setWrite(u"users/"_s + kOwner,
                     {{u"role"_s, "owner"},
                      {u"status"_s, "active"},
                      {u"category"_s, "Clinic"},
                      {u"businessName"_s, "Bench Clinic"},
                      {u"name"_s, "Dr. Meera Rao"},
                      {u"consultationFee"_s, 300},
                      {u"followUpDays"_s, 7}}),
            setWrite(u"users/"_s + customer, {{u"role"_s, "customer"}, {u"name"_s, "Ravi"}}),
            setWrite(u"daily_queues/"_s + kOwner + u'_' + queueDateKey(today),
                     {{u"businessId"_s, kOwner},
                      {u"date"_s, queueDateKey(today)},
                      {u"currentToken"_s, 0},
                      {u"totalIssued"_s, 0},
                      {u"completedTokens"_s, 0},
                      {u"status"_s, "active"}})};
        for (int i = 0; i < kCopies; ++i) {
            const QString queueId = kOwner + u'_' + queueDateKey(today.addDays(-1 - i / 20));
            const qint64 number = 1 + i % 20;
            const Value token(
                ValueMap {{u"status"_s, "completed"}, {u"businessName"_s, "Bench Clinic"}});
            writes.push_back(setWrite(BookingCopy::path(customer, queueId, number),
                                      *BookingCopy::fromToken(queueId, number, token)));
        }
        cloud.store()->commitWrites(writes);
    });
}

ValueMap bookRequest(const QString &dateKey, int n)
{
    return {{u"businessId"_s, kOwner},
            {u"date"_s, dateKey},
            {u"customerName"_s, "Ravi Kumar"},
            {u"customerPhone"_s, "9812345678"},
            {u"gender"_s, "Male"},
            {u"address"_s, "Ward 5, Bassi"},
            {u"age"_s, "34"},
            {u"idempotencyKey"_s, u"bench-booking-key-%1"_s.arg(n, 6, 10, QChar(u'0'))}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::printLoad("at start");
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString customer = bench::run(bench::signUp(&auth, u"customer@example.in"_s));

    const SystemClock clock;
    const QDate today = businessDate(clock.now());
    seed(cloud, customer, today);

    int failures = 0;
    std::vector<double> pages;
    // The first call is not timed, so that no figure holds the first statement preparations.
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply = bench::run(SecureApi::call(u"myBookings"_s, {{u"pageSize"_s, 30}}));
        if (i > 0)
            pages.push_back(bench::elapsedMicros(timer));
        if (reply[u"bookings"].list().size() != 30 || !reply[u"nextCursor"].isText()) {
            std::fprintf(stderr, "call %d gave %zu bookings\n", i,
                         reply[u"bookings"].list().size());
            return 1;
        }
    }

    std::vector<double> books;
    for (int i = 0; i <= kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply
            = bench::run(SecureApi::call(u"book"_s, bookRequest(queueDateKey(today), i)));
        if (i > 0)
            books.push_back(bench::elapsedMicros(timer));
        if (reply[u"tokenNumber"] != Value(qint64(i + 1))) {
            std::fprintf(stderr, "booking %d gave token %s\n", i,
                         qPrintable(reply[u"tokenNumber"].debugString()));
            return 1;
        }
    }

    const bench::Figures page
        = bench::printFigures("myBookings, page 1 of 2,000 copies, loopback", std::move(pages));
    const bench::Figures booked
        = bench::printFigures("book, a new request, loopback", std::move(books));
    failures += bench::printGoal("myBookings page 1 p50", page.p50, 10);
    failures += bench::printGoal("book p50", booked.p50, 5);
    failures += bench::printGoal("book p99", booked.p99, 20);
    bench::printLoad("at end");

    SecureApi::configure({});
    cloud.stop();
    return failures;
}
