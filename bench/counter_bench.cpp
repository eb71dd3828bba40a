// The test counter's print lease and print jobs over the local cloud's thread with durable
// commits: taking or renewing the lease (with its access check and server read-back), and one
// slip's claim followed by its finish.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/diagnostics/diagnostic_counter_print_store.h"

#include "bench/bench_accounts.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace parvelo::bench {
namespace {

using namespace Qt::StringLiterals;

constexpr int kRuns = 200;
constexpr double kGoalMs = 5;

DocumentWrite setWrite(const QString &path, const Value &data)
{
    return DocumentWrite {DocumentWrite::Kind::Set, path, data, {}, false};
}

double elapsedMicros(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1000.0;
}

QString orderIdOf(int n)
{
    return u"queue_2026-03-12_%1_1"_s.arg(n);
}

int runCounterFigures()
{
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path() + u"/cloud"_s;
    LocalCloud cloud(settings, backEndActions(), backEndTriggers());
    cloud.start();
    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = cloud.identityToolkitUrl();
    authSettings.secureTokenUrl = cloud.secureTokenUrl();
    RestAuthClient auth(authSettings);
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
        cloud.store()->commitWrites(writes);
    });

    Firestore firestore(cloud.clientServer(), CallerIdentity {owner, {}});
    const SystemClock clock;
    FirestoreDiagnosticCounterPrintStore store(firestore, auth, owner, clock, systemStopwatch());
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
        timer.restart();
        const bool claimed = run(store.claim(session, orderIdOf(n)));
        run(store.finish(session, orderIdOf(n), u"submitted"_s));
        if (n > 0)
            claims.push_back(elapsedMicros(timer));
        if (!held || !claimed) {
            std::fprintf(stderr, "round %d: lease %d, claim %d\n", n, held, claimed);
            ++failures;
            break;
        }
    }
    run(store.release(session));
    run(firestore.terminate());
    if (failures > 0)
        return failures;

    const Figures acquire = printFigures("acquire (lease taken or renewed)", acquires);
    const Figures claim = printFigures("claim + finish (one slip)", claims);
    return printGoal("acquire p50", acquire.p50, kGoalMs)
        + printGoal("claim + finish p50", claim.p50, kGoalMs);
}

} // namespace
} // namespace parvelo::bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return parvelo::bench::runCounterFigures() == 0 ? 0 : 1;
}
