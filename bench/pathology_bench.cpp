// A clinic owner's lab link saved over the local cloud's thread with durable commits: the
// save's transaction reads the owner's account and the link, asks again who is signed in and
// writes the whole link. Timed for a new number and for a number linked before; the machine's
// load average is printed before and after.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kRuns = 300;
constexpr double kGoalMs = 4;

void printLoad(const char *when)
{
    QFile file(u"/proc/loadavg"_s);
    const QByteArray load = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : "?";
    std::printf("load average %s: %s\n", when, load.constData());
}

double elapsedMicros(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1000.0;
}

PathologyLinkEntry entryOf(int n)
{
    PathologyLinkEntry entry;
    entry.phone = u"9%1"_s.arg(n, 9, 10, QChar(u'0'));
    entry.operatorName = u"Ravi Kumar"_s;
    entry.labName = u"City Path Lab %1"_s.arg(n);
    entry.address = u"12 Civil Lines, Kanpur"_s;
    entry.details = u"Open 8 am to 8 pm"_s;
    return entry;
}

int runLinkFigures()
{
    printLoad("at start");
    BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    const QString owner = run(signUp(&auth, u"doctor@example.in"_s));
    cloud.runOnCloudThread([&] {
        DocumentWrite account;
        account.path = UserSchema::path(owner);
        account.data = Value(ValueMap {{u"role"_s, "owner"},
                                       {u"status"_s, "active"},
                                       {u"category"_s, "Clinic"},
                                       {u"name"_s, "Dr. Meera Rao"},
                                       {u"businessName"_s, "City Clinic"}});
        cloud.store()->commitWrites({account});
    });

    Firestore firestore(cloud.clientServer(), CallerIdentity {owner, {}});
    const PathologyMembershipService service(firestore, auth);
    std::vector<double> firstSaves;
    std::vector<double> saveAgain;
    // The first round is not timed, so that no figure holds the first statement preparations.
    for (int n = 0; n <= kRuns; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(service.save(owner, entryOf(n)));
        if (n > 0)
            firstSaves.push_back(elapsedMicros(timer));
    }
    for (int n = 0; n <= kRuns; ++n) {
        PathologyLinkEntry entry = entryOf(n);
        entry.details = u"Sundays closed"_s;
        QElapsedTimer timer;
        timer.start();
        run(service.save(owner, std::move(entry)));
        if (n > 0)
            saveAgain.push_back(elapsedMicros(timer));
    }
    run(firestore.terminate());
    printLoad("at end");

    const Figures first = printFigures("link save, new number (durable)", firstSaves);
    const Figures again = printFigures("link save, number linked before (durable)", saveAgain);
    return printGoal("link save p50 (new number)", first.p50, kGoalMs)
        + printGoal("link save p50 (linked before)", again.p50, kGoalMs);
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return parvelo::bench::runLinkFigures() == 0 ? 0 : 1;
}
