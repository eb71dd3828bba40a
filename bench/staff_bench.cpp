// Prints the latency of the owner's staff grant transactions as the staff page runs them over
// the program's local cloud (its own thread, durable commits): an add, a move to another
// number and a removal, each p50, p99 and max; then the first snapshot of the staff list,
// 100 rows of one business among 10,000 assignments of 100 businesses, on a fresh client each
// time as a page opened on a cold cache would see it. The machine's load average is printed
// before and after.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/accounts/user_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/staff/staff_grant_service.h"
#include "services/staff/staff_list_session.h"

#include "bench/bench_accounts.h"
#include "bench/bench_cloud.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::elapsedMicros;
using bench::Figures;
using bench::printFigures;
using bench::printGoal;
using bench::printLoad;
using bench::run;

constexpr int kBusinesses = 100;
constexpr int kStaffPerBusiness = 100;
constexpr int kOperations = 200;
constexpr int kListOpens = 50;

QString mobile(int series, int n)
{
    return u"%1%2"_s.arg(series).arg(n, 9, 10, QChar(u'0'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    printLoad("at start");
    bench::BenchCloud local(backEndActions(), backEndTriggers());
    LocalCloud &cloud = local.cloud();
    RestAuthClient &auth = local.auth();
    const QString owner = run(bench::signUp(&auth, u"owner@example.in"_s));

    // The owner's 100 assignments among those of 99 other businesses, written in batches.
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites(
            {{DocumentWrite::Kind::Set,
              UserSchema::path(owner),
              Value(ValueMap {
                  {u"role"_s, "owner"}, {u"status"_s, "active"}, {u"category"_s, "Clinic"}}),
              {},
              false}});
        for (int business = 0; business < kBusinesses; ++business) {
            const QString id = business == 0 ? owner : u"business-%1"_s.arg(business);
            std::vector<DocumentWrite> writes;
            for (int n = 0; n < kStaffPerBusiness; ++n) {
                const QString number = mobile(9, business * kStaffPerBusiness + n);
                const QString phoneId = StaffGrantSchema::phoneId(number);
                writes.push_back({DocumentWrite::Kind::Set,
                                  StaffGrantSchema::assignmentPath(phoneId),
                                  StaffGrantSchema::assignmentData(id, u"Staff %1"_s.arg(n), number,
                                                                   u"Reception"_s, true),
                                  {},
                                  false});
                writes.push_back({DocumentWrite::Kind::Set,
                                  StaffGrantSchema::tenantGrantPath(id, phoneId),
                                  StaffGrantSchema::tenantGrantData(id, phoneId, true, true, false),
                                  {},
                                  false});
            }
            cloud.store()->commitWrites(writes);
        }
    });

    SystemTimerFactory timers;
    std::vector<double> opens;
    for (int open = 0; open < kListOpens; ++open) {
        Firestore client(cloud.clientServer(), CallerIdentity {owner, {}});
        QElapsedTimer timer;
        timer.start();
        StaffListSession list(client, timers, owner);
        QEventLoop loop;
        QObject::connect(&list, &StaffListSession::changed, &loop, [&] {
            if (list.phase() != StaffListSession::Phase::loading)
                loop.quit();
        });
        loop.exec();
        opens.push_back(elapsedMicros(timer));
        if (list.phase() != StaffListSession::Phase::ready
            || list.rows().size() != std::size_t(StaffListSession::pageSize)) {
            std::fprintf(stderr, "the list gave %zu rows\n", list.rows().size());
            return 1;
        }
        bench::run(client.terminate());
    }

    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    const StaffGrantService grants(store, auth, owner, false);
    // One untimed round first, as store_bench does, so that no figure holds the first
    // statement preparations of each kind.
    run(grants.add({u"Warm Up"_s, mobile(6, 0), u"Reception"_s, true, true, true}));
    run(grants.edit(StaffGrantSchema::phoneId(mobile(6, 0)),
                    {u"Warm Up"_s, mobile(6, 1), u"Reception"_s, true, true, true, true}));
    run(grants.remove(StaffGrantSchema::phoneId(mobile(6, 1))));

    std::vector<double> adds;
    std::vector<double> moves;
    std::vector<double> removals;
    for (int n = 0; n < kOperations; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(grants.add({u"Bench Staff"_s, mobile(8, n), u"Reception"_s, true, true, true}));
        adds.push_back(elapsedMicros(timer));
    }
    for (int n = 0; n < kOperations; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(grants.edit(StaffGrantSchema::phoneId(mobile(8, n)),
                        {u"Bench Staff"_s, mobile(7, n), u"Manager"_s, true, false, true, true}));
        moves.push_back(elapsedMicros(timer));
    }
    for (int n = 0; n < kOperations; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(grants.remove(StaffGrantSchema::phoneId(mobile(7, n))));
        removals.push_back(elapsedMicros(timer));
    }

    // The floor under every figure above: one document set through the same client, a durable
    // commit and nothing else.
    std::vector<double> floor;
    for (int n = 0; n < kOperations; ++n) {
        QElapsedTimer timer;
        timer.start();
        run(store.doc(UserSchema::path(u"bench-floor"_s)).set(ValueMap {{u"n"_s, n}}));
        floor.push_back(elapsedMicros(timer));
    }

    const Figures added = printFigures("add (transaction, durable commit)", std::move(adds));
    const Figures moved = printFigures("move to another number", std::move(moves));
    const Figures removed = printFigures("removal", std::move(removals));
    const Figures listed
        = printFigures("list: first snapshot, 100 of 10,000 rows", std::move(opens));
    printFigures("one document set (the durable commit alone)", std::move(floor));
    int missed = 0;
    missed += printGoal("add p50", added.p50, 5);
    missed += printGoal("add p99", added.p99, 20);
    missed += printGoal("move p50", moved.p50, 5);
    missed += printGoal("move p99", moved.p99, 20);
    missed += printGoal("removal p50", removed.p50, 5);
    missed += printGoal("removal p99", removed.p99, 20);
    missed += printGoal("list first snapshot p50", listed.p50, 15);
    printLoad("at end");

    run(store.terminate());
    cloud.stop();
    return missed == 0 ? 0 : 1;
}
