// Prints the latency of recording a counter payment as the program does it (the
// "recordPayment" secure action over loopback to the local cloud, durable commits, then the
// entry read back from the server) and of loading a payment account (access, account and
// token bill in one transaction), p50, p99 and max.
#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/payments/payment_ledger_service.h"

#include "bench/bench_accounts.h"
#include "bench/latency_figures.h"
#include "bench/run_task.h"
#include "payment_ledger_seeds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::Figures;
using bench::printFigures;
using bench::printGoal;
using bench::run;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each token is paid once in full, so every recording passes every check and writes.
    constexpr int kPayments = 300;
    constexpr qint64 kFee = 15000;
    QTemporaryDir folder;
    LocalCloud::Settings settings;
    settings.dataFolder = folder.path() + u"/cloud"_s;
    LocalCloud cloud(settings, backEndActions(), backEndTriggers());
    cloud.start();
    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = cloud.identityToolkitUrl();
    authSettings.secureTokenUrl = cloud.secureTokenUrl();
    RestAuthClient auth(authSettings);
    SecureApi::configure({cloud.hostUrl(), &auth, nullptr});
    const QString owner = run(bench::signUp(&auth, u"owner@example.in"_s));

    const SystemClock clock;
    const QString dateKey = queueDateKey(businessDate(clock.now()));
    const QString queueId = owner + u"_"_s + dateKey;
    cloud.runOnCloudThread([&] {
        std::vector<DocumentWrite> writes {{DocumentWrite::Kind::Set,
                                            u"users/"_s + owner,
                                            Value(ValueMap {{u"role"_s, "owner"},
                                                            {u"status"_s, "active"},
                                                            {u"category"_s, "Clinic"},
                                                            {u"businessName"_s, "Bench Clinic"},
                                                            {u"consultationFee"_s, 150}}),
                                            {},
                                            false},
                                           {DocumentWrite::Kind::Set,
                                            u"daily_queues/"_s + queueId,
                                            Value(test::openQueue(owner, dateKey, kPayments)),
                                            {},
                                            false}};
        for (int n = 1; n <= kPayments; ++n)
            writes.push_back({DocumentWrite::Kind::Set,
                              u"daily_queues/"_s + queueId + u"/tokens/"_s + QString::number(n),
                              Value(test::walkInToken(owner, dateKey, n, kFee)),
                              {},
                              false});
        cloud.store()->commitWrites(writes);
    });

    Firestore store(cloud.clientServer(), CallerIdentity {owner, {}});
    SystemTimerFactory timers;
    PaymentLedgerService ledger(store, auth, timers, clock, SecureApi::callFunction());

    std::vector<double> loads;
    std::vector<double> records;
    for (int n = 1; n <= kPayments; ++n) {
        const PaymentTarget target
            = PaymentTarget::consultation(owner, queueId, QString::number(n));
        QElapsedTimer timer;
        timer.start();
        const PaymentAccountView view = run(ledger.load(target));
        loads.push_back(double(timer.nsecsElapsed()) / 1000.0);

        PaymentRecordRequest request {
            target, ledger.newOperationId(), view.balancePaise(), PaymentMethod::cash, {}, {},
            {},     view.billId(),           view.amountPaise()};
        timer.restart();
        const PaymentReceipt receipt = run(ledger.record(request));
        records.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (receipt.amountPaise() != kFee) {
            std::fprintf(stderr, "payment %d was recorded as %lld paise\n", n,
                         receipt.amountPaise());
            return 1;
        }
    }
    const Figures recorded
        = printFigures("record (action and read-back) over loopback", std::move(records));
    const Figures loaded = printFigures("load (access, account, token bill)", std::move(loads));
    printGoal("record p50", recorded.p50, 6);
    printGoal("record p99", recorded.p99, 20);
    printGoal("load p50", loaded.p50, 2);

    run(store.terminate());
    SecureApi::configure({});
    cloud.stop();
    return 0;
}
