// Starts `parvelo-admin serve` on a new data folder, issues counter tokens to it over loopback
// one after another (20,000 unless a count is given) and prints the serve process's resident
// memory after the first 2,000 and every 2,000 after, so that growth with the history shows.
// As at a clinic, the waiting list stays short: every 200 issues, this process (a second
// program on the same data folder) marks all but the last 20 waiting tokens completed in one
// commit, so that the public queue's summary, which reads every waiting token, reads about
// as many as a real day has. (Calling "next" after each issue, from a second process, made
// each issue wait on the file lock: an hour for a run.)
//
//   serve_soak [count] [--wrap <program>]
//
// --wrap starts serve under another program (heaptrack, valgrind --tool=massif) to find what
// holds the memory; the resident figures are then the wrapper's.
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/store/sqlite_document_server.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"

#include "bench/run_task.h"
#include "document_builders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

using bench::run;

const QString kEmail = u"owner@example.in"_s;
const QString kPassword = u"soak pass 1"_s;
const QString kPatientId = u"P-soak-0001"_s;

struct Resident
{
    double total = 0; // MiB
    double anonymous = 0;
    double file = 0;
};

// Linux only: the kernel's own accounting, as `ps` and a task manager show it.
Resident residentOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    Resident resident;
    if (!status.open(QIODevice::ReadOnly))
        return resident;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double mib = parts.at(1).toDouble() / 1024.0;
        if (parts.at(0) == "VmRSS:")
            resident.total = mib;
        else if (parts.at(0) == "RssAnon:")
            resident.anonymous = mib;
        else if (parts.at(0) == "RssFile:")
            resident.file = mib;
    }
    return resident;
}

// The account, its clinic profile, one patient and today's queue, written before serve starts
// so that the soak measures only the issues.
QString seed(const QString &dataFolder, QDate today, Firestore &store)
{
    LocalCloud::Settings settings;
    settings.dataFolder = dataFolder;
    QString owner;
    {
        AdminTool tool(settings);
        tool.createAccount(kEmail, kPassword, std::nullopt);
        owner = tool.seedBusiness({kEmail, u"Clinic"_s, u"Dr. Soak"_s, u"Soak Clinic"_s, u"200"_s,
                                   u"Ward 5"_s, u"Rajasthan"_s, u"Jaipur"_s, u"Bassi"_s});
    }
    store.setCaller(CallerIdentity {owner, {}});
    auto writing = store.doc(u"patients_history/"_s + owner + u"/patients/"_s + kPatientId)
                       .set(Value(test::patientRecord(owner, kPatientId)));
    run(std::move(writing));
    QueueService queue(store, SecureApi::callFunction());
    run(queue.ensureQueue(today, owner));
    return owner;
}

QCoro::Task<void> signIn(RestAuthClient *auth)
{
    auto signing = auth->signInWithEmailAndPassword(kEmail, kPassword);
    co_await signing;
}

void printBlock(int issued, const Resident &resident, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[std::min(micros.size() - 1, std::size_t(share * double(micros.size())))]
            / 1000.0;
    };
    std::printf("%6d issued   resident %7.1f MiB (anonymous %7.1f, file %6.1f)   issue p50 %6.2f "
                "ms  p99 %6.2f ms\n",
                issued, resident.total, resident.anonymous, resident.file, at(0.5), at(0.99));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int total = 20'000;
    QStringList wrapper;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == u"--wrap" && i + 1 < arguments.size())
            wrapper = arguments.at(++i).split(u' ', Qt::SkipEmptyParts);
        else
            total = std::max(1, arguments.at(i).toInt());
    }
    constexpr int kBlock = 2'000;

    QTemporaryDir folder;
    const SystemClock clock;
    const QDate today = businessDate(clock.now());
    // The second window's client, opened before serve so that the store file exists.
    QDir().mkpath(folder.filePath(u"store"_s));
    Firestore store(
        std::make_shared<SqliteDocumentServer>(LocalCloud::documentStorePath(folder.path())));
    const QString owner = seed(folder.path(), today, store);

    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = wrapper;
    command << QStringLiteral(PARVELO_ADMIN_PATH) << u"serve"_s << u"--data"_s << folder.path()
            << u"--port"_s << u"0"_s;
    serve.start(command.takeFirst(), command);
    QUrl host;
    QByteArray output;
    while (!host.isValid() && serve.waitForReadyRead(60'000)) {
        output += serve.readAllStandardOutput();
        const qsizetype at = output.indexOf("Serving on ");
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end > at)
            host = QUrl(QString::fromUtf8(output.mid(at + 11, end - at - 11).trimmed()));
    }
    if (!host.isValid()) {
        std::fprintf(stderr, "serve did not start: %s\n", output.constData());
        return 1;
    }

    RestAuthClient::Settings authSettings;
    authSettings.identityToolkitUrl = host.resolved(QUrl(u"/identitytoolkit/v1"_s));
    authSettings.secureTokenUrl = host.resolved(QUrl(u"/securetoken/v1"_s));
    RestAuthClient auth(authSettings);
    SecureApi::configure({host, &auth, nullptr});
    run(signIn(&auth));

    QueueService queue(store, SecureApi::callFunction());
    const QString queueId = QueueSchema::queueId(owner, today);
    constexpr int kWaiting = 20;
    constexpr int kCompleteEvery = 200;
    const ValueMap tokenData = test::patientTokenData(kPatientId);

    std::printf("serve_soak: %d counter tokens, one at a time, to %s (pid %lld)\n", total,
                qPrintable(host.toString()), serve.processId());
    std::printf("%6d issued   resident %7.1f MiB\n", 0, residentOf(serve.processId()).total);
    std::vector<double> micros;
    Resident first;
    Resident last;
    int status = 0;
    for (int i = 1; i <= total; ++i) {
        QElapsedTimer timer;
        timer.start();
        try {
            const IssuedToken issued
                = run(queue.issueTokenWithReceipt(today, newBookingRequestId(), owner, tokenData));
            if (issued.tokenNumber() != i) {
                std::fprintf(stderr, "!! issue %d gave token %lld\n", i, issued.tokenNumber());
                status = 1;
                break;
            }
            micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
            if (i % kCompleteEvery == 0) {
                WriteBatch done = store.batch();
                for (int n = std::max(1, i - kCompleteEvery - kWaiting + 1); n <= i - kWaiting; ++n)
                    done.set(store.doc(TokenSchema::path(queueId, n)),
                             Value(ValueMap {{u"status"_s, "completed"}}), SetOptions {true});
                run(done.commit());
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "!! issue %d failed: %s\n", i, error.what());
            status = 1;
            break;
        }
        if (i % kBlock == 0 || i == total) {
            last = residentOf(serve.processId());
            if (i == std::min(kBlock, total))
                first = last;
            printBlock(i, last, std::exchange(micros, {}));
        }
    }
    if (status == 0 && total > kBlock) {
        const double growth = last.total - first.total;
        std::printf("resident at the end over after %d: %+.1f MiB (goal ≤ 10 MiB)  %s\n", kBlock,
                    growth, growth <= 10.0 ? "goal met" : "GOAL MISSED");
    }
    SecureApi::configure({});
    run(store.terminate());
    serve.terminate();
    serve.waitForFinished(30'000);
    return status;
}
