// Prints the latency of "next" on a day queue with 500 waiting tokens (p50, p99, max), over
// the SQLite document server with durable commits, and of the selection alone.
#include "backend/store/sqlite_document_server.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/queue_selection.h"
#include "services/queue_transition_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace parvelo;
using namespace Qt::StringLiterals;

namespace {

template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *error,
                         bool *done)
{
    try {
        out->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

template<typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto driving = settle(std::move(task), &out, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

QCoro::Task<bool> ended(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

void printFigures(const char *name, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[std::min(micros.size() - 1, std::size_t(share * double(micros.size())))];
    };
    std::printf("%-44s p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms   (%zu runs)\n", name,
                at(0.5) / 1000.0, at(0.99) / 1000.0, micros.back() / 1000.0, micros.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    auto server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s);
    Firestore store(server, CallerIdentity {u"owner-1"_s, {}});
    const QString queuePath = u"daily_queues/owner-1_2026-03-12"_s;
    constexpr int kWaiting = 500;
    constexpr int kRuns = 200;

    std::vector<DocumentWrite> writes;
    DocumentWrite queue;
    queue.path = queuePath;
    queue.data = Value(ValueMap {{u"businessId"_s, "owner-1"},
                                 {u"date"_s, "2026-03-12"},
                                 {u"currentToken"_s, 0},
                                 {u"totalIssued"_s, kWaiting},
                                 {u"completedTokens"_s, 0},
                                 {u"status"_s, "active"}});
    writes.push_back(queue);
    for (int n = 1; n <= kWaiting; ++n) {
        DocumentWrite token;
        token.path = queuePath + u"/tokens/"_s + QString::number(n);
        token.data = Value(ValueMap {{u"tokenNumber"_s, n},
                                     {u"status"_s, "waiting"},
                                     {u"customerName"_s, u"रोगी %1"_s.arg(n)},
                                     {u"customerPhone"_s, "9876543210"},
                                     {u"isVip"_s, false},
                                     {u"isEmergency"_s, false}});
        writes.push_back(token);
    }
    server->commitWrites(writes);

    std::vector<double> selection;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run(nextWaitingCandidate(store.doc(queuePath), 0));
        selection.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    printFigures("selection, 500 waiting", selection);

    const SystemClock clock;
    QueueTransitionService service(store, clock);
    std::vector<double> next;
    qint64 current = 0;
    for (int revision = 0; revision < kRuns; ++revision) {
        QElapsedTimer timer;
        timer.start();
        const QueueActionResult result = run(
            service.apply(QueueAction::next, u"Staff"_s, current, revision, queuePath.mid(13)));
        next.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (!result.ok || !result.token) {
            std::fprintf(stderr, "next was refused at revision %d\n", revision);
            return 1;
        }
        current = *(*result.token)[u"tokenNumber"].toInt();
    }
    printFigures("next, 500 to 300 waiting (durable commits)", next);
    run(ended(store.terminate()));
    return 0;
}
