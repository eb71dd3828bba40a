// Prints the latency of one page of the owner's online payments report as the program asks for
// it: "businessSummary" over loopback to the local cloud on its own thread, the first page of
// 100 from a day of 1,000 records (access check, the page's query, every record read and
// checked), p50, p99 and max of 300 calls.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "services/api/secure_api.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "payments/online_payment_seeds.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRecords = 1000;
constexpr int kCalls = 300;

// One day of the owner's records and the owner's profile, written as the back end keeps them.
void seedDay(LocalCloud &cloud, const QString &owner, const QString &dateKey)
{
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes
            = test::onlinePaymentWrites(test::bookedOnlinePaymentDay(owner, dateKey, kRecords));
        writes.push_back({DocumentWrite::Kind::Set,
                          u"users/"_s + owner,
                          Value(ValueMap {{u"role"_s, "owner"},
                                          {u"status"_s, "active"},
                                          {u"category"_s, "Clinic"},
                                          {u"businessName"_s, "Bench Clinic"}}),
                          {},
                          false});
        cloud.store()->commitWrites(writes);
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString owner = bench::run(bench::signUp(&auth, u"owner@example.in"_s));

    const SystemClock clock;
    const QString dateKey = queueDateKey(businessDate(clock.now()));
    seedDay(cloud, owner, dateKey);

    const ValueMap request {
        {u"businessId"_s, owner}, {u"dateFrom"_s, dateKey}, {u"dateTo"_s, dateKey}};
    std::vector<double> pages;
    for (int i = 0; i < kCalls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ValueMap reply = bench::run(SecureApi::patientBooking(request));
        pages.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (reply[u"items"].list().size() != 100 || !reply[u"nextCursor"].isText()) {
            std::fprintf(stderr, "call %d gave %zu records\n", i + 1,
                         reply[u"items"].list().size());
            return 1;
        }
    }
    const bench::Figures figures = bench::printFigures(
        "businessSummary, a page of 100 of 1,000, loopback", std::move(pages));
    bench::printGoal("businessSummary p50", figures.p50, 20);
    bench::printGoal("businessSummary p99", figures.p99, 50);

    SecureApi::configure({});
    cloud.stop();
    return 0;
}
